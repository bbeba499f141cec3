#pragma once
#include "tools/StrokeDrawTool.h"

namespace inkora {

// The calligraphy pen: a stroke tool always in calligraphy mode.
class CalligraphyStrokeDrawTool : public StrokeDrawTool {
public:
    bool calligraphyMode() const override { return true; }
    void setCalligraphyMode(bool) override {}
};

} // namespace inkora
