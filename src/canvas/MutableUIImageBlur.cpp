// The disc blur of MutableUIImage and the class-wide cache of disc spans it uses.
#include "canvas/MutableUIImage.h"

#include "canvas/MutableUIImageInternal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

namespace inkora {

using mutable_image_internal::forEachPart;

namespace {

// The least work worth a worker of its own: a brush square is blurred on the
// calling thread, a larger one by as many workers as get this much each (the
// result is the same).
constexpr std::size_t kMinBlurPixelsToSplit = 128 * 128;

using CirclePair = std::pair<VectorWrapper, VectorWrapper>;

struct CircleCache {
    std::mutex mutex;
    std::map<int, std::shared_ptr<const CirclePair>> entries;
    int lastRadius = -1;
    std::shared_ptr<const CirclePair> current;
};

CircleCache& circleCache()
{
    static CircleCache c;
    return c;
}

// How many radii the span cache keeps before it drops the others.
constexpr std::size_t kCircleCacheLimit = 32;

std::shared_ptr<const CirclePair> makeCircle(int R)
{
    auto pair = std::make_shared<CirclePair>();
    const std::int64_t r = R;
    const std::size_t n = std::size_t(2 * r + 1);
    pair->first.pixels.resize(n);
    for (std::int64_t i = 0; i <= 2 * r; ++i) {
        // The first column j with (i − R)² + (j − R)² ≤ R²: R − ⌊√(R² − (i − R)²)⌋.
        const std::int64_t rest = r * r - (i - r) * (i - r);
        auto m = std::int64_t(std::sqrt(double(rest)));
        while (m * m > rest)
            --m;
        while ((m + 1) * (m + 1) <= rest)
            ++m;
        const std::int64_t j = r - m;
        pair->first.pixels[std::size_t(i)] = PixelRange{std::uint32_t(j), std::uint32_t(2 * r + 1 - 2 * j)};
    }
    // The disc is symmetric: column spans equal row spans.
    pair->second = pair->first;
    return pair;
}

// Exact round(S / count) = ⌊(2S + count) / (2 count)⌋ through a multiplication, for the
// fixed window of the middle of a line.
struct WindowDivider {
    std::uint64_t multiplier = 0;
    std::uint32_t window = 1;
    bool exact = false;

