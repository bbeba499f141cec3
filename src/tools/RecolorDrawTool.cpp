/*
 * Draws a pen stroke only over those pixels of the bitmap that resemble a reference pixel.
 * Starting a stroke or adding a circle samples the reference; each draw then copies the bitmap
 * under the path, turns the copy into an on/off mask and clips the inherited drawing to it. At
 * full tolerance the mask is skipped.
 */
#include "tools/RecolorDrawTool.h"

#include "base/MutableUIImage.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/GraphicsContext.h"
#include "tools/DrawToolDelegate.h"

#include <cmath>
#include <cstring>

namespace inkora {

using platform::Color;

void RecolorDrawTool::setupDefaults()
{
    PenDrawTool::setupDefaults();
    setBlendMode(14);
    m_recolorTolerance = 1.0;
}

void RecolorDrawTool::setColor(const Color& color)
{
    double r, g, b, a;
    // Only a red of exactly 0.5 is altered, so the base class can receive a slightly different
    // colour from the one passed in.
    if (color.getRed(&r, &g, &b, &a) && r == 0.5) {
        PenDrawTool::setColor(Color::rgb(static_cast<double>(0.49f), g, b, a));
        return;
    }
    PenDrawTool::setColor(color);
}

void RecolorDrawTool::beginAtPoint(QPointF point, bool isTap)
{
    setLastPoint(point);
    // Sampled before the base class begins the stroke, so nothing that call draws can change the
    // reference.
    updateTolerancePixelFromPoint(point);
    PenDrawTool::beginAtPoint(point, isTap);
}

void RecolorDrawTool::moved(QPointF point)
{
    // No sampling here: the move itself leaves the reference pixel as it was.
    setLastPoint(point);
    PenDrawTool::moved(point);
}

void RecolorDrawTool::addCircleCenteredAt(QPointF center, double circleRadius, double updateRadius)
{
    setLastPoint(center);
    updateTolerancePixelFromPoint(center);
    PenDrawTool::addCircleCenteredAt(center, circleRadius, updateRadius);
}

void RecolorDrawTool::updateTolerancePixelFromPoint(QPointF point)
{
    // Cleared first, so that a missing image or pixel leaves zero instead of the previous sample.
    m_tolerancePixel = 0;
    std::shared_ptr<MutableUIImage> image = delegate() ? delegate()->getContextImage() : nullptr;
    if (!image)
        return;
    const std::uint8_t* px = image->getPixelAt(platform::truncatedInt(point.x()), platform::truncatedInt(point.y()));
    if (px)
        std::memcpy(&m_tolerancePixel, px, 4);
}

QRectF RecolorDrawTool::updateMask()
{
    const platform::Path* p = path();
    std::shared_ptr<MutableUIImage> image = delegate() ? delegate()->getContextImage() : nullptr;
    if (!p || !image)
        return QRectF();
    const QRectF b = p->boundingBox();
    // Half the width rounded up, and at least 2: width 7 gives 4, width 1 gives 2.
    double g = std::ceil(static_cast<float>(adjustedWidth() * 0.5));
    if (g < 2)
        g = 2;
    // The area around the path, limited to the bitmap and made of whole pixels, so that
    // the copied mask lies exactly under the rectangle it is clipped to (a rectangle
    // sticking out would otherwise be moved inside by the copy).
    const QRectF grown = b.adjusted(-g, -g, g, g);
    const QRectF r = platform::rectIntegral(
        platform::rectIntersection(grown, QRectF(0, 0, image->width(), image->height())));
    if (!platform::isValidRect(r))
        return QRectF();
    const int w = static_cast<int>(r.width());
    const int h = static_cast<int>(r.height());
    // The mask bitmap is kept between draws and replaced only when the size changes.
    if (!m_mask || m_mask->width() != w || m_mask->height() != h)
        m_mask = MutableUIImage::create(w, h);
    if (!m_mask)
        return QRectF();
    image->copyRect(r, *m_mask, QRectF(0, 0, w, h));
    updateMaskPixels();
    return r;
}

void RecolorDrawTool::updateMaskPixels()
{
    if (!m_mask)
        return;
    // Squared distances are compared, which avoids a root. Tolerance 0.1 gives t = 25 and a limit
    // of 625: differences of 20 and 15 add up to exactly 625 and are left out, as the test is
    // strict. At tolerance 0 even an identical pixel fails.
    const int t = static_cast<int>(m_recolorTolerance * 255);
    const int tSquared = t * t;
    const std::uint8_t b0 = m_tolerancePixel & 0xFF, g0 = (m_tolerancePixel >> 8) & 0xFF,
                       r0 = (m_tolerancePixel >> 16) & 0xFF, a0 = m_tolerancePixel >> 24;
    std::uint8_t* px = m_mask->rawData();
    const std::size_t count = static_cast<std::size_t>(m_mask->width()) * m_mask->height();
    for (std::size_t i = 0; i < count; ++i, px += 4) {
        const int db = px[0] - b0, dg = px[1] - g0, dr = px[2] - r0, da = px[3] - a0;
        const int d = db * db + dg * dg + dr * dr + da * da;
        std::memset(px, d < tSquared ? 255 : 0, 4);
    }
    // The pixels were written through the raw pointer, so the context has to be told of the
    // change.
    m_mask->getContext().markDirty();
}

void RecolorDrawTool::drawToContext(platform::GraphicsContext& context, const Color& color, double width)
{
    // Not just a shortcut: the limit for t = 255 is 65025, while four channels can differ by up to
    // 260100, so a mask would still leave some pixels out.
    if (m_recolorTolerance == 1.0) {
        PenDrawTool::drawToContext(context, color, width);
        return;
    }
    const QRectF r = updateMask();
    context.saveGState();
    // Checking r matters as well, since updateMask can return an empty rectangle while an earlier
    // mask is still held.
    if (platform::isValidRect(r) && m_mask)
        context.clipToMask(r, *m_mask);
    else
        context.clipToRect(QRectF()); // nothing of the bitmap lies under the path
    PenDrawTool::drawToContext(context, color, width);
    context.restoreGState();
}

} // namespace inkora
