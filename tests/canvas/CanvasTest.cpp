// The drawable canvas on real mapped documents: dirty rectangles, undo steps, layer
// operations, the eye dropper, the fill tool's finish from inside a flush, the
// previous-drawing hook, and a pen stroke end to end through real input events.
#include "CanvasInput.h"

#include "canvas/DrawGestureRecognizer.h"
#include "canvas/DrawUndoManager.h"
#include "canvas/DrawableImageView.h"
#include "platform/foundation/Dispatch.h"
#include "settings/UserSettings.h"
#include "ui/ImageScrollView.h"
#include "tools/BlurDrawTool.h"
#include "tools/CloneStampDrawTool.h"
#include "tools/ScissorsDrawTool.h"
#include "tools/SmudgeDrawTool.h"
#include "tools/SprayDrawTool.h"
#include "tools/BaseDrawTool.h"
#include "tools/CalligraphyStrokeDrawTool.h"
#include "tools/EraserDrawTool.h"
#include "tools/FillDrawTool.h"
#include "tools/PenDrawTool.h"
#include "tools/StylusHandler.h"

#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

using namespace inkora;
using namespace inkora::test;

namespace {

// The size arguments of flip and willFlip. kNoSize as the last one asks for no resizing, whereas a
// real size there, such as 32 by 16, becomes the new size of the drawing.
const QSizeF kNoSize(0, 0);
const QSizeF kMaxSize(4096, 4096);

// The index must be 0 to 3, in the order red, green, blue, alpha.
double channel(const platform::Color& c, int i)
{
    double v[4];
    c.rgba(v);
    return v[i];
}

// A tool that reports the rectangles it is told to, and paints them when flushed.
class ReportingTool : public BaseDrawTool {
public:
    // Passes the rectangle to the canvas as a real tool would during a stroke. With flush set the
    // canvas has the tool paint at once; otherwise the rectangle waits in changeBounds.
    void report(const QRectF& r, bool flush) { delegate()->drawToolDidUpdateRect(*this, r, flush); }
    void drawToContext(platform::GraphicsContext& ctx) override
    {
        ++draws;
        ctx.setRGBFillColor(1, 0, 0, 1);
        ctx.fillRect(paint);
    }
    // Separate from the reported rectangle, so a test can choose what is painted and what is
    // reported independently.
    QRectF paint{0, 0, 4, 4};
    int draws = 0;
};

// Keeps what the canvas reports to its delegate, so tests can check the number, order and values
// of the calls. The saved count moves only once the main queue has run.
struct Recorder : DrawableImageViewDelegate {
    void drawableImageViewDidSelectColor(DrawableImageView&, const platform::Color& c) override { colors.push_back(c); }
    void drawableImageViewDidSaveUndo(DrawableImageView&) override { ++saved; }
    void drawableImageViewDidUndo(DrawableImageView&, bool more) override { undone.push_back(more); }
    void drawableImageViewDidMaskToForeground(DrawableImageView&) override { ++masks; }
    void drawableImageViewDidSwapForegroundAndBackground(DrawableImageView&) override { ++swaps; }
    std::vector<platform::Color> colors;
    std::vector<bool> undone;
    int saved = 0;
    int masks = 0;
    int swaps = 0;
};

// A canvas with its document and a recorder listening. Members are destroyed in reverse order, so
// the view, declared last, goes while the document and its delegate still exist.
struct Canvas {
    explicit Canvas(int w = 64, int h = 64)
        : info(makeDocument(w, h))
        , view(std::make_unique<DrawableImageView>(info))
    {
        view->setDelegate(&recorder);
    }
    // The rectangle of the newest undo record.
    QRectF lastUndoRect()
    {
        // Waits for pending undo work before looking. undoFileIndex is one past the newest record,
        // so after a single step the index is 1 and the record is number 0. With no record, or one
        // that cannot be read, the result is an empty rectangle.
        DrawUndoManager* m = view->drawUndoManager();
        m->waitUntilIdle();
        const UndoFile* f = m->getUndoFileForIndex(m->undoFileIndex() - 1);
        if (!f)
            return {};
        auto bytes = f->getUndoContents();
        return bytes ? DrawUndoManager::recordRect(*bytes).value_or(QRectF()) : QRectF();
    }
    std::shared_ptr<DrawingInfo> info;
    Recorder recorder;
    std::unique_ptr<DrawableImageView> view;
};

platform::ImagePtr solidImage(int w, int h, QColor c)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(c);
    return platform::Image::fromQImage(img);
}

} // namespace

