#include "overlays/CollageHoles.h"

#include "platform/foundation/Dispatch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace inkora {

namespace {

constexpr std::uint8_t kCrossed = 254;
constexpr std::uint8_t kOutside = 255;
constexpr int kBand = 64; // rows a worker takes at a time

// A stretch of pixels on one row, none with alpha 255, with alpha 255 or the
// frame's edge on both sides; `crossed` when one of them has alpha 128 or more,
// `clear` when one has alpha 0.
struct Span {
    int left;
    unsigned right : 30, crossed : 1, clear : 1;
};
static_assert(sizeof(Span) == 8);

#if defined(__SSE2__)
// The alphas of the 16 pixels at `px`, one byte each.
inline __m128i alpha16(const std::uint8_t* px)
{
    const __m128i* p = reinterpret_cast<const __m128i*>(px);
    const __m128i a0 = _mm_srli_epi32(_mm_loadu_si128(p), 24), a1 = _mm_srli_epi32(_mm_loadu_si128(p + 1), 24);
    const __m128i a2 = _mm_srli_epi32(_mm_loadu_si128(p + 2), 24), a3 = _mm_srli_epi32(_mm_loadu_si128(p + 3), 24);
    return _mm_packus_epi16(_mm_packs_epi32(a0, a1), _mm_packs_epi32(a2, a3));
}
#endif

// The spans of rows [y0, y1), appended to `out` row after row, left to right;
// counts[y - y0] takes the number on row y. The frame is read once, its alpha only.
void findSpans(const std::uint8_t* bgra, int width, int bytesPerRow, int y0, int y1, std::vector<Span>& out,
               std::uint32_t* counts)
{
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* src = bgra + std::size_t(y) * std::size_t(bytesPerRow);
        const std::size_t before = out.size();
        int start = -1; // the open span's first pixel
        bool crossed = false, clear = false;
        int x = 0;
#if defined(__SSE2__)
        const __m128i ones = _mm_set1_epi8(char(0xFF)), zero = _mm_setzero_si128();
        for (; x + 16 <= width; x += 16) {
            const __m128i a = alpha16(src + std::size_t(x) * 4);
            // Bit i: pixel x + i has alpha 255, (high) alpha 128 to 254, (none) alpha 0.
            const unsigned opaque = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(a, ones)));
            const unsigned high = unsigned(_mm_movemask_epi8(a)) & ~opaque;
            const unsigned none = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(a, zero)));
            if (start < 0 ? opaque == 0xFFFFu : opaque == 0u) {
                crossed |= high != 0;
                clear |= none != 0;
                continue;
            }
            unsigned from = 0xFFFFu; // the bits not looked at yet
            for (;;) {
                const unsigned edges = (start < 0 ? ~opaque : opaque) & from;
                if (start >= 0) {
                    const unsigned inside = from & (edges ? (1u << __builtin_ctz(edges)) - 1 : 0xFFFFu);
                    crossed |= (high & inside) != 0;
                    clear |= (none & inside) != 0;
                }
                if (!edges)
                    break;
                const int i = __builtin_ctz(edges);
                if (start < 0) {
                    start = x + i;
                    crossed = clear = false;
                } else {
                    out.push_back({start, unsigned(x + i - 1), crossed, clear});
                    start = -1;
                }
                from = 0xFFFFu & (~0u << i);
            }
        }
#endif
        for (; x < width; ++x) {
            const std::uint8_t a = src[std::size_t(x) * 4 + 3];
            if (a != 255) {
                if (start < 0) {
                    start = x;
                    crossed = clear = false;
                }
                crossed |= a >= 128;
                clear |= a == 0;
            } else if (start >= 0) {
                out.push_back({start, unsigned(x - 1), crossed, clear});
                start = -1;
            }
        }
        if (start >= 0)
            out.push_back({start, unsigned(width - 1), crossed, clear});
        counts[y - y0] = std::uint32_t(out.size() - before);
    }
    if (out.capacity() - out.size() > out.size() / 4)
        out.shrink_to_fit(); // a noisy frame's many spans keep no slack
}

