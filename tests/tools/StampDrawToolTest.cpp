#include "TestSupport.h"

#include "RecordingCanvas.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Dispatch.h"
#include "tools/CloneStampDrawTool.h"
#include "tools/BlurDrawTool.h"
#include "tools/SmudgeDrawTool.h"
#include "tools/SoftDrawTool.h"

#include <gtest/gtest.h>

using namespace inkora;
using inkora::test::RecordingCanvas;
using inkora::test::RecordingObserver;

namespace {

struct Stamp {
    double x, y, dx, dy;
};

std::vector<Stamp> walk(StampDrawTool& tool, QPointF from, QPointF to)
{
    std::vector<Stamp> stamps;
    tool.doStampsFrom(from, to, [&](double x, double y, double dx, double dy) { stamps.push_back({x, y, dx, dy}); });
    return stamps;
}

// A soft brush that keeps the position of every stamp it is asked to draw.
class CountingSoftTool : public SoftDrawTool {
public:
    void renderInContext(platform::GraphicsContext& context, QPointF point) override
    {
        stamps.push_back(point);
        SoftDrawTool::renderInContext(context, point);
    }
    std::vector<QPointF> stamps;
};

// Installs a device profile for the test's life.
struct ScopedProfile {
    explicit ScopedProfile(platform::DeviceProfile p) { platform::DeviceProfile::setCurrent(p); }
    ~ScopedProfile() { platform::DeviceProfile::resetToDesktop(); }
};

platform::DeviceProfile profile(platform::DeviceProfile::Idiom idiom, const char* machine)
{
    platform::DeviceProfile p = platform::DeviceProfile::desktop();
    p.idiom = idiom;
    p.machine = QString::fromLatin1(machine);
    return p;
}

} // namespace

TEST(StampDrawTool, EvenWidthsAndTheSpacingRule)
{
    EXPECT_EQ(StampDrawTool::evenWidth(7.5), 8);
    EXPECT_EQ(StampDrawTool::evenWidth(7.9), 8);
    EXPECT_EQ(StampDrawTool::evenWidth(7), 8);
    EXPECT_EQ(StampDrawTool::evenWidth(8), 8);
    EXPECT_EQ(StampDrawTool::evenWidth(9), 10);

    RecordingCanvas canvas(8, 8);
    auto tool = BaseDrawTool::create<SoftDrawTool>(&canvas);
    for (auto [width, spacing] : {std::pair{40.0, 1.0}, std::pair{160.0, 4.0}, std::pair{400.0, 4.0}, std::pair{10.0, 1.0}}) {
        tool->setWidth(width);
        tool->beginAtPoint(QPointF(1, 1), false);
        EXPECT_NEAR(tool->spacing(), spacing, 1e-6) << width; // 0.025 is a single-precision constant
    }
}

TEST(StampDrawTool, WalkCarriesTheDistanceAcrossSegments)
{
    RecordingCanvas canvas(8, 8);
    auto tool = BaseDrawTool::create<SoftDrawTool>(&canvas);
    tool->setWidth(160); // spacing 4
    tool->beginAtPoint(QPointF(0, 0), false);
    ASSERT_EQ(tool->spacing(), 4);

    // Shorter than the spacing: nothing, the distance is carried.
    EXPECT_TRUE(walk(*tool, QPointF(0, 0), QPointF(3, 0)).empty());
    EXPECT_DOUBLE_EQ(tool->leftOverDistance(), 3);
    // The first stamp lies one spacing from the start of the drag.
    auto stamps = walk(*tool, QPointF(3, 0), QPointF(13, 0));
    ASSERT_EQ(stamps.size(), 3u);
    EXPECT_DOUBLE_EQ(stamps[0].x, 4);
    EXPECT_DOUBLE_EQ(stamps[1].x, 8);
    EXPECT_DOUBLE_EQ(stamps[2].x, 12);
    EXPECT_DOUBLE_EQ(stamps[0].dx, 1);
    EXPECT_DOUBLE_EQ(tool->leftOverDistance(), 1);

    // A zero-length segment places nothing and keeps the distance.
    EXPECT_TRUE(walk(*tool, QPointF(13, 0), QPointF(13, 0)).empty());
    EXPECT_DOUBLE_EQ(tool->leftOverDistance(), 1);

    // Half a spacing carried into a segment of ten spacings: stamps at 0.5 … 9.5.
    tool->setLeftOverDistance(2);
    stamps = walk(*tool, QPointF(0, 0), QPointF(40, 0));
    ASSERT_EQ(stamps.size(), 10u);
    EXPECT_DOUBLE_EQ(stamps.front().x, 2);
    EXPECT_DOUBLE_EQ(stamps.back().x, 38);
    EXPECT_DOUBLE_EQ(tool->leftOverDistance(), 2);

    // Lowering the spacing below the carried distance lowers the distance.
    tool->setSpacing(1.5);
    EXPECT_DOUBLE_EQ(tool->leftOverDistance(), 1.5);
}

