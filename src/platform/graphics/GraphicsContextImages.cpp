// Images, image masks, gradients and projective drawing of GraphicsContext.
#include "platform/graphics/GraphicsContext.h"

#include "platform/graphics/GraphicsContextInternal.h"
#include "platform/graphics/Geometry.h"

#include "platform/foundation/Dispatch.h"

#include <QPainter>
#include <QPolygonF>

#include <cairo.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace inkora::platform {

using namespace graphics_internal;

// --- Gradient ---

Gradient::Gradient(std::vector<Color> colors, std::vector<double> locations)
{
    const std::size_t n = colors.size();
    for (std::size_t i = 0; i < n; ++i) {
        Stop s;
        if (i < locations.size())
            s.location = locations[i];
        else
            s.location = n > 1 ? double(i) / double(n - 1) : 0.0;
        colors[i].rgba(s.rgba);
        m_stops.push_back(s);
    }
}

Gradient Gradient::withComponents(const double* rgba, const double* locations, std::size_t count)
{
    Gradient g;
    for (std::size_t i = 0; i < count; ++i) {
        Stop s;
        s.location = locations ? locations[i] : (count > 1 ? double(i) / double(count - 1) : 0.0);
        for (int k = 0; k < 4; ++k)
            s.rgba[k] = std::clamp(rgba[i * 4 + k], 0.0, 1.0);
        g.m_stops.push_back(s);
    }
    return g;
}

// --- ImageMask ---

ImageMask ImageMask::create(int width, int height, const std::uint8_t* samples, int bytesPerRow, Kind kind)
{
    ImageMask m;
    if (width < 1 || height < 1 || !samples || bytesPerRow < width)
        return m;
    auto data = std::make_shared<std::vector<std::uint8_t>>(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y)
        std::memcpy(data->data() + std::size_t(y) * width, samples + std::size_t(y) * bytesPerRow, std::size_t(width));
    m.m_width = width;
    m.m_height = height;
    m.m_kind = kind;
    m.m_samples = std::move(data);
    return m;
}

ImageMask ImageMask::adopt(int width, int height, std::vector<std::uint8_t>&& samples, Kind kind)
{
    ImageMask m;
    if (width < 1 || height < 1 || samples.size() != std::size_t(width) * std::size_t(height))
        return m;
    m.m_width = width;
    m.m_height = height;
    m.m_kind = kind;
    m.m_samples = std::make_shared<const std::vector<std::uint8_t>>(std::move(samples));
    return m;
}

