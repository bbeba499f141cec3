// The swirl, bulge, pinch, glass-sphere and stretch distortions and the vignette. Every
// mapping is worked out in single precision four columns at a time into a row of
// source positions, which one loop then samples bilinearly; a pixel the mapping
// keeps gets its own position, which samples it unchanged.
#include "effects/EffectKernelsParts.h"

#ifdef INKORA_AVX2_BUILD
#include <immintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace inkora::EffectKernels::parts {

using platform::PixelStorage;

namespace {
std::atomic<bool> baselineOnly{false};
} // namespace

bool haveAvx2()
{
#ifdef INKORA_AVX2_BUILD
    static const bool cpu = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    }();
    return cpu && !baselineOnly.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

void setBaselineLoopsOnly(bool on)
{
    baselineOnly.store(on, std::memory_order_relaxed);
}

namespace {

INKORA_INLINE F4 sqrtF4(F4 v)
{
#if defined(__SSE__) && (defined(__GNUC__) || defined(__clang__))
    return __builtin_ia32_sqrtps(v);
#else
    return F4{std::sqrt(v[0]), std::sqrt(v[1]), std::sqrt(v[2]), std::sqrt(v[3])};
#endif
}

INKORA_INLINE F4 minF4(F4 a, F4 b)
{
    return a < b ? a : b;
}

INKORA_INLINE F4 maxF4(F4 a, F4 b)
{
    return a > b ? a : b;
}

INKORA_INLINE F4 select(I4 mask, F4 a, F4 b)
{
    return mask ? a : b;
}

// Sine and cosine of every lane (|v| up to about 10⁵ radians): the angle reduced to
// ±π/4 by whole quarter turns, then the usual single-precision polynomials.
INKORA_INLINE void sinCosF4(F4 v, F4& sine, F4& cosine)
{
    const F4 half = splat(0.5f);
    const F4 q = v * 0.63661977236758134f; // 2 / π
    const I4 qi = __builtin_convertvector(q + select(q < 0, -half, half), I4);
    const F4 qf = __builtin_convertvector(qi, F4);
    F4 r = v - qf * 1.5703125f;             // π / 2 in three parts
    r -= qf * 4.837512969970703125e-4f;
    r -= qf * 7.54978995489188216e-8f;
    const F4 r2 = r * r;
    const F4 s = r + r * r2 * (-1.6666654611e-1f + r2 * (8.3321608736e-3f + r2 * -1.9515295891e-4f));
    const F4 c = 1.f - 0.5f * r2 + r2 * r2 * (4.166664568298827e-2f + r2 * (-1.388731625493765e-3f + r2 * 2.443315711809948e-5f));
    const I4 odd = (qi & 1) != 0;
    F4 sn = select(odd, c, s), cs = select(odd, s, c);
    sn = select((qi & 2) != 0, -sn, sn);
    cs = select(((qi + 1) & 2) != 0, -cs, cs);
    sine = sn;
    cosine = cs;
}

// The source position, in pixels (centres at whole numbers), of every column of a
// row span. `Map` fills four columns from their offsets from the centre across
// (texture units) and the row's offset down (aspect-corrected).
struct Positions {
    std::vector<float> fx, fy;
};

// The bilinear sample of one position, clamped to the edge (NaN reads the first texel).
INKORA_INLINE void sampleAt(const PixelStorage& in, int w, int h, float fx, float fy, std::uint8_t* d)
{
    fx = std::min(float(w - 1), std::max(0.f, fx));
    fy = std::min(float(h - 1), std::max(0.f, fy));
    const int x0 = int(fx), y0 = int(fy);
    const int x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
    const float ax = fx - float(x0), ay = fy - float(y0);
    const std::uint8_t* r0 = in.row(y0);
    const std::uint8_t* r1 = in.row(y1);
    const F4 p00 = widenF4(r0 + x0 * 4), p10 = widenF4(r0 + x1 * 4);
    const F4 p01 = widenF4(r1 + x0 * 4), p11 = widenF4(r1 + x1 * 4);
    const F4 top = p00 + (p10 - p00) * ax;
    const F4 bot = p01 + (p11 - p01) * ax;
    // Weights within 0 … 1 keep the lanes in 0.5 … 255.5: no clamp needed.
    storeBytesF4(d, top + (bot - top) * ay + 0.5f);
}

// The bilinear samples of n positions into d, one at a time.
void sampleRowBase(const PixelStorage& in, const float* fx, const float* fy, int n, std::uint8_t* d)
{
    const int w = in.width(), h = in.height();
    for (int i = 0; i < n; ++i, d += 4)
        sampleAt(in, w, h, fx[i], fy[i], d);
}

#ifdef INKORA_AVX2_BUILD
// The same samples with the taps and weights of four positions worked out at once,
// and each pixel's two rows blended across as one vector of eight lanes.
INKORA_AVX2 void sampleRowAvx2(const PixelStorage& in, const float* fx, const float* fy, int n, std::uint8_t* d)
{
    const int w = in.width(), h = in.height();
    const __m128 zero = _mm_setzero_ps(), half = _mm_set1_ps(0.5f);
    const __m128 lastXf = _mm_set1_ps(float(w - 1)), lastYf = _mm_set1_ps(float(h - 1));
    const __m128i lastX = _mm_set1_epi32(w - 1), lastY = _mm_set1_epi32(h - 1), one = _mm_set1_epi32(1);
    const __m128i lowBytes = _mm_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    alignas(16) std::int32_t x0s[4], x1s[4], y0s[4], y1s[4];
    alignas(16) float axs[4], ays[4];
    auto load32 = [](const std::uint8_t* p) {
        std::int32_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    };
    for (int i = 0; i < n; i += 4) {
        // max first: a NaN position reads the first texel, as in sampleAt.
        const __m128 x = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(fx + i), zero), lastXf);
        const __m128 y = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(fy + i), zero), lastYf);
        const __m128i x0 = _mm_cvttps_epi32(x), y0 = _mm_cvttps_epi32(y);
        _mm_store_ps(axs, _mm_sub_ps(x, _mm_cvtepi32_ps(x0)));
        _mm_store_ps(ays, _mm_sub_ps(y, _mm_cvtepi32_ps(y0)));
        _mm_store_si128(reinterpret_cast<__m128i*>(x0s), _mm_slli_epi32(x0, 2));
        _mm_store_si128(reinterpret_cast<__m128i*>(x1s), _mm_slli_epi32(_mm_min_epi32(_mm_add_epi32(x0, one), lastX), 2));
        _mm_store_si128(reinterpret_cast<__m128i*>(y0s), y0);
        _mm_store_si128(reinterpret_cast<__m128i*>(y1s), _mm_min_epi32(_mm_add_epi32(y0, one), lastY));
        const int lanes = std::min(4, n - i);
        for (int j = 0; j < lanes; ++j, d += 4) {
            const std::uint8_t* top = in.row(y0s[j]);
            const std::uint8_t* bottom = in.row(y1s[j]);
            // Left texels of both rows, then right ones: [top | bottom] each.
            const __m128i left = _mm_insert_epi32(_mm_cvtsi32_si128(load32(top + x0s[j])), load32(bottom + x0s[j]), 1);
            const __m128i right = _mm_insert_epi32(_mm_cvtsi32_si128(load32(top + x1s[j])), load32(bottom + x1s[j]), 1);
            const __m256 l = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(left));
            const __m256 r = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(right));
            const __m256 across = _mm256_fmadd_ps(_mm256_sub_ps(r, l), _mm256_set1_ps(axs[j]), l);
            const __m128 t = _mm256_castps256_ps128(across), b = _mm256_extractf128_ps(across, 1);
            const __m128 v = _mm_add_ps(_mm_fmadd_ps(_mm_sub_ps(b, t), _mm_set1_ps(ays[j]), t), half);
            const std::int32_t bytes = _mm_cvtsi128_si32(_mm_shuffle_epi8(_mm_cvttps_epi32(v), lowBytes));
            std::memcpy(d, &bytes, sizeof bytes);
        }
    }
}
#endif