// Follows changeBounds through one stroke after another. Reports without a flush only gather,
// which is why the growing union can be read after each.
TEST(Canvas, DirtyRectanglesAreWidenedToWholePixelsAndUnited)
{
    Canvas c;
    auto tool = BaseDrawTool::create<ReportingTool>(c.view.get());
    tool->report(QRectF(0.7, 0.7, 10.9, 10.9), false);
    EXPECT_EQ(c.view->changeBounds(), QRectF(0, 0, 12, 12)) << "x 0.7 to 11.6: pixels 0 to 11";
    // x runs from 20.9 to 24.89, so pixels 20 to 24, and y from 5.2 to 6.7, so pixels 5 and 6.
    // United with the first 12 by 12 square this widens the bounds to 25 but leaves the height
    // alone.
    tool->report(QRectF(20.9, 5.2, 3.99, 1.5), false);
    EXPECT_EQ(c.view->changeBounds(), QRectF(0, 0, 25, 12));
    // Cut to the drawing; a rectangle wholly outside it adds nothing.
    tool->report(QRectF(60.5, -3.5, 10, 5), false);
    // The reported x of 60.5 to 70.5 is cut at 64, and y of -3.5 to 1.5 becomes rows 0 and 1,
    // already inside the union.
    EXPECT_EQ(c.view->changeBounds(), QRectF(0, 0, 64, 12));
    tool->report(QRectF(80, 80, 4, 4), false);
    EXPECT_EQ(c.view->changeBounds(), QRectF(0, 0, 64, 12));
    // Zero width, infinite or NaN: the whole canvas.
    for (const QRectF& bad : {QRectF(3, 3, 0, 5), QRectF(0, 0, qInf(), 4), QRectF(qQNaN(), 0, 4, 4)}) {
        // Finishing empties the bounds before each bad rectangle; without it the union left by the
        // previous one would already cover the canvas and hide a failure.
        tool->finish();
        EXPECT_EQ(c.view->changeBounds(), QRectF()) << "a finished stroke starts afresh";
        tool->report(bad, false);
        EXPECT_EQ(c.view->changeBounds(), QRectF(0, 0, 64, 64));
    }
    tool->finish();
    tool->report(QRectF(30, 30, 2, 2), false);
    EXPECT_EQ(c.view->changeBounds(), QRectF(30, 30, 2, 2)) << "not united with the origin";
    // A temporary tool's finish keeps the rectangle and records nothing.
    c.view->drawUndoManager()->waitUntilIdle();
    // Read only after the undo work is idle, so a late step from the strokes above cannot be
    // mistaken for one made by the temporary tool.
    const auto steps = c.view->drawUndoManager()->undoFileIndex();
    tool->setIsTemporary(true);
    tool->finish();
    EXPECT_EQ(c.view->changeBounds(), QRectF(30, 30, 2, 2));
    EXPECT_EQ(c.view->drawUndoManager()->undoFileIndex(), steps);
}

// Runs each operation on a fresh canvas and compares the undo record with the rectangle it should
// cover. Changes to the background or to the layer order are expected to leave no step.
TEST(Canvas, EachForegroundChangeIsOneUndoStepOfItsRectangle)
{
    struct Case {
        const char* name;
        std::function<void(Canvas&)> change;
        QRectF rect; // empty: no step
    };
    const std::vector<Case> cases = {
        {"stroke", [](Canvas& c) {
             // The first report widens to x 2 to 11, y 3 to 6 and is flushed; the second widens to
             // x 9 to 13, y 3 to 8 and is still waiting when the stroke finishes. One step must
             // cover both: x 2 to 13, y 3 to 8, which is 11 by 5.
             auto t = BaseDrawTool::create<ReportingTool>(c.view.get());
             t->paint = QRectF(2, 3, 10, 4);
             t->report(QRectF(2.5, 3.5, 8, 2), true);
             t->report(QRectF(9, 3, 3.2, 4.9), false);
             t->finish();
         }, QRectF(2, 3, 11, 5)},
        {"drawImage", [](Canvas& c) { c.view->drawImage(solidImage(8, 8, Qt::blue), QRectF(5, 6, 8, 8), 0, true); },
         QRectF(5, 6, 8, 8)},
        {"setForegroundImage", [](Canvas& c) { c.view->setForegroundImage(solidImage(64, 64, Qt::green)); },
         QRectF(0, 0, 64, 64)},
        {"maskToForeground", [](Canvas& c) { c.view->maskToForeground(); }, QRectF(0, 0, 64, 64)},
        {"setBackgroundImage", [](Canvas& c) { c.view->setBackgroundImage(solidImage(64, 64, Qt::red)); }, QRectF()},
        {"backgroundOnTop", [](Canvas& c) { c.view->setBackgroundOnTop(true); }, QRectF()},
    };
    for (const Case& k : cases) {
        Canvas c;
        k.change(c);
        EXPECT_EQ(c.view->canUndo(), !k.rect.isEmpty()) << k.name;
        if (!k.rect.isEmpty()) {
            EXPECT_EQ(c.view->drawUndoManager()->undoFileIndex(), 1) << k.name;
            EXPECT_EQ(c.lastUndoRect(), k.rect) << k.name;
        }
        // The saved message is queued, not sent during the change, so the queue has to run before
        // the count means anything.
        platform::Dispatch::runPending();
        EXPECT_EQ(c.recorder.saved, k.rect.isEmpty() ? 0 : 1) << k.name << ": reported later on the main queue";
    }
}

// Each operation starts with one undo step in place, since an empty history would make the final
// check pass for nothing. The old records hold rectangles of a foreground that these operations
// replace or rearrange.
TEST(Canvas, MergesSwapsAndFlipsClearTheHistory)
{
    const std::vector<std::pair<const char*, std::function<void(DrawableImageView&)>>> ops = {
        {"flattenToForeground", [](DrawableImageView& v) { v.flattenToForeground(); }},
        {"flattenToBackground", [](DrawableImageView& v) { v.flattenToBackground(); }},
        {"swap", [](DrawableImageView& v) { v.swapForegroundAndBackground(); }},
        {"flip", [](DrawableImageView& v) { EXPECT_TRUE(v.flip(true, false, 0, QRectF(), kNoSize, kMaxSize, kNoSize)); }},
    };
    for (const auto& [name, op] : ops) {
        Canvas c;
        c.view->drawImage(solidImage(8, 8, Qt::blue), QRectF(0, 0, 8, 8), 0, true);
        ASSERT_TRUE(c.view->canUndo());
        op(*c.view);
        EXPECT_FALSE(c.view->canUndo()) << name;
    }
}

