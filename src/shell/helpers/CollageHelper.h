#pragma once
#include "shell/BaseHelper.h"

namespace inkora {

// Collages: pictures placed in the holes of a frame over the drawing.
class CollageHelper : public BaseHelper {
    Q_OBJECT
public:
    using BaseHelper::BaseHelper;
};

} // namespace inkora
