#pragma once
// What the image sources make for a new drawing: the blank page's size and the
// keeping of the current drawing as the previous one ("recent1.img").
#include "platform/graphics/Image.h"

#include <QSize>
#include <QString>

namespace inkora {

class DrawableImageView;

namespace BlankPage {

// Bars over the drawing in points: status bar, navigation bar, toolbar.
inline constexpr double kBarsHeight = 20 + 44 + 44;

// The screen's size in pixels less the bars, fitted into a square of the largest
// suggested image side (never enlarged); at least 1 by 1.
QSize blankSize();
// A white picture of blankSize().
platform::ImagePtr whitePage();

// Documents + "recent1.img".
QString recentImagePath();

} // namespace BlankPage

// Keeps the canvas's document as the previous drawing: saved compressed to
// "recent1.img" with its properties less "undoState". Answers whether it was
// written (false without a canvas).
bool saveRecentImage(DrawableImageView* canvas);

} // namespace inkora
