// New text boxes, stamps and shapes come out at their size in screen points, with
// 44-point handles, once the mode's side panel has narrowed the canvas.
#include "ShellTestSupport.h"

#include "canvas/DrawableImageView.h"
#include "overlays/CAShapeLayerWithType.h"
#include "overlays/IconImageView.h"
#include "overlays/RotateScaleMoveView.h"
#include "effects/StampOverlay.h"
#include "overlays/TextOverlay.h"
#include "settings/UserSettings.h"
#include "ui/RootViewController.h"
#include "shell/helpers/DrawHelper.h"
#include "shell/helpers/ShapeHelper.h"
#include "shell/helpers/StampHelper.h"
#include "shell/helpers/TextHelper.h"
#include "ui/ImageScrollView.h"
#include "base/FreeFunctions.h"
#include "ui/ScrollViewController.h"

using namespace inkora;
using inkora::test::ShellTest;

namespace {

// Prepares the program so that no dialog or first-use hint gets between a test and its overlay,
// and converts canvas sizes to screen points. The overlay modes open a side panel that changes the
// zoom, so sizes are measured after the panel has come in.
class OverlayScreenSizeTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        inkora::test::useVirtualClock();
        // The tests leave the modes by cancelling, which would otherwise stop at a question.
        UserSettings::sharedInstance().setShowConfirmationDialogs(false);
        // Marks the hint for shapes as already seen, so it does not come up when that mode starts.
        UserSettings::sharedInstance().setShowedShapeTooltip(true);
        UserSettings::sharedInstance().setAdjustBrushSizeWithZoom(false);
        launch();
        ASSERT_NE(main(), nullptr);
        canvas = main()->drawHelper()->drawableImage();
        ASSERT_NE(canvas, nullptr);
    }
    // Screen points per canvas unit. Read again whenever it is needed, because opening or closing
    // a side panel changes it. Without the expected scroll view it is 0, which makes the size
    // checks fail.
    double zoom() const
    {
        auto* scroll = dynamic_cast<ImageScrollView*>(main()->scrollView()->widget());
        return scroll ? scroll->zoomScale() : 0;
    }
    // The box and a handle as the screen shows them.
    void expectOnScreen(const RotateScaleMoveView* v, double box, const char* what) const
    {
        SCOPED_TRACE(what);
        // The sizes are meant for the narrowed canvas, so the panel has to be open when they are
        // measured.
        ASSERT_TRUE(main()->rootViewController()->sideViewControllerShowing());
        const double z = zoom();
        // A box of 0 leaves the width unchecked and looks at the handles alone, as for the shape.
        if (box > 0) {
            // Bounds are in canvas units: at a zoom of 0.5 a box of 300 screen points is 600 units
            // wide, and a handle of 44 points is 88.
            EXPECT_NEAR(v->bounds().width() * z, box, 1.5);
        }
        EXPECT_NEAR(v->resizeIcon()->frame().width() * z, 44, 0.5);
        EXPECT_NEAR(v->rotateIcon()->frame().width() * z, 44, 0.5);
    }
    DrawableImageView* canvas = nullptr;
};

} // namespace

TEST_F(OverlayScreenSizeTest, TextBoxesStampsAndShapesAreSizedAtTheNarrowedCanvasZoom)
{
    // Taken before any mode has opened its panel, as the value to compare the narrowed zoom with.
    const double fullWidthFit = zoom();

    TextHelper* text = main()->textHelper();
    text->startText(QString(), QStringLiteral("/Apps/Inkora/fonts"));
    inkora::test::runFor(1.0);
    ASSERT_EQ(text->textOverlays().size(), 1u);
    // Without a clear drop in zoom, a box sized at the old zoom would pass too and the test would
    // prove nothing.
    ASSERT_LT(zoom(), fullWidthFit * 0.99) << "the side panel narrows the canvas";
    expectOnScreen(text->textOverlays().front(), 300, "text");
    {
        // A 300-point box has its handles in its corners, clear of the text.
        const RotateScaleMoveView* box = text->textOverlays().front();
        EXPECT_NEAR(box->resizeIcon()->frame().right(), box->bounds().width(), 0.5);
        EXPECT_NEAR(box->resizeIcon()->frame().bottom(), box->bounds().height(), 0.5);
        EXPECT_NEAR(box->rotateIcon()->frame().left(), 0, 0.5);
    }
    // The first box was made while the panel was coming in, this one with the panel already open.
    // Both must have the same size on screen.
    text->addTapped();
    inkora::test::runFor(1.0);
    ASSERT_EQ(text->textOverlays().size(), 2u);
    expectOnScreen(text->textOverlays().back(), 300, "second text");
    // The mode is left and its animations run out before the next one starts, so the stamp mode
    // narrows the canvas afresh.
    text->textCancel();
    inkora::test::runFor(1.0);

    StampHelper* stamps = main()->stampHelper();
    stamps->startStamp();
    inkora::test::runFor(1.0);
    StampOverlay* stamp =
        stamps->createStampOverlayWithImage(ImageFromColorAndSize(platform::Color::rgb(1, 0, 0), QSizeF(64, 64)), nullptr);
    ASSERT_NE(stamp, nullptr);
    inkora::test::runFor(1.0);
    expectOnScreen(stamp, 200, "stamp");
    stamps->stampCancel();
    inkora::test::runFor(1.0);

    ShapeHelper* shapes = main()->shapeHelper();
    // The type and border are chosen before the mode starts, so the shape made by the tap has
    // known values.
    UserSettings::sharedInstance().setSelectedShapeType(0);
    UserSettings::sharedInstance().setSelectedShapeBorderWidth(5);
    shapes->startShapes();
    inkora::test::runFor(1.0);
    shapes->tapAt(QPointF(canvas->bounds().width() / 2, canvas->bounds().height() / 2));
    ASSERT_EQ(canvas->burnableViews().size(), 1u);
    RotateScaleMoveView* shape = canvas->burnableViews().front();
    expectOnScreen(shape, 0, "shape");
    // If the content is of another kind the layer stays null, and the assertion stops the test
    // before it is used.
    auto* content = dynamic_cast<ShapeLayerView*>(shape->contentView());
    CAShapeLayerWithType* layer = content ? content->layer() : nullptr;
    ASSERT_NE(layer, nullptr);
    // The line width is stored in canvas units, so at a zoom of 0.5 a border of 5 points is a
    // stored width of 10.
    EXPECT_NEAR(layer->lineWidth * zoom(), 5, 0.05) << "the border width in screen points";
}

