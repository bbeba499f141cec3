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

// The box passes are exact sums over zeros beyond the plane, so shifting the shape
// shifts the blur exactly (the shape's pixels land in every position of a vector step,
// and near the plane's edges, in both directions), and a symmetric shape stays so.
TEST(ShadowBlur, BoxPassesFollowShiftsAndSymmetry)
{
    struct Plane {
        int w, h;
        std::vector<std::uint8_t> px; // alpha at byte 3 of 4
    };
    auto blank = [](int w, int h) { return Plane{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4, 0)}; };
    auto blur = [](const Plane& p, double sigma, int* pad) {
        std::vector<std::uint8_t> out;
        *pad = gaussianBlurAlpha(p.px.data(), p.w, p.h, p.w * 4, 4, 3, sigma, out);
        return out;
    };
    // A patch of varied values, with full and empty pixels next to each other; planes of
    // odd sizes, so that they have a centre pixel.
    const int pw = 21, ph = 13;
    std::vector<std::uint8_t> patch(std::size_t(pw) * ph);
    for (std::size_t i = 0; i < patch.size(); ++i)
        patch[i] = std::uint8_t(i % 7 == 0 ? 255 : i % 5 == 0 ? 0 : (i * 73) % 256);
    auto place = [&](Plane& p, int x0, int y0) {
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x)
                p.px[(std::size_t(y0 + y) * p.w + x0 + x) * 4 + 3] = patch[std::size_t(y) * pw + x];
    };
    for (const double sigma : {2.5, 7.0, 30.0}) {
        for (const auto& [w, h] : {std::pair{45, 37}, std::pair{301, 61}}) {
            SCOPED_TRACE(testing::Message() << "sigma " << sigma << " plane " << w << "x" << h);
            Plane a = blank(w, h);
            place(a, 0, 0);
            int pad = 0;
            const auto base = blur(a, sigma, &pad);
            const int ow = w + 2 * pad, oh = h + 2 * pad;
            ASSERT_EQ(base.size(), std::size_t(ow) * std::size_t(oh));
            // Shifted by every offset up to 17 across, and down.
            for (int dx = 0; dx <= std::min(17, w - pw); ++dx)
                for (int dy : {0, 3, 17}) {
                    if (dx == 0 && dy == 0)
                        continue;
                    Plane s = blank(w, h);
                    place(s, dx, dy);
                    int spad = 0;
                    const auto shifted = blur(s, sigma, &spad);
                    ASSERT_EQ(spad, pad);
                    for (int y = 0; y + dy < oh; ++y)
                        for (int x = 0; x + dx < ow; ++x)
                            ASSERT_EQ(shifted[std::size_t(y + dy) * ow + x + dx], base[std::size_t(y) * ow + x])
                                << "shift " << dx << "," << dy << " at " << x << "," << y;
                }
            // A shape symmetric about the plane's centre blurs to one symmetric too (each
            // box is centred on its pixel).
            Plane c = blank(w, h);
            for (int y = h / 2 - 5; y <= h / 2 + 5; ++y)
                for (int x = w / 2 - 9; x <= w / 2 + 9; ++x)
                    c.px[(std::size_t(y) * w + x) * 4 + 3] = std::uint8_t(std::abs(x - w / 2) % 3 == 0 ? 255 : 90);
            int cpad = 0;
            const auto centred = blur(c, sigma, &cpad);
            ASSERT_EQ(cpad, pad);
            for (int y = 0; y < oh; ++y)
                for (int x = 0; x < ow; ++x) {
                    const std::uint8_t v = centred[std::size_t(y) * ow + x];
                    ASSERT_EQ(v, centred[std::size_t(y) * ow + (ow - 1 - x)]) << x << "," << y;
                    ASSERT_EQ(v, centred[std::size_t(oh - 1 - y) * ow + x]) << x << "," << y;
                }
            EXPECT_GT(centred[std::size_t(oh / 2) * ow + ow / 2], 0);
        }
    }
}
