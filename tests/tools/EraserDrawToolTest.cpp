/*
 * Checks the eraser, which either hands its strokes to an inner fast eraser or stamps softly
 * itself, depending on softness and opacity. Opacity is stored inverted, so setting 0 erases
 * completely. State set on the outer tool, such as the stylus, the pressure and the automated
 * flag, has to reach the inner one, while observers must see only the outer tool. Alpha values
 * read from the canvas show how much paint each path removes.
 */
#include "TestSupport.h"

#include "RecordingCanvas.h"
#include "platform/foundation/Dispatch.h"
#include "tools/EraserDrawTool.h"
#include "tools/EraserFastDrawTool.h"

#include <gtest/gtest.h>

using namespace inkora;
using inkora::test::RecordingCanvas;
using inkora::test::RecordingObserver;

namespace {

// The end is included: across(20, 0, 40, 10) gives five points, at x 0, 10, 20, 30 and 40.
std::vector<QPointF> across(int y, int from = 0, int to = 128, int step = 4)
{
    std::vector<QPointF> pts;
    for (int x = from; x <= to; x += step)
        pts.emplace_back(x, y);
    return pts;
}

std::shared_ptr<EraserDrawTool> eraser(RecordingCanvas& canvas, double width, double softness, double opacity)
{
    auto tool = BaseDrawTool::create<EraserDrawTool>(&canvas);
    tool->setWidth(width);
    tool->setSoftness(softness);
    tool->setOpacity(opacity);
    return tool;
}

} // namespace

TEST(EraserDrawTool, SetUpAndInvertedOpacity)
{
    RecordingCanvas canvas(8, 8);
    auto tool = BaseDrawTool::create<EraserDrawTool>(&canvas);
    EXPECT_EQ(tool->blendMode(), 23);
    // This is 0.1 held as a float and widened to double. A plain 0.1 would differ by more than
    // EXPECT_DOUBLE_EQ allows.
    EXPECT_DOUBLE_EQ(tool->spacingModifier(), 0.10000000149011612);
    EXPECT_EQ(tool->maxSpacing(), 12);
    ASSERT_TRUE(tool->fastEraser());
    EXPECT_EQ(tool->fastEraser()->blendMode(), 17);
    tool->fastEraser()->setBlendMode(0);
    EXPECT_EQ(tool->fastEraser()->blendMode(), 17) << "always copy";
    EXPECT_EQ(tool->fastEraser()->color(), platform::Color::clearColor());
    tool->setOpacity(0.3);
    // Stored as 1 − 0.3.
    EXPECT_DOUBLE_EQ(tool->opacity(), 0.7);
}

TEST(EraserDrawTool, FastConditionTable)
{
    // Either value being close to zero is enough for the fast path. 0.005 counts as zero and 0.02
    // does not, so the limit lies between them.
    struct Case {
        double softness, opacity;
        bool fast;
    } cases[] = {{0, 0, true},       {0.5, 0, true},     {0.5, 0.5, false},  {0.5, 0.005, true},
                 {0.5, 0.02, false}, {0.005, 0.5, true}, {0.02, 0.5, false}};
    for (const Case& c : cases) {
        RecordingCanvas canvas(8, 8);
        auto tool = eraser(canvas, 10, c.softness, c.opacity);
        EXPECT_EQ(tool->usesFastEraser(), c.fast) << c.softness << " " << c.opacity;
    }
}

TEST(EraserDrawTool, DefaultsEraseCompletelyWithAHardEdge)
{
    RecordingCanvas canvas(128, 64);
    canvas.foreground->clearWithWhite();
    auto tool = eraser(canvas, 20, 0, 0);
    test::drag(*tool, across(32));
    EXPECT_EQ(canvas.pixel(64, 32), 0u);
    // 9 rows from the centre, inside the radius of 10; row 44 is 12 away and must be untouched.
    EXPECT_EQ(canvas.pixel(64, 41), 0u);
    EXPECT_EQ(canvas.pixel(64, 44), 0xFFFFFFFFu);
    // A hard edge: nothing between transparent and untouched except one anti-aliased row.
    int partial = 0;
    for (int y = 0; y < 64; ++y) {
        const int a = canvas.alpha(64, y);
        partial += (a != 0 && a != 255) ? 1 : 0;
    }
    // The stroke has an upper and a lower edge, with one blended row allowed for each.
    EXPECT_LE(partial, 2);
    // The whole drag makes one undo step, however many points it has.
    EXPECT_EQ(canvas.undoSteps, 1);
}

