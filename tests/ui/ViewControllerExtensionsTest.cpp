/*
 * Runs the helpers that work on a view controller from outside: bar buttons, page tracking,
 * theming, keyboard focus, modality and popovers. Two small screens are the main subjects, one
 * that implements the hooks and records what reaches it, and one without hooks that shows the
 * defaults. A test hands a screen to a helper, then reads the result back from the screen's
 * navigation item, view, table or popover controller. The screen background and the notification
 * centre are shared between screens, so the tests that use them clear their changes.
 */
#include "TestSupport.h"

#include "platform/device/DeviceProfile.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Animation.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/ViewHelpers.h"
#include "platform/uikit/Window.h"
#include "ui/ViewControllerExtensions.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>

#include <gtest/gtest.h>

using namespace inkora;
using platform::ViewController;

namespace {

// Answers the hooks with fixed values and counts the actions it receives, so a test can tell that
// a helper reached the hook. The constructor argument picks between a plain and a grouped table.
class TableScreen : public ViewController, public ScreenHooks {
public:
    explicit TableScreen(bool plain) : m_plain(plain) {}
    int done = 0, cancelled = 0;
    // Starts as QSize(), which is -1 by -1, so an untouched footer differs from one that was set.
    QSize footer;
    // Null until the view loads; after that the view owns it as its parent.
    QListWidget* table = nullptr;
    void doneTapped() override { ++done; }
    void cancelTapped() override { ++cancelled; }
    bool cancelByDefault() const override { return true; }
    QString analyticsDescription() const override { return "Tables"; }
    QAbstractScrollArea* themedTableView() const override { return table; }
    bool isPlainTableStyle() const override { return m_plain; }
    void setTableFooterSpacer(const QSize& s) override { footer = s; }

protected:
    void viewDidLoad() override { table = new QListWidget(view()); }

private:
    bool m_plain;
};

// Has no hooks. The page view test expects this class's name as text, so renaming the class breaks
// that test.
class Plain : public ViewController {};

struct ExtFixture : ::testing::Test {
    platform::Animation::ImmediateScope immediate;
};

} // namespace

TEST_F(ExtFixture, DoneAndCancelButtonsSendTheScreensActions)
{
    auto screen = ViewController::create<TableScreen>(true);
    ViewControllerExtensions::addCancelButton(*screen);
    auto done = ViewControllerExtensions::addDoneButton(*screen);
    EXPECT_EQ(screen->navigationItem().rightBarButtonItem(), done);
    EXPECT_EQ(done->systemItem(), platform::BarButtonItem::SystemItem::Done);
    // The cancel button is expected on the left and the done button on the right. Each is
    // triggered once, so both counters must read 1.
    screen->navigationItem().leftBarButtonItem()->trigger();
    done->trigger();
    EXPECT_EQ(screen->cancelled, 1);
    EXPECT_EQ(screen->done, 1);
    auto titled = ViewControllerExtensions::addDoneButtonWithTitle(*screen, "Save");
    EXPECT_EQ(titled->title(), "Save");
    EXPECT_EQ(titled->style(), platform::BarButtonItem::Style::Done);
    // The titled button leads to the same hook as the system one, so the count goes from 1 to 2.
    titled->trigger();
    EXPECT_EQ(screen->done, 2);
    // A screen without hooks gets buttons that do nothing, and the defaults.
    auto plain = ViewController::create<Plain>();
    ViewControllerExtensions::addDoneButton(*plain)->trigger();
    EXPECT_FALSE(ViewControllerExtensions::cancelByDefault(*plain));
    EXPECT_TRUE(ViewControllerExtensions::cancelByDefault(*screen));
}

TEST_F(ExtFixture, PageViewCarriesTheDescriptionOrTheClassName)
{
    QStringList seen;
    auto& nc = platform::NotificationCenter::defaultCenter();
    // Registered under this, which is the key for the removal below. The lambda holds seen by
    // reference, so it must be removed before the test returns.
    nc.addObserver(ViewControllerExtensions::kPageViewNotification, this,
                   [&](const platform::Notification& n) { seen << n.userInfo.value("object").toString(); });
    auto table = ViewController::create<TableScreen>(false);
    auto plain = ViewController::create<Plain>();
    ViewControllerExtensions::trackPageView(*table);
    ViewControllerExtensions::trackPageView(*plain);
    nc.removeObserver(this);
    // The list is compared right after the two calls, so the notifications have to be delivered at
    // once and in order.
    EXPECT_EQ(seen, (QStringList{"Tables", "Plain"}));
}

