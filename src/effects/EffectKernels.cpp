#include "effects/EffectKernels.h"
#include "effects/EffectKernelsGaussian.h"
#include "effects/EffectKernelsParts.h"

#ifdef INKORA_AVX2_BUILD
#include <immintrin.h>
#endif

#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"

#include <QImage>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <type_traits>
#include <utility>
#include <new>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace inkora::EffectKernels {

using platform::PixelStorage;

namespace {

using parts::F4;
using parts::F8;
#ifdef INKORA_SSE2
using parts::load4;
using parts::opaque4;
using parts::store4;
#endif
#ifdef INKORA_AVX2_BUILD
using parts::load8;
using parts::opaque8;
using parts::store8;
#endif
using parts::forRows;
using parts::kReciprocals;
using parts::storeBytesF4;
using parts::storeStraightF4;
using parts::straightF4;
using parts::widenF4;

constexpr float kLumR = 0.2125f, kLumG = 0.7154f, kLumB = 0.0721f;

// Branch-free (min and max compile to single instructions); NaN gives 0.
inline float clamp01(float v)
{
    return std::min(1.f, std::max(0.f, v));
}

inline std::uint8_t to8(float v)
{
    return std::uint8_t(clamp01(v) * 255.f + 0.5f);
}

struct Px {
    float r, g, b, a;
};

// A straight colour: floats of one pixel, or lanes of several.
template <class T>
struct Colour {
    T r, g, b, a;
};

// Un-premultiplied colour of a pixel.
inline Px load(const std::uint8_t* p)
{
    const float a = p[3] * (1.f / 255.f);
    if (p[3] == 0)
        return {0, 0, 0, 0};
    const float k = kReciprocals.v[p[3]];
    return {std::min(1.f, p[2] * k), std::min(1.f, p[1] * k), std::min(1.f, p[0] * k), a};
}

// A straight colour stored premultiplied (no alpha: all zero).
inline void store(std::uint8_t* p, float r, float g, float b, float a)
{
    const float al = clamp01(a);
    p[0] = to8(clamp01(b) * al);
    p[1] = to8(clamp01(g) * al);
    p[2] = to8(clamp01(r) * al);
    p[3] = to8(al);
}

inline float luminance(const Px& c)
{
    return c.r * kLumR + c.g * kLumG + c.b * kLumB;
}

// One pixel of a point filter, any alpha: f on its straight colour.
template <class F>
INKORA_INLINE void pointPixel(const std::uint8_t* s, std::uint8_t* d, F& f)
{
    if (s[3] == 0) {
        d[0] = d[1] = d[2] = d[3] = 0;
        return;
    }
    const F4 v = straightF4(s);
    Colour<float> c{v[2], v[1], v[0], v[3]};
    f(c);
    storeStraightF4(d, F4{c.b, c.g, c.r, c.a});
}

// A point filter's row. Runs of opaque pixels (a photo's usual case) go through
// lanes of four (SSE2) or eight (AVX2) pixels, one lane per pixel, each lane doing
// the very float arithmetic of pointPixel: the straight colour is byte × (1 / 255)
// capped at 1, f runs on lanes instead of floats, the result is clamped, scaled by
// the alpha of 1 and rounded. The AVX2 build leaves out FMA, so no product and sum
// are fused and the bytes are those of the per-pixel path. Other pixels take
// pointPixel.
#define INKORA_POINT_ROW(name, attr, V, kLanes, LOAD, OPAQUE, STORE)                                                 \
    template <class F>                                                                                              \
    attr void name(const std::uint8_t* s, std::uint8_t* d, int w, F& f, float alpha, std::uint32_t alphaBits)       \
    {                                                                                                               \
        const float k = kReciprocals.v[255];                                                                        \
        int x = 0;                                                                                                  \
        for (; x + kLanes <= w; x += kLanes, s += 4 * kLanes, d += 4 * kLanes) {                                    \
            V b, g, r;                                                                                              \
            if (!OPAQUE(s)) {                                                                                       \
                for (int i = 0; i < kLanes; ++i)                                                                    \
                    pointPixel(s + 4 * i, d + 4 * i, f);                                                            \
                continue;                                                                                           \
            }                                                                                                       \
            LOAD(s, b, g, r);                                                                                       \
            const V zero = V{} + 0.f, one = V{} + 1.f;                                                              \
            b *= k, g *= k, r *= k;                                                                                 \
            b = b < one ? b : one, g = g < one ? g : one, r = r < one ? r : one;                                    \
            Colour<V> c{r, g, b, V{} + alpha};                                                                      \
            f(c);                                                                                                   \
            c.r = c.r > zero ? c.r : zero, c.g = c.g > zero ? c.g : zero, c.b = c.b > zero ? c.b : zero;            \
            c.r = c.r < one ? c.r : one, c.g = c.g < one ? c.g : one, c.b = c.b < one ? c.b : one;                  \
            c.r *= alpha, c.g *= alpha, c.b *= alpha;                                                               \
            STORE(d, c.b * 255.f + 0.5f, c.g * 255.f + 0.5f, c.r * 255.f + 0.5f, alphaBits);                        \
        }                                                                                                           \
        for (; x < w; ++x, s += 4, d += 4)                                                                          \
            pointPixel(s, d, f);                                                                                    \
    }

#ifdef INKORA_SSE2
INKORA_POINT_ROW(pointRowBase, , F4, 4, load4, opaque4, store4)
#else
template <class F>
void pointRowBase(const std::uint8_t* s, std::uint8_t* d, int w, F& f, float, std::uint32_t)
{
    for (int x = 0; x < w; ++x, s += 4, d += 4)
        pointPixel(s, d, f);
}
#endif

#ifdef INKORA_AVX2_BUILD
INKORA_POINT_ROW(pointRowAvx2, INKORA_EXACT_AVX2, F8, 8, load8, opaque8, store8)
#endif
#undef INKORA_POINT_ROW

// f(c) on the straight colour c of every pixel (c.r, c.g, c.b, c.a: floats, or lanes
// of pixels for opaque runs, so f is written once for both with operators only).
template <class F>
void pointFilter(const PixelStorage& in, PixelStorage& out, F f)
{
    // The alpha of an opaque pixel as pointPixel has it, and its byte.
    const float alpha = std::min(1.f, std::max(0.f, std::min(1.f, 255.f * (1.f / 255.f))));
    const std::uint32_t alphaBits = std::uint32_t(alpha * 255.f + 0.5f) << 24;
    auto row = &pointRowBase<F>;
#ifdef INKORA_AVX2_BUILD
    if (parts::haveAvx2())
        row = &pointRowAvx2<F>;
#endif
    const int w = in.width();
    forRows(in.height(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            row(in.row(y), out.row(y), w, f, alpha, alphaBits);
    });
}

#ifdef INKORA_AVX2_BUILD
// Eight pixels through tables pre-shifted to their byte of a pixel, when all eight are
// opaque (false, nothing written, when one is not).
INKORA_EXACT_AVX2 bool tableOpaque8(const std::uint8_t* s, std::uint8_t* d, const std::uint32_t (*wide)[256])
{
    const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    const __m256i alpha = _mm256_set1_epi32(int(0xFF000000u)), byte = _mm256_set1_epi32(0xFF);
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(px, alpha), alpha)) != -1)
        return false;
    const auto* t0 = reinterpret_cast<const int*>(wide[0]);
    const auto* t1 = reinterpret_cast<const int*>(wide[1]);
    const auto* t2 = reinterpret_cast<const int*>(wide[2]);
    const __m256i b = _mm256_i32gather_epi32(t0, _mm256_and_si256(px, byte), 4);
    const __m256i g = _mm256_i32gather_epi32(t1, _mm256_and_si256(_mm256_srli_epi32(px, 8), byte), 4);
    const __m256i r = _mm256_i32gather_epi32(t2, _mm256_and_si256(_mm256_srli_epi32(px, 16), byte), 4);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_or_si256(_mm256_or_si256(b, g), _mm256_or_si256(r, alpha)));
    return true;
}
#endif

