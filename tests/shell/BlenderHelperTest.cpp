// Blender mode on the launched program: the blend screen with both layers, mask 1 on
// picture 1, swap, Done replacing the foreground as one undo step, Cancel, the help.
#include "ShellTestSupport.h"

#include "canvas/DrawableImageView.h"
#include "base/MutableUIImage.h"
#include "effects/BlendViewController.h"
#include "platform/foundation/Strings.h"
#include "settings/UserSettings.h"
#include "shell/helpers/BlenderHelper.h"
#include "shell/helpers/DrawHelper.h"
#include "shell/helpers/ToolHelper.h"

#include <QCoreApplication>
#include <QElapsedTimer>

using namespace inkora;
using inkora::test::ShellTest;

namespace {

// Takes a deep copy, so a snapshot stays unchanged when the layer is edited later. It spans whole
// rows of bytesPerRow, including any padding after the last pixel.
QByteArray bytesOf(const MutableUIImagePtr& layer)
{
    return QByteArray(reinterpret_cast<const char*>(layer->bytes()), layer->pixelHeight() * layer->bytesPerRow());
}

// Lets the blend screen open or close completely. The runFor() call comes first, then 300 ms
// measured on QElapsedTimer's real clock, during which Qt events and pending work take turns.
void settle()
{
    inkora::test::runFor(1.0);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 300) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        inkora::test::runPending();
    }
}

} // namespace

// Each test starts from a launched program with an opaque red foreground already recorded for
// undo. The two raw pointers are borrowed from the main controller and are not deleted here.
class BlenderModeTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        launch();
        ASSERT_TRUE(main());
        canvas = main()->drawHelper()->drawableImage();
        ASSERT_TRUE(canvas);
        blender = main()->blenderHelper();
        ASSERT_TRUE(blender);
        // An opaque red foreground (no alpha) over the launch page.
        MutableUIImagePtr fg = canvas->foreground();
        for (int y = 0; y < fg->pixelHeight(); ++y)
            for (int x = 0; x < fg->pixelWidth(); ++x) {
                // bytes() is read-only, so the cast is what allows writing straight into the
                // layer. Rows are stepped by bytesPerRow rather than width times 4, because they
                // may be padded.
                std::uint8_t* p = const_cast<std::uint8_t*>(fg->bytes()) + y * fg->bytesPerRow() + x * 4;
                // The byte order is blue, green, red, alpha, so 200 in p[2] makes red.
                p[0] = 0, p[1] = 0, p[2] = 200, p[3] = 255;
            }
        // The pixels were written directly, so the full bounds are saved as an undo state by hand.
        canvas->saveUndoImage(QRectF(canvas->bounds()));
    }
    // Goes through the tool helper and waits before asking for the screen. The returned pointer
    // shares ownership, so tests release theirs before expecting blendViewController() to be
    // empty.
    std::shared_ptr<BlendViewController> open()
    {
        main()->toolHelper()->showBlender();
        settle();
        return blender->blendViewController();
    }
    DrawableImageView* canvas = nullptr;
    BlenderHelper* blender = nullptr;
};

TEST_F(BlenderModeTest, OpensWithMaskOneAndHalfOpacitiesAndSwapMovesTheMask)
{
    // Set explicitly so the test does not depend on the stored setting; opening the screen must
    // show the help and clear the flag.
    UserSettings::sharedInstance().setShowBlenderHelp(true);
    auto screen = open();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->instructions(), platform::localized(QStringLiteral("Text_BlenderHelp")));
    EXPECT_FALSE(UserSettings::sharedInstance().showBlenderHelp());
    ASSERT_TRUE(screen->maskPicker());
    EXPECT_EQ(screen->maskPicker()->pickerViews().size(), 35);
    EXPECT_EQ(screen->maskPicker()->highlightedViewIndex(), 1);
    ASSERT_TRUE(screen->currentMask());
    EXPECT_DOUBLE_EQ(screen->imageView1()->alpha(), 0.5);
    EXPECT_DOUBLE_EQ(screen->imageView2()->alpha(), 0.5);
    // The mask belongs to the picture on top. Swapping puts the background on top and moves the
    // mask to imageView2; a second swap brings it back to imageView1.
    EXPECT_TRUE(screen->imageView1()->hasMask());
    EXPECT_FALSE(screen->imageView2()->hasMask());
    screen->swapTapped();
    EXPECT_TRUE(screen->backgroundOnTop());
    EXPECT_TRUE(screen->imageView2()->hasMask());
    EXPECT_FALSE(screen->imageView1()->hasMask());
    screen->swapTapped();
    EXPECT_TRUE(screen->imageView1()->hasMask());
    screen->cancelTapped();
    screen.reset();
    settle();
    EXPECT_FALSE(blender->blendViewController());

    // The help shows once.
    auto again = open();
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->instructions().isEmpty());
    again->cancelTapped();
    settle();
}