TEST(Canvas, SwapExchangesTheLayersAsShown)
{
    Canvas c;
    // A blue foreground square at the top-left as shown (canvas y down).
    c.view->drawImage(solidImage(8, 8, Qt::blue), QRectF(0, 0, 8, 8), 17, true);
    // pixel copies the four stored bytes into one number, read as alpha, red, green, blue from the
    // high end: 0xff0000ff is opaque blue and 0xffffffff opaque white.
    EXPECT_EQ(pixel(*c.info->foreground(), 2, 2), 0xff0000ffu);
    c.view->swapForegroundAndBackground();
    EXPECT_EQ(c.recorder.swaps, 1);
    EXPECT_EQ(pixel(*c.info->foreground(), 2, 2), 0xffffffffu) << "the white paper is the foreground now";
    EXPECT_EQ(pixel(*c.view->background(), 2, 2), 0xff0000ffu) << "the blue square, still at the top-left";
    // The old foreground was clear outside the square, and that clearness moves to the background
    // with it.
    EXPECT_EQ(pixel(*c.view->background(), 2, 40), 0u);
}

TEST(Canvas, MaskIsUndoableAndReportedAsAMask)
{
    Canvas c;
    c.view->setBackgroundImage(solidImage(64, 64, Qt::red));
    c.view->drawImage(solidImage(8, 8, Qt::blue), QRectF(4, 4, 8, 8), 17, true);
    // This QByteArray constructor copies the bytes, so the snapshot stays as it was while the mask
    // and the undo rewrite the layer in place.
    const auto before = QByteArray(reinterpret_cast<const char*>(c.info->foreground()->rawData()),
                                   qsizetype(c.info->foreground()->length()));
    c.view->maskToForeground();
    EXPECT_EQ(c.recorder.masks, 1);
    EXPECT_EQ(c.recorder.swaps, 0);
    EXPECT_EQ(pixel(*c.info->foreground(), 6, 6), 0xffff0000u) << "red where the foreground had paint";
    EXPECT_EQ(pixel(*c.info->foreground(), 40, 40), 0u) << "nothing where it had none";
    ASSERT_TRUE(c.view->canUndo());
    c.view->undo();
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(c.info->foreground()->rawData()),
                         qsizetype(c.info->foreground()->length())),
              before);
    // The flag says whether more steps remain. Undoing the mask leaves the step of the blue
    // square, hence a single true.
    EXPECT_EQ(c.recorder.undone, std::vector<bool>{true});
}

TEST(Canvas, EyeDropperReadsTheStoredBytes)
{
    Canvas c(128, 128);
    std::uint8_t* p = c.info->foreground()->getPixelAt(0, 0);
    // The bytes are blue, green, red, alpha: a half-transparent red in premultiplied form.
    // Dividing the colour by its alpha would give full red, so the expected 128 / 255 shows that
    // the stored byte is reported as it is.
    p[0] = 0, p[1] = 0, p[2] = 128, p[3] = 128;
    // The pixel was written directly into the layer's memory, past the context's drawing calls, so
    // the context is told of the change.
    c.info->foreground()->getContext().markDirty();
    c.view->setCurrentDrawTool(c.view->toolAtIndex(2));
    c.view->tapped(QPointF(0.5, 0.9), false, 1.0);
    ASSERT_EQ(c.recorder.colors.size(), 1u);
    EXPECT_DOUBLE_EQ(channel(c.recorder.colors[0], 0), 128 / 255.0);
    EXPECT_DOUBLE_EQ(c.recorder.colors[0].alpha(), 128 / 255.0);
    EXPECT_DOUBLE_EQ(channel(c.recorder.colors[0], 1), 0.0);
    // Where the foreground is clear, the white paper below; outside the bounds nothing.
    c.view->tapped(QPointF(50, 50), false, 1.0);
    ASSERT_EQ(c.recorder.colors.size(), 2u);
    EXPECT_DOUBLE_EQ(channel(c.recorder.colors[1], 2), 1.0);
    // The columns run from 0 to 127, so 128 is the first one outside.
    c.view->tapped(QPointF(128, 3), false, 1.0);
    EXPECT_EQ(c.recorder.colors.size(), 2u);
    // The background on top answers first unless it is clear.
    c.view->setBackgroundOnTop(true);
    c.view->selectColorAtPoint(QPointF(0, 0));
    // The same pixel gave 128 / 255 for red while the foreground came first; the white paper now
    // answers with 1.
    EXPECT_DOUBLE_EQ(channel(c.recorder.colors.back(), 0), 1.0);
}

