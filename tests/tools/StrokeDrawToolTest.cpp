#include "TestSupport.h"

#include "RecordingCanvas.h"
#include "tools/CalligraphyStrokeDrawTool.h"
#include "tools/PenDrawTool.h"

#include <gtest/gtest.h>

#include <QLineF>

using namespace inkora;
using inkora::platform::Color;
using inkora::test::RecordingCanvas;

namespace {

std::vector<QPointF> line(QPointF from, QPointF step, int count)
{
    std::vector<QPointF> pts;
    for (int i = 0; i < count; ++i)
        pts.push_back(from + step * i);
    return pts;
}

// Coverage of one column of the foreground: the sum of alpha / 255 over its pixels.
double columnCoverage(const RecordingCanvas& canvas, int x)
{
    double sum = 0;
    for (int y = 0; y < canvas.foreground->height(); ++y)
        sum += canvas.alpha(x, y) / 255.0;
    return sum;
}

} // namespace

TEST(StrokeDrawTool, DirectOrBufferedDecisionTable)
{
    struct Case {
        const char* what;
        int blend;
        double alpha;
        double glow;
        double glowAlpha;
        bool stylus;
        bool temporary;
        bool buffered;
    } cases[] = {
        {"default pen", 0, 1, 0, 0, false, false, false},
        {"translucent", 0, 0.5, 0, 0, false, false, true},
        {"translucent with a stylus", 0, 0.5, 0, 0, true, false, false},
        {"transparent", 0, 0, 0, 0, false, false, false},
        {"multiply", 1, 1, 0, 0, false, false, true},
        {"multiply with a stylus", 1, 1, 0, 0, true, false, true},
        {"color", 14, 1, 0, 0, false, false, false},
        {"copy", 17, 0.5, 0, 0, true, false, false},
        {"destination out", 23, 1, 0, 0, false, false, true},
        {"glow", 0, 1, 5, 1, false, false, true},
        {"glow with a stylus", 0, 1, 5, 1, true, false, true},
        {"glow of a clear colour", 0, 1, 5, 0, false, false, false},
        {"no glow amount", 0, 1, 0, 1, false, false, false},
        {"temporary", 0, 1, 0, 0, false, true, true},
    };
    for (const Case& c : cases) {
        RecordingCanvas canvas(16, 16);
        auto pen = BaseDrawTool::create<PenDrawTool>(&canvas);
        pen->setBlendMode(c.blend);
        pen->setColor(Color::rgb(0.2, 0.4, 0.6, c.alpha));
        pen->setGlowAmount(c.glow);
        pen->setGlowColor(Color::rgb(1, 1, 0, c.glowAlpha));
        pen->setStylusIsDown(c.stylus);
        pen->setIsTemporary(c.temporary);
        pen->beginAtPoint(QPointF(2, 2), false);
        EXPECT_EQ(pen->isBuffered(), c.buffered) << c.what;
    }
}

TEST(StrokeDrawTool, DirectDragDrawsEachPieceAtOnce)
{
    RecordingCanvas canvas(128, 64);
    auto pen = BaseDrawTool::create<PenDrawTool>(&canvas);
    pen->setColor(Color::rgb(0, 0, 0, 1));
    pen->beginAtPoint(QPointF(10, 30), false);
    EXPECT_TRUE(canvas.updates.empty()) << "the begin draws nothing";
    for (int i = 2; i <= 10; ++i) {
        pen->moved(QPointF(i * 10, 30));
        ASSERT_EQ(canvas.updates.size(), static_cast<std::size_t>(i - 1));
        EXPECT_TRUE(canvas.updates.back().flush);
        EXPECT_FALSE(pen->path()) << "a direct piece is released once drawn";
    }
    // The line runs from the touch-down point to the midpoint of the last two moves.
    EXPECT_EQ(canvas.alpha(3, 30), 0); // start 10, round cap of 5
    EXPECT_GT(canvas.alpha(7, 30), 200);
    EXPECT_GT(canvas.alpha(90, 30), 200);
    EXPECT_EQ(canvas.alpha(102, 30), 0);
    // The reported piece rectangle: the three points grown by max(1, 2) + 5, whole numbers.
    EXPECT_EQ(canvas.updates.back().rect, QRectF(80 - 7, 30 - 7, 20 + 14, 14));
    pen->moveEnded();
    EXPECT_EQ(canvas.draws, 9);
    EXPECT_EQ(canvas.undoSteps, 1);
    EXPECT_FALSE(pen->isBuffered());
    EXPECT_EQ(pen->point0().x(), StrokeDrawTool::kResetCoordinate);
}

