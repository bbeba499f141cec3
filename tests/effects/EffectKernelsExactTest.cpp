// The grey, invert and exposure kernels take wide paths for runs of opaque pixels;
// every one of the 2^24 opaque colours, and pixels of every alpha mixed into the same
// runs, must come out byte for byte as the per-pixel formula written out here gives.
#include "effects/CoreImageFilter.h"
#include "effects/EffectKernels.h"
#include "effects/EffectKernelsParts.h"
#include "platform/graphics/Image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>

using namespace inkora;
using platform::PixelStorage;

namespace {

// Clamping comes first, so the cast sees 0.5 to 255.5 and truncation rounds to nearest with halves
// going up: 0.5 gives 127.5 + 0.5 = 128.
std::uint8_t to8(float v)
{
    return std::uint8_t(std::min(1.f, std::max(0.f, v)) * 255.f + 0.5f);
}

// The formula of a per-channel or luminance effect on one premultiplied pixel:
// straight colour in float, the effect, stored premultiplied and rounded.
using Colour = std::function<void(float& r, float& g, float& b)>;

// Bytes are blue, green, red, alpha. A transparent pixel gives four zeros without running the
// effect, since 1 / alpha has no finite value there; otherwise the colour is divided by alpha,
// changed by the effect, clamped and multiplied by alpha again.
void expected(const std::uint8_t* s, std::uint8_t* d, const Colour& effect)
{
    if (s[3] == 0) {
        std::memset(d, 0, 4);
        return;
    }
    // Multiplying by a rounded reciprocal can differ in the last bit from a direct division, so
    // the order of these float steps is part of the formula when bytes are compared exactly. The
    // minimum stops rounding from taking a channel above 1.
    const float k = 1.f / float(s[3]);
    float b = std::min(1.f, float(s[0]) * k), g = std::min(1.f, float(s[1]) * k), r = std::min(1.f, float(s[2]) * k);
    const float a = std::min(1.f, std::max(0.f, std::min(1.f, float(s[3]) * (1.f / 255.f))));
    effect(r, g, b);
    // An effect may leave the 0 to 1 range, and clamping before the multiplication by alpha keeps
    // colour at most alpha. Exposure +0.7 turns 0.8 into about 1.3; at alpha 128 the stored byte
    // is 128, where clamping afterwards would give 166.
    auto c = [a](float v) { return std::min(1.f, std::max(0.f, v)) * a; };
    d[0] = to8(c(b));
    d[1] = to8(c(g));
    d[2] = to8(c(r));
    d[3] = to8(a);
}

// Every opaque colour, 4096 × 4096, then rows where runs of four mix opaque pixels
// with pixels of any alpha (their colour at most their alpha, as premultiplied is).
std::shared_ptr<PixelStorage> everyColour()
{
    constexpr int side = 4096, mixedRows = 64;
    auto px = PixelStorage::allocate(side, side + mixedRows);
    for (int y = 0; y < side; ++y) {
        std::uint8_t* p = px->row(y);
        for (int x = 0; x < side; ++x, p += 4) {
            // The index counts from 0 to 2^24 - 1 and its three bytes become the channels, so no
            // colour repeats or is left out. Column 5 of row 1 has index 4101, or 0x1005: blue 5,
            // green 16, red 0.
            const std::uint32_t i = std::uint32_t(y) * side + std::uint32_t(x);
            p[0] = std::uint8_t(i), p[1] = std::uint8_t(i >> 8), p[2] = std::uint8_t(i >> 16), p[3] = 255;
        }
    }
    std::mt19937 random(7);
    for (int y = side; y < side + mixedRows; ++y) {
        std::uint8_t* p = px->row(y);
        for (int x = 0; x < side; ++x, p += 4) {
            const unsigned pick = random() % 4;
            // About a quarter of the pixels are opaque, a quarter transparent and half take an
            // alpha from 0 to 255, so groups of four that are wholly opaque and groups that are
            // mixed are likely in the same row.
            const int a = pick == 0 ? 255 : pick == 1 ? 0 : int(random() % 256);
            for (int c = 0; c < 3; ++c)
                p[c] = std::uint8_t(a ? random() % unsigned(a + 1) : 0);
            p[3] = std::uint8_t(a);
        }
    }
    return px;
}

} // namespace