// A filter whose colour channels each depend only on their own straight value,
// f(value, channel) with channel 0 = red, 1 = green, 2 = blue. Opaque pixels, a
// photo's usual case, go through three 256-entry tables built with the very same
// arithmetic as the general path; the others take the general path.
template <class F>
void channelFilter(const PixelStorage& in, PixelStorage& out, F f)
{
    std::uint8_t table[3][256]; // in memory order: blue, green, red
    for (int v = 0; v < 256; ++v) {
        const float c = std::min(1.f, float(v) * kReciprocals.v[255]);
        table[0][v] = to8(clamp01(f(c, 2)));
        table[1][v] = to8(clamp01(f(c, 1)));
        table[2][v] = to8(clamp01(f(c, 0)));
    }
    // Tables that turn every level v into 255 − v (the invert) let opaque pixels flip
    // their colour bits instead.
    bool inverts = true;
    for (int v = 0; v < 256 && inverts; ++v)
        inverts = table[0][v] == 255 - v && table[1][v] == 255 - v && table[2][v] == 255 - v;
    // Tables that keep every level (unit factors) leave opaque pixels as they are;
    // tables of one value each (a solid colour) give every opaque pixel that colour.
    bool keeps = true, constant = true;
    for (int v = 0; v < 256; ++v) {
        keeps = keeps && table[0][v] == v && table[1][v] == v && table[2][v] == v;
        constant = constant && table[0][v] == table[0][0] && table[1][v] == table[1][0] && table[2][v] == table[2][0];
    }
    const std::uint32_t solid = std::uint32_t(table[0][0]) | std::uint32_t(table[1][0]) << 8 |
                                std::uint32_t(table[2][0]) << 16 | 0xFF000000u;
    // The tables pre-shifted to their byte of a pixel.
    std::uint32_t wide[3][256];
    for (int v = 0; v < 256; ++v)
        for (int c = 0; c < 3; ++c)
            wide[c][v] = std::uint32_t(table[c][v]) << (8 * c);
#ifdef INKORA_AVX2_BUILD
    const bool gather = !keeps && !constant && !inverts && parts::haveAvx2();
#endif
    const int w = in.width();
    forRows(in.height(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const std::uint8_t* s = in.row(y);
            std::uint8_t* d = out.row(y);
            auto one = [&](const std::uint8_t* s1, std::uint8_t* d1) {
                const std::uint8_t a = s1[3];
                if (a == 255) {
                    d1[0] = table[0][s1[0]];
                    d1[1] = table[1][s1[1]];
                    d1[2] = table[2][s1[2]];
                    d1[3] = 255;
                } else if (a == 0) {
                    d1[0] = d1[1] = d1[2] = d1[3] = 0;
                } else {
                    const Px c = load(s1);
                    store(d1, f(c.r, 0), f(c.g, 1), f(c.b, 2), c.a);
                }
            };
            int x = 0;
#ifdef INKORA_AVX2_BUILD
            // Runs of eight opaque pixels through the tables by gathers.
            if (gather)
                while (x + 8 <= w && tableOpaque8(s, d, wide))
                    x += 8, s += 32, d += 32;
#endif
            // Four pixels at a time: opaque ones through the tables without a test each.
            for (; x + 4 <= w; x += 4, s += 16, d += 16) {
                std::uint32_t q[4];
                std::memcpy(q, s, sizeof q);
                if ((q[0] & q[1] & q[2] & q[3]) < 0xFF000000u) {
                    for (int i = 0; i < 4; ++i)
                        one(s + 4 * i, d + 4 * i);
                    continue;
                }
                if (keeps) {
                    // as they are
                } else if (constant) {
                    for (std::uint32_t& p : q)
                        p = solid;
                } else if (inverts) {
                    for (std::uint32_t& p : q)
                        p ^= 0x00FFFFFFu;
                } else {
                    for (std::uint32_t& p : q)
                        p = wide[0][p & 0xFF] | wide[1][(p >> 8) & 0xFF] | wide[2][(p >> 16) & 0xFF] | 0xFF000000u;
                }
                std::memcpy(d, q, sizeof q);
            }
            for (; x < w; ++x, s += 4, d += 4)
                one(s, d);
        }
    });
}

