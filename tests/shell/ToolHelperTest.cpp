/*
 * Checks the bars around the drawing on a pad and on two phone sizes, and the commands behind
 * their buttons, keys and full-screen button. A test launches the shell under a device profile on
 * a virtual clock and acts on it through bar items, mouse events or key clicks. It then reads the
 * state of the bars, the scroll view, the popups or the drawing. The bars are built from a theme
 * notification that arrives through the main queue, so pending work must run before items are
 * looked up. Rebuilding makes new items, so a pointer taken earlier no longer stands for the
 * button on screen.
 */
#include "ShellTestSupport.h"

#include "canvas/DrawUndoManager.h"
#include "canvas/DrawableImageView.h"
#include "canvas/DrawingInfo.h"
#include "base/MutableUIImage.h"
#include "platform/device/DeviceProfile.h"
#include "platform/uikit/NavigationController.h"
#include "settings/Theme.h"
#include "settings/UserSettings.h"
#include "shell/helpers/DrawHelper.h"
#include "shell/helpers/ToolHelper.h"
#include "ui/ImageScrollView.h"
#include "ui/Helpers.h"
#include "ui/PickerScrollView.h"
#include "ui/PopupManager.h"
#include "ui/TransparentViews.h"
#include "ui/UIToolbarWrapper.h"
#include "ui/WebViewViewController.h"

#include "ui/BaseTableViewController.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

using namespace inkora;
using inkora::test::ShellTest;

namespace {

// Changes only the idiom, the bounds and the scale; everything else stays as in the desktop
// profile.
platform::DeviceProfile phone(QSizeF bounds)
{
    platform::DeviceProfile p = platform::DeviceProfile::desktop();
    p.idiom = platform::DeviceProfile::Idiom::Phone;
    p.screenBounds = bounds;
    p.screenScale = 2;
    return p;
}

// Sends one left-button event straight to the widget. Qt wants the button that caused the event
// apart from the buttons held: a move has no causing button but holds the left one, a release
// names the left one but holds none. sendEvent() returns after delivery, so the event can live on
// the stack.
void mouse(QWidget* w, QEvent::Type type, const QPointF& p)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, p, w->mapToGlobal(p), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// The icon view inside an image bar item (custom view → holder → image view).
QLabel* iconOf(const platform::BarButtonItem::Ptr& item)
{
    // Needs an item with a custom view that has a child widget, since first() may not be called on
    // an empty list. The colour swatch is a label beside the icon and is told apart by its object
    // name.
    QWidget* holder = item->customView()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).first();
    for (QLabel* l : holder->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
        if (l->objectName() != QLatin1String("swatch"))
            return l;
    return nullptr;
}

// What one phone size is expected to show; checkPhone() runs the same checks on each.
struct PhoneCase {
    QSizeF bounds;
    int leftCount;
    // True when the share and settings buttons sit in a toolbar of their own used as a custom
    // view, false when they are bar items themselves.
    bool transparentBars;
    const char* shot;
};

class ToolHelperTest : public ShellTest {
protected:
    void checkPhone(const PhoneCase& c);
    // Launches the shell under the profile and fills in tools and nav. Settings that should hold
    // from launch on are stored before this call.
    void start(const platform::DeviceProfile& profile = platform::DeviceProfile::desktop())
    {
        // The profile comes before launch(), because the number of items and their widths depend
        // on it.
        platform::DeviceProfile::setCurrent(profile);
        // The icon pulses once in a process, so without this reset an earlier test could have used
        // the pulse up.
        ToolHelper::resetPulseForTesting();
        inkora::test::useVirtualClock();
        launch();
        inkora::test::runFor(1.0); // the theme notification and the splash
        tools = main()->toolHelper();
        nav = main()->navigationController();
    }
    // A stroke across the drawing, its undo step written.
    void stroke(double y)
    {
        DrawableImageView* canvas = main()->drawHelper()->drawableImage();
        // Points are worked out in the canvas's bounds and then scaled to widget coordinates. With
        // bounds 500 wide and a scale of 2, the stroke starts at 500 × 0.2 × 2 = 200.
        const double s = canvas->contentScale();
        const QSizeF size = canvas->bounds().size();
        mouse(canvas, QEvent::MouseButtonPress, QPointF(size.width() * 0.2, size.height() * y) * s);
        // The moves run from 0.2 to 0.2 + 0.02 × 30 = 0.8 of the width, so the last one lies where
        // the button is released.
        for (int i = 0; i <= 30; ++i)
            mouse(canvas, QEvent::MouseMove, QPointF(size.width() * (0.2 + 0.02 * i), size.height() * y) * s);
        mouse(canvas, QEvent::MouseButtonRelease, QPointF(size.width() * 0.8, size.height() * y) * s);
        settle();
    }
    // Brings the drawing to rest. Queued work runs first because it may hand something to the undo
    // manager, then the manager is waited for, and the queue runs again for whatever was posted in
    // the meantime.
    void settle()
    {
        DrawableImageView* canvas = main()->drawHelper()->drawableImage();
        inkora::test::runPending();
        canvas->drawUndoManager()->waitUntilIdle();
        inkora::test::runPending();
    }
    // Counts the nearly opaque pixels, alpha above 200, on the row at the fraction y of the
    // height, so it is called with the y given to stroke(). At a height of 1000, y = 0.4 reads row
    // 400. The count serves as a fingerprint: 0 when the stroke is undone, the old number when it
    // is back.
    int opaqueOnRow(double y)
    {
        DrawableImageView* canvas = main()->drawHelper()->drawableImage();
        const auto& fg = *canvas->info()->foreground();
        const int row = int(canvas->bounds().height() * y);
        int n = 0;
        for (int x = 0; x < fg.width(); ++x)
            n += fg.getPixelAt(x, row)[3] > 200 ? 1 : 0;
        return n;
    }

