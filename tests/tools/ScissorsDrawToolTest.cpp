/*
 * Plays lasso drags, taps and menu choices against the scissors tool and checks what reaches the
 * canvas, the clipboard and the host callbacks. Drags build up one path inside the tool, a tap
 * opens the options, and the chosen text decides what happens to the area within the path. The
 * lasso itself leaves no mark or undo step on the canvas; a cut does. The clipboard and the user
 * settings are shared by the whole process, so a test that needs a certain state there sets it
 * first.
 */
#include "TestSupport.h"

#include "RecordingCanvas.h"
#include "platform/foundation/Strings.h"
#include "settings/UserSettings.h"
#include "tools/ScissorsDrawTool.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <gtest/gtest.h>

using namespace inkora;
using inkora::platform::localized;
using inkora::test::RecordingCanvas;
using Popover = ScissorsDrawTool::Popover;

namespace {

// Every row (counted from the bottom, as the tools see it) its own colour.
QColor rowColour(int x, int y)
{
    // Red repeats after 128 rows, and green steps up by 50 there to keep the rows apart: row 5 has
    // red 10 and green 100, row 133 has red 10 and green 150. Green would pass 255 from row 512
    // on, so bitmaps must stay lower than that.
    return QColor((y * 2) % 256, 100 + (y / 128) * 50, (x * 3) % 256);
}

void rows(RecordingCanvas& canvas)
{
    // Nothing copies img back, so this relies on it sharing the bitmap's own memory. QImage counts
    // rows from the top, hence the flip: in a bitmap 96 high, stored row 0 gets the colour of row
    // 95.
    QImage img = canvas.foreground->pixels()->qimage();
    const int h = img.height();
    for (int m = 0; m < h; ++m)
        for (int x = 0; x < img.width(); ++x)
            img.setPixelColor(x, m, rowColour(x, h - 1 - m));
    canvas.foreground->getContext().markDirty();
}

// A lasso along the rectangle's edges, corners repeated so that they stay sharp.
void rectangleLasso(ScissorsDrawTool& tool, const QRectF& r)
{
    std::vector<QPointF> pts;
    const QPointF corners[] = {r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft(), r.topLeft()};
    for (int c = 0; c < 4; ++c) {
        for (int k = 0; k < 3; ++k)
            pts.push_back(corners[c]);
        // Seven points at the eighths of each side, after three at its corner, make ten a side;
        // with the three closing points that is 43.
        for (int s = 1; s < 8; ++s)
            pts.push_back(corners[c] + (corners[c + 1] - corners[c]) * (s / 8.0));
    }
    for (int k = 0; k < 3; ++k)
        pts.push_back(corners[4]);
    test::drag(tool, pts);
}

// The choice is passed as localized text, the way the menu shows it, and not as an index. The
// function returns void because ASSERT_TRUE needs that; a failed assert leaves only this helper,
// and the calling test goes on.
void choose(ScissorsDrawTool& tool, const char* key, QPointF at = QPointF(1, 1))
{
    tool.tapped(at);
    ASSERT_TRUE(tool.isOptionsOpen());
    tool.balloonetDidSelectItem(Popover::Options, localized(QString::fromLatin1(key)));
    EXPECT_FALSE(tool.isOptionsOpen());
}

// Gives a null image when the clipboard holds no PNG, so callers can test for an empty clipboard
// as well as for a picture. The fixed ARGB32 format makes pixel values comparable whatever format
// the PNG decoder chose.
QImage clipboardImage()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasFormat(QStringLiteral("image/png")))
        return {};
    QImage img;
    img.loadFromData(data->data(QStringLiteral("image/png")), "PNG");
    return img.convertToFormat(QImage::Format_ARGB32);
}

// Each MoveTo starts a new figure, so a result of 1 means that the whole path is one connected
// outline.
int moveCount(const platform::Path& p)
{
    int n = 0;
    for (const auto& e : p.elements())
        n += e.type == platform::Path::ElementType::MoveTo ? 1 : 0;
    return n;
}

} // namespace

TEST(ScissorsDrawTool, SetUp)
{
    RecordingCanvas canvas(8, 8);
    auto tool = BaseDrawTool::create<ScissorsDrawTool>(&canvas);
    EXPECT_EQ(tool->width(), 3);
    EXPECT_NEAR(tool->color().alpha(), 0.33, 1e-6);
    EXPECT_EQ(tool->maxPathCount(), LLONG_MAX);
    tool->reset();
    // RecordingCanvas neither draws a temporary tool nor counts an undo step for it, which is what
    // keeps a lasso out of the picture.
    EXPECT_TRUE(tool->isTemporary());
}