// The grey of one pixel, any alpha: its straight colour's luminance, alpha kept.
inline void grayPixel(const std::uint8_t* s, std::uint8_t* d)
{
    if (s[3] == 0) {
        d[0] = d[1] = d[2] = d[3] = 0;
        return;
    }
    const F4 v = straightF4(s);
    const float l = v[2] * kLumR + v[1] * kLumG + v[0] * kLumB;
    storeStraightF4(d, F4{l, l, l, v[3]});
}

// Grey: runs of four opaque pixels (a photo's usual case) go through SSE2 lanes doing
// the very arithmetic of grayPixel, one lane per pixel, so the bytes are the same.
void grayscale(const PixelStorage& in, PixelStorage& out)
{
    const int w = in.width();
    forRows(in.height(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const std::uint8_t* s = in.row(y);
            std::uint8_t* d = out.row(y);
            int x = 0;
#ifdef INKORA_SSE2
            const __m128i byte = _mm_set1_epi32(0xFF), opaque = _mm_set1_epi32(int(0xFF000000u));
            const __m128 k = _mm_set1_ps(kReciprocals.v[255]), one = _mm_set1_ps(1.f), zero = _mm_setzero_ps();
            const __m128 wr = _mm_set1_ps(kLumR), wg = _mm_set1_ps(kLumG), wb = _mm_set1_ps(kLumB);
            // An opaque pixel's alpha as the general path has it: 255 × (1 / 255), clamped.
            const float alpha = std::min(1.f, std::max(0.f, 255.f * (1.f / 255.f)));
            const __m128 al = _mm_set1_ps(alpha), scale = _mm_set1_ps(255.f), half = _mm_set1_ps(0.5f);
            for (; x + 4 <= w; x += 4, s += 16, d += 16) {
                const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
                if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(px, opaque), opaque)) != 0xFFFF) {
                    for (int i = 0; i < 4; ++i)
                        grayPixel(s + 4 * i, d + 4 * i);
                    continue;
                }
                const __m128 b = _mm_min_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(px, byte)), k), one);
                const __m128 g =
                    _mm_min_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(px, 8), byte)), k), one);
                const __m128 r =
                    _mm_min_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(px, 16), byte)), k), one);
                __m128 l = _mm_add_ps(_mm_add_ps(_mm_mul_ps(r, wr), _mm_mul_ps(g, wg)), _mm_mul_ps(b, wb));
                l = _mm_mul_ps(_mm_min_ps(_mm_max_ps(l, zero), one), al);
                const __m128i v = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(l, scale), half));
                const __m128i grey = _mm_or_si128(_mm_or_si128(v, _mm_slli_epi32(v, 8)), _mm_slli_epi32(v, 16));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_or_si128(grey, opaque));
            }
#endif
            for (; x < w; ++x, s += 4, d += 4)
                grayPixel(s, d);
        }
    });
}

void copyPixels(const PixelStorage& in, PixelStorage& out)
{
    const std::size_t rowBytes = std::size_t(in.width()) * 4;
    forRows(in.height(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            std::copy_n(in.row(y), rowBytes, out.row(y));
    });
}

// --- rows for the neighbourhood filters ---

// A row of pixels converted one by one (`convert` per pixel), or by a converter of
// whole rows (RowConverter).
struct RowConverter {
    void (*row)(const std::uint8_t* s, F4* d, int w);
};

template <class T, class Convert>
INKORA_INLINE void convertRow(const Convert& convert, const std::uint8_t* s, T* d, int w)
{
    if constexpr (std::is_same_v<Convert, RowConverter>) {
        convert.row(s, d, w);
    } else {
        for (int x = 0; x < w; ++x, s += 4)
            d[x] = convert(s);
    }
}

// The one row loop of every neighbourhood kind. Each band of output rows converts
// the input rows it reads (`convert` per pixel: straight colour, luminance…) into a
// ring of 2R + 1 rows with `pad` copies of the edge value at either end, so the
// loops read x − pad … x + pad without clamping and the work stays in cache. Then
// f(y, rows, out) runs for each output row: rows[j] (j = −R … R) is the converted
// row y + j clamped to the picture, at column 0, and `out` the output row.
template <int R, class T, class Convert, class F>
void neighbourhoodRows(const PixelStorage& in, PixelStorage& out, int pad, Convert convert, F f)
{
    constexpr int kRing = 2 * R + 1;
    const int w = in.width(), h = in.height();
    const std::size_t stride = std::size_t(w) + 2 * std::size_t(pad);
    forRows(h, [&](int y0, int y1) {
        std::vector<T> ring(stride * kRing);
        std::array<int, kRing> held;
        held.fill(-1);
        std::array<const T*, kRing> rows;
        for (int y = y0; y < y1; ++y) {
            for (int j = -R; j <= R; ++j) {
                // Distinct rows of one window are fewer than kRing apart: distinct slots.
                const int r = std::clamp(y + j, 0, h - 1);
                const std::size_t slot = std::size_t(r % kRing);
                T* d = ring.data() + slot * stride + std::size_t(pad);
                if (held[slot] != r) {
                    convertRow(convert, in.row(r), d, w);
                    for (int i = 1; i <= pad; ++i) {
                        d[-i] = d[0];
                        d[w - 1 + i] = d[w - 1];
                    }
                    held[slot] = r;
                }
                rows[std::size_t(j + R)] = d;
            }
            f(y, rows.data() + R, out.row(y));
        }
    });
}

