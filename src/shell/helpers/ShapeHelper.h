#pragma once
#include "shell/BaseHelper.h"

namespace inkora {

// The shape mode: shapes placed as movable overlays and burned into the drawing.
class ShapeHelper : public BaseHelper {
    Q_OBJECT
public:
    using BaseHelper::BaseHelper;

    // Enters shape mode with the saved shape type. Shows nothing until the shape
    // feature fills it in.
    void startShapes();
};

} // namespace inkora
