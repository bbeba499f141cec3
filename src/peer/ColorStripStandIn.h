#pragma once
// Stand-in until the colour strip lands: resolves a strip choice the way the strip's
// getSelectedColor(choice, skipTransparency, size) will be called. For now it answers
// the choice's own RGB colour (black without one) and no pattern size.
#include "color/SelectedColor.h"
#include "platform/graphics/Color.h"

#include <QSizeF>

namespace inkora::ColorStripStandIn {

inline platform::Color getSelectedColor(const SelectedColor& choice, bool skipTransparency, QSizeF* size)
{
    (void)skipTransparency;
    if (size)
        *size = QSizeF(0, 0);
    return choice.rgbColor() ? *choice.rgbColor() : platform::Color::blackColor();
}

} // namespace inkora::ColorStripStandIn
