/*
 * Keeps, for each thread, a stack of current drawing contexts and beside it a stack of image
 * contexts, and draws plain rectangles on whichever context is on top. beginImageContext pushes
 * onto both stacks, the picture functions read the top image context while it is also the current
 * one, and endImageContext removes it from both, so begin and end must pair up on the same thread.
 * The current stack holds bare pointers, while bitmaps belong to the image stack. A size without
 * pixels still pushes a context, which keeps the pairing intact.
 */
#include "platform/graphics/UIGraphics.h"

#include "platform/device/DeviceProfile.h"
#include "platform/graphics/Geometry.h"

#include <cmath>
#include <memory>
#include <vector>

namespace inkora::platform::UIGraphics {

namespace {

// Owns one image context's bitmap along with the scale and opacity needed later, when its picture
// is taken.
struct ImageContextEntry {
    std::unique_ptr<GraphicsContext> context; // null when the size gave no pixel
    GraphicsContext* placeholder = nullptr;
    double scale = 1.0;
    bool opaque = false;
};

struct Stacks {
    std::vector<GraphicsContext*> current;
    std::vector<ImageContextEntry> images;
};

Stacks& stacks()
{
    // Being thread-local, a context begun or pushed on one thread is invisible to the others, and
    // no lock is needed.
    thread_local Stacks s;
    return s;
}

// An invalid context standing in for an image context without pixels.
GraphicsContext* invalidContext()
{
    thread_local GraphicsContext invalid(nullptr, 0, 0, 0);
    return &invalid;
}

int pixelCount(double points, double scale)
{
    // The small subtraction absorbs rounding noise before rounding up: a product of 20.0000001
    // gives 20 pixels, while 20.4 still gives 21. A value checkedInt rejects becomes 0, which the
    // caller treats as no pixels.
    const double v = std::ceil(points * scale - 1e-6);
    const auto i = checkedInt(v);
    return i ? *i : 0;
}

} // namespace

GraphicsContext* getCurrentContext()
{
    auto& s = stacks();
    return s.current.empty() ? nullptr : s.current.back();
}

void pushContext(GraphicsContext* context)
{
    stacks().current.push_back(context);
}

void popContext()
{
    auto& s = stacks();
    if (!s.current.empty())
        s.current.pop_back();
}

void beginImageContext(const QSizeF& size, bool opaque, double scale)
{
    // Written as a negation so that NaN is caught along with zero and negative scales.
    if (!(scale > 0) || !std::isfinite(scale))
        scale = DeviceProfile::current().screenScale;
    ImageContextEntry e;
    e.scale = scale;
    e.opaque = opaque;
    const int w = pixelCount(size.width(), scale);
    const int h = pixelCount(size.height(), scale);
    if (w > 0 && h > 0)
        e.context = GraphicsContext::create(w, h);
    GraphicsContext* ctx = e.context ? e.context.get() : invalidContext();
    if (e.context) {
        // UIKit's space: points, origin top-left, y down.
        const QTransform uikit = QTransform(scale, 0, 0, -scale, 0, h);
        // Both matrices get the flip: at scale 2 and height 100 pixels, user y 0 maps to 100 and y
        // 50 maps to 0.
        ctx->setCTM(uikit);
        ctx->setBaseCTM(uikit);
    }
    auto& s = stacks();
    // Moving the entry hands over ownership but leaves the context at its address, so the pointer
    // pushed next stays valid.
    s.images.push_back(std::move(e));
    s.current.push_back(ctx);
}

namespace {

// The picture of the current image context: a copy of its pixels, or (`share`) the
// context's own pixels where it keeps them as a picture's; made opaque for an opaque
// context.
ImagePtr imageOfCurrentContext(bool share)
{
    auto& s = stacks();
    if (s.images.empty() || s.current.empty())
        return nullptr;
    ImageContextEntry& e = s.images.back();
    // A context pushed over the image context hides it, and there is no picture until that one is
    // popped.
    if (!e.context || s.current.back() != e.context.get())
        return nullptr;
    GraphicsContext& c = *e.context;
    std::shared_ptr<PixelStorage> pixels;
    if (share && c.pixels() && c.format() == GraphicsContext::Format::BGRA8Premultiplied) {
        c.flush();
        pixels = c.pixels();
    } else if (ImagePtr copy = c.makeImage()) {
        pixels = copy->pixels();
    }
    if (!pixels)
        return nullptr;
    if (e.opaque) {
        for (int y = 0; y < pixels->height(); ++y) {
            std::uint8_t* row = pixels->row(y);
            for (int x = 0; x < pixels->width(); ++x)
                row[x * 4 + 3] = 255;
        }
    }
    return Image::create(pixels, e.scale, ImageOrientation::Up);
}

} // namespace

ImagePtr getImageFromCurrentImageContext()
{
    return imageOfCurrentContext(false);
}

ImagePtr takeImageFromCurrentImageContext()
{
    return imageOfCurrentContext(true);
}

void endImageContext()
{
    auto& s = stacks();
    if (s.images.empty())
        return;
    GraphicsContext* ctx = s.images.back().context ? s.images.back().context.get() : invalidContext();
    // Pop it from the current stack (it should be on top).
    for (auto it = s.current.rbegin(); it != s.current.rend(); ++it) {
        if (*it == ctx) {
            // A reverse iterator's base lies one element past the one it refers to, hence the step
            // with next before converting.
            s.current.erase(std::next(it).base());
            break;
        }
    }
    // The bitmap is freed only after its pointer has left the current stack.
    s.images.pop_back();
}

ImageContext::ImageContext(const QSizeF& size, bool opaque, double scale)
{
    beginImageContext(size, opaque, scale);
    m_context = getCurrentContext();
}

ImageContext::~ImageContext()
{
    endImageContext();
}

ImagePtr ImageContext::image() const
{
    return getImageFromCurrentImageContext();
}

ImagePtr ImageContext::takeImage() const
{
    return takeImageFromCurrentImageContext();
}

void RectFill(const QRectF& rect)
{
    RectFillUsingBlendMode(rect, BlendMode::Copy);
}

void RectFillUsingBlendMode(const QRectF& rect, BlendMode mode)
{
    GraphicsContext* ctx = getCurrentContext();
    if (!ctx)
        return;
    ctx->saveGState();
    ctx->setBlendMode(mode);
    ctx->fillRect(rect);
    ctx->restoreGState();
}

void RectFrame(const QRectF& rect)
{
    GraphicsContext* ctx = getCurrentContext();
    if (!ctx)
        return;
    // A one-point frame inside the rectangle.
    ctx->saveGState();
    ctx->setBlendMode(BlendMode::Copy);
    ctx->setLineWidth(1.0);
    // The line is centred on its path, so a 10 by 10 rectangle is stroked from 0.5 to 9.5 and
    // covers exactly 0 to 10.
    ctx->strokeRect(QRectF(rect.x() + 0.5, rect.y() + 0.5, rect.width() - 1, rect.height() - 1));
    ctx->restoreGState();
}

void RectClip(const QRectF& rect)
{
    if (GraphicsContext* ctx = getCurrentContext())
        ctx->clipToRect(rect);
}

} // namespace inkora::platform::UIGraphics
