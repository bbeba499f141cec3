/*
 * Puts view controllers into a window and checks what BaseViewController delivers through its
 * dismissed callback, its hooks and its notifications. CountingScreen writes its hooks to the
 * fixture's log, while the callback from screen() counts reports and keeps the newest cancelled
 * flag in a Report. Both targets are held as raw pointers, so the log and the Report must outlive
 * the screen. A test closes or covers a screen through root or a navigation controller and then
 * compares the log and the Report.
 */
#include "TestSupport.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Animation.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Window.h"
#include "ui/BaseViewController.h"

#include <QLineEdit>

#include <gtest/gtest.h>

#include <optional>

using namespace inkora;
using platform::ViewController;

namespace {

struct Report {
    int calls = 0;
    // Empty until the first report. An empty optional equals neither true nor false, so the
    // comparisons below also fail when nothing was reported.
    std::optional<bool> cancelled;
};

class CountingScreen : public BaseViewController {
public:
    CountingScreen(bool cancelDefault, QStringList* log) : m_cancelDefault(cancelDefault), m_log(log) {}
    bool cancelByDefault() const override { return m_cancelDefault; }
    void firstWillAppear() override
    {
        BaseViewController::firstWillAppear();
        *m_log << "firstWillAppear";
    }
    void firstDidAppear() override
    {
        // The flag goes into the entry itself, so "appeared=1" proves that it was already set when
        // this hook ran.
        BaseViewController::firstDidAppear();
        *m_log << QStringLiteral("firstDidAppear appeared=%1").arg(appeared());
    }
    void didDismiss() override { *m_log << "didDismiss"; }

private:
    bool m_cancelDefault;
    QStringList* m_log;
};

struct BaseFixture : ::testing::Test {
    // Declared first, so it is in force before root and window are built and ends after both are
    // gone.
    platform::Animation::ImmediateScope immediate;
    QStringList log;
    // The report of a screen that root still presents when the test ends: that
    // screen reports when root lets go of it, after the test's own locals are gone.
    Report lastReport;
    // Members go in reverse order: window first, then root, and only then lastReport and log,
    // which a screen released with root may still write to.
    std::shared_ptr<ViewController> root = ViewController::create<ViewController>();
    platform::Window window;
    BaseFixture()
    {
        platform::Window::setMainWindow(&window);
        window.resize(800, 600);
        window.setRootViewController(root);
        window.show();
    }
    // The callback only records and leaves the screen open. It keeps the bare report pointer, so a
    // Report local to a test fits only a screen that is gone before the test returns.
    std::shared_ptr<CountingScreen> screen(bool cancelDefault, Report* report)
    {
        auto s = ViewController::create<CountingScreen>(cancelDefault, &log);
        s->setDismissed([report](BaseViewController&, bool cancelled) {
            ++report->calls;
            report->cancelled = cancelled;
        });
        return s;
    }
};

} // namespace

TEST_F(BaseFixture, DoneTwiceReportsOnceAndTheSecondOnlyCallsDidDismiss)
{
    Report report;
    auto s = screen(true, &report);
    // The screen is never presented here. Done reports cancelled=false even though
    // cancelByDefault() is true, so the default plays no part once Done was tapped.
    s->doneTapped();
    s->doneTapped();
    EXPECT_EQ(report.calls, 1);
    EXPECT_EQ(report.cancelled, false);
    EXPECT_EQ(log.count("didDismiss"), 2);
    EXPECT_FALSE(s->dismissed());
    s.reset(); // already reported: nothing more
    EXPECT_EQ(report.calls, 1);
}