    // Borrowed from the main view controller and null until start() has run.
    ToolHelper* tools = nullptr;
    platform::NavigationController* nav = nullptr;
};

} // namespace

TEST_F(ToolHelperTest, NoBarIsBuiltBeforeTheThemeNotificationThenThePadGetsNineItems)
{
    platform::DeviceProfile::setCurrent(platform::DeviceProfile::desktop());
    inkora::test::useVirtualClock();
    // The launch is spelled out here because start() also runs the queue for a second, and the
    // state before the theme notification would be gone.
    delegate = std::make_unique<InkoraAppDelegate>();
    platform::Application::sharedApplication().setDelegate(delegate.get());
    delegate->didFinishLaunching({});
    platform::Application::sharedApplication().attach(delegate->window());
    // The drawing screen has appeared (the session started) but the theme is
    // announced only from the main queue.
    ASSERT_TRUE(main()->toolHelper()->isStarted());
    EXPECT_EQ(main()->toolHelper()->toolbar(), nullptr);
    EXPECT_TRUE(main()->navigationItem().hidesBackButton());
    inkora::test::runPending();
    // The buttons are looked up only now, since the notification has just built them.
    ToolHelper* t = main()->toolHelper();
    ASSERT_TRUE(t->toolbar());
    const auto items = main()->navigationController()->toolbar()->items();
    ASSERT_EQ(items.size(), 9);
    EXPECT_EQ(items[0]->systemItem(), platform::BarButtonItem::SystemItem::FixedSpace);
    // The negative space pulls the status label 10 towards the edge. That is why 10 is taken off
    // the label's left margin below: the margin has to be 18 or more to leave 8.
    EXPECT_EQ(items[0]->width(), -10);
    EXPECT_EQ(items[1], t->statusButton());
    EXPECT_EQ(items[1]->customView(), t->statusLabel());
    // The status text keeps off the window's edge and one height whatever it says.
    EXPECT_GE(t->statusLabel()->contentsMargins().left() - 10, 8);
    // Equal minimum and maximum fix the height, so a change of text cannot shift the bar.
    EXPECT_EQ(t->statusLabel()->minimumHeight(), t->statusLabel()->maximumHeight());
    EXPECT_EQ(items[3], t->undo());
    EXPECT_EQ(items[4], t->redo());
    EXPECT_EQ(items[5], t->drawTool());
    EXPECT_EQ(items[6], t->imageToolsButton());
    EXPECT_EQ(items[7], t->tools());
    // Image buttons are 70 wide on a pad; checkPhone() expects 54.
    EXPECT_EQ(t->undo()->customView()->width(), 70);
    // The navigation bar: share, settings | new drawing, application icon.
    const auto left = main()->navigationItem().leftBarButtonItems();
    const auto right = main()->navigationItem().rightBarButtonItems();
    ASSERT_EQ(left.size(), 3);
    EXPECT_EQ(left[0], t->action());
    EXPECT_EQ(left[1]->width(), 24);
    EXPECT_EQ(left[2], t->settingsButton());
    ASSERT_EQ(right.size(), 3);
    EXPECT_EQ(right[0], t->topRightImageButton());
    EXPECT_EQ(right[2], t->scribbletButton());
    auto* title = qobject_cast<QLabel*>(main()->navigationItem().titleView());
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), AppConstants::appName());
    // The style is applied to a widget only when it is polished; until then the palette may not
    // have the title's colour.
    title->ensurePolished();
    EXPECT_EQ(title->palette().color(QPalette::WindowText), QColor(72, 145, 180));
    // Nothing to undo in a fresh drawing: both greyed.
    EXPECT_FALSE(t->undoEnabled());
    EXPECT_FALSE(t->redoEnabled());
    inkora::test::runFor(1.0); // the splash goes
    ASSERT_TRUE(QTest::qWaitForWindowExposed(delegate->window()));
    inkora::test::grabAndSave(delegate->window(), "toolbar_pad.png");
}

