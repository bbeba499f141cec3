/*
 * Checks modal presentation: which events the presenter and the presented screen get, where the
 * new layer lands in the window, and who keeps a screen alive. A presentation puts an overlay on
 * the window and a dismissal takes it away, so the tests look at the overlays, the event log and
 * the geometry mapped into the window's host widget. Animations finish at once, except in one test
 * that steps a virtual clock. The popover placement arithmetic is also tested alone, with plain
 * rectangles and no window.
 */
#include "TestSupport.h"
#include "UikitTestSupport.h"

#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Popover.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using namespace inkora;
using platform::ModalPresentationStyle;
using platform::ViewController;

namespace {

struct PresentFixture : ::testing::Test {
    // Can be reset by a test that needs to see a presentation halfway through its animation.
    std::optional<platform::Animation::ImmediateScope> immediate{std::in_place};
    QStringList log;
};

// Counts how often a popover asks to close and how often it did close. `allow` is the answer it
// gives, so a test can refuse first and agree later.
struct DismissWatcher : platform::PopoverPresentationDelegate {
    int asked = 0;
    int dismissed = 0;
    bool allow = true;
    bool popoverPresentationControllerShouldDismissPopover(platform::PopoverPresentationController&) override
    {
        ++asked;
        return allow;
    }
    void popoverPresentationControllerDidDismissPopover(platform::PopoverPresentationController&) override
    {
        ++dismissed;
    }
};

} // namespace

TEST_F(PresentFixture, FullScreenPresentationCoversThePresenterAndReleasesOnDismiss)
{
    auto root = test::loggingScreen("root", &log);
    auto window = test::shownWindow(root);
    log.clear();
    bool presented = false;
    {
        // The local reference ends with this block, so from then on the presentation itself must
        // keep the screen alive.
        auto modal = test::loggingScreen("modal", &log);
        EXPECT_TRUE(root->presentViewController(modal, true, [&] { presented = true; }));
    }
    EXPECT_TRUE(presented);
    // Here the arriving screen goes first in each pair, while a push on a navigation stack tells
    // the leaving screen first.
    EXPECT_EQ(log, (QStringList{"modal.load", "modal.willAppear", "root.willDisappear", "modal.didAppear",
                                "root.didDisappear"}));
    ViewController* modal = root->presentedViewController();
    ASSERT_TRUE(modal);
    EXPECT_EQ(modal->presentingViewController(), root.get());
    EXPECT_EQ(modal->viewIfLoaded()->geometry(), window->host()->rect());
    EXPECT_TRUE(modal->isViewInWindow());

    log.clear();
    bool dismissed = false;
    // The screen dismisses itself and is released during the call, as the log shows, so `modal`
    // must not be used after this line.
    modal->dismissViewController(true, [&] { dismissed = true; });
    EXPECT_TRUE(dismissed);
    // The release comes last, after the presenter has fully reappeared.
    EXPECT_EQ(log, (QStringList{"modal.willDisappear", "root.willAppear", "modal.didDisappear", "root.didAppear",
                                "modal.released"}));
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_TRUE(window->overlays().isEmpty());
}

TEST_F(PresentFixture, SheetsLeaveThePresenterOnScreenAndTakeThePreferredSize)
{
    auto root = test::loggingScreen("root", &log);
    auto window = test::shownWindow(root);
    auto sheet = test::loggingScreen("sheet", &log);
    sheet->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
    sheet->setPreferredContentSize(QSizeF(400, 300));
    log.clear();
    root->presentViewController(sheet, false);
    // The presenter stays visible around the sheet, so it gets no disappearance events.
    EXPECT_FALSE(log.contains("root.willDisappear"));
    EXPECT_EQ(sheet->viewIfLoaded()->size(), QSize(400, 300));
    // The sheet's own geometry is relative to its parent inside the overlay, so its corner is
    // mapped to the host before the centres are compared.
    const QRect inHost(sheet->viewIfLoaded()->mapTo(window->host(), QPoint(0, 0)), QSize(400, 300));
    EXPECT_EQ(inHost.center(), window->host()->rect().center());
    EXPECT_TRUE(sheet->disablesAutomaticKeyboardDismissal());
}

