#pragma once
#include "shell/BaseHelper.h"

namespace inkora {

// The stamp mode: stamps placed as movable overlays and burned into the drawing.
class StampHelper : public BaseHelper {
    Q_OBJECT
public:
    using BaseHelper::BaseHelper;
};

} // namespace inkora
