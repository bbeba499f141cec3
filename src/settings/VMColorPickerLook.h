#pragma once
// The full colour picker's process-wide appearance values: every applied theme
// writes and the picker's screens read when they are built. Main thread only.
#include "platform/graphics/Color.h"

#include <QFont>
#include <QString>

#include <optional>

namespace inkora {

// Side of a colour thumbnail on phones, in points.
extern double VMColorPickerThumbnailSizeInPointsPhone;
// The picker's label font (labels use it at 16 points).
extern std::optional<QFont> VMColorPickerFont;
// Text colour of the picker's labels (black while unset).
extern std::optional<platform::Color> VMColorPickerLabelColor;
// Background of the picker's screens and of its navigation container.
extern std::optional<platform::Color> VMColorPickerBackgroundColor;
// Border of the swatches and of the wheel screen's preview (grey 0.85 while unset).
extern std::optional<platform::Color> VMColorPickerBorderColor;
// The wheel screen also shows a saturation bar.
extern bool VMColorPickerShowSaturationBar;
// The hue grid highlights the current colour when it is about to show.
extern bool VMColorPickerHighlightLastHue;
// App-group identifier of the picker's shared folder (empty: none).
extern QString VMColorPickerSharedAppGroup;

} // namespace inkora