TEST(EffectKernelsExact, GreyInvertAndExposureMatchTheirFormulaOnEveryColour)
{
    const auto in = everyColour();
    auto out = PixelStorage::allocate(in->width(), in->height());
    struct Case {
        const char* name;
        GpuFilterKind kind;
        double exposure;
        Colour effect;
    };
    const float lr = 0.2125f, lg = 0.7154f, lb = 0.0721f;
    // The exposure factor is 2 to the power of the parameter, computed in double and then
    // narrowed: about 1.62 for +0.7, which drives bright channels past 1, and about 0.41 for -1.3,
    // which cannot clip.
    const Case cases[] = {
        {"grey", GpuFilterKind::Grayscale, 0,
         [=](float& r, float& g, float& b) { r = g = b = r * lr + g * lg + b * lb; }},
        {"invert", GpuFilterKind::ColorInvert, 0,
         [](float& r, float& g, float& b) { r = 1.f - r, g = 1.f - g, b = 1.f - b; }},
        {"exposure +0.7", GpuFilterKind::Exposure, 0.7,
         [k = float(std::pow(2.0, 0.7))](float& r, float& g, float& b) { r *= k, g *= k, b *= k; }},
        {"exposure -1.3", GpuFilterKind::Exposure, -1.3,
         [k = float(std::pow(2.0, -1.3))](float& r, float& g, float& b) { r *= k, g *= k, b *= k; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GpuFilterParameters p;
        p.exposure = c.exposure;
        EffectKernels::render(c.kind, p, *in, *out);
        long wrong = 0;
        int firstX = -1, firstY = -1;
        for (int y = 0; y < in->height(); ++y) {
            const std::uint8_t* s = in->row(y);
            const std::uint8_t* o = out->row(y);
            for (int x = 0; x < in->width(); ++x, s += 4, o += 4) {
                std::uint8_t e[4];
                expected(s, e, c.effect);
                if (std::memcmp(e, o, 4) != 0 && wrong++ == 0)
                    firstX = x, firstY = y;
            }
        }
        EXPECT_EQ(wrong, 0) << "first at " << firstX << ", " << firstY;
    }
}

// The opacity effect scales every component, in place or into another picture, of any
// width (the wide path takes sixteen bytes at a time and leaves a tail).
TEST(EffectKernelsExact, OpacityScalesEveryComponentAsItsFormula)
{
    // Rows are 4, 12, 16, 20 and 1028 bytes long: shorter than one sixteen-byte step, exactly one,
    // one with four bytes over, and 64 steps with four over.
    for (int width : {1, 3, 4, 5, 257}) {
        auto in = PixelStorage::allocate(width, 256);
        // With 256 rows, stepping by one down a column puts each byte value once in each byte
        // column, so the wide loop and the tail both meet the full range.
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < width * 4; ++x)
                in->row(y)[x] = std::uint8_t((y + x * 7) % 256);
        for (double opacity : {0.0, 0.37, 0.5, 0.999, 1.0}) {
            SCOPED_TRACE(testing::Message() << "width " << width << ", opacity " << opacity);
            const float k = float(opacity);
            auto out = PixelStorage::allocate(width, 256);
            EffectKernels::multiplyAlpha(*in, *out, opacity);
            auto same = PixelStorage::allocate(width, 256);
            for (int y = 0; y < 256; ++y)
                std::memcpy(same->row(y), in->row(y), std::size_t(width) * 4);
            EffectKernels::multiplyAlpha(*same, *same, opacity);
            int wrong = 0;
            for (int y = 0; y < 256; ++y)
                for (int x = 0; x < width * 4; ++x) {
                    // No clamp is needed, as a factor from 0 to 1 keeps the sum at 255.5 or below.
                    // Halves round up: byte 3 at opacity 0.5 gives 1.5 + 0.5 = 2.
                    const std::uint8_t e = std::uint8_t(int(float(in->row(y)[x]) * k + 0.5f));
                    wrong += out->row(y)[x] != e || same->row(y)[x] != e;
                }
            EXPECT_EQ(wrong, 0);
        }
    }
}

// The colour effects that mix the channels run opaque pixels in lanes of several
// pixels (SSE2 and AVX2 builds); every opaque colour, and the mixed rows, must come
// out of either build byte for byte as the per-pixel formula gives.
TEST(EffectKernelsExact, ChannelMixingEffectsMatchTheirFormulaOnEveryColour)
{
    const auto in = everyColour();
    auto out = PixelStorage::allocate(in->width(), in->height());
    const float lr = 0.2125f, lg = 0.7154f, lb = 0.0721f;
    struct Case {
        const char* name;
        GpuFilterKind kind;
        std::function<void(GpuFilterParameters&)> set;
        std::function<Colour(const GpuFilterParameters&)> effect;
    };
    auto sepia = [](const GpuFilterParameters& p) -> Colour {
        return [k = float(p.intensity)](float& r, float& g, float& b) {
            // The three mixes are taken before r, g and b change, since each needs the original
            // colour. White mixes to 1.2, 1.0 and 0.8; at strength 1 red is clamped later, giving
            // bytes 255, 255 and 204.
            const float sr = 0.3588f * r + 0.7044f * g + 0.1368f * b;
            const float sg = 0.2990f * r + 0.5870f * g + 0.1140f * b;
            const float sb = 0.2392f * r + 0.4696f * g + 0.0912f * b;
            r += (sr - r) * k, g += (sg - g) * k, b += (sb - b) * k;
        };
    };
    auto hue = [](const GpuFilterParameters& p) -> Colour {
        // fmod keeps the sign, so -200 stays -200 and the angle is about -3.49 radians. Sine and
        // cosine are computed in double once per case and only then narrowed to float.
        const double rad = std::fmod(p.hue, 360.0) * M_PI / 180.0;
        return [cs = float(std::cos(rad)), sn = float(std::sin(rad))](float& r, float& g, float& b) {
            const float Y = 0.299f * r + 0.587f * g + 0.114f * b;
            const float I = 0.595716f * r - 0.274453f * g - 0.321263f * b;
            const float Q = 0.211456f * r - 0.522591f * g + 0.311135f * b;
            const float I2 = I * cs + Q * sn, Q2 = Q * cs - I * sn;
            r = Y + 0.9563f * I2 + 0.6210f * Q2;
            g = Y - 0.2721f * I2 - 0.6474f * Q2;
            b = Y - 1.1070f * I2 + 1.7046f * Q2;
        };
    };
    auto tint = [=](const GpuFilterParameters& p) -> Colour {
        const float fr = float(p.color[0]), fg = float(p.color[1]), fb = float(p.color[2]), k = float(p.intensity);
        return [=](float& r, float& g, float& b) {
            const float l = r * lr + g * lg + b * lb;
            // Below half brightness the product is doubled, above it the inverse product is, and
            // at 0.5 both branches give f, so there is no jump. For f = 0.6, a luminance of 0.25
            // gives 0.3 and 0.75 gives 0.8.
            auto overlay = [l](float f) { return l < 0.5f ? 2.f * l * f : 1.f - 2.f * (1.f - l) * (1.f - f); };
            r = r + (overlay(fr) - r) * k, g = g + (overlay(fg) - g) * k, b = b + (overlay(fb) - b) * k;
        };
    };
    auto saturation = [=](const GpuFilterParameters& p) -> Colour {
        return [=, s = float(p.saturation)](float& r, float& g, float& b) {
            const float l = r * lr + g * lg + b * lb;
            // Channels move away from the luminance when the factor is above 1. Pure red at 1.7
            // has luminance 0.2125 and becomes about 1.55 in red and -0.15 in the others, which
            // expected() clamps to 1 and 0.
            r = l + (r - l) * s, g = l + (g - l) * s, b = l + (b - l) * s;
        };
    };
    const Case cases[] = {
        {"sepia", GpuFilterKind::Sepia, [](GpuFilterParameters& p) { p.intensity = 1; }, sepia},
        {"sepia 0.35", GpuFilterKind::Sepia, [](GpuFilterParameters& p) { p.intensity = 0.35; }, sepia},
        {"hue 90", GpuFilterKind::Hue, [](GpuFilterParameters& p) { p.hue = 90; }, hue},
        {"hue -200", GpuFilterKind::Hue, [](GpuFilterParameters& p) { p.hue = -200; }, hue},
        {"tint", GpuFilterKind::MonochromeTint,
         [](GpuFilterParameters& p) { p.intensity = 1, p.color[0] = 0.6, p.color[1] = 0.45, p.color[2] = 0.3; }, tint},
        {"tint 0.4", GpuFilterKind::MonochromeTint,
         [](GpuFilterParameters& p) { p.intensity = 0.4, p.color[0] = 0.1, p.color[1] = 0.9, p.color[2] = 0.5; }, tint},
        {"saturation 1.7", GpuFilterKind::Saturation, [](GpuFilterParameters& p) { p.saturation = 1.7; }, saturation},
    };
    for (bool baseline : {false, true}) {
        EffectKernels::parts::setBaselineLoopsOnly(baseline);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (baseline ? ", baseline loops" : ""));
            GpuFilterParameters p;
            c.set(p);
            EffectKernels::render(c.kind, p, *in, *out);
            const Colour effect = c.effect(p);
            long wrong = 0;
            int firstX = -1, firstY = -1;
            for (int y = 0; y < in->height(); ++y) {
                const std::uint8_t* s = in->row(y);
                const std::uint8_t* o = out->row(y);
                for (int x = 0; x < in->width(); ++x, s += 4, o += 4) {
                    std::uint8_t e[4];
                    expected(s, e, effect);
                    if (std::memcmp(e, o, 4) != 0 && wrong++ == 0)
                        firstX = x, firstY = y;
                }
            }
            EXPECT_EQ(wrong, 0) << "first at " << firstX << ", " << firstY;
        }
    }
    // The setting would carry over to later tests in the same process, so it is put back to false.
    // A failed EXPECT does not leave the function, so this line is still reached after mismatches.
    EffectKernels::parts::setBaselineLoopsOnly(false);
}

