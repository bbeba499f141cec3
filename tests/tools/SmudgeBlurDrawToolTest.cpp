/*
 * Runs the smudge and blur tools on a small canvas with a known picture and reads single pixels
 * back to see where paint moved or sharp edges softened. Each test sets the tool's width, pressure
 * or intensity first, then drags, taps or calls the stroke steps itself: beginAtPoint, moved,
 * moveEnded. Checks beside the stroke matter as much as those on it, since they show how far the
 * tool reaches.
 */
#include "TestSupport.h"

#include "RecordingCanvas.h"
#include "platform/device/DeviceProfile.h"
#include "tools/BlurDrawTool.h"
#include "tools/SmudgeDrawTool.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace inkora;
using inkora::test::RecordingCanvas;

namespace {

// Left part red (x < split), the rest white.
void redThenWhite(RecordingCanvas& canvas, int split)
{
    QImage img = canvas.foreground->pixels()->qimage();
    img.fill(Qt::white);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < split; ++x)
            img.setPixelColor(x, y, QColor(255, 0, 0));
    // The pixels were written past the drawing context, so it is told before a tool draws with it.
    canvas.foreground->getContext().markDirty();
}

// Black and white squares of 2 pixels.
void checkerboard(RecordingCanvas& canvas)
{
    QImage img = canvas.foreground->pixels()->qimage();
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixelColor(x, y, ((x / 2 + y / 2) % 2) ? Qt::white : Qt::black);
    canvas.foreground->getContext().markDirty();
}

int green(const RecordingCanvas& canvas, int x, int y)
{
    // Pure red has green 0 and white has 255, so a lower value means more red was carried here.
    return canvas.foreground->getPixelAt(x, y)[1];
}

// How far a pixel's blue is from its checkerboard value: 0 where untouched.
int blurred(const RecordingCanvas& canvas, int x, int y)
{
    // The checkerboard was written with rows counted from the other end, so y is flipped: at
    // height 64, y 32 is image row 31, and with x 32 the sum 16 + 15 is odd, hence white.
    // Unflipped, untouched pixels would read as changed.
    const int expected = ((x / 2 + (canvas.foreground->height() - 1 - y) / 2) % 2) ? 255 : 0;
    return std::abs(canvas.foreground->getPixelAt(x, y)[0] - expected);
}

} // namespace

TEST(SmudgeDrawTool, CarriesRedIntoWhiteAlongTheStroke)
{
    RecordingCanvas canvas(160, 64);
    redThenWhite(canvas, 60);
    auto tool = BaseDrawTool::create<SmudgeDrawTool>(&canvas);
    tool->setWidth(20);
    tool->setSoftness(0.5);
    std::vector<QPointF> points;
    // The stroke starts 20 left of the split, so the first disc, of radius 10, lies wholly on red.
    for (int x = 40; x <= 120; x += 4)
        points.emplace_back(x, 32);
    test::drag(*tool, points);
    ASSERT_TRUE(tool->imageRef());
    EXPECT_EQ(tool->imageRef()->width(), 20);
    // Red reaches well into the white along the stroke, less and less further on.
    EXPECT_LT(green(canvas, 70, 32), 200);
    EXPECT_LT(green(canvas, 70, 32), green(canvas, 100, 32));
    EXPECT_LT(green(canvas, 100, 32), 255);
    // Faded at the disc's edge, untouched beside the stroke.
    EXPECT_GT(green(canvas, 70, 40), green(canvas, 70, 32));
    // 18 from the stroke's line, beyond the radius of 10; the next check lies 20 past its end.
    EXPECT_EQ(green(canvas, 70, 50), 255);
    EXPECT_EQ(green(canvas, 140, 32), 255);
    EXPECT_EQ(canvas.undoSteps, 1);
}

TEST(SmudgeDrawTool, AlphaFollowsThePressureWithinLimits)
{
    RecordingCanvas canvas(64, 64);
    auto tool = BaseDrawTool::create<SmudgeDrawTool>(&canvas);
    tool->setOpacity(0.3); // plays no part
    // Pressure is held between 0.1 and 1. The long value is the float nearest 0.1 widened to
    // double, which a plain 0.1 would not equal.
    for (auto [pressure, alpha] : {std::pair{0.05, 0.10000000149011612}, std::pair{1.3, 1.0}, std::pair{0.5, 0.5}}) {
        tool->setPressure(pressure);
        platform::GraphicsContext& ctx = canvas.foreground->getContext();
        ctx.saveGState();
        tool->stampInContext(ctx, QPointF(5, 5), QPointF(5, 5));
        // Read before the state is restored, which would bring back the earlier alpha.
        EXPECT_DOUBLE_EQ(ctx.alpha(), alpha) << pressure;
        ctx.restoreGState();
    }
}

