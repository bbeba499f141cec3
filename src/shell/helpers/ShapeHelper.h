#pragma once
#include "shell/BaseHelper.h"

namespace inkora {

// The shape mode: shapes placed as movable overlays and burned into the drawing.
class ShapeHelper : public BaseHelper {
    Q_OBJECT
public:
    using BaseHelper::BaseHelper;
};

} // namespace inkora
