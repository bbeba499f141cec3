/*
 * Drives the shared PopupManager through its stack of modal screens, its queue of waiting
 * requests, and the popovers, sheets, alerts, overlays, mail and file hand-over it offers. The
 * fixture gives each test a shown window with a root screen, and the tests move a virtual clock
 * with runFor, so a delay is checked just before and just after it ends. Logging screens write
 * their lifecycle events into string lists, which show the order in which requests really ran. The
 * manager is one shared object, so whatever a test leaves in it has to be cleared before the next
 * one starts.
 */
#include "TestSupport.h"
#include "platform/uikit/UikitTestSupport.h"

#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Strings.h"
#include "platform/media/ExternalOpener.h"
#include "platform/media/LocalNotifications.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Bars.h"
#include "platform/uikit/NavigationController.h"
#include "base/Analytics.h"
#include "ui/BaseViewController.h"
#include "ui/PopupManager.h"
#include "ui/ViewControllerExtensions.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace inkora;
using platform::ActionSheet;
using platform::AlertView;
using platform::ModalPresentationStyle;
using platform::ViewController;
using Style = ModalPresentationStyle;

namespace {

// Expected texts go through the same lookup as the localized texts of the platform layer, so the
// checks don't depend on the wording of a translation.
QString L(const char* k)
{
    return platform::localized(QString::fromLatin1(k));
}

// Members are built from top to bottom and destroyed in reverse, and several depend on an earlier
// one, so their order matters: the root screen is handed the address of the log, and the window is
// made from the root screen.
struct PopupFixture : ::testing::Test {
    // The members are built before this body runs, so the window is already shown when the virtual
    // clock starts. Becoming active again undoes a test that left the application in the
    // background.
    PopupFixture()
    {
        test::useVirtualClock();
        platform::Application::sharedApplication().becomeActive();
    }
    ~PopupFixture() override
    {
        // The manager lets go of this test's screens while their log still exists.
        PopupManager::resetForTesting();
        // Some tests install a phone or tablet profile as the current one; without this it would
        // still apply to the next test.
        platform::DeviceProfile::resetToDesktop();
    }
    // Comes first so that it is in force before the window is shown and ends only after the window
    // and the screens are gone.
    platform::Animation::ImmediateScope immediate;
    QStringList log;
    // A second log, for screens whose order is checked apart: it lives as long
    // as the root screen that still holds them when the test body ends.
    QStringList order;
    // Keeps a pointer to the log, which therefore has to be declared above it.
    std::shared_ptr<test::LoggingScreen> root = test::loggingScreen("root", &log);
    std::unique_ptr<platform::Window> window = test::shownWindow(root);
    PopupManager& pm = PopupManager::sharedInstance();
};

// Starts from the desktop profile and replaces three values, so all other settings stay those of
// the desktop. Nothing changes until the caller passes the result to setCurrent.
platform::DeviceProfile profile(bool phone, QSizeF screen, const char* version)
{
    platform::DeviceProfile p = platform::DeviceProfile::desktop();
    p.idiom = phone ? platform::DeviceProfile::Idiom::Phone : platform::DeviceProfile::Idiom::Pad;
    p.screenBounds = screen;
    p.systemVersion = QString::fromLatin1(version);
    return p;
}

} // namespace

// While A is still appearing, four requests arrive as P1, D1, P2, D2. They run as D2, D1, P1, P2:
// dismissals first with the latest in front, then presentations in the order asked.
TEST_F(PopupFixture, QueuedRequestsRunDismissalsLatestFirstThenPresentationsInOrder)
{
    auto a = test::loggingScreen("A", &log);
    auto p1 = test::loggingScreen("P1", &order);
    auto p2 = test::loggingScreen("P2", &order);
    pm.presentViewController(a, true); // an animated transition is now running
    ASSERT_TRUE(pm.modalTransitionInProgress());
    // Both dismissals fix A as the top. Only the one that runs first really
    // dismisses it (and always calls back); the second finds A gone and calls
    // back only when asked to. D2 does not ask, so both call back only when D2
    // runs before D1.
    pm.presentViewController(p1, true);
    pm.dismissViewController(nullptr, true, [&] { order << "D1"; }, true);
    pm.presentViewController(p2, true);
    pm.dismissViewController(nullptr, true, [&] { order << "D2"; }, false);
    // A started at once and isn't counted; the four are P1, D1, P2 and D2.
    EXPECT_EQ(pm.modalBlocksToProcessCount(), 4);
    test::runFor(1.0);
    // P1 and P2 write all their lifecycle events to this list too. Only the dismissal marks and
    // the willAppear entries tell the running order, so the rest is dropped.
    order.removeIf([](const QString& s) { return !s.startsWith('D') && !s.endsWith(".willAppear"); });
    // (Completions run after the next queued operation has started, so D1's
    // comes out first.)
    EXPECT_EQ(order, (QStringList{"D1", "D2", "P1.willAppear", "P2.willAppear"}));
    // Both dismissals were aimed at A, yet it goes away just once.
    EXPECT_EQ(log.count("A.willDisappear"), 1);
    ASSERT_EQ(pm.modals().size(), 2);
    EXPECT_EQ(pm.modals()[0].get(), p1.get());
    EXPECT_EQ(p1->presentingViewController(), root.get());
    // A was the top when P2 was asked for, but by the time P2 runs P1 has taken that place, so P2
    // stacks on P1.
    EXPECT_EQ(p2->presentingViewController(), p1.get());
    EXPECT_FALSE(pm.modalTransitionInProgress());
    EXPECT_EQ(pm.modalBlocksToProcessCount(), 0);
}