TEST(StrokeDrawTool, BufferedDragReachesTheBitmapOnlyAtTheEndOrAFlush)
{
    RecordingCanvas canvas(128, 64);
    auto pen = BaseDrawTool::create<PenDrawTool>(&canvas);
    pen->setColor(Color::rgb(0, 0, 0, 0.5));
    pen->beginAtPoint(QPointF(10, 30), false);
    for (const QPointF& p : line(QPointF(10, 30), QPointF(10, 0), 10))
        pen->moved(p);
    EXPECT_TRUE(pen->isBuffered());
    EXPECT_EQ(canvas.updates.size(), 10u);
    EXPECT_EQ(canvas.flushCount(), 0);
    EXPECT_FALSE(canvas.foreground->hasNonTransparentPixel());
    EXPECT_EQ(pen->pathCount(), 10);
    pen->moveEnded();
    EXPECT_EQ(canvas.draws, 1);
    EXPECT_NEAR(canvas.alpha(50, 30), 128, 2) << "one path: overlapping pieces do not darken";
    EXPECT_FALSE(pen->isBuffered());
    EXPECT_EQ(canvas.undoSteps, 1);
}

TEST(StrokeDrawTool, BufferedStrokeFlushesEvery500Reports)
{
    RecordingCanvas canvas(64, 64);
    auto pen = BaseDrawTool::create<PenDrawTool>(&canvas);
    pen->setBlendMode(1);
    pen->beginAtPoint(QPointF(5, 5), false);
    // 1 202 moves: 1 202 pieces (the first from the begin point), flushed after the
    // 500th and the 1 000th.
    for (int i = 0; i < 1202; ++i)
        pen->moved(QPointF(5 + (i % 50), 5 + (i / 50) * 2));
    EXPECT_EQ(canvas.updates.size(), 1202u);
    EXPECT_EQ(canvas.flushCount(), 2);
    EXPECT_TRUE(canvas.updates[499].flush);
    EXPECT_TRUE(canvas.updates[999].flush);
    EXPECT_FALSE(canvas.updates[500].flush);
    EXPECT_EQ(pen->pathCount(), 202);
    // The flush reports the union of its 500 pieces.
    EXPECT_GT(canvas.updates[499].rect.height(), 30);
    pen->moveEnded();
    EXPECT_EQ(canvas.draws, 3);
}

TEST(StrokeDrawTool, TransparentColourClearsInCopyMode)
{
    RecordingCanvas canvas(64, 32);
    canvas.foreground->clearWithWhite();
    auto pen = BaseDrawTool::create<PenDrawTool>(&canvas);
    pen->setColor(Color::clearColor());
    test::drag(*pen, line(QPointF(0, 16), QPointF(8, 0), 9));
    EXPECT_EQ(canvas.pixel(32, 16), 0u);
    EXPECT_EQ(canvas.pixel(32, 2), 0xFFFFFFFFu);
}

TEST(StrokeDrawTool, PointsLeftOfTheDrawingStillDrawPieces)
{
    // The ring's reset value, not the sign, marks a missing point: a stroke that starts
    // left of the drawing draws every piece, and its part inside the drawing shows.
    RecordingCanvas canvas(64, 64);
    auto pen = BaseDrawTool::create<PenDrawTool>(&canvas);
    pen->setColor(Color::rgb(0, 0, 0, 1));
    test::drag(*pen, line(QPointF(-40, 20), QPointF(5, 0), 10)); // x from −40 to 5
    EXPECT_EQ(canvas.updates.size(), 10u);
    EXPECT_GT(canvas.alpha(0, 20), 200);
    EXPECT_GT(canvas.alpha(1, 20), 200);
}

