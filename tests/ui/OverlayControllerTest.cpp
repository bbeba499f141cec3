/*
 * Opens panels through the shared overlay controller and checks where they are placed, which one
 * closes and when completions run. A panel sits in a container laid over the visible screen's
 * view, and the container's rectangle decides the panel's: centred at 540 by 620, cut to a smaller
 * container, or filling it. The controller and the device profile outlive a test, so the fixture
 * resets both afterwards. Animations finish at once unless a test ends that scope and moves the
 * virtual clock itself.
 */
#include "TestSupport.h"
#include "platform/uikit/UikitTestSupport.h"

#include "platform/device/DeviceProfile.h"
#include "platform/uikit/Bars.h"
#include "platform/uikit/NavigationController.h"
#include "ui/OverlayController.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using namespace inkora;
using platform::ModalPresentationStyle;
using platform::ViewController;

namespace {

struct OverlayFixture : ::testing::Test {
    OverlayFixture()
    {
        test::useVirtualClock();
        oc.setRootViewController(root);
    }
    ~OverlayFixture() override
    {
        // Panels of this test go while their screens' log still exists.
        OverlayController::resetForTesting();
        platform::DeviceProfile::resetToDesktop();
    }
    // Optional so that a test can end it early and look at animations part-way on the virtual
    // clock.
    std::optional<platform::Animation::ImmediateScope> immediate{std::in_place};
    // Declared before `root`, so it is destroyed after it: the screen is given a pointer to this
    // list and may still write to it.
    QStringList log;
    std::shared_ptr<test::LoggingScreen> root = test::loggingScreen("root", &log);
    std::unique_ptr<platform::Window> window = test::shownWindow(root);
    OverlayController& oc = OverlayController::sharedInstance();

    // Changes only the idiom and the screen bounds of the desktop profile; the test window keeps
    // its size.
    static void usePhone()
    {
        platform::DeviceProfile p = platform::DeviceProfile::desktop();
        p.idiom = platform::DeviceProfile::Idiom::Phone;
        p.screenBounds = QSizeF(375, 667);
        platform::DeviceProfile::setCurrent(p);
    }
    // Presses and releases at a point of the window's host.
    void tapAt(QPoint p)
    {
        // childAt() finds the innermost widget under the point, and the click goes straight to it,
        // so the position must be turned into that widget's own coordinates.
        QWidget* target = window->host()->childAt(p);
        ASSERT_TRUE(target);
        const QPoint local = target->mapFrom(window->host(), p);
        QTest::mouseClick(target, Qt::LeftButton, {}, local);
    }
};

} // namespace

TEST_F(OverlayFixture, PadPanelIs540By620InTheMiddleAndGoesAwayWhenRemoved)
{
    auto panel = test::loggingScreen("panel", &log);
    bool added = false;
    oc.addOverlayViewController(panel, false, false, [&] { added = true; });
    EXPECT_TRUE(added) << "without animation the completion runs before the call returns";
    ASSERT_EQ(oc.overlayViews().size(), 1);
    QWidget* container = oc.overlayViewContainers().first();
    EXPECT_EQ(container->parentWidget(), root->view());
    EXPECT_EQ(container->geometry(), root->view()->rect());
    QWidget* v = panel->view();
    EXPECT_EQ(v->parentWidget(), container);
    EXPECT_EQ(v->size(), QSize(540, 620));
    EXPECT_EQ(v->geometry().center(), container->rect().center());
    EXPECT_TRUE(v->isVisible());
    EXPECT_TRUE(log.contains("panel.didAppear"));

    // The window grows: the container follows and the panel stays in the middle.
    window->resize(1200, 900);
    // The resize reaches the container through events, so they are processed before the geometry
    // is read.
    QApplication::processEvents();
    EXPECT_EQ(container->geometry(), root->view()->rect());
    EXPECT_EQ(v->size(), QSize(540, 620));
    EXPECT_EQ(v->geometry().center(), container->rect().center());

    // A screen that is not a panel gives false even though a panel is open, and that panel stays
    // for the next call to remove.
    EXPECT_FALSE(oc.removeOverlayViewController(root.get(), false)) << "not a panel";
    bool removed = false;
    EXPECT_TRUE(oc.removeOverlayViewController(panel.get(), false, [&] { removed = true; }));
    EXPECT_TRUE(removed);
    EXPECT_TRUE(oc.overlayViews().isEmpty());
    EXPECT_TRUE(oc.overlayViewVCs().isEmpty());
    EXPECT_TRUE(oc.overlayViewContainers().isEmpty());
    // `v` is still valid because the test holds `panel`; removal only detaches the view from the
    // container.
    EXPECT_EQ(v->parentWidget(), nullptr);
    EXPECT_TRUE(log.contains("panel.didDisappear"));
    EXPECT_FALSE(oc.removeOverlayViewController(panel.get(), false)) << "no panel open";
}