// Launches on the given phone and checks the toolbar, the status strip and the navigation bar. An
// ASSERT here ends only this function, not the calling test, so a test should do nothing after the
// call that relies on it.
void ToolHelperTest::checkPhone(const PhoneCase& c)
{
    {
        start(phone(c.bounds));
        const auto items = nav->toolbar()->items();
        ASSERT_EQ(items.size(), 11);
        // Five buttons take the odd positions 1 to 9, with flexible space before, between and
        // after them.
        for (int i = 0; i < 11; i += 2)
            EXPECT_EQ(items[i]->systemItem(), platform::BarButtonItem::SystemItem::FlexibleSpace) << i;
        EXPECT_EQ(items[1], tools->undo());
        EXPECT_EQ(items[3], tools->redo());
        EXPECT_EQ(items[5], tools->drawTool());
        EXPECT_EQ(items[7], tools->imageToolsButton());
        EXPECT_EQ(items[9], tools->tools());
        EXPECT_EQ(tools->undo()->customView()->width(), 54);
        // The status strip lies over the screen, invisible until zooming shows it.
        EXPECT_EQ(tools->statusLabel()->parentWidget(), nav->view());
        EXPECT_EQ(tools->statusLabel()->height(), 30);
        EXPECT_FALSE(tools->statusLabel()->isVisible());
        const int width = nav->view()->width();
        EXPECT_EQ(tools->statusLabel()->width(), width);
        // On a screen 375 wide the strip has to grow to 415 with its parent. The old width is put
        // back so that the layout checks and the picture below see the real size.
        nav->view()->resize(width + 40, nav->view()->height());
        EXPECT_EQ(tools->statusLabel()->width(), width + 40); // the strip follows the screen's width
        nav->view()->resize(width, nav->view()->height());

        const auto left = main()->navigationItem().leftBarButtonItems();
        // The count is settled first because the branches below index into this list.
        ASSERT_EQ(left.size(), c.leftCount);
        if (c.transparentBars) {
            EXPECT_EQ(left[0]->width(), -30);
            auto* bar = qobject_cast<TransparentUIToolbar*>(left[1]->customView());
            ASSERT_TRUE(bar);
            EXPECT_EQ(bar->width(), 110);
            EXPECT_EQ(bar->forceWidth(), 110);
            EXPECT_EQ(bar->items()[0], tools->action());
            EXPECT_EQ(bar->items()[2], tools->settingsButton());
            auto* rightBar =
                qobject_cast<TransparentUIToolbar*>(main()->navigationItem().rightBarButtonItems()[1]->customView());
            ASSERT_TRUE(rightBar);
            EXPECT_EQ(rightBar->forceWidth(), 0);
            EXPECT_EQ(rightBar->items()[1], tools->scribbletButton());
            EXPECT_EQ(rightBar->items()[3], tools->topRightImageButton());
        } else {
            EXPECT_EQ(left[0], tools->action());
            EXPECT_EQ(left[1], tools->settingsButton());
            EXPECT_EQ(left[2]->systemItem(), platform::BarButtonItem::SystemItem::FlexibleSpace);
        }
        ASSERT_TRUE(QTest::qWaitForWindowExposed(delegate->window()));
        inkora::test::grabAndSave(delegate->window(), c.shot);
    }
}

