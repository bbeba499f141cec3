/*
 * Checks where the root screen puts its main and side areas on a tablet and on phones, how the
 * panel's screens change, and how the splash goes away. Most tests build a Shown, which puts a new
 * root controller into a window and runs pending events, then show, hide or resize and compare
 * geometry. The device profile is set for the whole process, so the phone layout tests set it
 * before building their Shown. The splash tests switch to the virtual clock first and then move
 * time on with runFor. The last test launches the application through the fixture instead.
 */
#include "ShellTestSupport.h"

#include "platform/device/DeviceProfile.h"
#include "platform/uikit/Animation.h"
#include "platform/uikit/Window.h"
#include "settings/Theme.h"
#include "ui/RootViewController.h"

#include <QLabel>
#include <QLineEdit>

#include <algorithm>

using namespace inkora;
using inkora::test::ShellTest;

namespace {

// Only the idiom and the bounds differ from the desktop profile. The bounds are given upright, and
// the window's own size decides between portrait and landscape.
platform::DeviceProfile phone(QSizeF bounds)
{
    platform::DeviceProfile p = platform::DeviceProfile::desktop();
    p.idiom = platform::DeviceProfile::Idiom::Phone;
    p.screenBounds = bounds;
    return p;
}

// A root screen shown in a window of the given size.
struct Shown {
    // The controller's two flags have the opposite sense, hence the negations: by default there is
    // neither splash nor zoom. The root is set and the window sized before show(), so the first
    // layout already has its final size.
    explicit Shown(QSize size, bool splash = false, bool zoom = false)
    {
        root = platform::ViewController::create<RootViewController>(RootViewController::MainViewControllerBlock{},
                                                                     !splash, !zoom);
        window.resize(size);
        window.setRootViewController(root);
        window.show();
        inkora::test::runPending();
    }
    // Stands in for turning a device: the window changes, the profile does not.
    void resize(QSize size)
    {
        window.resize(size);
        inkora::test::runPending();
    }
    platform::Window window;
    std::shared_ptr<RootViewController> root;
};

} // namespace

TEST_F(ShellTest, SidePanelIsDockedOnATabletAndCoversOnASmallPhone)
{
    Shown pad(QSize(1024, 768));
    RootViewController& r = *pad.root;
    EXPECT_EQ(RootViewController::sharedInstance(), &r);
    EXPECT_FALSE(r.sideViewControllerShowing());
    // Hidden, the panel waits just outside the right edge, at x = 1024.
    EXPECT_EQ(r.sideView()->geometry(), QRect(1024, 0, 320, 768));
    EXPECT_EQ(r.mainView()->geometry(), QRect(0, 0, 1024, 768));
    EXPECT_DOUBLE_EQ(r.sideShadowOpacity(), 0);
    r.showSideViewControllerAnimated(false);
    EXPECT_EQ(r.sideView()->geometry(), QRect(704, 0, 320, 768));
    // Docked, the panel takes its space from the main view: 1024 - 320 = 704.
    EXPECT_EQ(r.mainView()->geometry(), QRect(0, 0, 704, 768));
    EXPECT_DOUBLE_EQ(r.sideShadowOpacity(), 0.6);
    r.hideSideViewControllerAnimated(false);
    EXPECT_EQ(r.sideView()->geometry(), QRect(1024, 0, 320, 768));
    EXPECT_DOUBLE_EQ(r.sideShadowOpacity(), 0);

    // A 3.5-inch phone: never docked; in landscape as wide as the longer side.
    platform::DeviceProfile::setCurrent(phone({320, 480}));
    Shown small(QSize(480, 320));
    small.root->showSideViewControllerAnimated(false);
    EXPECT_FALSE(small.root->useAttachedSideView());
    // Covering, the panel fills the whole window and the main view keeps its full frame beneath
    // it.
    EXPECT_EQ(small.root->sideView()->geometry(), QRect(0, 0, 480, 320));
    EXPECT_EQ(small.root->mainView()->geometry(), QRect(0, 0, 480, 320));
}

