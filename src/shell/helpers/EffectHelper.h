#pragma once
#include "shell/BaseHelper.h"

namespace inkora {

// Effects and colour filters applied to a layer of the drawing.
class EffectHelper : public BaseHelper {
    Q_OBJECT
public:
    using BaseHelper::BaseHelper;
};

} // namespace inkora