TEST(ScissorsDrawTool, CutLeavesAHoleAndPutsThePictureOnTheClipboard)
{
    // At the bottom edge, in the middle and at the top edge: the picture's rows are
    // exactly the rows of the hole.
    for (const QRectF lasso : {QRectF(20, 0, 40, 40), QRectF(30, 30, 50, 30), QRectF(10, 56, 40, 40)}) {
        RecordingCanvas canvas(128, 96);
        rows(canvas);
        QGuiApplication::clipboard()->clear();
        auto tool = BaseDrawTool::create<ScissorsDrawTool>(&canvas);
        rectangleLasso(*tool, lasso);
        EXPECT_EQ(canvas.undoSteps, 0) << "the lasso is no stroke";
        EXPECT_EQ(canvas.alpha(40, 30), 255);
        choose(*tool, "Cut");
        const QRectF r = lasso.intersected(QRectF(0, 0, 128, 96));

        // The hole: transparent inside, untouched outside.
        const QPoint inside = r.center().toPoint();
        EXPECT_EQ(canvas.alpha(inside.x(), inside.y()), 0);
        // Three columns right of the lasso gives x = 63, 83 and 53 for the three rectangles, all
        // still inside the 128-wide bitmap.
        EXPECT_EQ(canvas.alpha(int(r.right()) + 3, inside.y()), 255);
        // The canvas counts a step only for a tool that is not temporary. The tool therefore has
        // to drop that state while it cuts and take it up again afterwards, or the next lasso
        // would be drawn into the picture.
        EXPECT_EQ(canvas.undoSteps, 1) << "one undo step";
        EXPECT_FALSE(tool->hasPath());
        EXPECT_TRUE(tool->isTemporary());

        // The picture: the lasso's size, upright as the canvas shows it (its first row
        // is the lasso's top on screen: the lowest row counted from the bottom).
        const QImage picture = clipboardImage();
        // Has to come before the pixel loop, whose expected colours hold only if the picture lines
        // up with the lasso one to one.
        ASSERT_EQ(picture.size(), r.size().toSize()) << r.y();
        // Samples every fifth row and seventh column and leaves out a two-pixel border, where the
        // outline may cover pixels only in part. For the lasso at (30, 30), picture pixel (2, 2)
        // must be rowColour(32, 32), that is red 64, green 100, blue 96.
        for (int k = 2; k < picture.height() - 2; k += 5)
            for (int c = 2; c < picture.width() - 2; c += 7)
                ASSERT_EQ(picture.pixelColor(c, k), rowColour(int(r.x()) + c, int(r.y()) + k))
                    << "row " << k << " of the lasso at " << r.y();
    }
}

TEST(ScissorsDrawTool, TheCutOutHasTheLassosShape)
{
    RecordingCanvas canvas(128, 96);
    rows(canvas);
    auto tool = BaseDrawTool::create<ScissorsDrawTool>(&canvas);
    // A diamond: its bounding box's corners are outside it.
    std::vector<QPointF> pts;
    // The centre is (60, 50) and each tip is 40 away. The point (25, 15) is 35 off on both axes,
    // and 35 + 35 = 70 is more than 40, so it lies outside the shape though inside its box.
    const QPointF corners[] = {{60, 10}, {100, 50}, {60, 90}, {20, 50}, {60, 10}};
    for (int c = 0; c < 4; ++c)
        for (int s = 0; s < 10; ++s)
            pts.push_back(corners[c] + (corners[c + 1] - corners[c]) * (s / 10.0));
    pts.push_back(corners[4]);
    test::drag(*tool, pts);
    choose(*tool, "Cut");
    EXPECT_EQ(canvas.alpha(60, 50), 0);
    EXPECT_EQ(canvas.alpha(25, 15), 255) << "outside the diamond, inside its box";
    const QImage picture = clipboardImage();
    ASSERT_FALSE(picture.isNull());
    // The picture is still a full rectangle; the parts of the box outside the lasso are there as
    // transparent pixels.
    EXPECT_EQ(qAlpha(picture.pixel(2, 2)), 0);
    EXPECT_EQ(qAlpha(picture.pixel(picture.width() / 2, picture.height() / 2)), 255);
}

