/*
 * Keeps a collage picture's display mask, hit testing and input area limited to a fixed hole.
 * setHoleMask stores the alpha mask, drops everything derived from the old one and asks for a new
 * layout. hitTest reads the mask directly in the overlay's own coordinates, while inputRegion
 * turns it into a region in widget pixels and caches that for one zoom value.
 */
#include "effects/CollageView.h"

#include "overlays/IconImageView.h"

#include <QBitmap>
#include <QImage>

#include <cmath>
#include <cstring>

namespace inkora {

CollageView::CollageView(const QRectF& frame, QWidget* parent) : ImageRotateScaleMoveView(frame, parent)
{
    disableTapRotation = true;
}

void CollageView::setHoleMask(CollageHoleMask mask)
{
    m_mask = std::move(mask);
    m_holeRegion = QRegion();
    // Zero together with the emptied region makes the next inputRegion call rebuild from the new
    // mask.
    m_holeRegionScale = 0;
    m_maskImage.reset();
    if (m_mask.width > 0 && m_mask.height > 0 &&
        m_mask.alpha.size() == std::size_t(m_mask.width) * std::size_t(m_mask.height)) {
        QImage alpha(m_mask.width, m_mask.height, QImage::Format_Alpha8);
        // Copied row by row because QImage pads its lines to four bytes: a mask 5 wide has 8 bytes
        // a line there.
        for (int y = 0; y < m_mask.height; ++y)
            std::memcpy(alpha.scanLine(y), m_mask.alpha.data() + std::size_t(y) * std::size_t(m_mask.width),
                        std::size_t(m_mask.width));
        m_maskImage = platform::Image::fromQImage(alpha);
    }
    relayout();
}

bool CollageView::pointInMask(const QPointF& point) const
{
    return m_mask.contains(point.x(), point.y());
}

RotateScaleMoveView::Hit CollageView::hitTest(const QPointF& point)
{
    const Hit hit = ImageRotateScaleMoveView::hitTest(point);
    if (hit != Hit::Content)
        return hit;
    if (!pointInMask(point))
        return Hit::None;
    raise();
    return hit;
}

QRegion CollageView::inputRegion(const QRegion& region, double scale) const
{
    if (m_mask.width < 1 || m_mask.height < 1)
        return region;
    // The hole at the superview's zoom, in widget pixels; rebuilt only when the zoom
    // changes (the hole never moves with the picture).
    if (m_holeRegionScale != scale || m_holeRegion.isEmpty()) {
        QImage bits(m_mask.width, m_mask.height, QImage::Format_Mono);
        bits.fill(0);
        bits.setColor(0, qRgb(255, 255, 255));
        bits.setColor(1, qRgb(0, 0, 0));
        for (int y = 0; y < m_mask.height; ++y) {
            const std::uint8_t* row = m_mask.alpha.data() + std::size_t(y) * std::size_t(m_mask.width);
            // Near-opaque pixels, from 250 up, count as the hole; the soft edge below that takes
            // no input.
            for (int x = 0; x < m_mask.width; ++x)
                if (row[x] >= 250)
                    bits.setPixel(x, y, 1);
        }
        const QSize shown(std::max(1, int(std::lround(m_mask.width * scale))),
                          std::max(1, int(std::lround(m_mask.height * scale))));
        const QImage scaled = shown == bits.size() ? bits : bits.scaled(shown, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        m_holeRegion = QRegion(QBitmap::fromImage(scaled));
        m_holeRegionScale = scale;
    }
    // The hole starts at the frame's corner, not the widget's. With the frame's left at 10.4,
    // scale 2 and the widget at x 15, it shifts by 21 - 15 = 6.
    const QPointF o = frame().topLeft() * scale;
    QRegion hole = m_holeRegion.translated(int(std::lround(o.x())) - geometry().x(), int(std::lround(o.y())) - geometry().y());
    // Cut to the hole first and add the handles afterwards, or handles lying outside the hole
    // would be lost.
    QRegion out = region.intersected(hole);
    // The round handles themselves, without the picture around them.
    for (IconImageView* h : {rotateIcon(), resizeIcon(), moreIcon()})
        if (h && !h->isHidden())
            out += QRegion(h->geometry(), QRegion::Ellipse);
    return out;
}

} // namespace inkora
