/*
 * Blurs the canvas's own image in square stamps along the stroke instead of painting colour. The
 * adjusted width sets the side of a buffer image, whose size gives both the stamp square and the
 * spacing; drawToContext walks from the last point to the current one and blurs one square per
 * stamp.
 */
#include "tools/BlurDrawTool.h"

#include "base/MutableUIImage.h"
#include "platform/graphics/GraphicsContext.h"
#include "tools/DrawToolDelegate.h"

#include <algorithm>
#include <cmath>

namespace inkora {

void BlurDrawTool::setupDefaults()
{
    StampDrawTool::setupDefaults();
    m_blurIntensity = 3;
}

void BlurDrawTool::setAdjustedWidth(double width)
{
    // An unchanged width keeps the buffer. A repeated width below 3 passes this test, but the side
    // comparison below still avoids a new buffer.
    if (width == adjustedWidth() && m_imageRef)
        return;
    StampDrawTool::setAdjustedWidth(std::max(width, 3.0));
    const int side = static_cast<int>(adjustedWidth());
    if (!m_imageRef || m_imageRef->width() != side)
        m_imageRef = MutableUIImage::create(side, side);
}

void BlurDrawTool::beginAtPoint(QPointF point, bool isTap)
{
    StampDrawTool::beginAtPoint(point, isTap);
    // Set after the base call, which may resize the buffer. A side of 20 gives a spacing of about
    // 4.
    if (m_imageRef)
        setSpacing(m_imageRef->width() * static_cast<double>(0.2f));
}

void BlurDrawTool::drawToContext(platform::GraphicsContext& context)
{
    stampInContext(context, lastPoint(), currentPoint());
}

void BlurDrawTool::stampInContext(platform::GraphicsContext& context, QPointF from, QPointF to)
{
    doStampsFrom(from, to, [&](double x, double y, double, double) { renderInContext(context, QPointF(x, y)); });
}

int BlurDrawTool::blurSize() const
{
    const float size = static_cast<float>(static_cast<double>(m_blurIntensity) * pressure());
    // Intensity 3 at pressure 0.5 gives 1.5, cut to 1. Values an int cannot hold give 0, since
    // converting them would be undefined.
    return std::isfinite(size) && std::fabs(size) < 2147483646.0f ? static_cast<int>(size) : 0;
}

void BlurDrawTool::renderInContext(platform::GraphicsContext&, QPointF point)
{
    const double w = m_imageRef ? m_imageRef->width() : 0, h = m_imageRef ? m_imageRef->height() : 0;
    const double halfW = static_cast<float>(w / 2), halfH = static_cast<float>(h / 2);
    // The square's corner is rounded up to whole pixels: centre 10.3 with side 4 gives 8.3, so 9.
    const QPointF origin(std::ceil(static_cast<float>(point.x() - halfW)), std::ceil(static_cast<float>(point.y() - halfH)));
    DrawToolDelegate* canvas = delegate();
    if (m_imageRef && canvas) {
        if (const std::shared_ptr<MutableUIImage> layer = canvas->getContextImage())
            layer->blurRect(QRectF(origin, QSizeF(w, h)), blurSize());
    }
    setLastRenderPoint(origin);
}

} // namespace inkora