ImageMask ImageMask::fromBits(int width, int height, const std::uint8_t* bits, int bytesPerRow)
{
    ImageMask m;
    if (width < 1 || height < 1 || !bits || bytesPerRow * 8LL < width)
        return m;
    auto data = std::make_shared<std::vector<std::uint8_t>>(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = bits + std::size_t(y) * bytesPerRow;
        for (int x = 0; x < width; ++x)
            (*data)[std::size_t(y) * width + x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
    }
    m.m_width = width;
    m.m_height = height;
    m.m_kind = Kind::ImageMask;
    m.m_samples = std::move(data);
    return m;
}

namespace {

// One sample per pixel of a BGRA image, computed by `sample` from the pixel's bytes.
template <typename Sample>
std::vector<std::uint8_t> samplesOf(const Image& image, Sample sample)
{
    const int w = image.pixelWidth(), h = image.pixelHeight();
    std::vector<std::uint8_t> data(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = image.pixels()->row(y);
        for (int x = 0; x < w; ++x)
            data[std::size_t(y) * w + x] = sample(row + x * 4);
    }
    return data;
}

} // namespace

ImageMask ImageMask::fromImageAlpha(const Image& image)
{
    if (image.isNull())
        return {};
    return adopt(image.pixelWidth(), image.pixelHeight(),
                 samplesOf(image, [](const std::uint8_t* p) { return p[3]; }), Kind::Alpha);
}

ImageMask ImageMask::fromImageGray(const Image& image)
{
    if (image.isNull())
        return {};
    return adopt(image.pixelWidth(), image.pixelHeight(), samplesOf(image, [](const std::uint8_t* p) {
                     // Premultiplied colour is the colour over black already.
                     const int lum = (p[2] * 299 + p[1] * 587 + p[0] * 114 + 500) / 1000;
                     return std::uint8_t(std::min(lum, 255));
                 }),
                 Kind::Alpha);
}

std::uint8_t ImageMask::coverageAt(int x, int y) const
{
    if (!m_samples || x < 0 || y < 0 || x >= m_width || y >= m_height)
        return 0;
    const std::uint8_t s = (*m_samples)[std::size_t(y) * m_width + x];
    return m_kind == Kind::ImageMask ? std::uint8_t(255 - s) : s;
}
// --- gradients ---

void GraphicsContext::drawGradient(const Gradient& gradient, unsigned options, const GradientLimit& limit,
                                   const std::function<cairo_pattern_t*()>& makePattern, bool pad)
{
    if (!m_cr || gradient.isEmpty())
        return;
    PathKeeper keep(m_cr);
    const bool before = options & GradientDrawsBeforeStartLocation;
    const bool after = options & GradientDrawsAfterEndLocation;
    run(
        [&](cairo_t* c, double a, bool coverage) {
            cairo_save(c);
            limit(c, before, after);
            if (coverage) {
                cairo_paint(c);
            } else {
                cairo_pattern_t* pat = makePattern();
                for (const auto& s : gradient.stops())
                    cairo_pattern_add_color_stop_rgba(pat, std::clamp(s.location, 0.0, 1.0), s.rgba[0], s.rgba[1],
                                                      s.rgba[2], s.rgba[3]);
                cairo_pattern_set_extend(pat, pad ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
                cairo_set_source(c, pat);
                cairo_pattern_destroy(pat);
                cairo_paint_with_alpha(c, a);
            }
            cairo_restore(c);
        },
        [this] { return clipDeviceBounds(); }, 1.0);
}

void GraphicsContext::drawLinearGradient(const Gradient& gradient, const QPointF& start, const QPointF& end,
                                         unsigned options)
{
    drawGradient(
        gradient, options,
        [=](cairo_t* c, bool before, bool after) {
            // Half-planes the gradient may not reach without the extend options.
            const double dx = end.x() - start.x(), dy = end.y() - start.y();
            const double len = std::hypot(dx, dy);
            if (len > 0 && (!before || !after)) {
                // Far enough to cover the clip (Cairo's fixed point stops near 2^23).
                double cx0, cy0, cx1, cy1;
                cairo_clip_extents(c, &cx0, &cy0, &cx1, &cy1);
                const double big = std::hypot(cx1 - cx0, cy1 - cy0) + std::hypot(cx0 - start.x(), cy0 - start.y()) +
                    std::hypot(cx0 - end.x(), cy0 - end.y()) + 1;
                const double ux = dx / len, uy = dy / len;
                const double px = -uy * big, py = ux * big;
                const QPointF from = before ? QPointF(start.x() - ux * big, start.y() - uy * big) : start;
                const QPointF to = after ? QPointF(end.x() + ux * big, end.y() + uy * big) : end;
                cairo_move_to(c, from.x() + px, from.y() + py);
                cairo_line_to(c, to.x() + px, to.y() + py);
                cairo_line_to(c, to.x() - px, to.y() - py);
                cairo_line_to(c, from.x() - px, from.y() - py);
                cairo_close_path(c);
                cairo_clip(c);
            }
        },
        [=] { return cairo_pattern_create_linear(start.x(), start.y(), end.x(), end.y()); }, true);
}

void GraphicsContext::drawRadialGradient(const Gradient& gradient, const QPointF& startCenter, double startRadius,
                                         const QPointF& endCenter, double endRadius, unsigned options)
{
    const bool extends = options & (GradientDrawsBeforeStartLocation | GradientDrawsAfterEndLocation);
    drawGradient(
        gradient, options,
        [=](cairo_t* c, bool before, bool after) {
            if (!after) {
                // Only inside the end circle.
                cairo_arc(c, endCenter.x(), endCenter.y(), std::fabs(endRadius), 0, 2 * M_PI);
                cairo_clip(c);
            }
            if (!before && startRadius > 0) {
                // Not inside the start circle.
                double cx0, cy0, cx1, cy1;
                cairo_clip_extents(c, &cx0, &cy0, &cx1, &cy1);
                cairo_rectangle(c, cx0 - 1, cy0 - 1, cx1 - cx0 + 2, cy1 - cy0 + 2);
                cairo_new_sub_path(c);
                cairo_arc(c, startCenter.x(), startCenter.y(), startRadius, 0, 2 * M_PI);
                cairo_set_fill_rule(c, CAIRO_FILL_RULE_EVEN_ODD);
                cairo_clip(c);
            }
        },
        [=] {
            return cairo_pattern_create_radial(startCenter.x(), startCenter.y(), std::fabs(startRadius), endCenter.x(),
                                               endCenter.y(), std::fabs(endRadius));
        },
        extends);
}

// --- images ---

namespace {
// The Cairo surface over the pixels an image was last drawn from on this thread: a
// brush stamps the same small picture thousands of times a stroke, and a surface per
// stamp would cost more than the stamp. The entry holds no reference to the pixels;
// it serves only while the very storage it was made for is still alive.
struct SourceSurfaceCache {
    std::weak_ptr<PixelStorage> pixels;
    cairo_surface_t* surface = nullptr;
    ~SourceSurfaceCache()
    {
        if (surface)
            cairo_surface_destroy(surface);
    }
    cairo_surface_t* surfaceFor(const std::shared_ptr<PixelStorage>& storage)
    {
        const bool same = surface && !pixels.expired() && !pixels.owner_before(storage) && !storage.owner_before(pixels);
        if (same) {
            // The bytes may have changed since the last draw.
            cairo_surface_mark_dirty(surface);
            return surface;
        }
        if (surface)
            cairo_surface_destroy(surface);
        surface = cairo_image_surface_create_for_data(storage->data(), CAIRO_FORMAT_ARGB32, storage->width(),
                                                      storage->height(), storage->bytesPerRow());
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(surface);
            surface = nullptr;
            pixels.reset();
            return nullptr;
        }
        pixels = storage;
        return surface;
    }
};
} // namespace

namespace {

std::atomic<bool> g_bandedImageDrawing{true};
std::atomic<int> g_bandedImageDraws{0};

// Draws at least this many pixels before a smooth picture draw is split into bands.
constexpr int kMinBandedPixels = 512 * 512;

// The picture `source` through `m` (pixel space → user space), clipped to its own
// rectangle, painted with `filter` (edges padded) at `alpha`. The same steps serve a
// whole draw and each band of one.
void paintPicture(cairo_t* c, cairo_surface_t* source, const cairo_matrix_t& m, int pw, int ph, cairo_filter_t filter,
                  bool tiled, double alpha)
{
    cairo_save(c);
    cairo_transform(c, &m);
    if (!tiled) {
        cairo_rectangle(c, 0, 0, pw, ph);
        cairo_clip(c);
    }
    cairo_pattern_t* pat = cairo_pattern_create_for_surface(source);
    cairo_pattern_set_filter(pat, filter);
    cairo_pattern_set_extend(pat, tiled ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_PAD);
    cairo_set_source(c, pat);
    cairo_pattern_destroy(pat);
    cairo_paint_with_alpha(c, alpha);
    cairo_restore(c);
}

cairo_surface_t* surfaceOverTheSameBytes(cairo_surface_t* s)
{
    return cairo_image_surface_create_for_data(cairo_image_surface_get_data(s), cairo_image_surface_get_format(s),
                                               cairo_image_surface_get_width(s), cairo_image_surface_get_height(s),
                                               cairo_image_surface_get_stride(s));
}

} // namespace

void graphics_internal::setBandedImageDrawing(bool on)
{
    g_bandedImageDrawing = on;
}

bool graphics_internal::bandedImageDrawing()
{
    return g_bandedImageDrawing;
}

int graphics_internal::bandedImageDraws()
{
    return g_bandedImageDraws;
}

bool GraphicsContext::drawImageInBands(cairo_surface_t* source, const QTransform& pixelToUser, int pw, int ph,
                                       const QRect& box)
{
    const cairo_matrix_t m = toCairo(pixelToUser);
    // Only a draw straight into a plain bitmap through a clip made of rectangles: each
    // band then draws with the same matrix and filter through the clip cut to its
    // rows, so every pixel is computed as a whole draw computes it.
    if (!m_surface || cairo_surface_get_type(m_surface) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_surface_get_type(source) != CAIRO_SURFACE_TYPE_IMAGE || paintsThroughScratch(1.0))
        return false;
    cairo_save(m_cr);
    cairo_identity_matrix(m_cr);
    cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(m_cr);
    cairo_restore(m_cr);
    if (!clip || clip->status != CAIRO_STATUS_SUCCESS) {
        cairo_rectangle_list_destroy(clip);
        return false;
    }
    cairo_matrix_t ctm;
    cairo_get_matrix(m_cr, &ctm);
    // Cairo hands pixman the device → picture matrix less a whole-pixel offset that
    // depends on where the drawn area lies, in 16.16 fixed point. Only when every
    // entry of that matrix is a 16.16 number does a band's offset leave the sampling
    // of each pixel exactly as the whole draw has it.
    cairo_matrix_t toPicture;
    cairo_matrix_multiply(&toPicture, &m, &ctm);
    if (cairo_matrix_invert(&toPicture) != CAIRO_STATUS_SUCCESS) {
        cairo_rectangle_list_destroy(clip);
        return false;
    }
    for (double v : {toPicture.xx, toPicture.yx, toPicture.xy, toPicture.yy, toPicture.x0, toPicture.y0}) {
        const double fixed = std::ldexp(v, 16);
        if (!(std::fabs(fixed) < 2147483647.0) || fixed != std::floor(fixed)) {
            cairo_rectangle_list_destroy(clip);
            return false;
        }
    }
    const cairo_antialias_t antialias = cairo_get_antialias(m_cr);
    const double tolerance = cairo_get_tolerance(m_cr);
    const cairo_operator_t op = cairoOperator(cur().blend);
    const double alpha = cur().alpha;
    cairo_surface_flush(m_surface);
    cairo_surface_flush(source);
    const std::size_t workers = Dispatch::workerCount(8);
    const int bands = int(std::min<std::size_t>(std::size_t(box.height()), workers * 4));
    Dispatch::apply(std::size_t(bands), [&](std::size_t i) {
        const int top = box.top() + int(std::size_t(box.height()) * i / std::size_t(bands));
        const int bottom = box.top() + int(std::size_t(box.height()) * (i + 1) / std::size_t(bands));
        cairo_surface_t* target = surfaceOverTheSameBytes(m_surface);
        cairo_surface_t* picture = surfaceOverTheSameBytes(source);
        cairo_t* c = cairo_create(target);
        cairo_set_antialias(c, antialias);
        cairo_set_tolerance(c, tolerance);
        bool any = false;
        for (int k = 0; k < clip->num_rectangles; ++k) {
            const cairo_rectangle_t& r = clip->rectangles[k];
            const double y0 = std::max(r.y, double(top)), y1 = std::min(r.y + r.height, double(bottom));
            if (y1 > y0 && r.width > 0) {
                cairo_rectangle(c, r.x, y0, r.width, y1 - y0);
                any = true;
            }
        }
        if (any) {
            cairo_clip(c);
            cairo_set_matrix(c, &ctm);
            cairo_set_operator(c, op);
            paintPicture(c, picture, m, pw, ph, CAIRO_FILTER_GOOD, false, alpha);
        }
        cairo_destroy(c);
        cairo_surface_destroy(picture);
        cairo_surface_destroy(target);
    }, workers);
    cairo_rectangle_list_destroy(clip);
    cairo_surface_mark_dirty(m_surface);
    g_bandedImageDraws.fetch_add(1);
    return true;
}

void GraphicsContext::drawImageRaw(const Image& image, const QTransform& pixelToUser, bool tiled)
{
    if (!m_cr || image.isNull())
        return;
    // Drawing a bitmap into itself draws from a copy; other pixels are read in place,
    // through the thread's cached surface when drawing into a bitmap.
    std::shared_ptr<SurfaceHolder> holder;
    cairo_surface_t* source = nullptr;
    int pw = 0, ph = 0;
    const std::shared_ptr<PixelStorage>& storage = image.pixels();
    const bool self = m_data && image.bytes() >= m_data && image.bytes() < m_data + std::size_t(m_bytesPerRow) * m_height;
    if (storage && !self && m_surface && cairo_surface_get_type(m_surface) == CAIRO_SURFACE_TYPE_IMAGE) {
        thread_local SourceSurfaceCache cache;
        source = cache.surfaceFor(storage);
        pw = storage->width();
        ph = storage->height();
    } else {
        holder = surfaceForImage(image, false);
        if (holder && self)
            holder = holder->detachedCopy();
        if (!holder)
            return;
        source = holder->surface;
        pw = holder->width;
        ph = holder->height;
    }
    if (!source)
        return;
    if (!tiled && drawPixelExact(source, pixelToUser))
        return;
    // One struct the paint and bounds calls refer to, so neither copies it.
    struct Draw {
        cairo_surface_t* source;
        cairo_matrix_t m;
        const QTransform* pixelToUser;
        int pw, ph;
        cairo_filter_t filter;
        bool tiled;
    } const d{source, toCairo(pixelToUser), &pixelToUser, pw, ph, cairoFilter(cur().interpolation),
              tiled};
    PathKeeper keep(m_cr);
    auto bounds = [this, &d] {
        if (d.tiled)
            return clipDeviceBounds();
        const QRectF box = rectApplyAffineTransform(QRectF(0, 0, d.pw, d.ph), *d.pixelToUser * userToPixelTransform());
        return pixelRect(box.left(), box.top(), box.right(), box.bottom());
    };
    // A large smooth draw (the good filter samples many source pixels for each one
    // drawn) goes to the workers in bands.
    if (!tiled && d.filter == CAIRO_FILTER_GOOD && bandedImageDrawing()) {
        const QRect box = bounds().intersected(clipDeviceBounds());
        if (std::int64_t(box.width()) * box.height() >= kMinBandedPixels &&
            drawImageInBands(d.source, pixelToUser, d.pw, d.ph, box))
            return;
    }
    run(
        [&d](cairo_t* c, double a, bool coverage) {
            if (!coverage) {
                paintPicture(c, d.source, d.m, d.pw, d.ph, d.filter, d.tiled, a);
                return;
            }
            cairo_save(c);
            cairo_transform(c, &d.m);
            if (!d.tiled) {
                cairo_rectangle(c, 0, 0, d.pw, d.ph);
                cairo_clip(c);
            }
            cairo_paint(c);
            cairo_restore(c);
        },
        bounds, 1.0);
}

namespace {

// x × y / 255 rounded, in Cairo's pixel arithmetic (pixman's): t = x·y + 128,
// (t + t / 256) / 256.
inline int mul255(int x, int y)
{
    const int t = x * y + 0x80;
    return (t + (t >> 8)) >> 8;
}

// One row of stamped pixels: the source scaled by the mask byte m, then over the
// destination (or, for destination-out, the destination scaled by what the scaled
// source leaves), every component as Cairo's own compositing computes it.
void stampRowScalar(const std::uint8_t* s, std::uint8_t* d, int n, int m, bool over)
{
    for (int x = 0; x < n; ++x, s += 4, d += 4) {
        const int a = mul255(s[3], m);
        for (int c = 0; c < 4; ++c) {
            const int kept = mul255(d[c], 255 - a);
            d[c] = std::uint8_t(over ? std::min(255, mul255(s[c], m) + kept) : kept);
        }
    }
}

#if defined(__SSE2__)
// The same, two pixels to a register of 16-bit lanes (x·y + 128 then the high half of
// × 257: the rounded division the scalar form does).
inline __m128i mul255x8(__m128i x, __m128i y)
{
    return _mm_mulhi_epu16(_mm_adds_epu16(_mm_mullo_epi16(x, y), _mm_set1_epi16(0x80)), _mm_set1_epi16(0x0101));
}

inline __m128i stampPair(__m128i s, __m128i d, __m128i m, bool over)
{
    const __m128i sm = mul255x8(s, m);
    const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(sm, 0xFF), 0xFF);
    const __m128i kept = mul255x8(d, _mm_sub_epi16(_mm_set1_epi16(255), a));
    return over ? _mm_add_epi16(sm, kept) : kept;
}

void stampRow(const std::uint8_t* s, std::uint8_t* d, int n, int m, bool over)
{
    const __m128i zero = _mm_setzero_si128(), mm = _mm_set1_epi16(std::int16_t(m));
    int x = 0;
    for (; x + 4 <= n; x += 4, s += 16, d += 16) {
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
        const __m128i lo = stampPair(_mm_unpacklo_epi8(sv, zero), _mm_unpacklo_epi8(dv, zero), mm, over);
        const __m128i hi = stampPair(_mm_unpackhi_epi8(sv, zero), _mm_unpackhi_epi8(dv, zero), mm, over);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(lo, hi)); // a sum past 255 saturates
    }
    stampRowScalar(s, d, n - x, m, over);
}
#else
void stampRow(const std::uint8_t* s, std::uint8_t* d, int n, int m, bool over)
{
    stampRowScalar(s, d, n, m, over);
}
#endif

