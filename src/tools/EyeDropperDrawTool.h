#pragma once
#include "tools/BaseDrawTool.h"

namespace inkora {

// The eye dropper draws nothing: the canvas itself picks the colour under the finger.
class EyeDropperDrawTool : public BaseDrawTool {
};

} // namespace inkora