TEST_F(ExtFixture, SetupThemePaintsOpaqueViewsAndCleansTables)
{
    // The background applies to screens themed afterwards. With none set, black is expected as the
    // fallback.
    ViewControllerExtensions::setScreenBackground(std::nullopt);
    auto plainTable = ViewController::create<TableScreen>(true);
    // The table is still null here. Theming has to load the view before it asks for the table, or
    // the scroll bar would keep its default policy.
    ViewControllerExtensions::setupTheme(*plainTable);
    EXPECT_EQ(plainTable->view()->palette().color(QPalette::Window), QColor(Qt::black));
    EXPECT_EQ(plainTable->footer, QSize(1, 20));
    EXPECT_EQ(plainTable->table->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(plainTable->edgesForExtendedLayout(), 0);
    EXPECT_FALSE(plainTable->automaticallyAdjustsScrollViewInsets());

    // A grouped table hides its indicators but gets no footer.
    auto grouped = ViewController::create<TableScreen>(false);
    ViewControllerExtensions::setScreenBackground(QBrush(QColor(240, 236, 228)));
    ViewControllerExtensions::setupTheme(*grouped);
    // Still the initial value, so the footer hook was not called for a grouped table.
    EXPECT_EQ(grouped->footer, QSize());
    EXPECT_EQ(grouped->table->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(grouped->view()->palette().color(QPalette::Window), QColor(240, 236, 228));

    auto clear = ViewController::create<Plain>();
    platform::view::setOpaque(clear->view(), false);
    // Read after the view stops being opaque, so the comparison covers theming alone. The brush
    // set above is still active, so an opaque view would have changed colour.
    const QColor before = clear->view()->palette().color(QPalette::Window);
    ViewControllerExtensions::setupTheme(*clear);
    EXPECT_EQ(clear->view()->palette().color(QPalette::Window), before);
    // Clears the shared background, so that later tests do not inherit the brush.
    ViewControllerExtensions::setScreenBackground(std::nullopt);
}

TEST_F(ExtFixture, ResigningSkipsWebViewsAndStopsAtTheResponder)
{
    platform::Window window;
    auto root = ViewController::create<Plain>();
    window.setRootViewController(root);
    window.show();
    auto* web = new QWidget(root->view());
    platform::view::setIsWebView(web, true);
    auto* inWeb = new QLineEdit(web);
    auto* field = new QLineEdit(root->view());
    // Children added to a view that is already visible stay hidden until shown, and Qt does not
    // give focus to a hidden widget. The field inside web appears along with it.
    web->show();
    field->show();
    inWeb->setFocus();
    EXPECT_EQ(ViewControllerExtensions::findFirstResponder(root->view()), inWeb);
    // Finding a responder reports a field inside a web view, but resigning passes over it, so the
    // field keeps its focus.
    ViewControllerExtensions::findFirstResponderAndResign(root->view());
    EXPECT_TRUE(platform::view::isFirstResponder(inWeb));
    field->setFocus();
    // Takes the controller rather than a view. The focused field lies outside the web view this
    // time, so it has to give up focus and leave no responder behind.
    ViewControllerExtensions::dismissKeyboard(*root);
    EXPECT_FALSE(platform::view::isFirstResponder(field));
    EXPECT_EQ(ViewControllerExtensions::findFirstResponder(root->view()), nullptr);
    // Null is accepted; the call only has to return.
    ViewControllerExtensions::findFirstResponderAndResign(nullptr);
}

TEST_F(ExtFixture, IsModalForPresentedScreensAndRootsOfPresentedNavigation)
{
    platform::Window window;
    auto root = ViewController::create<Plain>();
    window.setRootViewController(root);
    window.show();
    auto loose = ViewController::create<Plain>();
    EXPECT_FALSE(ViewControllerExtensions::isModal(*loose));
    auto inner = ViewController::create<Plain>();
    auto nav = ViewController::create<platform::NavigationController>(inner);
    // Being inside a navigation controller is not enough. The same screen turns modal below, once
    // its controller is presented, with nothing changed on the screen itself.
    EXPECT_FALSE(ViewControllerExtensions::isModal(*inner));
    root->presentViewController(nav, false);
    EXPECT_TRUE(ViewControllerExtensions::isModal(*inner));
    EXPECT_TRUE(ViewControllerExtensions::isModal(*nav));
    // The screen that presents is not modal; only what it presents is.
    EXPECT_FALSE(ViewControllerExtensions::isModal(*root));
    // The keyboard rule of a navigation controller is its top screen's.
    inner->setModalPresentationStyle(platform::ModalPresentationStyle::FormSheet);
    EXPECT_TRUE(ViewControllerExtensions::disablesAutomaticKeyboardDismissal(*nav));
}

TEST_F(ExtFixture, PopoverLookTakesEachAnchorKind)
{
    // Empty, because only its address is compared. It is declared before the screens, so it is
    // destroyed after them.
    struct Watch : platform::PopoverPresentationDelegate {} delegate;
    QWidget parent;
    auto* button = new QWidget(&parent);
    button->setGeometry(10, 20, 30, 40);
    auto item = platform::BarButtonItem::withTitle("Share");

    // Makes a fresh screen for each anchor, so nothing set by an earlier case can satisfy a later
    // one. The style is set before the helper runs, since the helper acts on popovers alone.
    auto popoverScreen = [] {
        auto s = ViewController::create<Plain>();
        s->setModalPresentationStyle(platform::ModalPresentationStyle::Popover);
        return s;
    };
    auto a = popoverScreen();
    // A view as anchor is turned into its parent plus its frame there: the button at (10, 20),
    // sized 30 by 40, gives just that rectangle in parent.
    ViewControllerExtensions::applyPopoverWithAnchor(*a, platform::Anchor(button), &delegate);
    EXPECT_EQ(a->popoverPresentationController()->sourceView(), &parent);
    EXPECT_EQ(a->popoverPresentationController()->sourceRect(), QRectF(10, 20, 30, 40));
    EXPECT_EQ(a->popoverPresentationController()->delegate(), &delegate);
    EXPECT_EQ(platform::view::cornerRadius(a->view()), 12.0);
    EXPECT_EQ(platform::view::borderWidth(a->view()), 1.0);

    auto b = popoverScreen();
    ViewControllerExtensions::applyPopoverWithAnchor(*b, platform::Anchor(item), &delegate);
    EXPECT_EQ(b->popoverPresentationController()->barButtonItem(), item);

    auto c = popoverScreen();
    // A rectangle is given in the coordinates of its own view, so the button itself is the source
    // and the numbers pass through unchanged.
    ViewControllerExtensions::applyPopoverWithAnchor(*c, platform::Anchor::fromRect(QRectF(1, 2, 3, 4), button),
                                                     &delegate);
    EXPECT_EQ(c->popoverPresentationController()->sourceView(), button);
    EXPECT_EQ(c->popoverPresentationController()->sourceRect(), QRectF(1, 2, 3, 4));

    // A dictionary entry of the wrong type counts as missing.
    auto d = popoverScreen();
    // A string stands where a rectangle belongs, and a number where a view belongs. Both fall back
    // to the empty value, with no failure.
    ViewControllerExtensions::applyPopoverWithAnchor(
        *d, platform::Anchor(QVariantMap{{"Rect", "not a rect"}, {"View", 5}}), &delegate);
    EXPECT_EQ(d->popoverPresentationController()->sourceRect(), QRectF());
    EXPECT_EQ(d->popoverPresentationController()->sourceView(), nullptr);

    // Any other style, or a system before 8, is left alone.
    auto sheet = ViewController::create<Plain>();
    sheet->setModalPresentationStyle(platform::ModalPresentationStyle::FormSheet);
    ViewControllerExtensions::applyPopoverWithAnchor(*sheet, platform::Anchor(button), &delegate);
    // A radius of 0, against 12 for the popovers above, shows that no look was applied.
    EXPECT_EQ(platform::view::cornerRadius(sheet->view()), 0.0);
    auto old = platform::DeviceProfile::desktop();
    // The style of the next screen is still Popover, so the version alone keeps the anchor from
    // being set.
    old.systemVersion = "7.1";
    platform::DeviceProfile::setCurrent(old);
    auto e = popoverScreen();
    ViewControllerExtensions::applyPopoverWithAnchor(*e, platform::Anchor(button), &delegate);
    EXPECT_EQ(e->popoverPresentationController()->sourceView(), nullptr);
}
