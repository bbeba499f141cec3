#include "effects/EffectKernelsGaussian.h"
#include "effects/EffectKernelsParts.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#ifdef INKORA_AVX2_BUILD
#include <immintrin.h>
#endif

namespace inkora::EffectKernels {

using platform::PixelStorage;

namespace {

constexpr double kWeights[9] = {0.05, 0.09, 0.12, 0.15, 0.18, 0.15, 0.12, 0.09, 0.05};

// The passes run in fixed point: weights in units of 2⁻¹⁵, values as 16-bit
// integers with 6 fraction bits (a byte's 0 … 255 is 0 … 16320), so two values
// summed before their shared weight still fit. Half the memory of floats, and 16
// components to a 256-bit operation. Each weighted term rounds to the nearest
// 1/64, the weights sum to exactly one and are all positive, so a result stays
// within one byte of the exact blur, flat areas keep their value, and the colour
// never exceeds alpha (every step is monotonic and alike for all components).
constexpr int kFraction = 6;
constexpr int kOne = 1 << 15;
constexpr int kMaxPairs = 24;

// The whole-texel taps along one axis (the two texels of each bilinear tap folded
// in): symmetric about the centre, so one weight per offset serves −o and +o.
// The centre's weight is kept as 1 − weight (`rest`), which fits 16 bits even
// when the centre takes every tap.
struct Taps {
    std::int16_t rest = 0;
    int pairs = 0;
    int offset[kMaxPairs] = {};
    std::int16_t weight[kMaxPairs] = {};
    int reach = 0; // the largest offset
};

// Offsets from n − 1 on reach past both edges from every texel of an axis of n,
// so they fold into one.
Taps tapsFor(double step, int n)
{
    const double s = std::isfinite(step) ? std::fabs(step) : 0;
    const double cap = std::max(1, n - 1);
    int offsets[kMaxPairs];
    double weights[kMaxPairs];
    int count = 0;
    auto add = [&](double texel, double wgt) {
        if (wgt == 0)
            return;
        if (texel == 0)
            return; // the centre takes what the pairs leave, so the weights sum to one
        const int o = int(std::min(texel, cap));
        for (int i = 0; i < count; ++i)
            if (offsets[i] == o) {
                weights[i] += wgt;
                return;
            }
        offsets[count] = o, weights[count] = wgt;
        ++count;
    };
    for (int k = 5; k < 9; ++k) {
        const double off = (k - 4) * s;
        const double t0 = std::floor(off);
        const double a = off - t0;
        add(t0, kWeights[k] * (1 - a));
        add(t0 + 1, kWeights[k] * a);
    }
    Taps t;
    int rest = 0;
    for (int i = 0; i < count; ++i) {
        const int q = int(std::lround(weights[i] * kOne));
        if (q == 0)
            continue;
        t.offset[t.pairs] = offsets[i];
        t.weight[t.pairs] = std::int16_t(q);
        ++t.pairs;
        rest += 2 * q;
        t.reach = std::max(t.reach, offsets[i]);
    }
    t.rest = std::int16_t(rest);
    return t;
}

// v × q / 2¹⁵ rounded, as the processor's rounding high multiply does it.
inline int scaled(int v, int q)
{
    return (v * q + (1 << 14)) >> 15;
}

// --- portable row loops ---

void widenPortable(const std::uint8_t* s, std::int16_t* d, int n)
{
    for (int i = 0; i < n; ++i)
        d[i] = std::int16_t(s[i] << kFraction);
}

// d[i] = Σ taps of s around i (components 4 apart are one texel apart), n values.
void acrossPortable(const std::int16_t* s, std::int16_t* d, int n, const Taps& t)
{
    for (int i = 0; i < n; ++i) {
        int acc = s[i] - scaled(s[i], t.rest);
        for (int k = 0; k < t.pairs; ++k) {
            const std::ptrdiff_t o = std::ptrdiff_t(t.offset[k]) * 4;
            acc += scaled(s[i - o] + s[i + o], t.weight[k]);
        }
        d[i] = std::int16_t(acc);
    }
}

// d[i] = Σ taps over the rows (centre c, pair k at minus[k] and plus[k]) as bytes.
void downPortable(const std::int16_t* c, const std::int16_t* const* minus, const std::int16_t* const* plus,
                  const Taps& t, std::uint8_t* d, int n)
{
    for (int i = 0; i < n; ++i) {
        int acc = c[i] - scaled(c[i], t.rest);
        for (int k = 0; k < t.pairs; ++k)
            acc += scaled(minus[k][i] + plus[k][i], t.weight[k]);
        d[i] = std::uint8_t(std::clamp((acc + (1 << (kFraction - 1))) >> kFraction, 0, 255));
    }
}

// --- AVX2 row loops: the same arithmetic, 16 values at a time ---
// They read and write whole groups of 16 (32 for the bytes) past n: the buffers
// have the room.

#ifdef INKORA_AVX2_BUILD
INKORA_AVX2 inline __m256i load16(const std::int16_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

INKORA_AVX2 void widenAvx2(const std::uint8_t* s, std::int16_t* d, int n)
{
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), _mm256_slli_epi16(_mm256_cvtepu8_epi16(b), kFraction));
    }
    widenPortable(s + i, d + i, n - i);
}

