// The blend screen's full-size picture: black base, the lower picture, the upper one
// through the stretched mask, offsets, opacities and the stored row order.
#include "effects/BlendCompose.h"

#include <gtest/gtest.h>

#include <QImage>

using namespace inkora;

namespace {

constexpr int kSide = 8;

// A picture whose top half is red and bottom half green, stored as given.
platform::ImagePtr halves(bool bottomRowFirst)
{
    QImage q(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            q.setPixel(x, y, y < kSide / 2 ? qRgb(200, 0, 0) : qRgb(0, 200, 0));
    return platform::Image::fromQImage(bottomRowFirst ? q.mirrored(false, true) : q);
}

platform::ImagePtr solid(QRgb c, int w = kSide, int h = kSide)
{
    QImage q(w, h, QImage::Format_ARGB32_Premultiplied);
    q.fill(c);
    return platform::Image::fromQImage(q);
}

// A 4 × 4 mask, opaque only in its top-left quadrant (upright).
platform::ImagePtr quadrantMask()
{
    QImage q(4, 4, QImage::Format_ARGB32_Premultiplied);
    q.fill(Qt::transparent);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            q.setPixel(x, y, qRgba(255, 255, 255, 255));
    return platform::Image::fromQImage(q);
}

// The composed picture's pixel (x, y) as it is seen (top row first in storage).
QRgb at(const platform::ImagePtr& image, int x, int y)
{
    return image->qimage().pixel(x, y);
}

void expectNear(QRgb got, int r, int g, int b, const char* where)
{
    EXPECT_NEAR(qRed(got), r, 2) << where;
    EXPECT_NEAR(qGreen(got), g, 2) << where;
    EXPECT_NEAR(qBlue(got), b, 2) << where;
    EXPECT_EQ(qAlpha(got), 255) << where;
}

BlendComposeInput standard()
{
    BlendComposeInput in;
    in.image1 = halves(true); // a foreground layer: bottom row first
    in.image2 = solid(qRgb(0, 0, 200));
    in.mask = quadrantMask();
    return in;
}

} // namespace

TEST(BlendCompose, UnchangedIsBlackThenHalfPicture2ThenHalfPicture1InsideTheMask)
{
    const platform::ImagePtr out = composeBlend(standard());
    ASSERT_TRUE(out);
    EXPECT_EQ(out->pixelWidth(), kSide);
    EXPECT_EQ(out->orientation(), platform::ImageOrientation::DownMirrored);
    // Top-left quadrant: picture 1 upright (red on top) at 50 % over 50 % blue.
    expectNear(at(out, 1, 1), 100, 0, 50, "mask, top half");
    // Outside the mask only picture 2 at 50 % over black.
    expectNear(at(out, 6, 1), 0, 0, 100, "outside, top");
    expectNear(at(out, 1, 6), 0, 0, 100, "outside, bottom");
    // No pixel is transparent.
    const QImage q = out->qimage();
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            ASSERT_EQ(qAlpha(q.pixel(x, y)), 255) << x << "," << y;
}

TEST(BlendCompose, SwapPutsTheMaskOnPicture2)
{
    BlendComposeInput in = standard();
    in.backgroundOnTop = true;
    const platform::ImagePtr out = composeBlend(in);
    ASSERT_TRUE(out);
    // Inside: red 50 % then blue 50 % over it; outside: red (top) or green (bottom) 50 %.
    expectNear(at(out, 1, 1), 50, 0, 100, "mask");
    expectNear(at(out, 6, 1), 100, 0, 0, "outside, top");
    expectNear(at(out, 6, 6), 0, 100, 0, "outside, bottom");
}

TEST(BlendCompose, OpacitiesOffsetsAndAMissingMask)
{
    struct Case {
        const char* name;
        double alpha1, alpha2;
        QPointF offset1;
        bool noMask;
        QPoint probe;
        int r, g, b;
    } cases[] = {
        {"picture 1 invisible", 0.0, 0.5, {}, false, {1, 1}, 0, 0, 100},
        {"picture 1 opaque", 1.0, 0.5, {}, false, {1, 1}, 200, 0, 0},
        {"picture 2 invisible", 0.5, 0.0, {}, false, {6, 6}, 0, 0, 0},
        {"picture 2 opaque", 0.5, 1.0, {}, false, {6, 6}, 0, 0, 200},
        // The mask moves with the top picture: its quadrant is now at x 4..7.
        {"dragged top, moved mask", 1.0, 0.5, {4, 0}, false, {5, 1}, 200, 0, 0},
        {"dragged top, old place", 1.0, 0.5, {4, 0}, false, {1, 1}, 0, 0, 100},
        {"no mask shows the lower picture only", 1.0, 0.5, {}, true, {1, 1}, 0, 0, 100},
    };
    for (const Case& c : cases) {
        BlendComposeInput in = standard();
        in.alpha1 = c.alpha1;
        in.alpha2 = c.alpha2;
        in.offset1 = c.offset1;
        if (c.noMask)
            in.mask = nullptr;
        const platform::ImagePtr out = composeBlend(in);
        ASSERT_TRUE(out) << c.name;
        expectNear(at(out, c.probe.x(), c.probe.y()), c.r, c.g, c.b, c.name);
    }
    EXPECT_FALSE(composeBlend(BlendComposeInput{}));
}

TEST(BlendCompose, TheMaskIsStretchedWithoutKeepingItsAspect)
{
    const QImage m = stretchBlendMask(quadrantMask(), 8, 4, false);
    EXPECT_EQ(m.size(), QSize(8, 4));
    EXPECT_EQ(qAlpha(m.pixel(1, 0)), 255);
    EXPECT_EQ(qAlpha(m.pixel(6, 0)), 0);
    EXPECT_EQ(qAlpha(m.pixel(0, 2)), 0);
    const QImage down = stretchBlendMask(quadrantMask(), 8, 4, true);
    EXPECT_EQ(qAlpha(down.pixel(0, 3)), 255);
    EXPECT_EQ(qAlpha(down.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(stretchBlendMask(nullptr, 3, 3, false).pixel(1, 1)), 0);
}
