#pragma once
// Whether an object an application-wide event filter sees is a widget. Such a
// filter also sees objects of Qt's own private classes (the web view's windows
// among them) whose type information the undefined-behaviour sanitizer cannot
// find; reading the widget flag of one is sound, so that check is left out here.
#include <QObject>

namespace inkora::platform {

#if defined(__GNUC__) || defined(__clang__)
__attribute__((no_sanitize("vptr")))
#endif
inline bool isWidgetObject(const QObject* object)
{
    return object && object->isWidgetType();
}

} // namespace inkora::platform
