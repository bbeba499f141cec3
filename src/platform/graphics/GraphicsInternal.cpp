#include "platform/graphics/GraphicsInternal.h"

#include "platform/foundation/Dispatch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace inkora::platform::graphics_internal {

std::unique_ptr<Scratch> Scratch::create(const QRect& rect, cairo_format_t format)
{
    if (rect.isEmpty())
        return nullptr;
    cairo_surface_t* s = cairo_image_surface_create(format, rect.width(), rect.height());
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    std::unique_ptr<Scratch> out(new Scratch);
    out->surface = s;
    out->m_rect = rect;
    return out;
}

std::unique_ptr<Scratch> Scratch::createA8From(const std::uint8_t* values, const QRect& rect)
{
    auto s = create(rect, CAIRO_FORMAT_A8);
    if (!s)
        return nullptr;
    cairo_surface_flush(s->surface);
    const int st = s->stride();
    std::uint8_t* d = s->data();
    for (int y = 0; y < rect.height(); ++y)
        std::memcpy(d + std::size_t(y) * st, values + std::size_t(y) * rect.width(), std::size_t(rect.width()));
    cairo_surface_mark_dirty(s->surface);
    return s;
}

std::unique_ptr<Scratch> Scratch::createA8Coverage(const ImageMask& mask)
{
    if (mask.isNull())
        return nullptr;
    auto s = create(QRect(0, 0, mask.width(), mask.height()), CAIRO_FORMAT_A8);
    if (!s)
        return nullptr;
    cairo_surface_flush(s->surface);
    const int st = s->stride();
    std::uint8_t* d = s->data();
    const std::uint8_t* src = mask.samples();
    const bool invert = mask.kind() == ImageMask::Kind::ImageMask;
    for (int y = 0; y < mask.height(); ++y) {
        std::uint8_t* row = d + std::size_t(y) * st;
        const std::uint8_t* in = src + std::size_t(y) * mask.width();
        for (int x = 0; x < mask.width(); ++x)
            row[x] = invert ? std::uint8_t(255 - in[x]) : in[x];
    }
    cairo_surface_mark_dirty(s->surface);
    return s;
}

Scratch::~Scratch()
{
    if (surface)
        cairo_surface_destroy(surface);
}

void Scratch::multiplyBy(const Scratch& mask)
{
    cairo_t* c = cairo_create(surface);
    cairo_set_operator(c, CAIRO_OPERATOR_DEST_IN);
    cairo_set_source_surface(c, mask.surface, mask.x() - x(), mask.y() - y());
    cairo_paint(c);
    cairo_destroy(c);
    cairo_surface_flush(surface);
}

std::unique_ptr<Scratch> Scratch::toA8() const
{
    auto s = create(m_rect, CAIRO_FORMAT_A8);
    if (!s)
        return nullptr;
    cairo_t* c = cairo_create(s->surface);
    cairo_set_source_surface(c, surface, 0, 0);
    cairo_paint(c);
    cairo_destroy(c);
    cairo_surface_flush(s->surface);
    return s;
}

SurfaceHolder::~SurfaceHolder()
{
    if (surface)
        cairo_surface_destroy(surface);
}