inline double smoothstep(double e0, double e1, double x)
{
    if (!(e1 > e0))
        return x < e0 ? 0.0 : 1.0;
    const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// The columns [x0, x1) of a row that may lie inside a circle of `radius` around
// centre x `cx`, `dy` the row's aspect-corrected offset: one column of margin.
inline std::pair<int, int> circleColumns(int w, double cx, double dy, double radius)
{
    const double reach = radius * radius - dy * dy;
    if (!(reach > 0))
        return {0, 0};
    const double half = std::sqrt(reach);
    const double lo = std::floor((cx - half) * w - 0.5) - 1, hi = std::ceil((cx + half) * w - 0.5) + 2;
    return {int(std::clamp(lo, 0.0, double(w))), int(std::clamp(hi, 0.0, double(w)))};
}

constexpr int kTile = 64;

// The columns [from, to) of row y within one tile: the positions four at a time,
// then a sample for each.
template <bool Wide, class Map>
INKORA_INLINE void tileRowBody(const PixelStorage& in, std::uint8_t* d, const float* dxs, int from, int to, int y,
                               float dy, const Map& map)
{
    float fx[kTile + 4], fy[kTile + 4];
    const F4 dy4 = splat(dy), fyOwn = splat(float(y));
    for (int x = from, i = 0; x < to; x += 4, i += 4) {
        const F4 fxOwn = F4{float(x), float(x + 1), float(x + 2), float(x + 3)};
        F4 sx, sy;
        map(loadF4(dxs + x), dy4, fxOwn, fyOwn, sx, sy);
        storeF4(fx + i, sx);
        storeF4(fy + i, sy);
    }
    d += std::size_t(from) * 4;
#ifdef INKORA_AVX2_BUILD
    if constexpr (Wide) {
        sampleRowAvx2(in, fx, fy, to - from, d);
        return;
    }
#endif
    sampleRowBase(in, fx, fy, to - from, d);
}

template <class Map>
void tileRowBase(const PixelStorage& in, std::uint8_t* d, const float* dxs, int from, int to, int y, float dy,
                 const Map& map)
{
    tileRowBody<false>(in, d, dxs, from, to, y, dy, map);
}

#ifdef INKORA_AVX2_BUILD
template <class Map>
INKORA_AVX2 void tileRowAvx2(const PixelStorage& in, std::uint8_t* d, const float* dxs, int from, int to, int y,
                             float dy, const Map& map)
{
    tileRowBody<true>(in, d, dxs, from, to, y, dy, map);
}
#endif

// A mapping inside a circle around the centre: rows run in blocks of 64 × 64 (a
// turning mapping reads its source across many rows, and a block's source stays in
// cache where a whole row's would not); the columns outside the circle's span copy.
// map(dx, dy, x, y, fx, fy) gets four columns' offsets from the centre and their
// own positions, and writes the source positions.
template <class Map>
void distortCircle(const PixelStorage& in, PixelStorage& out, const QPointF& c, double radius, const Map& map)
{
    const int w = in.width(), h = in.height();
    const double ar = double(h) / double(w);
    auto tileRow = &tileRowBase<Map>;
#ifdef INKORA_AVX2_BUILD
    if (haveAvx2())
        tileRow = &tileRowAvx2<Map>;
#endif
    // Offsets across from the centre per column, padded to whole groups of four.
    std::vector<float> dxs(std::size_t(w) + 4);
    for (int x = 0; x < w + 4; ++x)
        dxs[std::size_t(x)] = float((x + 0.5) / w - c.x());
    forRows(h, [&](int y0, int y1) {
        std::vector<std::pair<int, int>> spans(std::size_t(y1 - y0));
        for (int y = y0; y < y1; ++y) {
            std::uint8_t* d = out.row(y);
            const std::uint8_t* s = in.row(y);
            auto [xa, xb] = circleColumns(w, c.x(), ((y + 0.5) / h - c.y()) * ar, radius);
            if (xa >= xb)
                xa = xb = w;
            spans[std::size_t(y - y0)] = {xa, xb};
            std::copy_n(s, std::size_t(xa) * 4, d);
            std::copy_n(s + std::size_t(xb) * 4, std::size_t(w - xb) * 4, d + std::size_t(xb) * 4);
        }
        // Blocks of at most kTile rows by kTile columns, whatever the band's height.
        for (int b0 = y0; b0 < y1; b0 += kTile) {
            const int b1 = std::min(y1, b0 + kTile);
            for (int t0 = 0; t0 < w; t0 += kTile) {
                const int t1 = std::min(w, t0 + kTile);
                for (int y = b0; y < b1; ++y) {
                    const auto [xa, xb] = spans[std::size_t(y - y0)];
                    const int from = std::max(t0, xa), to = std::min(t1, xb);
                    if (from < to)
                        tileRow(in, out.row(y), dxs.data(), from, to, y, float(((y + 0.5) / h - c.y()) * ar), map);
                }
            }
        }
    });
}

// Texture units → source pixels: the centre plus the turned or scaled offset.
struct ToPixels {
    float cx, cy, invAr, w, h;
    INKORA_INLINE void operator()(F4 ox, F4 oy, F4& fx, F4& fy) const
    {
        fx = (cx + ox) * w - 0.5f;
        fy = (cy + oy * invAr) * h - 0.5f;
    }
};

ToPixels toPixels(const PixelStorage& in, const QPointF& c)
{
    const double ar = double(in.height()) / double(in.width());
    return {float(c.x()), float(c.y()), float(1.0 / ar), float(in.width()), float(in.height())};
}

} // namespace