// The weighted channels of an opaque pixel's bytes, in luminance()'s arithmetic.
struct LuminanceTables {
    float v[3][256]; // red, green, blue
    LuminanceTables()
    {
        for (int i = 0; i < 256; ++i) {
            const float c = std::min(1.f, float(i) * (1.f / 255.f));
            v[0][i] = c * kLumR, v[1][i] = c * kLumG, v[2][i] = c * kLumB;
        }
    }
};
const LuminanceTables kLuminance;

inline float luminanceOf(const std::uint8_t* s)
{
    if (s[3] == 255)
        return kLuminance.v[0][s[2]] + kLuminance.v[1][s[1]] + kLuminance.v[2][s[0]];
    return luminance(load(s));
}

// The Sobel sums of the luminance around x: "top" is the row above in memory.
inline void sobelSums(const float* const* L, int x, float& h, float& v)
{
    const float* a = L[-1];
    const float* m = L[0];
    const float* b = L[1];
    h = -a[x - 1] - 2.f * a[x] - a[x + 1] + b[x - 1] + 2.f * b[x] + b[x + 1];
    v = -b[x - 1] - 2.f * m[x - 1] - a[x - 1] + b[x + 1] + 2.f * m[x + 1] + a[x + 1];
}

// An opaque grey pixel.
inline void storeGrey(std::uint8_t* d, std::uint8_t m)
{
    d[0] = d[1] = d[2] = m;
    d[3] = 255;
}

// --- cells ---

// The texel of an axis of n texels under texture coordinate t (NaN: the first).
inline int nearestIndex(float t, int n)
{
    const int i = (t == t) ? int(std::floor(t * n)) : 0;
    return std::clamp(i, 0, n - 1);
}

// (x + ½) / n − centre, squared, for every column x.
inline std::vector<double> squaredOffsets(int n, double centre)
{
    std::vector<double> v(static_cast<std::size_t>(n));
    for (int x = 0; x < n; ++x) {
        const double d = (x + 0.5) / n - centre;
        v[std::size_t(x)] = d * d;
    }
    return v;
}

// --- the neighbourhood kinds ---

// The oil look: of the four (radius + 1)² quadrants meeting at a pixel, the mean
// colour of the one whose variance (summed over the channels) is least. The
// quadrant sums come from box sums of the colour and its square: per row, column
// sums over the radius + 1 rows above and below, then window sums along the row.
template <int R>
void kuwahara(const PixelStorage& in, PixelStorage& out)
{
    const int w = in.width();
    const float n = float((R + 1) * (R + 1));
    struct Sums {
        F4 m; // colour
        F4 s; // its square
    };
    const std::size_t cols = std::size_t(w) + 2 * std::size_t(R);
    neighbourhoodRows<R, F4>(in, out, R, straightF4, [&](int, const F4* const* window, std::uint8_t* d) {
        // Index c + R of these holds column c (c = −R … w − 1 + R); kept per thread.
        thread_local std::vector<Sums> colUp, colDown, winUp, winDown;
        colUp.resize(cols), colDown.resize(cols), winUp.resize(cols), winDown.resize(cols);
        auto columnSums = [&](std::vector<Sums>& sums, int dir) {
            for (std::size_t c = 0; c < cols; ++c) {
                Sums acc{F4{0, 0, 0, 0}, F4{0, 0, 0, 0}};
                for (int j = 0; j <= R; ++j) {
                    const F4 p = window[dir * j][std::ptrdiff_t(c) - R];
                    acc.m += p;
                    acc.s += p * p;
                }
                sums[c] = acc;
            }
        };
        // win[c] sums the columns c − R … c.
        auto windowSums = [&](const std::vector<Sums>& col, std::vector<Sums>& win) {
            for (std::size_t c = std::size_t(R); c < cols; ++c) {
                Sums acc{F4{0, 0, 0, 0}, F4{0, 0, 0, 0}};
                for (int i = 0; i <= R; ++i) {
                    acc.m += col[c - std::size_t(i)].m;
                    acc.s += col[c - std::size_t(i)].s;
                }
                win[c] = acc;
            }
        };
        columnSums(colUp, -1);
        columnSums(colDown, 1);
        windowSums(colUp, winUp);
        windowSums(colDown, winDown);
        const F4* here = window[0];
        for (int x = 0; x < w; ++x, d += 4) {
            // Left quadrants end at column x, right ones end at x + R.
            const Sums* quadrant[4] = {&winUp[std::size_t(x + R)], &winUp[std::size_t(x + 2 * R)],
                                       &winDown[std::size_t(x + R)], &winDown[std::size_t(x + 2 * R)]};
            float best = 1e30f;
            F4 result = here[x];
            for (const Sums* q : quadrant) {
                const F4 m = q->m / n;
                const F4 v = q->s / n - m * m;
                const float sigma = std::fabs(v[2]) + std::fabs(v[1]) + std::fabs(v[0]); // red, green, blue
                if (sigma < best) {
                    best = sigma;
                    result = m;
                }
            }
            result[3] = here[x][3];
            storeStraightF4(d, result);
        }
    });
}

// --- sharpen and emboss ---

// Rows of straight colour (straightF4 of each pixel).
void straightRowBase(const std::uint8_t* s, F4* d, int w)
{
    for (int x = 0; x < w; ++x, s += 4)
        d[x] = straightF4(s);
}

// Sharpen: c (1 + 4s) − (left + right + above + below) s, alpha kept.
void sharpenRowBase(const F4* const* rows, std::uint8_t* d, int w, float s)
{
    const F4* above = rows[-1];
    const F4* here = rows[0];
    const F4* below = rows[1];
    for (int x = 0; x < w; ++x, d += 4) {
        const F4 c = here[x];
        F4 v = c * (1.f + 4.f * s) - (here[x - 1] + here[x + 1] + above[x] + below[x]) * s;
        v[3] = c[3];
        storeStraightF4(d, v);
    }
}