// The samples of pixels [left, right] of a row: 0 for alpha below 128, 254 above
// (no pixel of a span has alpha 255).
void writeSamples(const std::uint8_t* src, int left, int right, std::uint8_t* dst)
{
    int x = left;
#if defined(__SSE2__)
    const __m128i crossed = _mm_set1_epi8(char(kCrossed)), zero = _mm_setzero_si128();
    for (; x + 16 <= right + 1; x += 16) {
        // Alpha 128 and above reads as a negative byte.
        const __m128i high = _mm_cmplt_epi8(alpha16(src + std::size_t(x) * 4), zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + (x - left)), _mm_and_si128(high, crossed));
    }
#endif
    for (; x <= right; ++x)
        dst[x - left] = src[std::size_t(x) * 4 + 3] < 128 ? 0 : kCrossed;
}

// Runs fn(b) for the bands [0, count), over the workers when the work is large.
void forBands(std::size_t count, std::size_t bytes, std::size_t maxWorkers, const std::function<void(std::size_t)>& fn)
{
    if (count > 1 && bytes >= (std::size_t(1) << 20) && maxWorkers > 1)
        platform::Dispatch::apply(count, fn, maxWorkers);
    else
        for (std::size_t b = 0; b < count; ++b)
            fn(b);
}

// Every row's spans, numbered top row first and left to right: row y's are those
// from rowStart[y] up to rowStart[y + 1]. They stay in the bands of rows they were
// found in. A span is reached whole once any of its pixels is, so fills work on
// spans, not pixels.
struct FrameSpans {
    std::vector<std::vector<Span>> bands;
    std::vector<std::uint32_t> bandStart; // the number of each band's first span
    std::vector<std::uint32_t> rowStart;
    std::vector<std::uint8_t> reached; // one a span, set by fill()

    // False when there are too many spans to number, or the rows are too long for them.
    bool collect(const std::uint8_t* bgra, int width, int height, int bytesPerRow, std::size_t maxWorkers)
    {
        if (width >= (1 << 30))
            return false;
        // In bands of rows, over the workers for a large frame.
        const std::size_t count = std::size_t((height + kBand - 1) / kBand);
        bands.assign(count, {});
        rowStart.assign(std::size_t(height) + 1, 0);
        forBands(count, std::size_t(width) * std::size_t(height) * 4, maxWorkers, [&](std::size_t b) {
            const int y0 = int(b) * kBand, y1 = std::min(height, y0 + kBand);
            findSpans(bgra, width, bytesPerRow, y0, y1, bands[b], rowStart.data() + y0 + 1);
        });
        std::size_t total = 0;
        bandStart.resize(count);
        for (std::size_t b = 0; b < count; ++b) {
            bandStart[b] = std::uint32_t(total);
            total += bands[b].size();
            if (total >= std::numeric_limits<std::uint32_t>::max())
                return false;
        }
        for (std::size_t y = 1; y < rowStart.size(); ++y)
            rowStart[y] += rowStart[y - 1];
        reached.assign(total, 0);
        return true;
    }

    // Row y's spans (rowStart[y + 1] - rowStart[y] of them).
    const Span* row(int y) const
    {
        const std::size_t b = std::size_t(y / kBand);
        return bands[b].data() + (rowStart[std::size_t(y)] - bandStart[b]);
    }
    const Span& at(std::uint32_t i, int y) const { return row(y)[i - rowStart[std::size_t(y)]]; }

    // The first span of row y whose right end is at x or after (rowStart[y + 1] when none).
    std::uint32_t firstEndingAtOrAfter(int y, int x) const
    {
        const Span* b = row(y);
        const Span* e = b + (rowStart[std::size_t(y) + 1] - rowStart[std::size_t(y)]);
        return rowStart[std::size_t(y)] +
               std::uint32_t(std::partition_point(b, e, [x](const Span& s) { return int(s.right) < x; }) - b);
    }