TEST_F(ShellTest, TurningAFourInchPhoneDocksAndUndocksTheShownPanel)
{
    platform::DeviceProfile::setCurrent(phone({320, 568}));
    Shown s(QSize(320, 568));
    RootViewController& r = *s.root;
    r.showSideViewControllerAnimated(false);
    EXPECT_EQ(r.sideView()->geometry(), QRect(0, 0, 320, 568));
    EXPECT_EQ(r.mainView()->width(), 320);
    // The panel stays shown, so the resize alone has to dock it. Landscape leaves 568 - 320 = 248
    // for the main view, while upright the panel needs the full 320 and can only cover.
    s.resize(QSize(568, 320));
    EXPECT_TRUE(r.useAttachedSideView());
    EXPECT_EQ(r.sideView()->geometry(), QRect(248, 0, 320, 320));
    EXPECT_EQ(r.mainView()->geometry(), QRect(0, 0, 248, 320));
    s.resize(QSize(320, 568));
    EXPECT_EQ(r.sideView()->geometry(), QRect(0, 0, 320, 568));
    EXPECT_EQ(r.mainView()->width(), 320);
}

TEST_F(ShellTest, ShowingReplacesOrPushesThePanelScreenAndCompletes)
{
    Shown s(QSize(1024, 768));
    RootViewController& r = *s.root;
    auto first = platform::ViewController::create<BaseViewController>();
    auto second = platform::ViewController::create<BaseViewController>();
    int completions = 0;
    r.showSideViewController(first, true, [&completions] { ++completions; });
    inkora::test::runPending();
    // The count is read after pending events have run, unlike the later calls, which must have
    // completed by the time they return.
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(r.sideNavigationController()->viewControllers(), QList<platform::ViewController::Ptr>{first});
    EXPECT_EQ(r.sideView()->geometry(), QRect(704, 0, 320, 768));
    // Shown already: the new screen takes the place of the old, the block runs at once.
    r.showSideViewController(second, true, [&completions] { ++completions; });
    EXPECT_EQ(completions, 2);
    // The stack holds only the second screen, so there is no way back to the first.
    EXPECT_EQ(r.sideNavigationController()->viewControllers(), QList<platform::ViewController::Ptr>{second});
    r.showSideViewControllerAnimated(true, [&completions] { ++completions; });
    EXPECT_EQ(completions, 3);
    // Hiding a hidden panel only completes; toggling flips.
    r.toggleSideViewControllerAnimated(false);
    EXPECT_FALSE(r.sideViewControllerShowing());
    r.hideSideViewControllerAnimated(true, [&completions] { ++completions; });
    EXPECT_EQ(completions, 4);
    r.toggleSideViewControllerAnimated(false);
    EXPECT_TRUE(r.sideViewControllerShowing());
}

TEST_F(ShellTest, HidingThePanelClosesTheKeyboardOfItsScreen)
{
    Shown s(QSize(1024, 768));
    auto panel = platform::ViewController::create<BaseViewController>();
    // The panel's view owns the field as its Qt parent, so the raw pointer is valid as long as the
    // panel lives.
    auto* field = new QLineEdit(panel->view());
    s.root->showSideViewController(panel, false);
    inkora::test::runPending();
    // A widget has keyboard focus only in the active window. Without this the ASSERT below would
    // stop the test before anything is hidden.
    s.window.activateWindow();
    field->setFocus();
    ASSERT_TRUE(field->hasFocus());
    s.root->hideSideViewControllerAnimated(false);
    EXPECT_FALSE(field->hasFocus());
}

TEST_F(ShellTest, SplashIsRemovedAfterTheFirstAppearance)
{
    {
        // The block ends this root screen before the one with a splash is created.
        Shown none(QSize(800, 600));
        EXPECT_EQ(none.root->imageView(), nullptr);
        EXPECT_TRUE(none.root->started());
    }
    inkora::test::useVirtualClock();
    Shown s(QSize(1024, 768), true, true);
    EXPECT_EQ(s.root->splashImageName(), "Default-Landscape.png");
    EXPECT_TRUE(s.root->started());
    // This wait has to outlast the splash; a longer kSplashDelay may need more than one second
    // here.
    inkora::test::runFor(1.0);
    EXPECT_EQ(s.root->imageView(), nullptr);
    platform::DeviceProfile::setCurrent(phone({320, 480}));
    // The name follows the current profile at each call, so the same controller answers
    // differently once the profile changes.
    EXPECT_EQ(s.root->splashImageName(), "Default.png");
    platform::DeviceProfile::setCurrent(phone({414, 736}));
    EXPECT_EQ(s.root->splashImageName(), "Default-Landscape-736h@3x.png");
}

