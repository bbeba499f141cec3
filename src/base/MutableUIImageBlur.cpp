// The disc blur of MutableUIImage and the class-wide cache of disc spans it uses.
#include "base/MutableUIImage.h"

#include "base/MutableUIImageInternal.h"
#include "platform/foundation/Dispatch.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#include <immintrin.h>
#endif

namespace inkora {


namespace {

// A short pause in a loop that waits for other threads.
inline void cpuRelax()
{
#if defined(__SSE2__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

// The least work worth a worker of its own: a square is blurred by as many workers as
// get this much each (the result is the same). A share of 8192 pixels takes some tens
// of microseconds over both passes, well above the few microseconds of handing work
// to the waiting workers; a 256² square goes to eight workers. Squares below
// kMinBlurSideToSplit, a brush's blur stamp among them (at most 128² pixels), stay on
// the calling thread.
constexpr std::size_t kBlurPixelsPerWorker = 8192;
constexpr int kMinBlurSideToSplit = 160;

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
// base + l · laneStride + p · posStride. All four bytes are smoothed alike: the
// pixels are premultiplied, so colour and alpha must be averaged together, or a
// colour would end up above its alpha (stains when composited). Pixels outside each line's span are saved first and put back at the
// end, after taking part in the sums with their smoothed values. FixedLanes > 0 fixes
// the number of lines at compile time; 0 takes `lanes`.
//
// Columns are done as many neighbouring lines stepping down the rows together, so
// that every step reads whole row segments instead of one pixel a row.
struct LineScratch {
    std::vector<std::uint32_t> saved; // 4-byte values of the pixels outside the disc
    std::vector<std::uint32_t> sums;  // four running sums a line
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

    scratch.sums.resize(std::size_t(4) * std::size_t(L));
    std::uint32_t* S = scratch.sums.data();

    // 1. Leading edge: means of the input values 0 … p + h.
    for (int l = 0; l < L; ++l) {
        std::uint32_t sum[4] = {0, 0, 0, 0};
        for (int p = 0; p < h; ++p) {
            const std::uint8_t* px = at(l, p);
            for (int c = 0; c < 4; ++c)
                sum[c] += px[c];
        }
        for (int c = 0; c < 4; ++c)
            S[4 * l + c] = sum[c];
    }
    for (int p = 0; p < h; ++p) {
        const std::uint32_t count = std::uint32_t(p + h + 1);
        for (int l = 0; l < L; ++l) {
            const std::uint8_t* in = at(l, p + h);
            std::uint8_t* out = at(l, p);
            for (int c = 0; c < 4; ++c) {
                S[4 * l + c] += in[c];
                out[c] = std::uint8_t(roundDiv(S[4 * l + c], count));
            }
        }
    }

    // 2. The window 0 … 2h as the line now stands.
    for (int l = 0; l < L; ++l)
        S[4 * l] = S[4 * l + 1] = S[4 * l + 2] = S[4 * l + 3] = 0;
    for (int p = 0; p <= 2 * h; ++p)
        for (int l = 0; l < L; ++l) {
            const std::uint8_t* px = at(l, p);
            for (int c = 0; c < 4; ++c)
                S[4 * l + c] += px[c];
        }

    // 3. Middle: h smoothed values on the left, h + 1 input values from p on.
    const std::ptrdiff_t aheadOffset = std::ptrdiff_t(h + 1) * posStride;
    const std::ptrdiff_t behindOffset = std::ptrdiff_t(h) * posStride;
    for (int p = h; p <= s - h - 2; ++p) {
        std::uint8_t* px = at(0, p);
        std::uint32_t* sum = S;
        for (int l = 0; l < L; ++l, px += laneStride, sum += 4) {
            const std::uint8_t* ahead = px + aheadOffset;
            const std::uint8_t* behind = px - behindOffset;
            for (int c = 0; c < 4; ++c) {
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
        for (int c = 0; c < 4; ++c)
            px[c] = std::uint8_t(divide(S[4 * l + c]));
    }

    // 5. The window s − 2h … s − 1 as the line now stands.
    for (int l = 0; l < L; ++l)
        S[4 * l] = S[4 * l + 1] = S[4 * l + 2] = S[4 * l + 3] = 0;
    for (int p = s - 2 * h; p < s; ++p)
        for (int l = 0; l < L; ++l) {
            const std::uint8_t* px = at(l, p);
            for (int c = 0; c < 4; ++c)
                S[4 * l + c] += px[c];
        }

    // 6. Trailing edge: shrinking windows that keep the input values they write over.
    for (int p = s - h; p < s; ++p) {
        const std::uint32_t count = std::uint32_t(s + h - p);
        for (int l = 0; l < L; ++l) {
            std::uint8_t* px = at(l, p);
            const std::uint8_t* behind = px - behindOffset;
            for (int c = 0; c < 4; ++c) {
                px[c] = std::uint8_t(roundDiv(S[4 * l + c], count));
                S[4 * l + c] -= behind[c];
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

#if defined(__SSE2__)
// The same filter with the four bytes of a pixel as one vector of 32-bit sums. round(S / count) is taken in single
// precision as ⌊S · fl(1/count) + (0.5 + 2⁻¹²)⌋: the sums are exact integers below
// 2²⁴, the product and the addition err by less than 2⁻¹⁴ for quotients up to 256,
// and the bias keeps exact halves up while staying below the 1 ÷ (2 count) step to
// the next one for every count up to kMaxSimdWindow (checked over every sum by the
// tests).
constexpr int kMaxSimdWindow = 1023;

// round(S / c) for 16-bit sums S ≤ 255 c: ⌊(S + ⌊c / 2⌋) ÷ c⌋ (c odd or even), the
// quotient by multiplying high with a 16-bit magic number and two shifts, exact for
// every numerator below 2¹⁶ (so for c up to 255).
constexpr int kMax16BitWindow = 255;

struct MeanDivider16 {
    __m128i add = _mm_setzero_si128(), magic = _mm_setzero_si128();
    __m128i shift1 = _mm_setzero_si128(), shift2 = _mm_setzero_si128();
    static MeanDivider16 forCount(int c)
    {
        int l = 0;
        while ((1 << l) < c)
            ++l;
        const std::uint64_t m = ((std::uint64_t(1) << 16) * ((std::uint64_t(1) << l) - std::uint64_t(c))) / std::uint64_t(c) + 1;
        MeanDivider16 d;
        d.add = _mm_set1_epi16(short(c / 2));
        d.magic = _mm_set1_epi16(short(std::uint16_t(m)));
        d.shift1 = _mm_cvtsi32_si128(std::min(l, 1));
        d.shift2 = _mm_cvtsi32_si128(std::max(l - 1, 0));
        return d;
    }
    __m128i operator()(__m128i sums) const
    {
        const __m128i n = _mm_add_epi16(sums, add);
        const __m128i t = _mm_mulhi_epu16(n, magic);
        return _mm_srl_epi16(_mm_add_epi16(t, _mm_srl_epi16(_mm_sub_epi16(n, t), shift1)), shift2);
    }
};

struct LaneSum {
    __m128i v;
};

struct SimdScratch {
    std::vector<LaneSum> sums;
    std::vector<float> reciprocals;      // 1 / count for count 0 … a
    std::vector<MeanDivider16> dividers; // the same for the 16-bit sums
    std::vector<std::uint32_t> block;    // the lines being smoothed, side by side
    int reciprocalsFor = -1;
    void prepare(int a)
    {
        if (reciprocalsFor == a)
            return;
        reciprocals.assign(std::size_t(a) + 1, 0.0f);
        dividers.assign(std::size_t(a) + 1, MeanDivider16());
        for (int c = 1; c <= a; ++c) {
            reciprocals[std::size_t(c)] = 1.0f / float(c);
            if (c <= kMax16BitWindow)
                dividers[std::size_t(c)] = MeanDivider16::forCount(c);
        }
        reciprocalsFor = a;
    }
};

// Each thread keeps its scratch from one blur to the next: buffers of this size made
// afresh would come from the system each time and cost a page fault every 4 KiB.
SimdScratch& threadScratch(int a)
{
    thread_local SimdScratch scratch;
    scratch.prepare(a);
    return scratch;
}

inline std::uint32_t load32(const std::uint8_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline __m128i widen(std::uint32_t v)
{
    const __m128i zero = _mm_setzero_si128();
    return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(v)), zero), zero);
}

inline __m128i roundQuotient(__m128i sum, __m128 reciprocal)
{
    const __m128 halfUp = _mm_set1_ps(0.5f + 1.0f / 4096.0f);
    return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(sum), reciprocal), halfUp));
}

// Writes the four channels of `v`.
inline void storeChannels(std::uint8_t* p, __m128i v)
{
    __m128i b = _mm_packs_epi32(v, v);
    b = _mm_packus_epi16(b, b);
    const std::uint32_t w = std::uint32_t(_mm_cvtsi128_si32(b));
    std::memcpy(p, &w, 4);
}

// The vector kernels below smooth L lines side by side in memory: line l, position p
// is the pixel at base + 4 l + p · posStride, all four bytes smoothed. They smooth every
// position, in a copy of the lines: the caller writes back only the pixels inside the
// disc (transposeBackInside, copyStripInside).

// Any count of lines, one pixel a vector of 32-bit sums.
void smoothLinesSimd(std::uint8_t* base, std::ptrdiff_t posStride, int s, int a, int L, SimdScratch& scratch)
{
    const int h = a / 2;
    auto at = [&](int l, int p) { return base + 4 * l + std::ptrdiff_t(p) * posStride; };
    if (scratch.sums.size() < std::size_t(L))
        scratch.sums.resize(std::size_t(L));
    LaneSum* S = scratch.sums.data();
    const float* rcp = scratch.reciprocals.data();

    // 1. Leading edge: means of the input values 0 … p + h.
    for (int l = 0; l < L; ++l) {
        __m128i sum = _mm_setzero_si128();
        for (int p = 0; p < h; ++p)
            sum = _mm_add_epi32(sum, widen(load32(at(l, p))));
        S[l].v = sum;
    }
    for (int p = 0; p < h; ++p) {
        const __m128 r = _mm_set1_ps(rcp[p + h + 1]);
        for (int l = 0; l < L; ++l) {
            S[l].v = _mm_add_epi32(S[l].v, widen(load32(at(l, p + h))));
            std::uint8_t* out = at(l, p);
            storeChannels(out, roundQuotient(S[l].v, r));
        }
    }
    // 2. The window 0 … 2h as the line now stands.
    for (int l = 0; l < L; ++l) {
        __m128i sum = _mm_setzero_si128();
        for (int p = 0; p <= 2 * h; ++p)
            sum = _mm_add_epi32(sum, widen(load32(at(l, p))));
        S[l].v = sum;
    }
    // 3. Middle: h smoothed values on the left, h + 1 input values from p on.
    const std::ptrdiff_t aheadOffset = std::ptrdiff_t(h + 1) * posStride;
    const std::ptrdiff_t behindOffset = std::ptrdiff_t(h) * posStride;
    const __m128 full = _mm_set1_ps(rcp[a]);
    for (int p = h; p <= s - h - 2; ++p) {
        std::uint8_t* px = at(0, p);
        for (int l = 0; l < L; ++l, px += 4) {
            const std::uint32_t input = load32(px);
            const __m128i v = roundQuotient(S[l].v, full);
            storeChannels(px, v);
            const __m128i added = _mm_add_epi32(v, widen(load32(px + aheadOffset)));
            const __m128i removed = _mm_add_epi32(widen(input), widen(load32(px - behindOffset)));
            S[l].v = _mm_sub_epi32(_mm_add_epi32(S[l].v, added), removed);
        }
    }
    // 4. The last position of the full window.
    for (int l = 0; l < L; ++l) {
        std::uint8_t* px = at(l, s - h - 1);
        storeChannels(px, roundQuotient(S[l].v, full));
    }
    // 5. The window s − 2h … s − 1 as the line now stands.
    for (int l = 0; l < L; ++l) {
        __m128i sum = _mm_setzero_si128();
        for (int p = s - 2 * h; p < s; ++p)
            sum = _mm_add_epi32(sum, widen(load32(at(l, p))));
        S[l].v = sum;
    }
    // 6. Trailing edge: shrinking windows that keep the input values they write over.
    for (int p = s - h; p < s; ++p) {
        const __m128 r = _mm_set1_ps(rcp[s + h - p]);
        for (int l = 0; l < L; ++l) {
            std::uint8_t* px = at(l, p);
            storeChannels(px, roundQuotient(S[l].v, r));
            S[l].v = _mm_sub_epi32(S[l].v, widen(load32(px - behindOffset)));
        }
    }
}

// Four lines a block: one 16-byte load or store serves all four at a step.
inline void widen4(__m128i px, __m128i out[4])
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_unpacklo_epi8(px, zero), hi = _mm_unpackhi_epi8(px, zero);
    out[0] = _mm_unpacklo_epi16(lo, zero);
    out[1] = _mm_unpackhi_epi16(lo, zero);
    out[2] = _mm_unpacklo_epi16(hi, zero);
    out[3] = _mm_unpackhi_epi16(hi, zero);
}

inline __m128i narrow4(const __m128i v[4])
{
    return _mm_packus_epi16(_mm_packs_epi32(v[0], v[1]), _mm_packs_epi32(v[2], v[3]));
}

inline __m128i load16(const std::uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline void store16(std::uint8_t* p, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// L a multiple of four, 32-bit sums (any window up to kMaxSimdWindow).
void smoothAdjacentLines(std::uint8_t* base, std::ptrdiff_t posStride, int s, int a, int L, SimdScratch& scratch)
{
    const int h = a / 2;
    const int blocks = L / 4;
    auto at = [&](int b, int p) { return base + 16 * b + std::ptrdiff_t(p) * posStride; };
    if (scratch.sums.size() < std::size_t(L))
        scratch.sums.resize(std::size_t(L));
    LaneSum* S = scratch.sums.data();
    const float* rcp = scratch.reciprocals.data();
    auto windowSums = [&](int from, int to) {
        for (int b = 0; b < blocks; ++b) {
            __m128i sum[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
            for (int p = from; p < to; ++p) {
                __m128i w[4];
                widen4(load16(at(b, p)), w);
                for (int j = 0; j < 4; ++j)
                    sum[j] = _mm_add_epi32(sum[j], w[j]);
            }
            for (int j = 0; j < 4; ++j)
                S[4 * b + j].v = sum[j];
        }
    };

    // 1. Leading edge: means of the input values 0 … p + h.
    windowSums(0, h);
    for (int p = 0; p < h; ++p) {
        const __m128 r = _mm_set1_ps(rcp[p + h + 1]);
        for (int b = 0; b < blocks; ++b) {
            __m128i w[4], v[4];
            widen4(load16(at(b, p + h)), w);
            for (int j = 0; j < 4; ++j) {
                S[4 * b + j].v = _mm_add_epi32(S[4 * b + j].v, w[j]);
                v[j] = roundQuotient(S[4 * b + j].v, r);
            }
            std::uint8_t* out = at(b, p);
            store16(out, narrow4(v));
        }
    }
    // 2. The window 0 … 2h as the lines now stand.
    windowSums(0, 2 * h + 1);
    // 3. Middle: h smoothed values on the left, h + 1 input values from p on.
    const std::ptrdiff_t aheadOffset = std::ptrdiff_t(h + 1) * posStride;
    const std::ptrdiff_t behindOffset = std::ptrdiff_t(h) * posStride;
    const __m128 full = _mm_set1_ps(rcp[a]);
    for (int p = h; p <= s - h - 2; ++p) {
        std::uint8_t* px = at(0, p);
        for (int b = 0; b < blocks; ++b, px += 16) {
            const __m128i input = load16(px);
            __m128i v[4], in[4], ahead[4], behind[4];
            for (int j = 0; j < 4; ++j)
                v[j] = roundQuotient(S[4 * b + j].v, full);
            store16(px, narrow4(v));
            widen4(input, in);
            widen4(load16(px + aheadOffset), ahead);
            widen4(load16(px - behindOffset), behind);
            for (int j = 0; j < 4; ++j)
                S[4 * b + j].v = _mm_sub_epi32(_mm_add_epi32(S[4 * b + j].v, _mm_add_epi32(v[j], ahead[j])),
                                               _mm_add_epi32(in[j], behind[j]));
        }
    }
    // 4. The last position of the full window.
    for (int b = 0; b < blocks; ++b) {
        __m128i v[4];
        for (int j = 0; j < 4; ++j)
            v[j] = roundQuotient(S[4 * b + j].v, full);
        std::uint8_t* px = at(b, s - h - 1);
        store16(px, narrow4(v));
    }
    // 5. The window s − 2h … s − 1 as the lines now stand.
    windowSums(s - 2 * h, s);
    // 6. Trailing edge: shrinking windows that keep the input values they write over.
    for (int p = s - h; p < s; ++p) {
        const __m128 r = _mm_set1_ps(rcp[s + h - p]);
        for (int b = 0; b < blocks; ++b) {
            __m128i v[4], behind[4];
            for (int j = 0; j < 4; ++j)
                v[j] = roundQuotient(S[4 * b + j].v, r);
            std::uint8_t* px = at(b, p);
            store16(px, narrow4(v));
            widen4(load16(px - behindOffset), behind);
            for (int j = 0; j < 4; ++j)
                S[4 * b + j].v = _mm_sub_epi32(S[4 * b + j].v, behind[j]);
        }
    }
}

// 16-bit sums (windows up to kMax16BitWindow), no conversions: V::kPixels lines a block,
// each vector of sums holding half a block's bytes widened to 16 bits. The unpacks and
// the pack work within each 128-bit lane, in matching pairs, so every sum stays with
// its pixel whatever the width, and every width gives the same bytes.
//
// V is one of the vector widths below (Vec128, Vec256). The kernel and its helper are
// function templates without lambdas that touch vectors, each instantiated explicitly
// where its width's instructions are enabled, so that the 256-bit copy is built for
// AVX2 and the 128-bit one is not.
template <class V>
struct MeanDivider16Of {
    typename V::T add, magic;
    __m128i shift1, shift2;
};

// The sums of the positions from … to − 1 of every block; two vectors a block.
template <class V>
void windowSums16(const std::uint8_t* base, std::ptrdiff_t posStride, int blocks, int from, int to,
                  std::uint8_t* sumBytes)
{
    using T = typename V::T;
    constexpr int kBlockBytes = 4 * V::kPixels;
    const T zero = V::zero();
    for (int b = 0; b < blocks; ++b) {
        T lo = zero, hi = zero;
        for (int p = from; p < to; ++p) {
            const T px = V::load(base + kBlockBytes * b + std::ptrdiff_t(p) * posStride);
            lo = V::add16(lo, V::lo8(px, zero));
            hi = V::add16(hi, V::hi8(px, zero));
        }
        V::store(sumBytes + kBlockBytes * (2 * b), lo);
        V::store(sumBytes + kBlockBytes * (2 * b + 1), hi);
    }
}

template <class V>
void smoothAdjacentLines16(std::uint8_t* base, std::ptrdiff_t posStride, int s, int a, int L, SimdScratch& scratch)
{
    using T = typename V::T;
    using Div = MeanDivider16Of<V>;
    constexpr int kBlockBytes = 4 * V::kPixels;
    const int h = a / 2;
    const int blocks = L / V::kPixels;
    auto at = [&](int b, int p) { return base + kBlockBytes * b + std::ptrdiff_t(p) * posStride; };
    // Two vectors of sums a block, sum i at sumBytes + kBlockBytes · i (the scratch is
    // only 16-byte aligned).
    const std::size_t sumSlots = std::size_t(2 * blocks) * std::size_t(kBlockBytes / 16);
    if (scratch.sums.size() < sumSlots)
        scratch.sums.resize(sumSlots);
    std::uint8_t* sumBytes = reinterpret_cast<std::uint8_t*>(scratch.sums.data());
    const MeanDivider16* div = scratch.dividers.data();
    const T zero = V::zero();

    // 1. Leading edge: means of the input values 0 … p + h.
    windowSums16<V>(base, posStride, blocks, 0, h, sumBytes);
    for (int p = 0; p < h; ++p) {
        const MeanDivider16& m = div[p + h + 1];
        const Div d{V::broadcast(m.add), V::broadcast(m.magic), m.shift1, m.shift2};
        for (int b = 0; b < blocks; ++b) {
            std::uint8_t* sum = sumBytes + 2 * kBlockBytes * b;
            const T in = V::load(at(b, p + h));
            const T lo = V::add16(V::load(sum), V::lo8(in, zero));
            const T hi = V::add16(V::load(sum + kBlockBytes), V::hi8(in, zero));
            V::store(sum, lo);
            V::store(sum + kBlockBytes, hi);
            std::uint8_t* out = at(b, p);
            V::store(out, V::narrow(V::mean(lo, d), V::mean(hi, d)));
        }
    }
    // 2. The window 0 … 2h as the lines now stand.
    windowSums16<V>(base, posStride, blocks, 0, 2 * h + 1, sumBytes);
    // 3. Middle: h smoothed values on the left, h + 1 input values from p on.
    const std::ptrdiff_t aheadOffset = std::ptrdiff_t(h + 1) * posStride;
    const std::ptrdiff_t behindOffset = std::ptrdiff_t(h) * posStride;
    const Div full{V::broadcast(div[a].add), V::broadcast(div[a].magic), div[a].shift1, div[a].shift2};
    for (int p = h; p <= s - h - 2; ++p) {
        std::uint8_t* px = at(0, p);
        std::uint8_t* sum = sumBytes;
        for (int b = 0; b < blocks; ++b, px += kBlockBytes, sum += 2 * kBlockBytes) {
            const T input = V::load(px);
            const T ahead = V::load(px + aheadOffset);
            const T lo = V::load(sum), hi = V::load(sum + kBlockBytes);
            const T vlo = V::mean(lo, full), vhi = V::mean(hi, full);
            V::store(px, V::narrow(vlo, vhi));
            const T behind = V::load(px - behindOffset);
            const T addLo = V::add16(vlo, V::lo8(ahead, zero));
            const T addHi = V::add16(vhi, V::hi8(ahead, zero));
            const T subLo = V::add16(V::lo8(input, zero), V::lo8(behind, zero));
            const T subHi = V::add16(V::hi8(input, zero), V::hi8(behind, zero));
            V::store(sum, V::sub16(V::add16(lo, addLo), subLo));
            V::store(sum + kBlockBytes, V::sub16(V::add16(hi, addHi), subHi));
        }
    }
    // 4. The last position of the full window.
    for (int b = 0; b < blocks; ++b) {
        const std::uint8_t* sum = sumBytes + 2 * kBlockBytes * b;
        std::uint8_t* px = at(b, s - h - 1);
        V::store(px, V::narrow(V::mean(V::load(sum), full), V::mean(V::load(sum + kBlockBytes), full)));
    }
    // 5. The window s − 2h … s − 1 as the lines now stand.
    windowSums16<V>(base, posStride, blocks, s - 2 * h, s, sumBytes);
    // 6. Trailing edge: shrinking windows that keep the input values they write over.
    for (int p = s - h; p < s; ++p) {
        const MeanDivider16& m = div[s + h - p];
        const Div d{V::broadcast(m.add), V::broadcast(m.magic), m.shift1, m.shift2};
        for (int b = 0; b < blocks; ++b) {
            std::uint8_t* sum = sumBytes + 2 * kBlockBytes * b;
            std::uint8_t* px = at(b, p);
            const T lo = V::load(sum), hi = V::load(sum + kBlockBytes);
            V::store(px, V::narrow(V::mean(lo, d), V::mean(hi, d)));
            const T behind = V::load(px - behindOffset);
            V::store(sum, V::sub16(lo, V::lo8(behind, zero)));
            V::store(sum + kBlockBytes, V::sub16(hi, V::hi8(behind, zero)));
        }
    }
}

// 128-bit vectors: four lines a block.
struct Vec128 {
    using T = __m128i;
    static constexpr int kPixels = 4;
    static T load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void store(std::uint8_t* p, T v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static T zero() { return _mm_setzero_si128(); }
    static T broadcast(__m128i v) { return v; }
    static T add16(T x, T y) { return _mm_add_epi16(x, y); }
    static T sub16(T x, T y) { return _mm_sub_epi16(x, y); }
    static T lo8(T x, T y) { return _mm_unpacklo_epi8(x, y); }
    static T hi8(T x, T y) { return _mm_unpackhi_epi8(x, y); }
    // round(S / c) as MeanDivider16 takes it.
    static T mean(T sums, const MeanDivider16Of<Vec128>& d)
    {
        const T n = _mm_add_epi16(sums, d.add);
        const T t = _mm_mulhi_epu16(n, d.magic);
        return _mm_srl_epi16(_mm_add_epi16(t, _mm_srl_epi16(_mm_sub_epi16(n, t), d.shift1)), d.shift2);
    }
    // The 16-bit values of lo and hi as bytes.
    static T narrow(T lo, T hi)
    {
        return _mm_packus_epi16(lo, hi);
    }
};

template void windowSums16<Vec128>(const std::uint8_t*, std::ptrdiff_t, int, int, int, std::uint8_t*);
template void smoothAdjacentLines16<Vec128>(std::uint8_t*, std::ptrdiff_t, int, int, int, SimdScratch&);

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define INKORA_BLUR_AVX2 1
#pragma GCC push_options
#pragma GCC target("avx2")

// 256-bit vectors: eight lines a block.
struct Vec256 {
    using T = __m256i;
    static constexpr int kPixels = 8;
    static T load(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void store(std::uint8_t* p, T v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static T zero() { return _mm256_setzero_si256(); }
    static T broadcast(__m128i v) { return _mm256_broadcastsi128_si256(v); }
    static T add16(T x, T y) { return _mm256_add_epi16(x, y); }
    static T sub16(T x, T y) { return _mm256_sub_epi16(x, y); }
    static T lo8(T x, T y) { return _mm256_unpacklo_epi8(x, y); }
    static T hi8(T x, T y) { return _mm256_unpackhi_epi8(x, y); }
    static T mean(T sums, const MeanDivider16Of<Vec256>& d)
    {
        const T n = _mm256_add_epi16(sums, d.add);
        const T t = _mm256_mulhi_epu16(n, d.magic);
        return _mm256_srl_epi16(_mm256_add_epi16(t, _mm256_srl_epi16(_mm256_sub_epi16(n, t), d.shift1)), d.shift2);
    }
    static T narrow(T lo, T hi)
    {
        return _mm256_packus_epi16(lo, hi);
    }
};

// dst[r][c] = src[c][r] for r < rows8, c < cols8, both multiples of eight: 8 × 8
// tiles of pixels in registers.
void transposeTiles8(const std::uint8_t* src, std::ptrdiff_t srcStride, std::uint8_t* dst, std::ptrdiff_t dstStride,
                     int rows8, int cols8)
{
    for (int r = 0; r < rows8; r += 8) {
        for (int c = 0; c < cols8; c += 8) {
            __m256i a[8];
            for (int k = 0; k < 8; ++k)
                a[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + (c + k) * srcStride + 4 * r));
            const __m256i t0 = _mm256_unpacklo_epi32(a[0], a[1]), t1 = _mm256_unpackhi_epi32(a[0], a[1]);
            const __m256i t2 = _mm256_unpacklo_epi32(a[2], a[3]), t3 = _mm256_unpackhi_epi32(a[2], a[3]);
            const __m256i t4 = _mm256_unpacklo_epi32(a[4], a[5]), t5 = _mm256_unpackhi_epi32(a[4], a[5]);
            const __m256i t6 = _mm256_unpacklo_epi32(a[6], a[7]), t7 = _mm256_unpackhi_epi32(a[6], a[7]);
            const __m256i u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
            const __m256i u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
            const __m256i u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6);
            const __m256i u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
            const __m256i out[8] = {
                _mm256_permute2x128_si256(u0, u4, 0x20), _mm256_permute2x128_si256(u1, u5, 0x20),
                _mm256_permute2x128_si256(u2, u6, 0x20), _mm256_permute2x128_si256(u3, u7, 0x20),
                _mm256_permute2x128_si256(u0, u4, 0x31), _mm256_permute2x128_si256(u1, u5, 0x31),
                _mm256_permute2x128_si256(u2, u6, 0x31), _mm256_permute2x128_si256(u3, u7, 0x31),
            };
            for (int k = 0; k < 8; ++k)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + (r + k) * dstStride + 4 * c), out[k]);
        }
    }
}

template void windowSums16<Vec256>(const std::uint8_t*, std::ptrdiff_t, int, int, int, std::uint8_t*);
template void smoothAdjacentLines16<Vec256>(std::uint8_t*, std::ptrdiff_t, int, int, int, SimdScratch&);
#pragma GCC pop_options
#endif

// Lines side by side (any count): blocks of eight or four, the rest one by one.
void smoothLinesSideBySide(std::uint8_t* base, std::ptrdiff_t posStride, int s, int a, int L, SimdScratch& scratch)
{
    int done = 0;
#ifdef INKORA_BLUR_AVX2
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2 && a <= kMax16BitWindow && L >= 8) {
        done = L / 8 * 8;
        smoothAdjacentLines16<Vec256>(base, posStride, s, a, done, scratch);
    }
#endif
    const int whole = done + (L - done) / 4 * 4;
    if (whole > done && a <= kMax16BitWindow)
        smoothAdjacentLines16<Vec128>(base + 4 * done, posStride, s, a, whole - done, scratch);
    else if (whole > done)
        smoothAdjacentLines(base + 4 * done, posStride, s, a, whole - done, scratch);
    if (whole < L)
        smoothLinesSimd(base + 4 * whole, posStride, s, a, L - whole, scratch);
}

// The columns [start, end) of row r of the square that lie inside the disc.
inline void insideSpan(const PixelRange* rowSpans, int r, int s, int& start, int& end)
{
    start = int(std::min<std::uint32_t>(rowSpans[r].start, std::uint32_t(s)));
    end = std::max(start, int(std::min<std::uint64_t>(std::uint64_t(rowSpans[r].start) + rowSpans[r].length,
                                                     std::uint64_t(s))));
}

// The rows of a strip (`bytes` wide at stride `from`) into consecutive rows of
// `dst`, prefetching a few rows ahead: each row of the strip lies on a page of its
// own, where the hardware would not run ahead.
void copyStrip(const std::uint8_t* src, std::ptrdiff_t srcStride, std::uint8_t* dst, std::ptrdiff_t bytes, int rows)
{
    constexpr int kAhead = 8;
    for (int r = 0; r < rows; ++r) {
        if (r + kAhead < rows) {
            const std::uint8_t* next = src + std::ptrdiff_t(r + kAhead) * srcStride;
            for (std::ptrdiff_t off = 0; off < bytes; off += 64)
                _mm_prefetch(reinterpret_cast<const char*>(next + off), _MM_HINT_T0);
        }
        std::uint8_t* to = dst + std::ptrdiff_t(r) * bytes;
        const std::uint8_t* from = src + std::ptrdiff_t(r) * srcStride;
        if (bytes == 128)
            std::memcpy(to, from, 128); // the usual strip, copied inline
        else
            std::memcpy(to, from, std::size_t(bytes));
    }
}

// Copies back the smoothed strip of columns c0 … c0 + lanes − 1 (rows of `bytes` in
// `src`), each row only where it lies inside the disc.
void copyStripInside(const std::uint8_t* src, std::ptrdiff_t bytes, std::uint8_t* square, std::ptrdiff_t stride,
                     int s, const PixelRange* rowSpans, int c0, int lanes)
{
    for (int r = 0; r < s; ++r) {
        int start, end;
        insideSpan(rowSpans, r, s, start, end);
        const int from = std::max(start, c0), to = std::min(end, c0 + lanes);
        if (from < to)
            std::memcpy(square + r * stride + 4 * std::ptrdiff_t(from), src + r * bytes + 4 * std::ptrdiff_t(from - c0),
                        4 * std::size_t(to - from));
    }
}

// dst (rows × cols pixels, dstStride bytes a row) = the transpose of src (cols × rows).
void transposePixels4(const std::uint8_t* src, std::ptrdiff_t srcStride, std::uint8_t* dst, std::ptrdiff_t dstStride,
                     int rows, int cols)
{
    // dst[r][c] = src[c][r]
    int r = 0;
    for (; r + 4 <= rows; r += 4) {
        int c = 0;
        for (; c + 4 <= cols; c += 4) {
            const __m128i a0 = load16(src + (c + 0) * srcStride + 4 * r);
            const __m128i a1 = load16(src + (c + 1) * srcStride + 4 * r);
            const __m128i a2 = load16(src + (c + 2) * srcStride + 4 * r);
            const __m128i a3 = load16(src + (c + 3) * srcStride + 4 * r);
            const __m128i t0 = _mm_unpacklo_epi32(a0, a1), t1 = _mm_unpacklo_epi32(a2, a3);
            const __m128i t2 = _mm_unpackhi_epi32(a0, a1), t3 = _mm_unpackhi_epi32(a2, a3);
            store16(dst + (r + 0) * dstStride + 4 * c, _mm_unpacklo_epi64(t0, t1));
            store16(dst + (r + 1) * dstStride + 4 * c, _mm_unpackhi_epi64(t0, t1));
            store16(dst + (r + 2) * dstStride + 4 * c, _mm_unpacklo_epi64(t2, t3));
            store16(dst + (r + 3) * dstStride + 4 * c, _mm_unpackhi_epi64(t2, t3));
        }
        for (; c < cols; ++c)
            for (int k = 0; k < 4; ++k)
                std::memcpy(dst + (r + k) * dstStride + 4 * c, src + c * srcStride + 4 * (r + k), 4);
    }
    for (; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            std::memcpy(dst + r * dstStride + 4 * c, src + c * srcStride + 4 * r, 4);
}

// The same, in 8 × 8 tiles where the processor has them.
void transposePixels(const std::uint8_t* src, std::ptrdiff_t srcStride, std::uint8_t* dst, std::ptrdiff_t dstStride,
                     int rows, int cols)
{
#ifdef INKORA_BLUR_AVX2
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        const int rows8 = rows / 8 * 8, cols8 = cols / 8 * 8;
        transposeTiles8(src, srcStride, dst, dstStride, rows8, cols8);
        // The right-hand columns of dst, then its bottom rows.
        if (cols8 < cols)
            transposePixels4(src + cols8 * srcStride, srcStride, dst + 4 * cols8, dstStride, rows8, cols - cols8);
        if (rows8 < rows)
            transposePixels4(src + 4 * rows8, srcStride, dst + rows8 * dstStride, dstStride, rows - rows8, cols);
        return;
    }
#endif
    transposePixels4(src, srcStride, dst, dstStride, rows, cols);
}
#endif


// Rows r0 … r0 + n − 1 of the square from the transposed block t (s positions of n
// pixels), each row only where it lies inside the disc: the columns every row of the
// band has inside go in tiles, the ragged ends pixel by pixel.
void transposeBackInside(const std::uint8_t* t, std::ptrdiff_t tStride, std::uint8_t* square, std::ptrdiff_t stride,
                         int s, const PixelRange* rowSpans, int r0, int n)
{
    int common0 = 0, common1 = s;
    for (int r = r0; r < r0 + n; ++r) {
        int start, end;
        insideSpan(rowSpans, r, s, start, end);
        common0 = std::max(common0, start);
        common1 = std::min(common1, end);
    }
    if (common0 < common1)
        transposePixels(t + std::ptrdiff_t(common0) * tStride, tStride, square + r0 * stride + 4 * std::ptrdiff_t(common0),
                        stride, n, common1 - common0);
    else
        common0 = common1 = 0;
    for (int r = r0; r < r0 + n; ++r) {
        int start, end;
        insideSpan(rowSpans, r, s, start, end);
        std::uint8_t* row = square + r * stride;
        const std::uint8_t* lane = t + 4 * std::ptrdiff_t(r - r0);
        auto copy = [&](int from, int to) {
            for (int c = from; c < to; ++c)
                std::memcpy(row + 4 * std::ptrdiff_t(c), lane + std::ptrdiff_t(c) * tStride, 4);
        };
        if (common0 < common1) {
            copy(start, common0);
            copy(common1, end);
        } else {
            copy(start, end);
        }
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

int mutable_image_internal::firstInexactBlurMean(int maxCount)
{
#if defined(__SSE2__)
    for (int c = 1; c <= maxCount; ++c) {
        const std::uint32_t top = 255u * std::uint32_t(c);
        auto exact = [c](std::uint32_t S) { return roundDiv(S, std::uint32_t(c)); };
        if (c <= kMax16BitWindow) {
            const MeanDivider16 d = MeanDivider16::forCount(c);
            for (std::uint32_t S = 0; S <= top; S += 8) {
                alignas(16) std::uint16_t in[8], out[8];
                for (int k = 0; k < 8; ++k)
                    in[k] = std::uint16_t(std::min(S + std::uint32_t(k), top));
                _mm_store_si128(reinterpret_cast<__m128i*>(out),
                                d(_mm_load_si128(reinterpret_cast<const __m128i*>(in))));
                for (int k = 0; k < 8; ++k)
                    if (out[k] != exact(in[k]))
                        return c;
            }
        }
        if (c <= kMaxSimdWindow) {
            const __m128 r = _mm_set1_ps(1.0f / float(c));
            for (std::uint32_t S = 0; S <= top; S += 4) {
                alignas(16) std::uint32_t in[4], out[4];
                for (int k = 0; k < 4; ++k)
                    in[k] = std::min(S + std::uint32_t(k), top);
                _mm_store_si128(reinterpret_cast<__m128i*>(out),
                                roundQuotient(_mm_load_si128(reinterpret_cast<const __m128i*>(in)), r));
                for (int k = 0; k < 4; ++k)
                    if (out[k] != exact(in[k]))
                        return c;
            }
        }
    }
#else
    (void)maxCount;
#endif
    return 0;
}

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

namespace {

// The rows pass over every part of the square, then the columns pass over every part,
// in one hand-out to the workers (the parts are taken in order as workers come free): a worker that takes a columns part first waits
// until every rows part is done (each was taken, in order, before any columns part,
// so the wait always ends). One wake-up of the workers instead of two.
template <class Rows, class Columns>
void bothPasses(int s, int workers, const Rows& rowsPart, const Columns& columnsPart)
{
    if (workers <= 1) {
        rowsPart(0, s);
        columnsPart(0, s);
        return;
    }
    // Parts of at least 64 lines, up to four a worker: a worker the system holds back
    // leaves its later parts to the others.
    const int count = std::max(workers, std::min(4 * workers, s / 64));
    const auto parts = MutableUIImage::splitRows(s, count);
    const std::size_t n = parts.size();
    std::atomic<std::size_t> rowsDone{0};
    platform::Dispatch::apply(2 * n, [&](std::size_t i) {
        if (i < n) {
            rowsPart(parts[i].first, parts[i].second);
            rowsDone.fetch_add(1, std::memory_order_release);
            return;
        }
        for (int spin = 0; rowsDone.load(std::memory_order_acquire) < n; ++spin) {
            if (spin < 4096)
                cpuRelax();
            else
                std::this_thread::yield();
        }
        columnsPart(parts[i - n].first, parts[i - n].second);
    }, std::size_t(workers));
}

} // namespace

int MutableUIImage::blurWorkers(int side)
{
    if (side < 1)
        return 1;
    if (side < kMinBlurSideToSplit)
        return 1;
    const std::size_t pixels = std::size_t(side) * std::size_t(side);
    return int(std::clamp<std::size_t>(pixels / kBlurPixelsPerWorker, 1, std::size_t(workerCount())));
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

#if defined(__SSE2__)
    if (a <= kMaxSimdWindow) {
        // Pass 1: rows. Each part's rows are laid out as columns of a scratch block, so
        // that rows and columns share the kernel that steps many lines together.
        auto rowsPart = [&](int first, int count) {
            SimdScratch& scratch = threadScratch(a);
            // A band of rows at a time, so that the block stays in the cache.
            constexpr int kBand = 16;
            const int band = std::min(kBand, count);
            auto& block = scratch.block;
            if (block.size() < std::size_t(s) * std::size_t(band))
                block.resize(std::size_t(s) * std::size_t(band));
            auto* t = reinterpret_cast<std::uint8_t*>(block.data());
            for (int k = first; k < first + count; k += band) {
                const int n = std::min(band, first + count - k);
                const std::ptrdiff_t tStride = std::ptrdiff_t(n) * 4;
                std::uint8_t* rows = square + std::ptrdiff_t(k) * stride;
                transposePixels(rows, stride, t, tStride, s, n);
                smoothLinesSideBySide(t, tStride, s, a, n, scratch);
                transposeBackInside(t, tStride, square, stride, s, rowSpans, k, n);
            }
        };
        // Pass 2: columns, a strip of up to 32 neighbouring columns at a time, copied
        // into a block of its own: the copy streams the strip's rows in with many loads
        // in flight (their lines were mostly written by other workers), the smoothing
        // then runs in the cache, and only the pixels inside the disc are copied back.
        constexpr int kStripLanes = 32;
        auto columnsPart = [&](int first, int count) {
            SimdScratch& scratch = threadScratch(a);
            auto& block = scratch.block;
            if (block.size() < std::size_t(s) * std::size_t(kStripLanes))
                block.resize(std::size_t(s) * std::size_t(kStripLanes));
            auto* t = reinterpret_cast<std::uint8_t*>(block.data());
            for (int k = first; k < first + count; k += kStripLanes) {
                const int lanes = std::min(kStripLanes, first + count - k);
                const std::ptrdiff_t tStride = std::ptrdiff_t(lanes) * 4;
                copyStrip(square + 4 * k, stride, t, tStride, s);
                smoothLinesSideBySide(t, tStride, s, a, lanes, scratch);
                copyStripInside(t, tStride, square, stride, s, rowSpans, k, lanes);
            }
        };
        bothPasses(s, blurWorkers(s), rowsPart, columnsPart);
        m_context->markDirty();
        return;
    }
#endif
    // Pass 1: rows.
    auto rowsPart = [&](int first, int count) {
        LineScratch scratch;
        scratch.saved.reserve(std::size_t(s));
        for (int k = first; k < first + count; ++k)
            smoothLines<1>(square + k * stride, 0, 4, s, a, divide, rowSpans + k, 1, scratch);
    };
    // Pass 2: columns, up to 128 neighbouring columns stepping down the rows together.
    constexpr int kLanes = 128;
    auto columnsPart = [&](int first, int count) {
        LineScratch scratch;
        for (int k = first; k < first + count; k += kLanes) {
            const int lanes = std::min(kLanes, first + count - k);
            smoothLines<0>(square + 4 * k, 4, stride, s, a, divide, columnSpans + k, lanes, scratch);
        }
    };
    bothPasses(s, blurWorkers(s), rowsPart, columnsPart);
    m_context->markDirty();
}

} // namespace inkora