// Emboss: c + i × [-2 -1 0; -1 0 1; 0 1 2] around it, alpha kept.
void embossRowBase(const F4* const* rows, std::uint8_t* d, int w, float i)
{
    const F4* above = rows[-1];
    const F4* here = rows[0];
    const F4* below = rows[1];
    for (int x = 0; x < w; ++x, d += 4) {
        const F4 c = here[x];
        F4 v = c + i * (-2.f * above[x - 1] - above[x] - here[x - 1] + here[x + 1] + below[x] + 2.f * below[x + 1]);
        v[3] = c[3];
        storeStraightF4(d, v);
    }
}

#ifdef INKORA_AVX2_BUILD
// The same rows two pixels at a time, each lane doing its baseline arithmetic (no FMA).
INKORA_EXACT_AVX2 void straightRowAvx2(const std::uint8_t* s, F4* d, int w)
{
    const __m256 one = _mm256_set1_ps(1.f);
    const float a = 1.f / 255.f;
    int x = 0;
    for (; x + 2 <= w; x += 2, s += 8) {
        const float k0 = kReciprocals.v[s[3]], k1 = kReciprocals.v[s[7]];
        const __m256 v = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s))));
        const __m256 k = _mm256_setr_ps(k0, k0, k0, a, k1, k1, k1, a);
        _mm256_storeu_ps(reinterpret_cast<float*>(d + x), _mm256_min_ps(_mm256_mul_ps(v, k), one));
    }
    for (; x < w; ++x, s += 4)
        d[x] = straightF4(s);
}

// storeStraightF4 of two pixels' lanes.
INKORA_EXACT_AVX2 INKORA_INLINE void storeStraight2(std::uint8_t* d, __m256 v)
{
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.f);
    const __m256 al = _mm256_min_ps(_mm256_max_ps(_mm256_permute_ps(v, 0xFF), zero), one);
    v = _mm256_mul_ps(_mm256_min_ps(_mm256_max_ps(v, zero), one), al);
    v = _mm256_blend_ps(v, al, 0x88);
    const __m256i i = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(v, _mm256_set1_ps(255.f)), _mm256_set1_ps(0.5f)));
    const __m128i p = _mm_packs_epi32(_mm256_castsi256_si128(i), _mm256_extracti128_si256(i, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(p, p));
}

INKORA_EXACT_AVX2 INKORA_INLINE __m256 pairAt(const F4* row, int x)
{
    return _mm256_loadu_ps(reinterpret_cast<const float*>(row + x));
}

INKORA_EXACT_AVX2 void sharpenRowAvx2(const F4* const* rows, std::uint8_t* d, int w, float s)
{
    const F4* above = rows[-1];
    const F4* here = rows[0];
    const F4* below = rows[1];
    const __m256 centre = _mm256_set1_ps(1.f + 4.f * s), side = _mm256_set1_ps(s);
    int x = 0;
    for (; x + 2 <= w; x += 2, d += 8) {
        const __m256 c = pairAt(here, x);
        const __m256 n = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(pairAt(here, x - 1), pairAt(here, x + 1)),
                                                     pairAt(above, x)),
                                       pairAt(below, x));
        const __m256 v = _mm256_sub_ps(_mm256_mul_ps(c, centre), _mm256_mul_ps(n, side));
        storeStraight2(d, _mm256_blend_ps(v, c, 0x88));
    }
    if (x < w) {
        const F4* tail[3] = {above + x, here + x, below + x};
        sharpenRowBase(tail + 1, d, w - x, s);
    }
}

INKORA_EXACT_AVX2 void embossRowAvx2(const F4* const* rows, std::uint8_t* d, int w, float i)
{
    const F4* above = rows[-1];
    const F4* here = rows[0];
    const F4* below = rows[1];
    const __m256 k = _mm256_set1_ps(i), minusTwo = _mm256_set1_ps(-2.f), two = _mm256_set1_ps(2.f);
    int x = 0;
    for (; x + 2 <= w; x += 2, d += 8) {
        const __m256 c = pairAt(here, x);
        __m256 t = _mm256_mul_ps(minusTwo, pairAt(above, x - 1));
        t = _mm256_sub_ps(t, pairAt(above, x));
        t = _mm256_sub_ps(t, pairAt(here, x - 1));
        t = _mm256_add_ps(t, pairAt(here, x + 1));
        t = _mm256_add_ps(t, pairAt(below, x));
        t = _mm256_add_ps(t, _mm256_mul_ps(two, pairAt(below, x + 1)));
        const __m256 v = _mm256_add_ps(c, _mm256_mul_ps(k, t));
        storeStraight2(d, _mm256_blend_ps(v, c, 0x88));
    }
    if (x < w) {
        const F4* tail[3] = {above + x, here + x, below + x};
        embossRowBase(tail + 1, d, w - x, i);
    }
}
#endif

} // namespace

QString lookupFileName(GpuFilterKind kind)
{
    switch (kind) {
    case GpuFilterKind::LookupBrisolde: return QStringLiteral("KRFR.bundle/images/Other/lookup_brisolde.png");
    case GpuFilterKind::LookupNovelune: return QStringLiteral("KRFR.bundle/images/Other/lookup_novelune.png");
    case GpuFilterKind::LookupElegance: return QStringLiteral("KRFR.bundle/images/Other/lookup_elegance.png");
    default: return QString();
    }
}

bool lookupAvailable(GpuFilterKind kind)
{
    return !lookupFileName(kind).isEmpty() && parts::lookupLoaded(kind);
}

