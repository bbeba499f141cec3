/*
 * Drives the image editor the way a user would, then compares the readout, the on-screen transform
 * and the rendered pixels. The ImageEditorLimits tests call static size and picture functions and
 * set up their own device profile, which they must reset. The Editor tests share a fixture whose
 * open() presents an editor and whose callbacks gather the outcome, so a test opens, edits, calls
 * done() or cancelTapped() and then reads the results. Nothing moves unless the virtual clock is
 * run, so steps that present, animate or dismiss are followed by runFor or runPending.
 */
#include "EffectsTestSupport.h"
#include "PixelProbe.h"

#include "effects/CropOverlayView.h"
#include "effects/EffectViewController.h"
#include "effects/ImageEditorViewController.h"
#include "platform/foundation/Strings.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/NavigationController.h"
#include "ui/ListPickerViewController.h"

#include <QLabel>

#include <cmath>

using namespace inkora;
using platform::DeviceProfile;

namespace {

// Fixture for one or more editors in a single test. The results are shared by the editors opened
// through open() and are not cleared between them, so editedCalls adds up and edited keeps the
// last picture until a test resets it.
struct Editor : test::ShownRoot {
    std::shared_ptr<ImageEditorViewController> open(const platform::ImagePtr& image, qint64 options = 0,
                                                    std::optional<platform::Color> fill = std::nullopt)
    {
        // The blocks hold the results, not the fixture: an editor still presented
        // at the end reports when it is released, after the test.
        auto results = m_results;
        auto editor = ImageEditorViewController::showImageEditorWithImage(
            image, options, 0, fill, [results](ImageEditorViewController& e) {
                results->edited = e.image();
                ++results->editedCalls;
            });
        editor->setDismissed([results](BaseViewController&, bool c) { results->cancelled = c; });
        test::runFor(0.5);
        return editor;
    }
    void done(ImageEditorViewController& editor)
    {
        // The tap only starts the work; the second of virtual time lets rendering and dismissal
        // report into the results before the caller reads them.
        editor.doneTapped();
        test::runFor(1.0);
    }
    struct Results {
        platform::ImagePtr edited;
        int editedCalls = 0;
        // Empty until the dismissed callback has run, which tells an editor that is still open
        // from one that closed with false (Done) or true (Cancel).
        std::optional<bool> cancelled;
    };
    // Must stay above the three references: members are initialised in declaration order, and each
    // reference binds to a field of this object.
    std::shared_ptr<Results> m_results = std::make_shared<Results>();
    platform::ImagePtr& edited = m_results->edited;
    int& editedCalls = m_results->editedCalls;
    std::optional<bool>& cancelled = m_results->cancelled;
};

} // namespace

TEST(ImageEditorLimits, SizesFollowMemoryAndTheScreen)
{
    // The switch is process-wide and these tests have no fixture to set it, so it is pinned before
    // any limit is read.
    DeviceHardware::setHighResolutionEnabled(false);
    struct Case {
        quint64 mb;
        double max, insert;
    };
    // The cases sit around the steps. From 899 to 900 MB the maximum stays 1536 while the insert
    // limit rises from 1024 to 1536; above that the insert limit holds at 1536 although the
    // maximum goes on to 3072.
    for (const Case& c : {Case{400, 1024, 512}, Case{499, 1536, 512}, Case{899, 1536, 1024}, Case{900, 1536, 1536},
                          Case{1800, 2048, 1536}, Case{4096, 3072, 1536}}) {
        SCOPED_TRACE(c.mb);
        DeviceProfile::setCurrent(test::padWithMemory(c.mb));
        EXPECT_EQ(ImageEditorViewController::maxImageSize(), QSizeF(c.max, c.max));
        EXPECT_EQ(ImageEditorViewController::maxImageSizeForInsert(), QSizeF(c.insert, c.insert));
    }
    DeviceProfile phone = DeviceProfile::desktop();
    phone.idiom = DeviceProfile::Idiom::Phone;
    phone.screenBounds = QSizeF(320, 480);
    phone.screenScale = 1;
    DeviceProfile::setCurrent(phone);
    // At scale 1 the minimum is a square on the longer screen side, 480. At scale 2 that side is
    // 960 pixels, yet the expected minimum is 512.
    EXPECT_EQ(ImageEditorViewController::minImageSize(), QSizeF(480, 480));
    phone.screenScale = 2;
    DeviceProfile::setCurrent(phone);
    EXPECT_EQ(ImageEditorViewController::minImageSize(), QSizeF(512, 512));

    // Back to the smallest profile, whose maximum of 1024 sets the size of both blank pages; x =
    // 1023 below is therefore the last column.
    DeviceProfile::setCurrent(test::padWithMemory(400));
    auto white = ImageEditorViewController::blankImage();
    auto clear = ImageEditorViewController::transparentImage();
    ASSERT_TRUE(white && clear);
    EXPECT_EQ(white->size(), QSizeF(1024, 1024));
    EXPECT_EQ(test::pixelAt(white, 1023, 0), QColor(Qt::white));
    EXPECT_EQ(test::pixelAt(clear, 512, 512).alpha(), 0);
    // The limit applies to the size and not to the position: a width of 500 is cut to 100, the
    // height of 50 already fits, and the origin 5,6 is kept.
    EXPECT_EQ(ImageEditorViewController::constrainRect(QRectF(5, 6, 500, 50), QSizeF(100, 100)),
              QRectF(5, 6, 100, 50));
    DeviceProfile::resetToDesktop();
}

