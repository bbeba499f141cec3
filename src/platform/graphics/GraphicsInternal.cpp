/*
 * Makes the off-screen Cairo bitmaps used while drawing and computes blurred alpha planes. A
 * Scratch owns one surface and remembers the rectangle it covers, so that two scratches can be
 * lined up by their positions when one masks the other. A SurfaceHolder pairs a Cairo surface with
 * the bytes it reads, which are either a private copy or the pixels of an image. The makers of
 * both return null when there is nothing to cover or Cairo refuses, so callers have to test the
 * result. The blur takes one channel out of interleaved pixels, picks one of three methods by
 * sigma, and gives back a packed plane with the margin it grew by.
 */
#include "platform/graphics/GraphicsInternal.h"

#include "platform/foundation/Dispatch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace inkora::platform::graphics_internal {

// The new bitmap starts out fully transparent, as Cairo clears image surfaces it allocates itself;
// toA8 relies on that.
std::unique_ptr<Scratch> Scratch::create(const QRect& rect, cairo_format_t format)
{
    if (rect.isEmpty())
        return nullptr;
    cairo_surface_t* s = cairo_image_surface_create(format, rect.width(), rect.height());
    // Cairo reports failure through an error surface, not a null pointer, so the status has to be
    // asked, and the error surface still has to be released.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    std::unique_ptr<Scratch> out(new Scratch);
    out->surface = s;
    out->m_rect = rect;
    return out;
}

// The values are packed, rect.width() bytes to a row, with the first row at the top of rect.
std::unique_ptr<Scratch> Scratch::createA8From(const std::uint8_t* values, const QRect& rect)
{
    auto s = create(rect, CAIRO_FORMAT_A8);
    if (!s)
        return nullptr;
    // Cairo requires a flush before its bytes are touched directly and a mark_dirty afterwards;
    // without them it may work from stale contents.
    cairo_surface_flush(s->surface);
    const int st = s->stride();
    std::uint8_t* d = s->data();
    // Rows are copied one by one because Cairo pads them: an A8 row 5 pixels wide takes 8 bytes,
    // while the input takes 5.
    for (int y = 0; y < rect.height(); ++y)
        std::memcpy(d + std::size_t(y) * st, values + std::size_t(y) * rect.width(), std::size_t(rect.width()));
    cairo_surface_mark_dirty(s->surface);
    return s;
}

// The result is in the mask's own pixels with its corner at (0, 0), so placing and scaling it is
// left to the caller.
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
    // For the ImageMask kind a sample of 0 means full paint, so it is turned into coverage 255,
    // and 255 into 0. Samples of other kinds already are coverage and are copied as they stand.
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

// Reads the pixels as stored: the orientation of the image is not applied, so a caller that needs
// it upright has to turn the result itself.
std::unique_ptr<Scratch> Scratch::createA8FromAlpha(const Image& image)
{
    if (image.isNull())
        return nullptr;
    auto s = create(QRect(0, 0, image.pixelWidth(), image.pixelHeight()), CAIRO_FORMAT_A8);
    if (!s)
        return nullptr;
    cairo_surface_flush(s->surface);
    const int st = s->stride();
    std::uint8_t* d = s->data();
    const PixelStorage& px = *image.pixels();
    for (int y = 0; y < px.height(); ++y) {
        // Alpha is the fourth byte of each four-byte pixel, so reading starts at offset 3 and goes
        // on in steps of 4.
        const std::uint8_t* in = px.row(y) + 3;
        std::uint8_t* row = d + std::size_t(y) * st;
        for (int x = 0; x < px.width(); ++x)
            row[x] = in[std::size_t(x) * 4];
    }
    cairo_surface_mark_dirty(s->surface);
    return s;
}

Scratch::~Scratch()
{
    if (surface)
        cairo_surface_destroy(surface);
}