TEST_F(ToolHelperTest, ALargerPhoneGetsElevenItemsAndItsNavigationBarLayout)
{
    // At 375 wide the share and settings buttons fit as items of their own, followed by a flexible
    // space: three on the left.
    checkPhone({{375, 667}, 3, false, "toolbar_phone_large.png"});
}

TEST_F(ToolHelperTest, ASmallPhoneGetsElevenItemsAndTransparentBarsAtTheTop)
{
    // At 320 wide the left side is a space of -30 and one toolbar holding both buttons: two items.
    checkPhone({{320, 568}, 2, true, "toolbar_phone_small.png"});
}

// Walks through the tools 0 to 12 and compares the icon, the transparency flag and the colour
// swatch with the table, then tries a number that has no row.
TEST_F(ToolHelperTest, TheCurrentToolButtonShowsEachToolsIconAndColour)
{
    start();
    auto& s = UserSettings::sharedInstance();
    // The position 0 marks a colour from the wheel, so the brush and fill swatches are plain and
    // can be compared exactly.
    SelectedColor green(platform::Color::rgb(0, 1, 0), 0, QString());
    s.setBrushColor(green);
    s.setFillColor(SelectedColor(platform::Color::rgb(0, 0, 1), 0, QString()));
    // The swatch is compared only for a plain colour; for a choice from the strip just the kind is
    // checked. An empty swatch belongs to a tool without a colour.
    struct Row {
        qint64 tool;
        qint64 image;
        std::optional<QColor> swatch;
    };
    const QColor brush(0, 255, 0), fill(0, 0, 255);
    auto colour = [&](const SelectedColor& c) { return std::optional<QColor>(c.rgbColor()->toQColor()); };
    const Row rows[] = {
        {0, 7, brush},
        {1, 8, std::nullopt},
        {2, 12, brush},
        {3, 9, fill},
        {4, 10, std::nullopt},
        {5, 11, std::nullopt},
        {6, 55, std::nullopt},
        {7, 63, colour(s.softColor())},
        {8, 67, std::nullopt},
        {9, 65, colour(s.sprayColor())},
        {10, 71, colour(s.chalkColor())},
        {11, 73, colour(s.recolorColor())},
        {12, 151, colour(s.calligraphyColor())},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.tool);
        s.setCurrentTool(row.tool);
        tools->updateCurrentDrawToolButton();
        // The row's color is a pointer to a getter of the settings and is null for a tool without
        // a colour. The getter's result is used by address below, so the settings are left alone
        // until the round is over.
        const ToolRow* look = toolRowForNumber(row.tool);
        ASSERT_TRUE(look);
        EXPECT_EQ(look->iconImageId, row.image);
        // Tool 3, which shows the fill colour, is the single row with the flag off.
        EXPECT_EQ(look->skipTransparency, row.tool != 3);
        // A choice at a strip position shows that entry's rounded thumbnail; a
        // wheel colour (position 0) its plain colour.
        const SelectedColor* choice = look->color ? &(s.*(look->color))() : nullptr;
        using Kind = ColorPickerScrollView::ToolButtonLook::Kind;
        if (!choice) {
            EXPECT_EQ(tools->drawToolSwatchKind(), Kind::None);
            EXPECT_EQ(tools->drawToolSwatch(), std::nullopt);
        } else if (choice->selectedIndex() != 0) {
            EXPECT_EQ(tools->drawToolSwatchKind(), Kind::Thumbnail);
        } else {
            EXPECT_EQ(tools->drawToolSwatchKind(), Kind::Plain);
            EXPECT_EQ(tools->drawToolSwatch(), row.swatch);
        }
        // The icon shown is the theme image of the row, as any image button shows it
        // (over a dark colour in white: the same shape).
        auto expected = Helpers::barItemWithImage(GetThemeImage(row.image), {}, 70);
        EXPECT_EQ(iconOf(tools->drawTool())->pixmap().toImage().convertToFormat(QImage::Format_Alpha8),
                  iconOf(expected)->pixmap().toImage().convertToFormat(QImage::Format_Alpha8));
    }
    // Any other number leaves the button as it was.
    const QImage before = iconOf(tools->drawTool())->pixmap().toImage();
    // The button still shows tool 12 from the last round, and has to keep it.
    s.setCurrentTool(13);
    tools->updateCurrentDrawToolButton();
    EXPECT_FALSE(toolRowForNumber(13));
    EXPECT_EQ(iconOf(tools->drawTool())->pixmap().toImage(), before);

    s.setCurrentTool(3);
    tools->updateCurrentDrawToolButton();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(delegate->window()));
    inkora::test::grabAndSave(nav->toolbar(), "toolbar_fill_tool.png");
}