// Sharpen and emboss take two pixels a step in the AVX2 build; with their neighbours
// (edges repeated) every pixel of a picture of every alpha must come out as the
// per-pixel formula gives, in either build, at widths that leave a tail.
TEST(EffectKernelsExact, SharpenAndEmbossMatchTheirFormula)
{
    auto straight = [](const std::uint8_t* s, float v[4]) {
        // Transparent neighbours count as black with alpha 0: a factor of 0 replaces the
        // reciprocal, which would otherwise turn 0 times infinity into NaN and spread to the
        // pixels around.
        const float k = s[3] ? 1.f / float(s[3]) : 0.f;
        for (int c = 0; c < 3; ++c)
            v[c] = std::min(1.f, float(s[c]) * k);
        v[3] = std::min(1.f, float(s[3]) * (1.f / 255.f));
    };
    auto store = [](const float v[4], std::uint8_t* d) {
        const float a = std::min(1.f, std::max(0.f, v[3]));
        for (int c = 0; c < 3; ++c)
            d[c] = to8(std::min(1.f, std::max(0.f, v[c])) * a);
        d[3] = to8(a);
    };
    std::mt19937 random(3);
    for (int width : {1, 2, 7, 300}) {
        const int height = 40;
        auto in = PixelStorage::allocate(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                std::uint8_t* p = in->row(y) + 4 * x;
                const unsigned pick = random() % 3;
                const int a = pick == 0 ? 255 : int(random() % 256);
                for (int c = 0; c < 3; ++c)
                    p[c] = std::uint8_t(a ? random() % unsigned(a + 1) : 0);
                p[3] = std::uint8_t(a);
            }
        // Coordinates outside the picture are clamped to the nearest row and column, so (-1, -1)
        // reads pixel (0, 0) and the borders need no code of their own.
        auto at = [&](int x, int y, float v[4]) {
            straight(in->row(std::clamp(y, 0, height - 1)) + 4 * std::clamp(x, 0, width - 1), v);
        };
        for (bool baseline : {false, true})
            for (bool sharpen : {true, false})
                for (double k : {0.0, 0.8, -1.4, 3.0}) {
                    SCOPED_TRACE(testing::Message() << (sharpen ? "sharpen " : "emboss ") << k << ", width " << width
                                                    << (baseline ? ", baseline loops" : ""));
                    EffectKernels::parts::setBaselineLoopsOnly(baseline);
                    GpuFilterParameters p;
                    p.sharpness = k, p.intensity = k;
                    auto out = PixelStorage::allocate(width, height);
                    EffectKernels::render(sharpen ? GpuFilterKind::Sharpen : GpuFilterKind::Emboss, p, *in, *out);
                    const float f = float(k);
                    int wrong = 0;
                    for (int y = 0; y < height; ++y)
                        for (int x = 0; x < width; ++x) {
                            float c[4], l[4], r[4], a[4], b[4], al[4], br[4], v[4];
                            at(x, y, c), at(x - 1, y, l), at(x + 1, y, r), at(x, y - 1, a), at(x, y + 1, b);
                            at(x - 1, y - 1, al), at(x + 1, y + 1, br);
                            // In both formulas the weights add up to 1, so a flat area is
                            // unchanged. Sharpening at 0.8 weighs the centre 4.2 and the four
                            // neighbours -0.8 each; emboss adds a difference along the diagonal
                            // whose own weights cancel.
                            for (int i = 0; i < 4; ++i)
                                v[i] = sharpen ? c[i] * (1.f + 4.f * f) - (l[i] + r[i] + a[i] + b[i]) * f
                                               : c[i] + f * (-2.f * al[i] - a[i] - l[i] + r[i] + b[i] + 2.f * br[i]);
                            // The loop also filters the alpha, and this puts the centre's own
                            // alpha back, so the picture keeps its outline and a transparent pixel
                            // stays four zeros.
                            v[3] = c[3];
                            std::uint8_t e[4];
                            store(v, e);
                            wrong += std::memcmp(e, out->row(y) + 4 * x, 4) != 0;
                        }
                    EXPECT_EQ(wrong, 0);
                }
    }
    EffectKernels::parts::setBaselineLoopsOnly(false);
}

