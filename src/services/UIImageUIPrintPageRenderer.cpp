#include "services/UIImageUIPrintPageRenderer.h"

#include "ui/Helpers.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPrinter>

namespace inkora {

QRectF UIImageUIPrintPageRenderer::drawRect(const QRectF& rect, QTransform* transform) const
{
    if (transform)
        *transform = QTransform();
    if (!m_image)
        return {};
    const QSizeF size = m_image->size();
    const double w = rect.width(), h = rect.height();
    const bool portraitPage = w < h;
    const bool portraitImage = size.width() < size.height();
    if (portraitPage == portraitImage)
        return Helpers::fitSize(size, rect);
    // The page's height by its width, centred on the same centre, then turned by
    // a quarter turn about the centre and moved to the page's origin.
    const QRectF turned(w / 2 - h / 2, h / 2 - w / 2, h, w);
    if (transform) {
        QTransform t;
        t.translate(w / 2, h / 2);
        t.rotate(90);
        t.translate(-w / 2, -h / 2);
        t.translate(rect.y(), -rect.x());
        *transform = t;
    }
    return Helpers::fitSize(size, turned);
}

void UIImageUIPrintPageRenderer::drawContentForPageAtIndex(int index, const QRectF& rect, QPainter& painter) const
{
    if (index != 0 || !m_image)
        return;
    QTransform t;
    const QRectF target = drawRect(rect, &t);
    if (target.isEmpty())
        return;
    painter.save();
    painter.setTransform(t, true);
    painter.setOpacity(1.0);
    // Copy, where the device knows it (a page starts blank anyway).
    if (painter.paintEngine() && painter.paintEngine()->hasFeature(QPaintEngine::PorterDuff))
        painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_image->uprightQImage());
    painter.restore();
}

bool UIImageUIPrintPageRenderer::print(QPrinter& printer) const
{
    if (!m_image || m_image->isNull())
        return false;
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    const QRectF page(0, 0, printer.width(), printer.height());
    drawContentForPageAtIndex(0, page, painter);
    return painter.end();
}

} // namespace inkora