TEST(BlurDrawTool, SizesAndSpacing)
{
    RecordingCanvas canvas(64, 64);
    auto tool = BaseDrawTool::create<BlurDrawTool>(&canvas);
    EXPECT_EQ(tool->blurIntensity(), 3);
    tool->setBlurIntensity(5);
    tool->setPressure(0.5);
    // Intensity times pressure, 5 × 0.5 = 2.5, loses its fraction.
    EXPECT_EQ(tool->blurSize(), 2);
    EXPECT_EQ(MutableUIImage::blurWindow(tool->blurSize(), 20), 3) << "applied as 3";
    tool->setPressure(1);
    EXPECT_EQ(tool->blurSize(), 5);
    EXPECT_EQ(MutableUIImage::blurWindow(tool->blurSize(), 20), 5);

    // Width 2 works on 4 × 4 squares; width 20 stamps every 4 units.
    struct Case {
        double width;
        int side;
        // A fifth of the square's side, not of the width: 7.5 works on a side of 8, giving 1.6 and
        // not 1.5.
        double spacing;
    } cases[] = {{2, 4, 0.8}, {20, 20, 4}, {7.5, 8, 1.6}}; // the walk raises 0.8 to 1
    for (const Case& c : cases) {
        tool->setWidth(c.width);
        tool->beginAtPoint(QPointF(30, 30), false);
        ASSERT_TRUE(tool->imageRef());
        EXPECT_EQ(tool->imageRef()->width(), c.side) << c.width;
        EXPECT_NEAR(tool->spacing(), c.spacing, 1e-6) << c.width;
        // Ends the stroke before the next width is set.
        tool->moveEnded();
    }
}

TEST(BlurDrawTool, ATapBlursOneSquareInPlace)
{
    RecordingCanvas canvas(64, 64);
    checkerboard(canvas);
    auto tool = BaseDrawTool::create<BlurDrawTool>(&canvas);
    tool->setWidth(20);
    tool->setBlurIntensity(5);
    tool->tapped(QPointF(32, 32));
    // The square (22, 22, 20, 20): its centre is smoothed, outside it nothing changed.
    EXPECT_GT(blurred(canvas, 32, 32), 60);
    EXPECT_EQ(blurred(canvas, 32, 50), 0);
    EXPECT_EQ(blurred(canvas, 10, 32), 0);
    EXPECT_EQ(canvas.alpha(32, 32), 255) << "alpha is kept";
    EXPECT_EQ(canvas.undoSteps, 1);
}

TEST(BlurDrawTool, AnOldPhoneStopsALongSegmentAfterFiftySquares)
{
    platform::DeviceProfile old = platform::DeviceProfile::desktop();
    old.idiom = platform::DeviceProfile::Idiom::Phone;
    old.machine = QStringLiteral("iPhone4,1");
    // The profile is shared by later tests, so the last line resets it. The checks between are
    // EXPECT, which lets a failing run still get there.
    platform::DeviceProfile::setCurrent(old);
    RecordingCanvas canvas(320, 32);
    checkerboard(canvas);
    auto tool = BaseDrawTool::create<BlurDrawTool>(&canvas);
    tool->setWidth(20); // spacing 4: fifty squares cover 200 units
    EXPECT_EQ(tool->maxIterations(), 50);
    tool->beginAtPoint(QPointF(10, 16), false);
    tool->moved(QPointF(310, 16));
    tool->moveEnded();
    // Fifty steps of 4 from x 10 end near 210, and the last square reaches about 220: 150 is
    // covered, 260 is not. The whole 300 units would need 75.
    EXPECT_GT(blurred(canvas, 150, 16), 30);
    EXPECT_EQ(blurred(canvas, 260, 16), 0) << "the rest of the segment stays sharp";
    platform::DeviceProfile::resetToDesktop();
}
