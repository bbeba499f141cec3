/*
 * Draws a centred row of dots and moves the current index by one page per left click, the clicked
 * half of the widget giving the direction. Both setters clamp, so the index stays within 0 … pages
 * - 1, or at 0 without pages.
 */
#include "platform/uikit/PageControl.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace inkora {

PageControl::PageControl(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
}

void PageControl::setNumberOfPages(int pages)
{
    pages = std::max(0, pages);
    if (pages == m_pages)
        return;
    m_pages = pages;
    m_current = std::clamp(m_current, 0, std::max(0, m_pages - 1));
    update();
}

void PageControl::setCurrentPage(int page)
{
    page = std::clamp(page, 0, std::max(0, m_pages - 1));
    if (page == m_current)
        return;
    m_current = page;
    update();
}

void PageControl::paintEvent(QPaintEvent*)
{
    if (m_pages <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double dot = 7, gap = 9;
    // Three pages take 3 * 7 + 2 * 9 = 39, so in a width of 100 the first dot starts at 30.5.
    const double total = m_pages * dot + (m_pages - 1) * gap;
    double x = (width() - total) / 2;
    const double y = (height() - dot) / 2;
    p.setPen(Qt::NoPen);
    for (int i = 0; i < m_pages; ++i) {
        p.setBrush(i == m_current ? QColor(255, 255, 255) : QColor(255, 255, 255, 90));
        p.drawEllipse(QRectF(x, y, dot, dot));
        x += dot + gap;
    }
}

void PageControl::mousePressEvent(QMouseEvent* e)
{
    // Accepting the press makes this widget receive the matching release, where the page changes.
    e->accept();
}

void PageControl::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || m_pages < 2)
        return;
    const int before = m_current;
    if (e->position().x() < width() / 2.0)
        setCurrentPage(m_current - 1);
    else
        setCurrentPage(m_current + 1);
    // At either end the clamp leaves the index as it was, and no signal goes out.
    if (m_current != before)
        emit valueChanged();
}

} // namespace inkora