TEST(Canvas, FlipTellsWhetherAnythingWouldChange)
{
    Canvas c;
    // 720 degrees is two full turns, which leaves the drawing as it was. The following checks then
    // change one thing at a time: the angle, the crop rectangle, the size.
    EXPECT_FALSE(c.view->willFlip(false, false, 720, QRectF(), kNoSize, kMaxSize, kNoSize));
    EXPECT_FALSE(c.view->flip(false, false, 720, QRectF(), kNoSize, kMaxSize, kNoSize));
    EXPECT_TRUE(c.view->willFlip(false, false, 45, QRectF(), kNoSize, kMaxSize, kNoSize));
    EXPECT_TRUE(c.view->willFlip(false, false, 0, QRectF(0, 0, 10, 10), kNoSize, kMaxSize, kNoSize));
    EXPECT_TRUE(c.view->willFlip(false, false, 0, QRectF(), kNoSize, kMaxSize, QSizeF(32, 32)));
    EXPECT_TRUE(c.view->flip(false, false, 0, QRectF(), kNoSize, kMaxSize, QSizeF(32, 16)));
    EXPECT_EQ(c.view->bounds(), QRectF(0, 0, 32, 16));
    // Undo records refer to rectangles of the drawing, so the undo manager's bounds have to follow
    // the new size.
    EXPECT_EQ(c.view->drawUndoManager()->bounds(), QRectF(0, 0, 32, 16)) << "a new undo buffer for the new size";
}

// The fill completes while the canvas is still flushing it, so finish runs inside the drawing
// call. The checks look for what that nesting could upset: an unbalanced graphics state, a second
// undo step, or bounds left over for the next stroke.
TEST(Canvas, FillFinishingInsideTheFlushIsOneCleanStep)
{
    Canvas c;
    c.view->setCurrentDrawTool(c.view->toolAtIndex(3));
    c.view->fillDrawTool()->setColor(platform::Color::rgb(0, 0, 1, 1));
    platform::GraphicsContext& ctx = c.info->foreground()->getContext();
    // Taken before the tap, because a save without its restore would show only as a difference in
    // depth.
    const int depth = ctx.gStateDepth();
    c.view->tapped(QPointF(10, 10), false, 1.0);
    EXPECT_EQ(ctx.gStateDepth(), depth) << "the flush left the context as it found it";
    EXPECT_EQ(pixel(*c.info->foreground(), 10, 10), 0xff0000ffu);
    c.view->drawUndoManager()->waitUntilIdle();
    EXPECT_EQ(c.view->drawUndoManager()->undoFileIndex(), 1) << "one step for one fill";
    // The foreground starts clear everywhere, so a fill from any point spreads over all 64 by 64
    // pixels.
    EXPECT_EQ(c.lastUndoRect(), QRectF(0, 0, 64, 64));
    EXPECT_EQ(c.view->changeBounds(), QRectF());
    c.view->undo();
    EXPECT_EQ(pixel(*c.info->foreground(), 10, 10), 0u);
}

TEST(Canvas, ReceivedDrawingReplacesOnlyAfterThePreviousIsKept)
{
    Canvas c;
    c.view->drawImage(solidImage(8, 8, Qt::blue), QRectF(0, 0, 8, 8), 17, true);
    std::vector<std::uint32_t> seenByKeeper;
    // The hook runs before the replacement and its result decides whether it goes ahead. Reading
    // the pixel inside the hook proves the order: it must still find the blue square, not the
    // green that follows.
    c.view->setKeepPreviousDrawingHook([&](DrawableImageView& v) {
        seenByKeeper.push_back(pixel(*v.info()->foreground(), 2, 2));
        return true;
    });
    ASSERT_TRUE(c.view->replaceDrawing(solidImage(64, 64, Qt::green), nullptr));
    EXPECT_EQ(seenByKeeper, std::vector<std::uint32_t>{0xff0000ffu}) << "kept before it changed";
    EXPECT_EQ(pixel(*c.info->foreground(), 2, 2), 0xff00ff00u);

    c.view->setKeepPreviousDrawingHook([](DrawableImageView&) { return false; });
    EXPECT_FALSE(c.view->replaceDrawing(solidImage(64, 64, Qt::red), nullptr));
    EXPECT_EQ(pixel(*c.info->foreground(), 2, 2), 0xff00ff00u) << "not replaced when it could not be kept";
}

// With the argument true, a background that is white throughout is left out and the export keeps
// its transparency.
TEST(Canvas, WhiteBackgroundExportLeavesThePaperOut)
{
    Canvas c;
    c.view->drawImage(solidImage(8, 8, Qt::blue), QRectF(0, 0, 8, 8), 17, true);
    MutableUIImagePtr out = c.view->compositedImage(true);
    ASSERT_TRUE(out);
    QImage shown = out->uprightQImage();
    EXPECT_EQ(shown.pixel(2, 2), 0xff0000ffu);
    EXPECT_EQ(qAlpha(shown.pixel(40, 40)), 0);
    // Lowers the blue byte of the last pixel by one level. A single pixel that is not pure white
    // is enough to bring the background back, far from the place being checked.
    c.view->background()->getPixelAt(63, 63)[0] = 254;
    out = c.view->compositedImage(true);
    EXPECT_EQ(qAlpha(out->uprightQImage().pixel(40, 40)), 255) << "an off-white pixel: the full composite";
}