TEST(ScissorsDrawTool, CopyChangesNothingAndShareSkipsTheClipboard)
{
    RecordingCanvas canvas(96, 64);
    rows(canvas);
    // copy() takes the pixels out of the shared buffer; without it a change to the canvas could
    // show up in the saved image too.
    const QImage before = canvas.foreground->qimage().copy();
    auto tool = BaseDrawTool::create<ScissorsDrawTool>(&canvas);
    rectangleLasso(*tool, QRectF(10, 10, 30, 20));
    choose(*tool, "Copy");
    EXPECT_EQ(canvas.foreground->qimage(), before);
    EXPECT_EQ(canvas.undoSteps, 0);
    EXPECT_EQ(clipboardImage().size(), QSize(30, 20));
    EXPECT_FALSE(tool->hasPath()) << "the lasso is gone";

    // Removes the picture that Copy left, so that the empty clipboard further down can only mean
    // that Share did not write to it. The lasso has to be drawn again as well, since Copy dropped
    // it.
    QGuiApplication::clipboard()->clear();
    platform::ImagePtr shared;
    tool->setShareBlock([&](const platform::ImagePtr& image) { shared = image; });
    rectangleLasso(*tool, QRectF(10, 10, 30, 20));
    choose(*tool, "Share");
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->pixelWidth(), 30);
    EXPECT_TRUE(clipboardImage().isNull());
    EXPECT_FALSE(ScissorsDrawTool::pasteboardHasImage());
    EXPECT_EQ(canvas.foreground->qimage(), before);
}

TEST(ScissorsDrawTool, DragsExtendOneLassoAndATapAloneOpensTheOptions)
{
    RecordingCanvas canvas(96, 64);
    auto tool = BaseDrawTool::create<ScissorsDrawTool>(&canvas);
    std::vector<QPointF> options;
    // The host's callbacks go by position: show, update and hide the magnifier, then show and
    // dismiss a popover. Those left empty must not be called, and the drags below run with the
    // first three empty.
    tool->setHost({{}, {}, {}, [&](Popover, const QString&, const QStringList&, QPointF p) { options.push_back(p); }, {}});
    // A tap without a lasso opens the options; cut then does nothing.
    tool->tapped(QPointF(5, 6));
    ASSERT_EQ(options.size(), 1u);
    EXPECT_EQ(options[0], QPointF(5, 6));
    tool->balloonetDidSelectItem(Popover::Options, localized(QStringLiteral("Cut")));
    EXPECT_EQ(canvas.undoSteps, 0);

    test::drag(*tool, {QPointF(10, 10), QPointF(20, 10), QPointF(30, 12), QPointF(40, 15), QPointF(45, 20)});
    EXPECT_TRUE(tool->pathStarted());
    test::drag(*tool, {QPointF(40, 40), QPointF(30, 42), QPointF(20, 40), QPointF(12, 30), QPointF(10, 20)});
    ASSERT_TRUE(tool->hasPath());
    EXPECT_EQ(moveCount(*tool->path()), 1) << "one figure, the second drag joined by a line";
    EXPECT_EQ(canvas.draws, 0) << "never drawn into the drawing";
    // Once a drag, on its third move, the canvas redraws the whole lasso: in the second
    // drag that covers the first drag's start too.
    int wholeLasso = 0;
    // The first drag's own redraw ends near y = 20 and cannot hold (30, 42), so only the second
    // drag's redraw of everything is counted. Flushes are left out because they are requests to
    // draw, not to refresh.
    for (const auto& u : canvas.updates)
        wholeLasso += (!u.flush && u.rect.contains(QPointF(10, 10)) && u.rect.contains(QPointF(30, 42))) ? 1 : 0;
    EXPECT_EQ(wholeLasso, 1);
    // The end of a drag keeps the lasso; a reset drops it.
    tool->reset();
    EXPECT_FALSE(tool->hasPath());
    EXPECT_FALSE(tool->pathStarted());
}