TEST(StrokeDrawTool, TapDotAndItsRectangle)
{
    RecordingCanvas canvas(200, 200);
    auto pen = BaseDrawTool::create<PenDrawTool>(&canvas);
    pen->setColor(Color::rgb(0, 0, 0, 0.5)); // a buffered colour: a tap is drawn directly all the same
    pen->tapped(QPointF(100, 100));
    ASSERT_EQ(canvas.updates.size(), 1u);
    // Half-side w/2 + max(w/10, 2) = 5 + 2.
    EXPECT_EQ(canvas.updates[0].rect, QRectF(93, 93, 14, 14));
    EXPECT_TRUE(canvas.updates[0].flush);
    EXPECT_EQ(canvas.draws, 1);
    EXPECT_EQ(canvas.undoSteps, 1);
    // A round dot of diameter about w + 2 = 12.
    EXPECT_NEAR(canvas.alpha(100, 100), 128, 2);
    EXPECT_NEAR(canvas.alpha(104, 100), 128, 2);
    EXPECT_EQ(canvas.alpha(107, 100), 0);
    EXPECT_EQ(canvas.alpha(100, 107), 0);
    EXPECT_EQ(canvas.alpha(105, 105), 0) << "round, not square";

    // Width 40: half-side 20 + 4.
    RecordingCanvas wide(200, 200);
    auto big = BaseDrawTool::create<PenDrawTool>(&wide);
    big->setWidth(40);
    big->tapped(QPointF(100, 100));
    // (0.2 in single precision makes the half-side 24.00000006.)
    const QRectF r = wide.updates[0].rect;
    EXPECT_NEAR(r.x(), 76, 1e-6);
    EXPECT_NEAR(r.y(), 76, 1e-6);
    EXPECT_NEAR(r.width(), 48, 1e-6);
    EXPECT_NEAR(r.height(), 48, 1e-6);
}

TEST(StrokeDrawTool, CalligraphyTapLeavesADotOfRadiusOne)
{
    RecordingCanvas canvas(64, 64);
    auto pen = BaseDrawTool::create<CalligraphyStrokeDrawTool>(&canvas);
    pen->setColor(Color::rgb(0, 0, 0, 1));
    pen->setWidth(30);
    pen->setCalligraphyMode(false); // ignored
    EXPECT_TRUE(pen->calligraphyMode());
    pen->tapped(QPointF(32, 32));
    EXPECT_NEAR(columnCoverage(canvas, 32) + columnCoverage(canvas, 31), 2 * 1.7, 0.6);
    EXPECT_EQ(canvas.alpha(34, 32), 0);
    EXPECT_EQ(canvas.alpha(32, 34), 0);
}

TEST(StrokeDrawTool, PressureTable)
{
    RecordingCanvas canvas(16, 16);
    auto pen = BaseDrawTool::create<PenDrawTool>(&canvas);
    pen->setWidth(20);
    pen->calculateAdjustedWidth();
    struct Case {
        double pressure, factor;
    } cases[] = {{0.02, 0.05f}, {0.05, 0.05f}, {0.5, 0.5}, {1.0, 1.0}, {1.4, 1.0}};
    pen->setStylusIsDown(true);
    for (const Case& c : cases) {
        pen->setPressure(c.pressure);
        EXPECT_DOUBLE_EQ(pen->pressureWidth(), 20 * c.factor) << c.pressure;
    }
    // An opaque colour keeps alpha 1; a translucent one takes the pressure as alpha.
    pen->setPressure(0.3);
    pen->setColor(Color::rgb(1, 0, 0, 1));
    EXPECT_DOUBLE_EQ(pen->pressureColor().alpha(), 1);
    pen->setColor(Color::rgb(1, 0, 0, 0.5));
    EXPECT_DOUBLE_EQ(pen->pressureColor().alpha(), 0.3);
    // With a glow pressure changes nothing.
    pen->setGlowAmount(4);
    pen->setGlowColor(Color::rgb(1, 1, 0, 1));
    EXPECT_DOUBLE_EQ(pen->pressureWidth(), 20);
    EXPECT_DOUBLE_EQ(pen->pressureColor().alpha(), 0.5);
    // Without a stylus, neither.
    pen->setGlowAmount(0);
    pen->setStylusIsDown(false);
    EXPECT_DOUBLE_EQ(pen->pressureWidth(), 20);
}