// Without animation no transition is marked, so a second request needn't wait in the queue. The
// platform presentation itself still comes 0.1 s later.
TEST_F(PopupFixture, PresentationWithoutAnimationMarksNoTransitionAndWaitsTheShortDelay)
{
    auto a = test::loggingScreen("A", &log);
    auto b = test::loggingScreen("B", &log);
    pm.presentViewController(a, false);
    EXPECT_FALSE(pm.modalTransitionInProgress());
    pm.presentViewController(b, false); // runs at once: no queue
    EXPECT_EQ(pm.modalBlocksToProcessCount(), 0);
    // The stack lists both screens as soon as they are asked for, ahead of the real presentation.
    // Code that reads the stack can't take it as proof that a screen is already on display.
    EXPECT_EQ(pm.modals().size(), 2);
    EXPECT_EQ(a->presentingViewController(), nullptr); // not yet: 0.1 s later
    // Just past the 0.1 s delay, enough for both waiting presentations to happen.
    test::runFor(0.11);
    EXPECT_EQ(a->presentingViewController(), root.get());
    EXPECT_EQ(b->presentingViewController(), a.get());
    // The first screen on a tablet becomes a form sheet; the one stacked on it keeps its style.
    EXPECT_EQ(a->modalPresentationStyle(), Style::FormSheet);
    EXPECT_EQ(b->modalPresentationStyle(), Style::CurrentContext);
}

// The dismissal of A overtakes the presentation of B, so B's intended presenter is gone when its
// turn comes. B then has to come from the root screen instead of being lost.
TEST_F(PopupFixture, QueuedPresentationWhosePresenterWasDismissedComesFromTheScreenBelow)
{
    auto a = test::loggingScreen("A", &log);
    auto b = test::loggingScreen("B", &log);
    pm.presentViewController(a, true);
    pm.presentViewController(b, true);                        // asked while A was the top
    pm.dismissViewController(a.get(), true);                 // runs first
    test::runFor(1.0);
    ASSERT_EQ(pm.modals().size(), 1);
    EXPECT_EQ(pm.modals()[0].get(), b.get());
    EXPECT_EQ(b->presentingViewController(), root.get());
    EXPECT_TRUE(b->isViewInWindow());
    EXPECT_FALSE(pm.modalTransitionInProgress());
}

// When a presentation is refused, the transition it marked has to be cleared. Otherwise Y would
// wait behind X for good, and so would every later request.
TEST_F(PopupFixture, RefusedPresentationClearsTheTransitionSoLaterRequestsStillRun)
{
    // A root screen whose view is in no window cannot present.
    auto orphan = test::loggingScreen("orphan", &log);
    pm.setRootViewController(orphan);
    auto x = test::loggingScreen("X", &log);
    pm.presentViewController(x, true);
    auto y = test::loggingScreen("Y", &log);
    pm.presentViewController(y, true); // queued behind X
    test::runFor(0.5);
    EXPECT_FALSE(pm.modalTransitionInProgress());
    // Neither X nor Y may stay on the stack, since a screen that was never shown would become the
    // presenter of the next one.
    EXPECT_TRUE(pm.modals().isEmpty());
    EXPECT_EQ(pm.modalBlocksToProcessCount(), 0);

    // With a root that can present again, Z shows that the earlier refusals left nothing stuck in
    // the manager.
    pm.setRootViewController(root);
    auto z = test::loggingScreen("Z", &log);
    pm.presentViewController(z, true);
    test::runFor(0.5);
    EXPECT_EQ(z->presentingViewController(), root.get());
    EXPECT_FALSE(pm.modalTransitionInProgress());
}

// Walks through who may dismiss what: an empty stack, a wrapped screen, a stranger, and finally
// the whole stack at once. The flag is shared by the first calls and has to stay false until a
// dismissal really happens.
TEST_F(PopupFixture, DismissalRulesAndNavigationWrapping)
{
    bool called = false;
    // The last argument asks for a call back even when nothing is dismissed. That holds for a
    // screen that has already gone, as in the queue test, but not for a stack that was empty from
    // the start.
    pm.dismissViewController(nullptr, true, [&] { called = true; }, true);
    EXPECT_FALSE(called) << "an empty stack calls no completion";

    auto titled = test::loggingScreen("T", &log);
    // The title causes the wrapping: the stack then holds a navigation controller and not the
    // screen that was passed in.
    pm.presentViewController(titled, "Layers", false);
    test::runFor(0.2);
    ASSERT_EQ(pm.modals().size(), 1);
    auto* nav = dynamic_cast<platform::NavigationController*>(pm.modals()[0].get());
    ASSERT_TRUE(nav) << "a titled screen is wrapped";
    EXPECT_EQ(titled->title(), "Layers");
    // The caller only knows the screen it passed, so isModal has to find it inside its wrapper as
    // well.
    EXPECT_TRUE(pm.isModal(titled.get()));

    auto other = test::loggingScreen("O", &log);
    pm.dismissViewController(other.get(), false, [&] { called = true; });
    EXPECT_FALSE(called) << "a screen that is not the top is ignored";
    EXPECT_EQ(pm.modals().size(), 1);

    // The screen inside the top navigation controller dismisses that controller.
    pm.dismissViewController(titled.get(), false, [&] { called = true; });
    // No time passes between the request and this check: without animation the completion runs
    // before the call returns.
    EXPECT_TRUE(called);
    EXPECT_TRUE(pm.modals().isEmpty());
    EXPECT_FALSE(titled->isViewInWindow());

    // An existing navigation controller is not wrapped again; no title, no wrapper.
    auto inner = test::loggingScreen("I", &log);
    // This controller already holds a screen, so the title given below must not lead to a second
    // controller around it.
    auto ownNav = ViewController::create<platform::NavigationController>(inner);
    pm.presentViewController(ownNav, "Titled", false);
    auto bare = test::loggingScreen("B", &log);
    pm.presentViewController(bare, false);
    test::runFor(0.2);
    ASSERT_EQ(pm.modals().size(), 2);
    EXPECT_EQ(pm.modals()[0].get(), ownNav.get());
    EXPECT_EQ(pm.modals()[1].get(), bare.get());

    // Takes down both levels in one call, and the checks follow without moving the clock. The
    // inner screen has to leave the window together with the controller that holds it.
    pm.dismissViewControllers();
    EXPECT_TRUE(pm.modals().isEmpty());
    EXPECT_FALSE(bare->isViewInWindow());
    EXPECT_FALSE(inner->isViewInWindow());
}