TEST_F(PresentFixture, APresenterThatAlreadyPresentsOrIsInNoWindowRefuses)
{
    auto root = test::loggingScreen("root", &log);
    auto loose = test::loggingScreen("loose", &log);
    // Shared by both refused calls below: a refusal returns false and must not run the completion.
    bool ran = false;
    // `loose` was never put into a window, so it has nowhere to present.
    EXPECT_FALSE(loose->presentViewController(test::loggingScreen("x", &log), false, [&] { ran = true; }));
    auto window = test::shownWindow(root);
    EXPECT_TRUE(root->presentViewController(test::loggingScreen("a", &log), false));
    // Refused because "a" is still up; one presenter holds one presented screen at a time.
    EXPECT_FALSE(root->presentViewController(test::loggingScreen("b", &log), false, [&] { ran = true; }));
    EXPECT_FALSE(ran);
    // Stacked presentation from the presented screen works, and dismissing the
    // lower one takes the upper one down too.
    ViewController* a = root->presentedViewController();
    EXPECT_TRUE(a->presentViewController(test::loggingScreen("c", &log), false));
    // The chain is root, a, c. Dismissing from the root ends both presentations and releases both
    // screens, which only the chain still owned.
    root->dismissViewController(false);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_TRUE(log.contains("c.released"));
    EXPECT_TRUE(log.contains("a.released"));
}

