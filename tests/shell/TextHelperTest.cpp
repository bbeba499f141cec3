/*
 * Runs text mode inside the launched shell and judges the result by the pixels of the drawing's
 * foreground layer and by its undo state. Each test writes the text settings, starts text mode,
 * works on its overlays or its side panel, and ends the mode through textDone() or textCancel().
 * Time is virtual, so runFor() has to move the animations and timers on, and the undo manager must
 * be idle before burned pixels are read. Two tests compare raw bytes before and after, one
 * compares with a stored picture, and one looks for ink that touches an edge.
 */
#include "ShellTestSupport.h"

#include "canvas/DrawUndoManager.h"
#include "canvas/DrawableImageView.h"
#include "canvas/DrawingInfo.h"
#include "base/MutableUIImage.h"
#include "overlays/TextOverlay.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/NavigationController.h"
#include "settings/UserSettings.h"
#include "base/SelectedColor.h"
#include "shell/MainViewController.h"
#include "ui/RootViewController.h"
#include "shell/helpers/DrawHelper.h"
#include "shell/helpers/TextHelper.h"
#include "shell/helpers/ToolHelper.h"
#include "ui/OutlineLabel.h"
#include "overlays/TextViewController.h"
#include "ui/UIToolbarWrapper.h"

using namespace inkora;
using inkora::test::ShellTest;

namespace {

// Takes a deep copy of the whole pixel buffer, bytesPerRow times height, so a snapshot stays as it
// was while the canvas goes on drawing. Two snapshots are equal only when every byte is, which
// makes an undo that restores almost everything fail.
QByteArray foregroundBytes(DrawableImageView* canvas)
{
    const auto& fg = canvas->info()->foreground();
    return QByteArray(reinterpret_cast<const char*>(fg->rawData()), qsizetype(fg->bytesPerRow() * fg->height()));
}

class TextHelperTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // The clock is switched before launch(), so that what the shell schedules while starting
        // already runs on virtual time.
        inkora::test::useVirtualClock();
        UserSettings& s = UserSettings::sharedInstance();
        s.setLastText(QStringLiteral("Hello"));
        s.setFontSize(40);
        s.setShowConfirmationDialogs(true);
        launch();
        // A fatal failure in SetUp() keeps the test body from running, so the tests use main() and
        // canvas without checking them again.
        ASSERT_NE(main(), nullptr);
        text = main()->textHelper();
        canvas = main()->drawHelper()->drawableImage();
        ASSERT_NE(canvas, nullptr);
    }
    // Enters text mode with an empty first argument, then lets one virtual second pass so that the
    // side panel is in place. Text settings a test wants in the first overlay have to be stored
    // before this call.
    void start()
    {
        text->startText(QString(), QStringLiteral("/Apps/Inkora/fonts"));
        inkora::test::runFor(1.0);
    }
    // Both pointers are borrowed from the main view controller and are not deleted here.
    TextHelper* text = nullptr;
    DrawableImageView* canvas = nullptr;
};

} // namespace

TEST_F(TextHelperTest, StartShowsThePanelWithOneOverlayAndDoneBurnsAllAsOneUndoStep)
{
    const QByteArray before = foregroundBytes(canvas);
    // Text mode pushes one set of items on the toolbar and pops it at the end, so the history must
    // read depth + 1 during the mode and depth after it.
    const int depth = int(main()->toolHelper()->toolbar()->itemHistory().size());
    start();
    ASSERT_TRUE(text->isActive());
    EXPECT_FALSE(canvas->enableDrawing());
    EXPECT_EQ(main()->toolHelper()->toolbar()->itemHistory().size(), depth + 1);
    EXPECT_EQ(main()->toolHelper()->toolbar()->itemHistory().last().size(), 7);
    RootViewController* root = main()->rootViewController();
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->sideViewControllerShowing());
    EXPECT_EQ(root->sideNavigationController()->topViewController(), text->textVC().get());
    ASSERT_EQ(text->textOverlays().size(), 1u);
    TextOverlay* first = text->textOverlays().front();
    EXPECT_EQ(text->currentTextOverlay(), first);
    EXPECT_EQ(text->textVC()->overlay(), first);
    ASSERT_NE(first->label(), nullptr);
    EXPECT_EQ(first->label()->text(), QStringLiteral("Hello"));

    // A new overlay goes to the back of the list and becomes the current one.
    text->addTapped();
    inkora::test::runFor(1.0);
    ASSERT_EQ(text->textOverlays().size(), 2u);
    EXPECT_EQ(text->currentTextOverlay(), text->textOverlays().back());

    text->textDone();
    inkora::test::runFor(0.5);
    // Burning leaves an undo step behind it; canUndo() and the pixels are read only once the
    // manager has finished with it.
    canvas->drawUndoManager()->waitUntilIdle();
    EXPECT_FALSE(text->isActive());
    EXPECT_TRUE(text->textOverlays().empty());
    EXPECT_TRUE(canvas->enableDrawing());
    EXPECT_EQ(main()->toolHelper()->toolbar()->itemHistory().size(), depth);
    EXPECT_NE(foregroundBytes(canvas), before) << "the text is in the drawing";
    ASSERT_TRUE(canvas->canUndo());
    // With one step per overlay, a single undo would leave canUndo() true and one text still in
    // the bytes.
    canvas->undo();
    canvas->drawUndoManager()->waitUntilIdle();
    EXPECT_FALSE(canvas->canUndo()) << "both overlays were one step";
    EXPECT_EQ(foregroundBytes(canvas), before);
    EXPECT_FALSE(root->sideViewControllerShowing());
}

