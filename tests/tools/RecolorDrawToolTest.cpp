/*
 * Paints known colours into a small bitmap, runs the recolour tool over it and compares pixels
 * afterwards. A stroke goes into the tool, which calls the canvas back to be drawn, so results are
 * read from the canvas foreground and not from the tool. The tolerance tests also check the pixel
 * picked at the start point, because the other pixels are measured against it.
 */
#include "TestSupport.h"

#include "RecordingCanvas.h"
#include "tools/RecolorDrawTool.h"

#include <gtest/gtest.h>

#include <QColor>

using namespace inkora;
using inkora::platform::Color;
using inkora::test::RecordingCanvas;

namespace {

// Blue is the lowest byte and alpha the highest, so on a little-endian machine memcpy stores blue,
// green, red, alpha, and opaque red is 0xFFFF0000. Arguments must stay within 0 to 255, or their
// bits spill into the next channel.
constexpr std::uint32_t bgra(int b, int g, int r, int a)
{
    return std::uint32_t(b) | std::uint32_t(g) << 8 | std::uint32_t(r) << 16 | std::uint32_t(a) << 24;
}

// Left half red, right half white, opaque (columns 0…31 red on a 64-wide bitmap).
void paintRedAndWhite(RecordingCanvas& canvas)
{
    auto& img = *canvas.foreground;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const std::uint32_t v = x < img.width() / 2 ? bgra(0, 0, 255, 255) : bgra(255, 255, 255, 255);
            std::memcpy(img.getPixelAt(x, y), &v, 4);
        }
    // The loop wrote straight into pixel memory, so the drawing context is told that its bitmap
    // changed before anything draws through it.
    img.getContext().markDirty();
}

// QColor gives -1 as the hue of white and greys, so a pixel without colour cannot pass a check
// near 240, which is blue.
int hueOf(std::uint32_t px)
{
    return QColor((px >> 16) & 0xFF, (px >> 8) & 0xFF, px & 0xFF).hue();
}

std::shared_ptr<RecolorDrawTool> blueBrush(RecordingCanvas& canvas, double tolerance)
{
    auto tool = BaseDrawTool::create<RecolorDrawTool>(&canvas);
    tool->setColor(Color::rgb(0, 0, 1, 1));
    // A width of 20 reaches 10 pixels to each side: a stroke along y = 32 covers about rows 22 to
    // 42, which leaves row 5 well outside.
    tool->setWidth(20);
    tool->setRecolorTolerance(tolerance);
    return tool;
}

std::vector<QPointF> across(int y)
{
    std::vector<QPointF> pts;
    for (int x = 0; x <= 64; x += 4)
        pts.emplace_back(x, y);
    return pts;
}

} // namespace

TEST(RecolorDrawTool, Defaults)
{
    RecordingCanvas canvas(8, 8);
    auto tool = BaseDrawTool::create<RecolorDrawTool>(&canvas);
    EXPECT_EQ(tool->blendMode(), 14);
    EXPECT_EQ(tool->recolorTolerance(), 1.0);
}

TEST(RecolorDrawTool, HalfRedIsNudged)
{
    RecordingCanvas canvas(8, 8);
    auto tool = BaseDrawTool::create<RecolorDrawTool>(&canvas);
    tool->setColor(Color::rgb(0.5, 0.2, 0.7, 1.0));
    // The expected red is the float 0.49f widened to double, which differs from the double 0.49,
    // so the cast matters in an exact comparison.
    EXPECT_EQ(tool->color(), Color::rgb(static_cast<double>(0.49f), 0.2, 0.7, 1.0));
    EXPECT_DOUBLE_EQ(static_cast<double>(0.49f), 0.49000000953674316);
    tool->setColor(Color::rgb(0.51, 0.2, 0.7, 1.0));
    EXPECT_EQ(tool->color(), Color::rgb(0.51, 0.2, 0.7, 1.0));
    tool->setColor(Color::white(0.5, 0.8));
    EXPECT_EQ(tool->color(), Color::rgb(static_cast<double>(0.49f), 0.5, 0.5, 0.8));
}

TEST(RecolorDrawTool, FullToleranceRecoloursEverythingUnderTheBrush)
{
    RecordingCanvas canvas(64, 64);
    paintRedAndWhite(canvas);
    auto tool = blueBrush(canvas, 1.0);
    test::drag(*tool, across(32));
    EXPECT_FALSE(tool->mask()) << "no mask at tolerance 1";
    EXPECT_NEAR(hueOf(canvas.pixel(10, 32)), 240, 3) << "red became blue, lightness kept";
    EXPECT_EQ(canvas.pixel(50, 32), 0xFFFFFFFFu) << "white has no saturation to take";
    EXPECT_EQ(canvas.pixel(10, 5), bgra(0, 0, 255, 255)) << "outside the brush";
}