TEST_F(PresentFixture, ScreenInsideNavigationDismissesTheNavigationController)
{
    auto root = test::loggingScreen("root", &log);
    auto window = test::shownWindow(root);
    auto inner = test::loggingScreen("inner", &log);
    auto nav = ViewController::create<platform::NavigationController>(inner);
    root->presentViewController(nav, false);
    // Leaves the presentation as the owner of the navigation controller.
    nav.reset();
    // `inner` was not presented itself; its container was. The request has to travel up to the
    // navigation controller and dismiss that.
    inner->dismissViewController(false);
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST_F(PresentFixture, PopoverPointsAtItsAnchorRectangleAndClosesOnAPressOutside)
{
    auto root = test::loggingScreen("root", &log);
    auto window = test::shownWindow(root);
    // Owned by the root's view through Qt's parent link, so the test does not delete it.
    auto* button = new QWidget(root->view());
    button->setGeometry(600, 40, 80, 30);
    button->show();

    auto pop = test::loggingScreen("pop", &log);
    pop->setModalPresentationStyle(ModalPresentationStyle::Popover);
    pop->setPreferredContentSize(QSizeF(300, 200));
    auto* pc = pop->popoverPresentationController();
    ASSERT_TRUE(pc);
    // The source rectangle is read in the coordinates of this view, which is also the button's
    // parent, so the button's geometry fits unchanged.
    pc->setSourceView(root->view());
    pc->setSourceRect(QRectF(button->geometry()));
    DismissWatcher watcher;
    pc->setDelegate(&watcher);
    root->presentViewController(pop, false);

    const QRectF anchor = QRectF(button->geometry());
    EXPECT_EQ(pc->arrowDirection(), platform::PopoverArrowUp);
    // QRectF::bottom() is y plus height, here 40 + 30 = 70; QRect::bottom() would give 69.
    EXPECT_DOUBLE_EQ(pc->placement().tip.y(), anchor.bottom());
    // Sideways the tip may lie anywhere along the button, from 600 to 680.
    EXPECT_GE(pc->placement().tip.x(), anchor.left());
    EXPECT_LE(pc->placement().tip.x(), anchor.right());
    const QRect content(pop->viewIfLoaded()->mapTo(window->host(), QPoint(0, 0)), pop->viewIfLoaded()->size());
    EXPECT_EQ(content.size(), QSize(300, 200));
    EXPECT_GT(content.top(), anchor.bottom());

    // A press on the popover itself keeps it; one outside asks the delegate and closes.
    auto layers = window->overlays();
    ASSERT_EQ(layers.size(), 1);
    // The click is sent to the overlay itself, so the point has to be in the overlay's
    // coordinates.
    QTest::mouseClick(layers[0], Qt::LeftButton, {}, layers[0]->mapFrom(window->host(), content.center()));
    EXPECT_EQ(watcher.asked, 0);
    watcher.allow = false;
    // Far below and left of the popover. The delegate is asked and refuses, so the popover stays.
    QTest::mouseClick(layers[0], Qt::LeftButton, {}, QPoint(20, 700));
    EXPECT_EQ(watcher.asked, 1);
    EXPECT_TRUE(root->presentedViewController());
    watcher.allow = true;
    QTest::mouseClick(layers[0], Qt::LeftButton, {}, QPoint(20, 700));
    EXPECT_EQ(root->presentedViewController(), nullptr);
    // Counts the one real closing; the refused attempt did not add to it.
    EXPECT_EQ(watcher.dismissed, 1);
}

TEST(PopoverPlacement, EveryDirectionPointsAtTheAnchorEdge)
{
    const QRectF bounds(0, 0, 1000, 800);
    // The popover is 300 by 250. Under the first anchor, 750 is free, so it goes below with its
    // arrow up. Under the second, which ends at 730, only 70 is left, so it goes above. The last
    // two permit sideways arrows only: right of the third, which ends at 60, 940 is free, while
    // the fourth ends at 940 and leaves 60, so that body goes to the left. The arrow names the
    // side of the body that faces the anchor.
    struct Case {
        QRectF anchor;
        unsigned permitted;
        unsigned arrow;
    } cases[] = {
        {{100, 20, 40, 30}, platform::PopoverArrowAny, platform::PopoverArrowUp},
        {{100, 700, 40, 30}, platform::PopoverArrowAny, platform::PopoverArrowDown},
        {{20, 300, 40, 30}, platform::PopoverArrowLeft | platform::PopoverArrowRight, platform::PopoverArrowLeft},
        {{900, 300, 40, 30}, platform::PopoverArrowLeft | platform::PopoverArrowRight, platform::PopoverArrowRight},
    };
    for (const auto& c : cases) {
        auto p = platform::placePopover(c.anchor, QSizeF(300, 250), bounds, c.permitted);
        EXPECT_EQ(p.arrow, c.arrow);
        // On failure the body's corner is printed, since the case itself has no name.
        EXPECT_TRUE(bounds.contains(p.body)) << p.body.x() << "," << p.body.y();
        switch (p.arrow) {
        case platform::PopoverArrowUp:
            EXPECT_DOUBLE_EQ(p.tip.y(), c.anchor.bottom());
            EXPECT_GE(p.body.top(), c.anchor.bottom());
            break;
        case platform::PopoverArrowDown:
            EXPECT_DOUBLE_EQ(p.tip.y(), c.anchor.top());
            EXPECT_LE(p.body.bottom(), c.anchor.top());
            break;
        case platform::PopoverArrowLeft:
            // A left arrow sits on the body's left side, so the body is right of the anchor and
            // the tip touches the anchor's right edge.
            EXPECT_DOUBLE_EQ(p.tip.x(), c.anchor.right());
            break;
        // Stands for the right arrow, the one expected direction not handled above.
        default:
            EXPECT_DOUBLE_EQ(p.tip.x(), c.anchor.left());
            break;
        }
    }
    // Too big for any side: it shrinks into the window and still points at the anchor.
    auto big = platform::placePopover(QRectF(480, 380, 40, 40), QSizeF(2000, 2000), bounds);
    EXPECT_TRUE(bounds.contains(big.body));
}

TEST_F(PresentFixture, PopoverControllerShowsAtABarItemAndKeepsItselfAlive)
{
    auto root = ViewController::create<platform::NavigationController>(test::loggingScreen("root", &log));
    auto* nav = static_cast<platform::NavigationController*>(root.get());
    auto item = platform::BarButtonItem::withTitle("Tools");
    nav->topViewController()->navigationItem().setRightBarButtonItem(item);
    auto window = test::shownWindow(root);
    ASSERT_TRUE(item->view());
    // Watches the controller without owning it, so the lock after the block succeeds only if the
    // visible popover keeps itself alive.
    std::weak_ptr<platform::PopoverController> weak;
    {
        auto popover = platform::PopoverController::create(test::loggingScreen("content", &log));
        popover->setPopoverContentSize(QSizeF(250, 200));
        EXPECT_TRUE(popover->presentFromBarButtonItem(item));
        weak = popover;
    }
    auto popover = weak.lock();
    ASSERT_TRUE(popover);
    EXPECT_TRUE(popover->isPopoverVisible());
    // The button lies inside the navigation bar, so its corner is mapped to the host to compare it
    // with the tip.
    const QRectF itemRect(item->view()->mapTo(window->host(), QPoint(0, 0)), QSizeF(item->view()->size()));
    EXPECT_DOUBLE_EQ(popover->placement().tip.y(), itemRect.bottom());
    EXPECT_TRUE(log.contains("content.didAppear"));
    popover->dismiss(false);
    EXPECT_FALSE(popover->isPopoverVisible());
    EXPECT_TRUE(log.contains("content.didDisappear"));
    // After the dismissal this is the last reference; had the popover still held itself, the weak
    // pointer would not expire.
    popover.reset();
    EXPECT_TRUE(weak.expired());
    // Without a content screen a controller is still created, but presenting it is refused.
    EXPECT_FALSE(platform::PopoverController::create(nullptr)->presentFromBarButtonItem(item));
}

TEST_F(PresentFixture, CurrentContextCoversOnlyThePresentersView)
{
    auto inner = test::loggingScreen("inner", &log);
    int taps = 0;
    auto item = platform::BarButtonItem::withTitle("Menu", platform::BarButtonItem::Style::Plain,
                                                   [&](platform::BarButtonItem&) { ++taps; });
    inner->navigationItem().setRightBarButtonItem(item);
    auto nav = ViewController::create<platform::NavigationController>(inner);
    auto window = test::shownWindow(nav);
    auto over = test::loggingScreen("over", &log);
    over->setModalPresentationStyle(ModalPresentationStyle::CurrentContext);
    ASSERT_TRUE(inner->presentViewController(over, false));
    const QRect innerRect(inner->view()->mapTo(window->host(), QPoint(0, 0)), inner->view()->size());
    // Both rectangles are taken in host coordinates, because the two views have different parents.
    const QRect overRect(over->view()->mapTo(window->host(), QPoint(0, 0)), over->view()->size());
    EXPECT_EQ(overRect, innerRect);
    EXPECT_GT(innerRect.top(), 0); // below the navigation bar, which stays usable
    // The presenter is fully covered, yet this style sends it no disappearance events.
    EXPECT_FALSE(log.contains("inner.willDisappear"));
    QWidget* layer = window->overlays().first();
    // The click goes to the overlay, not to the button, at the point where the button lies. The
    // overlay has to pass on a press outside the presenter's area for the tap to count.
    const QPoint onItem = layer->mapFromGlobal(item->view()->mapToGlobal(item->view()->rect().center()));
    QTest::mouseClick(layer, Qt::LeftButton, {}, onItem);
    EXPECT_EQ(taps, 1);
    // The window growing keeps the layer over the presenter.
    window->resize(1200, 800);
    // Lets the pending resize and layout events run before the views are measured again.
    QApplication::processEvents();
    const QRect grown(over->view()->mapTo(window->host(), QPoint(0, 0)), over->view()->size());
    // Measured anew, because the presenter's view has grown too and `innerRect` holds the old
    // size.
    EXPECT_EQ(grown, QRect(inner->view()->mapTo(window->host(), QPoint(0, 0)), inner->view()->size()));
}

TEST_F(PresentFixture, AnimatedPresentationCompletesWhenTheFadeEnds)
{
    // Without this the fade would end inside the call, and the states between start and end could
    // not be seen.
    immediate.reset();
    test::useVirtualClock();
    auto root = test::loggingScreen("root", &log);
    auto window = test::shownWindow(root);
    int completions = 0;
    auto sheet = test::loggingScreen("sheet", &log);
    sheet->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
    root->presentViewController(sheet, true, [&] { ++completions; });
    // Halfway through, the screen counts as being presented, its completion has not run and its
    // log ends with "willAppear".
    EXPECT_TRUE(sheet->isBeingPresented());
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(log.last(), "sheet.willAppear");
    test::runFor(0.5);
    EXPECT_FALSE(sheet->isBeingPresented());
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(log.last(), "sheet.didAppear");

    sheet->dismissViewController(true, [&] { ++completions; });
    EXPECT_TRUE(sheet->isBeingDismissed());
    sheet->dismissViewController(true, [&] { ++completions; }); // already on its way: ignored
    test::runFor(0.5);
    // One from the presentation and one from the first dismissal; the completion of the ignored
    // second dismissal is dropped, or this would be 3.
    EXPECT_EQ(completions, 2);
    EXPECT_FALSE(sheet->isBeingDismissed());
    // Can still be asked because the local `sheet` keeps the screen alive after the dismissal.
    EXPECT_EQ(sheet->presentingViewController(), nullptr);
    EXPECT_TRUE(window->overlays().isEmpty());
}

namespace {

// Notes its view's size when its appearance begins.
class SizeAtAppearance : public ViewController {
public:
    // A default QSize is invalid (-1 by -1), so if the hook never ran the comparison with a real
    // size would fail.
    QSize seen;

protected:
    void viewWillAppear(bool) override { seen = view()->size(); }
};

} // namespace

TEST_F(PresentFixture, ThePresentedViewHasItsFinalSizeWhenItBeginsToAppear)
{
    auto root = test::loggingScreen("root", &log);
    auto window = test::shownWindow(root);
    struct Case {
        ModalPresentationStyle style;
        QSize size;
    };
    // Full screen has to match whatever size the host has, so that is read from the window; the
    // other two get the size they ask for.
    for (const Case c : {Case{ModalPresentationStyle::FullScreen, window->host()->size()},
                         Case{ModalPresentationStyle::FormSheet, QSize(500, 400)},
                         Case{ModalPresentationStyle::Popover, QSize(300, 200)}}) {
        // Adds the style's number to a failure message, as the checks are the same in each round.
        SCOPED_TRACE(int(c.style));
        auto screen = ViewController::create<SizeAtAppearance>();
        screen->setModalPresentationStyle(c.style);
        if (c.style != ModalPresentationStyle::FullScreen)
            screen->setPreferredContentSize(QSizeF(c.size));
        // Entered just for a screen that has a popover controller, which needs an anchor before it
        // is presented.
        if (auto* pc = screen->popoverPresentationController()) {
            pc->setSourceView(root->view());
            pc->setSourceRect(QRectF(600, 40, 80, 30));
        }
        ASSERT_TRUE(root->presentViewController(screen, false));
        // The size noted at the start of the appearance must already be the final one; a layout
        // done only afterwards would pass the next check but fail this one.
        EXPECT_EQ(screen->seen, c.size);
        EXPECT_EQ(screen->view()->size(), c.size);
        // Frees the presenter for the next round, since a presenter that still presents refuses
        // and the assertion above would end the test.
        root->dismissViewController(false);
    }
}
