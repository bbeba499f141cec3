#pragma once
// Prints one picture on one page: upright when the picture and the page have the
// same orientation, otherwise turned a quarter turn, always as large as fits.
#include "platform/graphics/Image.h"

#include <QRectF>

class QPainter;
class QPrinter;

namespace inkora {

class UIImageUIPrintPageRenderer {
public:
    platform::ConstImagePtr image() const { return m_image; }
    void setImage(platform::ConstImagePtr image) { m_image = std::move(image); }

    int numberOfPages() const { return 1; }
    // Draws the picture into the page rectangle `rect` (painter coordinates, y down).
    void drawContentForPageAtIndex(int index, const QRectF& rect, QPainter& painter) const;
    // The rectangle the picture is drawn into, in the painter's coordinates after
    // `transform` (identity for an upright picture, the quarter turn otherwise).
    QRectF drawRect(const QRectF& rect, QTransform* transform) const;

    // Prints the one page on the printer (a PDF file or a CUPS queue). False when
    // the printer cannot be painted on or there is no picture.
    bool print(QPrinter& printer) const;

private:
    platform::ConstImagePtr m_image;
};

} // namespace inkora