TEST(Canvas, PenStrokeThroughTabletEventsUndoRedoAndScreenshot)
{
    // The handler is shared by the whole program, so the test sets it back to null at its end.
    StylusHandler::setCurrentHandler(std::make_shared<TabletStylusHandler>());
    auto info = makeDocument(256, 192, QStringLiteral("autosave.v4.img"));
    ImageScrollView scroll(QRectF(0, 0, 400, 300));
    auto* canvas = new DrawableImageView(info);
    Recorder recorder;
    canvas->setDelegate(&recorder);
    scroll.displayView(canvas);
    scroll.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&scroll));
    // The drawing and the view have the same proportions: 400 / 256 and 300 / 192 are both 1.5625.
    EXPECT_NEAR(scroll.fitScale(), 300.0 / 192.0, 1e-9);
    EXPECT_EQ(canvas->contentScale(), scroll.fitScale());
    auto pen = canvas->penDrawTool();
    pen->setColor(platform::Color::rgb(0.1, 0.2, 0.8, 1));
    pen->setWidth(10);

    // A pen stroke in widget pixels: a wave across the drawing.
    const double s = canvas->contentScale();
    std::vector<QPointF> docPoints;
    // One full sine wave from x = 20 to 240. Step 10 is the crest at (75, 146) and step 20 the
    // middle at (130, 96), the two places checked for paint below.
    for (int i = 0; i <= 40; ++i)
        docPoints.emplace_back(20 + i * 5.5, 96 + 50 * std::sin(i / 40.0 * 2 * M_PI));
    // Events carry widget pixels, so each drawing point is multiplied by the content scale.
    // Pressure rises from 0.5 to nearly 1 along the stroke.
    tablet(canvas, QEvent::TabletPress, docPoints[0] * s, 0.5);
    for (std::size_t i = 1; i < docPoints.size(); ++i)
        tablet(canvas, QEvent::TabletMove, docPoints[i] * s, 0.5 + 0.5 * double(i) / docPoints.size());
    tablet(canvas, QEvent::TabletRelease, docPoints.back() * s, 0);
    platform::Dispatch::runPending();

    const MutableUIImage& fg = *info->foreground();
    EXPECT_GT(fg.getPixelAt(130, 96)[3], 200) << "paint in the middle of the stroke";
    EXPECT_GT(fg.getPixelAt(75, 146)[3], 200) << "and at the crest of the wave";
    EXPECT_EQ(fg.getPixelAt(200, 20)[3], 0);
    EXPECT_TRUE(canvas->canUndo());
    EXPECT_EQ(recorder.saved, 1);
    const QImage drawn = grabAndSave(&scroll, QStringLiteral("canvas_pen_stroke.png"));
    // On screen: the blue stroke over the white paper at the same place.
    const QPoint onScreen = (QPointF(75, 146) * s + canvas->mapTo(&scroll, QPoint(0, 0))).toPoint();
    const QColor c = drawn.pixelColor(onScreen);
    EXPECT_LT(c.red(), 80);
    EXPECT_GT(c.blue(), 150);

    canvas->undo();
    EXPECT_EQ(fg.getPixelAt(75, 146)[3], 0);
    // The redo record has to be complete before canRedo is asked.
    canvas->drawUndoManager()->waitUntilIdle();
    ASSERT_TRUE(canvas->canRedo());
    canvas->redo();
    EXPECT_GT(fg.getPixelAt(75, 146)[3], 200);

    // Ctrl+wheel zooms about the pointer; the canvas follows.
    const QPointF at(200, 150);
    // An angle delta of 120 is one notch of an ordinary wheel, and one notch multiplies the zoom
    // by 1.25.
    QWheelEvent wheel(at, scroll.mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(canvas, &wheel);
    EXPECT_NEAR(scroll.zoomScale(), scroll.fitScale() * 1.25, 1e-9);
    EXPECT_EQ(canvas->contentScale(), scroll.zoomScale());
    grabAndSave(&scroll, QStringLiteral("canvas_pen_stroke_zoomed.png"));
    StylusHandler::setCurrentHandler(nullptr);
}

TEST(Canvas, TwoFingersZoomTheScrollViewInsteadOfDrawing)
{
    auto info = makeDocument(256, 192);
    ImageScrollView scroll(QRectF(0, 0, 400, 300));
    auto* canvas = new DrawableImageView(info);
    scroll.displayView(canvas);
    scroll.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&scroll));
    std::vector<int> phases;
    scroll.setDidZoomBlock([&](int p) { phases.push_back(p); });
    const double fit = scroll.zoomScale();
    QPointingDevice* device = QTest::createTouchDevice();
    // QTest sends a touch event when the temporary sequence object is destroyed, so each statement
    // delivers one event, with the fingers named in it moving together. A finger that stays put
    // still has to be listed, as stationary.
    QTest::touchEvent(canvas, device).press(0, QPoint(150, 150));
    QTest::touchEvent(canvas, device).move(0, QPoint(152, 150));
    QTest::touchEvent(canvas, device).stationary(0).press(1, QPoint(250, 150));
    for (int i = 1; i <= 5; ++i)
        QTest::touchEvent(canvas, device).move(0, QPoint(150 - 10 * i, 150)).move(1, QPoint(250 + 10 * i, 150));
    QTest::touchEvent(canvas, device).release(0, QPoint(100, 150)).release(1, QPoint(300, 150));
    // The fingers are at 152 and 250 when the second lands and at 100 and 300 at the end, a ratio
    // of about 2. The looser 1.5 leaves room for movement used up before the pinch is recognised.
    EXPECT_GT(scroll.zoomScale(), fit * 1.5) << "spread from 98 to 200 points";
    ASSERT_FALSE(phases.empty());
    EXPECT_EQ(phases.front(), 0);
    EXPECT_EQ(phases.back(), 2);
    EXPECT_EQ(canvas->contentScale(), scroll.zoomScale());
    EXPECT_FALSE(canvas->canUndo()) << "no stroke";
    // The first finger had already moved before the second came down, so this also checks that its
    // start left no paint behind.
    EXPECT_FALSE(info->foreground()->hasNonTransparentPixel());
}