// Scales this bitmap by the alpha of the mask, pixel by pixel. Both rectangles must be in the same
// coordinates.
void Scratch::multiplyBy(const Scratch& mask)
{
    cairo_t* c = cairo_create(surface);
    // DEST_IN also acts where the source has nothing, so whatever lies outside the mask's
    // rectangle is cleared, not left alone.
    cairo_set_operator(c, CAIRO_OPERATOR_DEST_IN);
    // The offset turns the mask's position into this bitmap's own coordinates: with this one at x
    // = 10 and the mask at x = 15, the mask starts at column 5.
    cairo_set_source_surface(c, mask.surface, mask.x() - x(), mask.y() - y());
    cairo_paint(c);
    cairo_destroy(c);
    cairo_surface_flush(surface);
}

// Painting onto an A8 surface keeps just the alpha of the source. The copy has the same rectangle,
// hence the offset of 0.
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

// The surface is released in the body, before the members holding its bytes are destroyed, so
// Cairo never has a surface whose memory is already gone.
SurfaceHolder::~SurfaceHolder()
{
    if (surface)
        cairo_surface_destroy(surface);
}

// Gives a holder with bytes of its own, which later drawing into this surface does not change. The
// surface must be an ARGB32 image surface, since its memory is read directly as such.
std::shared_ptr<SurfaceHolder> SurfaceHolder::detachedCopy() const
{
    auto h = std::make_shared<SurfaceHolder>();
    cairo_surface_flush(surface);
    // The view merely borrows the surface's memory; the copy() that follows makes the bytes
    // independent. The flush above brings pending drawing into that memory first.
    QImage view(cairo_image_surface_get_data(surface), width, height, cairo_image_surface_get_stride(surface),
                QImage::Format_ARGB32_Premultiplied);
    h->copy = view.copy();
    h->width = width;
    h->height = height;
    // The new surface points into h->copy, so that image must neither be replaced nor reallocated
    // while the surface lives.
    h->surface = cairo_image_surface_create_for_data(h->copy.bits(), CAIRO_FORMAT_ARGB32, width, height,
                                                     int(h->copy.bytesPerLine()));
    if (cairo_surface_status(h->surface) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    return h;
}

// With upright set, a turned image is rendered into a copy; otherwise the stored pixels are
// wrapped without copying, even if the orientation is not Up.
std::shared_ptr<SurfaceHolder> surfaceForImage(const Image& image, bool upright)
{
    if (image.isNull())
        return nullptr;
    auto h = std::make_shared<SurfaceHolder>();
    if (upright && image.orientation() != ImageOrientation::Up) {
        h->copy = image.uprightQImage();
        if (h->copy.isNull())
            return nullptr;
        // The size comes from the turned copy, as a quarter turn swaps width and height.
        h->width = h->copy.width();
        h->height = h->copy.height();
        h->surface = cairo_image_surface_create_for_data(h->copy.bits(), CAIRO_FORMAT_ARGB32, h->width, h->height,
                                                         int(h->copy.bytesPerLine()));
    } else {
        // Holding on to the pixel storage keeps the bytes alive for as long as the surface points
        // at them, even if the image itself goes away.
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

namespace {

// Widths of three box filters whose succession approximates a Gaussian of sigma.
void boxesForGauss(double sigma, int sizes[3])
{
    const int n = 3;
    // Worked through for sigma 2: the ideal width is √17 ≈ 4.12, rounded down to 4 and then to the
    // odd 3, so the larger width is 5. mIdeal is −24 / −16 = 1.5, m becomes 2, and the boxes are
    // 3, 3 and 5. Widths must be odd so that each box is centred on its pixel.
    const double ideal = std::sqrt(12.0 * sigma * sigma / n + 1);
    int wl = int(std::floor(ideal));
    if (wl % 2 == 0)
        --wl;
    const int wu = wl + 2;
    const double mIdeal = (12 * sigma * sigma - n * wl * wl - 4 * n * wl - 3 * n) / (-4.0 * wl - 4);
    const int m = int(std::lround(mIdeal));
    for (int i = 0; i < n; ++i)
        sizes[i] = i < m ? wl : wu;
}

// Calls fn on ranges that together cover [0, items) without overlap, in parallel when work exceeds
// about a million. Ten items on four workers give 0–2, 2–5, 5–7 and 7–10, ends excluded. fn must
// therefore write to nothing that another range touches.
void forParts(std::size_t items, std::size_t work, const std::function<void(std::size_t, std::size_t)>& fn)
{
    const std::size_t workers = work > (1u << 20) ? std::min(Dispatch::workerCount(8), items) : 1;
    if (workers <= 1) {
        fn(0, items);
        return;
    }
    Dispatch::apply(workers, [&](std::size_t part) { fn(part * items / workers, (part + 1) * items / workers); },
                    workers);
}

// Division of a box sum by the box width, as a multiplication (exact to the rounding).
struct BoxDivider {
    // For a box of 3, mul is 21846 and half is 1: a sum of 4 gives 5 · 21846 ≫ 16 = 1 and a sum of
    // 5 gives 2, the rounded quotients. A full sum of 765 gives 255, so a solid area keeps its
    // value.
    explicit BoxDivider(int n)
        : mul(std::uint32_t(65536 / n + 1))
        , half(std::uint32_t(n / 2))
    {
    }
    // Stays within 32 bits for boxes up to 255 wide (sum ≤ 255 n).
    std::uint8_t operator()(std::uint32_t sum) const { return std::uint8_t(((sum + half) * mul) >> 16); }
    std::uint32_t mul, half;
};

// One horizontal box pass of radius r over rows [y0, y1); values beyond the row are 0.
void boxRowsScalar(const std::uint8_t* src, std::uint8_t* dst, int w, int y0, int y1, int r)
{
    // Traced with r = 1 on the row 3, 6, 9: the sum starts at 3, then becomes 9, 18 and 15, which
    // writes 3, 6 and 5. The divisor stays 3 at the ends too, which is what makes an edge fade
    // out.
    const BoxDivider div(2 * r + 1);
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* in = src + std::size_t(y) * w;
        std::uint8_t* out = dst + std::size_t(y) * w;
        std::uint32_t sum = 0;
        // Only the first r values are taken in beforehand; the value at x + r is added by the loop
        // below, which completes the window of pixel 0.
        for (int x = 0; x < std::min(r, w); ++x)
            sum += in[x];
        int x = 0;
        const int headEnd = std::min(w, r + 1); // no value leaves the window yet
        for (; x < headEnd; ++x) {
            if (x + r < w)
                sum += in[x + r];
            out[x] = div(sum);
        }
        const int middleEnd = w - r; // both ends of the window inside the row
        for (; x < middleEnd; ++x) {
            sum += in[x + r];
            sum -= in[x - r - 1];
            out[x] = div(sum);
        }
        for (; x < w; ++x) {
            if (x - r - 1 >= 0)
                sum -= in[x - r - 1];
            out[x] = div(sum);
        }
    }
}

#if defined(__SSE2__)
// The same pass eight pixels at a time, through the row's prefix sums P[k] = in[0] + …
// + in[k − 1] kept modulo 2¹⁶: a window's sum P[hi] − P[lo] is below 255 · 255 < 2¹⁶ for
// boxes below 256 wide, so the difference is exact, and (sum + half) · mul ≫ 16 is the
// high half of a 16-bit product for boxes of 3 or more (mul < 2¹⁶, sum + half < 2¹⁶).
void boxRowsSimd(const std::uint8_t* src, std::uint8_t* dst, int w, int y0, int y1, int r)
{
    const BoxDivider div(2 * r + 1);
    std::vector<std::uint16_t> prefix(std::size_t(w) + 1);
    std::uint16_t* P = prefix.data();
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi16(short(div.half));
    const __m128i mul = _mm_set1_epi16(short(std::uint16_t(div.mul)));
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* in = src + std::size_t(y) * w;
        std::uint8_t* out = dst + std::size_t(y) * w;
        P[0] = 0;
        int k = 0;
        __m128i carry = zero; // P[k] in every lane
        for (; k + 8 <= w; k += 8) {
            __m128i v = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + k)), zero);
            // Three shifted additions turn eight values into their running sums. Eight ones become
            // 1, 2, 2, 2, … then 1, 2, 3, 4, 4, … and finally 1 to 8. Adding carry continues the
            // sums of the previous group.
            v = _mm_add_epi16(v, _mm_slli_si128(v, 2));
            v = _mm_add_epi16(v, _mm_slli_si128(v, 4));
            v = _mm_add_epi16(v, _mm_slli_si128(v, 8));
            v = _mm_add_epi16(v, carry);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(P + k + 1), v);
            // Copies the last lane, the running sum so far, into all eight lanes for the next
            // group.
            carry = _mm_shuffle_epi32(_mm_shufflehi_epi16(v, 0xFF), 0xFF);
        }
        for (; k < w; ++k)
            P[k + 1] = std::uint16_t(P[k] + in[k]);
        // One pixel with its window cut off at the row's ends. The cast back to 16 bits undoes the
        // wrapping of the prefix sums.
        auto one = [&](int x) {
            const int lo = std::max(x - r, 0), hi = std::min(x + r + 1, w);
            out[x] = div(std::uint16_t(P[hi] - P[lo]));
        };
        // Both ends of the window inside the row for x in [r, w − r − 1].
        const int first = std::min(r, w), last = w - r - 1;
        int x = 0;
        for (; x < first; ++x)
            one(x);
        // Eight pixels are done only if all their windows lie inside the row. With w = 20 and r =
        // 2, the groups start at 2 and 10; the second one reads up to P[20], the last entry, and
        // pixels 18 and 19 are left to the loop below.
        for (; x + 8 <= last + 1; x += 8) {
            const __m128i top = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P + x + r + 1));
            const __m128i bottom = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P + x - r));
            const __m128i q = _mm_mulhi_epu16(_mm_add_epi16(_mm_sub_epi16(top, bottom), half), mul);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(q, zero));
        }
        for (; x < w; ++x)
            one(x);
    }
}
#endif

