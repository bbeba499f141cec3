#pragma once
// Stand-in until the colour strip lands: resolves a strip choice the way the strip's
// getSelectedColor(choice, skipTransparency, size) will be called. Without the strip's
// table of built-in entries it answers the choice's own RGB colour, else the nominal
// colour the sender's setting held for that entry (`nominalRGBA`, the record's RGBA
// field; an argument only the stand-in takes), and no pattern size.
#include "color/SelectedColor.h"
#include "platform/graphics/Color.h"

#include <QSizeF>

#include <optional>

namespace inkora::ColorStripStandIn {

inline platform::Color getSelectedColor(const SelectedColor& choice, bool skipTransparency, QSizeF* size,
                                        std::optional<platform::Color> nominal)
{
    (void)skipTransparency;
    if (size)
        *size = QSizeF(0, 0);
    if (choice.rgbColor())
        return *choice.rgbColor();
    return nominal ? *nominal : platform::Color::blackColor();
}

} // namespace inkora::ColorStripStandIn