TEST_F(TextHelperTest, CancelAsksAndNoKeepsTheOverlays)
{
    const QByteArray before = foregroundBytes(canvas);
    start();
    ASSERT_EQ(text->textOverlays().size(), 1u);
    // With confirmations on, this only raises the alert; the mode goes on until the alert is
    // answered.
    text->textCancel();
    ASSERT_EQ(platform::AlertView::visibleAlerts().size(), 1);
    platform::AlertView::visibleAlerts().first()->dismissWithClickedButtonIndex(0, false); // "No"
    inkora::test::runFor(0.2);
    EXPECT_TRUE(text->isActive());
    EXPECT_EQ(text->textOverlays().size(), 1u);

    // The last overlay deleted: the mode runs on without a current overlay.
    text->textOverlays().front()->removeFromSuperview();
    // Removing the view does not go through the helper, so it is asked here to choose a new
    // current overlay; with none left it settles on null.
    text->findNextTextOverlay();
    EXPECT_EQ(text->currentTextOverlay(), nullptr);
    EXPECT_TRUE(text->isActive());

    // Without confirmations the cancel takes effect at once. The size of 1 before it also shows
    // that the removed overlay is no longer counted.
    UserSettings::sharedInstance().setShowConfirmationDialogs(false);
    text->addTapped();
    inkora::test::runFor(1.0);
    EXPECT_EQ(text->textOverlays().size(), 1u);
    text->textCancel();
    inkora::test::runFor(0.5);
    EXPECT_FALSE(text->isActive());
    EXPECT_TRUE(text->textOverlays().empty());
    EXPECT_EQ(foregroundBytes(canvas), before);
    EXPECT_FALSE(canvas->canUndo());
}

TEST_F(TextHelperTest, TheBurnedTextMatchesItsGoldenPicture)
{
    // These replace the values from SetUp() and are stored before start(), which makes the first
    // overlay.
    UserSettings& s = UserSettings::sharedInstance();
    s.setLastText(QStringLiteral("Inkora"));
    s.setSelectedFontName(QStringLiteral("LiberationSans-Bold"));
    s.setFontSize(48);
    s.setFontOutlineSize(4);
    s.setFont3DSize(6);
    start();
    ASSERT_EQ(text->textOverlays().size(), 1u);
    text->textDone();
    inkora::test::runFor(1.0);
    canvas->drawUndoManager()->waitUntilIdle();
    // The layer keeps its rows bottom-up: turn them the way the screen shows them.
    const QImage whole = canvas->info()->foreground()->uprightQImage().mirrored(false, true);
    // The new overlay stands in the middle of the drawing.
    const QImage burned =
        whole.copy(whole.width() / 2 - 160, whole.height() / 2 - 120, 320, 240).convertToFormat(QImage::Format_ARGB32);
    const QString golden = inkora::test::dataPath(QStringLiteral("text-burn-golden.png"));
    // With the variable set, the crop is written first and then compared with itself, so such a
    // run renews the picture and tests nothing about the drawing.
    if (qEnvironmentVariableIsSet("INKORA_WRITE_GOLDEN"))
        burned.save(golden);
    const QImage expected = QImage(golden).convertToFormat(QImage::Format_ARGB32);
    // A file that cannot be read gives a null image of size 0 × 0, so this stops the test before
    // any pixel is fetched.
    ASSERT_EQ(expected.size(), burned.size()) << golden.toStdString();
    // Font rasterizers differ in their last bits: a pixel counts as different when a
    // channel is off by more than 64, and at most 1 % of the pixels may differ.
    int differing = 0, inked = 0;
    for (int y = 0; y < burned.height(); ++y)
        for (int x = 0; x < burned.width(); ++x) {
            const QRgb a = burned.pixel(x, y), b = expected.pixel(x, y);
            // Ink is counted in the stored picture, because an empty picture would match an empty
            // drawing.
            inked += qAlpha(b) > 0;
            if (std::abs(qRed(a) - qRed(b)) > 64 || std::abs(qGreen(a) - qGreen(b)) > 64 ||
                std::abs(qBlue(a) - qBlue(b)) > 64 || std::abs(qAlpha(a) - qAlpha(b)) > 64)
                ++differing;
        }
    EXPECT_GT(inked, 500) << "the golden picture holds the text";
    // The crop has 320 × 240 = 76800 pixels, so the count has to stay below 768.
    EXPECT_LT(differing, burned.width() * burned.height() / 100);
}