// A stamp in the normal or destination-out mode straight into the bitmap, without
// Cairo's per-call set-up: the same bytes as Cairo painting the unextended pattern
// with the alpha (which Cairo takes as a mask of its 16-bit value's top byte, or none
// from 0xff00 / 0xffff up). Only for an ARGB bitmap drawn directly (no clip, mask
// clip, shadow or transparency layer); false leaves the stamp to Cairo.
bool stampOver(cairo_t* cr, cairo_surface_t* target, cairo_surface_t* source, int dx, int dy,
               const GraphicsContext::State& st, bool shadow)
{
    const bool over = st.blend == BlendMode::Normal;
    if ((!over && st.blend != BlendMode::DestinationOut) || st.clipped || st.mask || shadow)
        return false;
    const double alpha = st.alpha;
    if (!(alpha > 0 && alpha <= 1) || !target || cairo_get_group_target(cr) != target ||
        cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_surface_get_type(source) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32 ||
        cairo_image_surface_get_format(source) != CAIRO_FORMAT_ARGB32)
        return false;
    double ox = 0, oy = 0, sx = 0, sy = 0;
    cairo_surface_get_device_offset(target, &ox, &oy);
    cairo_surface_get_device_offset(source, &sx, &sy);
    if (ox != 0 || oy != 0 || sx != 0 || sy != 0)
        return false;
    const int m = alpha >= double(0xff00) / double(0xffff) ? 255 : (int(alpha * 65535.0 + 0.5) >> 8);
    const int w = cairo_image_surface_get_width(target), h = cairo_image_surface_get_height(target);
    const int pw = cairo_image_surface_get_width(source), ph = cairo_image_surface_get_height(source);
    const int x0 = std::max(0, dx), y0 = std::max(0, dy);
    const int x1 = int(std::min<long long>(w, (long long)dx + pw)), y1 = int(std::min<long long>(h, (long long)dy + ph));
    if (x0 >= x1 || y0 >= y1)
        return true;
    cairo_surface_flush(source);
    cairo_surface_flush(target);
    const std::uint8_t* from = cairo_image_surface_get_data(source);
    std::uint8_t* to = cairo_image_surface_get_data(target);
    if (!from || !to)
        return false;
    const std::ptrdiff_t fromStride = cairo_image_surface_get_stride(source);
    const std::ptrdiff_t toStride = cairo_image_surface_get_stride(target);
    for (int y = y0; y < y1; ++y)
        stampRow(from + (y - dy) * fromStride + std::ptrdiff_t(x0 - dx) * 4, to + y * toStride + std::ptrdiff_t(x0) * 4,
                 x1 - x0, m, over);
    cairo_surface_mark_dirty_rectangle(target, x0, y0, x1 - x0, y1 - y0);
    return true;
}

} // namespace