TEST_F(BlenderModeTest, DoneReplacesTheForegroundAsOneUndoStepAndKeepsTheBackground)
{
    // The foreground's rows run bottom-up: the first half of the rows, green, is the
    // lower half of the picture.
    {
        MutableUIImagePtr fg = canvas->foreground();
        for (int y = 0; y < fg->pixelHeight() / 2; ++y)
            for (int x = 0; x < fg->pixelWidth(); ++x) {
                std::uint8_t* p = const_cast<std::uint8_t*>(fg->bytes()) + y * fg->bytesPerRow() + x * 4;
                p[0] = 0, p[1] = 200, p[2] = 0, p[3] = 255;
            }
        canvas->saveUndoImage(QRectF(canvas->bounds()));
    }
    // Taken after the green half is saved, so this is the state that one undo must restore.
    const QByteArray before = bytesOf(canvas->foreground());
    const QByteArray background = bytesOf(canvas->background());
    auto screen = open();
    ASSERT_TRUE(screen);
    // Picture 1 alone, fully opaque, inside the square mask (15 % to 85 %).
    screen->alphaSlider1()->setValue(1.0f);
    // With picture 2 at zero, nothing shows through outside the mask, which is why the corners of
    // the check below expect black.
    screen->alphaSlider2()->setValue(0.0f);
    screen->doneTapped();
    screen.reset();
    settle();
    EXPECT_FALSE(blender->blendViewController());
    const MutableUIImagePtr fg = canvas->foreground();
    EXPECT_NE(bytesOf(fg), before);
    EXPECT_EQ(bytesOf(canvas->background()), background);
    // Takes fractions of the stored width and height and swaps the bytes into red, green, blue.
    // With 100 rows, 0.7 reads row 70, above the green rows 0 to 49, so it is red; 0.3 reads row
    // 30 and is green.
    auto pixel = [&](double fx, double fy) {
        const int x = int(fx * fg->pixelWidth()), y = int(fy * fg->pixelHeight());
        const std::uint8_t* p = fg->bytes() + y * fg->bytesPerRow() + x * 4;
        return QColor(p[2], p[1], p[0]);
    };
    // Stored rows as before: the picture keeps its way up.
    EXPECT_EQ(pixel(0.5, 0.7), QColor(200, 0, 0));
    EXPECT_EQ(pixel(0.5, 0.3), QColor(0, 200, 0));
    // 0.05 lies outside the 15 % edge, here along the height and in the next check along the
    // width.
    EXPECT_EQ(pixel(0.5, 0.05), QColor(0, 0, 0));
    EXPECT_EQ(pixel(0.05, 0.5), QColor(0, 0, 0));
    // Samples every seventh pixel both ways. The result must be opaque everywhere, including the
    // black area outside the mask, and the first failure ends the test instead of reporting
    // thousands.
    for (int y = 0; y < fg->pixelHeight(); y += 7)
        for (int x = 0; x < fg->pixelWidth(); x += 7)
            ASSERT_EQ(fg->bytes()[y * fg->bytesPerRow() + x * 4 + 3], 255) << x << "," << y;
    ASSERT_TRUE(canvas->canUndo());
    // Exactly one undo is made, so a blend recorded as two steps would not get back to the earlier
    // bytes.
    ASSERT_TRUE(canvas->undo());
    EXPECT_EQ(bytesOf(canvas->foreground()), before);
}

TEST_F(BlenderModeTest, CancelChangesNothing)
{
    const QByteArray before = bytesOf(canvas->foreground());
    // Compared with its own earlier value, because SetUp has already saved an undo state.
    const bool couldUndo = canvas->canUndo();
    auto screen = open();
    ASSERT_TRUE(screen);
    // Dropping the test's reference first shows that the screen stays alive without it; the next
    // line has to fetch it again from the helper.
    screen.reset();
    blender->blendViewController()->cancelTapped();
    settle();
    EXPECT_FALSE(blender->blendViewController());
    EXPECT_EQ(bytesOf(canvas->foreground()), before);
    EXPECT_EQ(canvas->canUndo(), couldUndo);
}