namespace {

// Notes each call before passing it to the base class, so the canvas still sees a normal stroke.
// reset is only counted and does not reach the base class.
class RecordingTool : public BaseDrawTool {
public:
    void beginAtPoint(QPointF p, bool isTap) override
    {
        calls.push_back({'b', p});
        BaseDrawTool::beginAtPoint(p, isTap);
    }
    void moved(QPointF p) override
    {
        calls.push_back({'m', p});
        BaseDrawTool::moved(p);
    }
    void moveEnded() override
    {
        calls.push_back({'e', {}});
        BaseDrawTool::moveEnded();
    }
    void reset() override { ++resets; }
    std::vector<std::pair<char, QPointF>> calls;
    int resets = 0;
};

} // namespace

TEST(Canvas, DragReplaysTheKeptPointsToTheTool)
{
    Canvas c(200, 200);
    // Gives the widget the drawing's own size, so that the points sent to it and the points the
    // tool receives are the same numbers.
    c.view->resize(200, 200);
    auto tool = BaseDrawTool::create<RecordingTool>(c.view.get());
    c.view->setCurrentDrawTool(tool);
    press(c.view.get(), QPointF(10, 10));
    move(c.view.get(), QPointF(13, 10));
    move(c.view.get(), QPointF(16, 10));
    move(c.view.get(), QPointF(40, 10));
    EXPECT_TRUE(c.view->paused()) << "paused while a stroke is in progress";
    move(c.view.get(), QPointF(50, 12));
    release(c.view.get(), QPointF(50, 12));
    // The stroke begins at the press itself, and the short moves made before the drag was
    // recognised are replayed in order. The release repeats the last position and adds only the
    // end, whose point is left at its default.
    const std::vector<std::pair<char, QPointF>> expected = {
        {'b', {10, 10}}, {'m', {13, 10}}, {'m', {16, 10}}, {'m', {40, 10}}, {'m', {50, 12}}, {'e', {}}};
    EXPECT_EQ(tool->calls, expected);
    EXPECT_FALSE(c.view->paused());

    // Drawing disabled: the gesture reaches no tool.
    tool->calls.clear();
    c.view->setEnableDrawing(false);
    press(c.view.get(), QPointF(10, 10));
    move(c.view.get(), QPointF(60, 10));
    release(c.view.get(), QPointF(60, 10));
    EXPECT_TRUE(tool->calls.empty());
}

TEST(Canvas, BlurAcrossPenStrokesStaysInTheirColours)
{
    // Red lines on white, one blur drag across them: every pixel of the picture is a
    // blend of red and white, nothing cyan, dark or black.
    Canvas c(120, 120);
    c.view->resize(120, 120);
    auto pen = c.view->penDrawTool();
    pen->setColor(platform::Color::rgb(1, 0, 0, 1));
    pen->setWidth(8);
    c.view->setCurrentDrawTool(pen);
    // Sends a press, twenty equal moves and a release, so the 100-pixel lines advance 5 pixels at
    // a time and the blur 5.5.
    auto drag = [&](QPointF from, QPointF to) {
        press(c.view.get(), from);
        for (int i = 1; i <= 20; ++i)
            move(c.view.get(), from + (to - from) * (i / 20.0));
        release(c.view.get(), to);
    };
    for (double y : {30.0, 60.0, 90.0})
        drag(QPointF(10, y), QPointF(110, y));
    auto blur = c.view->blurDrawTool();
    blur->setWidth(30);
    c.view->setCurrentDrawTool(blur);
    drag(QPointF(60, 5), QPointF(60, 115));
    const MutableUIImagePtr shown = c.view->compositedImage();
    ASSERT_TRUE(shown);
    int blended = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 120; ++x) {
            const std::uint8_t* p = shown->getPixelAt(x, y);
            // Red is (255, 0, 0) and white (255, 255, 255), so any mixture keeps red full and
            // green equal to blue. One level is allowed for rounding. The bytes are in the order
            // blue, green, red.
            ASSERT_TRUE(p[2] >= 254 && std::abs(int(p[0]) - int(p[1])) <= 1)
                << x << ", " << y << ": " << int(p[2]) << " " << int(p[1]) << " " << int(p[0]);
            // Counts pixels clearly between the two colours, so that a blur that did nothing
            // cannot pass just by leaving the colours clean.
            blended += p[1] > 20 && p[1] < 235;
        }
    EXPECT_GT(blended, 200) << "the edges were softened";
}