bool GraphicsContext::drawPixelExact(cairo_surface_t* source, const QTransform& pixelToUser)
{
    // Whole-pixel offsets, no scaling or turning: each image pixel covers one target
    // pixel. Other placements sample the image and clip to its edge.
    if (pixelToUser.m13() != 0 || pixelToUser.m23() != 0 || pixelToUser.m33() != 1)
        return false;
    cairo_matrix_t ctm; // user space → target pixels
    cairo_get_matrix(m_cr, &ctm);
    const cairo_matrix_t imageToUser = toCairo(pixelToUser);
    cairo_matrix_t toPixel;
    cairo_matrix_multiply(&toPixel, &imageToUser, &ctm);
    const double dx = toPixel.x0, dy = toPixel.y0;
    if (toPixel.xx != 1 || toPixel.yy != 1 || toPixel.xy != 0 || toPixel.yx != 0 || std::floor(dx) != dx ||
        std::floor(dy) != dy || std::fabs(dx) > 1e6 || std::fabs(dy) > 1e6)
        return false;
    // Copy and clear reach outside the source in Cairo; the scratch modes go the long way.
    const State& st = cur();
    if (st.blend == BlendMode::Copy || st.blend == BlendMode::Clear || paintsThroughScratch(1.0))
        return false;
    if (stampOver(m_cr, m_surface, source, int(dx), int(dy), st, shadowActive()))
        return true;
    // Painted with the image as an unextended pattern at its offset and no clip of its
    // own: the remaining modes leave the target as it is where the source is clear, so
    // this touches exactly the pixels a clip to the image's rectangle would, and stamps
    // a small picture for little more than Cairo's own compositing.
    cairo_matrix_t userToImage = ctm;
    userToImage.x0 -= dx;
    userToImage.y0 -= dy;
    // The thread's last pattern serves again when it is over the same surface and no
    // one else holds it (a stroke's stamps all come from one picture).
    struct PatternCache {
        cairo_pattern_t* pattern = nullptr;
        ~PatternCache()
        {
            if (pattern)
                cairo_pattern_destroy(pattern);
        }
    };
    thread_local PatternCache cache;
    cairo_surface_t* cachedSurface = nullptr;
    if (cache.pattern && (cairo_pattern_get_reference_count(cache.pattern) != 1 ||
                          cairo_pattern_get_surface(cache.pattern, &cachedSurface) != CAIRO_STATUS_SUCCESS ||
                          cachedSurface != source)) {
        cairo_pattern_destroy(cache.pattern);
        cache.pattern = nullptr;
    }
    if (!cache.pattern) {
        cache.pattern = cairo_pattern_create_for_surface(source);
        cairo_pattern_set_filter(cache.pattern, CAIRO_FILTER_NEAREST);
    }
    cairo_pattern_set_matrix(cache.pattern, &userToImage);
    cairo_pattern_t* previous = cairo_pattern_reference(cairo_get_source(m_cr));
    cairo_set_source(m_cr, cache.pattern);
    cairo_set_operator(m_cr, cairoOperator(st.blend));
    cairo_paint_with_alpha(m_cr, st.alpha);
    cairo_set_operator(m_cr, CAIRO_OPERATOR_OVER);
    cairo_set_source(m_cr, previous);
    cairo_pattern_destroy(previous);
    cairo_surface_flush(m_surface);
    return true;
}