void boxRows(const std::uint8_t* src, std::uint8_t* dst, int w, int y0, int y1, int r)
{
#if defined(__SSE2__)
    // A box of 1 would need the multiplier 65537, which does not fit in 16 bits, and for boxes
    // above 255 the sums might not fit either. Such widths take the scalar pass.
    if (2 * r + 1 >= 3 && 2 * r + 1 <= 255) {
        boxRowsSimd(src, dst, w, y0, y1, r);
        return;
    }
#endif
    boxRowsScalar(src, dst, w, y0, y1, r);
}

// One step of a vertical box pass over `cols` columns: the window's sums take in the
// row entering it and let go of the row leaving it (either may be absent), and the
// averages are written out. Unaliased rows in blocks of a fixed width, so the
// compiler vectorises each block.
template<bool Add, bool Sub>
void boxColumnStepOf(std::uint32_t* __restrict sums, const std::uint8_t* __restrict add,
                     const std::uint8_t* __restrict sub, std::uint8_t* __restrict out, int cols, const BoxDivider& div)
{
    constexpr int kBlock = 32;
    const std::uint32_t mul = div.mul, half = div.half;
    int i = 0;
    for (; i + kBlock <= cols; i += kBlock) {
        std::uint32_t* __restrict s = sums + i;
        std::uint8_t* __restrict o = out + i;
        // The pointer is formed only if the row exists, because the absent one is passed as null.
        const std::uint8_t* __restrict in = Add ? add + i : nullptr;
        const std::uint8_t* __restrict gone = Sub ? sub + i : nullptr;
        for (int k = 0; k < kBlock; ++k) {
            std::uint32_t v = s[k];
            if constexpr (Add)
                v += in[k];
            if constexpr (Sub)
                v -= gone[k];
            s[k] = v;
            o[k] = std::uint8_t(((v + half) * mul) >> 16);
        }
    }
    for (; i < cols; ++i) {
        std::uint32_t v = sums[i];
        if constexpr (Add)
            v += add[i];
        if constexpr (Sub)
            v -= sub[i];
        sums[i] = v;
        out[i] = std::uint8_t(((v + half) * mul) >> 16);
    }
}

