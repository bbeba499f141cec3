// The shadow blur's large-radius path (three box passes each way, split over the
// workers for large planes) against an exact Gaussian, and read through a pixel
// stride and alpha offset as a shadow reads its shape.
#include "platform/graphics/GraphicsInternal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

using inkora::platform::graphics_internal::gaussianBlurAlpha;

namespace {

constexpr int kW = 1100, kH = 1030; // over a million pixels: the passes are split

// A filled rectangle, a one-pixel vertical line and a diagonal, in the alpha of BGRA pixels.
std::vector<std::uint8_t> shapePixels()
{
    std::vector<std::uint8_t> px(std::size_t(kW) * kH * 4, 0);
    auto set = [&](int x, int y, int a) { px[(std::size_t(y) * kW + x) * 4 + 3] = std::uint8_t(a); };
    for (int y = 200; y < 700; ++y)
        for (int x = 150; x < 520; ++x)
            set(x, y, 255);
    for (int y = 0; y < kH; ++y)
        set(800, y, 200);
    for (int i = 0; i < 900; ++i)
        set(100 + i, 50 + i, 128);
    return px;
}

double exactBlur(const std::vector<std::uint8_t>& px, double sigma, int x, int y)
{
    const int rad = int(std::ceil(4 * sigma));
    std::vector<double> g(std::size_t(2 * rad + 1));
    double total = 0;
    for (int i = -rad; i <= rad; ++i)
        total += g[std::size_t(i + rad)] = std::exp(-(i * i) / (2 * sigma * sigma));
    double sum = 0;
    for (int j = -rad; j <= rad; ++j) {
        const int sy = y + j;
        if (sy < 0 || sy >= kH)
            continue;
        double row = 0;
        for (int i = -rad; i <= rad; ++i) {
            const int sx = x + i;
            if (sx >= 0 && sx < kW)
                row += g[std::size_t(i + rad)] * px[(std::size_t(sy) * kW + sx) * 4 + 3];
        }
        sum += g[std::size_t(j + rad)] * row;
    }
    return sum / (total * total);
}

} // namespace

TEST(ShadowBlur, LargeBlursFollowTheGaussianAcrossThePlane)
{
    const std::vector<std::uint8_t> px = shapePixels();
    for (const double sigma : {6.0, 25.0}) {
        std::vector<std::uint8_t> out;
        const int pad = gaussianBlurAlpha(px.data(), kW, kH, kW * 4, 4, 3, sigma, out);
        ASSERT_GE(pad, int(2 * sigma));
        const int ow = kW + 2 * pad;
        ASSERT_EQ(out.size(), std::size_t(ow) * std::size_t(kH + 2 * pad));
        double worst = 0;
        // Samples on a grid that crosses every worker's strip of rows and of columns.
        for (int y = -pad; y < kH + pad; y += 37)
            for (int x = -pad; x < kW + pad; x += 41) {
                const double want = exactBlur(px, sigma, x, y);
                const double got = out[std::size_t(y + pad) * ow + std::size_t(x + pad)];
                worst = std::max(worst, std::abs(got - want));
            }
        EXPECT_LE(worst, 4.0) << "sigma " << sigma;
        // No seam anywhere (a row or column left out at a strip's edge): neighbours
        // differ by no more than the blurred edge's steepest step, 255 / (sigma √(2π)).
        int step = 0;
        for (int y = 0; y + 1 < kH + 2 * pad; ++y)
            for (int x = 0; x + 1 < ow; ++x) {
                const int v = out[std::size_t(y) * ow + x];
                step = std::max({step, std::abs(v - out[std::size_t(y) * ow + x + 1]),
                                 std::abs(v - out[std::size_t(y + 1) * ow + x])});
            }
        EXPECT_LE(step, int(255 / (sigma * 2.5066) + 3)) << "sigma " << sigma;
        // The corners of the padded plane are beyond every shape's reach.
        EXPECT_EQ(out.front(), 0) << "sigma " << sigma;
        EXPECT_EQ(out.back(), 0) << "sigma " << sigma;
    }
}
