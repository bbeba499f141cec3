/*
 * Brightens contrast and colour by stretching each picture's own brightness range. processImage
 * first gets the dark and light ends from levelsFor, which measures a histogram or reuses a recent
 * result, then runs a row function over the picture into new storage. Pixels are four bytes, blue
 * first and alpha last, premultiplied. The scalar and vector row functions must give the same
 * bytes, so a change to the arithmetic of one belongs in the other too. The cache of levels is
 * shared between calls and guarded by a mutex.
 */
#include "effects/CoreImageFilter.h"

#include "effects/EffectKernels.h"
#include "effects/EffectKernelsParts.h"
#include "platform/foundation/Dispatch.h"

#ifdef INKORA_AVX2_BUILD
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

namespace inkora {

using platform::Image;
using platform::PixelStorage;

namespace {

// The pixel's alpha must not be zero, since it is the divisor; levelsFor skips such pixels before
// calling.
inline int lum8(const std::uint8_t* p)
{
    // Straight colour luminance in 0 … 255 of a premultiplied pixel.
    const int a = p[3];
    // The weights add up to 256, so the shift by 8 divides by their sum and white stays at full
    // value.
    const int l = (54 * p[2] + 183 * p[1] + 19 * p[0]) >> 8; // 0.2125, 0.7154, 0.0721
    // Takes the alpha back out, rounding by half of it. White at alpha 128 is stored as 128: (128
    // * 255 + 64) / 128 = 255. The limit catches colour bytes larger than their alpha.
    return std::min(255, (l * 255 + a / 2) / a);
}

// Values shared by all rows of one run: scale is 1 / (high - low), and lift is the factor on a
// channel's distance from the luminance, where 1 changes nothing.
struct Enhance {
    float low, scale, lift, alpha; // alpha: an opaque pixel's, 255 / 255
};

// One pixel, any alpha: the levels stretch of its straight colour, the saturation
// lift, stored premultiplied.
inline void enhancePixel(const std::uint8_t* s, std::uint8_t* d, const Enhance& e)
{
    const int a8 = s[3];
    // Leaves before the division by alpha below; a fully transparent pixel is written as four
    // zeros.
    if (!a8) {
        d[0] = d[1] = d[2] = d[3] = 0;
        return;
    }
    const float a = a8 / 255.f, k = 1.f / float(a8);
    float c[3];
    // Multiplying by 1 / alpha gives the straight colour in one step. With low 0.2 and high 0.8,
    // an opaque byte of 102 is 0.4 and becomes (0.4 - 0.2) / 0.6 = 0.333, about 85.
    for (int j = 0; j < 3; ++j)
        c[j] = std::clamp((std::min(1.f, s[j] * k) - e.low) * e.scale, 0.f, 1.f);
    // Luminance is taken after the stretch, so the lift works around the new brightness. Greys
    // have all channels equal to it and stay grey.
    const float l = 0.0721f * c[0] + 0.7154f * c[1] + 0.2125f * c[2]; // B, G, R
    for (int j = 0; j < 3; ++j) {
        const float v = std::clamp(l + (c[j] - l) * e.lift, 0.f, 1.f);
        // As v is at most 1, the premultiplied colour does not exceed the alpha; adding 0.5 makes
        // the truncation round to nearest.
        d[j] = std::uint8_t(v * a * 255.f + 0.5f);
    }
    d[3] = std::uint8_t(a8);
}

// A row: runs of opaque pixels in lanes of four (SSE2) or eight (AVX2) pixels, one
// lane per pixel doing enhancePixel's float arithmetic in its order (no FMA in the
// AVX2 build, so no product and sum are fused): the same bytes. std::clamp(v, 0, 1)
// is v < 0 ? 0 : (1 < v ? 1 : v), spelt out alike on lanes.
#define INKORA_ENHANCE_ROW(name, attr, V, kLanes, LOAD, OPAQUE, STORE)                                        \
    attr void name(const std::uint8_t* s, std::uint8_t* d, int w, const Enhance& e)                              \
    {                                                                                                           \
        const float k = 1.f / 255.f;                                                                            \
        const V zero = V{} + 0.f, one = V{} + 1.f;                                                              \
        int x = 0;                                                                                              \
        for (; x + kLanes <= w; x += kLanes, s += 4 * kLanes, d += 4 * kLanes) {                                \
            if (!OPAQUE(s)) {                                                                                   \
                for (int i = 0; i < kLanes; ++i)                                                                \
                    enhancePixel(s + 4 * i, d + 4 * i, e);                                                      \
                continue;                                                                                       \
            }                                                                                                   \
            V c[3];                                                                                             \
            LOAD(s, c[0], c[1], c[2]);                                                                          \
            for (V& v : c) {                                                                                    \
                v *= k;                                                                                         \
                v = v < one ? v : one; /* std::min(1, v) */                                                     \
                v = (v - e.low) * e.scale;                                                                      \
                v = v < zero ? zero : (one < v ? one : v);                                                      \
            }                                                                                                   \
            const V l = 0.0721f * c[0] + 0.7154f * c[1] + 0.2125f * c[2];                                       \
            for (V& v : c) {                                                                                    \
                v = l + (v - l) * e.lift;                                                                       \
                v = v < zero ? zero : (one < v ? one : v);                                                      \
                v = v * e.alpha * 255.f + 0.5f;                                                                 \
            }                                                                                                   \
            STORE(d, c[0], c[1], c[2]);                                                                         \
        }                                                                                                       \
        for (; x < w; ++x, s += 4, d += 4)                                                                      \
            enhancePixel(s, d, e);                                                                              \
    }

#ifdef INKORA_SSE2
using EffectKernels::parts::F4;

using EffectKernels::parts::load4;
using EffectKernels::parts::opaque4;

// Lanes of 0.5 … 255.5 truncated into opaque pixels.
inline void storeOpaque4(std::uint8_t* d, F4 b, F4 g, F4 r)
{
    // Sets alpha to 255 in all four pixels, so it may only follow a successful opaque4 test.
    EffectKernels::parts::store4(d, b, g, r, 0xFF000000u);
}

// A block that fails the opaque test goes through enhancePixel whole, as do the pixels left at the
// end: a row of 10 is two blocks of four and two single pixels.
INKORA_ENHANCE_ROW(enhanceRowBase, , F4, 4, load4, opaque4, storeOpaque4)
#else
void enhanceRowBase(const std::uint8_t* s, std::uint8_t* d, int w, const Enhance& e)
{
    for (int x = 0; x < w; ++x, s += 4, d += 4)
        enhancePixel(s, d, e);
}
#endif

#ifdef INKORA_AVX2_BUILD
using EffectKernels::parts::F8;

using EffectKernels::parts::load8;
using EffectKernels::parts::opaque8;

INKORA_EXACT_AVX2 INKORA_INLINE void storeOpaque8(std::uint8_t* d, F8 b, F8 g, F8 r)
{
    EffectKernels::parts::store8(d, b, g, r, 0xFF000000u);
}

// Built with AVX2 instructions, so it may be called only after haveAvx2 has said yes. A row of 10
// is one block of eight and two single pixels.
INKORA_ENHANCE_ROW(enhanceRowAvx2, INKORA_EXACT_AVX2, F8, 8, load8, opaque8, storeOpaque8)
#endif
#undef INKORA_ENHANCE_ROW

} // namespace

// Finds the levels by the identity of the pixel storage, not by its contents. The mutex is free
// during the measuring, so other pictures need not wait; two threads may then measure the same
// storage at once and reach the same levels.
CoreImageAutoEnhanceFilter::Levels CoreImageAutoEnhanceFilter::levelsFor(const Image& image)
{
    const std::shared_ptr<PixelStorage>& px = image.pixels();
    {
        std::lock_guard lock(m_mutex);
        // Entries hold weak references and keep no pixels alive; those whose storage is gone are
        // dropped on each call.
        m_cache.erase(std::remove_if(m_cache.begin(), m_cache.end(), [](const Entry& e) { return e.pixels.expired(); }),
                      m_cache.end());
        for (const Entry& e : m_cache)
            if (e.pixels.lock() == px)
                return e.levels;
    }
    Levels levels;
    if (px) {
        const int w = px->width(), h = px->height();
        // At most eight parts and never more than there are rows. Each part fills a histogram of
        // its own, so counting needs no lock.
        const std::size_t parts = std::min<std::size_t>(8, std::size_t(std::max(1, h)));
        std::vector<std::array<std::uint64_t, 256>> hist(parts);
        platform::Dispatch::apply(parts, [&](std::size_t i) {
            hist[i].fill(0);
            // Neighbouring parts share their boundary, so no row is missed or counted twice: 10
            // rows in 4 parts split at 0, 2, 5, 7 and 10.
            const int y0 = int(std::size_t(h) * i / parts), y1 = int(std::size_t(h) * (i + 1) / parts);
            for (int y = y0; y < y1; ++y) {
                const std::uint8_t* s = px->row(y);
                for (int x = 0; x < w; ++x, s += 4)
                    if (s[3])
                        ++hist[i][lum8(s)];
            }
        });
        std::array<std::uint64_t, 256> all{};
        std::uint64_t total = 0;
        for (const auto& hh : hist)
            for (int v = 0; v < 256; ++v)
                all[v] += hh[v], total += hh[v];
        if (total > 0) {
            // Up to this many pixels are ignored at each end, so a few stray dark or bright ones
            // don't set the range. For 1000 pixels clip is 5: with 3 at value 0 and 4 at value 10,
            // the sum reaches 7 there and lo is 10. Below 200 pixels clip is 0 and the outermost
            // used values count.
            const std::uint64_t clip = total / 200; // 0.5 %
            std::uint64_t acc = 0;
            int lo = 0, hi = 255;
            for (lo = 0; lo < 255; ++lo) {
                acc += all[lo];
                if (acc > clip)
                    break;
            }
            acc = 0;
            for (hi = 255; hi > 0; --hi) {
                acc += all[hi];
                if (acc > clip)
                    break;
            }
            // A nearly flat picture, such as lo 100 and hi 106, keeps the default levels;
            // stretching so narrow a range would mostly magnify noise.
            if (hi - lo >= 8) {
                levels.low = lo / 255.f;
                levels.high = hi / 255.f;
            }
        }
    }
    std::lock_guard lock(m_mutex);
    ++m_measured;
    if (px) {
        m_cache.push_back({px, levels});
        // Beyond four entries the one added first goes; a cache hit does not renew an entry's
        // place.
        if (m_cache.size() > 4)
            m_cache.erase(m_cache.begin());
    }
    return levels;
}

// A null or empty picture comes back as it is, while a null result for a real picture means the
// output could not be allocated.
platform::ConstImagePtr CoreImageAutoEnhanceFilter::processImage(const platform::ConstImagePtr& image, int)
{
    if (!image || image->isNull())
        return image;
    const Levels lv = levelsFor(*image);
    const PixelStorage& in = *image->pixels();
    std::shared_ptr<PixelStorage> out = EffectKernels::allocateOutput(in.width(), in.height());
    if (!out)
        return nullptr;
    // The lower bound keeps the division finite if the two levels coincide.
    const Enhance e{lv.low, 1.f / std::max(1e-6f, lv.high - lv.low), kSaturationLift, 255 / 255.f};
    auto row = &enhanceRowBase;
#ifdef INKORA_AVX2_BUILD
    if (EffectKernels::parts::haveAvx2())
        row = &enhanceRowAvx2;
#endif
    const int w = in.width();
    // Each output row depends only on the same input row, so the bands can run in any order or
    // side by side.
    EffectKernels::parts::forRows(in.height(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            row(in.row(y), out->row(y), w, e);
    });
    return Image::create(out, 1.0);
}

} // namespace inkora
