/*
 * Stamps a coloured disc along the stroke from a cached bitmap, so the costly drawing of the
 * fading edge is not repeated for each stamp. Setters that affect the look only mark the bitmap
 * stale; ensureShapeImage rebuilds it on refresh, at the start of a stroke and on a tap. A rebuild
 * draws a white disc mask and then fills the colour through it, and stampInContext hands each step
 * to renderInContext.
 */
#include "tools/SoftDrawTool.h"

#include "base/MutableUIImage.h"
#include "platform/graphics/GraphicsContext.h"

#include <cmath>

namespace inkora {

void SoftDrawTool::setupDefaults()
{
    StampDrawTool::setupDefaults();
    setOpacity(1.0);
}

void SoftDrawTool::setColor(const platform::Color& color)
{
    StampDrawTool::setColor(color);
    m_needsShapeImage = true;
}

void SoftDrawTool::setOpacity(double opacity)
{
    // Compared before the base call, which may replace the stored opacity.
    if (opacity != this->opacity())
        m_needsShapeImage = true;
    StampDrawTool::setOpacity(opacity);
}

void SoftDrawTool::setAdjustedWidth(double width)
{
    // The base may settle on a width other than the argument, so the stored widths before and
    // after are compared.
    const double before = adjustedWidth();
    StampDrawTool::setAdjustedWidth(width);
    if (adjustedWidth() != before)
        m_needsShapeImage = true;
}

void SoftDrawTool::setSoftness(double softness)
{
    if (softness == m_softness)
        return;
    m_softness = std::max(softness, static_cast<double>(0.01f));
    m_needsShapeImage = true;
}

void SoftDrawTool::reset()
{
    StampDrawTool::reset();
    m_needsShapeImage = true;
}

void SoftDrawTool::refresh()
{
    StampDrawTool::refresh();
    ensureShapeImage();
}

void SoftDrawTool::ensureShapeImage()
{
    // The width is worked out before the flag is tested, so a change that passes through
    // setAdjustedWidth is picked up by this same call.
    calculateAdjustedWidth();
    if (!m_needsShapeImage)
        return;
    // A null result counts as built too: it is not tried again until something raises the flag.
    m_shapeImage = createShapeImage(adjustedWidth(), m_softness);
    m_needsShapeImage = false;
}

void SoftDrawTool::beginAtPoint(QPointF point, bool isTap)
{
    ensureShapeImage();
    StampDrawTool::beginAtPoint(point, isTap);
}

void SoftDrawTool::tapped(QPointF point)
{
    ensureShapeImage();
    StampDrawTool::tapped(point);
}

std::shared_ptr<MutableUIImage> SoftDrawTool::createShapeImage(double width, double softness)
{
    // Written as a negation so that a NaN width is refused as well.
    if (!(width > 0) || width > 1024)
        return nullptr;
    std::shared_ptr<MutableUIImage> mask = createShapeMask(width, softness);
    return mask ? colorShapeMask(*mask) : nullptr;
}

void SoftDrawTool::createShapePath(double width)
{
    m_shapePath.reset();
    // With an adjusted width of 0 there is no path, and createShapeMask returns its bitmap without
    // drawing a disc.
    if (adjustedWidth() != 0) {
        m_shapePath.emplace();
        m_shapePath->addEllipseInRect(QRectF(0, 0, width, width));
    }
}

std::shared_ptr<MutableUIImage> SoftDrawTool::createShapeMask(double w, double s)
{
    createShapePath(w);
    std::shared_ptr<MutableUIImage> image = MutableUIImage::create(static_cast<int>(w), static_cast<int>(w));
    if (!image || !m_shapePath)
        return image;
    const double r = w / 2;
    // The fade comes from stacking faint discs of shrinking radius. Width 20 and softness 0.5 give
    // r = 10, inner = 5, outer = 10 and 6 rings of alpha 1/6: the rim is covered once, about 0.17,
    // while the centre is covered six times, 1 − (5/6)^6, about 0.67.
    const long long inner = static_cast<float>(s) < 0.01f ? static_cast<long long>(r)
                                                          : static_cast<long long>(std::ceil(r * (1 - s)));
    const long long outer = static_cast<long long>(std::ceil(r));
    const long long rings = outer - inner + 1;
    const float a = 1.0f / static_cast<float>(rings);
    // The floor takes effect from 170 rings on, where 1/170 falls below 0.0059.
    const double discAlpha = a > 0.0059f ? static_cast<double>(a) : static_cast<double>(0.0059f);
    if (outer >= inner && outer >= 1) {
        platform::GraphicsContext& ctx = image->getContext();
        for (long long i = 0;; ++i) {
            const long long k = outer - i;
            ctx.saveGState();
            // Moving by i while the radius shrinks by i keeps the discs concentric: with outer 10
            // and i = 3, the centre is 3 + 7 = 10.
            ctx.translateCTM(static_cast<double>(i), static_cast<double>(i));
            const double scale = static_cast<double>(k) / static_cast<double>(outer);
            ctx.scaleCTM(scale, scale);
            ctx.addPath(*m_shapePath);
            ctx.setBlendMode(platform::BlendMode::Normal);
            ctx.setRGBFillColor(1, 1, 1, discAlpha);
            ctx.eoFillPath();
            ctx.restoreGState();
            // Stopping at 1 keeps the scale above zero when a softness of 1 makes inner 0.
            if (k <= inner || k <= 1)
                break;
        }
    }
    return image;
}

std::shared_ptr<MutableUIImage> SoftDrawTool::colorShapeMask(const MutableUIImage& mask)
{
    const int side = mask.width();
    std::shared_ptr<MutableUIImage> image = MutableUIImage::create(side, side);
    if (!image)
        return nullptr;
    platform::GraphicsContext& ctx = image->getContext();
    const QRectF rect(0, 0, side, side);
    ctx.saveGState();
    ctx.clipToMask(rect, mask);
    ctx.setFillColorWithColor(color());
    ctx.fillRect(rect);
    ctx.restoreGState();
    return image;
}

void SoftDrawTool::drawToContext(platform::GraphicsContext& context)
{
    stampInContext(context, lastPoint(), currentPoint());
}

void SoftDrawTool::stampInContext(platform::GraphicsContext& context, QPointF from, QPointF to)
{
    context.setBlendMode(blendMode());
    context.setAlpha(opacity() * pressure());
    // Stamps have whole-number origins and the bitmap's own size, so they need no resampling. The
    // quality is put back afterwards, but the blend mode and alpha stay set on the context.
    context.setInterpolationQuality(platform::InterpolationQuality::None);
    doStampsFrom(from, to, [&](double x, double y, double, double) { renderInContext(context, QPointF(x, y)); });
    context.setInterpolationQuality(platform::InterpolationQuality::Default);
}

QPointF SoftDrawTool::stampOrigin(QPointF p, double w, double h)
{
    return QPointF(std::ceil(static_cast<float>(p.x() - w / 2)), std::ceil(static_cast<float>(p.y() - h / 2)));
}

void SoftDrawTool::renderInContext(platform::GraphicsContext& context, QPointF p)
{
    const double w = m_shapeImage ? m_shapeImage->width() : 0, h = m_shapeImage ? m_shapeImage->height() : 0;
    const QPointF origin = stampOrigin(p, w, h);
    if (m_shapeImage && lastRenderPoint() != QPointF(0, 0))
        context.drawImage(QRectF(origin, QSizeF(w, h)), *m_shapeImage);
    setLastRenderPoint(origin);
}

} // namespace inkora
