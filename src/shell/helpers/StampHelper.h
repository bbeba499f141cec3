#pragma once
#include "shell/BaseHelper.h"
#include <QString>

namespace inkora {

// The stamp mode: stamps placed as movable overlays and burned into the drawing.
class StampHelper : public BaseHelper {
    Q_OBJECT
public:
    using BaseHelper::BaseHelper;

    // Enters stamp mode with the stamp package list in the side panel. Shows
    // nothing until the stamp feature fills it in.
    void startStamp(const QString& package);
};

} // namespace inkora
