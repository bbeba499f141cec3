/*
 * Pushes, pops and replaces sets of toolbar items through a wrapper around a navigation
 * controller. After these steps the tests read what the controller's toolbar shows, and whether
 * the top screen's navigation items take input. One fixture builds the screen, the controller and
 * the item sets, while each test makes its own wrapper and so begins with an empty history.
 * Animations finish at once except in the last test, which steps a virtual clock.
 */
#include "TestSupport.h"

#include "platform/uikit/Animation.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/ViewHelpers.h"
#include "ui/UIToolbarWrapper.h"

#include <QLabel>

#include <gtest/gtest.h>

using namespace inkora;
using platform::BarButtonItem;
using platform::BarButtonItems;
using platform::ViewController;

namespace {

// Members are built in declaration order, so top exists before nav takes it.
struct WrapperFixture : ::testing::Test {
    platform::Animation::ImmediateScope immediate;
    std::shared_ptr<ViewController> top = ViewController::create<ViewController>();
    std::shared_ptr<platform::NavigationController> nav =
        ViewController::create<platform::NavigationController>(top);
    BarButtonItem::Ptr left = BarButtonItem::withTitle("Menu");
    BarButtonItem::Ptr right = BarButtonItem::withSystemItem(BarButtonItem::SystemItem::Action);
    QLabel* titleView = new QLabel("Inkora");
    BarButtonItems mainTools{BarButtonItem::withSystemItem(BarButtonItem::SystemItem::Undo),
                             BarButtonItem::flexibleSpace()};
    BarButtonItems textTools{BarButtonItem::withTitle("Font")};

    WrapperFixture()
    {
        top->navigationItem().setLeftBarButtonItem(left);
        top->navigationItem().setRightBarButtonItem(right);
        top->navigationItem().setTitleView(titleView);
        // No window shows this controller, so its view is loaded by hand.
        nav->loadViewIfNeeded();
    }
    bool navEnabled() const
    {
        return left->isEnabled() && right->isEnabled() && platform::view::isUserInteractionEnabled(titleView);
    }
    // Not the negation of navEnabled(): if just some of the three items were switched, both would
    // answer false and either check would fail.
    bool navDisabled() const
    {
        return !left->isEnabled() && !right->isEnabled() && !platform::view::isUserInteractionEnabled(titleView);
    }
};

} // namespace

TEST_F(WrapperFixture, PushingAndPoppingItemSetsSwitchesToolbarAndNavigationItems)
{
    // The wrapper gets a plain pointer; nav belongs to the fixture and outlives it.
    UIToolbarWrapper wrapper(nav.get());
    EXPECT_EQ(wrapper.toolbar(), nav->toolbar());
    wrapper.pushItems(mainTools, false);
    EXPECT_EQ(nav->toolbar()->items(), mainTools);
    // One set in the history does not count as stacked; the second push below makes it so and
    // turns the navigation items off.
    EXPECT_FALSE(wrapper.stacked());
    EXPECT_TRUE(navEnabled());

    wrapper.pushItems(textTools, true);
    EXPECT_EQ(nav->toolbar()->items(), textTools);
    EXPECT_TRUE(wrapper.stacked());
    EXPECT_TRUE(navDisabled());

    // The screen's title and buttons changing leaves the mode's tools alone.
    top->setTitle("Text");
    top->navigationItem().setRightBarButtonItem(right);
    EXPECT_EQ(nav->toolbar()->items(), textTools);

    wrapper.popItemsAnimated(true);
    EXPECT_EQ(nav->toolbar()->items(), mainTools);
    EXPECT_FALSE(wrapper.stacked());
    EXPECT_TRUE(navEnabled());
    EXPECT_EQ(wrapper.itemHistory().size(), 1);
}

TEST_F(WrapperFixture, TheLastSetStaysUnlessEmptyIsAllowed)
{
    UIToolbarWrapper wrapper(nav.get());
    wrapper.pushItems(mainTools, false);
    wrapper.pushItems(textTools, false);
    wrapper.popItemsAnimated(false);
    wrapper.popItemsAnimated(false); // the only set: kept, navigation items on
    EXPECT_EQ(nav->toolbar()->items(), mainTools);
    EXPECT_EQ(wrapper.itemHistory().size(), 1);
    EXPECT_TRUE(navEnabled());

    wrapper.setAllowEmpty(true);
    wrapper.popItemsAnimated(false);
    EXPECT_TRUE(nav->toolbar()->items().isEmpty());
    EXPECT_TRUE(wrapper.itemHistory().isEmpty());
    // Disabled by hand, so that navEnabled() below can hold only if the pop on an empty history
    // switched the item back on.
    left->setEnabled(false);
    wrapper.popItemsAnimated(false); // empty already: only re-enables
    EXPECT_TRUE(wrapper.itemHistory().isEmpty());
    EXPECT_TRUE(navEnabled());
}

TEST_F(WrapperFixture, ReplaceChangesTheTopSetOrPushesOnAnEmptyStack)
{
    UIToolbarWrapper wrapper(nav.get());
    // The history goes from 0 to 1 here. Further down the push makes it 2, and the second replace
    // keeps it at 2.
    wrapper.replaceWithItems(textTools, false);
    EXPECT_EQ(wrapper.itemHistory().size(), 1);
    EXPECT_EQ(nav->toolbar()->items(), textTools);
    wrapper.pushItems(mainTools, false);
    wrapper.replaceWithItems(textTools, false);
    EXPECT_EQ(wrapper.itemHistory().size(), 2);
    EXPECT_EQ(wrapper.itemHistory().last(), textTools);
    EXPECT_TRUE(navDisabled()); // replacing leaves the navigation items alone
}

TEST_F(WrapperFixture, EnablingRunsAsOneQuarterSecondAnimation)
{
    // The fixture made animations immediate. That is undone here so the change runs over virtual
    // time, and put back at the end.
    platform::Animation::setImmediate(false);
    test::useVirtualClock();
    UIToolbarWrapper wrapper(nav.get());
    wrapper.enableItems(false);
    EXPECT_TRUE(navDisabled()); // the change itself is at once
    // 0.3 s is longer than the quarter second, so the first animation is over before the next one
    // starts.
    test::runFor(0.3);
    wrapper.enableItems(true);
    EXPECT_TRUE(navEnabled());
    platform::Animation::setImmediate(true);
}
