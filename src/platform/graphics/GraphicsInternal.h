#pragma once
// Helpers shared by the drawing code of this folder (not for use elsewhere).
#include "platform/graphics/GraphicsContext.h"

#include <QImage>
#include <QRect>

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace inkora::platform::graphics_internal {

// A scratch bitmap positioned in device pixels (memory rows of the target).
class Scratch {
public:
    // Zeroed; nullptr when empty or out of memory.
    static std::unique_ptr<Scratch> create(const QRect& rect, cairo_format_t format);
    // An A8 scratch holding rect.width() × rect.height() tightly packed values.
    static std::unique_ptr<Scratch> createA8From(const std::uint8_t* values, const QRect& rect);
    // An A8 surface of a mask's coverage (255 paints), placed at (0, 0).
    static std::unique_ptr<Scratch> createA8Coverage(const ImageMask& mask);
    // An A8 surface of an image's stored alpha, placed at (0, 0).
    static std::unique_ptr<Scratch> createA8FromAlpha(const Image& image);
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    int x() const { return m_rect.x(); }
    int y() const { return m_rect.y(); }
    int w() const { return m_rect.width(); }
    int h() const { return m_rect.height(); }
    QRect rect() const { return m_rect; }
    int stride() const { return cairo_image_surface_get_stride(surface); }
    std::uint8_t* data() const { return cairo_image_surface_get_data(surface); }

    // This scratch × the other's alpha (both in device pixels).
    void multiplyBy(const Scratch& mask);
    // The alpha of an ARGB scratch as A8.
    std::unique_ptr<Scratch> toA8() const;

    cairo_surface_t* surface = nullptr;

private:
    Scratch() = default;
    QRect m_rect;
};

// A Cairo surface over an image's pixels (or an upright copy of them).
struct SurfaceHolder {
    cairo_surface_t* surface = nullptr;
    int width = 0;
    int height = 0;
    std::shared_ptr<PixelStorage> pixels; // keeps borrowed bytes alive
    QImage copy;                          // or owns a converted copy
    ~SurfaceHolder();
    std::shared_ptr<SurfaceHolder> detachedCopy() const;
};

// upright: with the orientation applied (a copy unless already up).
std::shared_ptr<SurfaceHolder> surfaceForImage(const Image& image, bool upright);

// Gaussian blur (standard deviation sigma, in pixels) of the alpha channel of `src`
// (w × h, `bytesPerPixel` apart, alpha at `alphaOffset`) into `out`, (w + 2 pad) ×
// (h + 2 pad) tightly packed; answers pad. Small blurs use the exact kernel, larger
// ones three successive box filters; rows are split over the dispatch workers for
// large areas.
int gaussianBlurAlpha(const std::uint8_t* src, int w, int h, int stride, int bytesPerPixel, int alphaOffset,
                      double sigma, std::vector<std::uint8_t>& out);

} // namespace inkora::platform::graphics_internal
