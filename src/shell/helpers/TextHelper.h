#pragma once
#include "shell/BaseHelper.h"

namespace inkora {

// The text mode of the drawing screen (typed, outlined text burned into the drawing).
class TextHelper : public BaseHelper {
    Q_OBJECT
public:
    using BaseHelper::BaseHelper;
};

} // namespace inkora
