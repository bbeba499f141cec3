#pragma once
#include <QString>

namespace inkora::platform {

// The app group whose container both programs share (Paths::appGroupContainer).
// The program sets it at start; an empty name turns the shared container off.
class AppGroup {
public:
    static QString name();
    static void setName(const QString& groupName);
};

} // namespace inkora::platform