TEST_F(TextHelperTest, TheOutlineAndThe3DAreNeverCutInTheSampleOnTheCanvasOrWhenBurned)
{
    UserSettings& s = UserSettings::sharedInstance();
    // Thirty wide letters without a space, together with an outline of 50 and a 3-D size of 12,
    // give the drawing code the least room to spare.
    s.setLastText(QString(30, QLatin1Char('W')));
    s.setSelectedFontName(QStringLiteral("LiberationSans-Bold"));
    s.setFontSize(48);
    s.setFontOutlineSize(50);
    s.setFontOutlineColor(SelectedColor(platform::Color::redColor(), 4, QString()));
    s.setFont3DSize(12);
    s.setFont3DColor(SelectedColor(platform::Color::blueColor(), 8, QString()));
    // Aligned left, the first letter stands at the very edge of the text's room.
    s.setSelectedFontJustifyIndex(0);
    start();
    ASSERT_EQ(text->textOverlays().size(), 1u);
    TextOverlay* overlay = text->textOverlays().front();
    auto* panel = dynamic_cast<TextViewController*>(
        main()->rootViewController()->sideNavigationController()->topViewController());
    ASSERT_TRUE(panel);
    panel->updateOverlay();
    overlay->refreshContent();
    inkora::test::runFor(1.0);

    // Where something was drawn in a picture of a label, and whether it keeps clear of
    // the picture's edges (a cut outline ends right at an edge).
    auto inkOf = [](const QImage& image) {
        // A null QRect united with another gives the other, so this grows into the bounding box of
        // the ink and stays empty when no pixel has an alpha above 40. QRect::right() is the last
        // column inside: in a picture 100 wide, ink reaching the edge gives 99 and fails the test
        // for less than 99.
        QRect ink;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 40)
                    ink |= QRect(x, y, 1, 1);
        return ink;
    };

    // The sample in the panel's header: the whole long text, outline and 3-D included.
    OutlineLabel* sample = panel->sampleText();
    ASSERT_TRUE(sample);
    sample->setHidden(false);
    for (const double size : {48.0, 300.0}) {
        SCOPED_TRACE(size);
        panel->fontSizeSlider()->setValue(float(size));
        // The signal is emitted explicitly so that the panel reacts as it does to a slider moved
        // by hand.
        Q_EMIT panel->fontSizeSlider()->valueChanged(float(size));
        inkora::test::runFor(1.0);
        const platform::ImagePtr shown = sample->renderedImage(1);
        ASSERT_TRUE(shown);
        const QImage picture = shown->qimage().convertToFormat(QImage::Format_ARGB32);
        const QRect ink = inkOf(picture);
        ASSERT_FALSE(ink.isEmpty());
        EXPECT_GT(ink.left(), 0) << "cut at the left";
        EXPECT_LT(ink.right(), picture.width() - 1) << "cut at the right";
        EXPECT_GT(ink.top(), 0) << "cut at the top";
        EXPECT_LT(ink.bottom(), picture.height() - 1) << "cut at the bottom";
        EXPECT_EQ(sample->width(), panel->staticHeader()->width()) << "within the panel";
    }
    // The loop left the slider at 300; the overlay is measured at 48 again.
    panel->fontSizeSlider()->setValue(48);
    Q_EMIT panel->fontSizeSlider()->valueChanged(48);
    panel->updateOverlay();
    overlay->refreshContent();
    inkora::test::runFor(1.0);

    // The overlay on the canvas draws the wrapped text with its outline inside its box.
    OutlineLabel* label = overlay->label();
    ASSERT_TRUE(label);
    const platform::ImagePtr onCanvas = label->renderedImage(1);
    ASSERT_TRUE(onCanvas);
    const QImage box = onCanvas->qimage().convertToFormat(QImage::Format_ARGB32);
    const QRect boxInk = inkOf(box);
    ASSERT_FALSE(boxInk.isEmpty());
    EXPECT_GT(boxInk.left(), 0);
    EXPECT_LT(boxInk.right(), box.width() - 1);
    EXPECT_GT(boxInk.top(), 0);
    EXPECT_LT(boxInk.bottom(), box.height() - 1);

    // Burned: the drawing holds the outline clear of the box's edges too.
    const QRectF frame = overlay->frame();
    text->textDone();
    inkora::test::runFor(1.0);
    canvas->drawUndoManager()->waitUntilIdle();
    const QImage whole = canvas->info()->foreground()->uprightQImage().mirrored(false, true).convertToFormat(
        QImage::Format_ARGB32);
    const QRect burned = inkOf(whole);
    ASSERT_FALSE(burned.isEmpty());
    // For a frame starting at 100.4 the limit is 100 + 1, so ink may begin at column 102. On the
    // right, a frame ending at 500.2 gives 501 - 2 = 499, so ink may reach column 498.
    EXPECT_GT(burned.left(), int(std::floor(frame.left())) + 1);
    EXPECT_LT(burned.right(), int(std::ceil(frame.right())) - 2);
    EXPECT_GT(burned.top(), int(std::floor(frame.top())) + 1);
}