TEST(Canvas, PenLineStartsUnderThePressHoweverLongTheFirstMove)
{
    // The same line drawn with short and with long moves begins where the mouse went
    // down: a quick flick keeps its start.
    for (int moves : {100, 20, 5}) {
        Canvas c(240, 60);
        c.view->resize(240, 60);
        auto pen = c.view->penDrawTool();
        pen->setColor(platform::Color::rgb(0, 0, 0, 1));
        pen->setWidth(10);
        c.view->setCurrentDrawTool(pen);
        const double x0 = 20, x1 = 220;
        press(c.view.get(), QPointF(x0, 30));
        for (int i = 1; i <= moves; ++i)
            move(c.view.get(), QPointF(x0 + (x1 - x0) * i / moves, 30));
        release(c.view.get(), QPointF(x1, 30));
        const MutableUIImage& fg = *c.info->foreground();
        int first = -1;
        for (int x = 0; x < 240 && first < 0; ++x)
            if (fg.getPixelAt(x, 30)[3] > 128)
                first = x;
        // A width of 10 gives a cap of radius 5, so paint should start near x = 15. If the row
        // holds no paint, first stays -1 and the check fails.
        EXPECT_NEAR(first, x0 - 5, 2) << moves << " moves: the round cap around the press";
        // The undo rectangle has to reach at least as far left as the cap, or undo would leave a
        // sliver of it behind.
        EXPECT_LE(c.lastUndoRect().left(), x0 - 5) << moves << " moves";
    }
}

TEST(Canvas, EyeDropperDragReportsEveryMoveButNotTheBegin)
{
    Canvas c(200, 200);
    c.view->resize(200, 200);
    c.view->setCurrentDrawTool(c.view->toolAtIndex(2));
    press(c.view.get(), QPointF(10, 10));
    move(c.view.get(), QPointF(30, 10));
    EXPECT_TRUE(c.recorder.colors.empty()) << "nothing where the drag began";
    move(c.view.get(), QPointF(31, 10));
    move(c.view.get(), QPointF(32, 10));
    release(c.view.get(), QPointF(32, 10));
    // The move to 30 only starts the drag, the moves to 31 and 32 each report a colour, and the
    // release adds none.
    EXPECT_EQ(c.recorder.colors.size(), 2u);
}

TEST(Canvas, ChoosingAToolResetsThePreviousOne)
{
    Canvas c;
    auto a = BaseDrawTool::create<RecordingTool>(c.view.get());
    auto b = BaseDrawTool::create<RecordingTool>(c.view.get());
    c.view->setCurrentDrawTool(a);
    c.view->setCurrentDrawTool(a);
    // The first choice resets whichever tool was current before, not a; the second finds a current
    // and resets it.
    EXPECT_EQ(a->resets, 1) << "even the same tool is reset";
    c.view->setCurrentDrawTool(b);
    EXPECT_EQ(a->resets, 2);
    EXPECT_EQ(c.view->currentDrawTool(), b.get());
    // The fixed order of the thirteen places.
    const auto& all = c.view->allDrawTools();
    EXPECT_EQ(all[0], c.view->penDrawTool());
    EXPECT_EQ(all[1], std::shared_ptr<BaseDrawTool>(c.view->eraserDrawTool()));
    EXPECT_EQ(all[3], std::shared_ptr<BaseDrawTool>(c.view->fillDrawTool()));
    EXPECT_EQ(all[12], std::shared_ptr<BaseDrawTool>(c.view->calligraphyPenDrawTool()));
    EXPECT_TRUE(dynamic_cast<ChalkDrawTool*>(all[5].get()));
    EXPECT_FALSE(dynamic_cast<ChalkDrawTool*>(all[4].get())) << "4 is the plain spray";
    EXPECT_TRUE(dynamic_cast<SprayDrawTool*>(all[4].get()));
    EXPECT_TRUE(dynamic_cast<BlurDrawTool*>(all[7].get()));
    EXPECT_TRUE(dynamic_cast<SmudgeDrawTool*>(all[8].get()));
    EXPECT_TRUE(dynamic_cast<ScissorsDrawTool*>(all[9].get()));
    EXPECT_TRUE(dynamic_cast<CloneStampDrawTool*>(all[10].get()));
}

TEST(Canvas, ToolsScaleWithTheFitUnlessTheSettingSaysZoom)
{
    Canvas c(800, 600);
    auto tool = BaseDrawTool::create<RecordingTool>(c.view.get());
    EXPECT_EQ(c.view->zoomScaleForDrawTool(*tool), 1.0) << "outside a scroll view";
    ImageScrollView scroll(QRectF(0, 0, 400, 300));
    scroll.displayView(c.view.get());
    scroll.setZoomScale(2.0);
    // The fit is 400 / 800 = 300 / 600 = 0.5 and stays the answer although the zoom is now 2.
    EXPECT_EQ(c.view->zoomScaleForDrawTool(*tool), 0.5) << "the fit";
    UserSettings::sharedInstance().setAdjustBrushSizeWithZoom(true);
    EXPECT_EQ(c.view->zoomScaleForDrawTool(*tool), 2.0) << "the live zoom";
    // The settings object is shared by the whole program, so the option is switched off again for
    // the tests that follow.
    UserSettings::sharedInstance().setAdjustBrushSizeWithZoom(false);
    // The view belongs to the Canvas, while a Qt parent deletes its children. The scroll view is
    // destroyed first, so it has to let go of the view before then.
    scroll.displayView(nullptr);
}

