/*
 * Exercises the clone stamp tool on a recording canvas: a long tap picks a source, a stroke or tap
 * then copies from it, and the checks read the pixels, the source position and the events sent to
 * the host. A source has to be picked before a stroke has any effect, so the drawing tests pick
 * one first, mostly through the shared helpers. The three modes differ in what moves: the clone
 * point itself, nothing at all, or only the source square relative to a stored anchor.
 */
#include "TestSupport.h"

#include "RecordingCanvas.h"
#include "tools/CloneStampDrawTool.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace inkora;
using inkora::test::RecordingCanvas;
using Event = CloneStampDrawTool::Event;

namespace {

// Left half red, right half white.
void redAndWhite(RecordingCanvas& canvas)
{
    // img is never written back, so the helper relies on qimage() giving an image over the layer's
    // own pixels. A detached copy here would leave the canvas unpainted.
    QImage img = canvas.foreground->pixels()->qimage();
    img.fill(Qt::white);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width() / 2; ++x)
            img.setPixelColor(x, y, QColor(255, 0, 0));
    // The pixels were changed without going through the context, so it has to be told.
    canvas.foreground->getContext().markDirty();
}

// The tool gets a raw pointer to the canvas. The tests declare the canvas before the tool, so the
// tool is destroyed first.
std::shared_ptr<CloneStampDrawTool> cloneStamp(RecordingCanvas& canvas, int mode, double width = 20)
{
    auto tool = BaseDrawTool::create<CloneStampDrawTool>(&canvas);
    tool->setWidth(width);
    tool->setSoftness(0.5);
    // The mode is set before any source is picked, because changing it later throws the source
    // away.
    tool->setCloneStampMode(mode);
    return tool;
}

// State 1 starts the picking and state 3 ends it. State 2, a move of the finger, is left out
// because the source is already at p. Afterwards the tool reports isDrawing().
void pickSource(CloneStampDrawTool& tool, QPointF p)
{
    tool.longTapped(p, 1);
    tool.longTapped(p, 3);
}

// The source square's centre.
QPointF source(const CloneStampDrawTool& tool)
{
    // This is where the last stamp copied from, which need not be clonePoint(): in Anchor mode the
    // clone point stays at (50, 60) while this moves to (60, 60).
    return tool.sourceRect().center();
}

} // namespace

TEST(CloneStampDrawTool, SetUp)
{
    RecordingCanvas canvas(8, 8);
    auto tool = BaseDrawTool::create<CloneStampDrawTool>(&canvas);
    EXPECT_TRUE(tool->usesLongTap());
    EXPECT_TRUE(tool->stampAtEndPoint());
    EXPECT_EQ(tool->spacing(), 2);
    EXPECT_EQ(tool->baseSize(), 128) << "the desktop is a tablet";
    EXPECT_EQ(tool->animationDuration(), 0.5);
    // (-1, -1) stands for "no anchor yet"; the tool returns to it when a new source is picked.
    EXPECT_EQ(tool->cloneAnchorPoint(), QPointF(-1, -1));
    tool->setColor(platform::Color::redColor());
    EXPECT_EQ(tool->color(), platform::Color::whiteColor()) << "no colour";
}

TEST(CloneStampDrawTool, NothingHappensBeforeASourceIsPicked)
{
    RecordingCanvas canvas(128, 64);
    redAndWhite(canvas);
    // A deep copy, so that painting on the layer cannot change the reference as well.
    const QImage before = canvas.foreground->qimage().copy();
    auto tool = cloneStamp(canvas, CloneStampDrawTool::Normal);
    test::drag(*tool, {QPointF(90, 30), QPointF(100, 30), QPointF(110, 30)});
    tool->tapped(QPointF(100, 30));
    EXPECT_EQ(canvas.foreground->qimage(), before);
    EXPECT_FALSE(tool->isDrawing());
}

TEST(CloneStampDrawTool, ATapCopiesTheSourceSquare)
{
    RecordingCanvas canvas(128, 64);
    redAndWhite(canvas);
    auto tool = cloneStamp(canvas, CloneStampDrawTool::Normal);
    pickSource(*tool, QPointF(30, 32));
    EXPECT_TRUE(tool->isDrawing());
    // With width 20 the source covers x 20 to 40, wholly red, and the target x 86 to 106, wholly
    // white.
    tool->tapped(QPointF(96, 32));
    // Red lands at the core of the disc in the white half, fading at its rim.
    const std::uint8_t* core = canvas.foreground->getPixelAt(96, 32);
    // Byte 2 is red, which is 255 in both halves, so it only shows that the stamp did not darken.
    // Byte 1 is green, 255 on white and 0 on red, so its drop proves the copy.
    EXPECT_GT(core[2], 240);
    EXPECT_LT(core[1], 120);
    // 9 pixels from the centre, just inside the radius of 10, where softness lets more white
    // through.
    const std::uint8_t* rim = canvas.foreground->getPixelAt(105, 32);
    EXPECT_GT(rim[1], core[1]);
    // 18 pixels below the centre, beyond the radius, so still pure white.
    const std::uint8_t* outside = canvas.foreground->getPixelAt(96, 50);
    EXPECT_EQ(outside[1], 255);
}

