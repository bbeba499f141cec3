#include "overlays/OverlayContentRenderer.h"

#include "platform/graphics/UIGraphics.h"
#include "ui/LayerShadow.h"
#include "ui/OutlineLabel.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace inkora {

ShadowReach shadowReachOf(const QWidget* content)
{
    const LayerShadow s = LayerShadow::ofView(content);
    if (!s.casts())
        return {};
    const double r = 2 * s.radius;
    const double ox = s.offset.width(), oy = s.offset.height();
    return {std::max(r - ox, 0.0), std::max(r + ox, 0.0), std::max(r - oy, 0.0), std::max(r + oy, 0.0)};
}

RenderedOverlayContent renderOverlayContent(QWidget* content, const QSizeF& size, double pixelScale)
{
    RenderedOverlayContent out;
    if (!content || !(size.width() > 0) || !(size.height() > 0) || !std::isfinite(size.width()) ||
        !std::isfinite(size.height()) || !(pixelScale > 0) || !std::isfinite(pixelScale))
        return out;
    const ShadowReach reach = shadowReachOf(content);
    const QRectF rect(-reach.left, -reach.top, size.width() + reach.left + reach.right,
                      size.height() + reach.top + reach.bottom);
    double scale = pixelScale;
    // Finer than a picture's own pixels (and than one a point) adds no detail, only a
    // larger copy; a shadow keeps the asked scale.
    if (auto* drawable = dynamic_cast<OverlayDrawableContent*>(content); drawable && !LayerShadow::ofView(content).casts()) {
        const double native = drawable->nativePixelScale(size);
        if (native > 0 && std::isfinite(native))
            scale = std::min(scale, std::max(native, 1.0));
    }
    const double pixels = rect.width() * rect.height() * scale * scale;
    if (pixels > kMaxOverlayRenderPixels)
        scale *= std::sqrt(kMaxOverlayRenderPixels / pixels);
    if (rect.width() * scale < 0.5 || rect.height() * scale < 0.5)
        return out;

    platform::UIGraphics::ImageContext ic(rect.size(), false, scale);
    platform::GraphicsContext* ctx = ic.context();
    if (!ctx || !ctx->isValid())
        return out;
    ctx->saveGState();
    ctx->translateCTM(reach.left, reach.top);
    if (auto* label = dynamic_cast<OutlineLabel*>(content)) {
        // After handleScaling the label lays out in larger bounds and is shown at 1 ÷ s.
        const double cs = label->contentScale() > 0 ? label->contentScale() : 1.0;
        ctx->scaleCTM(cs, cs);
        label->render(*ctx, scale / cs, true);
    } else {
        const LayerShadow shadow = LayerShadow::ofView(content);
        if (shadow.casts()) {
            shadow.applyTo(*ctx);
            ctx->beginTransparencyLayer();
        }
        if (auto* drawable = dynamic_cast<OverlayDrawableContent*>(content)) {
            drawable->drawContent(*ctx, size, scale);
        } else {
            // Any other widget: its own painting, at the target's resolution.
            QImage grab(QSize(std::max(1, int(std::ceil(size.width() * scale))),
                              std::max(1, int(std::ceil(size.height() * scale)))),
                        QImage::Format_ARGB32_Premultiplied);
            grab.fill(Qt::transparent);
            {
                QPainter p(&grab);
                p.scale(scale * size.width() / std::max(1, content->width()),
                        scale * size.height() / std::max(1, content->height()));
                content->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
            }
            if (auto img = platform::Image::fromQImage(grab, scale))
                ctx->drawImageInRect(*img, QRectF(QPointF(0, 0), size));
        }
        if (shadow.casts())
            ctx->endTransparencyLayer();
    }
    ctx->restoreGState();
    platform::ImagePtr image = ic.takeImage(); // nothing more is drawn into it
    if (!image)
        return out;
    // The picture holds the context's own bytes, which nothing else draws into: the
    // QImage takes them over (and keeps them alive) instead of copying them.
    const QImage view = image->qimage();
    if (view.format() == QImage::Format_ARGB32_Premultiplied) {
        auto* keep = new platform::ImagePtr(image);
        out.image = QImage(const_cast<uchar*>(view.constBits()), view.width(), view.height(), view.bytesPerLine(),
                           view.format(), [](void* held) { delete static_cast<platform::ImagePtr*>(held); }, keep);
    } else {
        out.image = view.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    out.rect = rect;
    return out;
}

} // namespace inkora