// Checks which style a popover request ends up with. The rules are asked directly through
// adjustedStyle, so nothing is presented and no row leaves a screen behind for the next.
TEST_F(PopupFixture, PopoverStyleFollowsTheDeviceRules)
{
    // One request with its surroundings; when anchored is false an empty anchor is passed, so the
    // popover has nothing to point at.
    struct Row {
        bool phone;
        QSizeF screen;
        const char* version;
        QSizeF preferred;
        bool anchored;
        Style expected;
    };
    const QSizeF phone4(320, 568), phone47(375, 667);
    // Several rows differ in a single input, which shows what decides. The first and third differ
    // only in the screen, the first and second only in the preferred size, the second and fifth
    // only in the system version, and the last two only in the anchor. When a rule changes, keep
    // such pairs together.
    const Row rows[] = {
        {true, phone4, "8.1", {650, 600}, true, Style::FormSheet},
        {true, phone4, "8.1", {320, 480}, true, Style::Popover},
        {true, phone47, "8.1", {650, 600}, true, Style::Popover},
        {true, phone47, "8.1", {320, 480}, true, Style::Popover},
        {true, phone4, "7.1", {320, 480}, true, Style::FormSheet},
        {true, phone47, "7.1", {650, 600}, true, Style::FormSheet},
        {true, QSizeF(320, 480), "8.1", {100, 100}, true, Style::FormSheet},
        {false, QSizeF(768, 1024), "8.1", {650, 600}, true, Style::Popover},
        {false, QSizeF(768, 1024), "8.1", {650, 600}, false, Style::FormSheet},
    };
    auto item = platform::BarButtonItem::withTitle("Go");
    for (const Row& r : rows) {
        // The profile has to be current before the style is asked, because adjustedStyle isn't
        // given the device as an argument.
        platform::DeviceProfile::setCurrent(profile(r.phone, r.screen, r.version));
        auto presenter = test::loggingScreen("presenter", nullptr);
        // The size of the presenter's view counts too, as the sideways case below shows, so it is
        // made to match the screen of the row.
        presenter->view()->resize(r.screen.toSize());
        auto screen = test::loggingScreen("s", nullptr);
        screen->setPreferredContentSize(r.preferred);
        const auto anchor = r.anchored ? platform::Anchor(item) : platform::Anchor();
        EXPECT_EQ(pm.adjustedStyle(*screen, Style::Popover, anchor, presenter.get()), r.expected)
            << r.screen.width() << "x" << r.screen.height() << " iOS " << r.version << " preferred "
            << r.preferred.width() << "x" << r.preferred.height();
        // Other styles are never changed.
        EXPECT_EQ(pm.adjustedStyle(*screen, Style::FullScreen, anchor, presenter.get()), Style::FullScreen);
    }
    // A 4-inch phone held sideways takes no popover.
    platform::DeviceProfile::setCurrent(profile(true, phone4, "8.1"));
    auto sideways = test::loggingScreen("presenter", nullptr);
    // Only the view is turned; the profile still says 320 x 568. In the table an upright presenter
    // of this size allows a popover of 320 x 480, so it is the 568 x 320 view that rules out this
    // smaller one.
    sideways->view()->resize(568, 320);
    auto small = test::loggingScreen("s", nullptr);
    small->setPreferredContentSize({200, 200});
    EXPECT_EQ(pm.adjustedStyle(*small, Style::Popover, platform::Anchor(item), sideways.get()), Style::FormSheet);
}

// A popover can close without a request to the manager, when the user presses outside it. The
// manager then has to drop the screen from its stack on the delegate's word alone.
TEST_F(PopupFixture, PopoverPresentationClosedOutsideLeavesTheStack)
{
    auto item = platform::BarButtonItem::withTitle("Go");
    root->navigationItem().setRightBarButtonItem(item);
    auto screen = test::loggingScreen("pop", &log);
    screen->setPreferredContentSize({300, 200});
    // The root view is its Qt parent and deletes it, so the test doesn't have to.
    QWidget* anchorView = new QWidget(root->view());
    anchorView->setGeometry(100, 100, 40, 30);
    // A child added to a parent that is already visible stays hidden until it is shown itself.
    anchorView->show();
    pm.presentViewController(screen, QString(), Style::Popover, platform::Anchor(anchorView), false);
    test::runFor(0.2);
    ASSERT_EQ(pm.modals().size(), 1);
    EXPECT_EQ(screen->modalPresentationStyle(), Style::Popover);
    auto* pc = screen->popoverPresentationController();
    ASSERT_TRUE(pc);
    // Being the delegate is how the manager hears of a close it didn't start.
    EXPECT_EQ(pc->delegate(), &pm);
    // Called by hand in place of a press outside the popover.
    pm.popoverPresentationControllerDidDismissPopover(*pc);
    EXPECT_TRUE(pm.modals().isEmpty());
}

