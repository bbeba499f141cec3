/*
 * Covers the tool table, the blend mode names and the behaviour that drawing tools share, with the
 * pen as the concrete tool. The tool reads the zoom from a recording canvas and tells it about
 * finished strokes and undo steps, which the canvas counts for the tests. Reports to the draw
 * observer take another path: they are queued and arrive when Dispatch::runPending() runs, so that
 * call comes before the events are read. Width and tint are worked out from the tool's current
 * state, so the tests set the zoom, width, colour and colour size first.
 */
#include "TestSupport.h"

#include "RecordingCanvas.h"
#include "platform/foundation/Dispatch.h"
#include "tools/BlendModeNames.h"
#include "tools/PenDrawTool.h"
#include "tools/ToolTable.h"

#include <gtest/gtest.h>

#include <set>
#include <typeinfo>

using namespace inkora;
using inkora::platform::Color;
using inkora::test::RecordingCanvas;
using inkora::test::RecordingObserver;

TEST(ToolTable, BothNumberingsMapOntoEachOther)
{
    // tool number → canvas index
    const int expected[13] = {0, 1, 2, 3, 8, 7, 9, 11, 10, 4, 5, 6, 12};
    // Going there and back for each number shows that the mapping loses nothing: tool 4 has canvas
    // index 8, and index 8 leads back to tool 4. A new tool needs its place in both numberings.
    for (int t = 0; t < 13; ++t) {
        EXPECT_EQ(canvasIndexForToolNumber(t), expected[t]) << t;
        EXPECT_EQ(toolNumberForCanvasIndex(expected[t]), t);
    }
    EXPECT_EQ(canvasIndexForToolNumber(13), std::nullopt);
    EXPECT_EQ(canvasIndexForToolNumber(-1), std::nullopt);
    EXPECT_EQ(toolNumberForCanvasIndex(13), std::nullopt);
    EXPECT_EQ(toolNumberForCanvasIndex(-1), std::nullopt);
    EXPECT_EQ(toolRow(ToolNumber::Recolor).canvasIndex, 6);
    for (const ToolRow& row : toolTable()) {
        // Addresses are compared, so both lookups must return the table's own row and not an equal
        // copy.
        EXPECT_EQ(&toolRow(row.number), &row);
        EXPECT_EQ(toolRowForNumber(int(row.number)), &row);
    }
}

// Every row's factory makes a tool for the canvas that asked, and a distinct one.
TEST(ToolTable, EveryRowMakesItsOwnTool)
{
    RecordingCanvas canvas;
    std::set<const std::type_info*> kinds;
    for (const ToolRow& row : toolTable()) {
        auto tool = row.create(&canvas);
        ASSERT_TRUE(tool) << int(row.number);
        EXPECT_EQ(tool->delegate(), &canvas) << int(row.number);
        // typeid of the dereferenced tool gives its actual class, and the type information
        // outlives the tool destroyed at the end of each pass. Two rows making the same class
        // would count once, leaving the set smaller than kToolCount.
        kinds.insert(&typeid(*tool));
    }
    EXPECT_EQ(kinds.size(), std::size_t(kToolCount));
}

TEST(BlendModeNames, SixteenNamesAndNothingBeyond)
{
    ASSERT_EQ(GetBlendModeStrings().size(), 16);
    EXPECT_EQ(StringFromBlendMode(0), "kCGBlendModeNormal");
    EXPECT_EQ(StringFromBlendMode(14), "kCGBlendModeColor");
    EXPECT_EQ(StringFromBlendMode(15), "kCGBlendModeLuminosity");
    EXPECT_EQ(StringFromBlendMode(16), "");
    EXPECT_EQ(StringFromBlendMode(17), "");
    // Converted to unsigned, -1 becomes 4294967295, so a lookup that checked only for the value
    // just past the end would fail here.
    EXPECT_EQ(StringFromBlendMode(static_cast<std::uint32_t>(-1)), "");
    EXPECT_EQ(&GetBlendModeStrings(), &GetBlendModeStrings()); // built once
}

TEST(BaseDrawTool, DefaultsThroughTheSetters)
{
    RecordingCanvas canvas;
    auto pen = BaseDrawTool::create<PenDrawTool>(&canvas);
    EXPECT_EQ(pen->color(), Color::whiteColor());
    EXPECT_EQ(pen->width(), 10);
    EXPECT_EQ(pen->pressure(), 1);
    EXPECT_EQ(pen->blendMode(), 0);
    EXPECT_EQ(pen->opacity(), 1);
    EXPECT_EQ(pen->adjustedWidth(), 0); // until the first gesture
    EXPECT_FALSE(pen->usesLongTap());
    EXPECT_EQ(pen->delegate(), &canvas);
}

