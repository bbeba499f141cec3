#pragma once
#include "platform/graphics/Color.h"

#include <QString>
#include <QtGlobal>

#include <optional>

namespace inkora {

// Component access and the text and integer forms of a colour, as the settings,
// the colour store, the peer protocol, the wheel screen's hexadecimal field and
// the drawing keyboard use them. Every text form is written and read the same
// way whatever the process locale (a decimal point, never a comma).
namespace ColorValues {

// The colour-space model number: 0 monochrome, 1 RGB, 6 pattern.
int colorSpaceModel(const platform::Color& color);
// True for monochrome and RGB colours (not for pattern colours).
bool canProvideRGBComponents(const platform::Color& color);

// Components without a model check (monochrome answers its white for all three);
// callers check canProvideRGBComponents first.
double red(const platform::Color& color);
double green(const platform::Color& color);
double blue(const platform::Color& color);
double white(const platform::Color& color);
double alpha(const platform::Color& color);
// Fills the outputs that are not null; false (nothing filled) for pattern colours.
bool red(const platform::Color& color, double* red, double* green, double* blue, double* alpha);

// 0xRRGGBB and 0xRRGGBBAA; 0 for a pattern colour. Each component is clamped to
// 0 … 1, times 255, rounded half away from zero.
quint32 rgbHex(const platform::Color& color);
quint32 rgbaHex(const platform::Color& color);
// rgbaHex as eight upper-case digits ("FF000080").
QString hexStringFromColor(const platform::Color& color);
// rgbHex as six upper-case digits.
QString hexStringFromColorNoAlpha(const platform::Color& color);
// rgbHex as six upper-case digits followed by "FF".
QString hexStringFromColorAlphaOne(const platform::Color& color);

// "{r, g, b, a}" for an RGB colour, "{w, a}" for a monochrome one, each number
// with three decimals; a null text for a pattern colour.
QString stringFromColor(const platform::Color& color);
// Either text form back: "{", two or four numbers separated by ",", "}" and
// nothing after it (white space is skipped). No colour for anything else.
std::optional<platform::Color> colorWithString(const QString& text);

// Red bits 16–23, green 8–15, blue 0–7; alpha 1.
platform::Color colorWithRGBHex(quint32 hex);
// Red bits 24–31, green 16–23, blue 8–15, alpha 0–7.
platform::Color colorWithRGBAHex(quint32 hex);
// The text read as one hexadecimal number (leading white space and "0x" allowed,
// anything after the digits ignored): a text of exactly six characters is
// 0xRRGGBB, any other length 0xRRGGBBAA. No colour when no digit can be read.
std::optional<platform::Color> colorWithHexString(const QString& text);

} // namespace ColorValues

} // namespace inkora