bool swirl(const GpuFilterParameters& p, const PixelStorage& in, PixelStorage& out)
{
    const double radius = p.radius;
    if (!(radius > 0))
        return false;
    const float r = float(radius), invR = float(1.0 / radius);
    // The turn at the centre, kept finite and within the sine's range.
    const float turn = std::isfinite(p.angle) ? float(std::clamp(p.angle * 8.0, -1e5, 1e5)) : 0.f;
    const ToPixels px = toPixels(in, p.center);
    distortCircle(in, out, p.center, radius, [&](F4 dx, F4 dy, F4 ownX, F4 ownY, F4& fx, F4& fy) __attribute__((always_inline)) {
        const F4 dist = sqrtF4(dx * dx + dy * dy);
        const I4 inside = dist < r;
        const F4 percent = 1.f - dist * invR;
        F4 sn, cs;
        sinCosF4(percent * percent * turn, sn, cs);
        F4 sx, sy;
        px(dx * cs - dy * sn, dx * sn + dy * cs, sx, sy);
        fx = select(inside, sx, ownX);
        fy = select(inside, sy, ownY);
    });
    return true;
}

bool bulge(bool pinch, const GpuFilterParameters& p, const PixelStorage& in, PixelStorage& out)
{
    const double radius = p.radius;
    if (!(radius > 0))
        return false;
    const float r = float(radius), invR = float(1.0 / radius), scale = float(p.scale);
    const ToPixels px = toPixels(in, p.center);
    distortCircle(in, out, p.center, radius, [&](F4 dx, F4 dy, F4 ownX, F4 ownY, F4& fx, F4& fy) __attribute__((always_inline)) {
        const F4 dist = sqrtF4(dx * dx + dy * dy);
        const I4 inside = dist < r;
        F4 percent;
        if (pinch) {
            percent = 1.f + (0.5f - dist) * 2.f * scale;
        } else {
            percent = 1.f - (r - dist) * invR * scale;
            percent *= percent;
        }
        F4 sx, sy;
        px(dx * percent, dy * percent, sx, sy);
        fx = select(inside, sx, ownX);
        fy = select(inside, sy, ownY);
    });
    return true;
}