// Checks which buttons a sheet ends up with and which of them are marked as cancelling or
// destructive, judged by the localized titles.
TEST_F(PopupFixture, ActionSheetButtonsCancelAndDeleteRules)
{
    // The titles go in and the buttons come out; both numbers are positions in the finished button
    // list, with -1 for none.
    struct Row {
        QStringList titles;
        QStringList buttons;
        int cancel;
        int destructive;
    };
    // In the first row no Cancel is given, so one is added at the end: Share 0, Delete 1, Cancel
    // 2. In the second row the caller's own Cancel at 0 is used and none is added. In the third
    // row two are given; both stay, and the first of them, at 1, counts.
    const Row rows[] = {
        {{"Share", L("Delete")}, {"Share", L("Delete"), L("Cancel")}, 2, 1},
        {{L("Cancel"), "Save"}, {L("Cancel"), "Save"}, 0, -1},
        {{"Save", L("Cancel"), L("Cancel")}, {"Save", L("Cancel"), L("Cancel")}, 1, -1},
    };
    QWidget* anchorView = new QWidget(root->view());
    anchorView->setGeometry(200, 200, 50, 40);
    anchorView->show();
    for (const Row& r : rows) {
        auto sheet = pm.showActionSheet(platform::Anchor(anchorView), r.titles, {}, false);
        ASSERT_TRUE(sheet);
        QStringList got;
        for (int i = 0; i < sheet->numberOfButtons(); ++i)
            got << sheet->buttonTitleAtIndex(i);
        EXPECT_EQ(got, r.buttons);
        EXPECT_EQ(sheet->cancelButtonIndex(), r.cancel);
        EXPECT_EQ(sheet->destructiveButtonIndex(), r.destructive);
        // Closes the sheet before the next row, so that each row starts with nothing open.
        pm.dismissPopupsAnimated(false);
    }
}

// Closing a sheet and answering its block are two steps. The sheet is let go at once, and the
// block gets the button index about 0.1 s later.
TEST_F(PopupFixture, ActionSheetAnswersItsBlockAShortWhileAfterItCloses)
{
    QWidget* anchorView = new QWidget(root->view());
    anchorView->setGeometry(200, 200, 50, 40);
    anchorView->show();
    // No button has this index, so it tells an answer that hasn't come from a press on button 0.
    int picked = -1;
    auto sheet = pm.showActionSheet(platform::Anchor(anchorView), "Caption", {"One", "Two"},
                                    [&](ActionSheet&, int i) { picked = i; }, true);
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(sheet->isVisible()) << "on a tablet the sheet appears 0.1 s later";
    test::runFor(0.11);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(pm.isPopupVisible());
    sheet->dismissWithClickedButtonIndex(1, false);
    // The manager has already forgotten the sheet here, while the answer is still due. A block
    // that opens something new therefore doesn't find the old sheet in the way.
    EXPECT_EQ(pm.containers().size(), 0);
    EXPECT_EQ(picked, -1);
    // The block writes to a local variable, so it has to run before the test returns.
    test::runFor(0.11);
    EXPECT_EQ(picked, 1);
}

// On a phone a sheet at a view doesn't wait the 0.1 s that it waits on a tablet, so it is visible
// without moving the clock, even though animation was asked for.
TEST_F(PopupFixture, ActionSheetAtAViewOnAPhoneShowsAtOnceAndUnusableAnchorsShowNothing)
{
    platform::DeviceProfile::setCurrent(profile(true, QSizeF(375, 667), "8.1"));
    QWidget* anchorView = new QWidget(root->view());
    anchorView->setGeometry(10, 10, 50, 40);
    anchorView->show();
    auto sheet = pm.showActionSheet(platform::Anchor(anchorView), {"One"}, {}, true);
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    pm.dismissPopupsAnimated(false);
    EXPECT_FALSE(pm.isPopupVisible());

    // Three requests that can't be met: a rectangle without the view it belongs to, an empty
    // anchor, and a usable anchor with no buttons. Each returns null and leaves nothing open, so
    // callers have to be ready for a null sheet.
    QVariantMap noView{{"Rect", QRectF(0, 0, 10, 10)}};
    EXPECT_EQ(pm.showActionSheet(platform::Anchor(noView), {"One"}, {}, true), nullptr);
    EXPECT_EQ(pm.showActionSheet(platform::Anchor(), {"One"}, {}, true), nullptr);
    EXPECT_EQ(pm.showActionSheet(platform::Anchor(anchorView), {}, {}, true), nullptr);
    EXPECT_FALSE(pm.isPopupVisible());
}