namespace {
// Where an image's stored pixels land to fill `rect` the Core Graphics way (first row
// at the top of the rectangle in y-up space); false for nothing to draw.
bool cgImagePlacement(const Image& image, const QRectF& rect, QTransform* pixelToUser)
{
    if (image.isNull() || rectIsNull(rect))
        return false;
    const QRectF r = rectStandardize(rect);
    if (r.width() <= 0 || r.height() <= 0)
        return false;
    const double pw = image.pixelWidth(), ph = image.pixelHeight();
    *pixelToUser = QTransform(r.width() / pw, 0, 0, -r.height() / ph, r.x(), r.y() + r.height());
    return true;
}
} // namespace

void GraphicsContext::drawImage(const QRectF& rect, const Image& image)
{
    QTransform t;
    if (cgImagePlacement(image, rect, &t))
        drawImageRaw(image, t, false);
}

void GraphicsContext::drawTiledImage(const QRectF& rect, const Image& image)
{
    QTransform t;
    if (cgImagePlacement(image, rect, &t))
        drawImageRaw(image, t, true);
}

void GraphicsContext::drawImageMask(const QRectF& rect, const ImageMask& mask)
{
    if (!m_cr || mask.isNull() || rectIsEmpty(rect))
        return;
    auto src = Scratch::createA8Coverage(mask);
    if (!src)
        return;
    const QRectF r = rectStandardize(rect);
    const cairo_matrix_t m = toCairo(QTransform(r.width() / mask.width(), 0, 0, -r.height() / mask.height(), r.x(),
                                                r.y() + r.height()));
    const Color color = cur().fill;
    const cairo_filter_t filter = maskFilter(cur().interpolation);
    std::shared_ptr<Scratch> keepSrc(std::move(src));
    PathKeeper keep(m_cr);
    const QRectF box = rectApplyAffineTransform(r, userToPixelTransform());
    run(
        [this, keepSrc, m, color, filter](cairo_t* c, double a, bool coverage) {
            if (!coverage)
                setSource(c, color, a);
            cairo_save(c);
            cairo_transform(c, &m);
            cairo_pattern_t* pat = cairo_pattern_create_for_surface(keepSrc->surface);
            cairo_pattern_set_filter(pat, filter);
            cairo_mask(c, pat);
            cairo_pattern_destroy(pat);
            cairo_restore(c);
        },
        [this, box] { return pixelRect(box.left(), box.top(), box.right(), box.bottom()); },
        color.isPattern() ? color.alpha() : 1.0);
}

