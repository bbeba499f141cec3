/*
 * Checks how a stack of screens loads, shows and releases its members, mostly by comparing a
 * shared event log with exact expected sequences. Each test wraps a root screen in the controller
 * and puts that into a test window, since appearance events start only once the window shows. The
 * fixture makes animated changes finish inside the call, so the log can be read on the next line.
 * One test gives that up and steps a virtual clock to look at the middle of a slide.
 */
#include "TestSupport.h"
#include "UikitTestSupport.h"

#include "platform/uikit/NavigationController.h"

#include <gtest/gtest.h>

#include <QAbstractButton>

#include <optional>

using namespace inkora;
using platform::NavigationController;
using platform::ViewController;

namespace {

// The screens write to `log` through a pointer, even when they are released. They are locals of
// the test body, so they are gone before this member is.
struct NavFixture : ::testing::Test {
    // Held in an optional so that a test can end the immediate mode early with reset().
    // `std::in_place` starts the mode at once; a plain optional would begin empty.
    std::optional<platform::Animation::ImmediateScope> immediate{std::in_place};
    QStringList log;
};

} // namespace

TEST_F(NavFixture, PushAndPopSendTheAppearanceCallsInOrder)
{
    auto root = test::loggingScreen("root", &log);
    auto nav = ViewController::create<NavigationController>(root);
    auto window = test::shownWindow(nav);
    EXPECT_EQ(log, (QStringList{"root.load", "root.willAppear", "root.didAppear"}));

    log.clear();
    auto second = test::loggingScreen("second", &log);
    second->setTitle("Second");
    // Animated, yet both "did" events are in the log when the call returns, because the immediate
    // scope is active.
    nav->pushViewController(second, true);
    // Loading comes first, then both "will" events, then both "did" events, with the leaving
    // screen ahead of the arriving one in each pair.
    EXPECT_EQ(log, (QStringList{"second.load", "root.willDisappear", "second.willAppear", "root.didDisappear",
                                "second.didAppear"}));
    EXPECT_EQ(nav->topViewController(), second.get());
    EXPECT_EQ(second->navigationController(), nav.get());
    EXPECT_TRUE(second->viewIfLoaded()->isVisible());
    EXPECT_FALSE(root->viewIfLoaded()->isVisible());
    ASSERT_TRUE(nav->navigationBar()->backItem());
    EXPECT_EQ(nav->navigationBar()->title(), "Second");

    log.clear();
    std::weak_ptr<ViewController> weakSecond = second;
    // Gives up the test's own reference, so that after the pop `popped` alone keeps the screen
    // alive and its reset must release it.
    second.reset();
    auto popped = nav->popViewController(true);
    EXPECT_EQ(log, (QStringList{"second.willDisappear", "root.willAppear", "second.didDisappear", "root.didAppear"}));
    EXPECT_EQ(popped->parentViewController(), nullptr);
    popped.reset();
    EXPECT_TRUE(weakSecond.expired()); // the stack was its last owner
    EXPECT_EQ(log.last(), "second.released");
    EXPECT_FALSE(nav->navigationBar()->backItem());
    EXPECT_EQ(nav->popViewController(false), nullptr); // never pops the root
}

TEST_F(NavFixture, AnimatedPushWaitsForTheSlideUnderTheVirtualClock)
{
    // Must come before the push: with the scope still active the slide would end inside the call
    // and there would be no middle to observe.
    immediate.reset();
    test::useVirtualClock();
    auto root = test::loggingScreen("root", &log);
    auto nav = ViewController::create<NavigationController>(root);
    auto window = test::shownWindow(nav);
    log.clear();
    nav->pushViewController(test::loggingScreen("second", &log), true);
    EXPECT_TRUE(nav->isTransitioning());
    // The log stops at the "will" half; the "did" events wait for the end of the slide.
    EXPECT_EQ(log.last(), "second.willAppear");
    test::runFor(0.5);
    EXPECT_FALSE(nav->isTransitioning());
    EXPECT_EQ(log.last(), "second.didAppear");
    EXPECT_EQ(nav->topViewController()->viewIfLoaded()->geometry().topLeft(), QPoint(0, 0));
}

TEST_F(NavFixture, ScreensPushedBeforeTheWindowShowsAppearOnlyOnShow)
{
    auto root = test::loggingScreen("root", &log);
    auto nav = ViewController::create<NavigationController>(root);
    nav->pushViewController(test::loggingScreen("second", &log), false);
    // Not even a load is logged: a push outside a window creates no view.
    EXPECT_TRUE(log.isEmpty());
    auto window = test::shownWindow(nav);
    // The root is missing from the log because it lies covered, and a covered screen is not loaded
    // on show.
    EXPECT_EQ(log, (QStringList{"second.load", "second.willAppear", "second.didAppear"}));
}

TEST_F(NavFixture, BarShowsTopScreenItemsAndToolbarItems)
{
    auto root = test::loggingScreen("root", &log);
    root->setTitle("Pictures");
    int taps = 0;
    auto add = platform::BarButtonItem::withSystemItem(platform::BarButtonItem::SystemItem::Add,
                                                       [&](platform::BarButtonItem&) { ++taps; });
    root->navigationItem().setRightBarButtonItem(add);
    root->setToolbarItems({platform::BarButtonItem::flexibleSpace(),
                           platform::BarButtonItem::withTitle("Edit")});
    auto nav = ViewController::create<NavigationController>(root);
    nav->setToolbarHidden(false);
    auto window = test::shownWindow(nav);
    EXPECT_EQ(nav->navigationBar()->title(), "Pictures");
    // The item's view is needed for the clicks below, so a missing one ends the test here instead
    // of crashing it.
    ASSERT_TRUE(add->view());
    static_cast<QAbstractButton*>(add->view())->click();
    EXPECT_EQ(taps, 1);
    add->setEnabled(false);
    // click() on a disabled button does nothing, so the count stays at 1.
    static_cast<QAbstractButton*>(add->view())->click();
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(nav->toolbar()->items().size(), 2);
    // Changed while on screen: the bar must follow the title without a new push or show.
    root->setTitle("Albums");
    EXPECT_EQ(nav->navigationBar()->title(), "Albums");
}

TEST_F(NavFixture, BackButtonPopsAndPopToRootReleasesTheMiddle)
{
    auto root = test::loggingScreen("root", &log);
    auto nav = ViewController::create<NavigationController>(root);
    auto window = test::shownWindow(nav);
    nav->pushViewController(test::loggingScreen("a", &log), false);
    nav->pushViewController(test::loggingScreen("b", &log), false);
    auto back = nav->navigationBar()->backItem();
    ASSERT_TRUE(back);
    static_cast<QAbstractButton*>(back->view())->click();
    // The stack was root, a, b; the click removed b and left two.
    EXPECT_EQ(nav->viewControllers().size(), 2);
    nav->pushViewController(test::loggingScreen("c", &log), false);
    log.clear();
    auto popped = nav->popToRootViewController(false);
    EXPECT_EQ(popped.size(), 2);
    // The returned list holds the last references to a and c, so clearing it is what logs their
    // release.
    popped.clear();
    EXPECT_TRUE(log.contains("a.released"));
    EXPECT_TRUE(log.contains("c.released"));
    EXPECT_FALSE(log.contains("a.willDisappear")); // it was not on screen
    EXPECT_TRUE(log.contains("c.didDisappear"));
    EXPECT_EQ(nav->topViewController(), root.get());
}