TEST(ScissorsDrawTool, SquareAndCircleReplaceTheLasso)
{
    RecordingCanvas canvas(128, 96);
    auto tool = BaseDrawTool::create<ScissorsDrawTool>(&canvas);
    test::drag(*tool, {QPointF(20, 20), QPointF(50, 15), QPointF(90, 30), QPointF(80, 70), QPointF(30, 60),
                       QPointF(20, 20)});
    const QRectF box = tool->path()->boundingBox();
    choose(*tool, "Square");
    ASSERT_TRUE(tool->hasPath());
    const QRectF square = tool->path()->boundingBox();
    // Square takes over all four sides of the lasso's bounding box, so a lasso wider than it is
    // high gives a rectangle and not a true square.
    EXPECT_NEAR(square.left(), box.left(), 1e-6);
    EXPECT_NEAR(square.right(), box.right(), 1e-6);
    EXPECT_NEAR(square.top(), box.top(), 1e-6);
    EXPECT_NEAR(square.bottom(), box.bottom(), 1e-6);
    // Sharp corners: points just inside every corner are inside the lasso.
    for (const QPointF corner : {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight()}) {
        // Moves 1.5 inwards from the corner on each axis: plus on the left and lower-y sides,
        // minus on the opposite ones.
        const QPointF in = corner + QPointF(corner.x() < box.center().x() ? 1.5 : -1.5,
                                            corner.y() < box.center().y() ? 1.5 : -1.5);
        EXPECT_TRUE(tool->path()->containsPoint(in)) << in.x() << "," << in.y();
    }

    // Works on the square that has just replaced the lasso. Its box is the same, so the values in
    // box still serve as the reference.
    choose(*tool, "Circle");
    ASSERT_TRUE(tool->hasPath());
    const QRectF circle = tool->path()->pathBoundingBox();
    // The shorter side sets the diameter. With a box of about 70 by 55 the radius is 27.5, and the
    // point 2 inside a corner is some 41 from the centre, so it falls outside the circle though it
    // was inside the square.
    const double d = std::min(box.width(), box.height());
    EXPECT_NEAR(circle.width(), d, 0.5);
    EXPECT_NEAR(circle.height(), d, 0.5);
    EXPECT_NEAR(circle.center().x(), box.center().x(), 0.5);
    EXPECT_FALSE(tool->path()->containsPoint(box.topLeft() + QPointF(2, 2)));
}

TEST(ScissorsDrawTool, StartOverWithAndWithoutConfirmation)
{
    RecordingCanvas canvas(96, 64);
    auto tool = BaseDrawTool::create<ScissorsDrawTool>(&canvas);
    std::vector<std::pair<Popover, QString>> shown;
    std::vector<Popover> dismissed;
    tool->setHost({{}, {}, {},
                   [&](Popover which, const QString& title, const QStringList&, QPointF) {
                       shown.emplace_back(which, title);
                   },
                   [&](Popover which) { dismissed.push_back(which); }});
    const std::vector<QPointF> lasso{QPointF(10, 10), QPointF(40, 10), QPointF(40, 40), QPointF(10, 40)};

    // The settings object is shared, so each half of the test sets the switch itself and does not
    // count on what an earlier test left there.
    UserSettings::sharedInstance().setShowConfirmationDialogs(false);
    test::drag(*tool, lasso);
    choose(*tool, "Text_StartOver");
    EXPECT_FALSE(tool->hasPath());

    UserSettings::sharedInstance().setShowConfirmationDialogs(true);
    test::drag(*tool, lasso);
    choose(*tool, "Text_StartOver");
    EXPECT_TRUE(tool->hasPath());
    ASSERT_TRUE(tool->isConfirmationOpen());
    // The tap inside choose has already reported the options popover, so the confirmation is the
    // last entry and not the only one.
    EXPECT_EQ(shown.back().first, Popover::Confirmation);
    EXPECT_EQ(shown.back().second, localized(QStringLiteral("Text_StartOver")));
    tool->balloonetDidSelectItem(Popover::Confirmation, localized(QStringLiteral("Cancel")));
    EXPECT_TRUE(tool->hasPath());
    EXPECT_FALSE(tool->isConfirmationOpen());
    // Cancel kept the lasso, so the same one is used again without another drag.
    choose(*tool, "Text_StartOver");
    tool->balloonetDidSelectItem(Popover::Confirmation, localized(QStringLiteral("OK")));
    EXPECT_FALSE(tool->hasPath());
    EXPECT_EQ(dismissed.back(), Popover::Confirmation);

    // A change of the host's frame closes whatever is open.
    tool->tapped(QPointF(3, 3));
    // Forgets the earlier dismissals, so that the single entry expected below comes from the frame
    // change alone.
    dismissed.clear();
    tool->hostFrameChanged();
    EXPECT_FALSE(tool->isOptionsOpen());
    ASSERT_EQ(dismissed.size(), 1u);
    EXPECT_EQ(dismissed[0], Popover::Options);
}