TEST_F(OverlayFixture, PanelSizesFollowDeviceAndStyle)
{
    oc.setTopOffset(44);
    // A tablet panel screen of the "current context" style is full-screen below the offset.
    auto full = test::loggingScreen("full", &log);
    full->setModalPresentationStyle(ModalPresentationStyle::CurrentContext);
    oc.addOverlayViewController(full, false);
    QWidget* c = oc.overlayViewContainers().last();
    // Only the top edge moves down by 44; the bottom stays, so the container loses that much
    // height.
    EXPECT_EQ(c->geometry(), root->view()->rect().adjusted(0, 44, 0, 0));
    EXPECT_EQ(full->view()->geometry(), c->rect());
    oc.removeOverlayViewController(full.get(), false);

    // A container smaller than the panel cuts it.
    window->resize(500, 400);
    QApplication::processEvents();
    auto cut = test::loggingScreen("cut", &log);
    oc.addOverlayViewController(cut, false);
    c = oc.overlayViewContainers().last();
    // At 500 by 400 the window is narrower than 540 and lower than 620, so the panel takes the
    // container's size in both directions.
    EXPECT_EQ(cut->view()->geometry(), c->rect());
    oc.removeOverlayViewController(cut.get(), false);

    // On a phone every panel fills the container below the offset.
    usePhone();
    auto phone = test::loggingScreen("phone", &log);
    oc.addOverlayViewController(phone, false);
    c = oc.overlayViewContainers().last();
    EXPECT_EQ(c->geometry().top(), 44);
    EXPECT_EQ(phone->view()->geometry(), c->rect());

    // A new offset moves open containers; the same offset changes nothing.
    oc.setTopOffset(64);
    EXPECT_EQ(c->geometry().top(), 64);
    // An odd rectangle is planted by hand: a new layout would overwrite it, so finding it
    // unchanged shows that the repeated offset did nothing.
    c->setGeometry(1, 2, 3, 4);
    oc.setTopOffset(64);
    EXPECT_EQ(c->geometry(), QRect(1, 2, 3, 4));
}

TEST_F(OverlayFixture, PanelsStackAndATapOutsideClosesTheTopOne)
{
    auto first = test::loggingScreen("first", &log);
    auto second = test::loggingScreen("second", &log);
    oc.addOverlayViewController(first, true, false);
    oc.addOverlayViewController(second, true, false);
    ASSERT_EQ(oc.overlayViewVCs().size(), 2);
    tapAt(QPoint(10, 10)); // outside both panels
    test::runFor(1);
    ASSERT_EQ(oc.overlayViewVCs().size(), 1);
    EXPECT_EQ(oc.overlayViewVCs().first().get(), first.get());

    // A tap inside the panel does not close it.
    tapAt(window->host()->rect().center());
    test::runFor(1);
    EXPECT_EQ(oc.overlayViewVCs().size(), 1);

    // Naming the first panel while another is open takes the top one away.
    auto third = test::loggingScreen("third", &log);
    oc.addOverlayViewController(third, false);
    // The call returns true although the named panel stays open; it is `third` that loses its
    // container.
    EXPECT_TRUE(oc.removeOverlayViewController(first.get(), false));
    ASSERT_EQ(oc.overlayViewVCs().size(), 1);
    EXPECT_EQ(oc.overlayViewVCs().first().get(), first.get());
    EXPECT_EQ(third->view()->parentWidget(), nullptr);
}

TEST_F(OverlayFixture, AnchoredPanelGrowsFromItsBarItemAndShrinksBackIntoIt)
{
    immediate.reset(); // real animations on the virtual clock
    auto item = platform::BarButtonItem::withTitle("Colours");
    auto* bar = new platform::Toolbar(root->view());
    bar->setGeometry(0, 0, 400, 44);
    bar->setItems({item});
    bar->show();
    // The item's view is needed to find the anchor point, so events run first to let the bar lay
    // it out.
    QApplication::processEvents();
    ASSERT_TRUE(item->view());
    const QPoint itemCentre = item->view()->mapTo(root->view(), item->view()->rect().center());

    auto panel = test::loggingScreen("panel", &log);
    bool done = false;
    oc.addOverlayViewController(panel, false, {item, nullptr}, true, [&] { done = true; });
    QWidget* v = panel->view();
    EXPECT_LT(v->width(), 20);
    // The panel starts tiny and over the item; the centres may differ by 2 points in all for
    // rounding.
    EXPECT_LE((v->geometry().center() - itemCentre).manhattanLength(), 2);
    EXPECT_FALSE(done);
    test::runFor(0.4);
    EXPECT_TRUE(done);
    EXPECT_EQ(v->size(), QSize(540, 620));
    EXPECT_EQ(v->geometry().center(), oc.overlayViewContainers().last()->rect().center());
    test::grabAndSave(window.get(), "overlay_panel_pad.png");

    bool gone = false;
    EXPECT_TRUE(oc.removeOverlayViewController(panel.get(), true, [&] { gone = true; }));
    // Shrinking takes more than 0.2 and at most 0.4 seconds, so this first step stops part-way,
    // with the panel still open.
    test::runFor(0.2);
    EXPECT_FALSE(gone);
    EXPECT_LT(v->width(), 540);
    test::runFor(0.2);
    EXPECT_TRUE(gone);
    EXPECT_TRUE(oc.overlayViews().isEmpty());
}

TEST_F(OverlayFixture, PanelGoesOverTheScreenThatIsShownOnTop)
{
    auto modal = test::loggingScreen("modal", &log);
    auto nav = ViewController::create<platform::NavigationController>(modal);
    root->presentViewController(nav, false);
    EXPECT_EQ(oc.visibleViewController(), nav.get());
    auto panel = test::loggingScreen("panel", &log);
    oc.addOverlayViewController(panel, false);
    // The navigation controller holds `modal`, but the panel goes over the controller's whole
    // view, not over the inner screen.
    EXPECT_EQ(oc.overlayViewContainers().last()->parentWidget(), nav->view());
}
