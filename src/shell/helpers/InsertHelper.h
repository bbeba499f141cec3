#pragma once
#include "shell/BaseHelper.h"

namespace inkora {

// Pictures inserted over the drawing as movable overlays.
class InsertHelper : public BaseHelper {
    Q_OBJECT
public:
    using BaseHelper::BaseHelper;
};

} // namespace inkora
