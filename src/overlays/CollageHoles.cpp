#include "overlays/CollageHoles.h"

#include "platform/foundation/Dispatch.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace inkora {

namespace {

constexpr std::uint8_t kCrossed = 254;
constexpr std::uint8_t kHole = 0;
constexpr std::uint8_t kOutside = 255;
// Classes of a pixel not reached yet, in the fill's own plane: alpha below 128, and
// 128 to 254. Reached pixels hold their samples (kHole, kCrossed); 255 stops.
constexpr std::uint8_t kOpenLow = 1;
constexpr std::uint8_t kOpenHigh = 2;

// The first byte from x on (before end) that is 255 (`opaque`) or is not (`!opaque`);
// end when there is none. Sixteen bytes a step where the processor allows.
template <bool opaque>
int scanAlpha(const std::uint8_t* row, int x, int end)
{
#if defined(__SSE2__)
    const __m128i ones = _mm_set1_epi8(char(0xFF));
    while (x + 16 <= end) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        int bits = _mm_movemask_epi8(_mm_cmpeq_epi8(v, ones));
        if (!opaque)
            bits ^= 0xFFFF;
        if (bits)
            return x + __builtin_ctz(unsigned(bits));
        x += 16;
    }
#endif
    while (x < end && (row[x] == 255) != opaque)
        ++x;
    return x;
}

// The leftmost x' <= x such that no byte in [x', x] is 255 (row[x] itself is not).
int scanLeft(const std::uint8_t* row, int x)
{
#if defined(__SSE2__)
    const __m128i ones = _mm_set1_epi8(char(0xFF));
    while (x >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x - 16));
        const int bits = _mm_movemask_epi8(_mm_cmpeq_epi8(v, ones));
        if (bits)
            return x - 16 + (31 - __builtin_clz(unsigned(bits))) + 1;
        x -= 16;
    }
#endif
    while (x > 0 && row[x - 1] != 255)
        --x;
    return x;
}

// Turns a run of reached pixels (kOpenLow or kOpenHigh) into their hole (0) or
// crossed (254) samples in place; both stay below 255, so the fill reads the row's
// runs as before, and they mark the run as reached.
void writeSamples(std::uint8_t* row, int left, int right)
{
    int x = left;
#if defined(__SSE2__)
    const __m128i crossed = _mm_set1_epi8(char(kCrossed)), high = _mm_set1_epi8(char(kOpenHigh));
    for (; x + 16 <= right + 1; x += 16) {
        __m128i* p = reinterpret_cast<__m128i*>(row + x);
        _mm_storeu_si128(p, _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128(p), high), crossed));
    }
#endif
    for (; x <= right; ++x)
        row[x] = row[x] == kOpenHigh ? kCrossed : kHole;
}

// The class of each pixel of rows [y0, y1) into a plane `width` bytes a row: 255 for
// alpha 255, kOpenLow below 128, kOpenHigh for 128 to 254.
void extractAlpha(const std::uint8_t* bgra, int width, int bytesPerRow, int y0, int y1, std::uint8_t* plane)
{
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* src = bgra + std::size_t(y) * std::size_t(bytesPerRow);
        std::uint8_t* dst = plane + std::size_t(y) * std::size_t(width);
        int x = 0;
#if defined(__SSE2__)
        for (; x + 16 <= width; x += 16) {
            const __m128i* p = reinterpret_cast<const __m128i*>(src + std::size_t(x) * 4);
            const __m128i a0 = _mm_srli_epi32(_mm_loadu_si128(p), 24), a1 = _mm_srli_epi32(_mm_loadu_si128(p + 1), 24);
            const __m128i a2 = _mm_srli_epi32(_mm_loadu_si128(p + 2), 24), a3 = _mm_srli_epi32(_mm_loadu_si128(p + 3), 24);
            const __m128i a = _mm_packus_epi16(_mm_packs_epi32(a0, a1), _mm_packs_epi32(a2, a3));
            const __m128i stop = _mm_cmpeq_epi8(a, _mm_set1_epi8(char(0xFF)));
            // Alpha 128 and above reads as a negative byte: 1 - (-1) = kOpenHigh.
            const __m128i open = _mm_sub_epi8(_mm_set1_epi8(char(kOpenLow)), _mm_cmplt_epi8(a, _mm_setzero_si128()));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_or_si128(stop, _mm_andnot_si128(stop, open)));
        }
#endif
        for (; x < width; ++x) {
            const std::uint8_t a = src[std::size_t(x) * 4 + 3];
            dst[x] = a == 255 ? kOutside : a < 128 ? kOpenLow : kOpenHigh;
        }
    }
}

} // namespace