TEST(ImageEditorLimits, PreProcessFitsBetweenTheLimitsAndRecolours)
{
    DeviceProfile::setCurrent(test::padWithMemory(1024)); // 2048 and, on a 1024-point screen, 512
    DeviceHardware::setHighResolutionEnabled(false);
    struct Case {
        QSize in, out;
    };
    // The longer side decides. 3000 is scaled by 2048 / 3000, which takes 100 to 68.27 and so to
    // 68; 100x100 grows to 512; 100x600 is left alone because 600 lies between the limits,
    // although its short side is under 512.
    for (const Case& c : {Case{{100, 3000}, {68, 2048}}, Case{{100, 100}, {512, 512}}, Case{{100, 600}, {100, 600}},
                          Case{{4000, 3000}, {2048, 1536}}, Case{{600, 100}, {600, 100}}}) {
        SCOPED_TRACE(c.in.width());
        auto out = ImageEditorViewController::preProcessImage(test::quadrantImage(c.in.width(), c.in.height()),
                                                              std::nullopt);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->size(), QSizeF(c.out));
    }
    // A clear fill colour is none; any other one turns the covered pixels into it.
    auto picture = test::quadrantImage(100, 600);
    // The comparison is of pointers: a 100x600 picture needs no scaling and the fill has alpha 0,
    // so the very same picture comes back.
    EXPECT_EQ(ImageEditorViewController::preProcessImage(picture, platform::Color::rgb(1, 0, 0, 0)), picture);
    auto tinted = ImageEditorViewController::preProcessImage(picture, platform::Color::rgb(1, 0, 1, 1));
    ASSERT_TRUE(tinted);
    EXPECT_EQ(tinted->size(), QSizeF(100, 600));
    // One point in each quadrant, so red, green, blue and white must all have been replaced,
    // whatever their brightness.
    for (QPoint p : {QPoint(10, 10), QPoint(90, 10), QPoint(10, 590), QPoint(90, 590)})
        EXPECT_EQ(test::pixelAt(tinted, p.x(), p.y()), QColor(255, 0, 255)) << p.x() << "," << p.y();
    DeviceProfile::resetToDesktop();
}

TEST_F(Editor, ImportKeepsABigPictureWithoutTheResizeBitAndDoneBringsItToTheMaximum)
{
    // No option bits, so the import keeps 4000x3000 although the 1024 MB profile allows 2048. The
    // limit is applied by Done, where a factor of 0.512 gives 2048x1536.
    auto editor = open(test::quadrantImage(4000, 3000));
    ASSERT_TRUE(editor->cropOverlayView());
    EXPECT_EQ(editor->image()->size(), QSizeF(4000, 3000));
    EXPECT_EQ(editor->dimensionsLabel()->text(), QStringLiteral("4000x3000"));
    done(*editor);
    ASSERT_TRUE(edited);
    EXPECT_EQ(editedCalls, 1);
    EXPECT_EQ(cancelled, std::optional<bool>(false));
    EXPECT_EQ(edited->size(), QSizeF(2048, 1536));
    EXPECT_EQ(editor->cropRect(), QRectF()) << "the whole picture is no crop";
    EXPECT_EQ(test::pixelAt(edited, 10, 10), QColor(Qt::red));
    EXPECT_EQ(test::pixelAt(edited, 2040, 1530), QColor(Qt::white));
    EXPECT_TRUE(OverlayController::sharedInstance().overlayViewVCs().isEmpty());
}

TEST_F(Editor, TheResizeBitFitsAtImportAndGrowsSmallResults)
{
    auto editor = open(test::quadrantImage(100, 3000), ImagePickOptionResize);
    EXPECT_EQ(editor->image()->size(), QSizeF(68, 2048));
    // Cancelling reports through the dismissed callback alone, so the edited block must not have
    // run.
    editor->cancelTapped();
    test::runFor(0.5);
    EXPECT_EQ(cancelled, std::optional<bool>(true));
    EXPECT_EQ(editedCalls, 0);

    editor = open(test::quadrantImage(100, 100), ImagePickOptionResize);
    EXPECT_EQ(editor->image()->size(), QSizeF(512, 512));
    // The largest 4:3 box in a 512 square is 512x384, so the width is the side held to the minimum
    // of 512.
    editor->aspectRatioPicked(QStringLiteral("4:3"));
    done(*editor);
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->size().width(), 512) << "a crop below the minimum grows to it";
}