bool sphere(const GpuFilterParameters& p, const PixelStorage& in, PixelStorage& out)
{
    const double radius = p.radius;
    if (!(radius > 0))
        return false;
    const float r = float(radius), invR = float(1.0 / radius), eta = float(p.refractiveIndex);
    const float w = float(in.width()), h = float(in.height());
    distortCircle(in, out, p.center, radius, [&](F4 dx, F4 dy, F4 ownX, F4 ownY, F4& fx, F4& fy) __attribute__((always_inline)) {
        const F4 d2 = dx * dx + dy * dy;
        const F4 dist = sqrtF4(d2);
        const F4 nd = dist * invR;
        const F4 depth = r * sqrtF4(maxF4(splat(0), 1.f - nd * nd));
        const F4 len = sqrtF4(d2 + depth * depth);
        const I4 inside = (dist < r) & (len > 0);
        const F4 inv = 1.f / select(inside, len, splat(1));
        // refract((0, 0, −1), n, eta)
        const F4 ndi = -depth * inv;
        const F4 k = 1.f - eta * eta * (1.f - ndi * ndi);
        const I4 through = k >= 0;
        const F4 f = select(through, eta * ndi + sqrtF4(maxF4(k, splat(0))), splat(0));
        const F4 rx = -f * dx * inv, ry = -f * dy * inv;
        fx = select(inside, (rx + 1.f) * 0.5f * w - 0.5f, ownX);
        fy = select(inside, (ry + 1.f) * 0.5f * h - 0.5f, ownY);
    });
    return true;
}