void multiplyAlpha(const PixelStorage& in, PixelStorage& out, double opacity)
{
    const float k = std::isfinite(opacity) ? float(std::clamp(opacity, 0.0, 1.0)) : 1.f;
    const std::size_t n = std::size_t(in.width()) * 4;
    forRows(in.height(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const std::uint8_t* s = in.row(y);
            std::uint8_t* d = out.row(y);
            // v × k + ½ truncated, the table's arithmetic: sixteen components at a
            // time where SSE2 is there, four at a time for the rest.
            std::size_t i = 0;
#ifdef INKORA_SSE2
            const __m128i zero = _mm_setzero_si128();
            const __m128 kk = _mm_set1_ps(k), half = _mm_set1_ps(0.5f);
            auto scaled = [&](__m128i v32) {
                return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(v32), kk), half));
            };
            for (; i + 16 <= n; i += 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
                const __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
                const __m128i a = _mm_packs_epi32(scaled(_mm_unpacklo_epi16(lo, zero)), scaled(_mm_unpackhi_epi16(lo, zero)));
                const __m128i b = _mm_packs_epi32(scaled(_mm_unpacklo_epi16(hi, zero)), scaled(_mm_unpackhi_epi16(hi, zero)));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_packus_epi16(a, b));
            }
#endif
            for (; i < n; i += 4)
                storeBytesF4(d + i, widenF4(s + i) * k + 0.5f);
        }
    });
}

std::shared_ptr<PixelStorage> allocateOutput(int width, int height)
{
    if (width < 1 || height < 1)
        return nullptr;
    const std::size_t bpr = std::size_t(width) * 4;
    if (bpr > std::size_t(std::numeric_limits<int>::max()) ||
        std::size_t(height) > std::numeric_limits<std::size_t>::max() / bpr)
        return nullptr;
    // No zero fill: every kernel writes every byte of its output.
    const std::size_t bytes = bpr * std::size_t(height);
#ifdef __linux__
    // A large output (a Done at full size) in huge pages where the system has them:
    // fresh memory costs a page fault each 4 KiB on first touch, which for a picture
    // of tens of megabytes took longer than the kernel's own work.
    // The last large block freed is kept for the next output of its size: an effect
    // rendered again (a slider moved, Done) then writes into pages it already has
    // rather than into fresh ones the system must fault in and clear first.
    constexpr std::size_t kHuge = std::size_t(2) << 20;
    if (bytes >= 2 * kHuge) {
        const std::size_t rounded = (bytes + kHuge - 1) / kHuge * kHuge;
        struct Spare {
            std::mutex mutex;
            void* block = nullptr;
            std::size_t size = 0;
        };
        static Spare* const spare = new Spare; // never destroyed: outputs may outlive statics
        void* p = nullptr;
        {
            std::lock_guard lock(spare->mutex);
            if (spare->block && spare->size == rounded)
                p = std::exchange(spare->block, nullptr);
        }
        if (!p) {
            p = std::aligned_alloc(kHuge, rounded);
            if (!p)
                return nullptr;
            ::madvise(p, rounded, MADV_HUGEPAGE); // advice only: without it the pages are small
        }
        std::shared_ptr<std::uint8_t[]> block(static_cast<std::uint8_t*>(p), [rounded](std::uint8_t* q) {
            void* old = q;
            {
                std::lock_guard lock(spare->mutex);
                std::swap(old, spare->block);
                spare->size = rounded;
            }
            std::free(old);
        });
        return PixelStorage::wrap(std::move(block), width, height, int(bpr));
    }
#endif
    std::shared_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[bytes]);
    if (!block)
        return nullptr;
    return PixelStorage::wrap(std::move(block), width, height, int(bpr));
}

void prewittInverted(const PixelStorage& in, PixelStorage& out, double strength)
{
    const int w = in.width();
    const float s = float(strength);
    neighbourhoodRows<1, float>(in, out, 1, luminanceOf, [&](int, const float* const* rows, std::uint8_t* d) {
        const float* a = rows[-1];
        const float* m = rows[0];
        const float* b = rows[1];
        for (int x = 0; x < w; ++x, d += 4) {
            const float h = -a[x - 1] - a[x] - a[x + 1] + b[x - 1] + b[x] + b[x + 1];
            const float v = -b[x - 1] - m[x - 1] - a[x - 1] + b[x + 1] + m[x + 1] + a[x + 1];
            storeGrey(d, to8((1.f - std::sqrt(h * h + v * v)) * s));
        }
    });
}