// While the splash fades it grows to several times the window: it paints only what
// shows, at its fading opacity, with no off-screen copy of its whole grown frame.
TEST_F(ShellTest, SplashFadesAndGrowsWithoutAnOffscreenCopy)
{
    inkora::test::useVirtualClock();
    platform::Animation::setImmediate(false); // the fade runs on the pumped clock
    Shown s(QSize(1024, 768), true, true);
    QLabel* splash = s.root->imageView();
    ASSERT_TRUE(splash);
    const QPoint middle(512, 384);
    // Grabs the window as composed, so the colour at its centre includes whatever the splash lets
    // through.
    auto shown = [&] { return s.window.grab().toImage().pixelColor(middle); };
    const QColor before = shown();
    // Stops half-way through the fade, counted from the end of the delay.
    inkora::test::runFor(RootViewController::kSplashDelay + RootViewController::kSplashDuration * 0.5);
    ASSERT_EQ(s.root->imageView(), splash) << "still fading";
    EXPECT_GT(splash->width(), 2 * 1024) << "grown past the window";
    // A Qt graphics effect would draw the label into an off-screen pixmap first, so the fading
    // must not rely on one.
    EXPECT_EQ(splash->graphicsEffect(), nullptr);
    const QColor during = shown();
    inkora::test::runFor(1.0);
    EXPECT_EQ(s.root->imageView(), nullptr);
    const QColor after = shown();
    // With equal colours at both ends, the comparisons below would say nothing about a mix.
    ASSERT_NE(before, after) << "the splash covers the screen at first";
    // Half-way the screen is a mix of the two.
    EXPECT_NE(during, before);
    EXPECT_NE(during, after);
    // Each channel must lie between its two end values, with 2 to spare for rounding: from 200 to
    // 100, anything from 98 to 202 passes.
    for (int c = 0; c < 3; ++c) {
        const int b = c == 0 ? before.red() : c == 1 ? before.green() : before.blue();
        const int a = c == 0 ? after.red() : c == 1 ? after.green() : after.blue();
        const int d = c == 0 ? during.red() : c == 1 ? during.green() : during.blue();
        EXPECT_GE(d, std::min(a, b) - 2);
        EXPECT_LE(d, std::max(a, b) + 2);
    }
}

TEST_F(ShellTest, ThemeChangeRestylesBothNavigationAreas)
{
    Shown s(QSize(1024, 768));
    s.root->showSideViewController(platform::ViewController::create<BaseViewController>(), false);
    // Setting dark and then light makes the second call a real change, whichever theme was in use
    // before.
    SetInkoraTheme(kThemeDark);
    inkora::test::runPending();
    const QColor dark = s.root->mainNavigationController()->navigationBar()->palette().color(QPalette::Window);
    SetInkoraTheme(kThemeLight);
    inkora::test::runPending();
    const QColor light = s.root->mainNavigationController()->navigationBar()->palette().color(QPalette::Window);
    const QColor sideLight = s.root->sideNavigationController()->navigationBar()->palette().color(QPalette::Window);
    EXPECT_NE(dark, light);
    // The side bar must end up with the same colour as the main one, so a theme change that
    // reaches only one of them fails.
    EXPECT_EQ(light, sideLight);
}

TEST_F(ShellTest, DrawingScreenWithThePanelOpen)
{
    inkora::test::useVirtualClock();
    // Has to be set before launch(), so that the splash is still there to be checked and grabbed.
    settleOnLaunch = false;
    launch();
    // The splash shows first.
    ASSERT_TRUE(delegate->rootViewController()->imageView());
    inkora::test::grabAndSave(delegate->window(), "shell_splash.png");
    inkora::test::runFor(1.0);
    EXPECT_EQ(delegate->rootViewController()->imageView(), nullptr);
    auto root = delegate->rootViewController();
    auto panel = platform::ViewController::create<BaseViewController>();
    panel->setTitle("Panel");
    root->showSideViewController(panel, false);
    inkora::test::runPending();
    inkora::test::grabAndSave(delegate->window(), "shell_drawing_screen_with_panel.png");
}
