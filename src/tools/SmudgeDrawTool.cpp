/*
 * Drags paint along a stroke by copying a square of the canvas layer into a scratch bitmap and
 * drawing it at the next stamp, clipped by the disc inherited from the soft brush. stampInContext
 * sets pressure, blending and antialiasing once, then every step goes through renderInContext. The
 * stamps are chained by lastRenderPoint: the origin one stamp stores is where the next one copies
 * from.
 */
#include "tools/SmudgeDrawTool.h"

#include "base/MutableUIImage.h"
#include "platform/graphics/GraphicsContext.h"
#include "tools/DrawToolDelegate.h"

#include <algorithm>
#include <cmath>

namespace inkora {

void SmudgeDrawTool::setAdjustedWidth(double width)
{
    // An unchanged width still goes on while the scratch bitmap is missing, since this is the one
    // place that makes it.
    if (width == adjustedWidth() && m_imageRef)
        return;
    SoftDrawTool::setAdjustedWidth(width);
    // The side drops the fraction, so a width of 12.7 gives 12 pixels.
    const int side = static_cast<int>(adjustedWidth());
    if (!m_imageRef || m_imageRef->width() != side)
        m_imageRef = MutableUIImage::create(side, side);
    else
        m_imageRef->clear();
}

void SmudgeDrawTool::stampInContext(platform::GraphicsContext& context, QPointF from, QPointF to)
{
    context.setAlpha(std::clamp(pressure(), static_cast<double>(0.1f), 1.0));
    context.setBlendMode(blendMode());
    context.setShouldAntialias(true);
    doStampsFrom(from, to, [&](double x, double y, double, double) { renderInContext(context, QPointF(x, y)); });
}

void SmudgeDrawTool::renderInContext(platform::GraphicsContext& context, QPointF point)
{
    const double w = m_imageRef ? m_imageRef->width() : 0, h = m_imageRef ? m_imageRef->height() : 0;
    const QPointF origin = stampOrigin(point, w, h);
    const std::shared_ptr<MutableUIImage>& shape = shapeImage();
    // A last point of (0, 0) stands for no previous stamp: nothing is drawn, and only the origin
    // is recorded.
    if (m_imageRef && shape && lastRenderPoint() != QPointF(0, 0)) {
        const QRectF rect(origin, QSizeF(w, h));
        context.saveGState();
        updateImageRefWithRect(QRectF(lastRenderPoint(), QSizeF(w, h)), nullptr);
        context.clipToMask(rect, *shape);
        context.drawImage(rect, *m_imageRef);
        context.restoreGState();
    }
    setLastRenderPoint(origin);
}

void SmudgeDrawTool::updateImageRefWithRect(const QRectF& rect, const MutableUIImage* mask)
{
    DrawToolDelegate* canvas = delegate();
    const std::shared_ptr<MutableUIImage> layer = canvas ? canvas->getContextImage() : nullptr;
    if (!layer || !m_imageRef)
        return;
    const QRectF from = rect.translated(0.5, 0.5);
    const QRectF to(0, 0, rect.width(), rect.height());
    if (mask)
        layer->copyRect(from, *m_imageRef, to, *mask);
    else
        layer->copyRect(from, *m_imageRef, to);
}

} // namespace inkora
