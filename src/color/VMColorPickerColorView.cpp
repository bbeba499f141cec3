/*
 * Paints a round colour swatch and keeps the state it is painted from. setColor() takes over a
 * colour, clears the mark and, for an image colour, asks the store for a thumbnail that may arrive
 * at once or later through a callback; a generation counter ties a late answer to the request it
 * belongs to. paintEvent() then layers checkerboard, colour or thumbnail, and border, with the
 * mark switching circle to square.
 */
#include "color/VMColorPickerColorView.h"

#include "settings/VMColorPickerLook.h"
#include "color/VMColorPickerResources.h"
#include "color/VMColorPickerStore.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace inkora {

QImage VMColorPickerQImage(const QString& name, const QSize& placeholderSize)
{
    if (auto image = VMColorPickerImage(name); image && !image->isNull())
        return image->uprightQImage();
    // At least 2 x 2, so that an empty placeholder size still gives an image that can be painted
    // on.
    QImage out(placeholderSize.expandedTo(QSize(2, 2)), QImage::Format_ARGB32_Premultiplied);
    out.fill(QColor(255, 0, 255));
    QPainter p(&out);
    p.setPen(QPen(Qt::black, 2));
    p.drawLine(0, 0, out.width(), out.height());
    p.drawLine(out.width(), 0, 0, out.height());
    return out;
}

platform::Color VMColorPickerColorView::classBorderColor()
{
    static const platform::Color border = VMColorPickerBorderColor.value_or(platform::Color::white(0.85, 1.0));
    return border;
}

const QImage& VMColorPickerColorView::checkerboard()
{
    static const QImage image = VMColorPickerQImage(QStringLiteral("images/common/vmcolorpicker-checkerboard.png"));
    return image;
}

VMColorPickerColorView::VMColorPickerColorView(QWidget* parent)
    : QWidget(parent)
{
    (void)classBorderColor();
    (void)checkerboard();
    // Mouse events go to the widget underneath, so whoever holds the swatch handles the clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

VMColorPickerColorView::VMColorPickerColorView(const QRect& frame, QWidget* parent)
    : VMColorPickerColorView(parent)
{
    setGeometry(frame);
}

void VMColorPickerColorView::setColor(const VMColorPickerColor::Ptr& color)
{
    m_color = color;
    setHighlighted(false);
    // Counted up for a null colour too, so an answer still under way cannot fill a swatch that was
    // emptied or reused.
    ++m_generation;
    m_thumbnail = QImage();
    if (!color) {
        hide();
        update();
        return;
    }
    show();
    if (color->rgbColor()) {
        // A plain colour carries its alpha inside; using it as opacity as well would paint an
        // alpha of 0.5 at 0.25.
        m_thumbnailAlpha = 1;
    } else {
        m_thumbnailAlpha = color->alpha();
        const unsigned generation = m_generation;
        QPointer<VMColorPickerColorView> self(this);
        auto picture = VMColorPickerStore::sharedInstance().thumbnailImageForColor(
            *color, [self, generation](platform::ImagePtr image) {
                // Only while the swatch still shows the image colour it asked for.
                if (!self || self->m_generation != generation || !self->m_color || self->m_color->rgbColor())
                    return;
                self->m_thumbnail = image ? image->uprightQImage() : QImage();
                self->update();
            });
        if (picture && m_generation == generation)
            m_thumbnail = picture->uprightQImage();
    }
    m_transparencyShown = color->alpha() != 1.0;
    update();
}

void VMColorPickerColorView::setHighlighted(bool on)
{
    if (on == m_highlighted)
        return;
    m_highlighted = on;
    applyHighlight();
    update();
}

void VMColorPickerColorView::applyHighlight()
{
    if (!m_highlighted) {
        // The widget owns its effect, and setting null deletes it.
        setGraphicsEffect(nullptr);
        return;
    }
    auto* glow = new QGraphicsDropShadowEffect(this);
    QColor c = classBorderColor().toQColor();
    c.setAlphaF(c.alphaF() * 0.9);
    glow->setColor(c);
    glow->setOffset(0, 0);
    glow->setBlurRadius(2 * 6.0);
    setGraphicsEffect(glow);
}

void VMColorPickerColorView::paintEvent(QPaintEvent*)
{
    if (!m_color)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF r = rect();
    if (m_transparencyShown) {
        QPainterPath circle;
        circle.addEllipse(r);
        p.save();
        p.setClipPath(circle);
        p.drawTiledPixmap(r, QPixmap::fromImage(checkerboard()));
        p.restore();
    }
    QPainterPath shape;
    if (m_highlighted)
        shape.addRect(r);
    else
        shape.addEllipse(r);
    p.save();
    // The opacity is dropped again before the border, which keeps its full strength around a faint
    // thumbnail.
    p.setOpacity(m_thumbnailAlpha);
    if (m_color->rgbColor())
        p.fillPath(shape, m_color->rgbColor()->toQColor());
    if (!m_thumbnail.isNull())
        p.drawImage(r, m_thumbnail);
    p.restore();
    const double bw = borderWidth();
    p.setPen(QPen(classBorderColor().toQColor(), bw));
    p.setBrush(Qt::NoBrush);
    // The pen is centred on its path, so a 2 pixel border needs an inset of 1 to stay whole inside
    // the widget.
    const QRectF inner = r.adjusted(bw / 2, bw / 2, -bw / 2, -bw / 2);
    if (m_highlighted)
        p.drawRect(inner);
    else
        p.drawEllipse(inner);
}

} // namespace inkora