TEST(RecolorDrawTool, ZeroToleranceChangesNothing)
{
    RecordingCanvas canvas(64, 64);
    paintRedAndWhite(canvas);
    // QByteArray copies the bytes here, so the stroke cannot alter the saved state.
    const QByteArray before(reinterpret_cast<const char*>(canvas.foreground->rawData()), canvas.foreground->length());
    auto tool = blueBrush(canvas, 0);
    test::drag(*tool, across(32));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(canvas.foreground->rawData()), canvas.foreground->length()),
              before);
}

TEST(RecolorDrawTool, ToleranceKeepsTheStrokeOnPixelsLikeTheStart)
{
    // Red with a slightly different red stripe (within 51) and a grey one (far away).
    RecordingCanvas canvas(64, 64);
    auto& img = *canvas.foreground;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            std::uint32_t v = bgra(0, 0, 255, 255);
            if (x >= 20 && x < 30)
                v = bgra(10, 20, 230, 255); // distance² 100 + 400 + 625 = 1125 < 51²
            // The squared distance from red is 120² + 120² + 135² = 47025, far over 51² = 2601,
            // where 51 is 0.2 × 255.
            if (x >= 40)
                v = bgra(120, 120, 120, 255);
            std::memcpy(img.getPixelAt(x, y), &v, 4);
        }
    img.getContext().markDirty();
    auto tool = blueBrush(canvas, 0.2);
    test::drag(*tool, across(32));
    EXPECT_EQ(tool->recolorTolerancePixel(), bgra(0, 0, 255, 255));
    EXPECT_NEAR(hueOf(canvas.pixel(10, 32)), 240, 3);
    EXPECT_NEAR(hueOf(canvas.pixel(25, 32)), 240, 3);
    EXPECT_EQ(canvas.pixel(50, 32), bgra(120, 120, 120, 255)) << "the grey neighbour is left alone";
}

TEST(RecolorDrawTool, MaskAgreesWithTheClipAtTheCanvasEdges)
{
    // A stroke along the bottom-left corner: its grown box sticks out of the bitmap.
    // The mask is taken from the part inside, placed where it was taken from.
    RecordingCanvas canvas(64, 64);
    paintRedAndWhite(canvas);
    // A grey square in the corner that the red start pixel must not reach.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            const std::uint32_t v = bgra(120, 120, 120, 255);
            std::memcpy(canvas.foreground->getPixelAt(x, y), &v, 4);
        }
    canvas.foreground->getContext().markDirty();
    auto tool = blueBrush(canvas, 0.2);
    // The stroke starts on red at (20, 8) and ends at (2, 2), where a brush reaching 10 pixels
    // extends to about -8 on both axes.
    test::drag(*tool, {QPointF(20, 8), QPointF(20, 8), QPointF(14, 6), QPointF(8, 4), QPointF(2, 2)});
    ASSERT_TRUE(tool->mask());
    EXPECT_EQ(canvas.pixel(2, 2), bgra(120, 120, 120, 255)) << "grey corner untouched";
    EXPECT_EQ(canvas.pixel(0, 0), bgra(120, 120, 120, 255));
    EXPECT_NEAR(hueOf(canvas.pixel(12, 5)), 240, 3) << "red beside it recoloured";
}

TEST(RecolorDrawTool, StartOutsideTheBitmapPicksTheNearestEdgePixel)
{
    RecordingCanvas canvas(64, 64);
    paintRedAndWhite(canvas);
    auto tool = blueBrush(canvas, 0.2);
    tool->beginAtPoint(QPointF(-20, 30), false);
    EXPECT_EQ(tool->recolorTolerancePixel(), bgra(0, 0, 255, 255));
    // A second begin picks the pixel afresh: x = 500 falls back to column 63, which is white,
    // while x = -20 gave column 0.
    tool->beginAtPoint(QPointF(500, 30), false);
    EXPECT_EQ(tool->recolorTolerancePixel(), 0xFFFFFFFFu);
}

TEST(RecolorDrawTool, TapRecoloursADotAgainstThePixelUnderIt)
{
    RecordingCanvas canvas(64, 64);
    paintRedAndWhite(canvas);
    auto tool = blueBrush(canvas, 0.2);
    tool->tapped(QPointF(31, 32)); // on the red edge: white beside it stays white
    EXPECT_EQ(tool->recolorTolerancePixel(), bgra(0, 0, 255, 255));
    // The dot reaches 10 pixels around x = 31, so columns 28 and 34 are both under the brush and
    // differ only in colour.
    EXPECT_NEAR(hueOf(canvas.pixel(28, 32)), 240, 3);
    EXPECT_EQ(canvas.pixel(34, 32), 0xFFFFFFFFu);
}
