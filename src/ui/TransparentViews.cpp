/*
 * Decides which presses a view takes, by bounds for the two bars and by pixel alpha for the two
 * plain views. The toolbar and the alpha views register their test with
 * platform::view::setPointInside in their constructors; the navigation bar instead switches its
 * own interaction on or off when hitTest is called.
 */
#include "ui/TransparentViews.h"

#include "platform/uikit/ViewHelpers.h"
#include "ui/ViewExtensions.h"

#include <QChildEvent>
#include <QPainter>

namespace inkora {


TransparentUIToolbar::TransparentUIToolbar(QWidget* parent) : platform::Toolbar(parent)
{
    applyTranslucentBackground();
    platform::view::setPointInside(this, [this](const QPointF& p) { return pointInside(p); });
}

void TransparentUIToolbar::applyTranslucentBackground()
{
    setTranslucentBackground(true);
    platform::view::setOpaque(this, false);
}

bool TransparentUIToolbar::pointInside(const QPointF& p) const
{
    // 0 means no forced width. With 120 forced, x = 119.9 is inside and 120 is not; the height is
    // unaffected.
    const double w = m_forceWidth != 0 ? m_forceWidth : width();
    return p.x() >= 0 && p.y() >= 0 && p.x() < w && p.y() < height();
}

QWidget* NoExtraHitTestNavigationBar::hitTest(const QPointF& p)
{
    const bool inside = pointInside(p);
    platform::view::setUserInteractionEnabled(this, inside);
    if (!inside)
        return nullptr;
    QWidget* child = childAt(p.toPoint());
    return child ? child : this;
}

TransparentHitTestContentView::TransparentHitTestContentView(QWidget* parent) : QWidget(parent)
{
    platform::view::setOpaque(this, false);
    setAttribute(Qt::WA_NoSystemBackground);
    platform::view::setPointInside(this, [this](const QPointF& p) { return hitTest(p) != nullptr; });
}

// Turns interaction off for child widgets as they are added; children that are not widgets, such
// as layouts, are left alone.
bool TransparentHitTestContentView::event(QEvent* e)
{
    // Presses inside go to the view itself, never to one of its children.
    if (e->type() == QEvent::ChildAdded)
        if (auto* w = qobject_cast<QWidget*>(static_cast<QChildEvent*>(e)->child()))
            platform::view::setUserInteractionEnabled(w, false);
    return QWidget::event(e);
}

QWidget* TransparentHitTestContentView::hitTest(const QPointF& p)
{
    const quint32 pixel = UIViewExtension::pixelAtPoint(this, p);
    // The top byte is the alpha, so 0x01000000 still takes the press and 0x00FFFFFF lets it
    // through.
    return (pixel >> 24) == 0 ? nullptr : this;
}

TransparentHitTestImageView::TransparentHitTestImageView(QWidget* parent) : QWidget(parent)
{
    platform::view::setOpaque(this, false);
    setAttribute(Qt::WA_NoSystemBackground);
    platform::view::setPointInside(this, [this](const QPointF& p) { return hitTest(p) != nullptr; });
}

void TransparentHitTestImageView::setImage(const QImage& image)
{
    m_image = image;
    update();
}

QWidget* TransparentHitTestImageView::hitTest(const QPointF& p)
{
    const quint32 pixel = UIViewExtension::pixelAtPoint(this, p);
    return (pixel >> 24) == 0 ? nullptr : this;
}

void TransparentHitTestImageView::paintEvent(QPaintEvent*)
{
    if (m_image.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Stretches the image over the whole widget without keeping its proportions.
    p.drawImage(rect(), m_image);
}

} // namespace inkora