// Predicts from the preview where the red quadrant should land, renders, and looks for it there.
// This ties the container's screen transform to the separate rendering of the result; the fixed
// corner checks at the end then catch both being wrong in the same way.
TEST_F(Editor, TurnsAndFlipsRenderAsThePreviewShowsThem)
{
    auto editor = open(test::quadrantImage(300, 200));
    ImageEditorContainerView* container = editor->containerView();
    const QRectF frame0 = container->frameRect();
    EXPECT_NEAR(frame0.width() / frame0.height(), 1.5, 0.01);

    editor->imageRotateTapped();
    EXPECT_EQ(editor->rotateDegrees(), 90);
    EXPECT_EQ(editor->dimensionsLabel()->text(), QStringLiteral("200x300"));
    const QRectF frame1 = container->frameRect();
    EXPECT_NEAR(frame1.height() / frame1.width(), 1.5, 0.01) << "the turned picture is fitted anew";
    editor->imageFlipHorizontalTapped();

    // Where the preview puts the picture's top-left quadrant (red).
    const QPointF redOnScreen = container->mapToParentPoint(QPointF(container->boundsSize().width() * 0.25,
                                                                    container->boundsSize().height() * 0.25));
    // Position as a fraction of the frame, which removes the preview scale. Red's centre is
    // expected near 0.25, 0.25, which becomes about pixel 50,75 in the 200x300 result.
    const QPointF rel((redOnScreen.x() - frame1.x()) / frame1.width(), (redOnScreen.y() - frame1.y()) / frame1.height());
    done(*editor);
    ASSERT_TRUE(edited);
    ASSERT_EQ(edited->size(), QSizeF(200, 300));
    EXPECT_EQ(test::pixelAt(edited, int(rel.x() * 200), int(rel.y() * 300)), QColor(Qt::red))
        << "preview at " << rel.x() << "," << rel.y();
    // Turned clockwise then mirrored left-right: red comes back to the top left.
    EXPECT_EQ(test::pixelAt(edited, 20, 20), QColor(Qt::red));
    // The turn has to be in the pixels themselves and not left as an orientation tag, so the raw
    // image is read as well as the upright one.
    EXPECT_EQ(edited->orientation(), platform::ImageOrientation::Up);
    EXPECT_EQ(edited->qimage().pixelColor(20, 20), QColor(Qt::red)) << "stored rows top first";
    // The clockwise turn gives blue and red on top, white and green below; the mirror swaps left
    // and right to red and blue over green and white.
    EXPECT_EQ(test::pixelAt(edited, 180, 20), QColor(Qt::blue));
    EXPECT_EQ(test::pixelAt(edited, 20, 280), QColor(Qt::green));
}

TEST_F(Editor, FourTurnsReturnToTheStartAndAVerticalFlipMirrorsTopToBottom)
{
    auto editor = open(test::quadrantImage(300, 200));
    for (int i = 0; i < 4; ++i)
        editor->imageRotateTapped();
    // The angle wraps at 360, so four turns give 0 and the sides return to 300x200. The vertical
    // flip then starts from an upright picture and brings blue to the top left and green to the
    // bottom right.
    EXPECT_EQ(editor->rotateDegrees(), 0);
    EXPECT_EQ(editor->dimensionsLabel()->text(), QStringLiteral("300x200"));
    editor->imageFlipVerticalTapped();
    done(*editor);
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->size(), QSizeF(300, 200));
    EXPECT_EQ(test::pixelAt(edited, 10, 10), QColor(Qt::blue));
    EXPECT_EQ(test::pixelAt(edited, 290, 190), QColor(Qt::green));
}

namespace {
// The turn of a shown transform, in degrees clockwise on screen (-180 … 180].
double turnDegrees(const QTransform& t)
{
    // Qt maps the x axis to (m11, m12), and y grows downwards, so a positive angle is clockwise. A
    // mirrored transform also changes m11 and m12: fromScale(-1, 1) would read as 180, so callers
    // divide a mirror out before they measure.
    return std::atan2(t.m12(), t.m11()) * 180 / M_PI;
}
} // namespace