void GraphicsContext::drawLayerInRect(const QRectF& rect, GraphicsContext& layer)
{
    if (!layer.isValid() || layer.format() != Format::BGRA8Premultiplied)
        return;
    layer.flush();
    std::shared_ptr<PixelStorage> storage = layer.pixels();
    if (!storage)
        storage = PixelStorage::wrap(layer.data(), layer.width(), layer.height(), layer.bytesPerRow());
    if (storage)
        drawImage(rect, Image(storage));
}

QTransform GraphicsContext::uikitTransform(const Image& image, const QRectF& rect)
{
    // stored pixels → upright pixels → rect (y down).
    const int pw = image.pixelWidth(), ph = image.pixelHeight();
    const bool swap = Image::orientationSwapsSize(image.orientation());
    const double uw = swap ? ph : pw, uh = swap ? pw : ph;
    return Image::orientationTransform(image.orientation(), pw, ph) *
        QTransform(rect.width() / uw, 0, 0, rect.height() / uh, rect.x(), rect.y());
}

void GraphicsContext::drawImageInRect(const Image& image, const QRectF& rect)
{
    if (image.isNull() || rectIsNull(rect))
        return;
    const QRectF r = rectStandardize(rect);
    if (r.width() <= 0 || r.height() <= 0)
        return;
    drawImageRaw(image, uikitTransform(image, r), false);
}

