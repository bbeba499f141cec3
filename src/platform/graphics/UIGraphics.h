#pragma once
// UIKit's drawing environment: a per-thread stack of current contexts (push/pop) and
// image contexts (begin an image context, take its picture, end it).
//
// An image context is a bitmap of size × scale pixels whose user space is UIKit's:
// origin top-left, y down, one unit a point. Drawing the UIKit way (drawImageInRect,
// Color::setFill + RectFill) therefore lands upright, and the picture taken from it
// has its top row first in memory, the given scale and orientation up.
#include "platform/graphics/GraphicsContext.h"

#include <QRectF>
#include <QSizeF>

namespace inkora::platform::UIGraphics {

// UIGraphicsGetCurrentContext: the top of this thread's stack, or nullptr.
GraphicsContext* getCurrentContext();
// UIGraphicsPushContext / UIGraphicsPopContext (the context is not owned).
void pushContext(GraphicsContext* context);
void popContext();

// UIGraphicsBeginImageContextWithOptions: scale 0 means the screen scale of the device
// profile. A size that gives no pixel (or is invalid) still pushes a context that is
// invalid and draws nothing, and whose image is nullptr.
void beginImageContext(const QSizeF& size, bool opaque = false, double scale = 1.0);
// UIGraphicsGetImageFromCurrentImageContext: nullptr when the current context is not an
// image context.
// The same picture sharing the context's pixels instead of copying them; the context
// must draw nothing more.
ImagePtr takeImageFromCurrentImageContext();
ImagePtr getImageFromCurrentImageContext();
// UIGraphicsEndImageContext: pops and frees the top image context.
void endImageContext();

// An image context for a scope.
class ImageContext {
public:
    explicit ImageContext(const QSizeF& size, bool opaque = false, double scale = 1.0);
    ~ImageContext();
    ImageContext(const ImageContext&) = delete;
    ImageContext& operator=(const ImageContext&) = delete;
    GraphicsContext* context() const { return m_context; }
    ImagePtr image() const;
    // The context's own pixels as the picture, without a copy (for a context that
    // draws nothing more: a later draw would show in the picture).
    ImagePtr takeImage() const;

private:
    GraphicsContext* m_context = nullptr;
};

// Makes a context current for a scope.
class PushContext {
public:
    explicit PushContext(GraphicsContext* context) { pushContext(context); }
    ~PushContext() { popContext(); }
    PushContext(const PushContext&) = delete;
    PushContext& operator=(const PushContext&) = delete;
};

// UIRectFill (blend mode copy, as UIKit does), UIRectFillUsingBlendMode, UIRectFrame,
// UIRectClip, all on the current context.
void RectFill(const QRectF& rect);
void RectFillUsingBlendMode(const QRectF& rect, BlendMode mode);
void RectFrame(const QRectF& rect);
void RectClip(const QRectF& rect);

} // namespace inkora::platform::UIGraphics
