#pragma once
// Kernels of EffectKernels::render kept in files of their own: the turning,
// refracting and stretching distortions and the vignette (EffectKernelsDistort.cpp) and the lookup
// looks (EffectKernelsLookup.cpp), and the helpers every kernel file shares (the
// pixel helpers, the row bands, the run-time choice of the AVX2 loops).
#include "effects/GpuImageFilter.h"
#include "platform/foundation/Dispatch.h"

#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#include <emmintrin.h>
#define INKORA_SSE2 1
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace inkora::EffectKernels::parts {

// Each returns false when its parameters leave the picture unchanged (the caller
// copies it then); `in` and `out` have the same size and distinct storage.
bool swirl(const GpuFilterParameters& p, const platform::PixelStorage& in, platform::PixelStorage& out);
bool bulge(bool pinch, const GpuFilterParameters& p, const platform::PixelStorage& in, platform::PixelStorage& out);
bool sphere(const GpuFilterParameters& p, const platform::PixelStorage& in, platform::PixelStorage& out);
void vignette(const GpuFilterParameters& p, const platform::PixelStorage& in, platform::PixelStorage& out);
void stretch(const GpuFilterParameters& p, const platform::PixelStorage& in, platform::PixelStorage& out);
// False when the kind's lookup picture could not be read.
bool lookup(GpuFilterKind kind, const platform::PixelStorage& in, platform::PixelStorage& out);
bool lookupLoaded(GpuFilterKind kind);

// Helpers are forced inline, so a loop built for AVX2 (below) gets them in its own
// instructions.
#define INKORA_INLINE [[gnu::always_inline]] inline

// The loops that pay for it come in two builds: the baseline one and, on x86-64
// processors with AVX2 and FMA, one for those (chosen once at run time).
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define INKORA_AVX2_BUILD 1
#define INKORA_AVX2 [[gnu::target("avx2,fma")]]
// AVX2 without FMA, for loops whose bytes must be those of the baseline build: with
// no fused multiply-add at hand the compiler cannot contract a product and a sum.
#define INKORA_EXACT_AVX2 [[gnu::target("avx2")]]
#endif

// A lambda run on lanes from an AVX2 loop is put into that loop's code.
#define INKORA_LANES __attribute__((always_inline))

// Whether to take the AVX2 loops: the processor has AVX2 and FMA, and they are not
// switched off.
bool haveAvx2();
// Runs the baseline loops even where the AVX2 ones could run (tests compare both).
void setBaselineLoopsOnly(bool on);

// Four floats or ints in one register (GCC and Clang vector extensions).
using F4 = float __attribute__((vector_size(16)));
using I4 = std::int32_t __attribute__((vector_size(16)));
using U8x4 = std::uint8_t __attribute__((vector_size(4)));
// Eight floats, for AVX2 loops only.
using F8 = float __attribute__((vector_size(32)));

// Runs of four (SSE2) or eight (AVX2) pixels for the per-pixel loops: whether every
// pixel of the run is opaque, its colour bytes as floats, and lanes of 0.5 … 255.5
// truncated back into pixels with the given alpha bits.
#ifdef INKORA_SSE2
INKORA_INLINE bool opaque4(const std::uint8_t* s)
{
    const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i a = _mm_set1_epi32(int(0xFF000000u));
    return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(px, a), a)) == 0xFFFF;
}

INKORA_INLINE void load4(const std::uint8_t* s, F4& b, F4& g, F4& r)
{
    const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i byte = _mm_set1_epi32(0xFF);
    b = F4(_mm_cvtepi32_ps(_mm_and_si128(px, byte)));
    g = F4(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(px, 8), byte)));
    r = F4(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(px, 16), byte)));
}

INKORA_INLINE void store4(std::uint8_t* d, F4 b, F4 g, F4 r, std::uint32_t alphaBits)
{
    const __m128i v = _mm_or_si128(
        _mm_or_si128(_mm_cvttps_epi32(__m128(b)), _mm_slli_epi32(_mm_cvttps_epi32(__m128(g)), 8)),
        _mm_or_si128(_mm_slli_epi32(_mm_cvttps_epi32(__m128(r)), 16), _mm_set1_epi32(int(alphaBits))));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
}
#endif

#ifdef INKORA_AVX2_BUILD
INKORA_EXACT_AVX2 INKORA_INLINE bool opaque8(const std::uint8_t* s)
{
    const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    const __m256i a = _mm256_set1_epi32(int(0xFF000000u));
    return _mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(px, a), a)) == -1;
}