TEST_F(ToolHelperTest, UndoWhileAPopupShowsOnlyClosesItThenUndoesAndRedoes)
{
    UserSettings::sharedInstance().setCurrentTool(0);
    start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(delegate->window()));
    inkora::test::runPending();
    stroke(0.4);
    const int painted = opaqueOnRow(0.4);
    // Guards the checks that follow: with no stroke on the row, the comparisons before and after
    // undo would be equal without meaning anything.
    ASSERT_GT(painted, 10);
    tools->setUndoEnabled(true); // as the canvas helper reports a saved step

    auto& popups = PopupManager::sharedInstance();
    popups.showAlert(QStringLiteral("A popup"), QStringLiteral("open"));
    ASSERT_TRUE(popups.isPopupVisible());
    // The same button is pressed twice. The first press is used up by the popup, and only the
    // second reaches the drawing.
    tools->undo()->trigger();
    settle();
    EXPECT_FALSE(popups.isPopupVisible());
    EXPECT_EQ(opaqueOnRow(0.4), painted); // the drawing is unchanged

    tools->undo()->trigger();
    settle();
    EXPECT_EQ(opaqueOnRow(0.4), 0);
    EXPECT_FALSE(tools->undoEnabled()); // the only step is undone
    EXPECT_TRUE(tools->redoEnabled());
    tools->redo()->trigger();
    settle();
    EXPECT_EQ(opaqueOnRow(0.4), painted);
    EXPECT_TRUE(tools->undoEnabled());
    EXPECT_FALSE(tools->redoEnabled());

    // A greyed button runs nothing and shows at half opacity.
    tools->setUndoEnabled(false);
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(tools->undo()->customView()->graphicsEffect());
    ASSERT_TRUE(effect);
    EXPECT_DOUBLE_EQ(effect->opacity(), 0.5);
    tools->undo()->trigger();
    settle();
    EXPECT_EQ(opaqueOnRow(0.4), painted);
    tools->setUndoEnabled(true);
    // Enabling takes the effect away altogether and does not leave one at full opacity.
    EXPECT_EQ(tools->undo()->customView()->graphicsEffect(), nullptr);
}

