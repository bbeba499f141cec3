/*
 * Opens the colour and size popup in a window, changes its values by code or by clicking its
 * buttons, and checks what it picks and what it reports on dismissal. The fixture holds one
 * controller, one window and the outcome of the callback; show() connects them and has to run
 * before geometry is read or buttons are clicked. The last test builds its own windows to save
 * pictures of each layout.
 */
#include "TestSupport.h"

#include "base/ColorValues.h"
#include "platform/uikit/Animation.h"
#include "platform/uikit/Window.h"
#include "settings/Theme.h"
#include "tools/ColorAndSizeViewController.h"
#include "ui/CustomSlider.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace inkora;
using platform::Color;
using platform::ViewController;

namespace {

// Members are destroyed in reverse order, so the window goes before the controller it shows, and
// animations stay immediate until both are gone.
struct Popup : ::testing::Test {
    platform::Animation::ImmediateScope immediate;
    std::shared_ptr<ColorAndSizeViewController> screen = ViewController::create<ColorAndSizeViewController>();
    platform::Window window;
    int calls = 0;
    bool cancelled = false;

    // Work left pending by showing the window is run here, so that the tests see the settled
    // layout. Counting the calls as well as keeping the flag lets a test notice a double report.
    void show()
    {
        screen->setDismissed([this](BaseViewController&, bool c) {
            ++calls;
            cancelled = c;
        });
        window.resize(400, 260);
        window.setRootViewController(screen);
        window.show();
        test::runPending();
    }
};

} // namespace

TEST_F(Popup, ANewPanelPicksBlackAndReportsNoSizeUntilSet)
{
    show();
    ColorAndSizeView* v = screen->colorAndSizeView();
    EXPECT_EQ(v->colors().size(), 12u);
    EXPECT_EQ(screen->pickedColor(), Color::blackColor());
    EXPECT_DOUBLE_EQ(screen->pickedSize(), 0);
    // The slider already stands at 10 while the picked size is still 0, so a caller can tell an
    // untouched panel from a choice of 10.
    EXPECT_FLOAT_EQ(v->sizePicker()->slider()->value(), 10);
    EXPECT_EQ(v->colorPicker()->highlightedViewIndex(), 0);
    // 44 points are kept free on each side, the width of the check button, leaving 400 − 88 = 312
    // for the panel.
    EXPECT_EQ(v->geometry(), QRect(44, 0, 400 - 88, 260));
}

TEST_F(Popup, SizesArePinnedAndColoursMatchedByTheirRgbaValue)
{
    show();
    screen->setPickedSize(100);
    // Sizes are held between 1 and 75: 100 becomes 75 and 0.5 becomes 1.
    EXPECT_DOUBLE_EQ(screen->pickedSize(), 75);
    screen->setPickedSize(0.5);
    EXPECT_DOUBLE_EQ(screen->pickedSize(), 1);
    screen->setPickedColor(Color::rgb(0, 0, 1));
    EXPECT_EQ(screen->colorAndSizeView()->colorPicker()->highlightedViewIndex(), 4);
    // Red is the highest byte and alpha the lowest, so opaque blue is 00 00 FF FF.
    EXPECT_EQ(ColorValues::rgbaHex(screen->pickedColor()), 0x0000FFFFu);
    // A colour outside the twelve is kept; the highlight stays.
    const Color teal = Color::rgb(0, 0.5, 0.5);
    screen->setPickedColor(teal);
    EXPECT_EQ(screen->pickedColor(), teal);
    EXPECT_EQ(screen->colorAndSizeView()->colorPicker()->highlightedViewIndex(), 4);
}

TEST_F(Popup, TheButtonsReportCancelledOrNot)
{
    show();
    ASSERT_TRUE(screen->cancelButton() && screen->checkButton());
    EXPECT_EQ(screen->checkButton()->geometry(), QRect(400 - 44, 0, 44, 44));
    QTest::mouseClick(screen->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(cancelled);
}

TEST_F(Popup, TheCheckButtonReportsNotCancelled)
{
    show();
    QTest::mouseClick(screen->checkButton(), Qt::LeftButton);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(cancelled);
}

TEST_F(Popup, SizeOnlyIgnoresColourTaps)
{
    screen->setHideColorPicker(true);
    show();
    ColorAndSizeView* v = screen->colorAndSizeView();
    EXPECT_FALSE(v->colorPicker()->isVisible());
    // With the colours hidden, the size picker fills the panel except for 2 points on each side.
    EXPECT_EQ(v->sizePicker()->geometry(), QRect(2, 2, v->width() - 4, v->height() - 4));
    // Drives the hidden picker directly. The highlight must not reach the picked colour, which
    // stays at its initial black.
    v->colorPicker()->highlightViewAtIndex(2, true);
    EXPECT_EQ(screen->pickedColor(), Color::blackColor());
}

TEST(PopupScreenshots, ThreeLayoutsLightAndDark)
{
    platform::Animation::ImmediateScope immediate;
    // Theme 3 is light and 2 is dark, as the file name below has it. Layout 0 shows both pickers,
    // 1 only the size and 2 only the colours, and a single picker gets a lower window.
    for (int theme : {3, 2}) {
        SetInkoraTheme(theme);
        test::runPending();
        for (int layout = 0; layout < 3; ++layout) {
            auto screen = ViewController::create<ColorAndSizeViewController>();
            screen->setHideColorPicker(layout == 1);
            screen->setHideSizePicker(layout == 2);
            screen->setPickedColor(Color::rgb(1, 0, 0));
            screen->setPickedSize(30);
            platform::Window window;
            window.resize(400, layout == 0 ? 260 : 150);
            window.setRootViewController(screen);
            window.show();
            test::runPending();
            const char* names[] = {"both", "size-only", "colour-only"};
            const QImage shot = test::grabAndSave(
                &window, QStringLiteral("colour-and-size-%1-%2.png").arg(names[layout], theme == 2 ? "dark" : "light"));
            EXPECT_FALSE(shot.isNull());
        }
    }
}