TEST_F(Editor, AQuarterTurnAnimatesOnScreenWhileTheNewStateHoldsAtOnce)
{
    auto editor = open(test::quadrantImage(300, 200));
    // Dropped only after open(), so the editor appears at once and just the turns below take time.
    immediate.reset();
    ImageEditorContainerView* container = editor->containerView();
    const QRectF frame0 = container->frameRect();

    editor->imageRotateTapped();
    // The state is the turned one straight away: readout, fit and model transform.
    EXPECT_EQ(editor->dimensionsLabel()->text(), QStringLiteral("200x300"));
    // Two transforms are compared here: viewTransform() is the state the editor has moved to,
    // while shown() is what is painted at this moment and lags behind it during an animation.
    EXPECT_NEAR(turnDegrees(container->viewTransform()), 90, 1e-9);
    const QRectF frame1 = container->frameRect();
    EXPECT_TRUE(container->isAnimating());
    EXPECT_NEAR(turnDegrees(container->shown().transform), 0, 1e-9) << "the screen starts where it was";

    // Halfway through 0.33 s with ease in and out: about half the turn, the size
    // between the two fits, the picture's box at 45 degrees wider than either.
    test::runFor(0.165);
    const auto mid = container->shown();
    EXPECT_NEAR(turnDegrees(mid.transform), 45, 12);
    // The bounds are the picture's own box before the transform, so its width is seen as frame0's
    // width when upright and as frame1's height when turned. The margin of 1 allows for rounding.
    EXPECT_GT(mid.bounds.width(), std::min(frame0.width(), frame1.height()) - 1);
    EXPECT_LT(mid.bounds.width(), std::max(frame0.width(), frame1.height()) + 1);
    // A box turned by 45 degrees spans (w + h) / √2: for sides of 300 and 200 that is about 354,
    // well over the 200 of the turned frame.
    EXPECT_GT(container->width(), frame1.width() + 10);
    test::runFor(0.2);
    EXPECT_FALSE(container->isAnimating());
    EXPECT_NEAR(turnDegrees(container->shown().transform), 90, 1e-9);
    EXPECT_EQ(container->geometry(), frame1.toAlignedRect());

    // From 270 back to 0 the screen still turns a quarter clockwise, not three back
    // (a third of the time in, eased: about a quarter of the way).
    editor->imageRotateTapped();
    // Half a second outlasts the 0.33 s turn, so each tap starts from rest and the last one runs
    // from 270 to 0.
    test::runFor(0.5);
    editor->imageRotateTapped();
    test::runFor(0.5);
    editor->imageRotateTapped();
    EXPECT_EQ(editor->rotateDegrees(), 0);
    test::runFor(0.12);
    // atan2 reads 270 degrees as -90, so a clockwise turn climbs from -90 towards 0. A turn the
    // long way back would drop below -90 and fail here.
    EXPECT_GT(turnDegrees(container->shown().transform), -90);
    EXPECT_LT(turnDegrees(container->shown().transform), -45);

    // A flip in the middle of a turn ends it: the screen shows the flipped state.
    editor->imageFlipHorizontalTapped();
    EXPECT_FALSE(container->isAnimating());
    EXPECT_EQ(container->shown().transform, container->viewTransform());
    EXPECT_EQ(container->viewTransform(), QTransform::fromScale(-1, 1));
    // Mirrored, a tap still turns the picture by a quarter, the shorter way on screen.
    editor->imageRotateTapped();
    test::runFor(0.165);
    // The inverse of the shown transform times the target is the turn still to go. The mirror is
    // in both and cancels out, leaving a plain rotation of about 45 degrees at half time.
    EXPECT_NEAR(std::abs(turnDegrees(container->shown().transform.inverted() * container->viewTransform())), 45, 12);
    test::runFor(0.3);
    EXPECT_EQ(container->shown().transform, container->viewTransform());
    done(*editor);
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->size(), QSizeF(200, 300));
}

// Follows a live widget through a full circle of turns. During a turn and at rest on 90, 180 and
// 270 the container shows a picture of the widget, and the widget returns only at 0; the centre
// pixel must stay red throughout, so no swap may leave a gap.
TEST_F(Editor, ACustomViewTurnsOnScreenAsItsPicture)
{
    auto* canvas = new QWidget;
    canvas->resize(300, 200);
    QPalette pal = canvas->palette();
    pal.setColor(QPalette::Window, Qt::red);
    canvas->setPalette(pal);
    // A child widget does not paint its own palette background unless this is set, and the red
    // would then not be there to find.
    canvas->setAutoFillBackground(true);
    auto editor = ImageEditorViewController::showImageEditorWithCustomView(
        canvas, QSizeF(300, 200), 0, [](ImageEditorViewController&) { return true; },
        [](ImageEditorViewController&) {});
    test::runFor(0.5);
    immediate.reset();
    ImageEditorContainerView* container = editor->containerView();
    const auto centreColour = [container] {
        const QImage shot = container->grab().toImage();
        return shot.pixelColor(shot.width() / 2, shot.height() / 2);
    };
    for (int turn = 1; turn <= 4; ++turn) {
        SCOPED_TRACE(turn);
        editor->imageRotateTapped();
        test::runFor(0.165);
        ASSERT_TRUE(container->isAnimating());
        EXPECT_TRUE(editor->scrollView()->isHidden()) << "a picture of the view turns, not the view";
        EXPECT_EQ(centreColour(), QColor(Qt::red));
        test::runFor(0.3);
        EXPECT_EQ(editor->scrollView()->isHidden(), turn != 4) << "back upright, the view itself shows again";
        EXPECT_EQ(centreColour(), QColor(Qt::red));
    }
    // The editor is closed and given time to go before the test deletes the canvas it was showing.
    editor->cancelTapped();
    test::runFor(0.5);
    delete canvas;
}