TEST_F(ToolHelperTest, FullScreenHidesBothBarsClampsTheExitButtonAndRebuildsOnExit)
{
    start();
    // Kept for comparison after leaving full screen, when a different item shows that the bars
    // were rebuilt.
    const auto undoBefore = tools->undo();
    tools->goFullScreen();
    QPushButton* exit = tools->exitFullScreenButton();
    ASSERT_TRUE(exit);
    EXPECT_TRUE(nav->isNavigationBarHidden());
    EXPECT_TRUE(nav->isToolbarHidden());
    QWidget* view = main()->view();
    EXPECT_EQ(exit->size(), QSize(64, 64));
    EXPECT_NEAR(QRectF(exit->geometry()).center().y(), 40, 1.0);
    const double w = view->width(), h = view->height();
    // A touch and the button centre it should lead to, both in the view's coordinates.
    struct Drag {
        QPointF touch;
        QPointF centre;
    };
    // The button is 64 wide, so a centre at 40 leaves 40 - 32 = 8 to the edge. In a view 1000
    // wide, a touch at 1100 ends at 960. Each axis is limited by itself: a touch at (w / 2, -5)
    // keeps its x and gets 40 for y.
    const Drag drags[] = {{{-100, -100}, {40, 40}},
                          {{w + 100, h + 100}, {w - 40, h - 40}},
                          {{w / 2, -5}, {w / 2, 40}},
                          {{10, h / 2}, {40, h / 2}},
                          {{200, 300}, {200, 300}}};
    for (const Drag& d : drags) {
        tools->fullScreenPan(d.touch);
        // QRectF gives the true middle, 8 + 32 = 40, where QRect::center() would round down to 39.
        const QPointF centre = QRectF(exit->geometry()).center();
        EXPECT_NEAR(centre.x(), d.centre.x(), 1.0) << d.touch.x();
        EXPECT_NEAR(centre.y(), d.centre.y(), 1.0) << d.touch.y();
    }
    tools->exitFullScreen();
    inkora::test::runPending();
    EXPECT_FALSE(tools->isFullScreen());
    EXPECT_FALSE(nav->isNavigationBarHidden());
    EXPECT_FALSE(nav->isToolbarHidden());
    EXPECT_NE(tools->undo(), undoBefore); // both bars were built again
    EXPECT_EQ(nav->toolbar()->items().size(), 9);
}

TEST_F(ToolHelperTest, ThemeChangesRebuildTheBarsSetTheHighlightAndStoreTheTheme)
{
    start();
    for (qint64 theme : {kThemeLight, kThemeDark, kThemeLinen, kThemeModern}) {
        SCOPED_TRACE(theme);
        const auto before = tools->undo();
        SetInkoraTheme(theme);
        // The rebuild comes through the main queue, so the old item would still be found without
        // this.
        inkora::test::runPending();
        EXPECT_NE(tools->undo(), before);
        EXPECT_FALSE(tools->statusLabel()->text().isEmpty()); // the new label has the status text at once
        EXPECT_EQ(UserSettings::sharedInstance().currentTheme(), theme);
        ASSERT_TRUE(PickerScrollView::highlightColor());
        const platform::Color expected =
            theme == kThemeLight ? platform::Color::rgb(0.2, 0.6, 0.2, 1) : platform::Color::yellowColor();
        EXPECT_EQ(PickerScrollView::highlightColor()->toQColor(), expected.toQColor());
        EXPECT_EQ(nav->toolbar()->items().size(), 9);
    }
}

TEST_F(ToolHelperTest, TheIconPulsesOnceAfterAnUpdateUntilTappedOrRebuilt)
{
    start();
    // The pulse depends on this flag, so a home left over from an earlier run would fail here and
    // not further down.
    ASSERT_TRUE(AppConstants::newVersion()); // a fresh home is a first launch
    EXPECT_TRUE(tools->isIconPulsing());
    tools->scribbletButtonTapped();
    inkora::test::runPending();
    EXPECT_FALSE(tools->isIconPulsing());
    // The what's-new page, sized for a pad, with Done on the left.
    auto& popups = PopupManager::sharedInstance();
    ASSERT_TRUE(popups.isModalVisible());
    platform::ViewController* shown = popups.modals().last().get();
    // The page may be shown inside a navigation controller, which is unwrapped first.
    if (auto* wrap = qobject_cast<platform::NavigationController*>(shown))
        shown = wrap->topViewController();
    auto* page = qobject_cast<WebViewViewController*>(shown);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->url().toString(), AppConstants::appWebLink() + "/InkoraWhatsNew?app=1&width=500");
    EXPECT_EQ(page->title(), "What's New in " + AppConstants::appName());
    EXPECT_EQ(page->analyticsKey(), "WhatsNew");
    EXPECT_EQ(page->openInSafariStrings(), QStringList{"paypal"});
    ASSERT_TRUE(page->navigationItem().leftBarButtonItem());
    EXPECT_EQ(page->navigationItem().leftBarButtonItem()->systemItem(), platform::BarButtonItem::SystemItem::Done);
    page->navigationItem().leftBarButtonItem()->trigger();
    inkora::test::runFor(1.0);
    EXPECT_FALSE(popups.isModalVisible());
    // Building the toolbar is where a pulse could begin again; the one for this process has been
    // used.
    tools->setupToolbar();
    EXPECT_FALSE(tools->isIconPulsing()); // never twice in one process
}