TEST(ScissorsDrawTool, PasteIsOfferedOnlyWhileTheClipboardHoldsAnImage)
{
    RecordingCanvas canvas(32, 32);
    auto tool = BaseDrawTool::create<ScissorsDrawTool>(&canvas);
    const QString paste = localized(QStringLiteral("Paste"));
    QGuiApplication::clipboard()->setText(QStringLiteral("words"));
    EXPECT_FALSE(tool->optionItems().contains(paste));
    // Paste comes in at index 2 and pushes the later items down by one, so a fixed index would
    // mean different commands with and without an image.
    EXPECT_EQ(tool->optionItems().size(), 6);
    ScissorsDrawTool::setPasteboardImage(*MutableUIImage::create(4, 3));
    const QStringList items = tool->optionItems();
    ASSERT_EQ(items.size(), 7);
    EXPECT_EQ(items[2], paste);
    EXPECT_EQ(items.last(), localized(QStringLiteral("Text_StartOver")));
    const platform::ImagePtr image = ScissorsDrawTool::pasteboardImage();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 4);
    int pasted = 0;
    // The tool does not paste by itself; it hands the request to this block, which must run once
    // for one choice.
    tool->setPasteBlock([&] { ++pasted; });
    choose(*tool, "Paste");
    EXPECT_EQ(pasted, 1);
}

TEST(ScissorsDrawTool, MagnifierFollowsTheDrag)
{
    RecordingCanvas canvas(128, 128);
    rows(canvas);
    auto tool = BaseDrawTool::create<ScissorsDrawTool>(&canvas);
    std::string seen;
    // One letter is added for each magnifier call. Begin shows and updates it, the single move
    // updates it again and the end hides it, which gives "suuh".
    tool->setHost({[&] { seen += 's'; }, [&](const platform::ImagePtr&) { seen += 'u'; }, [&] { seen += 'h'; }, {},
                   {}});
    tool->beginAtPoint(QPointF(64, 40), false);
    EXPECT_TRUE(tool->isMagnifierShown());
    const platform::ImagePtr image = tool->magnifierImage();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 64);
    EXPECT_EQ(image->pixelHeight(), 64);
    // The view is 64 wide and centred on x = 64, so it starts at column 32 and its own column 32
    // is the finger's. Its first stored row is canvas row 71, with red 142 and blue 192.
    EXPECT_EQ(image->orientation(), platform::ImageOrientation::DownMirrored);
    // The stored rows run bottom to top: the first is 32 rows above the finger's row.
    EXPECT_EQ(image->qimage().pixelColor(32, 0), rowColour(64, 40 + 32 - 1));
    tool->moved(QPointF(70, 44));
    tool->moveEnded();
    EXPECT_FALSE(tool->isMagnifierShown());
    EXPECT_EQ(seen, "suuh");
}

TEST(ScissorsDrawTool, ReplayedStrokesAreIgnored)
{
    RecordingCanvas canvas(64, 64);
    auto tool = BaseDrawTool::create<ScissorsDrawTool>(&canvas);
    test::drag(*tool, {QPointF(10, 10), QPointF(30, 10), QPointF(30, 30)});
    // A copy by value, made while the tool still takes input, so it stays the same whatever the
    // tool does to its own path afterwards.
    const platform::Path before = *tool->path();
    tool->setIsAutomated(true);
    test::drag(*tool, {QPointF(50, 50), QPointF(60, 60), QPointF(40, 60)});
    tool->tapped(QPointF(5, 5));
    EXPECT_FALSE(tool->isOptionsOpen());
    EXPECT_EQ(*tool->path(), before);
    EXPECT_FALSE(tool->isMagnifierShown());
}

TEST(ScissorsDrawTool, TheLassoShowsOnADarkDrawing)
{
    RecordingCanvas canvas(200, 200);
    QImage img = canvas.foreground->pixels()->qimage();
    img.fill(Qt::black);
    canvas.foreground->getContext().markDirty();
    auto tool = BaseDrawTool::create<ScissorsDrawTool>(&canvas);
    // The canvas skips temporary tools, so after the drag the test has to call drawToContext
    // itself to get the outline into the bitmap.
    rectangleLasso(*tool, QRectF(40, 40, 120, 100));
    // What the canvas shows of the lasso over the drawing.
    tool->drawToContext(canvas.foreground->getContext());
    const QImage shown = canvas.foreground->qimage();
    int light = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const QColor c = shown.pixelColor(x, y);
            // Taking the smallest channel counts only whitish pixels: pure red has a minimum of 0
            // and does not count, and neither does the black ground.
            light += std::min({c.red(), c.green(), c.blue()}) >= 150 ? 1 : 0;
        }
    // Most of the 440-point outline has a light line along it.
    EXPECT_GT(light, 300);
}
