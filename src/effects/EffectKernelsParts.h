#pragma once
// Kernels of EffectKernels::render kept in files of their own: the turning and
// refracting distortions and the vignette (EffectKernelsDistort.cpp) and the lookup
// looks (EffectKernelsLookup.cpp), with the few helpers they share.
#include "effects/GpuImageFilter.h"
#include "platform/foundation/Dispatch.h"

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
// False when the kind's lookup picture could not be read.
bool lookup(GpuFilterKind kind, const platform::PixelStorage& in, platform::PixelStorage& out);
bool lookupLoaded(GpuFilterKind kind);

// Four floats or ints in one register (GCC and Clang vector extensions).
using F4 = float __attribute__((vector_size(16)));
using I4 = std::int32_t __attribute__((vector_size(16)));
using U8x4 = std::uint8_t __attribute__((vector_size(4)));

inline F4 widenF4(const std::uint8_t* p)
{
    U8x4 v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_convertvector(v, F4);
}

inline F4 loadF4(const float* p)
{
    F4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void storeF4(float* p, F4 v)
{
    std::memcpy(p, &v, sizeof v);
}

inline F4 splat(float v)
{
    return F4{v, v, v, v};
}

// Lanes 0 … 255.5 (NaN excluded) truncated to bytes.
inline void storeBytesF4(std::uint8_t* d, F4 v)
{
    const U8x4 b = __builtin_convertvector(__builtin_convertvector(v, I4), U8x4);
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
inline F4 straightF4(const std::uint8_t* s)
{
    const float k = kReciprocals.v[s[3]];
    const F4 v = widenF4(s) * F4{k, k, k, 1.f / 255.f};
    const F4 one = splat(1);
    return v < one ? v : one;
}

// A straight B, G, R, A colour stored premultiplied and rounded.
inline void storeStraightF4(std::uint8_t* d, F4 v)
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