CollageHoleRegion findCollageHoleRegion(const std::uint8_t* bgra, int width, int height, int bytesPerRow,
                                        const QPointF& point)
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
    const std::size_t w = std::size_t(width);

    // The fill reads only alpha: its classes go once into a byte plane (in bands over
    // the worker threads for a large frame, which also first touch its memory). The
    // plane then becomes the samples.
    CollageHoleBytes plane(w * std::size_t(height));
    constexpr int kBand = 64;
    const std::size_t bands = std::size_t((height + kBand - 1) / kBand);
    if (w * std::size_t(height) >= (std::size_t(1) << 20) && bands > 1)
        platform::Dispatch::apply(bands, [&](std::size_t b) {
            extractAlpha(bgra, width, bytesPerRow, int(b) * kBand, std::min(height, int(b + 1) * kBand), plane.data());
        });
    else
        extractAlpha(bgra, width, bytesPerRow, 0, height, plane.data());
    auto rowAt = [&](int y) { return plane.data() + std::size_t(y) * w; };

    auto isOpen = [](std::uint8_t v) { return v == kOpenLow || v == kOpenHigh; };

    struct Run {
        int y, left, right;
    };
    std::vector<Run> runs;
    int minX = width, minY = height, maxX = -1, maxY = -1;
    // Scanline fill. A run is the whole stretch of pixels below alpha 255 on its row,
    // so once one of its pixels is reached all of it is: runs are found whole, and a
    // row next to a run is searched for the runs touching it (4-connected). A reached
    // run's bytes turn into its samples at once, which also marks it reached.
    std::vector<std::pair<int, int>> stack;
    stack.emplace_back(int(fx), int(fy));
    while (!stack.empty()) {
        const auto [sx, y] = stack.back();
        stack.pop_back();
        std::uint8_t* row = rowAt(y);
        if (!isOpen(row[sx]))
            continue;
        const int left = scanLeft(row, sx);
        const int right = scanAlpha<true>(row, sx, width) - 1;
        writeSamples(row, left, right);
        runs.push_back({y, left, right});
        minX = std::min(minX, left);
        maxX = std::max(maxX, right);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
        for (int ny : {y - 1, y + 1}) {
            if (ny < 0 || ny >= height)
                continue;
            const std::uint8_t* next = rowAt(ny);
            for (int x = scanAlpha<false>(next, left, right + 1); x <= right;
                 x = scanAlpha<false>(next, x, right + 1)) {
                if (isOpen(next[x]))
                    stack.emplace_back(x, ny);
                x = scanAlpha<true>(next, x, right + 1);
            }
        }
    }
    if (maxX < 0)
        return region;
    region.rect = QRect(QPoint(minX, minY), QPoint(maxX, maxY));
    const std::size_t rw = std::size_t(region.rect.width());
    // Pack the rectangle's rows to the front of the plane, rect width apart. A row's
    // new place never lies after its old one nor reaches the next row's old place,
    // so the rows move top first. Bytes between a row's runs (not reached) become 255.
    std::sort(runs.begin(), runs.end(),
              [](const Run& a, const Run& b) { return a.y != b.y ? a.y < b.y : a.left < b.left; });
    std::size_t next = 0;
    for (int y = minY; y <= maxY; ++y) {
        std::uint8_t* dst = plane.data() + std::size_t(y - minY) * rw;
        std::memmove(dst, rowAt(y) + minX, rw);
        int cursor = minX;
        for (; next < runs.size() && runs[next].y == y; ++next) {
            std::memset(dst + (cursor - minX), kOutside, std::size_t(runs[next].left - cursor));
            cursor = runs[next].right + 1;
        }
        std::memset(dst + (cursor - minX), kOutside, std::size_t(maxX + 1 - cursor));
    }
    plane.resize(rw * std::size_t(region.rect.height()));
    if (plane.capacity() > 2 * plane.size())
        plane.shrink_to_fit(); // a small hole in a large frame keeps no large buffer
    region.samples = std::move(plane);
    return region;
}

bool collageFrameHasHole(const std::uint8_t* bgra, int width, int height, int bytesPerRow)
{
    if (!bgra || width < 16 || height < 16 || bytesPerRow < width * 4)
        return false;
    const std::size_t count = std::size_t(width) * std::size_t(height);
    std::vector<std::uint8_t> seen(count, 0);
    auto alphaAt = [&](int x, int y) { return bgra[std::size_t(y) * std::size_t(bytesPerRow) + std::size_t(x) * 4 + 3]; };
    std::vector<std::pair<int, int>> stack;
    for (int y0 = 0; y0 < height; ++y0) {
        for (int x0 = 0; x0 < width; ++x0) {
            // Only a transparent pixel can be tapped: regions are grown from those.
            if (seen[std::size_t(y0) * std::size_t(width) + std::size_t(x0)] || alphaAt(x0, y0) != 0)
                continue;
            int minX = x0, maxX = x0, minY = y0, maxY = y0;
            stack.clear();
            stack.emplace_back(x0, y0);
            seen[std::size_t(y0) * std::size_t(width) + std::size_t(x0)] = 1;
            while (!stack.empty()) {
                const auto [x, y] = stack.back();
                stack.pop_back();
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
                const std::pair<int, int> next[] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
                for (auto [nx, ny] : next) {
                    if (nx < 0 || ny < 0 || nx >= width || ny >= height)
                        continue;
                    std::uint8_t& mark = seen[std::size_t(ny) * std::size_t(width) + std::size_t(nx)];
                    if (mark || alphaAt(nx, ny) == 255)
                        continue;
                    mark = 1;
                    stack.emplace_back(nx, ny);
                }
            }
            if (maxX - minX + 1 >= 16 && maxY - minY + 1 >= 16)
                return true;
        }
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

CollageHoleMask collageHoleMask(const CollageHoleRegion& region)
{
    return collageHoleMask(CollageHoleRegion(region));
}

CollageHoleMask collageHoleMask(CollageHoleRegion&& region)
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
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) { // 255 - v is v with every bit flipped
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        word = ~word;
        std::memcpy(p + i, &word, 8);
    }
    for (; i < n; ++i)
        p[i] = std::uint8_t(~p[i]);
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