    explicit WindowDivider(std::uint32_t a)
        : window(a)
    {
        // With x = 2S + a ≤ 511 a and d = 2a, x · d < 2^54 keeps ⌊x · M / 2^54⌋ exact
        // for M = ⌊2^54 / d⌋ + 1, and x · M stays below 2^64.
        const std::uint64_t d = 2ull * a;
        exact = 1022.0 * double(a) * double(a) < 18014398509481984.0; // 2^54
        multiplier = (1ull << 54) / d + 1;
    }
    std::uint32_t operator()(std::uint32_t S) const
    {
        const std::uint64_t x = 2ull * S + window;
        if (exact)
            return std::uint32_t((x * multiplier) >> 54);
        return std::uint32_t(x / (2ull * window));
    }
};

inline std::uint32_t roundDiv(std::uint32_t S, std::uint32_t count)
{
    return std::uint32_t((2ull * S + count) / (2ull * count));
}

// The smoothing filter along several lines at once. Line l, position p is the pixel at
// base + l · laneStride + p · posStride. Bytes 0, 1, 2 are three channels; byte 3 is
// never touched. Pixels outside each line's span are saved first and put back at the
// end, after taking part in the sums with their smoothed values. FixedLanes > 0 fixes
// the number of lines at compile time; 0 takes `lanes`.
//
// Columns are done as many neighbouring lines stepping down the rows together, so
// that every step reads whole row segments instead of one pixel a row.
struct LineScratch {
    std::vector<std::uint32_t> saved; // 4-byte values of the pixels outside the disc
    std::vector<std::uint32_t> sums;  // three running sums a line
};

template <int FixedLanes>
void smoothLines(std::uint8_t* base, std::ptrdiff_t laneStride, std::ptrdiff_t posStride, int s, int a,
                 const WindowDivider& divide, const PixelRange* spans, int lanes, LineScratch& scratch)
{
    const int L = FixedLanes > 0 ? FixedLanes : lanes;
    const int h = a / 2;
    auto at = [&](int l, int p) { return base + l * laneStride + std::ptrdiff_t(p) * posStride; };
    auto outside = [&](int l, int& start, int& end) {
        start = int(std::min<std::uint32_t>(spans[l].start, std::uint32_t(s)));
        end = int(std::min<std::uint64_t>(std::uint64_t(spans[l].start) + spans[l].length, std::uint64_t(s)));
        end = std::max(end, start);
    };

    auto& saved = scratch.saved;
    saved.clear();
    for (int l = 0; l < L; ++l) {
        int start, end;
        outside(l, start, end);
        for (int p = 0; p < start; ++p) {
            std::uint32_t v;
            std::memcpy(&v, at(l, p), 4);
            saved.push_back(v);
        }
        for (int p = end; p < s; ++p) {
            std::uint32_t v;
            std::memcpy(&v, at(l, p), 4);
            saved.push_back(v);
        }
    }

    scratch.sums.resize(std::size_t(3) * std::size_t(L));
    std::uint32_t* S = scratch.sums.data();

    // 1. Leading edge: means of the input values 0 … p + h.
    for (int l = 0; l < L; ++l) {
        std::uint32_t sum[3] = {0, 0, 0};
        for (int p = 0; p < h; ++p) {
            const std::uint8_t* px = at(l, p);
            sum[0] += px[0];
            sum[1] += px[1];
            sum[2] += px[2];
        }
        S[3 * l] = sum[0];
        S[3 * l + 1] = sum[1];
        S[3 * l + 2] = sum[2];
    }
    for (int p = 0; p < h; ++p) {
        const std::uint32_t count = std::uint32_t(p + h + 1);
        for (int l = 0; l < L; ++l) {
            const std::uint8_t* in = at(l, p + h);
            std::uint8_t* out = at(l, p);
            for (int c = 0; c < 3; ++c) {
                S[3 * l + c] += in[c];
                out[c] = std::uint8_t(roundDiv(S[3 * l + c], count));
            }
        }
    }

    // 2. The window 0 … 2h as the line now stands.
    for (int l = 0; l < L; ++l)
        S[3 * l] = S[3 * l + 1] = S[3 * l + 2] = 0;
    for (int p = 0; p <= 2 * h; ++p)
        for (int l = 0; l < L; ++l) {
            const std::uint8_t* px = at(l, p);
            S[3 * l] += px[0];
            S[3 * l + 1] += px[1];
            S[3 * l + 2] += px[2];
        }

    // 3. Middle: h smoothed values on the left, h + 1 input values from p on.
    const std::ptrdiff_t aheadOffset = std::ptrdiff_t(h + 1) * posStride;
    const std::ptrdiff_t behindOffset = std::ptrdiff_t(h) * posStride;
    for (int p = h; p <= s - h - 2; ++p) {
        std::uint8_t* px = at(0, p);
        std::uint32_t* sum = S;
        for (int l = 0; l < L; ++l, px += laneStride, sum += 3) {
            const std::uint8_t* ahead = px + aheadOffset;
            const std::uint8_t* behind = px - behindOffset;
            for (int c = 0; c < 3; ++c) {
                const std::uint32_t input = px[c];
                const std::uint32_t v = divide(sum[c]);
                px[c] = std::uint8_t(v);
                sum[c] = sum[c] + v + ahead[c] - input - behind[c];
            }
        }
    }

    // 4. The last position of the full window.
    for (int l = 0; l < L; ++l) {
        std::uint8_t* px = at(l, s - h - 1);
        for (int c = 0; c < 3; ++c)
            px[c] = std::uint8_t(divide(S[3 * l + c]));
    }

    // 5. The window s − 2h … s − 1 as the line now stands.
    for (int l = 0; l < L; ++l)
        S[3 * l] = S[3 * l + 1] = S[3 * l + 2] = 0;
    for (int p = s - 2 * h; p < s; ++p)
        for (int l = 0; l < L; ++l) {
            const std::uint8_t* px = at(l, p);
            S[3 * l] += px[0];
            S[3 * l + 1] += px[1];
            S[3 * l + 2] += px[2];
        }

    // 6. Trailing edge: shrinking windows that keep the input values they write over.
    for (int p = s - h; p < s; ++p) {
        const std::uint32_t count = std::uint32_t(s + h - p);
        for (int l = 0; l < L; ++l) {
            std::uint8_t* px = at(l, p);
            const std::uint8_t* behind = px - behindOffset;
            for (int c = 0; c < 3; ++c) {
                px[c] = std::uint8_t(roundDiv(S[3 * l + c], count));
                S[3 * l + c] -= behind[c];
            }
        }
    }

    // 7. Pixels outside the disc get their bytes back.
    std::size_t k = 0;
    for (int l = 0; l < L; ++l) {
        int start, end;
        outside(l, start, end);
        for (int p = 0; p < start; ++p)
            std::memcpy(at(l, p), &saved[k++], 4);
        for (int p = end; p < s; ++p)
            std::memcpy(at(l, p), &saved[k++], 4);
    }
}

} // namespace

namespace {

// Makes the spans of `radius` the current pair (from the cache when it has them) and
// answers them; one lock, so a blur always gets the spans of its own radius.
std::shared_ptr<const CirclePair> prepareCircle(int radius)
{
    CircleCache& cache = circleCache();
    std::lock_guard lock(cache.mutex);
    if (radius == cache.lastRadius && cache.current)
        return cache.current;
    auto it = cache.entries.find(radius);
    if (it != cache.entries.end()) {
        cache.current = it->second;
    } else {
        if (cache.entries.size() >= kCircleCacheLimit)
            cache.entries.clear();
        cache.current = makeCircle(radius);
        cache.entries.emplace(radius, cache.current);
    }
    cache.lastRadius = radius;
    return cache.current;
}

} // namespace

void MutableUIImage::calculateCircleForRadius(int radius)
{
    if (radius >= 0)
        prepareCircle(radius);
}

std::shared_ptr<const std::pair<VectorWrapper, VectorWrapper>> MutableUIImage::currentCircle()
{
    CircleCache& cache = circleCache();
    std::lock_guard lock(cache.mutex);
    return cache.current;
}

int MutableUIImage::blurWindow(int blurSize, int side)
{
    if (side < 1)
        return 0;
    int a = std::min(blurSize, side - 1);
    a = std::max(a, 3);
    if (a % 2 == 0)
        ++a;
    return a > side ? 0 : a;
}

void MutableUIImage::blurRect(const QRectF& rect, int blurSize)
{
    const int W = width();
    const int H = height();
    const QRectF inside = platform::rectIntersection(rect, QRectF(0, 0, W, H));
    if (platform::rectIsNull(inside) || !platform::isValidRect(inside))
        return;
    const auto clamped = clampRect(inside, W, H);
    if (!clamped)
        return;
    const int s = std::min(clamped->width(), clamped->height());
    const int a = blurWindow(blurSize, s);
    if (a == 0)
        return;
    const int x0 = clamped->x();
    const int y0 = m_invertY ? H - s - clamped->y() : clamped->y();
    if (y0 < 0 || y0 + s > H)
        return;

    const auto circle = prepareCircle(s / 2);
    if (!circle || circle->first.pixels.size() < std::size_t(s) || circle->second.pixels.size() < std::size_t(s))
        return;
    const PixelRange* rowSpans = circle->first.pixels.data();
    const PixelRange* columnSpans = circle->second.pixels.data();

    m_context->flush();
    std::uint8_t* square = rawData() + std::size_t(y0) * bytesPerRow() + std::size_t(x0) * 4;
    const std::ptrdiff_t stride = std::ptrdiff_t(bytesPerRow());
    const WindowDivider divide(static_cast<std::uint32_t>(a));

    // Pass 1: rows.
    const std::size_t pixels = std::size_t(s) * std::size_t(s);
    forEachPart(s, pixels, kMinBlurPixelsToSplit, [&](int first, int count) {
        LineScratch scratch;
        scratch.saved.reserve(std::size_t(s));
        for (int k = first; k < first + count; ++k)
            smoothLines<1>(square + k * stride, 0, 4, s, a, divide, rowSpans + k, 1, scratch);
    });
    // Pass 2: columns, up to 128 neighbouring columns stepping down the rows together.
    constexpr int kLanes = 128;
    forEachPart(s, pixels, kMinBlurPixelsToSplit, [&](int first, int count) {
        LineScratch scratch;
        for (int k = first; k < first + count; k += kLanes) {
            const int lanes = std::min(kLanes, first + count - k);
            smoothLines<0>(square + 4 * k, 4, stride, s, a, divide, columnSpans + k, lanes, scratch);
        }
    });
    m_context->markDirty();
}

} // namespace inkora