// A popover needs an anchor view that is in a window. The refused attempt comes first and uses the
// same content screen as the good one, so a refusal must leave that screen free to be shown later.
TEST_F(PopupFixture, PopoverAtADictionaryWhoseViewIsInNoWindowIsNotShown)
{
    auto content = test::loggingScreen("content", &log);
    // It has no parent and is never shown, so it belongs to no visible window.
    QWidget loose;
    EXPECT_EQ(pm.showPopoverWithViewController(content, platform::Anchor::fromRect({0, 0, 10, 10}, &loose), {}, true),
              nullptr);
    EXPECT_TRUE(pm.containers().isEmpty());

    int closed = 0;
    // The width and height given here become the preferred size of the content screen.
    auto popover = pm.showPopoverWithViewController(content, platform::Anchor::fromRect({50, 50, 20, 20}, root->view()),
                                                    300, 200, [&](platform::PopoverController&) { ++closed; }, true);
    ASSERT_TRUE(popover);
    EXPECT_EQ(content->preferredContentSize(), QSizeF(300, 200));
    test::runFor(0.11);
    EXPECT_TRUE(popover->isPopoverVisible());
    // The popover is found through the screen it shows, so a caller needn't keep the popover
    // itself.
    pm.dismissPopover(content.get(), false);
    EXPECT_FALSE(popover->isPopoverVisible());
    // As with a sheet, the popover disappears at once and its close block follows about 0.1 s
    // later. The counter also shows that the block runs once and not twice.
    EXPECT_EQ(closed, 0);
    test::runFor(0.11);
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(pm.isPopupVisible());
}

// The buttons stand as No at 0 and Yes at 1, and only index 1 runs the block. Unlike a sheet, the
// alert runs it during the dismissal, so no time has to pass before the check.
TEST_F(PopupFixture, ConfirmationRunsItsBlockOnlyForYes)
{
    int yes = 0;
    auto alert = pm.showAlertWithConfirm("Replace the drawing?", "Replace", [&] { ++yes; });
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->buttonTitleAtIndex(0), L("No"));
    EXPECT_EQ(alert->buttonTitleAtIndex(1), L("Yes"));
    alert->dismissWithClickedButtonIndex(0, false);
    EXPECT_EQ(yes, 0);
    EXPECT_TRUE(pm.containers().isEmpty());
    pm.showAlertWithConfirm("Again?", [&] { ++yes; })->dismissWithClickedButtonIndex(1, false);
    EXPECT_EQ(yes, 1);
}

// A cancelled request isn't a failure the user should read about. No error at all counts as
// cancelled, code -999 does so in whatever domain it appears, and the last two errors do so
// because of their login failure reason, as their code is just 2.
TEST_F(PopupFixture, CancellationsShowNothing)
{
    const platform::OptionalError cancels[] = {
        std::nullopt,
        platform::Error{platform::kURLErrorDomain, -999, "cancelled", {}},
        platform::Error{"AnyDomain", -999, "", {}},
        platform::Error{"com.facebook.sdk", 2, "", {{PopupManager::kLoginFailureReasonKey, PopupManager::kInlineLoginCancelled}}},
        platform::Error{"com.facebook.sdk", 2, "", {{PopupManager::kLoginFailureReasonKey, PopupManager::kSystemLoginCancelled}}},
    };
    for (const auto& e : cancels) {
        EXPECT_TRUE(PopupManager::isCancelError(e));
        pm.showError(e);
    }
    pm.showRequestError();
    // Runs what is queued on the main thread, so an alert that was only put off would be caught as
    // well.
    test::runPending();
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
    // One away from -999, so the code has to match exactly.
    EXPECT_FALSE(PopupManager::isCancelError(platform::Error{"AnyDomain", -998, "", {}}));
}

// The text of an error is chosen in two steps: the format block is asked first, and an empty
// answer falls back to the generic text, built from the error's own message and the support
// address.
TEST_F(PopupFixture, ErrorsUseTheFormatterElseTheGenericTextWithTheSupportAddress)
{
    pm.setSupportEmail("help@example.org");
    // Gives a text for code 1 only; the empty string for other codes means that the block has
    // nothing to say.
    pm.setFormatErrorBlock([](const platform::Error& e) { return e.code == 1 ? QString("Formatted") : QString(); });
    QStringList supportAsked;
    pm.setShowSupportBlock([&](const QString& t) { supportAsked << t; });

    // The error's own message must not show up, because the block has a text for code 1. On the
    // main thread the alert is there when the call returns.
    pm.showError(platform::Error{"D", 1, "ignored", {}});
    ASSERT_EQ(AlertView::visibleAlerts().size(), 1);
    AlertView* first = AlertView::visibleAlerts().first();
    EXPECT_EQ(first->title(), L("Error"));
    EXPECT_EQ(first->message(), "Formatted");
    EXPECT_EQ(first->buttonTitleAtIndex(0), L("OK"));
    EXPECT_EQ(first->buttonTitleAtIndex(1), L("Support"));
    first->dismissWithClickedButtonIndex(1, false);
    // The support block receives the text the user saw, not the raw message of the error.
    EXPECT_EQ(supportAsked, QStringList{"Formatted"});

    pm.showError(platform::Error{"D", 2, "Disk full", {}});
    ASSERT_EQ(AlertView::visibleAlerts().size(), 1);
    // The block is silent for code 2, so the message, a blank line and the support address take
    // the place of %@ in the generic text.
    const QString expected = QString(L("Error_RequestFailed")).replace("%@", "Disk full\n\nhelp@example.org");
    EXPECT_EQ(AlertView::visibleAlerts().first()->message(), expected);
    // With no message there is nothing to set apart, so a single line break comes before the
    // address.
    EXPECT_EQ(pm.formatErrorMessage(""), QString(L("Error_RequestFailed")).replace("%@", "\nhelp@example.org"));
    AlertView::visibleAlerts().first()->dismissWithClickedButtonIndex(0, false);
    // The count is still 1: closing with OK doesn't ask for support.
    EXPECT_EQ(supportAsked.size(), 1);
}

