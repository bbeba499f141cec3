#pragma once
// Draws an overlay's content view into a picture: the same function serves the screen
// (at the zoom's pixel scale) and the burn (at the drawing's pixel scale), so what is
// burned is what was shown. The picture holds the content and the shadow its layer
// casts; `rect` is the area it covers in the content's coordinates.
#include "platform/graphics/GraphicsContext.h"

#include <QImage>
#include <QRectF>
#include <QWidget>

namespace inkora {

// A content that draws itself (pictures, stamps): into a y-down context in content
// points, its bounds at the origin.
class OverlayDrawableContent {
public:
    virtual ~OverlayDrawableContent() = default;
    virtual void drawContent(platform::GraphicsContext& context, const QSizeF& size, double pixelScale) const = 0;
    // True when drawContent reads nothing but the content's own immutable data, so
    // that several contents may be drawn at once on worker threads.
    virtual bool canDrawOffMainThread() const { return false; }
    // The most pixels per content point that add detail (a picture's own pixels), or
    // 0 for no limit.
    virtual double nativePixelScale(const QSizeF& /*size*/) const { return 0; }
};

struct RenderedOverlayContent {
    QImage image; // Format_ARGB32_Premultiplied
    QRectF rect;  // in content coordinates
    bool isNull() const { return image.isNull(); }
};

// The outward reach of a layer shadow around the content (2 × radius plus the offset,
// per side, in content points).
struct ShadowReach {
    double left = 0, right = 0, top = 0, bottom = 0;
};
ShadowReach shadowReachOf(const QWidget* content);

// Renders at `pixelScale` pixels per content point; the scale is lowered when the
// picture would exceed kMaxRenderPixels. Null when nothing can be drawn (no size,
// non-finite values).
RenderedOverlayContent renderOverlayContent(QWidget* content, const QSizeF& size, double pixelScale);

constexpr double kMaxOverlayRenderPixels = 64.0 * 1024 * 1024;

} // namespace inkora