// Settles once per row which of the two rows exist, so the inner loops run without that test. Both
// are absent when the plane is shorter than the window reaches on either side; the sums then stay
// as they are.
void boxColumnStep(std::uint32_t* sums, const std::uint8_t* add, const std::uint8_t* sub, std::uint8_t* out, int cols,
                   const BoxDivider& div)
{
    if (add && sub)
        boxColumnStepOf<true, true>(sums, add, sub, out, cols, div);
    else if (add)
        boxColumnStepOf<true, false>(sums, add, sub, out, cols, div);
    else if (sub)
        boxColumnStepOf<false, true>(sums, add, sub, out, cols, div);
    else
        boxColumnStepOf<false, false>(sums, add, sub, out, cols, div);
}

#if defined(__SSE2__)
// boxColumnStep with 16-bit sums, sixteen columns a step: a window's sum stays below
// 2¹⁶ for boxes below 256 wide (what is added and taken away in between wraps back),
// and the division is the high half of a 16-bit product as in boxRowsSimd.
template<bool Add, bool Sub>
void boxColumnStep16Of(std::uint16_t* sums, const std::uint8_t* add, const std::uint8_t* sub, std::uint8_t* out,
                       int cols, const BoxDivider& div)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi16(short(div.half));
    const __m128i mul = _mm_set1_epi16(short(std::uint16_t(div.mul)));
    int i = 0;
    for (; i + 16 <= cols; i += 16) {
        __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + i));
        __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + i + 8));
        if constexpr (Add) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(add + i));
            // The low and high halves are widened to 16 bits separately, and the packing at the
            // end joins them in the same order, so columns stay in place.
            lo = _mm_add_epi16(lo, _mm_unpacklo_epi8(a, zero));
            hi = _mm_add_epi16(hi, _mm_unpackhi_epi8(a, zero));
        }
        if constexpr (Sub) {
            const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sub + i));
            lo = _mm_sub_epi16(lo, _mm_unpacklo_epi8(g, zero));
            hi = _mm_sub_epi16(hi, _mm_unpackhi_epi8(g, zero));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + i), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + i + 8), hi);
        const __m128i qlo = _mm_mulhi_epu16(_mm_add_epi16(lo, half), mul);
        const __m128i qhi = _mm_mulhi_epu16(_mm_add_epi16(hi, half), mul);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(qlo, qhi));
    }
    for (; i < cols; ++i) {
        std::uint16_t v = sums[i];
        if constexpr (Add)
            v = std::uint16_t(v + add[i]);
        if constexpr (Sub)
            v = std::uint16_t(v - sub[i]);
        sums[i] = v;
        out[i] = div(v);
    }
}