// A worker must be able to report an error while the main thread is waiting for that very worker.
// If showError waited for the main thread, the two would block each other.
TEST_F(PopupFixture, ErrorFromAWorkerThreadNeverWaitsForTheBusyMainThread)
{
    // The main thread waits for the worker; the worker reports an error.
    auto done = std::async(std::launch::async, [&] { pm.showError(platform::Error{"D", 5, "Upload failed", {}}); });
    // This is real time and not the virtual clock, which nobody moves while the main thread stands
    // here.
    ASSERT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "showError blocked its caller";
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
    // The main thread now does the part the worker left for it, and only then does the alert
    // appear.
    test::runPending();
    ASSERT_EQ(AlertView::visibleAlerts().size(), 1);
    EXPECT_TRUE(AlertView::visibleAlerts().first()->message().contains("Upload failed"));
}

// A message is put on the main queue even when it comes from the main thread, whereas an error
// reported there shows at once. Code that shows a message can't expect its alert to exist on the
// next line.
TEST_F(PopupFixture, MessagesAreQueuedToTheMainThreadWithTheirButtons)
{
    int answered = -1;
    // The third argument adds the Cancel button, which takes index 0 and moves OK to 1.
    pm.showMessage("Saved", false, true, [&](AlertView&, int i) { answered = i; });
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
    test::runPending();
    ASSERT_EQ(AlertView::visibleAlerts().size(), 1);
    AlertView* a = AlertView::visibleAlerts().first();
    EXPECT_EQ(a->title(), "");
    EXPECT_EQ(a->buttonTitleAtIndex(0), L("Cancel"));
    EXPECT_EQ(a->buttonTitleAtIndex(1), L("OK"));
    EXPECT_EQ(a->cancelButtonIndex(), 0);
    a->dismissWithClickedButtonIndex(1, false);
    EXPECT_EQ(answered, 1);
}

// In the background a notice can raise a notification besides its alert. The badge number serves
// as the count of what was posted.
TEST_F(PopupFixture, InTheBackgroundNoticesGoToNotificationsUnlessDisabled)
{
    // No session bus here: posting is silent and nothing breaks.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/inkora-test-bus");
    // The application stays in the background when this test ends; the fixture's constructor makes
    // it active again for the next one.
    platform::Application::sharedApplication().enterBackground();
    ASSERT_TRUE(PopupManager::isApplicationNotActive());
    platform::LocalNotifications::setBadgeNumber(0);
    pm.showMessage("Peer left", false);
    // The second argument of showMessage decides this: false leaves the badge at 0, and true in
    // the next call raises it to 1.
    EXPECT_EQ(platform::LocalNotifications::badgeNumber(), 0) << "a message posts only when asked to";
    pm.showMessage("Peer joined", true);
    EXPECT_EQ(platform::LocalNotifications::badgeNumber(), 1);

    // Back to zero, so the next check counts only what is posted after notifications are switched
    // off.
    platform::LocalNotifications::setBadgeNumber(0);
    pm.setDisableLocalNotifications(true);
    pm.showError(platform::Error{"D", 3, "Failed", {}});
    pm.showToast("Toast", true);
    EXPECT_EQ(platform::LocalNotifications::badgeNumber(), 0);
    test::runPending();
    // Two messages and one error make three. The toast isn't counted among the alerts.
    EXPECT_EQ(AlertView::visibleAlerts().size(), 3) << "alerts still appear";
    EXPECT_FALSE(root->view()->findChildren<QWidget*>().isEmpty());
}

// Each new popup pushes out the one before it, and presenting a screen clears whatever is left.
// None of the blocks may be called for this, since the user chose nothing; all three add to the
// same counter.
TEST_F(PopupFixture, PresentingClosesTransientPopupsWithoutAnsweringThem)
{
    int answered = 0;
    pm.showAlert("T", "M", {"A", "B"}, [&](AlertView&, int) { ++answered; });
    QWidget* anchorView = new QWidget(root->view());
    anchorView->setGeometry(200, 200, 50, 40);
    anchorView->show();
    pm.showActionSheet(platform::Anchor(anchorView), {"One"}, [&](ActionSheet&, int) { ++answered; }, false);
    // One entry and not two, because the alert had to make room for the sheet.
    ASSERT_EQ(pm.containers().size(), 1) << "showing the sheet closed the alert";
    EXPECT_TRUE(pm.containers()[0]->actionSheet);
    auto* overlayContent = new QWidget();
    overlayContent->resize(100, 100);
    pm.addOverlayWithView(overlayContent, false);
    EXPECT_EQ(pm.overlay()->currentView(), overlayContent);
    EXPECT_TRUE(pm.containers().isEmpty()) << "adding the overlay closed the sheet";
    pm.showAlert("T", "M", {"A", "B"}, [&](AlertView&, int) { ++answered; });
    pm.presentViewController(test::loggingScreen("S", &log), false);
    // Longer than the 0.1 s after which a closed sheet would answer, so the zero below means no
    // answer and not one still to come.
    test::runFor(0.5);
    EXPECT_TRUE(pm.containers().isEmpty());
    EXPECT_EQ(pm.overlay()->currentView(), nullptr);
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
    EXPECT_EQ(answered, 0);
}

