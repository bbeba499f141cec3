/*
 * Builds the legend picture as a tree of widgets and paints that tree into a graphics context.
 * create lays the keys out row by row in cells of 256 by 64 points, with one inner box that holds
 * all of them and an outer view cut at the largest height. Drawing of either goes through
 * drawWidgetTree, which renders the widgets into a bitmap first. Scaling walks the same tree and
 * hands the factor to the captions.
 */
#include "tools/LegendUIView.h"

#include "platform/graphics/Image.h"
#include "settings/Theme.h"
#include "ui/OutlineLabel.h"
#include "ui/Helpers.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace inkora {

namespace {

// A widget and its children drawn at `scale` pixels per point, cut to `size`, the
// widget's top-left at the origin.
void drawWidgetTree(const QWidget* widget, platform::GraphicsContext& context, const QSizeF& size, double scale)
{
    // The tests are written as !(x > 0) so that a NaN size or scale is refused too.
    if (!widget || !(size.width() > 0) || !(size.height() > 0) || !(scale > 0))
        return;
    // Rounded up so that a partly covered pixel is kept: 10.2 points at scale 2 are 20.4 pixels
    // and give 21.
    const QSize pixels(std::max(1, int(std::ceil(size.width() * scale))),
                       std::max(1, int(std::ceil(size.height() * scale))));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The painter lives in its own block because it must have finished before the image is
        // handed on.
        QPainter p(&image);
        p.scale(scale, scale);
        const QRect area(0, 0, int(std::ceil(size.width())), int(std::ceil(size.height())));
        // Only DrawChildren is set, without the window background, so uncovered places stay
        // transparent. The cast is needed because render is not a const method.
        const_cast<QWidget*>(widget)->render(&p, QPoint(), QRegion(area), QWidget::DrawChildren);
    }
    if (auto img = platform::Image::fromQImage(image, scale))
        context.drawImageInRect(*img, QRectF(QPointF(0, 0), size));
}

} // namespace

// --- box ---

LegendBoxView::LegendBoxView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
}

void LegendBoxView::setFillColor(const std::optional<platform::Color>& c)
{
    m_fill = c;
    update();
}

void LegendBoxView::setBorder(double width, const std::optional<platform::Color>& color)
{
    m_borderWidth = std::isfinite(width) ? std::max(0.0, width) : 0.0;
    m_border = color;
    update();
}

void LegendBoxView::setCornerRadius(double r)
{
    m_radius = std::isfinite(r) ? std::max(0.0, r) : 0.0;
    update();
}

void LegendBoxView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    // A radius larger than half the shorter side is cut to it: 22 on a box of 44 by 42 becomes 21.
    const double radius = std::min({m_radius, r.width() / 2, r.height() / 2});
    QPainterPath shape;
    shape.addRoundedRect(r, radius, radius);
    if (m_fill && m_fill->alpha() > 0)
        p.fillPath(shape, m_fill->toQColor());
    if (m_border && m_borderWidth > 0 && m_border->alpha() > 0) {
        // Inside the bounds, as a layer border is.
        const double h = m_borderWidth / 2;
        // A pen is centred on its path, so the path moves in by half the width: width 1 with
        // radius 22 gives an inset of 0.5 and an inner radius of 21.5.
        const QRectF inner = r.adjusted(h, h, -h, -h);
        const double ir = std::max(0.0, radius - h);
        p.setPen(QPen(m_border->toQColor(), m_borderWidth));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(inner, ir, ir);
    }
}

void LegendBoxView::drawContent(platform::GraphicsContext& context, const QSizeF& size, double pixelScale) const
{
    drawWidgetTree(this, context, size, pixelScale);
}

// --- picture ---

LegendUIView::LegendUIView(QWidget* parent) : TransparentHitTestContentView(parent) {}

