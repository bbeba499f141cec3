/*
 * Exercises the new-drawing options screen, mostly by putting it in a navigation controller inside
 * a 320 by 450 window and examining what results. The option list is compared with the grid cells
 * built from it, a click is followed through to the dismissal callback and the picked type, and
 * the toolbar is checked by its rendered pixels. The cancellation case needs no window: it loads
 * the view and lets the screen go out of scope.
 */
#include "PixelProbe.h"
#include "TestSupport.h"

#include "canvas/NewDrawingOptionsViewController.h"
#include "platform/uikit/Animation.h"
#include "platform/uikit/Bars.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Window.h"
#include "settings/Theme.h"

#include <gtest/gtest.h>

using namespace inkora;

namespace {

// Members are destroyed in reverse order, so the window goes first, then the navigation
// controller, then the screen.
struct Shown {
    std::shared_ptr<NewDrawingOptionsViewController> screen;
    std::shared_ptr<platform::NavigationController> nav;
    std::unique_ptr<platform::Window> window;
};

// The theme and the allowPrevious flag are set before the screen enters the navigation controller,
// so both are in place when the window shows it.
Shown show(bool allowPrevious)
{
    SetInkoraTheme(0);
    Shown s;
    s.screen = platform::ViewController::create<NewDrawingOptionsViewController>();
    s.screen->setAllowPrevious(allowPrevious);
    s.nav = platform::ViewController::create<platform::NavigationController>(s.screen);
    s.window = std::make_unique<platform::Window>();
    s.window->resize(320, 450);
    s.window->setRootViewController(s.nav);
    s.window->show();
    test::runPending();
    return s;
}

} // namespace

TEST(NewDrawingOptions, FourOptionsOrFiveWithThePreviousDrawing)
{
    platform::Animation::ImmediateScope immediate;
    struct Case {
        bool allowPrevious;
        QList<int> types;
        QStringList captions;
    };
    const Case cases[] = {
        {false, {1, 0, 2, 3}, {"Label_DrawOnAPhoto", "Label_EditAPhoto", "Text_StartOver_Blank", "Label_LoadFromSketchbook"}},
        {true,
         {1, 0, 2, 3, 4},
         {"Label_DrawOnAPhoto", "Label_EditAPhoto", "Text_StartOver_Blank", "Label_LoadFromSketchbook", "Label_Previous"}},
    };
    for (const Case& c : cases) {
        Shown s = show(c.allowPrevious);
        const auto& items = s.screen->items();
        // Stops the test on a mismatch, because the loop below indexes types, captions and cells
        // with the same i.
        ASSERT_EQ(items.size(), c.types.size());
        const auto& cells = s.screen->gridView()->views();
        ASSERT_EQ(cells.size(), c.types.size());
        for (int i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i]->type, c.types[i]);
            EXPECT_EQ(items[i]->caption, c.captions[i]);
            EXPECT_TRUE(items[i]->image) << i;
            EXPECT_EQ(cells[i]->contentView()->tag(), c.types[i]);
            EXPECT_FALSE(cells[i]->contentView()->caption().isEmpty());
        }
        EXPECT_EQ(s.screen->title(), QStringLiteral("New"));
        EXPECT_FALSE(s.nav->isToolbarHidden());
        EXPECT_EQ(s.screen->toolbarItems().size(), 3);
        EXPECT_TRUE(s.screen->navigationItem().leftBarButtonItem());
        if (c.allowPrevious)
            test::grabAndSave(s.window.get(), QStringLiteral("new-drawing-options"));
    }
}

TEST(NewDrawingOptions, ATapEndsTheScreenWithTheOptionsType)
{
    platform::Animation::ImmediateScope immediate;
    // Position and type differ at the first two indexes: index 0 must give type 1 and index 1 type
    // 0, so reporting the position would fail. Index 4 exists only because show(true) adds the
    // fifth option.
    for (int index : {0, 1, 4}) {
        Shown s = show(true);
        int reports = 0;
        // Starts as the opposite of the expected value, so the check passes only if the callback
        // wrote to it.
        bool wasCancelled = true;
        s.screen->setDismissed([&](BaseViewController&, bool cancelled) {
            ++reports;
            wasCancelled = cancelled;
        });
        s.screen->gridView()->views()[index]->clicker()->click();
        EXPECT_EQ(reports, 1);
        EXPECT_FALSE(wasCancelled);
        EXPECT_EQ(s.screen->pickedOption(), (QList<int>{1, 0, 2, 3, 4})[index]);
    }
}

TEST(NewDrawingOptions, ClosingWithoutAChoiceIsACancellation)
{
    // Declared outside the block because the callback writes to them by reference while the screen
    // is being released.
    int reports = 0;
    bool wasCancelled = false;
    {
        auto screen = platform::ViewController::create<NewDrawingOptionsViewController>();
        EXPECT_TRUE(screen->cancelByDefault());
        screen->loadViewIfNeeded(); // a screen that was shown
        screen->setDismissed([&](BaseViewController&, bool cancelled) {
            ++reports;
            wasCancelled = cancelled;
        });
    }
    EXPECT_EQ(reports, 1);
    EXPECT_TRUE(wasCancelled);
}

TEST(NewDrawingOptions, TheToolbarShowsTheNoteOnTheForegroundLayer)
{
    platform::Animation::ImmediateScope immediate;
    for (int width : {320, 260}) {
        Shown s = show(false);
        s.window->resize(width, 450);
        test::runPending();
        platform::Toolbar* bar = s.nav->toolbar();
        ASSERT_TRUE(bar);
        const QImage shot = test::grabAndSave(bar, QStringLiteral("new-drawing-note-%1").arg(width));
        const QColor paper = test::dominantColor(shot);
        // The text runs across most of the bar, never past its ends.
        const int columns = test::inkedColumns(shot, paper);
        EXPECT_GT(columns, shot.width() / 2) << width;
        const QRect ink = test::inkBounds(shot, paper);
        EXPECT_GT(ink.left(), 0) << width;
        // QRect::right() is the last column inside the rectangle, so in a 320 pixel wide shot the
        // ink must end before column 319.
        EXPECT_LT(ink.right(), shot.width() - 1) << width;
    }
}
