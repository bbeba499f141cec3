#pragma once
// What the image sources make for a new drawing: the blank page's size and the
// keeping of the current drawing as the previous one ("recent1.img").
#include "platform/graphics/Image.h"

#include <QRect>
#include <QSize>
#include <QSizeF>
#include <QString>

namespace inkora {

class DrawableImageView;

namespace BlankPage {

// The size of a new blank drawing in pixels: the screen's proportions less the
// navigation bar and the toolbar (44 points each; 32 in landscape on phones other
// than the 5.5-inch ones), scaled until one side is the largest suggested image
// side. Portrait when the root screen is taller than wide.
struct BlankGeometry {
    QSizeF screenPoints;   // the main screen's bounds
    double scale = 1;      // pixels per point
    bool portrait = true;
    bool phone = false;
    bool phone5_5Inch = false;
    int maxSide = 2048;    // largest suggested image side
};
QSize blankSizeFor(const BlankGeometry& g);
// The running device's geometry and its blank size (origin 0, 0).
BlankGeometry currentGeometry();
QRect blankRect();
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