INKORA_AVX2 void acrossAvx2(const std::int16_t* s, std::int16_t* d, int n, const Taps& t)
{
    const __m256i rest = _mm256_set1_epi16(t.rest);
    __m256i weight[kMaxPairs];
    std::ptrdiff_t offset[kMaxPairs];
    for (int k = 0; k < t.pairs; ++k) {
        weight[k] = _mm256_set1_epi16(t.weight[k]);
        offset[k] = std::ptrdiff_t(t.offset[k]) * 4;
    }
    for (int i = 0; i < n; i += 16) {
        const __m256i c = load16(s + i);
        __m256i acc = _mm256_sub_epi16(c, _mm256_mulhrs_epi16(c, rest));
        for (int k = 0; k < t.pairs; ++k) {
            const __m256i pair = _mm256_add_epi16(load16(s + i - offset[k]), load16(s + i + offset[k]));
            acc = _mm256_add_epi16(acc, _mm256_mulhrs_epi16(pair, weight[k]));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), acc);
    }
}

INKORA_AVX2 void downAvx2(const std::int16_t* c, const std::int16_t* const* minus,
                                      const std::int16_t* const* plus, const Taps& t, std::uint8_t* d, int n)
{
    const __m256i rest = _mm256_set1_epi16(t.rest);
    const __m256i half = _mm256_set1_epi16(1 << (kFraction - 1));
    __m256i weight[kMaxPairs];
    for (int k = 0; k < t.pairs; ++k)
        weight[k] = _mm256_set1_epi16(t.weight[k]);
    for (int i = 0; i < n; i += 32) {
        __m256i acc[2];
        for (int h = 0; h < 2; ++h) {
            const int j = i + 16 * h;
            const __m256i v = load16(c + j);
            __m256i a = _mm256_sub_epi16(v, _mm256_mulhrs_epi16(v, rest));
            for (int k = 0; k < t.pairs; ++k) {
                const __m256i pair = _mm256_add_epi16(load16(minus[k] + j), load16(plus[k] + j));
                a = _mm256_add_epi16(a, _mm256_mulhrs_epi16(pair, weight[k]));
            }
            acc[h] = _mm256_srli_epi16(_mm256_add_epi16(a, half), kFraction);
        }
        // packus interleaves the halves by 128-bit lane; the permute restores the order.
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(acc[0], acc[1]), 0xD8);
        if (i + 32 <= n) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), bytes);
        } else {
            alignas(32) std::uint8_t tail[32];
            _mm256_store_si256(reinterpret_cast<__m256i*>(tail), bytes);
            std::memcpy(d + i, tail, std::size_t(n - i));
        }
    }
}
#endif

struct RowLoops {
    void (*widen)(const std::uint8_t*, std::int16_t*, int) = widenPortable;
    void (*across)(const std::int16_t*, std::int16_t*, int, const Taps&) = acrossPortable;
    void (*down)(const std::int16_t*, const std::int16_t* const*, const std::int16_t* const*, const Taps&,
                 std::uint8_t*, int) = downPortable;
};

const RowLoops& rowLoops(BlurRows which)
{
    static const RowLoops portable;
#ifdef INKORA_AVX2_BUILD
    static const RowLoops wide{widenAvx2, acrossAvx2, downAvx2};
    if (which == BlurRows::Fastest && parts::haveAvx2())
        return wide;
#else
    (void)which;
#endif
    return portable;
}

// A column bound from a double: NaN and below 0 give 0, beyond w gives w.
inline int toColumn(double v, int w)
{
    return v > 0 ? (v < w ? int(v) : w) : 0;
}

} // namespace