TEST_F(Editor, ARatioCropsThePictureAndOriginalRestoresIt)
{
    auto editor = open(test::quadrantImage(300, 200));
    editor->aspectRatioPicked(QStringLiteral("1:1"));
    // aspectRatio() returns a code for the choice and not a quotient: "1:1" reads back as 12, and
    // "16:9" as 10 further down.
    EXPECT_EQ(editor->cropOverlayView()->aspectRatio(), 12);
    EXPECT_EQ(editor->dimensionsLabel()->text(), QStringLiteral("200x200"));
    done(*editor);
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->size(), QSizeF(200, 200));
    // The 200 wide box is centred in 300 columns, so it starts at (300 - 200) / 2 = 50. The
    // tolerance covers the conversion between screen and picture units.
    EXPECT_NEAR(editor->cropRect().x(), 50, 1);
    // The middle 200 columns: red and green meet in the middle of the result.
    EXPECT_EQ(test::pixelAt(edited, 90, 10), QColor(Qt::red));
    // Result column 110 is source column 160, past the colour change at 150; column 90 is source
    // column 140, just before it.
    EXPECT_EQ(test::pixelAt(edited, 110, 10), QColor(Qt::green));

    editor = open(test::quadrantImage(300, 200));
    // Another ratio is picked first so that "Original" has a crop to undo.
    editor->aspectRatioPicked(QStringLiteral("16:9"));
    editor->aspectRatioPicked(platform::localized(QStringLiteral("Original")));
    EXPECT_EQ(editor->dimensionsLabel()->text(), QStringLiteral("300x200"));
    done(*editor);
    EXPECT_EQ(edited->size(), QSizeF(300, 200));
    EXPECT_EQ(editor->cropRect(), QRectF());
}

TEST_F(Editor, TheAspectListOffersTwelveChoicesInAPopover)
{
    auto editor = open(test::quadrantImage(300, 200));
    editor->aspectRatioTapped();
    test::runPending();
    auto list = editor->aspectRatioList();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->title(), QStringLiteral("Aspect Ratio"));
    ASSERT_EQ(list->items().size(), 12);
    EXPECT_EQ(list->items().first().text(), QStringLiteral("Original"));
    for (const ListPickerItem& item : list->items())
        EXPECT_NE(item.text(), QStringLiteral("Custom"));
    EXPECT_TRUE(PopupManager::sharedInstance().isPopupVisible());
    // Rows count from 0 at "Original". The code read back below is 10, so row and code must not be
    // taken for the same number.
    list->setSelectedIndex(9); // "16:9"
    list->doneTapped();
    test::runFor(0.5);
    EXPECT_EQ(editor->cropOverlayView()->aspectRatio(), 10);
    EXPECT_FALSE(PopupManager::sharedInstance().isPopupVisible());
}

// Checks which buttons exist for each kind of page. A photo has turn, flip and effects buttons, a
// white page keeps only effects, and a transparent page has neither turn nor effects. Each editor
// is cancelled before the next one opens.
TEST_F(Editor, ButtonSetsFollowTheOptions)
{
    auto photo = open(test::quadrantImage(300, 200));
    EXPECT_TRUE(photo->rotateButton() && photo->flipHorizontalButton() && photo->flipVerticalButton());
    EXPECT_TRUE(photo->effectsButton());
    photo->cancelTapped();
    test::runFor(0.5);

    auto blank = open(test::quadrantImage(300, 200), ImagePickOptionWhitePage);
    EXPECT_FALSE(blank->rotateButton() || blank->flipHorizontalButton() || blank->flipVerticalButton());
    EXPECT_TRUE(blank->effectsButton());
    blank->cancelTapped();
    test::runFor(0.5);

    auto clear = open(test::quadrantImage(300, 200), ImagePickOptionTransparentPage);
    EXPECT_FALSE(clear->rotateButton() || clear->effectsButton());
    clear->cancelTapped();
    test::runFor(0.5);
}