TEST(BaseDrawTool, AdjustedWidthFollowsTheZoomUnlessAutomated)
{
    // The stroke width is divided by the zoom: 30 at zoom 2 gives 15, and at zoom 0.5 it gives 60.
    // The result doesn't drop below 1, so 0.5 at zoom 1 becomes 1. An automated tool keeps its 10
    // whatever the zoom.
    struct Case {
        double width, zoom;
        bool automated;
        double adjusted;
    } cases[] = {
        {0.5, 1, false, 1}, {30, 2, false, 15}, {30, 0.5, false, 60}, {10, 2, false, 5},
        {10, 4, true, 10},  {10, 0.25, true, 10},
    };
    for (const Case& c : cases) {
        RecordingCanvas canvas(8, 8);
        auto tool = BaseDrawTool::create<PenDrawTool>(&canvas);
        // The zoom is changed after the tool was made, and the adjusted width is read after an
        // explicit calculation; the setters alone are not expected to refresh it.
        canvas.zoom = c.zoom;
        tool->setWidth(c.width);
        tool->setIsAutomated(c.automated);
        tool->calculateAdjustedWidth();
        EXPECT_DOUBLE_EQ(tool->adjustedWidth(), c.adjusted) << c.width << " at " << c.zoom;
    }
    // A zoom that is not a number gives 1.
    RecordingCanvas canvas(8, 8);
    auto tool = BaseDrawTool::create<PenDrawTool>(&canvas);
    // A plain division would pass the NaN on to the width, so this case has to be caught in the
    // calculation.
    canvas.zoom = qQNaN();
    tool->calculateAdjustedWidth();
    EXPECT_EQ(tool->adjustedWidth(), 1);
    // Without a canvas the width is used as it is.
    auto lone = BaseDrawTool::create<PenDrawTool>(nullptr);
    lone->setWidth(7);
    lone->calculateAdjustedWidth();
    EXPECT_EQ(lone->adjustedWidth(), 7);
}

TEST(BaseDrawTool, ObserverGetsBeginThenTapLaterAndNothingWhileAutomated)
{
    RecordingCanvas canvas(32, 32);
    auto observer = std::make_shared<RecordingObserver>();
    auto tool = BaseDrawTool::create<PenDrawTool>(&canvas);
    tool->setDrawDelegate(observer);

    tool->tapped(QPointF(5, 6));
    EXPECT_TRUE(observer->events.empty()) << "reports are queued, never made inside the call";
    platform::Dispatch::runPending();
    // The letters stand for the kinds of event in order of arrival: a tap gives a begin and then a
    // tap, both at the tapped point.
    ASSERT_EQ(observer->kinds(), "bt");
    EXPECT_EQ(observer->events[0].point, QPointF(5, 6));
    EXPECT_EQ(observer->events[1].point, QPointF(5, 6));
    EXPECT_EQ(observer->events[1].tool, tool.get());

    observer->events.clear();
    // Three points give one begin, three moves and one end. The recorded events are cleared first,
    // so the string describes this drag alone.
    test::drag(*tool, {QPointF(1, 1), QPointF(2, 2), QPointF(3, 3)});
    platform::Dispatch::runPending();
    EXPECT_EQ(observer->kinds(), "bmmme");

    observer->events.clear();
    tool->setIsAutomated(true);
    tool->tapped(QPointF(5, 6));
    test::drag(*tool, {QPointF(1, 1), QPointF(2, 2)});
    platform::Dispatch::runPending();
    EXPECT_TRUE(observer->events.empty());
}

TEST(BaseDrawTool, FinishReturnsPressureAndStylusAndTellsTheCanvas)
{
    RecordingCanvas canvas(32, 32);
    auto tool = BaseDrawTool::create<PenDrawTool>(&canvas);
    // Both values are moved away from their resting state before the drag, so the 1 and the false
    // read afterwards must come from the end of the gesture. The whole drag counts as one undo
    // step, however many points it has.
    tool->setStylusIsDown(true);
    tool->setPressure(0.3);
    test::drag(*tool, {QPointF(1, 1), QPointF(5, 5)});
    EXPECT_EQ(canvas.finishes, 1);
    EXPECT_EQ(canvas.undoSteps, 1);
    EXPECT_EQ(tool->pressure(), 1);
    EXPECT_FALSE(tool->stylusIsDown());
}