TEST(EraserDrawTool, SoftPathFadesAndKeepsHalfUnderTheCore)
{
    RecordingCanvas canvas(128, 64);
    canvas.foreground->clearWithWhite();
    auto tool = eraser(canvas, 20, 0.5, 0.5);
    ASSERT_FALSE(tool->usesFastEraser());
    test::drag(*tool, across(32, 10, 110, 2));
    // Many stamps overlap at the core: each removes at most half of what is left, so
    // the core is nearly clear while the rim keeps most of its paint.
    const int core = canvas.alpha(60, 32);
    const int rim = canvas.alpha(60, 41);
    EXPECT_LT(core, 40);
    EXPECT_GT(rim, core);
    // 18 rows from the centre, outside the brush.
    EXPECT_EQ(canvas.alpha(60, 50), 255);
    // One stamp alone removes at most half under its core.
    RecordingCanvas single(64, 64);
    single.foreground->clearWithWhite();
    auto one = eraser(single, 20, 0.5, 0.5);
    one->tapped(QPointF(32, 32));
    // Half of 255 is about 127, and 120 leaves room for rounding. The upper limit shows that the
    // stamp did erase something.
    EXPECT_GE(single.alpha(32, 32), 120);
    EXPECT_LT(single.alpha(32, 32), 200);
}

TEST(EraserDrawTool, FastPathPressureLimits)
{
    RecordingCanvas canvas(8, 8);
    auto tool = eraser(canvas, 40, 0, 0);
    // Both tools get their base width of 40 before any pressure arrives, as the pressure widths
    // below are fractions of it.
    tool->calculateAdjustedWidth();
    auto fast = tool->fastEraser();
    fast->calculateAdjustedWidth();
    tool->setStylusIsDown(true);
    EXPECT_TRUE(fast->stylusIsDown()) << "forwarded";
    tool->setPressure(0.1);
    // Pressure is held between 0.2 and 1: 0.1 counts as 0.2 and gives 8, and 1.5 counts as 1 and
    // gives 40.
    EXPECT_DOUBLE_EQ(fast->pressureWidth(), 40 * 0.2);
    tool->setPressure(1.5);
    EXPECT_DOUBLE_EQ(fast->pressureWidth(), 40);
    tool->setPressure(0.5);
    EXPECT_DOUBLE_EQ(fast->pressureWidth(), 20);
}

TEST(EraserDrawTool, ObserverSeesTheEraserInBothPathsAndNothingWhenAutomated)
{
    // With softness 0.5, opacity 0 takes the fast path and 0.5 the soft one.
    for (double opacity : {0.0, 0.5}) {
        RecordingCanvas canvas(64, 64);
        auto observer = std::make_shared<RecordingObserver>();
        auto tool = eraser(canvas, 10, 0.5, opacity);
        tool->setDrawDelegate(observer);
        test::drag(*tool, across(20, 0, 40, 10));
        tool->tapped(QPointF(5, 5));
        // Pending work is run before the events are read, so that queued notices are counted. In
        // the automated half below it makes sure a late one would be caught.
        platform::Dispatch::runPending();
        // A tap is a begin and a tap, on both paths.
        EXPECT_EQ(observer->kinds(), "bmmmmmebt") << opacity;
        // On the fast path too, the event must name the outer eraser and not the inner tool that
        // does the work.
        for (const auto& e : observer->events)
            EXPECT_EQ(e.tool, tool.get());

        observer->events.clear();
        tool->setIsAutomated(true);
        EXPECT_TRUE(tool->fastEraser()->isAutomated());
        test::drag(*tool, across(20, 0, 40, 10));
        tool->tapped(QPointF(5, 5));
        platform::Dispatch::runPending();
        EXPECT_TRUE(observer->events.empty());
    }
}
