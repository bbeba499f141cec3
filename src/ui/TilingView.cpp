/*
 * Paints a picture from tile files, choosing the set of files by zoom. setContentScale stores the
 * zoom and resizes the widget; paintEvent then converts the exposed area to picture units, takes a
 * level from levelForZoom and passes both to drawRect, which loads tiles through tileForScale.
 * Drawing is done in picture units, with the painter's scale mapping them to the widget. The view
 * does not keep the tiles, so a repaint asks for them again.
 */
#include "ui/TilingView.h"

#include "platform/foundation/Paths.h"
#include "platform/graphics/ImageIO.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPen>

#include <cmath>

namespace inkora {

TilingView::TilingView(const QString& imageName, const QSizeF& size, QWidget* parent)
    : QWidget(parent), m_imageName(imageName), m_size(size)
{
    setGeometry(QRectF(QPointF(0, 0), size).toAlignedRect());
}

void TilingView::setAnnotates(bool on)
{
    if (m_annotates == on)
        return;
    m_annotates = on;
    update();
}

void TilingView::setContentScale(double scale)
{
    // Written as a negation so that NaN is refused too; paintEvent divides by m_zoom and relies on
    // it staying above 0.
    if (!(scale > 0) || !std::isfinite(scale))
        return;
    m_zoom = scale;
    resize(int(std::ceil(m_size.width() * scale)), int(std::ceil(m_size.height() * scale)));
    update();
}

double TilingView::levelForZoom(double zoom)
{
    double level = 1.0;
    // Halves at most three times, ending at 0.125. Zoom 0.3 is under 0.5 but above 0.25, so level
    // 0.5 is drawn and shrunk rather than 0.25 enlarged.
    for (int i = 1; i < kLevelsOfDetail && zoom <= level / 2; ++i)
        level /= 2;
    return level;
}

QImage TilingView::tileForScale(double scale, int row, int col) const
{
    // The column comes before the row here, unlike in the parameters: level 0.5, row 2, column 3
    // ends in _500_3_2.png.
    const QString name = QStringLiteral("%1_%2_%3_%4.png")
                             .arg(m_imageName)
                             .arg(int(std::lround(scale * 1000)))
                             .arg(col)
                             .arg(row);
    const QString path = platform::Paths::join(platform::Paths::resources(), name);
    if (!platform::Paths::isRegularFile(path))
        return {};
    const platform::ImagePtr image = platform::ImageIO::readFile(path);
    // A copy: the picture's pixels go with it.
    return image ? image->uprightQImage().copy() : QImage();
}

void TilingView::drawRect(QPainter& painter, const QRectF& rect, double scale) const
{
    if (!(scale > 0) || rect.isEmpty())
        return;
    const QRectF bounds(QPointF(0, 0), m_size);
    const QRectF area = rect.intersected(bounds);
    if (area.isEmpty())
        return;
    // A tile covers more of the picture at a lower level: at 0.25 it spans 256 / 0.25 = 1024
    // units.
    const double tileWidth = kTileSize / scale;
    const double tileHeight = kTileSize / scale;
    const int firstCol = int(std::floor(area.left() / tileWidth));
    const int lastCol = int(std::floor((area.right() - 1) / tileWidth));
    const int firstRow = int(std::floor(area.top() / tileHeight));
    const int lastRow = int(std::floor((area.bottom() - 1) / tileHeight));
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int col = firstCol; col <= lastCol; ++col) {
            const QRectF tileRect =
                QRectF(col * tileWidth, row * tileHeight, tileWidth, tileHeight).intersected(bounds);
            if (tileRect.isEmpty())
                continue;
            const QImage tile = tileForScale(scale, row, col);
            if (!tile.isNull())
                painter.drawImage(tileRect, tile);
            if (m_annotates) {
                painter.save();
                painter.setPen(QPen(Qt::white, 6 / scale));
                painter.setBrush(Qt::NoBrush);
                painter.drawRect(tileRect);
                painter.restore();
            }
        }
    }
}

void TilingView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // The clip is set before scaling because the region is in widget coordinates.
    painter.setClipRegion(event->region());
    painter.scale(m_zoom, m_zoom);
    const QRectF exposed(event->rect().x() / m_zoom, event->rect().y() / m_zoom, event->rect().width() / m_zoom,
                         event->rect().height() / m_zoom);
    drawRect(painter, exposed, levelForZoom(m_zoom));
}

} // namespace inkora