TEST(CloneStampDrawTool, SourceVectorsOfTheThreeModes)
{
    // Normal: the source travels with the stroke and stays where it left it. One move of
    // 40 units to the right moves the source 40 units, once (the end of the stroke does
    // not walk the segment again).
    {
        RecordingCanvas canvas(256, 128);
        auto tool = cloneStamp(canvas, CloneStampDrawTool::Normal);
        pickSource(*tool, QPointF(50, 60));
        test::drag(*tool, {QPointF(150, 60), QPointF(190, 60)});
        EXPECT_NEAR(tool->clonePoint().x(), 90, 1e-6);
        EXPECT_NEAR(tool->clonePoint().y(), 60, 1e-6);
        // The jump from the end of the first stroke to (100, 30) does not count. Only the 20 units
        // down within this stroke do, so y goes from 60 to 80 and x stays at 90.
        test::drag(*tool, {QPointF(100, 30), QPointF(100, 50)});
        EXPECT_NEAR(tool->clonePoint().x(), 90, 1e-6);
        EXPECT_NEAR(tool->clonePoint().y(), 80, 1e-6);
    }
    // Locked: every stamp copies the same spot.
    {
        RecordingCanvas canvas(256, 128);
        auto tool = cloneStamp(canvas, CloneStampDrawTool::Locked);
        pickSource(*tool, QPointF(50, 60));
        test::drag(*tool, {QPointF(150, 60), QPointF(190, 80)});
        EXPECT_EQ(tool->clonePoint(), QPointF(50, 60));
        EXPECT_EQ(source(*tool), QPointF(50, 60));
    }
    // Anchor: the offset between canvas and source is fixed by the first stroke after
    // the source was picked, for all later strokes.
    {
        RecordingCanvas canvas(256, 128);
        auto tool = cloneStamp(canvas, CloneStampDrawTool::Anchor);
        pickSource(*tool, QPointF(50, 60));
        // The first point becomes the anchor and maps to the picked source, so (160, 60) reads
        // from (160 − 150 + 50, 60) = (60, 60).
        test::drag(*tool, {QPointF(150, 60), QPointF(160, 60)});
        EXPECT_EQ(tool->cloneAnchorPoint(), QPointF(150, 60));
        EXPECT_EQ(source(*tool), QPointF(60, 60)); // the last stamp at (160, 60)
        EXPECT_TRUE(tool->isAnchorLineShown());
        tool->tapped(QPointF(200, 100));
        EXPECT_EQ(tool->cloneAnchorPoint(), QPointF(150, 60));
        EXPECT_EQ(source(*tool), QPointF(100, 100)); // (200, 100) − (150, 60) + (50, 60)
        // Only the source square moves in this mode; the clone point remains the picked spot.
        EXPECT_EQ(tool->clonePoint(), QPointF(50, 60));
        // Picking a new source clears the anchor: the next stroke sets it again.
        pickSource(*tool, QPointF(40, 40));
        EXPECT_EQ(tool->cloneAnchorPoint(), QPointF(-1, -1));
        EXPECT_FALSE(tool->isAnchorLineShown());
        tool->tapped(QPointF(120, 40));
        // The tap made (120, 40) the new anchor, so the offset is zero and the source is the
        // picked point itself.
        EXPECT_EQ(source(*tool), QPointF(40, 40));
    }
}

TEST(CloneStampDrawTool, ClonePointStaysInsideTheCanvas)
{
    RecordingCanvas canvas(128, 64);
    auto tool = cloneStamp(canvas, CloneStampDrawTool::Normal);
    pickSource(*tool, QPointF(120, 10));
    // The first move adds 40 to x, 120 + 40 = 160, held at 128. The second takes 70 from y, 10 −
    // 70 = −60, held at 0. The upper limit is the width itself, not the last pixel index 127.
    test::drag(*tool, {QPointF(20, 30), QPointF(60, 30), QPointF(60, -40)});
    EXPECT_EQ(tool->clonePoint().x(), 128);
    EXPECT_EQ(tool->clonePoint().y(), 0);
}