TEST(StampDrawTool, WalkStopsAtTheStampLimit)
{
    RecordingCanvas canvas(8, 8);
    auto tool = BaseDrawTool::create<SoftDrawTool>(&canvas);
    tool->setWidth(40); // spacing 1, limit 500
    tool->beginAtPoint(QPointF(0, 0), false);
    tool->setStampAtEndPoint(true);
    auto stamps = walk(*tool, QPointF(0, 0), QPointF(800, 0));
    EXPECT_EQ(stamps.size(), 500u) << "no end-point stamp after the limit";
    EXPECT_NEAR(stamps.back().x, 500, 1e-4);
    EXPECT_EQ(tool->leftOverDistance(), 0);
}

TEST(StampDrawTool, TapPlacesOneStampOnThePoint)
{
    RecordingCanvas canvas(64, 64);
    auto tool = BaseDrawTool::create<SoftDrawTool>(&canvas);
    tool->setColor(platform::Color::rgb(0, 0, 0, 1));
    tool->setWidth(20);
    tool->setSoftness(0.01);
    tool->tapped(QPointF(32, 32));
    // The 20 × 20 stamp's origin is (⌈32 − 10⌉, ⌈32 − 10⌉) = (22, 22).
    EXPECT_EQ(canvas.alpha(32, 32), 255);
    EXPECT_EQ(canvas.alpha(23, 32), 255);
    EXPECT_GT(canvas.alpha(22, 32), 200); // the anti-aliased rim
    EXPECT_EQ(canvas.alpha(21, 32), 0);
    EXPECT_EQ(canvas.alpha(41, 32), canvas.alpha(22, 32));
    EXPECT_EQ(canvas.alpha(42, 32), 0);
    EXPECT_LT(canvas.alpha(24, 24), 10) << "round";
    EXPECT_EQ(canvas.undoSteps, 1);
}

TEST(SoftDrawTool, FadingDiscAlphas)
{
    RecordingCanvas canvas(8, 8);
    auto tool = BaseDrawTool::create<SoftDrawTool>(&canvas);
    tool->setWidth(40);
    tool->setSoftness(0.5);
    tool->ensureShapeImage();
    ASSERT_TRUE(tool->shapeImage());
    EXPECT_EQ(tool->shapeImage()->width(), 40);
    // 11 discs of alpha 1/11: the centre 1 − (10/11)^11 ≈ 0.65, the rim one ring.
    const std::uint8_t* centre = tool->shapeImage()->getPixelAt(20, 20);
    EXPECT_NEAR(centre[3] / 255.0, 1 - std::pow(10.0 / 11.0, 11), 0.03);
    EXPECT_NEAR(tool->shapeImage()->getPixelAt(20, 0)[3] / 255.0, 1 / 11.0, 0.03);
    EXPECT_NEAR(tool->shapeImage()->getPixelAt(20, 1)[3] / 255.0, 1 - std::pow(10.0 / 11.0, 2), 0.03);
    EXPECT_EQ(tool->shapeImage()->getPixelAt(0, 0)[3], 0);

    // Softness 0 is stored as 0.01 (single precision); the same value again builds nothing.
    tool->setSoftness(0);
    EXPECT_DOUBLE_EQ(tool->softness(), 0.009999999776482582);
    tool->ensureShapeImage();
    EXPECT_FALSE(tool->needsShapeImage());
    tool->setSoftness(tool->softness());
    EXPECT_FALSE(tool->needsShapeImage());
    // A colour always asks for a new shape.
    tool->setColor(tool->color());
    EXPECT_TRUE(tool->needsShapeImage());
}

