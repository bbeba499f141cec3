#include "color/ColorView.h"

#include "base/SelectedColor.h"
#include "platform/uikit/ViewHelpers.h"
#include "settings/Theme.h"

#include <QPainter>
#include <QPainterPath>

namespace inkora {

namespace {

// A swatch of nearly the colour of the screen behind it (black on the dark theme,
// white on the light one) gets a thin ring in the label colour, or it could not be
// seen at all.
void ringIfLost(QPainter& p, const CustomColor::Ptr& color, const QRectF& swatch, bool round)
{
    const std::optional<platform::Color> nominal = color ? color->rgbColor() : std::nullopt;
    const std::optional<platform::Color> screen = GetThemeBackgroundColor();
    if (!nominal || !screen || swatch.isEmpty())
        return;
    if (platform::style::contrastRatio(nominal->toQColor(), screen->toQColor()) >= 1.6)
        return;
    QColor ring = GetThemeLabelColor().value_or(platform::Color::grayColor()).toQColor();
    ring.setAlphaF(0.6f);
    p.setPen(QPen(ring, 1));
    p.setBrush(Qt::NoBrush);
    const QRectF r = swatch.adjusted(1, 1, -1, -1);
    if (round)
        p.drawEllipse(r);
    else
        p.drawRoundedRect(r, 4, 4);
}

} // namespace

ColorView::ColorView(CustomColor::Ptr color, qint64 index, QWidget* parent)
    : QWidget(parent)
    , m_color(std::move(color))
    , m_index(index)
{
    setAttribute(Qt::WA_TransparentForMouseEvents); // taps belong to the strip
}

void ColorView::setColor(CustomColor::Ptr color)
{
    m_color = std::move(color);
}

SelectedColor ColorView::selectedColor() const
{
    if (!m_color)
        return SelectedColor(std::nullopt, m_index, QString());
    return SelectedColor(m_color->rgbColor(), m_index, m_color->customImageFileName());
}

void ColorView::setFrame(const QRect& frame)
{
    setGeometry(frame);
    const QList<QWidget*> kids = findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    if (!kids.isEmpty()) {
        QWidget* first = kids.first();
        first->resize(frame.size());
        first->move((width() - first->width()) / 2, (height() - first->height()) / 2);
    }
}

void ColorView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(QPointF(0, 0), QSizeF(size()));
    if (m_image && !m_image->isNull()) {
        // The wheel image, centred at its own size and fitted when larger.
        const QSizeF s = m_image->size();
        const double k = std::min({1.0, bounds.width() / std::max(1.0, s.width()), bounds.height() / std::max(1.0, s.height())});
        const QSizeF d(s.width() * k, s.height() * k);
        p.drawImage(QRectF(QPointF((bounds.width() - d.width()) / 2, (bounds.height() - d.height()) / 2), d),
                    m_image->uprightQImage());
        return;
    }
    const platform::ImagePtr atlas = CustomColor::atlasImage();
    if (atlas && !m_atlasRect.isEmpty()) {
        // The layer's contents are the atlas rectangle at the screen's scale,
        // top-left gravity: the sprite is drawn at its point size from the corner.
        const double w = atlas->pixelWidth(), h = atlas->pixelHeight();
        const QRectF source(m_atlasRect.x() * w, m_atlasRect.y() * h, m_atlasRect.width() * w, m_atlasRect.height() * h);
        const double scale = std::max(0.01, atlas->scale());
        QSizeF target(source.width() / scale, source.height() / scale);
        // Fit the sprite into the swatch (the page is a little smaller than a sprite).
        const double k = std::min(1.0, std::min(bounds.width() / target.width(), bounds.height() / target.height()));
        target *= k;
        const QRectF sprite(QPointF((bounds.width() - target.width()) / 2, (bounds.height() - target.height()) / 2),
                            target);
        p.drawImage(sprite, atlas->qimage(), source);
        ringIfLost(p, m_color, sprite, true);
        return;
    }
    if (m_plain) {
        QPainterPath path;
        path.addRoundedRect(bounds, 4, 4);
        p.fillPath(path, m_plain->toQColor());
        ringIfLost(p, m_color, bounds, false);
    }
}

} // namespace inkora