TEST(Canvas, TransparentPixelsShowTheCheckerboardAndLayerOrder)
{
    auto info = makeDocument(160, 120);
    ImageScrollView scroll(QRectF(0, 0, 240, 180));
    auto* canvas = new DrawableImageView(info);
    scroll.displayView(canvas);
    scroll.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&scroll));
    // A clear background (half of it) under a red foreground square.
    QImage half(160, 120, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so the clear half must be filled explicitly.
    half.fill(Qt::transparent);
    {
        QPainter p(&half);
        p.fillRect(0, 0, 80, 120, QColor(40, 160, 60));
    }
    canvas->setBackgroundImage(platform::Image::fromQImage(half));
    canvas->drawImage(solidImage(60, 60, QColor(220, 30, 30)), QRectF(50, 30, 60, 60), 17, true);
    QImage shot = grabAndSave(&scroll, QStringLiteral("canvas_layers.png"));
    const QPoint origin = canvas->mapTo(&scroll, QPoint(0, 0));
    const double s = canvas->contentScale();
    // Turns a drawing point into a pixel of the screenshot: scaled first, then moved by the
    // canvas's place in the scroll view.
    auto at = [&](double x, double y) { return shot.pixelColor((QPointF(x, y) * s).toPoint() + origin); };
    EXPECT_EQ(at(20, 20), QColor(40, 160, 60));
    EXPECT_EQ(at(80, 60), QColor(220, 30, 30)) << "foreground above";
    const QColor a = at(130, 4), b = at(138, 4);
    EXPECT_NE(a, b) << "checkerboard squares where both layers are clear";
    canvas->setBackgroundOnTop(true);
    shot = grabAndSave(&scroll, QStringLiteral("canvas_layers_background_on_top.png"));
    // The green ends at x = 80 and the square spans 50 to 110, so (60, 60) has paint in both
    // layers and shows their order, while (100, 60) has only the square's.
    EXPECT_EQ(at(60, 60), QColor(40, 160, 60)) << "the background on top";
    EXPECT_EQ(at(100, 60), QColor(220, 30, 30)) << "the foreground where the background is clear";
}

TEST(Canvas, HistoryComesBackAfterACleanPauseOnly)
{
    auto info = makeDocument(64, 64);
    {
        DrawableImageView view(info);
        view.drawImage(solidImage(8, 8, Qt::blue), QRectF(0, 0, 8, 8), 17, true);
        view.drawUndoManager()->waitUntilIdle();
        // The undo state travels in the document's properties, which outlive the view because both
        // views share the same info. It is taken once the undo work is idle, so that it describes
        // the finished step.
        info->props()[QStringLiteral("undoState")] = view.getUndoState();
        // Pausing is what marks the run as cleanly ended; the next view restores the history on
        // the strength of it.
        view.pause();
        EXPECT_TRUE(view.paused());
    }
    {
        DrawableImageView again(info);
        EXPECT_TRUE(again.canUndo()) << "restored: the last run ended cleanly";
        EXPECT_TRUE(again.undo() == false) << "that was the only step";
        EXPECT_EQ(pixel(*info->foreground(), 2, 2), 0u);
        // No pause this time: the crash marker stays.
        again.drawImage(solidImage(8, 8, Qt::blue), QRectF(0, 0, 8, 8), 17, true);
        again.drawUndoManager()->waitUntilIdle();
        // The state is stored just as before, so the absent pause is the only reason for the last
        // view to refuse it.
        info->props()[QStringLiteral("undoState")] = again.getUndoState();
    }
    DrawableImageView afterCrash(info);
    EXPECT_FALSE(afterCrash.canUndo()) << "not restored after a run that did not end cleanly";
}

TEST(Canvas, RepaintIntoAnImageTouchesTheExposedRectangleOnlyAndMatchesTheCopy)
{
    auto info = makeDocument(160, 120);
    DrawableImageView canvas(info);
    canvas.setContentScale(1.0);
    QImage half(160, 120, QImage::Format_ARGB32_Premultiplied);
    half.fill(Qt::transparent);
    {
        QPainter p(&half);
        p.fillRect(0, 0, 80, 120, QColor(40, 160, 60, 200));
    }
    canvas.setBackgroundImage(platform::Image::fromQImage(half));
    canvas.drawImage(solidImage(60, 60, QColor(220, 30, 30)), QRectF(50, 30, 60, 60), 17, true);
    const QRect exposed(37, 21, 83, 61);
    // Neither layer contains magenta, so a changed pixel outside the rectangle cannot go
    // unnoticed.
    const QColor untouched(255, 0, 255);
    for (QImage::Format format : {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32}) {
        // Composed in place, and through the canvas's own copy (a clip rules out the
        // direct path): the same bytes, nothing outside the exposed rectangle.
        QImage direct(200, 160, format), copied(200, 160, format);
        direct.fill(untouched);
        copied.fill(untouched);
        {
            QPainter p(&direct);
            p.translate(11, 7);
            canvas.paintRegion(p, exposed);
        }
        {
            QPainter p(&copied);
            // The clip is the whole image and cuts nothing away, so both paints must give the same
            // result.
            p.setClipRect(QRect(0, 0, 200, 160));
            p.translate(11, 7);
            canvas.paintRegion(p, exposed);
        }
        EXPECT_EQ(direct, copied) << format;
        const QRect shown = exposed.translated(11, 7);
        // Looks at the four pixels just beyond two opposite corners, one on each side. bottomRight
        // is the last pixel inside a QRect, so adding one steps outside.
        for (const QPoint& outside : {shown.topLeft() - QPoint(1, 0), shown.topLeft() - QPoint(0, 1),
                                      shown.bottomRight() + QPoint(1, 0), shown.bottomRight() + QPoint(0, 1)})
            EXPECT_EQ(direct.pixelColor(outside), untouched) << outside.x() << "," << outside.y();
        EXPECT_EQ(direct.pixelColor(QPoint(80, 60) + QPoint(11, 7)), QColor(220, 30, 30));
    }
}