// The overlay covers the whole root view, so its hitTest has to tell presses on its current view
// from those meant for what lies beneath.
TEST_F(PopupFixture, OverlayHostPassesPressesOutsideItsCurrentViewAndClosesIt)
{
    pm.setRootViewController(root);
    auto* v = new QWidget();
    v->setGeometry(100, 100, 200, 100);
    pm.addOverlayWithView(v, false);
    EXPECT_EQ(pm.overlay()->parentWidget(), root->view());
    EXPECT_EQ(pm.overlay()->geometry(), root->view()->rect());
    // The view spans x from 100 to 300 and y from 100 to 200, so the point is inside it.
    EXPECT_EQ(pm.overlay()->hitTest(QPointF(150, 150)), v);
    // Returning null lets the press through to what is below. The same call also closes the
    // current view, so hitTest isn't a mere question: asking about an outside point changes the
    // state.
    EXPECT_EQ(pm.overlay()->hitTest(QPointF(10, 10)), nullptr);
    EXPECT_EQ(pm.overlay()->currentView(), nullptr);
    // This point hit the view a moment ago and now finds nothing, since the view has been closed.
    EXPECT_EQ(pm.overlay()->hitTest(QPointF(150, 150)), nullptr);
}

// Follows a mail from its parts to the command that starts the mail client. Each part travels as
// an argument of its own, so quotes or spaces in a text need no escaping for a shell.
TEST_F(PopupFixture, MailIsHandedToTheMailClientAsAnArgumentList)
{
    QList<QPair<QString, QStringList>> launched;
    // Records the command instead of starting a program, and reports success so that send carries
    // on.
    platform::ExternalOpener::setLauncher([&](const QString& p, const QStringList& a) {
        launched.append({p, a});
        return true;
    });
    // The length is given outright: one byte, then PNG, a space and fake make 1 + 3 + 1 + 4 = 9.
    const QByteArray png("\x89PNG fake", 9);
    auto mail = pm.newEmailController("friend@example.org", "A drawing", "<b>Look</b><br/>at this", png, "image/png",
                                      "../../evil/drawing.png", {});
    ASSERT_TRUE(mail);
    ASSERT_EQ(mail->attachments().size(), 1);
    EXPECT_EQ(mail->attachments()[0].mimeType, "image/png");
    // Only the last part of the suggested name is kept, so the directories in it can't move the
    // attachment elsewhere.
    EXPECT_EQ(mail->attachments()[0].fileName, "drawing.png");
    EXPECT_TRUE(mail->isBodyHTML());
    ASSERT_TRUE(mail->send());
    ASSERT_EQ(launched.size(), 1);
    EXPECT_EQ(launched[0].first, "xdg-email");
    const QStringList args = launched[0].second;
    EXPECT_EQ(args.last(), "friend@example.org");
    const int body = args.indexOf("--body");
    // indexOf gives -1 for a missing option, and the next line would then read the first argument
    // as if it were the body.
    ASSERT_GE(body, 0);
    // The command takes plain text, so the bold tags are dropped and the line break tag becomes a
    // real line break.
    EXPECT_EQ(args[body + 1], "Look\nat this");
    const int attach = args.indexOf("--attach");
    ASSERT_GE(attach, 0);
    EXPECT_TRUE(args[attach + 1].startsWith(test::home())) << args[attach + 1].toStdString();
    EXPECT_TRUE(args[attach + 1].endsWith("/drawing.png"));
    QFile f(args[attach + 1]);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The client reads the attachment from disk, so the file has to hold the very bytes that were
    // passed in.
    EXPECT_EQ(f.readAll(), png);

    // The support mail carries the diagnostics and reports how it went.
    launched.clear();
    PopupManager::showSupportViewController();
    ASSERT_EQ(launched.size(), 1);
    const QStringList sargs = launched[0].second;
    EXPECT_EQ(sargs[sargs.indexOf("--subject") + 1], L("Support"));
    EXPECT_TRUE(sargs[sargs.indexOf("--body") + 1].contains("-------------------------\nApp: "));
    // The body is written as HTML; the command above got the same text with real line breaks.
    EXPECT_TRUE(PopupManager::supportMailBody().startsWith("<br/><br/><br/><br/><br/>-------------------------<br/>App: "));
    QFile events(Analytics::filePath());
    ASSERT_TRUE(events.open(QIODevice::ReadOnly));
    EXPECT_TRUE(events.readAll().contains("SupportCompleted"));
    // The recorder refers to a local list, so it has to be removed before the test returns.
    platform::ExternalOpener::setLauncher({});
}

// With no mail program the caller gets null and the user gets an alert, so the caller needn't show
// a message of its own.
TEST_F(PopupFixture, WithoutAMailProgramTheUserIsToldAndNoMailIsMade)
{
    // The search path names a directory that doesn't exist, so no mail program can be found on it.
    qputenv("PATH", "/nonexistent");
    EXPECT_EQ(pm.newEmailController("a@example.org", "S", "B", {}, {}, {}, {}), nullptr);
    ASSERT_EQ(AlertView::visibleAlerts().size(), 1);
    EXPECT_EQ(AlertView::visibleAlerts().first()->message(), L("Error_CantSendEmail"));
}