// Keeps one running sum per column and walks down the rows, which reads memory in order. The sums
// belong to this call and only columns x0 to x1 are written, so several calls may share src and
// dst.
void boxColumns16(const std::uint8_t* src, std::uint8_t* dst, int w, int h, int x0, int x1, int r)
{
    const BoxDivider div(2 * r + 1);
    const int cols = x1 - x0;
    std::vector<std::uint16_t> sum(std::size_t(cols), 0);
    std::uint16_t* sums = sum.data();
    // Loads the first r rows, so that step 0 has just row r to add. With r = 2, rows 0 and 1 are
    // loaded, step 0 adds row 2, and step 3 adds row 5 and drops row 0.
    for (int y = 0; y < std::min(r, h); ++y) {
        const std::uint8_t* row = src + std::size_t(y) * w + x0;
        for (int i = 0; i < cols; ++i)
            sums[i] = std::uint16_t(sums[i] + row[i]);
    }
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* add = y + r < h ? src + std::size_t(y + r) * w + x0 : nullptr;
        const std::uint8_t* sub = y - r - 1 >= 0 ? src + std::size_t(y - r - 1) * w + x0 : nullptr;
        std::uint8_t* out = dst + std::size_t(y) * w + x0;
        if (add && sub)
            boxColumnStep16Of<true, true>(sums, add, sub, out, cols, div);
        else if (add)
            boxColumnStep16Of<true, false>(sums, add, sub, out, cols, div);
        else if (sub)
            boxColumnStep16Of<false, true>(sums, add, sub, out, cols, div);
        else
            boxColumnStep16Of<false, false>(sums, add, sub, out, cols, div);
    }
}
#endif