TEST_F(ToolHelperTest, RefreshFromSettingsFollowsZoomingOutAndTheGrid)
{
    start();
    auto& s = UserSettings::sharedInstance();
    auto* scroll = qobject_cast<ImageScrollView*>(main()->scrollView()->widget());
    ASSERT_TRUE(scroll);
    s.setAllowZoomingOut(false);
    s.setGridMode(2);
    tools->refreshFromSettings();
    EXPECT_FALSE(scroll->allowZoomingOut());
    // Edge padding is the opposite of zooming out: on while zooming out is forbidden, off once it
    // is allowed.
    EXPECT_TRUE(scroll->padEdges());
    // Forbidding it may raise the minimum, and a scale left below that would be out of range.
    EXPECT_GE(scroll->zoomScale(), scroll->minimumZoomScale());
    EXPECT_EQ(main()->drawHelper()->drawableImage()->gridMode(), 2);
    s.setAllowZoomingOut(true);
    tools->refreshFromSettings();
    EXPECT_TRUE(scroll->allowZoomingOut());
    EXPECT_FALSE(scroll->padEdges());
}

TEST_F(ToolHelperTest, SwipeUpOpensNothingWhileAModeHasPushedItsItems)
{
    start();
    // The tool panel is not here yet, so only the guard is visible: a pushed
    // set makes the wrapper stacked and the swipe is ignored.
    tools->toolbar()->pushItems({Helpers::flexSpace()}, false);
    EXPECT_TRUE(tools->toolbar()->stacked());
    tools->swipedUp(); // must not throw or change the bar
    // The bar still shows the one pushed item, so the swipe neither opened a panel nor replaced
    // the set.
    EXPECT_EQ(nav->toolbar()->items().size(), 1);
    tools->toolbar()->popItemsAnimated(false);
    EXPECT_EQ(nav->toolbar()->items().size(), 9);
}

TEST_F(ToolHelperTest, TheSettingsButtonOpensTheSettingsScreenAndRefreshesOnClose)
{
    start();
    auto& s = UserSettings::sharedInstance();
    tools->settingsTapped();
    inkora::test::runPending();
    auto& popups = PopupManager::sharedInstance();
    ASSERT_TRUE(popups.isModalVisible());
    // Changed while the screen is open. The canvas can take it over only through the refresh that
    // follows closing, which is what the last check looks for.
    s.setGridMode(1);
    auto* screen = qobject_cast<BaseTableViewController*>(popups.modals().last().get());
    if (!screen) {
        // Wrapped in a navigation controller for its title.
        auto* wrap = qobject_cast<platform::NavigationController*>(popups.modals().last().get());
        ASSERT_TRUE(wrap);
        screen = qobject_cast<BaseTableViewController*>(wrap->topViewController());
    }
    ASSERT_TRUE(screen);
    screen->doneTapped();
    inkora::test::runFor(1.0);
    EXPECT_FALSE(popups.isModalVisible());
    EXPECT_EQ(main()->drawHelper()->drawableImage()->gridMode(), 1);
}

