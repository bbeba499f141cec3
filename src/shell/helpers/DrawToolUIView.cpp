/*
 * Takes presses, double clicks, wheel turns and releases for itself, runs the caller's block on a
 * release, and paints a black veil over its area in the strength last set.
 */
#include "shell/helpers/DrawToolUIView.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace inkora {

DrawToolUIView::DrawToolUIView(QWidget* parent) : QWidget(parent)
{
    // Qt clears no background first, so at alpha 0 the view paints nothing.
    setAttribute(Qt::WA_NoSystemBackground);
}

void DrawToolUIView::setDimAlpha(double alpha)
{
    m_alpha = std::clamp(alpha, 0.0, 1.0);
    update();
}

void DrawToolUIView::mousePressEvent(QMouseEvent* e)
{
    e->accept();
}

void DrawToolUIView::mouseDoubleClickEvent(QMouseEvent* e)
{
    e->accept();
}

void DrawToolUIView::wheelEvent(QWheelEvent* e)
{
    e->accept();
}

void DrawToolUIView::mouseReleaseEvent(QMouseEvent* e)
{
    e->accept();
    if (m_touchesEnded) {
        // The block may remove this view: run a copy.
        Block block = m_touchesEnded;
        block();
    }
}

void DrawToolUIView::paintEvent(QPaintEvent*)
{
    if (m_alpha <= 0)
        return;
    QPainter p(this);
    // Alpha 0.5 gives 127.5, rounded to 128 of 255.
    p.fillRect(rect(), QColor(0, 0, 0, int(std::lround(m_alpha * 255))));
}

void DrawToolUIView::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    if (m_resized)
        m_resized();
}

} // namespace inkora
