// The grey, invert and exposure kernels take wide paths for runs of opaque pixels;
// every one of the 2^24 opaque colours, and pixels of every alpha mixed into the same
// runs, must come out byte for byte as the per-pixel formula written out here gives.
#include "effects/EffectKernels.h"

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

std::uint8_t to8(float v)
{
    return std::uint8_t(std::min(1.f, std::max(0.f, v)) * 255.f + 0.5f);
}

// The formula of a per-channel or luminance effect on one premultiplied pixel:
// straight colour in float, the effect, stored premultiplied and rounded.
using Colour = std::function<void(float& r, float& g, float& b)>;

void expected(const std::uint8_t* s, std::uint8_t* d, const Colour& effect)
{
    if (s[3] == 0) {
        std::memset(d, 0, 4);
        return;
    }
    const float k = 1.f / float(s[3]);
    float b = std::min(1.f, float(s[0]) * k), g = std::min(1.f, float(s[1]) * k), r = std::min(1.f, float(s[2]) * k);
    const float a = std::min(1.f, std::max(0.f, std::min(1.f, float(s[3]) * (1.f / 255.f))));
    effect(r, g, b);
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
            const std::uint32_t i = std::uint32_t(y) * side + std::uint32_t(x);
            p[0] = std::uint8_t(i), p[1] = std::uint8_t(i >> 8), p[2] = std::uint8_t(i >> 16), p[3] = 255;
        }
    }
    std::mt19937 random(7);
    for (int y = side; y < side + mixedRows; ++y) {
        std::uint8_t* p = px->row(y);
        for (int x = 0; x < side; ++x, p += 4) {
            const unsigned pick = random() % 4;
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
    for (int width : {1, 3, 4, 5, 257}) {
        auto in = PixelStorage::allocate(width, 256);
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
                    const std::uint8_t e = std::uint8_t(int(float(in->row(y)[x]) * k + 0.5f));
                    wrong += out->row(y)[x] != e || same->row(y)[x] != e;
                }
            EXPECT_EQ(wrong, 0);
        }
    }
}
