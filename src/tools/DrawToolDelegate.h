#pragma once
#include "platform/graphics/GraphicsContext.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <memory>

namespace inkora {

class BaseDrawTool;
class MutableUIImage;

// What a tool asks of the canvas that owns it. All calls are synchronous and made on
// the main thread.
class DrawToolDelegate {
public:
    virtual ~DrawToolDelegate() = default;

    // The drawing's size in pixels (the foreground bitmap's size).
    virtual QSizeF size() const = 0;
    // A dirty rectangle of the tool. With flush the canvas draws the tool at once into
    // the foreground (drawToContext with the foreground's context, state saved around
    // it) unless the tool is temporary; then the rectangle is redrawn. A rectangle
    // without positive size, or with a value beyond ±2147483646, infinite or NaN,
    // counts as the whole canvas.
    virtual void drawToolDidUpdateRect(BaseDrawTool& tool, const QRectF& rect, bool shouldFlush) = 0;
    // The stroke ended: a buffered tool is drawn into the foreground first; unless the
    // tool is temporary one undo step is recorded.
    virtual void drawToolDidFinish(BaseDrawTool& tool) = 0;
    // A pointer to the 4 bytes of one foreground pixel (clamped lookup).
    virtual std::uint8_t* pixelAtX(int x, int y) = 0;
    // A flood-fill mask of the foreground (an image mask: 0 paints), its rectangle
    // written through `rect`.
    virtual platform::ImageMask newMaskFromPoint(QPointF point, double tolerance, bool colorReplace, QRectF* rect,
                                                 bool alphaOnly) = 0;
    // The foreground bitmap's drawing context.
    virtual platform::GraphicsContext* getContext() = 0;
    // The foreground and background bitmaps.
    virtual std::shared_ptr<MutableUIImage> getContextImage() = 0;
    virtual std::shared_ptr<MutableUIImage> getContextBackgroundImage() = 0;
    // The zoom of the enclosing scroll view, 1 when there is none.
    virtual double zoomScaleForDrawTool(BaseDrawTool& tool) = 0;
};

} // namespace inkora