std::shared_ptr<SurfaceHolder> SurfaceHolder::detachedCopy() const
{
    auto h = std::make_shared<SurfaceHolder>();
    cairo_surface_flush(surface);
    QImage view(cairo_image_surface_get_data(surface), width, height, cairo_image_surface_get_stride(surface),
                QImage::Format_ARGB32_Premultiplied);
    h->copy = view.copy();
    h->width = width;
    h->height = height;
    h->surface = cairo_image_surface_create_for_data(h->copy.bits(), CAIRO_FORMAT_ARGB32, width, height,
                                                     int(h->copy.bytesPerLine()));
    if (cairo_surface_status(h->surface) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    return h;
}

std::shared_ptr<SurfaceHolder> surfaceForImage(const Image& image, bool upright)
{
    if (image.isNull())
        return nullptr;
    auto h = std::make_shared<SurfaceHolder>();
    if (upright && image.orientation() != ImageOrientation::Up) {
        h->copy = image.uprightQImage();
        if (h->copy.isNull())
            return nullptr;
        h->width = h->copy.width();
        h->height = h->copy.height();
        h->surface = cairo_image_surface_create_for_data(h->copy.bits(), CAIRO_FORMAT_ARGB32, h->width, h->height,
                                                         int(h->copy.bytesPerLine()));
    } else {
        h->pixels = image.pixels();
        h->width = image.pixelWidth();
        h->height = image.pixelHeight();
        // Cairo only reads this surface; the bytes stay the image's.
        h->surface = cairo_image_surface_create_for_data(h->pixels->data(), CAIRO_FORMAT_ARGB32, h->width,
                                                         h->height, h->pixels->bytesPerRow());
    }
    if (cairo_surface_status(h->surface) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    return h;
}

void gaussianBlurAlpha(const std::uint8_t* src, int w, int h, int stride, int bpp, int alphaOffset, double sigma,
                       int rad, std::vector<std::uint8_t>& out)
{
    const int ow = w + 2 * rad, oh = h + 2 * rad;
    out.assign(std::size_t(ow) * std::size_t(oh), 0);
    if (rad <= 0 || sigma <= 0) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                out[std::size_t(y + rad) * ow + x + rad] = src[std::size_t(y) * stride + std::size_t(x) * bpp + alphaOffset];
        return;
    }
    std::vector<float> kernel(std::size_t(2 * rad + 1));
    double sum = 0;
    for (int i = -rad; i <= rad; ++i) {
        const double v = std::exp(-(i * i) / (2 * sigma * sigma));
        kernel[std::size_t(i + rad)] = float(v);
        sum += v;
    }
    for (float& k : kernel)
        k = float(k / sum);
    // Horizontal: h rows of ow values.
    std::vector<float> tmp(std::size_t(ow) * std::size_t(h), 0.f);
    const std::size_t workers = (std::size_t(w) * std::size_t(h) > 65536) ? Dispatch::workerCount(8) : 1;
    auto horizontal = [&](std::size_t part) {
        const int y0 = int(part * std::size_t(h) / workers), y1 = int((part + 1) * std::size_t(h) / workers);
        for (int y = y0; y < y1; ++y) {
            const std::uint8_t* row = src + std::size_t(y) * stride + alphaOffset;
            float* o = tmp.data() + std::size_t(y) * ow;
            for (int x = 0; x < w; ++x) {
                const float a = row[std::size_t(x) * bpp];
                if (a == 0)
                    continue;
                float* dst = o + x; // output x + rad − rad … x + rad + rad
                for (int k = 0; k <= 2 * rad; ++k)
                    dst[k] += a * kernel[std::size_t(k)];
            }
        }
    };
    auto vertical = [&](std::size_t part) {
        const int x0 = int(part * std::size_t(ow) / workers), x1 = int((part + 1) * std::size_t(ow) / workers);
        std::vector<float> col(static_cast<std::size_t>(oh));
        for (int x = x0; x < x1; ++x) {
            std::fill(col.begin(), col.end(), 0.f);
            for (int y = 0; y < h; ++y) {
                const float a = tmp[std::size_t(y) * ow + x];
                if (a == 0)
                    continue;
                float* dst = col.data() + y;
                for (int k = 0; k <= 2 * rad; ++k)
                    dst[k] += a * kernel[std::size_t(k)];
            }
            for (int y = 0; y < oh; ++y)
                out[std::size_t(y) * ow + x] = std::uint8_t(std::clamp(int(col[std::size_t(y)] + 0.5f), 0, 255));
        }
    };
    if (workers > 1) {
        Dispatch::apply(workers, horizontal, workers);
        Dispatch::apply(workers, vertical, workers);
    } else {
        horizontal(0);
        vertical(0);
    }
}

} // namespace inkora::platform::graphics_internal