void stretch(const GpuFilterParameters& p, const PixelStorage& in, PixelStorage& out)
{
    // Each axis maps on its own: one source position per column and one per row.
    const int w = in.width(), h = in.height();
    auto axis = [](double t, double centre) {
        double n = 2.0 * t - 1.0 - (2.0 * centre - 1.0);
        const double s = n < 0 ? -1.0 : 1.0;
        n = std::fabs(n);
        n = 0.5 * n + 0.5 * smoothstep(0.25, 0.5, n) * n;
        return (s * n + (2.0 * centre - 1.0)) / 2.0 + 0.5;
    };
    // Padded to whole groups of four, which the sampling loops read.
    std::vector<float> across(std::size_t(w) + 4);
    std::vector<float> down(static_cast<std::size_t>(h));
    for (int x = 0; x < w; ++x)
        across[std::size_t(x)] = float(axis((x + 0.5) / w, p.center.x()) * w) - 0.5f;
    for (int y = 0; y < h; ++y)
        down[std::size_t(y)] = float(axis((y + 0.5) / h, p.center.y()) * h) - 0.5f;
    auto row = &sampleRowBase;
#ifdef INKORA_AVX2_BUILD
    if (haveAvx2())
        row = &sampleRowAvx2;
#endif
    forRows(h, [&](int y0, int y1) {
        std::vector<float> fy(std::size_t(w) + 4);
        for (int y = y0; y < y1; ++y) {
            std::fill(fy.begin(), fy.end(), down[std::size_t(y)]);
            row(in, across.data(), fy.data(), w, out.row(y));
        }
    });
}

namespace {

struct Vignette {
    const float* dx2; // squared offsets across, per column (padded to groups of four)
    float e0, scale;  // the ramp's start and 1 / its length (0: a step at the start)
    F4 colour;        // blue, green, red, 0 in 0 … 1
};

// One row: the weights four columns at a time, then the blend of each pixel.
INKORA_INLINE void vignetteRowBody(const Vignette& v, const std::uint8_t* s, std::uint8_t* d, int w, float dy2,
                                   float* weight)
{
    for (int x = 0; x < w; x += 4) {
        const F4 dist = sqrtF4(loadF4(v.dx2 + x) + dy2);
        F4 k;
        if (v.scale > 0) {
            const F4 t = minF4(maxF4((dist - v.e0) * v.scale, splat(0)), splat(1)); // NaN: 0
            k = t * t * (3.f - 2.f * t);
        } else {
            k = select(dist < v.e0, splat(0), splat(1));
        }
        storeF4(weight + x, k);
    }
    const F4 colour255 = v.colour * 255.f;
    for (int x = 0; x < w; ++x, s += 4, d += 4) {
        const float k = weight[x];
        if (s[3] == 255) {
            // Opaque: the straight colour is the bytes over 255.
            const F4 c = widenF4(s);
            F4 r = c + (colour255 - c) * k;
            r = minF4(maxF4(r, splat(0)), splat(255)); // NaN: 0
            r[3] = 255.f;
            storeBytesF4(d, r + 0.5f);
            continue;
        }
        const F4 c = straightF4(s);
        F4 r = c + (v.colour - c) * k;
        r[3] = c[3];
        storeStraightF4(d, r);
    }
}

void vignetteRowBase(const Vignette& v, const std::uint8_t* s, std::uint8_t* d, int w, float dy2, float* weight)
{
    vignetteRowBody(v, s, d, w, dy2, weight);
}

#ifdef INKORA_AVX2_BUILD
INKORA_AVX2 void vignetteRowAvx2(const Vignette& v, const std::uint8_t* s, std::uint8_t* d, int w, float dy2,
                                 float* weight)
{
    vignetteRowBody(v, s, d, w, dy2, weight);
}
#endif

} // namespace

void vignette(const GpuFilterParameters& p, const PixelStorage& in, PixelStorage& out)
{
    const int w = in.width(), h = in.height();
    std::vector<float> dx2(std::size_t(w) + 4);
    for (int x = 0; x < w + 4; ++x) {
        const float d = float((x + 0.5) / w - p.center.x());
        dx2[std::size_t(x)] = d * d;
    }
    const float e0 = float(p.vignetteStart), e1 = float(p.vignetteEnd);
    // The smoothstep's ramp; none when the ends meet or cross (or are not numbers).
    const float scale = e1 > e0 ? 1.f / (e1 - e0) : 0.f;
    const Vignette v{dx2.data(), e0, std::isfinite(scale) ? scale : 0.f,
                     F4{float(p.vignetteColor[2]), float(p.vignetteColor[1]), float(p.vignetteColor[0]), 0.f}};
    auto row = &vignetteRowBase;
#ifdef INKORA_AVX2_BUILD
    if (haveAvx2())
        row = &vignetteRowAvx2;
#endif
    forRows(h, [&](int y0, int y1) {
        std::vector<float> weight(std::size_t(w) + 4);
        for (int y = y0; y < y1; ++y) {
            const float dy = float((y + 0.5) / h - p.center.y());
            row(v, in.row(y), out.row(y), w, dy * dy, weight.data());
        }
    });
}

} // namespace inkora::EffectKernels::parts