// Opening the menu and handing the file over are separate steps: nothing is launched until a
// choice is made, and the menu outlives that choice for a moment.
TEST_F(PopupFixture, OpenInOffersTheFileToTheDesktopHandler)
{
    QList<QStringList> launched;
    platform::ExternalOpener::setLauncher([&](const QString& p, const QStringList& a) {
        // Program and arguments go into one list, so the whole command can be compared at once.
        launched.append(QStringList{p} + a);
        return true;
    });
    auto item = platform::BarButtonItem::withTitle("Share");
    auto* bar = new platform::Toolbar(root->view());
    bar->setGeometry(0, 0, 400, 44);
    bar->setItems({item});
    bar->show();
    // Lets the toolbar handle its pending show and layout events before its item is used as an
    // anchor.
    QApplication::processEvents();

    const QUrl file = QUrl::fromLocalFile(test::home() + "/picture.png");
    // A web address is turned down, because the menu offers local files.
    EXPECT_FALSE(pm.showDocumentController(item, "public.png", QUrl("https://example.org/x.png"), {}, true));
    ASSERT_TRUE(pm.showDocumentController(item, "public.png", file, {}, true));
    EXPECT_TRUE(pm.isPopupVisible());
    EXPECT_TRUE(launched.isEmpty());
    // The menu's first choice hands the file over; the menu is let go 1 s later.
    auto* sheetButton = root->view()->window()->findChild<QPushButton*>();
    ASSERT_TRUE(sheetButton);
    sheetButton->click();
    ASSERT_EQ(launched.size(), 1);
    EXPECT_EQ(launched[0], (QStringList{"xdg-open", file.toString(QUrl::FullyEncoded)}));
    // The file has been handed over, but the menu is still held until the second is up.
    EXPECT_TRUE(pm.isDocumentMenuOpen());
    test::runFor(1.01);
    EXPECT_FALSE(pm.isPopupVisible());
    platform::ExternalOpener::setLauncher({});
}

// Escape goes to the front-most thing shown, wherever the focus was left: an
// alert over a sheet closes first, then the sheet as its Cancel would; a screen
// with only Done (as Settings) closes with Done, also from a screen pushed on it.
TEST_F(PopupFixture, EscapeClosesTheFrontMostSheetOrAlertAsItsCancelWould)
{
    pm.setRootViewController(root); // this test's window presents
    // Sends the key to the focused widget if that is in this test's window, and to the window
    // itself otherwise. The half second afterwards lets animated dismissals finish before the
    // checks.
    auto escape = [&] {
        QWidget* target = QApplication::focusWidget();
        QTest::keyClick(target && target->window() == window.get() ? target : window.get(), Qt::Key_Escape);
        test::runFor(0.5);
    };
    int cancelled = 0, done = 0;
    // Serves both screens as their closing handler. The flag is true for Cancel and false for
    // Done, and the handler itself has to dismiss the screen.
    auto closing = [&](BaseViewController& s, bool c) {
        c ? ++cancelled : ++done;
        pm.dismissViewController(&s, true);
    };
    auto editor = ViewController::create<BaseViewController>();
    ViewControllerExtensions::addCancelButton(*editor);
    ViewControllerExtensions::addDoneButton(*editor);
    editor->setDismissed(closing);
    // Takes the focus inside the sheet, so the key also has to work while a text field is being
    // edited.
    auto* field = new QLineEdit(editor->view());
    pm.presentViewController(editor, "Editor", Style::FormSheet, true);
    test::runFor(0.5);
    ASSERT_TRUE(pm.isModal(editor.get()));
    field->show();
    field->setFocus();
    // Neither a button index nor the usual -1 for none, so any answer at all can be told from no
    // answer.
    int alertIndex = -2;
    pm.showAlert("Question", "Keep it?", {L("Cancel"), L("OK")}, [&](AlertView&, int i) { alertIndex = i; });
    test::runFor(0.5);
    escape();
    EXPECT_EQ(alertIndex, 0);
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
    // One key press closes one thing: the alert is gone, and the sheet below it hasn't been asked
    // to close.
    EXPECT_TRUE(pm.isModal(editor.get()));
    EXPECT_EQ(cancelled + done, 0);
    escape();
    // The editor has both buttons, and Escape picks Cancel, so changes aren't accepted by
    // accident.
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(done, 0);
    EXPECT_TRUE(pm.modals().isEmpty());

    auto settings = ViewController::create<BaseViewController>();
    ViewControllerExtensions::addDoneButton(*settings);
    settings->setDismissed(closing);
    pm.presentViewController(settings, "Settings", true);
    test::runFor(0.5);
    ASSERT_EQ(pm.modals().size(), 1);
    auto* nav = dynamic_cast<platform::NavigationController*>(pm.modals().first().get());
    ASSERT_TRUE(nav);
    // The pushed screen has no buttons of its own, so Escape has to reach the Done of the settings
    // screen beneath it.
    nav->pushViewController(ViewController::create<ViewController>(), false);
    test::runFor(0.5);
    escape();
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(pm.modals().isEmpty());

    // A message without Cancel (as the error message with Support) closes with its first button.
    int okIndex = -2;
    pm.showAlert(L("Error"), "The request failed.", {L("OK"), L("Support")}, [&](AlertView&, int i) { okIndex = i; });
    test::runFor(0.5);
    escape();
    // Without a Cancel the first button is taken, here OK at 0, so Escape doesn't open Support.
    EXPECT_EQ(okIndex, 0);
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
    pm.setRootViewController(nullptr);
}