// Auto-enhance runs opaque pixels in lanes too: every opaque colour and the mixed rows
// come out of either build as its per-pixel formula gives with the picture's levels.
TEST(EffectKernelsExact, AutoEnhanceMatchesItsFormulaOnEveryColour)
{
    // The levels of every colour clip the darkest and lightest 0.5 %: the stretch
    // clips at both ends.
    const auto pixels = everyColour();
    const platform::ImagePtr picture = platform::Image::create(pixels);
    for (bool baseline : {false, true}) {
        SCOPED_TRACE(baseline ? "baseline loops" : "fastest loops");
        EffectKernels::parts::setBaselineLoopsOnly(baseline);
        CoreImageAutoEnhanceFilter filter;
        const CoreImageAutoEnhanceFilter::Levels lv = filter.levelsFor(*picture);
        const platform::ConstImagePtr out = filter.processImage(picture, 0);
        ASSERT_TRUE(out && out->pixels());
        // The lower limit on the range keeps the division finite when low and high coincide, as
        // they can in a picture of one colour.
        const float scale = 1.f / std::max(1e-6f, lv.high - lv.low);
        long wrong = 0;
        for (int y = 0; y < pixels->height(); ++y) {
            const std::uint8_t* s = pixels->row(y);
            const std::uint8_t* o = out->pixels()->row(y);
            for (int x = 0; x < pixels->width(); ++x, s += 4, o += 4) {
                std::uint8_t e[4] = {0, 0, 0, 0};
                if (s[3]) {
                    const float a = s[3] / 255.f, k = 1.f / float(s[3]);
                    float c[3];
                    for (int j = 0; j < 3; ++j)
                        c[j] = std::clamp((std::min(1.f, s[j] * k) - lv.low) * scale, 0.f, 1.f);
                    // The channels are in byte order here, blue first, so the luminance weights
                    // appear in reverse of the red, green, blue order used above.
                    const float l = 0.0721f * c[0] + 0.7154f * c[1] + 0.2125f * c[2];
                    for (int j = 0; j < 3; ++j)
                        e[j] = std::uint8_t(
                            std::clamp(l + (c[j] - l) * CoreImageAutoEnhanceFilter::kSaturationLift, 0.f, 1.f) * a *
                                255.f +
                            0.5f);
                    e[3] = s[3];
                }
                wrong += std::memcmp(e, o, 4) != 0;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
    EffectKernels::parts::setBaselineLoopsOnly(false);
}

// A large output's block is handed out again once its picture is freed: two outputs
// alive at once never share bytes, and a block freed at one size serves no other.
TEST(EffectKernelsExact, LargeOutputsShareNoBytesWhileAlive)
{
    auto filled = [](PixelStorage& px, std::uint8_t v) {
        for (int y = 0; y < px.height(); ++y)
            std::memset(px.row(y), v, std::size_t(px.width()) * 4);
    };
    auto holds = [](const PixelStorage& px, std::uint8_t v) {
        for (int y = 0; y < px.height(); ++y)
            for (int x = 0; x < px.width() * 4; ++x)
                if (px.row(y)[x] != v)
                    return false;
        return true;
    };
    for (int round = 0; round < 3; ++round) {
        auto a = EffectKernels::allocateOutput(1536, 1024);
        auto b = EffectKernels::allocateOutput(1536, 1024);
        ASSERT_TRUE(a && b);
        // Both are written before the first is read: if the two shared bytes, the second fill
        // would show through as 0x22.
        filled(*a, 0x11);
        filled(*b, 0x22);
        EXPECT_TRUE(holds(*a, 0x11));
        // Freeing the first while the second is alive gives the third request, of equal size, a
        // block it may reuse; filling it must then leave the second untouched.
        a.reset();
        auto c = EffectKernels::allocateOutput(1536, 1024);
        ASSERT_TRUE(c);
        filled(*c, 0x33);
        EXPECT_TRUE(holds(*b, 0x22));
        // A block of 6 MiB is now free and the next request needs 12 MiB. Writing each row of it
        // and then reading both pictures shows whether it was given too little room.
        b.reset();
        // A larger picture after a smaller block was freed gets room for all its rows.
        auto d = EffectKernels::allocateOutput(2048, 1536);
        ASSERT_TRUE(d);
        filled(*d, 0x44);
        EXPECT_TRUE(holds(*c, 0x33));
        EXPECT_TRUE(holds(*d, 0x44));
    }
}
