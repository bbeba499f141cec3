/*
 * Scales the stroke's width and replaces a translucent colour's alpha by stylus pressure, then
 * passes both to the three-argument drawing.
 */
#include "tools/PenDrawTool.h"

#include <algorithm>

namespace inkora {

double PenDrawTool::pressureWidth() const
{
    double w = adjustedWidth();
    // The floor keeps light strokes visible: width 10 at pressure 0.01 gives about 0.5.
    if (stylusIsDown() && !hasGlow())
        w *= std::min(std::max(pressure(), static_cast<double>(0.05f)), 1.0);
    return w;
}

platform::Color PenDrawTool::pressureColor() const
{
    if (stylusIsDown() && !hasGlow() && color().alpha() != 1)
        return color().withAlphaComponent(pressure());
    return color();
}

void PenDrawTool::drawToContext(platform::GraphicsContext& context)
{
    drawToContext(context, pressureColor(), pressureWidth());
}

} // namespace inkora