TEST(StrokeDrawTool, PressureNarrowsTheDrawnStroke)
{
    RecordingCanvas thin(64, 64), full(64, 64);
    for (auto [canvas, pressure] : {std::pair{&thin, 0.02}, std::pair{&full, 1.4}}) {
        auto pen = BaseDrawTool::create<PenDrawTool>(canvas);
        pen->setColor(Color::rgb(0, 0, 0, 1));
        pen->setWidth(40);
        pen->setStylusIsDown(true);
        pen->setPressure(pressure);
        pen->beginAtPoint(QPointF(0, 32), false);
        for (const QPointF& p : line(QPointF(0, 32), QPointF(8, 0), 9))
            pen->moved(p); // the stylus stays down through the moves
        pen->moveEnded();
    }
    EXPECT_NEAR(columnCoverage(thin, 32), 2.0, 0.5);  // 40 × 0.05
    EXPECT_NEAR(columnCoverage(full, 32), 40.0, 1.0); // full width
}

TEST(StrokeDrawTool, CalligraphyRibbonFollowsTheSpeedNotTheWidth)
{
    // The cross-segment at a moved point is 2 × 0.1 × the incoming step for steps of a
    // unit or more: 2 for moves 10 apart, 0.2 for moves 1 apart, whatever the width.
    auto crossSegmentAtFirstMove = [](double step, double width) {
        RecordingCanvas canvas(256, 64);
        auto pen = BaseDrawTool::create<CalligraphyStrokeDrawTool>(&canvas);
        pen->setColor(Color::rgb(0, 0, 0, 0.5)); // buffered: the path stays to be looked at
        pen->setWidth(width);
        pen->beginAtPoint(QPointF(20, 32), false);
        for (int i = 1; i <= 4; ++i)
            pen->moved(QPointF(20 + i * step, 32));
        const auto& el = pen->path()->elements();
        // move (the first point's move is replaced by the next), cubic, line, cubic back.
        EXPECT_EQ(el.size(), 4u);
        const QPointF first = el[1].points[0];  // L1.first, the first control point
        const QPointF second = el[3].points[1]; // L1.second
        EXPECT_DOUBLE_EQ(first.x(), 20 + step);
        return QLineF(first, second).length();
    };
    for (double width : {10.0, 40.0}) {
        EXPECT_NEAR(crossSegmentAtFirstMove(10, width), 2.0, 1e-6) << width;
        EXPECT_NEAR(crossSegmentAtFirstMove(1, width), 0.2, 1e-6) << width;
    }

    // Drawn, the ribbon is about as thick as those cross-segments all along.
    for (double width : {10.0, 40.0}) {
        RecordingCanvas fast(256, 64), slow(256, 64);
        auto a = BaseDrawTool::create<CalligraphyStrokeDrawTool>(&fast);
        a->setColor(Color::rgb(0, 0, 0, 1));
        a->setWidth(width);
        test::drag(*a, line(QPointF(20, 32), QPointF(10, 0), 21));
        EXPECT_NEAR(columnCoverage(fast, 120), 2.0, 0.2) << width;

        auto b = BaseDrawTool::create<CalligraphyStrokeDrawTool>(&slow);
        b->setColor(Color::rgb(0, 0, 0, 1));
        b->setWidth(width);
        test::drag(*b, line(QPointF(100, 32), QPointF(1, 0), 61));
        EXPECT_NEAR(columnCoverage(slow, 130), 0.2, 0.1) << width; // anti-aliasing adds a little
    }
}

TEST(StrokeDrawTool, CalligraphyDrawsOnePieceDuringFiveMovesAndTheTailAtTheEnd)
{
    for (double alpha : {1.0, 0.5}) {
        RecordingCanvas canvas(128, 64);
        auto pen = BaseDrawTool::create<CalligraphyStrokeDrawTool>(&canvas);
        pen->setColor(Color::rgb(0, 0, 0, alpha));
        pen->beginAtPoint(QPointF(10, 30), false);
        for (int i = 1; i <= 5; ++i)
            pen->moved(QPointF(10 + i * 10, 30));
        EXPECT_EQ(canvas.updates.size(), 1u) << alpha;
        EXPECT_EQ(canvas.updates[0].flush, alpha == 1.0);
        pen->moveEnded();
        EXPECT_EQ(canvas.updates.size(), 2u) << alpha;
        EXPECT_TRUE(canvas.foreground->hasNonTransparentPixel());
        // The tail reaches the last point.
        EXPECT_GT(canvas.alpha(58, 30), 0);
    }
}