// The same button is dragged and clicked, so the press must be told from the drag: moving it keeps
// full screen on, a click without movement ends it.
TEST_F(ToolHelperTest, DraggingTheExitButtonMovesItAndAPressWithoutADragLeavesFullScreen)
{
    start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(delegate->window()));
    tools->goFullScreen();
    inkora::test::runPending();
    QPushButton* exit = tools->exitFullScreenButton();
    ASSERT_TRUE(exit);
    QWidget* view = main()->view();
    // A drag from the button's middle to the view's top-left corner.
    const QPointF from(32, 32);
    mouse(exit, QEvent::MouseButtonPress, from);
    for (int i = 1; i <= 10; ++i) {
        // The button moves under the pointer, so each target is fixed in the view and turned into
        // the button's own coordinates anew. The steps go from (180, 180) for i = 1 to (0, 0) for
        // i = 10, where the limit holds the centre at (40, 40).
        const QPointF target = exit->mapFromGlobal(view->mapToGlobal(QPointF(200 - i * 20, 200 - i * 20)));
        mouse(exit, QEvent::MouseMove, target);
    }
    mouse(exit, QEvent::MouseButtonRelease, exit->mapFromGlobal(view->mapToGlobal(QPointF(0, 0))));
    inkora::test::runPending();
    ASSERT_TRUE(tools->isFullScreen()); // the drag did not leave full screen
    EXPECT_NEAR(QRectF(exit->geometry()).center().x(), 40, 1.0);
    EXPECT_NEAR(QRectF(exit->geometry()).center().y(), 40, 1.0);
    inkora::test::grabAndSave(delegate->window(), "toolbar_full_screen.png");

    QTest::mouseClick(exit, Qt::LeftButton, {}, QPoint(32, 32));
    inkora::test::runFor(1.0);
    EXPECT_FALSE(tools->isFullScreen());
    EXPECT_FALSE(nav->isToolbarHidden());
}

// Sends keys to the window and expects them to obey the same enabled state as the bar buttons.
TEST_F(ToolHelperTest, DesktopKeysRunTheBarsCommandsGatedLikeTheButtons)
{
    UserSettings::sharedInstance().setCurrentTool(0);
    start();
    QWidget* window = delegate->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->activateWindow();
    inkora::test::runPending();
    // Settles after each key, because undo and redo are finished only when the undo manager is
    // idle.
    auto key = [this, window](int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(window, Qt::Key(k), mods);
        settle();
    };
    // A first-start message would take the first key (as it takes the first press).
    PopupManager::sharedInstance().dismissPopupsAnimated(false);
    settle();
    stroke(0.4);
    const int painted = opaqueOnRow(0.4);
    ASSERT_GT(painted, 10);

    // A greyed undo button: Ctrl+Z does nothing either.
    tools->setUndoEnabled(false);
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(opaqueOnRow(0.4), painted);
    // Same key, same drawing, only the button's state differs, so the next press shows that the
    // state alone held it back.
    tools->setUndoEnabled(true);
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(opaqueOnRow(0.4), 0);
    // Redo has two shortcuts, this one and Ctrl+Y below; an undo between them gives the second
    // something to redo.
    key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(opaqueOnRow(0.4), painted);
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(opaqueOnRow(0.4), 0);
    key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(opaqueOnRow(0.4), painted);

    // Escape belongs to others until the screen is full; F11 goes in and out.
    key(Qt::Key_Escape);
    EXPECT_FALSE(tools->isFullScreen());
    key(Qt::Key_F11);
    EXPECT_TRUE(tools->isFullScreen());
    key(Qt::Key_Escape);
    EXPECT_FALSE(tools->isFullScreen());
    // Two presses in a row, in and out again, leave the bars in place for the zoom keys.
    key(Qt::Key_F11);
    key(Qt::Key_F11);
    EXPECT_FALSE(tools->isFullScreen());

    // Zoom in and out step by step, and back to 100 %.
    auto* scroll = dynamic_cast<ImageScrollView*>(main()->scrollView()->widget());
    ASSERT_TRUE(scroll);
    // From here on this name hides the fixture's start().
    const double start = scroll->zoomScale();
    key(Qt::Key_Plus, Qt::ControlModifier);
    const double in1 = scroll->zoomScale();
    // Plus and Equal both zoom in, so the shortcut also works on keyboards where plus needs Shift.
    key(Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_GT(in1, start);
    EXPECT_GT(scroll->zoomScale(), in1);
    key(Qt::Key_Minus, Qt::ControlModifier);
    // Two steps in and one out must land on the first step again, so a step out exactly reverses a
    // step in.
    EXPECT_NEAR(scroll->zoomScale(), in1, 1e-9);
    key(Qt::Key_0, Qt::ControlModifier);
    // 100 % may lie outside the allowed range. With a minimum of 1.2, for instance, the expected
    // scale is 1.2.
    EXPECT_NEAR(scroll->zoomScale(), std::clamp(1.0, scroll->minimumZoomScale(), scroll->maximumZoomScale()), 1e-9);
}