TEST_F(BaseFixture, ClosedWithoutDoneOrCancelReportsCancelByDefaultExactlyOnce)
{
    for (bool cancelDefault : {true, false}) {
        Report report;
        // The test keeps no reference of its own, so the dismissal below can release the screen.
        // The report then carries the default: true in the first round, false in the second.
        root->presentViewController(screen(cancelDefault, &report), false);
        ASSERT_TRUE(root->presentedViewController());
        EXPECT_EQ(report.calls, 0);
        root->dismissViewController(false); // the popup manager's way: no Done, no Cancel
        EXPECT_EQ(report.calls, 1);
        EXPECT_EQ(report.cancelled, cancelDefault);
        // A duplicate report that came late would show up in this second look.
        test::runFor(1);
        EXPECT_EQ(report.calls, 1);
    }
}

TEST_F(BaseFixture, CancelReportsCancelledAndTheOwnerClosesTheScreen)
{
    Report report;
    auto s = screen(false, &report);
    // Replaces the callback from screen(). It dismisses the screen from inside the report, while
    // cancelTapped() is still running; a count of 1 shows that this closing adds no second report.
    s->setDismissed([&](BaseViewController& screen, bool cancelled) {
        ++report.calls;
        report.cancelled = cancelled;
        screen.dismissViewController(false);
    });
    root->presentViewController(s, false);
    s.reset();
    // The cast holds because the presented controller is the CountingScreen handed to root above.
    static_cast<BaseViewController*>(root->presentedViewController())->cancelTapped();
    EXPECT_EQ(report.calls, 1);
    EXPECT_EQ(report.cancelled, true);
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST_F(BaseFixture, AScreenWhoseViewNeverLoadedReportsNothing)
{
    Report report;
    // The only reference goes before anything asks for the view. The default would be
    // cancelled=true, yet not even that is reported.
    screen(true, &report).reset();
    EXPECT_EQ(report.calls, 0);
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(BaseFixture, EveryAppearancePostsAPageViewButTheFirstHooksRunOnce)
{
    QStringList pages;
    auto& nc = platform::NotificationCenter::defaultCenter();
    // The block refers to the local list pages, so the observer has to be removed before this test
    // returns.
    nc.addObserver("kPageViewNotification", this,
                   [&](const platform::Notification& n) { pages << n.userInfo.value("object").toString(); });
    auto s = screen(false, &lastReport);
    auto nav = ViewController::create<platform::NavigationController>(s);
    root->presentViewController(nav, false);
    // Covering the screen and popping back makes it appear a second time: two page entries, but
    // still one log entry for each first hook.
    nav->pushViewController(ViewController::create<ViewController>(), false);
    nav->popViewController(false);
    nc.removeObserver(this);
    EXPECT_EQ(pages, (QStringList{"CountingScreen", "CountingScreen"}));
    EXPECT_EQ(log, (QStringList{"firstWillAppear", "firstDidAppear appeared=1"}));
    EXPECT_TRUE(s->appeared());
}

TEST_F(BaseFixture, DisappearingResignsTheKeyboardAndAppearingAppliesTheTheme)
{
    // A static setting shared by all screens. It is set before the screen appears and cleared at
    // the end, so that later tests don't inherit the colour.
    BaseViewController::setBackgroundColorForAppearanceProxy(QBrush(QColor(30, 40, 50)));
    auto s = screen(false, &lastReport);
    auto nav = ViewController::create<platform::NavigationController>(s);
    root->presentViewController(nav, false);
    EXPECT_EQ(s->view()->palette().color(QPalette::Window), QColor(30, 40, 50));
    auto* field = new QLineEdit(s->view());
    field->show();
    field->setFocus();
    // Without the focus being here first, the check after the push would pass without proving
    // anything.
    ASSERT_EQ(window.focusWidget(), field);
    nav->pushViewController(ViewController::create<ViewController>(), false);
    EXPECT_NE(window.focusWidget(), field);
    EXPECT_FALSE(s->disablesAutomaticKeyboardDismissal());
    EXPECT_FALSE(nav->disablesAutomaticKeyboardDismissal());
    BaseViewController::setBackgroundColorForAppearanceProxy(std::nullopt);
}