TEST(BaseDrawTool, TintLeavesPlainColoursAndClearTintsAlone)
{
    RecordingCanvas canvas(8, 8);
    auto tool = BaseDrawTool::create<PenDrawTool>(&canvas);
    const Color red = Color::rgb(1, 0, 0, 1);
    tool->setColor(red);
    tool->setTintColor(Color::rgb(0, 0, 1, 1));
    EXPECT_EQ(tool->color(), red) << "a plain colour has no texture to tint";

    // A texture colour with a transparent (or no) tint stays.
    auto tile = platform::Image::fromQImage([] {
        QImage img(4, 4, QImage::Format_ARGB32_Premultiplied);
        img.fill(QColor(200, 120, 40));
        return img;
    }());
    // The alpha of 0.5 makes the comparisons below stricter: a tint that is ignored must leave the
    // translucent texture exactly equal, not merely still a pattern.
    const Color texture = Color::pattern(tile).withAlphaComponent(0.5);
    tool->setColor(texture);
    tool->setColorSize(QSizeF(4, 4));
    tool->setTintColor(Color::rgb(0, 0, 1, 0));
    EXPECT_EQ(tool->color(), texture);
    tool->setTintColor(std::nullopt);
    EXPECT_EQ(tool->color(), texture);
}

TEST(BaseDrawTool, TintOnATextureGivesATintedTileWithTheSameAlpha)
{
    RecordingCanvas canvas(8, 8);
    auto tool = BaseDrawTool::create<PenDrawTool>(&canvas);
    QImage img(4, 4, QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor(200, 120, 40));
    // One dark pixel in an otherwise even tile shows whether the tint keeps both brightness and
    // position; a tile filled with a single colour would hide a shift or a flip.
    img.setPixelColor(0, 0, QColor(20, 20, 20));
    const Color texture = Color::pattern(platform::Image::fromQImage(img));
    tool->setColor(texture);
    tool->setColorSize(QSizeF(4, 4));
    tool->setTintColor(Color::rgb(0, 0, 1, 1));

    const Color tinted = tool->color();
    ASSERT_TRUE(tinted.isPattern());
    EXPECT_DOUBLE_EQ(tinted.alpha(), 1.0);
    ASSERT_TRUE(tinted.patternImage());
    EXPECT_EQ(tinted.patternImage()->pixelWidth(), 4);
    EXPECT_EQ(tinted.patternImage()->pixelHeight(), 4);
    // Hue from the tint (blue dominates), luminance from the tile (the dark pixel stays
    // dark and in its place), alpha from the tile.
    const QImage out = tinted.patternImage()->qimage();
    // Pixel (2, 2) speaks for the even fill and (0, 0) for the dark corner.
    const QColor bright = out.pixelColor(2, 2);
    const QColor dark = out.pixelColor(0, 0);
    EXPECT_GT(bright.blue(), bright.red());
    EXPECT_GT(bright.blue(), bright.green());
    // The weights add up to 1, so the grey (20, 20, 20) has a luminosity of 20. The fill gives 60
    // + 70.8 + 4.4 = 135.2. Blue weighs only 0.11, so the tinted pixel must also take on some red
    // and green to stay that bright; the margin of 3 allows for rounding in the 8-bit channels.
    auto luminosity = [](const QColor& q) { return 0.3 * q.red() + 0.59 * q.green() + 0.11 * q.blue(); };
    EXPECT_NEAR(luminosity(dark), 20, 3);
    EXPECT_NEAR(luminosity(bright), 0.3 * 200 + 0.59 * 120 + 0.11 * 40, 3);
    EXPECT_EQ(bright.alpha(), 255);

    // A second tint tints the tinted tile again.
    tool->setTintColor(Color::rgb(1, 0, 0, 1));
    // The tool's colour is now the blue tile, and the red tint has to replace its hue, not mix
    // with it into something still mainly blue.
    const QColor again = tool->color().patternImage()->qimage().pixelColor(2, 2);
    EXPECT_GT(again.red(), again.blue());

    // The colour's alpha is carried over to the tinted pattern colour.
    auto translucent = BaseDrawTool::create<PenDrawTool>(&canvas);
    translucent->setColor(texture.withAlphaComponent(0.5));
    translucent->setColorSize(QSizeF(4, 4));
    translucent->setTintColor(Color::rgb(0, 0, 1, 1));
    EXPECT_TRUE(translucent->color().isPattern());
    EXPECT_DOUBLE_EQ(translucent->color().alpha(), 0.5);
}
