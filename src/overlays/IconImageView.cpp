/*
 * Paints an image as a round handle on a widget with a see-through backing, so the corners outside
 * the circle show what lies behind.
 */
#include "overlays/IconImageView.h"

#include <QPainter>
#include <QPainterPath>

namespace inkora {

IconImageView::IconImageView(platform::ImagePtr image, QWidget* parent) : QWidget(parent), m_image(std::move(image))
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void IconImageView::setAlpha(double a)
{
    // Only stored here; paintEvent applies it as painter opacity to background and image alike.
    m_alpha = a;
    update();
}

void IconImageView::setBackgroundColor(const QColor& c)
{
    m_background = c;
    update();
}

void IconImageView::setUserInteractionEnabled(bool on)
{
    m_interaction = on;
    setAttribute(Qt::WA_TransparentForMouseEvents, !on);
}

void IconImageView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setOpacity(m_alpha);
    const QRectF r = rect();
    QPainterPath circle;
    circle.addEllipse(r);
    // The clip must precede the fill, or the background would cover the corners too.
    p.setClipPath(circle);
    p.fillRect(r, m_background);
    if (!m_image || m_image->isNull())
        return;
    const QImage img = m_image->qimage();
    // Aspect-fit: a 200 × 100 image in a 40 × 40 widget becomes 40 × 20, starting at y 10.
    QSizeF s = QSizeF(img.size()).scaled(r.size(), Qt::KeepAspectRatio);
    p.drawImage(QRectF(r.center() - QPointF(s.width() / 2, s.height() / 2), s), img);
}

} // namespace inkora
