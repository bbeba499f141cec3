#include "tools/EraserFastDrawTool.h"

#include <algorithm>

namespace inkora {

void EraserFastDrawTool::setupDefaults()
{
    StrokeDrawTool::setupDefaults();
    setColor(platform::Color::clearColor());
}

double EraserFastDrawTool::pressureWidth() const
{
    double w = static_cast<float>(adjustedWidth());
    if (stylusIsDown())
        w *= std::clamp(pressure(), 0.2, 1.0);
    return w;
}

void EraserFastDrawTool::drawToContext(platform::GraphicsContext& context)
{
    drawToContext(context, color(), pressureWidth());
}

} // namespace inkora