TEST(CloneStampDrawTool, OpacityOnlySetWhenNotOne)
{
    RecordingCanvas canvas(64, 64);
    auto tool = cloneStamp(canvas, CloneStampDrawTool::Normal);
    // At opacity 1 the context keeps the alpha it already had, 0.25. At 0.999 the alpha is
    // replaced, not multiplied, which would give about 0.25 again.
    for (auto [opacity, expected] : {std::pair{1.0, 0.25}, std::pair{0.999, 0.999}}) {
        tool->setOpacity(opacity);
        platform::GraphicsContext& ctx = canvas.foreground->getContext();
        ctx.saveGState();
        ctx.setAlpha(0.25);
        tool->stampInContext(ctx, QPointF(5, 5), QPointF(5, 5));
        EXPECT_DOUBLE_EQ(ctx.alpha(), expected) << opacity;
        ctx.restoreGState();
    }
}

TEST(CloneStampDrawTool, IndicatorLifeCycle)
{
    RecordingCanvas canvas(256, 128);
    // On-screen lengths are divided by the zoom, so a width of 40 shows as 20 below.
    canvas.zoom = 2;
    auto tool = cloneStamp(canvas, CloneStampDrawTool::Normal, 40);
    std::vector<std::pair<Event, CloneStampDrawTool::Indicator>> events;
    tool->setHost({[&](Event e, const CloneStampDrawTool::Indicator& v) { events.emplace_back(e, v); }, {}});

    tool->longTapped(QPointF(60, 50), 1);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().first, Event::StartPicking);
    // A reference into the vector, valid only until another event is appended. Its checks must
    // stay above the next call on the tool; the same goes for moved further down.
    const auto& start = events.front().second;
    EXPECT_EQ(start.side, 128);
    // 4 points of margin plus half of the side, 128 / 2, gives 68.
    EXPECT_EQ(start.center, QPointF(68, 68)) << "top-left corner, 4 points in";
    EXPECT_EQ(start.startCenter, QPointF(60, 50));
    EXPECT_EQ(start.startSide, 64); // half the magnifier: no source yet
    EXPECT_TRUE(tool->isLongTapping());
    EXPECT_EQ(tool->zoomScale(), 1) << "while picking";
    ASSERT_TRUE(tool->imageRef());
    EXPECT_EQ(tool->imageRef()->width(), 20) << "40 at zoom 2";

    tool->longTapped(QPointF(70, 50), 2);
    EXPECT_EQ(events.back().first, Event::Update);
    EXPECT_EQ(events.back().second.center, QPointF(68, 68)) << "the magnifier keeps its place";
    // The clone point follows the finger even though the magnifier does not.
    EXPECT_EQ(tool->clonePoint(), QPointF(70, 50));

    tool->longTapped(QPointF(70, 50), 3);
    const auto& moved = events.back();
    EXPECT_EQ(moved.first, Event::MoveToCloneStart);
    EXPECT_EQ(moved.second.center, QPointF(70, 50));
    EXPECT_EQ(moved.second.side, 20);
    // Half of the side of 20, which makes the indicator a circle.
    EXPECT_EQ(moved.second.cornerRadius, 10);
    EXPECT_DOUBLE_EQ(moved.second.borderWidth, 2);
    EXPECT_EQ(moved.second.startCornerRadius, 32); // 128 × 0.5 / zoom 2
    EXPECT_FALSE(tool->isLongTapping());
    EXPECT_TRUE(tool->isDrawing());

    // Chosen again with another width: the indicator follows, the source square starts
    // anew, cleared.
    tool->setWidth(60);
    // The new width of 60 at zoom 2 gives 30 for both the indicator and the source image.
    tool->updateSize();
    EXPECT_EQ(events.back().first, Event::Resize);
    EXPECT_EQ(events.back().second.side, 30);
    EXPECT_EQ(tool->imageRef()->width(), 30);
    EXPECT_FALSE(tool->imageRef()->hasNonTransparentPixel());
    // Only the copied pixels were dropped. The picked source survives a resize, unlike the mode
    // change below.
    EXPECT_TRUE(tool->isDrawing());

    // A mode change resets: the indicator fades out and the source is gone.
    tool->setCloneStampMode(CloneStampDrawTool::Locked);
    EXPECT_EQ(events.back().first, Event::Hide);
    EXPECT_FALSE(tool->isPreviewShown());
    EXPECT_FALSE(tool->isDrawing());
    const std::size_t count = events.size();
    tool->setCloneStampMode(CloneStampDrawTool::Locked);
    EXPECT_EQ(events.size(), count) << "the same mode changes nothing";
}

TEST(CloneStampDrawTool, AnAutomatedToolShowsNoMagnifier)
{
    RecordingCanvas canvas(64, 64);
    auto tool = cloneStamp(canvas, CloneStampDrawTool::Normal);
    int told = 0;
    tool->setHost({[&](Event, const CloneStampDrawTool::Indicator&) { ++told; }, {}});
    // Has to come before the long tap, since starting to pick is what would send the first event.
    tool->setIsAutomated(true);
    tool->longTapped(QPointF(20, 20), 1);
    EXPECT_EQ(told, 0);
    EXPECT_FALSE(tool->isPreviewShown());
}