void GraphicsContext::drawImageInRect(const Image& image, const QRectF& rect, BlendMode mode, double alpha)
{
    saveGState();
    setBlendMode(mode);
    setAlpha(alpha);
    drawImageInRect(image, rect);
    restoreGState();
}

void GraphicsContext::drawImageInRect(const Image& image, const QRectF& rect, int mode, double alpha)
{
    drawImageInRect(image, rect, blendModeFromInt(mode), alpha);
}

void GraphicsContext::drawImageAtPoint(const Image& image, const QPointF& point)
{
    drawImageInRect(image, QRectF(point, image.size()));
}

void GraphicsContext::drawImageAtPoint(const Image& image, const QPointF& point, BlendMode mode, double alpha)
{
    drawImageInRect(image, QRectF(point, image.size()), mode, alpha);
}

void GraphicsContext::drawImageAsPatternInRect(const Image& image, const QRectF& rect)
{
    if (image.isNull())
        return;
    saveGState();
    // The image is shared with the pattern colour without copying its pixels.
    auto shared = Image::create(image.pixels(), image.scale(), image.orientation());
    setFillColorWithColor(Color::pattern(shared));
    fillRect(rect);
    restoreGState();
}

// --- projective drawing ---

void GraphicsContext::drawImageWithTransform(const Image& image, const QRectF& rect, const QTransform& transform)
{
    if (!m_cr || image.isNull() || rectIsEmpty(rect))
        return;
    const QRectF r = rectStandardize(rect);
    const QImage src = image.qimage();
    const QTransform toPixel = uikitTransform(image, r) * transform * userToPixelTransform();
    const QPolygonF quad = toPixel.map(QPolygonF(QRectF(0, 0, image.pixelWidth(), image.pixelHeight())));
    QRectF box = quad.boundingRect();
    // A transform that sends part of the picture beyond the horizon gives an unbounded
    // box: limit it to the bitmap.
    box = box.intersected(QRectF(0, 0, m_width, m_height));
    const QRect bounds = pixelRect(box.left(), box.top(), box.right(), box.bottom())
                             .intersected(QRect(0, 0, m_width, m_height));
    if (bounds.isEmpty())
        return;
    const bool smooth = cur().interpolation != InterpolationQuality::None;
    const bool aa = shouldAntialias();
    auto paintWithQPainter = [&](QImage& target, const QPoint& origin, double opacity, bool coverage,
                                 QPainter::CompositionMode mode) {
        QPainter p(&target);
        p.setCompositionMode(mode);
        p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
        p.setRenderHint(QPainter::Antialiasing, aa);
        p.setOpacity(opacity);
        p.setTransform(toPixel * QTransform::fromTranslate(-origin.x(), -origin.y()));
        if (coverage)
            p.fillRect(QRectF(0, 0, image.pixelWidth(), image.pixelHeight()), Qt::black);
        else
            p.drawImage(QPointF(0, 0), src);
        p.end();
    };
    const State& st = cur();
    // Straight onto the bytes when nothing but a plain blend and the whole bitmap as
    // clip is in force.
    const QRect clipBox = clipDeviceBounds();
    const bool fullClip = clipBox == QRect(0, 0, m_width, m_height) && clipIsRectangular();
    if (m_layers.empty() && !st.mask && !shadowActive() && st.blend == BlendMode::Normal && fullClip &&
        m_format == Format::BGRA8Premultiplied) {
        cairo_surface_flush(m_surface);
        QImage target(m_data, m_width, m_height, m_bytesPerRow, QImage::Format_ARGB32_Premultiplied);
        paintWithQPainter(target, QPoint(0, 0), st.alpha, false, QPainter::CompositionMode_SourceOver);
        cairo_surface_mark_dirty(m_surface);
        return;
    }
    auto u = Scratch::create(bounds, CAIRO_FORMAT_ARGB32);
    if (!u)
        return;
    {
        QImage img(u->data(), u->w(), u->h(), u->stride(), QImage::Format_ARGB32_Premultiplied);
        paintWithQPainter(img, bounds.topLeft(), 1.0, false, QPainter::CompositionMode_SourceOver);
        cairo_surface_mark_dirty(u->surface);
    }
    std::unique_ptr<Scratch> cov;
    if (needsCoverage(st.blend)) {
        auto c = Scratch::create(bounds, CAIRO_FORMAT_ARGB32);
        if (c) {
            QImage img(c->data(), c->w(), c->h(), c->stride(), QImage::Format_ARGB32_Premultiplied);
            paintWithQPainter(img, bounds.topLeft(), 1.0, true, QPainter::CompositionMode_SourceOver);
            cairo_surface_mark_dirty(c->surface);
            cov = c->toA8();
        }
    }
    PathKeeper keep(m_cr);
    compositeScratch(std::move(u), std::move(cov), st.alpha, shadowActive());
}
} // namespace inkora::platform
