/*
 * Defines the colour picker's shared appearance variables with their starting values; the optional
 * ones start unset, so readers must handle a missing value.
 */
#include "settings/VMColorPickerLook.h"

namespace inkora {

double VMColorPickerThumbnailSizeInPointsPhone = 42.0;
std::optional<QFont> VMColorPickerFont;
std::optional<platform::Color> VMColorPickerLabelColor;
std::optional<platform::Color> VMColorPickerBackgroundColor;
std::optional<platform::Color> VMColorPickerBorderColor;
bool VMColorPickerShowSaturationBar = false;
bool VMColorPickerHighlightLastHue = false;
QString VMColorPickerSharedAppGroup;

} // namespace inkora