// Each band of output rows finds its rows' spans inside the circle first, then
// keeps the across pass of the rows it needs, over the union of those spans, in a
// small ring of 16-bit rows, so both passes run in cache.
void gaussianPosition(const GpuFilterParameters& p, const PixelStorage& in, PixelStorage& out, BlurRows which)
{
    const int w = in.width(), h = in.height();
    if (w < 1 || h < 1)
        return;
    const std::size_t rowBytes = std::size_t(w) * 4;
    const double radius = p.blurRadius;
    const float step = float(p.blurSize);
    const bool blur = radius > 0 && std::isfinite(step);
    const double ar = double(h) / double(w);
    const RowLoops& loops = rowLoops(which);
    const Taps tx = tapsFor(step, w), ty = tapsFor(step, h);
    const int pad = tx.reach;
    // Room for the groups of 16 and 32 the loops run past a span's end.
    const std::size_t wideLength = (std::size_t(w) + 2 * std::size_t(pad) + 8) * 4;
    // A few components more than the row, so the ring's rows don't fall at the same
    // cache sets.
    const std::size_t ringStride = (std::size_t(w) + 8) * 4 + 32;
    const int ringRows = std::min(h, 2 * ty.reach + 1);

    parts::forRows(h, [&](int y0, int y1) {
        // Columns inside the circle, per row: a margin of one column around the exact
        // span, then the exact test at its ends (the test grows with the distance from
        // the centre, so the columns passing it are one run).
        std::vector<std::pair<int, int>> spans(std::size_t(y1 - y0), {0, 0});
        int bx0 = w, bx1 = 0;
        if (blur) {
            std::vector<double> dx2(static_cast<std::size_t>(w));
            for (int x = 0; x < w; ++x) {
                const double d = (x + 0.5) / w - p.center.x();
                dx2[std::size_t(x)] = d * d;
            }
            for (int y = y0; y < y1; ++y) {
                const double dy = ((y + 0.5) / h - p.center.y()) * ar;
                const double reachX = radius * radius - dy * dy;
                if (!(reachX > 0))
                    continue;
                const double half = std::sqrt(reachX);
                int x0 = toColumn(std::floor((p.center.x() - half) * w - 0.5) - 1, w);
                int x1 = toColumn(std::ceil((p.center.x() + half) * w - 0.5) + 2, w);
                const double dy2 = dy * dy;
                auto inside = [&](int x) { return std::sqrt(dx2[std::size_t(x)] + dy2) < radius; };
                while (x0 < x1 && !inside(x0))
                    ++x0;
                while (x1 > x0 && !inside(x1 - 1))
                    --x1;
                if (x0 >= x1)
                    continue;
                spans[std::size_t(y - y0)] = {x0, x1};
                bx0 = std::min(bx0, x0), bx1 = std::max(bx1, x1);
            }
        }
        if (bx0 >= bx1) {
            for (int y = y0; y < y1; ++y)
                std::copy_n(in.row(y), rowBytes, out.row(y));
            return;
        }
        std::vector<std::int16_t> ring(std::size_t(ringRows) * ringStride);
        std::vector<int> held(std::size_t(ringRows), -1);
        std::vector<std::int16_t> wide(wideLength);
        // The texels the across pass reads: [bx0 − pad, bx1 + pad + 4), edges repeated.
        const int lo = bx0 - pad, hi = bx1 + pad + 4;
        const int inLo = std::max(0, lo), inHi = std::min(w, hi);
        auto acrossRow = [&](int r) -> const std::int16_t* {
            const std::size_t slot = std::size_t(r % ringRows);
            std::int16_t* t = ring.data() + slot * ringStride;
            if (held[slot] != r) {
                const std::uint8_t* s = in.row(r);
                std::int16_t* base = wide.data() + std::ptrdiff_t(pad) * 4; // texel 0
                loops.widen(s + std::size_t(inLo) * 4, base + std::ptrdiff_t(inLo) * 4, (inHi - inLo) * 4);
                for (int x = lo; x < inLo; ++x)
                    std::copy_n(base, 4, base + std::ptrdiff_t(x) * 4);
                for (int x = inHi; x < hi; ++x)
                    std::copy_n(base + std::ptrdiff_t(w - 1) * 4, 4, base + std::ptrdiff_t(x) * 4);
                loops.across(base + std::ptrdiff_t(bx0) * 4, t + std::size_t(bx0) * 4, (bx1 - bx0) * 4, tx);
                held[slot] = r;
            }
            return t;
        };
        for (int y = y0; y < y1; ++y) {
            const std::uint8_t* s = in.row(y);
            std::uint8_t* d = out.row(y);
            const auto [x0, x1] = spans[std::size_t(y - y0)];
            if (x0 >= x1) {
                std::copy_n(s, rowBytes, d);
                continue;
            }
            const std::size_t i0 = std::size_t(x0) * 4, i1 = std::size_t(x1) * 4;
            const std::int16_t* minus[kMaxPairs];
            const std::int16_t* plus[kMaxPairs];
            for (int k = 0; k < ty.pairs; ++k) {
                minus[k] = acrossRow(std::max(0, y - ty.offset[k])) + i0;
                plus[k] = acrossRow(std::min(h - 1, y + ty.offset[k])) + i0;
            }
            const std::int16_t* centre = acrossRow(y) + i0;
            std::copy_n(s, i0, d);
            loops.down(centre, minus, plus, ty, d + i0, int(i1 - i0));
            std::copy_n(s + i1, rowBytes - i1, d + i1);
        }
    }, 2);
}

} // namespace inkora::EffectKernels
