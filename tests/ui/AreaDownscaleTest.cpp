/*
 * Compares the area downscaler with a slow, direct calculation of the same mean. One helper makes
 * a repeatable noisy or flat picture, the other weighs each source pixel by how much of it lies
 * under a new pixel. Both tests walk over all output channels, keep the largest difference and
 * allow one level for rounding. The second test reaches the downscaler through the fitting resize
 * instead of calling it directly.
 */
#include "platform/graphics/Image.h"
#include "ui/AreaDownscale.h"
#include "ui/Helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace inkora;
using inkora::platform::Image;
using inkora::platform::ImagePtr;
using inkora::platform::PixelStorage;

namespace {

// Premultiplied pixels that change from one to the next (no channel above alpha).
ImagePtr busy(int w, int h, bool flat = false)
{
    auto s = PixelStorage::allocate(w, h);
    // A fixed seed gives the same picture on each run, so a failure can be repeated. The unsigned
    // arithmetic wraps by definition.
    std::uint32_t seed = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = s->row(y) + x * 4;
            seed = seed * 1103515245u + 12345u;
            const std::uint8_t a = flat ? 200 : std::uint8_t(seed >> 24);
            p[3] = a;
            // Scaling by a / 255 keeps colour at or below alpha: raw 255 with alpha 100 becomes
            // 100. The flat picture is 40, 100, 160 with alpha 200.
            for (int c = 0; c < 3; ++c)
                p[c] = flat ? std::uint8_t(40 + 60 * c) : std::uint8_t(((seed >> (8 * c)) & 0xff) * a / 255);
        }
    return Image::create(s);
}

// The exact mean of the source area under new pixel (x, y), channel c.
double areaMean(const Image& src, int dw, int dh, int x, int y, int c)
{
    // Source pixels per new pixel, usually not whole: 97 to 50 gives 1.94.
    const double sx = double(src.pixelWidth()) / dw, sy = double(src.pixelHeight()) / dh;
    double sum = 0;
    // The upper bound is clamped because rounding in (y + 1) * sy could push the ceiling one row
    // past the end.
    for (int j = int(std::floor(y * sy)); j < std::min(src.pixelHeight(), int(std::ceil((y + 1) * sy))); ++j) {
        const double cy = std::min((y + 1) * sy, j + 1.0) - std::max(y * sy, double(j));
        for (int i = int(std::floor(x * sx)); i < std::min(src.pixelWidth(), int(std::ceil((x + 1) * sx))); ++i) {
            // Overlap of source pixel i with the area. With a factor of 1.94, new pixel 1 covers
            // 1.94 to 3.88, so pixels 1, 2 and 3 weigh 0.06, 1 and 0.88.
            const double cx = std::min((x + 1) * sx, i + 1.0) - std::max(x * sx, double(i));
            sum += cx * cy * src.pixels()->row(j)[i * 4 + c];
        }
    }
    // The weights add up to the area sx * sy, so dividing by it gives the mean.
    return sum / (sx * sy);
}

} // namespace

TEST(AreaDownscale, EachPixelIsTheMeanOfItsSourceArea)
{
    struct Case {
        int sw, sh, dw, dh;
        bool mirrorDown;
    };
    const Case cases[] = {
        {97, 61, 50, 31, false}, // just under half, uneven borders
        {300, 200, 128, 85, true},
        {45, 30, 3, 2, false},   // wide areas
        {17, 5, 1, 1, false},
        {12, 9, 12, 9, false},   // the same size: a copy
        {40, 30, 39, 7, false},  // barely narrower, much lower
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh);
        const ImagePtr src = busy(c.sw, c.sh);
        const ImagePtr out = areaDownscaledImage(*src, c.dw, c.dh, c.mirrorDown);
        ASSERT_TRUE(out);
        ASSERT_EQ(out->pixelWidth(), c.dw);
        ASSERT_EQ(out->pixelHeight(), c.dh);
        int worst = 0;
        for (int y = 0; y < c.dh; ++y)
            for (int x = 0; x < c.dw; ++x)
                for (int ch = 0; ch < 4; ++ch) {
                    // A mirrored result stores its rows bottom first: with 85 rows, the mean for y
                    // 0 is found in row 84.
                    const int got = out->pixels()->row(c.mirrorDown ? c.dh - 1 - y : y)[x * 4 + ch];
                    worst = std::max(worst, int(std::abs(got - std::lround(areaMean(*src, c.dw, c.dh, x, y, ch)))));
                }
        EXPECT_LE(worst, 1);

        // A flat picture keeps its exact value everywhere.
        const ImagePtr flat = areaDownscaledImage(*busy(c.sw, c.sh, true), c.dw, c.dh);
        ASSERT_TRUE(flat);
        for (int y = 0; y < c.dh; ++y)
            for (int x = 0; x < c.dw; ++x) {
                const std::uint8_t* p = flat->pixels()->row(y) + x * 4;
                // Exact equality, unlike the noisy check: weights that did not add up to one would
                // shift a constant colour.
                ASSERT_TRUE(p[0] == 40 && p[1] == 100 && p[2] == 160 && p[3] == 200) << x << "," << y;
            }
    }

    // Only shrinking.
    const ImagePtr src = busy(10, 8);
    // One pixel too wide is refused even though the height is unchanged; a zero target and an
    // empty source give null as well.
    EXPECT_FALSE(areaDownscaledImage(*src, 11, 8));
    EXPECT_FALSE(areaDownscaledImage(*src, 10, 0));
    EXPECT_FALSE(areaDownscaledImage(Image(), 1, 1));
}

// The fitting resize shrinks a large picture by the same area mean.
TEST(AreaDownscale, FittingResizeOfALargePicture)
{
    const ImagePtr src = busy(400, 300);
    const ImagePtr out = Helpers::resizeImage(src, QSizeF(205, 205));
    ASSERT_TRUE(out);
    // The width limits the fit: 205 / 400 is 0.5125, and 300 * 0.5125 = 153.75 rounds to 154.
    ASSERT_EQ(QSize(out->pixelWidth(), out->pixelHeight()), QSize(205, 154));
    int worst = 0;
    for (int y = 0; y < 154; ++y)
        for (int x = 0; x < 205; ++x)
            for (int ch = 0; ch < 4; ++ch)
                worst = std::max(worst, int(std::abs(out->pixels()->row(y)[x * 4 + ch] -
                                                     std::lround(areaMean(*src, 205, 154, x, y, ch)))));
    EXPECT_LE(worst, 1);
}