TEST(StampDrawTool, StampLimitByWidthAndDevice)
{
    using Idiom = platform::DeviceProfile::Idiom;
    struct Case {
        Idiom idiom;
        const char* machine;
        long long figure; // the stamp tool's device figure (smudge: the same; blur: 200 for the first)
    } devices[] = {
        {Idiom::Pad, "x86_64", 150},     // the desktop: a recent tablet
        {Idiom::Pad, "iPad3,4", 150},    {Idiom::Pad, "iPad1,1", 50},     {Idiom::Phone, "iPod7,1", 100},
        {Idiom::Phone, "iPod5,1", 50},   {Idiom::Phone, "iPhone5,2", 100}, {Idiom::Phone, "iPhone4,1", 50},
    };
    for (const Case& d : devices) {
        ScopedProfile scoped(profile(d.idiom, d.machine));
        RecordingCanvas canvas(8, 8);
        auto soft = BaseDrawTool::create<SoftDrawTool>(&canvas);
        // Under 64 units: 500; exactly 64: twice the figure; above: the figure.
        for (auto [width, limit] : {std::pair{40.0, 500LL}, std::pair{62.0, 500LL}, std::pair{64.0, 2 * d.figure},
                                    std::pair{100.0, d.figure}, std::pair{400.0, d.figure}}) {
            soft->setAdjustedWidth(width);
            EXPECT_EQ(soft->maxIterations(), limit) << d.machine << " width " << width;
        }
        auto smudge = BaseDrawTool::create<SmudgeDrawTool>(&canvas);
        auto blur = BaseDrawTool::create<BlurDrawTool>(&canvas);
        auto clone = BaseDrawTool::create<CloneStampDrawTool>(&canvas);
        const bool recentPad = d.figure == 150;
        for (double width : {10.0, 100.0}) {
            smudge->setAdjustedWidth(width);
            blur->setAdjustedWidth(width);
            clone->setAdjustedWidth(width);
            EXPECT_EQ(smudge->maxIterations(), d.figure) << d.machine;
            EXPECT_EQ(blur->maxIterations(), recentPad ? 200 : d.figure) << d.machine;
            EXPECT_EQ(clone->maxIterations(), 500);
        }
    }
}

TEST(StampDrawTool, EndOfADragStampsNothingTwice)
{
    RecordingCanvas canvas(256, 64);
    auto tool = BaseDrawTool::create<CountingSoftTool>(&canvas);
    tool->setWidth(160); // spacing 4
    tool->setSoftness(0.5);
    // One move of ten spacings: stamps at 1 … 10 spacings, and the end adds none.
    tool->beginAtPoint(QPointF(10, 32), false);
    tool->moved(QPointF(50, 32));
    ASSERT_EQ(tool->stamps.size(), 10u);
    tool->moveEnded();
    EXPECT_EQ(tool->stamps.size(), 10u);
    EXPECT_EQ(canvas.undoSteps, 1);

    // A begin without any move, then the end: the begin's segment is empty, nothing.
    tool->stamps.clear();
    tool->beginAtPoint(QPointF(20, 20), false);
    tool->moveEnded();
    EXPECT_TRUE(tool->stamps.empty());

    // A tap: exactly one stamp, on the point; with end-point stamps, two there.
    tool->tapped(QPointF(100, 30));
    ASSERT_EQ(tool->stamps.size(), 1u);
    EXPECT_EQ(tool->stamps[0], QPointF(100, 30));
    tool->stamps.clear();
    tool->setStampAtEndPoint(true);
    tool->tapped(QPointF(120, 30));
    ASSERT_EQ(tool->stamps.size(), 2u);
    EXPECT_EQ(tool->stamps[1], QPointF(120, 30));
}

TEST(StampDrawTool, TranslucentDragIsLaidOnce)
{
    // A translucent hard brush dragged once over white: every pixel of the track gets
    // the same amount of paint, the last segment no more than the others.
    RecordingCanvas canvas(128, 32);
    canvas.foreground->clearWithWhite();
    auto tool = BaseDrawTool::create<SoftDrawTool>(&canvas);
    tool->setColor(platform::Color::rgb(0, 0, 0, 1));
    tool->setWidth(8);
    tool->setSoftness(0.01);
    tool->setOpacity(0.1);
    tool->beginAtPoint(QPointF(10, 16), false);
    for (int x = 20; x <= 110; x += 10)
        tool->moved(QPointF(x, 16));
    tool->moveEnded();
    const int middle = canvas.foreground->getPixelAt(60, 16)[0];
    const int nearEnd = canvas.foreground->getPixelAt(105, 16)[0];
    EXPECT_LT(middle, 255);
    EXPECT_NEAR(nearEnd, middle, 3);
}

TEST(StampDrawTool, TapReportsOneBeginAndTheTap)
{
    RecordingCanvas canvas(64, 64);
    auto observer = std::make_shared<RecordingObserver>();
    auto tool = BaseDrawTool::create<SoftDrawTool>(&canvas);
    tool->setDrawDelegate(observer);
    tool->tapped(QPointF(20, 20));
    test::drag(*tool, {QPointF(1, 1), QPointF(5, 5)});
    platform::Dispatch::runPending();
    EXPECT_EQ(observer->kinds(), "btbmme");
    EXPECT_EQ(observer->events[0].point, QPointF(20, 20));
    EXPECT_EQ(observer->events[1].point, QPointF(20, 20));
}