LegendUIView* LegendUIView::create(const LegendPictureSpec& spec)
{
    // Counted in 64 bits because a stored column count can be as large as an int allows, and n + c
    // - 1 would then overflow an int.
    const qint64 n = spec.keys.size();
    const qint64 c = spec.columnCount;
    // No picture without keys or columns (and no division by them).
    if (n < 1 || c < 1)
        return nullptr;
    // Rounded up to whole rows: 5 keys in 2 columns give 3 rows, a width of 512 and a height of
    // 192. Fewer keys than columns narrow the picture to the keys there are. With 20 rows the
    // inner height is 1280 while the outer view stays at 1024.
    const qint64 rows = (n + c - 1) / c;
    const double width = double(std::min(n, c)) * kCellWidth;
    const double innerHeight = double(rows) * kCellHeight;
    const double height = std::min(innerHeight, kMaxHeight);
    if (width < 1 || height < 1)
        return nullptr;

    // The view has no parent yet, so whoever called create must give it one or delete it.
    auto* outer = new LegendUIView;
    outer->setObjectName(QStringLiteral("legendPicture"));
    outer->setGeometry(0, 0, int(width), int(height));
    auto* inner = new LegendBoxView(outer);
    inner->setObjectName(QStringLiteral("legendPictureInner"));
    inner->setFillColor(spec.backgroundColor);
    inner->setBorder(1, spec.borderColor);
    inner->setCornerRadius(spec.tableMode ? 0 : kCornerRadius);

    const double inset = spec.tableMode ? 0 : 4;
    const double swatch = kCellHeight - 2 * inset;
    const QFont font = GetThemeFontOfSize(kFontSize);
    for (qint64 k = 0; k < n; ++k) {
        const LegendKey& key = spec.keys[int(k)];
        // Key 5, counted from 0, in 3 columns stands at column 2 and row 1: x 512, y 64.
        const double x = kCellWidth * double(k % c);
        const double y = kCellHeight * double(k / c);
        auto* label = new OutlineLabel(inner);
        label->setOutlineColor(std::nullopt);
        label->setShadowColor(platform::Color::clearColor());
        label->setTextColor(spec.textColor);
        label->setFont(font);
        label->setNumberOfLines(0);
        label->setLineBreakMode(int(LineBreakMode::WordWrap));
        label->setAllowHandleScaling(true);
        if (spec.tableMode) {
            label->setBackgroundColor(key.color);
            label->setBorderColor(spec.borderColor);
            label->setBorderWidth(1);
            label->setPadding(2);
            label->setFrame(QRectF(x, y, kCellWidth, kCellHeight));
        } else {
            // Outside table mode the colour sits in a square of 56 beside the caption. The label
            // starts 64 into the cell and is 256 - 56 - 12 = 188 wide, which leaves 4 free on the
            // right.
            auto* box = new LegendBoxView(inner);
            box->setFillColor(key.color);
            box->setCornerRadius(kCornerRadius);
            box->setGeometry(int(x + inset), int(y + inset), int(swatch), int(swatch));
            label->setBackgroundColor(platform::Color::clearColor());
            label->setFrame(QRectF(x + kCellHeight, y + inset, kCellWidth - swatch - 3 * 4, swatch));
        }
        label->setText(key.caption);
    }
    // The inner view spans every cell; past the largest height it reaches below the outer.
    inner->setGeometry(0, 0, int(width), int(std::min(innerHeight, 16777215.0)));
    return outer;
}

QWidget* LegendUIView::viewForDrawing()
{
    // Direct children only, in the order they were added; create adds just the inner box, which
    // has the full height where the outer view is cut.
    for (QObject* o : children())
        if (auto* w = qobject_cast<QWidget*>(o))
            return w;
    return this;
}

void LegendUIView::handleScaling(double scale)
{
    handleScaling(scale, this);
}

void LegendUIView::handleScaling(double scale, QWidget* view)
{
    if (!view)
        return;
    for (QObject* o : view->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w)
            continue;
        if (auto* label = qobject_cast<OutlineLabel*>(w))
            label->handleScaling(scale);
        handleScaling(scale, w);
    }
}

void LegendUIView::drawContent(platform::GraphicsContext& context, const QSizeF& size, double pixelScale) const
{
    drawWidgetTree(this, context, size, pixelScale);
}

} // namespace inkora