// One vertical box pass of radius r over columns [x0, x1), walking rows in order.
void boxColumns(const std::uint8_t* src, std::uint8_t* dst, int w, int h, int x0, int x1, int r)
{
#if defined(__SSE2__)
    if (2 * r + 1 >= 3 && 2 * r + 1 <= 255) {
        boxColumns16(src, dst, w, h, x0, x1, r);
        return;
    }
#endif
    const BoxDivider div(2 * r + 1);
    const int cols = x1 - x0;
    std::vector<std::uint32_t> sum(std::size_t(cols), 0);
    std::uint32_t* sums = sum.data();
    for (int y = 0; y < std::min(r, h); ++y) {
        const std::uint8_t* row = src + std::size_t(y) * w + x0;
        for (int i = 0; i < cols; ++i)
            sums[i] += row[i];
    }
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* add = y + r < h ? src + std::size_t(y + r) * w + x0 : nullptr;
        const std::uint8_t* sub = y - r - 1 >= 0 ? src + std::size_t(y - r - 1) * w + x0 : nullptr;
        boxColumnStep(sums, add, sub, dst + std::size_t(y) * w + x0, cols, div);
    }
}

} // namespace

// Fills out with a plane that is larger than the input by the returned margin on every side, so
// its rows are w + 2 · margin bytes long, without padding. A caller has to place it that much
// further up and to the left. src must not point into out, which is resized before the input is
// read.
int gaussianBlurAlpha(const std::uint8_t* src, int w, int h, int stride, int bpp, int alphaOffset, double sigma,
                      std::vector<std::uint8_t>& out)
{
    // Written as a negation so that a NaN sigma also ends up here, where the channel is copied
    // unblurred and the margin is 0.
    if (!(sigma > 0.05)) {
        out.resize(std::size_t(w) * std::size_t(h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                out[std::size_t(y) * w + x] = src[std::size_t(y) * stride + std::size_t(x) * bpp + alphaOffset];
        return 0;
    }
    if (sigma < 2.0) {
        // Small blurs: the exact kernel.
        const int rad = int(std::ceil(3 * sigma));
        // With sigma 1 the kernel reaches 3 pixels each way, so a 10 × 10 input gives a 16 × 16
        // plane.
        const int ow = w + 2 * rad, oh = h + 2 * rad;
        out.assign(std::size_t(ow) * std::size_t(oh), 0);
        std::vector<float> kernel(std::size_t(2 * rad + 1));
        double total = 0;
        for (int i = -rad; i <= rad; ++i) {
            const double v = std::exp(-(i * i) / (2 * sigma * sigma));
            kernel[std::size_t(i + rad)] = float(v);
            total += v;
        }
        // The kernel is cut off at three sigma; dividing by its own total makes the weights add up
        // to 1, so solid areas do not get lighter.
        for (float& k : kernel)
            k = float(k / total);
        // Holds the horizontal result: already widened, but still h rows high, as the extra rows
        // come from the vertical pass.
        std::vector<float> tmp(std::size_t(ow) * std::size_t(h), 0.f);
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* row = src + std::size_t(y) * stride + alphaOffset;
            float* o = tmp.data() + std::size_t(y) * ow;
            for (int x = 0; x < w; ++x) {
                const float a = row[std::size_t(x) * bpp];
                if (a == 0)
                    continue;
                // Each pixel is spread over the output instead of gathered from the input. Pixel x
                // lands on x to x + 2 · rad, centred on x + rad, its place in the widened row, so
                // no bounds test is needed.
                for (int k = 0; k <= 2 * rad; ++k)
                    o[x + k] += a * kernel[std::size_t(k)];
            }
        }
        std::vector<float> col(static_cast<std::size_t>(oh));
        for (int x = 0; x < ow; ++x) {
            std::fill(col.begin(), col.end(), 0.f);
            for (int y = 0; y < h; ++y) {
                const float a = tmp[std::size_t(y) * ow + x];
                if (a == 0)
                    continue;
                for (int k = 0; k <= 2 * rad; ++k)
                    col[std::size_t(y + k)] += a * kernel[std::size_t(k)];
            }
            for (int y = 0; y < oh; ++y)
                out[std::size_t(y) * ow + x] = std::uint8_t(std::clamp(int(col[std::size_t(y)] + 0.5f), 0, 255));
        }
        return rad;
    }
    // Larger blurs: three box filters in each direction (linear time in the area);
    // boxes stay below 256 pixels wide.
    sigma = std::min(sigma, 120.0);
    // At the cap of 120 the boxes are 239, 239 and 241 and the margin is 358; a larger sigma gives
    // this same result.
    int sizes[3];
    boxesForGauss(sigma, sizes);
    // Each pass spreads a value by its radius, so the sum of the three radii is just enough for
    // nothing to be lost at the border. Boxes 3, 3 and 5 need 1 + 1 + 2 = 4.
    const int pad = (sizes[0] - 1) / 2 + (sizes[1] - 1) / 2 + (sizes[2] - 1) / 2;
    const int ow = w + 2 * pad, oh = h + 2 * pad;
    std::vector<std::uint8_t> a(std::size_t(ow) * std::size_t(oh), 0);
    out.assign(a.size(), 0);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = src + std::size_t(y) * stride + alphaOffset;
        // The input goes into the middle of a zeroed plane, which supplies the transparent margin
        // the passes spread into.
        std::uint8_t* o = a.data() + std::size_t(y + pad) * ow + pad;
        for (int x = 0; x < w; ++x)
            o[x] = row[std::size_t(x) * bpp];
    }
    // The passes alternate between the two planes, since a box filter cannot run in place: it
    // still needs values it would have overwritten. Every pass writes its whole target, so
    // leftovers of earlier passes do not show.
    std::uint8_t* from = a.data();
    std::uint8_t* to = out.data();
    const std::size_t area = a.size();
    for (int i = 0; i < 3; ++i) {
        const int r = (sizes[i] - 1) / 2;
        // Horizontal passes are split by rows and the vertical ones below by columns, so no
        // running sum crosses from one part to another. from and to are captured by reference, so
        // all parts must be finished before the swap.
        forParts(std::size_t(oh), area, [&](std::size_t y0, std::size_t y1) { boxRows(from, to, ow, int(y0), int(y1), r); });
        std::swap(from, to);
    }
    for (int i = 0; i < 3; ++i) {
        const int r = (sizes[i] - 1) / 2;
        forParts(std::size_t(ow), area,
                 [&](std::size_t x0, std::size_t x1) { boxColumns(from, to, ow, oh, int(x0), int(x1), r); });
        std::swap(from, to);
    }
    // Six passes: the result is back in `a`.
    if (from != out.data())
        out.swap(a);
    return pad;
}

} // namespace inkora::platform::graphics_internal