TEST_F(Editor, TheEffectsButtonOpensTheEffectScreenOverTheWholePicture)
{
    auto editor = open(test::quadrantImage(300, 200));
    // Kept to compare pointers later: the same pointer after Cancel proves that no copy or new
    // rendering replaced the picture.
    const platform::ImagePtr before = editor->image();
    editor->imageFXTapped();
    ASSERT_TRUE(std::dynamic_pointer_cast<EffectViewController>(editor->effectVC()));
    editor->imageFXTapped(); // a second tap opens no second screen
    test::runFor(0.5);
    // Cancel leaves the picture as it was.
    editor->effectCancel();
    test::runFor(0.5);
    EXPECT_FALSE(editor->effectVC());
    EXPECT_EQ(editor->image(), before);

    // Done renders the panel's picture once and the editor carries on with it.
    editor->imageFXTapped();
    test::runFor(0.5);
    editor->pickEffect();
    // Stands for a double tap on Done. The effect screen must still close normally and leave a
    // picture with the old dimensions.
    editor->pickEffect();
    test::runFor(1.0);
    EXPECT_FALSE(editor->effectVC());
    ASSERT_TRUE(editor->image());
    EXPECT_NE(editor->image(), before); // the rendered picture, not the old one
    EXPECT_EQ(editor->dimensionsLabel()->text(), QStringLiteral("300x200"));

    // Hands over a picture of another size directly, so the readout has to follow the new picture
    // and not the one the editor opened with.
    editor->effectDone(test::quadrantImage(30, 20));
    EXPECT_EQ(editor->dimensionsLabel()->text(), QStringLiteral("30x20"));
}

TEST_F(Editor, CustomViewModeCallsTheEditBlockAndRendersNothing)
{
    auto* canvas = new QWidget;
    canvas->resize(300, 200);
    int calls = 0;
    // Start values that differ from the expected results, so an edit block that never ran cannot
    // pass the checks.
    double degrees = -1;
    QRectF crop(1, 1, 1, 1);
    auto editor = ImageEditorViewController::showImageEditorWithCustomView(
        canvas, QSizeF(300, 200), 0,
        [&](ImageEditorViewController& e) {
            ++calls;
            degrees = e.rotateDegrees();
            crop = e.cropRect();
            return true;
        },
        [&](ImageEditorViewController&) { ++editedCalls; });
    test::runFor(0.5);
    EXPECT_FALSE(editor->effectsButton());
    ASSERT_TRUE(editor->scrollView());
    EXPECT_EQ(editor->dimensionsLabel()->text(), QStringLiteral("300x200"));
    editor->imageRotateTapped();
    editor->aspectRatioPicked(QStringLiteral("1:1"));
    done(*editor);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(editedCalls, 1);
    EXPECT_EQ(degrees, 90);
    // The turn makes the canvas 200x300, and the largest square in that is 200x200.
    EXPECT_NEAR(crop.width(), 200, 1);
    EXPECT_NEAR(crop.height(), 200, 1);
    EXPECT_FALSE(editor->image()) << "no picture is rendered in custom-view mode";
    delete canvas;
}

TEST_F(Editor, AnEmptyPictureBecomesTheBlankPageWithAMessage)
{
    auto empty = platform::Image::fromQImage(QImage());
    // Works for either answer fromQImage may give to a null QImage, an empty picture or a null
    // pointer; the editor has to replace both.
    auto editor = open(empty ? empty : platform::ImagePtr());
    ASSERT_TRUE(editor->image());
    EXPECT_EQ(editor->image()->size(), ImageEditorViewController::maxImageSize());
    EXPECT_EQ(test::pixelAt(editor->image(), 5, 5), QColor(Qt::white));
    bool shown = false;
    // The text may be in the title or the message, and other alerts may be open, so any match
    // counts.
    for (platform::AlertView* a : platform::AlertView::visibleAlerts())
        shown = shown || a->message().contains(platform::localized(QStringLiteral("Error_ImageLoadFailed")))
                || a->title().contains(platform::localized(QStringLiteral("Error_ImageLoadFailed")));
    EXPECT_TRUE(shown);
    // Alerts are closed here because the fixture's teardown clears only popups and overlay panels.
    for (platform::AlertView* a : platform::AlertView::visibleAlerts())
        a->dismissWithClickedButtonIndex(0, false);
}