    // Reaches every span connected to `seed` (on row y): a span on a row next to a
    // reached one is reached when they share a column (4-connected). Answers the
    // bounds of what it reached.
    QRect fill(std::uint32_t seed, int y)
    {
        const int height = int(rowStart.size()) - 1;
        int minX = std::numeric_limits<int>::max(), minY = y, maxX = -1, maxY = y;
        std::vector<std::pair<std::uint32_t, int>> stack{{seed, y}};
        reached[seed] = 1;
        while (!stack.empty()) {
            const auto [i, sy] = stack.back();
            stack.pop_back();
            const Span s = at(i, sy);
            const int right = int(s.right);
            minX = std::min(minX, s.left);
            maxX = std::max(maxX, right);
            minY = std::min(minY, sy);
            maxY = std::max(maxY, sy);
            for (int ny : {sy - 1, sy + 1}) {
                if (ny < 0 || ny >= height)
                    continue;
                const std::uint32_t end = rowStart[std::size_t(ny) + 1];
                for (std::uint32_t j = firstEndingAtOrAfter(ny, s.left); j < end && at(j, ny).left <= right; ++j)
                    if (!reached[j]) {
                        reached[j] = 1;
                        stack.emplace_back(j, ny);
                    }
            }
        }
        return QRect(QPoint(minX, minY), QPoint(maxX, maxY));
    }
};

} // namespace

CollageHoleRegion findCollageHoleRegion(const std::uint8_t* bgra, int width, int height, int bytesPerRow,
                                        const QPointF& point, std::size_t maxWorkers)
{
    CollageHoleRegion region;
    if (!bgra || width < 1 || height < 1 || bytesPerRow < width * 4 || !std::isfinite(point.x()) ||
        !std::isfinite(point.y()))
        return region;
    const double fx = std::floor(point.x()), fy = std::floor(point.y());
    if (fx < 0 || fy < 0 || fx >= width || fy >= height)
        return region;
    region.width = width;
    region.height = height;
    if (bgra[std::size_t(fy) * std::size_t(bytesPerRow) + std::size_t(fx) * 4 + 3] == 255)
        return region;

    // Only the reached spans' pixels are read again, for their samples.
    FrameSpans f;
    if (!f.collect(bgra, width, height, bytesPerRow, maxWorkers))
        return region;
    const int sx = int(fx), sy = int(fy);
    const std::uint32_t seed = f.firstEndingAtOrAfter(sy, sx);
    if (seed >= f.rowStart[std::size_t(sy) + 1] || f.at(seed, sy).left > sx)
        return region;
    region.rect = f.fill(seed, sy);
    const int minX = region.rect.left(), minY = region.rect.top(), maxX = region.rect.right();

    // The samples, rect width apart, written once: the reached spans' classes and
    // 255 everywhere else.
    const std::size_t rw = std::size_t(region.rect.width()), rh = std::size_t(region.rect.height());
    region.samples.resize(rw * rh);
    forBands((rh + kBand - 1) / kBand, rw * rh * 4, maxWorkers, [&](std::size_t b) {
        const int y0 = minY + int(b) * kBand, y1 = std::min(region.rect.bottom() + 1, y0 + kBand);
        for (int y = y0; y < y1; ++y) {
            const std::uint8_t* src = bgra + std::size_t(y) * std::size_t(bytesPerRow);
            std::uint8_t* dst = region.samples.data() + std::size_t(y - minY) * rw;
            int cursor = minX;
            for (std::uint32_t j = f.rowStart[std::size_t(y)]; j < f.rowStart[std::size_t(y) + 1]; ++j) {
                if (!f.reached[j])
                    continue;
                const Span& s = f.at(j, y);
                const int right = int(s.right);
                std::memset(dst + (cursor - minX), kOutside, std::size_t(s.left - cursor));
                if (s.crossed)
                    writeSamples(src, s.left, right, dst + (s.left - minX));
                else // all hole: the frame need not be read again
                    std::memset(dst + (s.left - minX), 0, std::size_t(right + 1 - s.left));
                cursor = right + 1;
            }
            std::memset(dst + (cursor - minX), kOutside, std::size_t(maxX + 1 - cursor));
        }
    });
    return region;
}

