/*
 * Paints two pictures into one bitmap the size of picture 1 and cuts the upper one to a mask.
 * composeBlend sorts pictures, opacities and offsets into upper and lower by backgroundOnTop,
 * draws the lower directly and builds the upper in a layer of its own. stretchBlendMask supplies
 * the mask at the size asked for.
 */
#include "effects/BlendCompose.h"

#include <QPainter>

#include <algorithm>

namespace inkora {

namespace {

// A picture as it is meant to be seen; picture 1's rows are turned over.
void drawPicture(QPainter& p, const platform::Image& image, bool bottomRowFirst, int w, int h, double alpha)
{
    const QImage src = image.qimage();
    if (src.isNull())
        return;
    p.save();
    p.setOpacity(std::clamp(alpha, 0.0, 1.0));
    if (bottomRowFirst) {
        // Maps y to h − y, so the first stored row lands at the bottom: with h = 100, row edge 0
        // goes to 100.
        p.translate(0, h);
        p.scale(1, -1);
        p.drawImage(QRectF(0, 0, w, h), src);
    } else {
        // Drawn at its own pixel size from the top left; only the turned-over picture is fitted to
        // w × h.
        p.drawImage(QPointF(0, 0), src);
    }
    p.restore();
}

} // namespace

QImage stretchBlendMask(const platform::ConstImagePtr& mask, int width, int height, bool mirrorDown)
{
    // At least 1 × 1, so a zero or negative size still yields a transparent image.
    QImage out(std::max(width, 1), std::max(height, 1), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    if (!mask || mask->isNull() || width < 1 || height < 1)
        return out;
    const QImage src = mask->uprightQImage();
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    if (mirrorDown) {
        p.translate(0, height);
        p.scale(1, -1);
    }
    p.drawImage(QRectF(0, 0, width, height), src);
    return out;
}

platform::ImagePtr composeBlend(const BlendComposeInput& in)
{
    if (!in.image1 || in.image1->isNull())
        return nullptr;
    const int w = in.image1->pixelWidth(), h = in.image1->pixelHeight();
    auto storage = platform::PixelStorage::allocate(w, h);
    if (!storage)
        return nullptr;
    QImage result = storage->qimage();
    result.fill(Qt::black);

    const bool top2 = in.backgroundOnTop;
    const platform::Image* top = top2 ? in.image2.get() : in.image1.get();
    const platform::Image* bottom = top2 ? in.image1.get() : in.image2.get();
    const double topAlpha = top2 ? in.alpha2 : in.alpha1;
    const double bottomAlpha = top2 ? in.alpha1 : in.alpha2;
    const QPointF topOffset = top2 ? in.offset2 : in.offset1;
    const QPointF bottomOffset = top2 ? in.offset1 : in.offset2;

    QPainter p(&result);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (bottom && !bottom->isNull()) {
        p.save();
        p.translate(bottomOffset);
        drawPicture(p, *bottom, top2, w, h, bottomAlpha);
        p.restore();
    }
    if (top && !top->isNull()) {
        // The upper picture cut to the mask (both moved by its offset), laid over.
        QImage layer(w, h, QImage::Format_ARGB32_Premultiplied);
        // A separate layer lets the mask erase parts of the upper picture without touching the
        // lower one already in the result.
        layer.fill(Qt::transparent);
        {
            QPainter lp(&layer);
            lp.setRenderHint(QPainter::SmoothPixmapTransform);
            lp.translate(topOffset);
            drawPicture(lp, *top, !top2, w, h, topAlpha);
            // Keeps the layer in proportion to the mask's alpha. A missing mask is fully
            // transparent and so hides the upper picture.
            lp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            lp.setOpacity(1.0);
            lp.drawImage(QPointF(0, 0), stretchBlendMask(in.mask, w, h, false));
        }
        p.drawImage(QPointF(0, 0), layer);
    }
    // Painting must end before the storage under the bitmap is handed on.
    p.end();
    return platform::Image::create(std::move(storage), 1.0, platform::ImageOrientation::DownMirrored);
}

} // namespace inkora
