// The optional grid over the canvas: black lines with a white border every cell, of
// constant width on screen at any zoom.
#include "canvas/DrawableImageView.h"

#include "platform/device/DeviceProfile.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace inkora {

namespace {

// A child of the canvas that lets mouse events through and paints nothing but one repeated tile.
// updateGrid decides the geometry, the stacking and the tile; this widget scales and repeats the
// result.
class GridView : public QWidget {
public:
    explicit GridView(DrawableImageView* canvas) : QWidget(canvas), m_canvas(canvas)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
        setAttribute(Qt::WA_TranslucentBackground, true);
    }
    // The tile covers tileUnits × tileUnits canvas units.
    void setTile(const QImage& tile, double tileUnits)
    {
        m_tile = tile;
        m_units = tileUnits;
        update();
    }

protected:
    void paintEvent(QPaintEvent* e) override
    {
        if (m_tile.isNull() || !(m_units > 0))
            return;
        QPainter p(this);
        QBrush brush(m_tile);
        // One tile of m_tile.width() pixels has to cover m_units canvas units at the current
        // content scale. A 512 pixel tile for 128 units at content scale 2 gives 2 * 128 / 512 =
        // 0.5.
        const double s = m_canvas->contentScale() * m_units / m_tile.width();
        brush.setTransform(QTransform::fromScale(s, s));
        p.fillRect(e->rect(), brush);
    }

private:
    DrawableImageView* m_canvas;
    QImage m_tile;
    double m_units = 0;
};

// The zoom of the scroll view around the canvas, if there is one.
bool enclosingZoom(const QWidget* w, double& zoom)
{
    // The class is matched by its meta-object name, so its header is not needed here. A view
    // without a zoomScale property reports zoom 0, which updateGrid replaces by the content scale.
    for (const QWidget* p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget())
        if (p->inherits("inkora::ImageScrollView")) {
            zoom = p->property("zoomScale").isValid() ? p->property("zoomScale").toDouble() : 0;
            return true;
        }
    return false;
}

} // namespace

void DrawableImageView::setGridMode(int mode)
{
    if (mode == m_gridMode)
        return;
    m_gridMode = mode;
    updateGrid();
}

void DrawableImageView::updateGrid()
{
    if (m_gridMode == 0) {
        if (m_gridView)
            m_gridView->hide();
        return;
    }
    if (!m_gridView)
        m_gridView = new GridView(this);
    m_gridView->setGeometry(rect());
    m_gridView->show();
    m_gridView->raise();

    const int m = int(std::max(bounds().width(), bounds().height()));
    // Whole-number division: a longer side of 1000 in mode 1 gives cells of 31, and one below 32
    // gives 0, which hides the grid.
    const int c = m_gridMode == 1 ? m / 32 : m_gridMode == 2 ? m / 16 : m / 8;
    m_gridCell = c;
    if (c <= 0) {
        m_gridView->hide();
        return;
    }
    const double screenScale =
        platform::DeviceProfile::current().screenScale > 0 ? platform::DeviceProfile::current().screenScale : 1.0;
    double p = screenScale;
    double zoom = 0;
    if (enclosingZoom(this, zoom)) {
        if (!(zoom > 0))
            zoom = contentScale();
        // One screen pixel in canvas units. Zoom 0.25 on a scale 1 screen gives p = 4, so white is
        // 12 and black 4; at zoom 2 and scale 2, p is 0.25 and the lower limits 1.5 and 0.5 take
        // over.
        p = 1.0 / (zoom * screenScale);
    }
    const double white = std::max(3 * p, 1.5);
    const double black = std::max(p, 0.5);
    m_gridWhiteWidth = white;
    m_gridBlackWidth = black;

    // The tile is drawn at the screen's resolution (at most 2048 pixels a side) so the
    // thin lines stay sharp; it repeats every c canvas units.
    const double units = 2.0 * c;
    // With c = 64 and p = 0.25, units is 128 and k is 4, so the tile is 512 pixels wide.
    const double k = std::clamp(1.0 / p, 1.0 / units, 2048.0 / units);
    const int side = std::max(1, int(std::lround(units * k)));
    QImage tile(side, side, QImage::Format_ARGB32_Premultiplied);
    tile.fill(Qt::transparent);
    {
        QPainter painter(&tile);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.scale(double(side) / units, double(side) / units);
        const double h = white / 2;
        // White bands are drawn before black ones, so the black lines stay unbroken where they
        // cross. Centring the first line on h = white / 2 keeps its white band whole inside the
        // tile, from 0 to white.
        for (const auto& [colour, width] : {std::pair{QColor(Qt::white), white}, std::pair{QColor(Qt::black), black}}) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            for (double at : {h, c + h}) {
                painter.drawRect(QRectF(0, at - width / 2, units, width));
                painter.drawRect(QRectF(at - width / 2, 0, width, units));
            }
        }
    }
    m_gridTile = tile;
    static_cast<GridView*>(m_gridView)->setTile(tile, units);
}

} // namespace inkora
