#pragma once
#include "shell/BaseHelper.h"

namespace inkora {

// Blends of the two layers of the drawing.
class BlenderHelper : public BaseHelper {
    Q_OBJECT
public:
    using BaseHelper::BaseHelper;
};

} // namespace inkora