void render(GpuFilterKind kind, const GpuFilterParameters& p, const PixelStorage& in, PixelStorage& out)
{
    const int w = in.width(), h = in.height();
    const double ar = double(h) / double(w);
    switch (kind) {
    case GpuFilterKind::SolidColor: {
        const float r = float(p.color[0]), g = float(p.color[1]), b = float(p.color[2]);
        channelFilter(in, out, [=](float, int ch) { return ch == 0 ? r : ch == 1 ? g : b; });
        return;
    }
    case GpuFilterKind::MonochromeTint: {
        const float fr = float(p.color[0]), fg = float(p.color[1]), fb = float(p.color[2]);
        const float k = float(p.intensity);
        pointFilter(in, out, [=](auto& c) INKORA_LANES {
            const auto l = c.r * kLumR + c.g * kLumG + c.b * kLumB;
            // The overlay of the tint's channel f on the luminance.
#define INKORA_OVERLAY(f) (l < 0.5f ? 2.f * l * (f) : 1.f - 2.f * (1.f - l) * (1.f - (f)))
            c.r = c.r + (INKORA_OVERLAY(fr) - c.r) * k;
            c.g = c.g + (INKORA_OVERLAY(fg) - c.g) * k;
            c.b = c.b + (INKORA_OVERLAY(fb) - c.b) * k;
#undef INKORA_OVERLAY
        });
        return;
    }
    case GpuFilterKind::Sepia: {
        const float k = float(p.intensity);
        pointFilter(in, out, [=](auto& c) INKORA_LANES {
            const auto r = 0.3588f * c.r + 0.7044f * c.g + 0.1368f * c.b;
            const auto g = 0.2990f * c.r + 0.5870f * c.g + 0.1140f * c.b;
            const auto b = 0.2392f * c.r + 0.4696f * c.g + 0.0912f * c.b;
            c.r += (r - c.r) * k, c.g += (g - c.g) * k, c.b += (b - c.b) * k;
        });
        return;
    }
    case GpuFilterKind::Grayscale:
        grayscale(in, out);
        return;
    case GpuFilterKind::Brightness: {
        const float b = float(p.brightness);
        channelFilter(in, out, [=](float v, int) { return v + b; });
        return;
    }
    case GpuFilterKind::Contrast: {
        const float k = float(p.contrast);
        channelFilter(in, out, [=](float v, int) { return (v - 0.5f) * k + 0.5f; });
        return;
    }
    case GpuFilterKind::Saturation: {
        const float s = float(p.saturation);
        pointFilter(in, out, [=](auto& c) INKORA_LANES {
            const auto l = c.r * kLumR + c.g * kLumG + c.b * kLumB;
            c.r = l + (c.r - l) * s, c.g = l + (c.g - l) * s, c.b = l + (c.b - l) * s;
        });
        return;
    }
    case GpuFilterKind::Gamma: {
        // The table serves opaque pixels only: below full alpha the straight value is
        // finer than an 8-bit level, and powf runs on it.
        const float g = float(p.gamma);
        channelFilter(in, out, [=](float v, int) { return std::pow(v, g); });
        return;
    }
    case GpuFilterKind::Hue: {
        const double rad = std::fmod(p.hue, 360.0) * M_PI / 180.0;
        const float cs = float(std::cos(rad)), sn = float(std::sin(rad));
        pointFilter(in, out, [=](auto& c) INKORA_LANES {
            const auto Y = 0.299f * c.r + 0.587f * c.g + 0.114f * c.b;
            const auto I = 0.595716f * c.r - 0.274453f * c.g - 0.321263f * c.b;
            const auto Q = 0.211456f * c.r - 0.522591f * c.g + 0.311135f * c.b;
            const auto I2 = I * cs + Q * sn;
            const auto Q2 = Q * cs - I * sn;
            c.r = Y + 0.9563f * I2 + 0.6210f * Q2;
            c.g = Y - 0.2721f * I2 - 0.6474f * Q2;
            c.b = Y - 1.1070f * I2 + 1.7046f * Q2;
        });
        return;
    }
    case GpuFilterKind::Exposure: {
        const float k = float(std::pow(2.0, p.exposure));
        channelFilter(in, out, [=](float v, int) { return v * k; });
        return;
    }
    case GpuFilterKind::LuminanceThreshold: {
        const float t = float(p.threshold);
        const auto& lum = kLuminance.v;
        forRows(h, [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y) {
                const std::uint8_t* s = in.row(y);
                std::uint8_t* d = out.row(y);
                for (int x = 0; x < w; ++x, s += 4, d += 4) {
                    if (s[3] == 255) {
                        const std::uint8_t v = lum[0][s[2]] + lum[1][s[1]] + lum[2][s[0]] >= t ? 255 : 0;
                        d[0] = d[1] = d[2] = v;
                        d[3] = 255;
                    } else if (s[3] == 0) {
                        d[0] = d[1] = d[2] = d[3] = 0;
                    } else {
                        const Px c = load(s);
                        const float v = luminance(c) >= t ? 1.f : 0.f;
                        store(d, v, v, v, c.a);
                    }
                }
            }
        });
        return;
    }
    case GpuFilterKind::ColorInvert:
        channelFilter(in, out, [](float v, int) { return 1.f - v; });
        return;
    case GpuFilterKind::RGB: {
        const float r = float(p.red), g = float(p.green), b = float(p.blue);
        channelFilter(in, out, [=](float v, int ch) { return v * (ch == 0 ? r : ch == 1 ? g : b); });
        return;
    }
    case GpuFilterKind::Posterize: {
        if (p.colorLevels == 0)
            break; // no levels: unchanged
        const float n = float(p.colorLevels);
        channelFilter(in, out, [=](float v, int) { return std::floor(v * n + 0.5f) / n; });
        return;
    }
    case GpuFilterKind::LookupBrisolde:
    case GpuFilterKind::LookupNovelune:
    case GpuFilterKind::LookupElegance:
        if (!parts::lookup(kind, in, out))
            break;
        return;
    case GpuFilterKind::Vignette:
        parts::vignette(p, in, out);
        return;
    case GpuFilterKind::GaussianBlurPosition:
        gaussianPosition(p, in, out);
        return;
    case GpuFilterKind::Sharpen:
    case GpuFilterKind::Emboss: {
        const bool sharpen = kind == GpuFilterKind::Sharpen;
        const float k = float(sharpen ? p.sharpness : p.intensity);
        RowConverter straight{&straightRowBase};
        auto row = sharpen ? &sharpenRowBase : &embossRowBase;
#ifdef INKORA_AVX2_BUILD
        if (parts::haveAvx2()) {
            straight.row = &straightRowAvx2;
            row = sharpen ? &sharpenRowAvx2 : &embossRowAvx2;
        }
#endif
        neighbourhoodRows<1, F4>(in, out, 1, straight, [&](int, const F4* const* rows, std::uint8_t* d) {
            row(rows, d, w, k);
        });
        return;
    }
    case GpuFilterKind::SobelEdgeDetection: {
        neighbourhoodRows<1, float>(in, out, 1, luminanceOf, [&](int, const float* const* rows, std::uint8_t* d) {
            for (int x = 0; x < w; ++x, d += 4) {
                float hs, vs;
                sobelSums(rows, x, hs, vs);
                storeGrey(d, to8(std::sqrt(hs * hs + vs * vs)));
            }
        });
        return;
    }
    case GpuFilterKind::Toon: {
        const float q = float(p.quantizationLevels), t = float(p.threshold);
        auto quantize = [q](float v) { return q >= 1.f ? std::floor(v * q + 0.5f) / q : v; };
        // The quantized straight value of an opaque pixel's channel byte.
        float level[256];
        for (int v = 0; v < 256; ++v)
            level[v] = quantize(std::min(1.f, float(v) * kReciprocals.v[255]));
        neighbourhoodRows<1, float>(in, out, 1, luminanceOf, [&](int y, const float* const* rows, std::uint8_t* d) {
            const std::uint8_t* s = in.row(y);
            for (int x = 0; x < w; ++x, s += 4, d += 4) {
                float hs, vs;
                sobelSums(rows, x, hs, vs);
                F4 c;
                if (s[3] == 255) {
                    c = F4{level[s[0]], level[s[1]], level[s[2]], 1.f};
                } else {
                    c = straightF4(s);
                    c = F4{quantize(c[0]), quantize(c[1]), quantize(c[2]), c[3]};
                }
                const float keep = std::sqrt(hs * hs + vs * vs) >= t ? 0.f : 1.f;
                c *= F4{keep, keep, keep, 1.f};
                storeStraightF4(d, c);
            }
        });
        return;
    }
    case GpuFilterKind::Kuwahara:
        kuwahara<3>(in, out);
        return;
    case GpuFilterKind::PolkaDot: {
        const double fw = p.fractionalWidthOfPixel;
        if (!(fw > 0))
            break;
        const double sdx = fw, sdy = fw / ar;
        const double dotRadius = fw * 0.5 * p.dotScaling;
        // The cell of a pixel and its offset from the cell's centre are per column
        // across and per row down.
        std::vector<double> dx2(static_cast<std::size_t>(w));
        std::vector<int> column(static_cast<std::size_t>(w));
        for (int x = 0; x < w; ++x) {
            const double tx = (x + 0.5) / w;
            const double px = tx - std::fmod(tx, sdx) + 0.5 * sdx;
            dx2[std::size_t(x)] = (tx - px) * (tx - px);
            column[std::size_t(x)] = nearestIndex(float(px), w);
        }
        // sqrt(d²) <= r is decided by d² alone away from r² (a relative margin far
        // beyond the rounding of either side); only the few sums next to r² take the root.
        const double r2 = dotRadius * dotRadius, surelyIn = r2 * (1 - 1e-9), surelyOut = r2 * (1 + 1e-9);
        forRows(h, [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y) {
                const std::uint8_t* s = in.row(y);
                std::uint8_t* d = out.row(y);
                const double ty = (y + 0.5) / h;
                const double py = ty - std::fmod(ty, sdy) + 0.5 * sdy;
                const double dy = (ty - py) * ar, dy2 = dy * dy;
                const std::uint8_t* cells = in.row(nearestIndex(float(py), h));
                for (int x = 0; x < w; ++x, s += 4, d += 4) {
                    const double d2 = dx2[std::size_t(x)] + dy2;
                    const bool inside = d2 <= surelyIn || (d2 <= surelyOut && std::sqrt(d2) <= dotRadius);
                    const std::uint8_t* c = cells + column[std::size_t(x)] * 4;
                    // Opaque pixels keep their bytes through the straight colour and back.
                    if (s[3] == 255 && (!inside || c[3] == 255)) {
                        if (inside)
                            std::copy_n(c, 4, d);
                        else
                            d[0] = d[1] = d[2] = 0, d[3] = 255;
                        continue;
                    }
                    F4 v = inside ? straightF4(c) : F4{0, 0, 0, 0};
                    v[3] = s[3] / 255.f;
                    storeStraightF4(d, v);
                }
            }
        });
        return;
    }
    case GpuFilterKind::PixellatePosition: {
        const double fw = p.fractionalWidthOfPixel, radius = p.radius;
        if (!(fw > 0) || !(radius > 0))
            break;
        const double sdx = fw, sdy = fw / ar;
        const std::vector<double> dx2 = squaredOffsets(w, p.center.x());
        std::vector<int> column(static_cast<std::size_t>(w));
        for (int x = 0; x < w; ++x) {
            const double tx = (x + 0.5) / w;
            column[std::size_t(x)] = nearestIndex(float(tx - std::fmod(tx, sdx) + 0.5 * sdx), w);
        }
        forRows(h, [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y) {
                const std::uint8_t* s = in.row(y);
                std::uint8_t* d = out.row(y);
                const double ty = (y + 0.5) / h;
                const double dy = (ty - p.center.y()) * ar, dy2 = dy * dy;
                const double py = ty - std::fmod(ty, sdy) + 0.5 * sdy;
                const std::uint8_t* cells = in.row(nearestIndex(float(py), h));
                for (int x = 0; x < w; ++x, s += 4, d += 4) {
                    if (std::sqrt(dx2[std::size_t(x)] + dy2) < radius)
                        std::copy_n(cells + column[std::size_t(x)] * 4, 4, d);
                    else
                        std::copy_n(s, 4, d);
                }
            }
        });
        return;
    }
    case GpuFilterKind::Swirl:
        if (!parts::swirl(p, in, out))
            break;
        return;
    case GpuFilterKind::Bulge:
    case GpuFilterKind::Pinch:
        if (!parts::bulge(kind == GpuFilterKind::Pinch, p, in, out))
            break;
        return;
    case GpuFilterKind::SphereRefraction:
        if (!parts::sphere(p, in, out))
            break;
        return;
    case GpuFilterKind::Stretch:
        parts::stretch(p, in, out);
        return;
    case GpuFilterKind::Passthrough:
    case GpuFilterKind::PerlinNoise:      // no effect of the table uses these two:
    case GpuFilterKind::CannyEdgeDetection: // they pass the picture through
        break;
    }
    copyPixels(in, out);
}

} // namespace inkora::EffectKernels