INKORA_EXACT_AVX2 INKORA_INLINE void load8(const std::uint8_t* s, F8& b, F8& g, F8& r)
{
    const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    const __m256i byte = _mm256_set1_epi32(0xFF);
    b = F8(_mm256_cvtepi32_ps(_mm256_and_si256(px, byte)));
    g = F8(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(px, 8), byte)));
    r = F8(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(px, 16), byte)));
}

INKORA_EXACT_AVX2 INKORA_INLINE void store8(std::uint8_t* d, F8 b, F8 g, F8 r, std::uint32_t alphaBits)
{
    const __m256i v = _mm256_or_si256(
        _mm256_or_si256(_mm256_cvttps_epi32(__m256(b)), _mm256_slli_epi32(_mm256_cvttps_epi32(__m256(g)), 8)),
        _mm256_or_si256(_mm256_slli_epi32(_mm256_cvttps_epi32(__m256(r)), 16),
                        _mm256_set1_epi32(int(alphaBits))));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), v);
}
#endif

// A pixel's four bytes as floats: two interleaves with zero and a conversion where
// SSE2 is there (GCC leaves the generic spelling to bytes moved one at a time
// through memory there); AVX2 loops get zero extensions for the interleaves.
INKORA_INLINE F4 widenF4(const std::uint8_t* p)
{
#ifdef INKORA_SSE2
    std::int32_t u;
    std::memcpy(&u, p, sizeof u);
    const __m128i zero = _mm_setzero_si128();
    return F4(_mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(u), zero), zero)));
#else
    U8x4 v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_convertvector(v, F4);
#endif
}

INKORA_INLINE F4 loadF4(const float* p)
{
    F4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

INKORA_INLINE void storeF4(float* p, F4 v)
{
    std::memcpy(p, &v, sizeof v);
}

INKORA_INLINE F4 splat(float v)
{
    return F4{v, v, v, v};
}

// Lanes 0 … 255.5 (NaN excluded) truncated to bytes.
INKORA_INLINE void storeBytesF4(std::uint8_t* d, F4 v)
{
#ifdef INKORA_SSE2
    // In that range the saturating packs keep each value.
    const __m128i i = _mm_cvttps_epi32(__m128(v));
    const std::int32_t b = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(i, i), i));
#else
    const U8x4 b = __builtin_convertvector(__builtin_convertvector(v, I4), U8x4);
#endif
    std::memcpy(d, &b, sizeof b);
}

// Splits rows [0, h) into bands over at most 8 workers, a few bands per worker.
template <class F>
void forRows(int h, F&& f, std::size_t bandsPerWorker = 4)
{
    if (h <= 0)
        return;
    const std::size_t workers = std::max<std::size_t>(1, platform::Dispatch::workerCount(8));
    const std::size_t parts = std::min<std::size_t>(std::size_t(h), workers > 1 ? workers * bandsPerWorker : 1);
    platform::Dispatch::apply(parts, [&](std::size_t i) {
        const int y0 = int(std::size_t(h) * i / parts);
        const int y1 = int(std::size_t(h) * (i + 1) / parts);
        f(y0, y1);
    }, 8);
}

// 1 / alpha for every alpha byte (0 for 0).
struct Reciprocals {
    float v[256];
    Reciprocals()
    {
        v[0] = 0;
        for (int i = 1; i < 256; ++i)
            v[i] = 1.f / float(i);
    }
};
inline const Reciprocals kReciprocals;

// The straight colour of a premultiplied pixel as B, G, R, A lanes in 0 … 1.
INKORA_INLINE F4 straightF4(const std::uint8_t* s)
{
    const float k = kReciprocals.v[s[3]];
    const F4 v = widenF4(s) * F4{k, k, k, 1.f / 255.f};
    const F4 one = splat(1);
    return v < one ? v : one;
}

// A straight B, G, R, A colour stored premultiplied and rounded.
INKORA_INLINE void storeStraightF4(std::uint8_t* d, F4 v)
{
    const float al = std::min(1.f, std::max(0.f, v[3]));
    const F4 zero = splat(0), one = splat(1);
    v = v > zero ? v : zero; // NaN too
    v = v < one ? v : one;
    v *= al;
    v[3] = al;
    storeBytesF4(d, v * 255.f + 0.5f);
}

} // namespace inkora::EffectKernels::parts
