#include "overlays/CollageHoles.h"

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

// The first pixel from x on (before end) whose alpha is 255 (`opaque`) or is not
// (`!opaque`); end when there is none. Four pixels a step where the processor
// compares sixteen bytes at once.
template <bool opaque>
int scanAlpha(const std::uint8_t* row, int x, int end)
{
#if defined(__SSE2__)
    const __m128i ones = _mm_set1_epi8(char(0xFF));
    while (x + 4 <= end) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + std::size_t(x) * 4));
        int bits = _mm_movemask_epi8(_mm_cmpeq_epi8(v, ones)) & 0x8888;
        if (!opaque)
            bits ^= 0x8888;
        if (bits)
            return x + (__builtin_ctz(unsigned(bits)) >> 2);
        x += 4;
    }
#endif
    while (x < end && (row[std::size_t(x) * 4 + 3] == 255) != opaque)
        ++x;
    return x;
}

// Hole (0) or crossed (254) samples of a run of reached pixels.
void writeSamples(const std::uint8_t* row, int left, int right, std::uint8_t* out)
{
    int x = left;
#if defined(__SSE2__)
    const __m128i crossed = _mm_set1_epi8(char(kCrossed));
    for (; x + 16 <= right + 1; x += 16) {
        const __m128i* p = reinterpret_cast<const __m128i*>(row + std::size_t(x) * 4);
        const __m128i a0 = _mm_srli_epi32(_mm_loadu_si128(p), 24), a1 = _mm_srli_epi32(_mm_loadu_si128(p + 1), 24);
        const __m128i a2 = _mm_srli_epi32(_mm_loadu_si128(p + 2), 24), a3 = _mm_srli_epi32(_mm_loadu_si128(p + 3), 24);
        const __m128i alpha = _mm_packus_epi16(_mm_packs_epi32(a0, a1), _mm_packs_epi32(a2, a3));
        // Alpha 128 and above reads as a negative byte.
        const __m128i high = _mm_cmplt_epi8(alpha, _mm_setzero_si128());
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_and_si128(high, crossed));
    }
#endif
    for (; x <= right; ++x)
        out[x] = row[std::size_t(x) * 4 + 3] < 128 ? kHole : kCrossed;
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
    const std::size_t w = std::size_t(width);
    auto rowAt = [&](int y) { return bgra + std::size_t(y) * std::size_t(bytesPerRow); };
    // One bit a pixel for "reached": an eighth of a byte map, so it stays in cache.
    std::vector<std::uint64_t> reached((w * std::size_t(height) + 63) / 64, 0);
    auto isReached = [&](int x, int y) {
        const std::size_t i = std::size_t(y) * w + std::size_t(x);
        return (reached[i >> 6] >> (i & 63)) & 1u;
    };
    auto markRun = [&](int y, int left, int right) {
        std::size_t i = std::size_t(y) * w + std::size_t(left);
        const std::size_t end = std::size_t(y) * w + std::size_t(right) + 1;
        for (; i < end && (i & 63); ++i)
            reached[i >> 6] |= std::uint64_t(1) << (i & 63);
        for (; i + 64 <= end; i += 64)
            reached[i >> 6] = ~std::uint64_t(0);
        for (; i < end; ++i)
            reached[i >> 6] |= std::uint64_t(1) << (i & 63);
    };

    struct Run {
        int y, left, right;
    };
    std::vector<Run> runs;
    int minX = width, minY = height, maxX = -1, maxY = -1;
    // Scanline fill. A run is the whole stretch of pixels below alpha 255 on its row,
    // so once one of its pixels is reached all of it is: runs are found whole, and a
    // row next to a run is searched for the runs touching it (4-connected).
    std::vector<std::pair<int, int>> stack;
    stack.emplace_back(int(fx), int(fy));
    while (!stack.empty()) {
        const auto [sx, y] = stack.back();
        stack.pop_back();
        const std::uint8_t* row = rowAt(y);
        if (row[std::size_t(sx) * 4 + 3] == 255 || isReached(sx, y))
            continue;
        int left = sx;
        while (left > 0 && row[std::size_t(left - 1) * 4 + 3] != 255)
            --left;
        const int right = scanAlpha<true>(row, sx, width) - 1;
        markRun(y, left, right);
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
                if (!isReached(x, ny))
                    stack.emplace_back(x, ny);
                x = scanAlpha<true>(next, x, right + 1);
            }
        }
    }
    if (maxX < 0)
        return region;
    region.rect = QRect(QPoint(minX, minY), QPoint(maxX, maxY));
    const std::size_t rw = std::size_t(region.rect.width());
    region.samples.resize(rw * std::size_t(region.rect.height()));
    std::memset(region.samples.data(), kOutside, region.samples.size());
    for (const Run& r : runs)
        writeSamples(rowAt(r.y), r.left, r.right,
                     region.samples.data() + std::size_t(r.y - minY) * rw - std::size_t(minX));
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