TEST_F(OverlayScreenSizeTest, ANewTextBoxFitsTheCanvasThatShowsInASmallWindow)
{
    // Counts the windows that are too small for the full 300 points, so the test can show at its
    // end that it covered that case.
    int narrowed = 0;
    for (const QSize window : {QSize(800, 600), QSize(800, 420), QSize(640, 480)}) {
        SCOPED_TRACE(window.height());
        delegate->window()->resize(window);
        inkora::test::runFor(1.0);
        TextHelper* text = main()->textHelper();
        text->startText(QString(), QStringLiteral("/Apps/Inkora/fonts"));
        inkora::test::runFor(1.0);
        ASSERT_EQ(text->textOverlays().size(), 1u);
        RotateScaleMoveView* box = text->textOverlays().front();
        auto* scroll = dynamic_cast<ImageScrollView*>(main()->scrollView()->widget());
        ASSERT_TRUE(scroll);
        // The band of the canvas between the bars and beside the side panel.
        const QRect shown = QRect(canvas->mapTo(scroll, QPoint(0, 0)), canvas->geometry().size()) & scroll->rect();
        // The box is a square that leaves 8 points of the visible band free. A band of 500 by 260
        // gives min(300, 492, 252) = 252.
        const double side = std::min({300.0, shown.width() - 8.0, shown.height() - 8.0});
        narrowed += side < 300;
        EXPECT_NEAR(box->bounds().height() * zoom(), side, 1.5);
        EXPECT_NEAR(box->bounds().width() * zoom(), side, 1.5);
        // Its handles show whole.
        for (const QWidget* handle : {static_cast<QWidget*>(box->resizeIcon()), static_cast<QWidget*>(box->rotateIcon())}) {
            // The handle is mapped into the scroll view's coordinates, the same ones the visible
            // band is given in.
            const QRect r(handle->mapTo(scroll, QPoint(0, 0)), handle->size());
            EXPECT_TRUE(shown.contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height() << " in "
                                           << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height();
        }
        // Leaving the mode removes the box, so the next window starts with none and again expects
        // exactly one.
        text->textCancel();
        inkora::test::runFor(1.0);
    }
    EXPECT_GT(narrowed, 0) << "some window shows less than 300 points of canvas";
}

TEST_F(OverlayScreenSizeTest, LeavingTheTextModeShowsThePageWhereItWasBefore)
{
    UserSettings::sharedInstance().setShowConfirmationDialogs(false);
    // Pages whose fitted size rounds up past the view by a pixel.
    delegate->window()->resize(801, 601);
    for (const QSizeF page : {QSizeF(777, 777), QSizeF(3001, 1701)}) {
        SCOPED_TRACE(page.width());
        ASSERT_TRUE(main()->drawHelper()->newDrawingWithBackground(
            ImageFromColorAndSize(platform::Color::rgb(1, 0, 0), page)));
        inkora::test::runFor(0.5);
        auto* scroll = dynamic_cast<ImageScrollView*>(main()->scrollView()->widget());
        ASSERT_TRUE(scroll);
        // A new drawing has been made, so the canvas is asked for again instead of using the
        // fixture's pointer.
        DrawableImageView* v = main()->drawHelper()->drawableImage();
        // The page's position inside the scroll view is kept along with a picture of the screen:
        // one checks the layout, the other what is really drawn.
        const QPoint before = v->mapTo(scroll, QPoint(0, 0));
        const QImage shownBefore = scroll->grab().toImage();
        TextHelper* text = main()->textHelper();
        text->startText(QString(), QStringLiteral("/Apps/Inkora/fonts"));
        inkora::test::runFor(1.0);
        text->textCancel();
        // The panel has to be gone and the page settled before the position is compared.
        inkora::test::runFor(1.5);
        v = main()->drawHelper()->drawableImage();
        EXPECT_EQ(v->mapTo(scroll, QPoint(0, 0)), before);
        // The screen shows the page on the same pixels: its red begins on the same
        // row and column.
        const QImage shownAfter = scroll->grab().toImage();
        // Walks down the middle column or along the middle row and returns the index of the first
        // red pixel, or -1 if there is none.
        auto firstRed = [](const QImage& image, bool down) {
            const int n = down ? image.height() : image.width();
            for (int i = 0; i < n; ++i) {
                const QColor c = down ? image.pixelColor(image.width() / 2, i) : image.pixelColor(i, image.height() / 2);
                // The limits leave room for pixels at the page's edge that are blended slightly
                // with the background.
                if (c.red() > 200 && c.green() < 60)
                    return i;
            }
            return -1;
        };
        EXPECT_EQ(firstRed(shownAfter, true), firstRed(shownBefore, true));
        EXPECT_EQ(firstRed(shownAfter, false), firstRed(shownBefore, false));
    }
}