bool collageFrameHasHole(const std::uint8_t* bgra, int width, int height, int bytesPerRow)
{
    if (!bgra || width < 16 || height < 16 || bytesPerRow < width * 4)
        return false;
    FrameSpans f;
    if (!f.collect(bgra, width, height, bytesPerRow, 8))
        return false;
    // Only a transparent pixel can be tapped: regions are grown from those.
    for (int y = 0; y < height; ++y)
        for (std::uint32_t j = f.rowStart[std::size_t(y)]; j < f.rowStart[std::size_t(y) + 1]; ++j) {
            if (!f.at(j, y).clear || f.reached[j])
                continue;
            const QRect r = f.fill(j, y);
            if (r.width() >= 16 && r.height() >= 16)
                return true;
        }
    return false;
}

bool collageHoleAcceptable(const QRectF& rect)
{
    const double values[] = {rect.x(), rect.y(), rect.width(), rect.height()};
    for (double v : values)
        if (!std::isfinite(v) || std::fabs(v) > 2147483646.0)
            return false;
    return rect.width() > 0 && rect.height() > 0 && rect.width() >= 16 && rect.height() >= 16;
}

CollageHoleMask collageHoleMask(const CollageHoleRegion& region, std::size_t maxWorkers)
{
    return collageHoleMask(CollageHoleRegion(region), maxWorkers);
}

CollageHoleMask collageHoleMask(CollageHoleRegion&& region, std::size_t maxWorkers)
{
    CollageHoleMask mask;
    const QRect r = region.rect;
    if (r.isEmpty() || r.left() < 0 || r.top() < 0 || r.right() >= region.width || r.bottom() >= region.height ||
        region.samples.size() != std::size_t(r.width()) * std::size_t(r.height()))
        return mask;
    mask.width = r.width();
    mask.height = r.height();
    // The samples turn into the mask in place: hole 0 → 255, crossed 254 → 1, 255 → 0.
    mask.alpha = std::move(region.samples);
    std::uint8_t* p = mask.alpha.data();
    const std::size_t n = mask.alpha.size();
    constexpr std::size_t kChunk = std::size_t(1) << 18;
    forBands((n + kChunk - 1) / kChunk, n, maxWorkers, [&](std::size_t c) {
        std::size_t i = c * kChunk;
        const std::size_t end = std::min(n, i + kChunk);
        for (; i + 8 <= end; i += 8) { // 255 - v is v with every bit flipped
            std::uint64_t word;
            std::memcpy(&word, p + i, 8);
            word = ~word;
            std::memcpy(p + i, &word, 8);
        }
        for (; i < end; ++i)
            p[i] = std::uint8_t(~p[i]);
    });
    region.rect = QRect();
    return mask;
}

bool CollageHoleMask::contains(double x, double y) const
{
    if (!std::isfinite(x) || !std::isfinite(y))
        return false;
    const double tx = std::trunc(x), ty = std::trunc(y);
    if (tx < 0 || ty < 0 || tx >= width || ty >= height)
        return false;
    return alpha[std::size_t(ty) * std::size_t(width) + std::size_t(tx)] >= 250;
}

double collageInsertLimit(const QSizeF& holeSize, double maxSuggested)
{
    const double limit = 1.5 * std::max(holeSize.width(), holeSize.height());
    return maxSuggested > 0 ? std::min(limit, maxSuggested) : limit;
}

} // namespace inkora