TEST_F(Editor, TypedSizesTakeOnlyFiniteNumbersAboveZero)
{
    auto editor = open(test::quadrantImage(300, 200));
    editor->widthHeightGesture();
    ASSERT_TRUE(editor->alert());
    EXPECT_EQ(editor->alert()->title(), QStringLiteral("Width & Height"));
    editor->alert()->textFieldAtIndex(0)->setText(QStringLiteral("150"));
    editor->alert()->textFieldAtIndex(1)->setText(QStringLiteral("100"));
    // Button 1 confirms the entry, with field 0 as the width and field 1 as the height.
    editor->alert()->dismissWithClickedButtonIndex(1, false);
    test::runPending();
    EXPECT_FALSE(editor->alert());
    EXPECT_EQ(editor->dimensionsLabel()->text(), QStringLiteral("150x100"));

    // Being parsed is not enough for a value to count: "nan" and "inf" can convert to doubles, and
    // "1e309" is beyond the largest double of about 1.8e308. Each bad pair must empty the crop,
    // not keep the previous one.
    for (const char* bad : {"abc", "nan", "inf", "-5", "1e309", "", "0"}) {
        SCOPED_TRACE(bad);
        editor->widthHeightEntered(QString::fromLatin1(bad), QString::fromLatin1(bad));
        EXPECT_EQ(editor->cropOverlayView()->cropRect().width(), 0);
        EXPECT_EQ(editor->dimensionsLabel()->text(), QStringLiteral("0x0"));
    }
    done(*editor);
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->size(), QSizeF(300, 200)) << "an empty crop leaves the picture uncropped";
}

TEST_F(Editor, AMouseDragOnAHandleResizesTheCrop)
{
    auto editor = open(test::quadrantImage(300, 200));
    CropOverlayView* overlay = editor->cropOverlayView();
    const QRectF before = overlay->cropRect();
    QWidget* v = editor->view();
    // Events go to the editor's view, so points taken from the overlay are first mapped into the
    // view's coordinates.
    const QPointF corner = overlay->mapTo(v, before.bottomRight().toPoint());
    drag(v, corner, corner - QPointF(100, 60));
    const QRectF after = overlay->cropRect();
    EXPECT_EQ(after.topLeft(), before.topLeft());
    // The edges follow the pointer from the press, the travel before the pan is
    // recognised included.
    EXPECT_NEAR(after.width(), before.width() - 100, 0.5);
    EXPECT_NEAR(after.height(), before.height() - 60, 0.5);
    // A box dragged by hand reads back as code 1, unlike the codes of the fixed ratios.
    EXPECT_EQ(overlay->aspectRatio(), 1);
    EXPECT_NE(editor->dimensionsLabel()->text(), QStringLiteral("300x200"));

    // A drag from inside moves it.
    const QPointF inside = overlay->mapTo(v, after.center().toPoint()) + QPointF(5, 5);
    // The first drag freed 100 by 60 points to the right and below, so a move of 30 by 20 does not
    // run into the picture's edge.
    drag(v, inside, inside + QPointF(30, 20));
    EXPECT_NEAR(overlay->cropRect().x(), after.x() + 30, 0.5);
    EXPECT_NEAR(overlay->cropRect().y(), after.y() + 20, 0.5);
    EXPECT_EQ(overlay->cropRect().size(), after.size());
}

// Turns a hand-made crop through a full circle. adjustCropRectFromOverlay() gives the crop in the
// unturned picture's coordinates, so it should stay the same while the box on screen and the
// readout swap their sides.
TEST_F(Editor, ATurnTurnsAnOwnCropWithThePicture)
{
    auto editor = open(test::quadrantImage(640, 480));
    CropOverlayView* overlay = editor->cropOverlayView();
    ImageEditorContainerView* container = editor->containerView();
    QWidget* v = editor->view();
    const QPointF corner = overlay->mapTo(v, overlay->cropRect().topLeft().toPoint());
    drag(v, corner, corner + QPointF(150, 120));
    const QRectF before = editor->adjustCropRectFromOverlay();
    const QString badge = editor->dimensionsLabel()->text();
    const QStringList sides = badge.split('x');
    ASSERT_EQ(sides.size(), 2);
    // Makes sure the drag really cut the 640 wide picture; with the full width the checks below
    // would say little about an own crop.
    ASSERT_LT(sides[0].toInt(), 600);

    for (int turn = 1; turn <= 4; ++turn) {
        SCOPED_TRACE(turn);
        editor->imageRotateTapped();
        test::runFor(0.5);
        EXPECT_EQ(editor->dimensionsLabel()->text(), turn % 2 ? sides[1] + 'x' + sides[0] : badge);
        const QRectF shown = overlay->cropRect();
        const QRectF picture = container->frameRect().adjusted(-1, -1, 1, 1);
        EXPECT_TRUE(picture.contains(shown)) << "the box stays on the picture";
        const QRectF now = editor->adjustCropRectFromOverlay();
        // Compared with the crop from before the first turn and not with the previous one, so
        // rounding that builds up over four turns would show.
        EXPECT_NEAR(now.x(), before.x(), 2);
        EXPECT_NEAR(now.y(), before.y(), 2);
        EXPECT_NEAR(now.width(), before.width(), 2);
        EXPECT_NEAR(now.height(), before.height(), 2);
    }
    // A fifth turn leaves the picture at 90 degrees, which is why the rendered size below has the
    // two sides swapped.
    editor->imageRotateTapped();
    done(*editor);
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->size(), QSizeF(sides[1].toInt(), sides[0].toInt()));
    // The box lay over the white bottom-right quarter and part of the others; turned
    // clockwise, what was the box's top-left (red side) is now its top-right.
    EXPECT_EQ(test::pixelAt(edited, int(edited->size().width()) - 5, 5), QColor(Qt::red));
}

