#pragma once
#include "tools/StrokeDrawTool.h"

namespace inkora {

// The pen: a stroke tool whose width (and, for a translucent colour, alpha) follows the
// stylus pressure while there is no glow.
class PenDrawTool : public StrokeDrawTool {
public:
    using StrokeDrawTool::drawToContext;
    void drawToContext(platform::GraphicsContext& context) override;

    // The width and colour a stroke piece is drawn with at the current stylus state.
    double pressureWidth() const;
    platform::Color pressureColor() const;
};

} // namespace inkora