// Repeats the turn for the four flip combinations, because a mirror can reverse the sense of a
// rotation. Each tap is checked halfway for its direction and at rest for its place, and a last
// turn is rendered and compared with the preview.
TEST_F(Editor, EveryTapTurnsClockwiseOnScreenWhateverWasFlipped)
{
    struct Case {
        bool h, v;
    };
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        SCOPED_TRACE(QStringLiteral("h %1 v %2").arg(c.h).arg(c.v).toStdString());
        auto editor = open(test::quadrantImage(300, 200));
        ImageEditorContainerView* container = editor->containerView();
        if (c.h)
            editor->imageFlipHorizontalTapped();
        if (c.v)
            editor->imageFlipVerticalTapped();
        // Where the red quarter shows, as a quadrant of the frame: 0 top-left, 1
        // top-right, 2 bottom-right, 3 bottom-left (clockwise order).
        const auto redQuadrant = [container] {
            const QPointF p = container->mapToParentPoint(
                QPointF(container->boundsSize().width() * 0.25, container->boundsSize().height() * 0.25));
            const QPointF m = container->frameRect().center();
            const bool right = p.x() > m.x(), bottom = p.y() > m.y();
            return bottom ? (right ? 2 : 3) : (right ? 1 : 0);
        };
        int at = redQuadrant();
        for (int tap = 1; tap <= 4; ++tap) {
            SCOPED_TRACE(tap);
            // Timed animation is on only for the tap being measured; it is switched back to
            // immediate below, so the render and the next case's opening and flips do not depend
            // on it.
            immediate.reset();
            const QTransform start = container->shown().transform;
            editor->imageRotateTapped();
            test::runFor(0.165);
            // What was added on screen since the tap. Dividing by the start transform removes
            // earlier turns and flips, so the same 45 degrees is expected in all four cases.
            const QTransform mid = start.inverted() * container->shown().transform;
            EXPECT_NEAR(std::atan2(mid.m12(), mid.m11()) * 180 / M_PI, 45, 12) << "clockwise on screen";
            test::runFor(0.3);
            immediate.emplace();
            // Clockwise is one step up, wrapping at 4: after a horizontal flip red starts at 1 and
            // goes to 2, 3, 0 and 1.
            EXPECT_EQ(redQuadrant(), (at + 1) % 4);
            // Read again instead of counted on, so one wrong turn does not fail the taps after it.
            at = redQuadrant();
        }
        // What Done renders is what the screen shows.
        editor->imageRotateTapped();
        const QRectF frame = container->frameRect();
        const QPointF red = container->mapToParentPoint(
            QPointF(container->boundsSize().width() * 0.25, container->boundsSize().height() * 0.25));
        const QPointF rel((red.x() - frame.x()) / frame.width(), (red.y() - frame.y()) / frame.height());
        done(*editor);
        ASSERT_TRUE(edited);
        EXPECT_EQ(test::pixelAt(edited, int(rel.x() * edited->size().width()), int(rel.y() * edited->size().height())),
                  QColor(Qt::red));
        // Without this the next case could pass on the picture left from this one.
        edited.reset();
    }
}

TEST_F(Editor, TheSizeReadoutShowsLongSizesWhole)
{
    for (QSize size : {QSize(300, 200), QSize(1600, 1200), QSize(4000, 3000)}) {
        SCOPED_TRACE(size.width());
        auto editor = open(test::quadrantImage(size.width(), size.height()));
        QLabel* label = editor->dimensionsLabel();
        ASSERT_TRUE(label);
        EXPECT_EQ(label->text(), QStringLiteral("%1x%2").arg(size.width()).arg(size.height()));
        // The figures end inside the label's dark pill, which ends inside the editor.
        const QImage shot = label->grab().toImage();
        // The most common colour is taken as the pill's background, and the figures are what
        // stands out from it.
        const QRect figures = test::inkBounds(shot, test::dominantColor(shot), {}, 120);
        ASSERT_FALSE(figures.isEmpty());
        EXPECT_GE(figures.left(), 3);
        // The last column is width - 1, so this leaves three free columns on the right, matching
        // the three on the left.
        EXPECT_LE(figures.right(), shot.width() - 4);
        EXPECT_LE(label->geometry().right(), label->parentWidget()->width() - 1);
        // Holds for the short "300x200" as well, so the label keeps a minimum width and does not
        // shrink to its text.
        EXPECT_GE(label->width(), 110);
        editor->cancelTapped();
        test::runFor(1.0);
    }
}
