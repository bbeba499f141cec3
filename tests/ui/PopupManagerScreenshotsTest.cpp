// Pictures of what the popup manager puts on screen, checked for their main
// features and saved for a look.
#include "TestSupport.h"
#include "platform/uikit/UikitTestSupport.h"

#include "platform/uikit/Application.h"
#include "platform/foundation/Strings.h"
#include "platform/uikit/Bars.h"
#include "platform/uikit/ViewHelpers.h"
#include "ui/PopupManager.h"
#include "ui/ToastView.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace inkora;

namespace {

// A plain tinted page, so popups stand out in the saved pictures.
class ColouredScreen : public platform::ViewController {
protected:
    void viewDidLoad() override { platform::view::setBackgroundColor(view(), QColor("#d9e4ec")); }
};

class ListScreen : public platform::ViewController {
protected:
    void viewDidLoad() override
    {
        auto* l = new QVBoxLayout(view());
        for (const char* t : {"Pen", "Eraser", "Spray", "Chalk"})
            l->addWidget(new QLabel(QString::fromLatin1(t)));
        platform::view::setBackgroundColor(view(), Qt::white);
    }
};

// Members are built before the constructor body runs, in the order declared: the window needs
// root, so root stands above it, and on the way out the window goes first.
struct ShotFixture : ::testing::Test {
    ShotFixture()
    {
        test::useVirtualClock();
        // The application object is shared between tests, so the fixture makes it active itself
        // instead of relying on what ran before.
        platform::Application::sharedApplication().becomeActive();
        // The anchor rectangles in the tests are chosen for this size.
        window->resize(800, 600);
        QApplication::processEvents();
    }
    platform::Animation::ImmediateScope immediate;
    std::shared_ptr<ColouredScreen> root = platform::ViewController::create<ColouredScreen>();
    std::unique_ptr<platform::Window> window = test::shownWindow(root);
    PopupManager& pm = PopupManager::sharedInstance();

    QWidget* anchorAt(QRect r)
    {
        auto* a = new QLabel("Anchor", root->view());
        a->setGeometry(r);
        a->setAlignment(Qt::AlignCenter);
        a->setStyleSheet("background: #3b6e99; color: white;");
        // A child added to a parent that is already visible stays hidden until it is shown.
        a->show();
        return a;
    }
};

} // namespace

TEST_F(ShotFixture, ErrorAlert)
{
    pm.setSupportEmail("support@example.org");
    pm.showError(platform::Error{"D", 3, "The server did not answer.", {}});
    // Exactly one alert must be up, and the check has to stop the test on failure because first()
    // needs a non-empty list.
    ASSERT_EQ(platform::AlertView::visibleAlerts().size(), 1);
    QWidget* panel = platform::AlertView::visibleAlerts().first()->panel();
    ASSERT_TRUE(panel && panel->isVisible());
    test::grabAndSave(window.get(), "popup_error_alert.png");
}

TEST_F(ShotFixture, ActionSheetAtAView)
{
    QWidget* a = anchorAt({600, 60, 90, 36});
    auto sheet = pm.showActionSheet(platform::Anchor(a), "Page", QStringList{"Share", "Duplicate", platform::localized("Delete")},
                                    {}, true);
    // Moves the virtual clock on, without real waiting, before the animated popup is looked at.
    test::runFor(0.11);
    ASSERT_TRUE(sheet && sheet->isVisible());
    // The anchor spans y = 60 to 96 in a window 600 high, so the room is below it: the sheet hangs
    // under the anchor and its arrow points up.
    EXPECT_EQ(sheet->placement().arrow, unsigned(platform::PopoverArrowUp));
    test::grabAndSave(window.get(), "popup_action_sheet.png");
}

TEST_F(ShotFixture, PopoverWithItsArrow)
{
    QWidget* a = anchorAt({80, 420, 90, 36});
    auto list = platform::ViewController::create<ListScreen>();
    auto popover = pm.showPopoverWithViewController(list, platform::Anchor(a), 220, 160, {}, true);
    test::runFor(0.11);
    ASSERT_TRUE(popover && popover->isPopoverVisible());
    // The side is left open here; it is enough that one was chosen, and the tip check below ties
    // it to the anchor.
    EXPECT_NE(popover->arrowDirection(), unsigned(platform::PopoverArrowUnknown));
    // The arrow points at the anchor.
    const QRectF anchorInHost = platform::view::convertRect(QRectF(a->rect()), a, window->host());
    // The tip is in the host's coordinates, hence the conversion above. The margin of 2 turns the
    // 90 × 36 anchor into 94 × 40, so a tip on the edge or just outside it still passes.
    EXPECT_TRUE(anchorInHost.adjusted(-2, -2, 2, 2).contains(popover->placement().tip));
    test::grabAndSave(window.get(), "popup_popover.png");
}

TEST_F(ShotFixture, Toast)
{
    pm.showToast("Saved to the sketchbook");
    auto toasts = root->view()->findChildren<ToastView*>();
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_LT(toasts.first()->geometry().top(), 30) << "at the top";
    test::grabAndSave(window.get(), "popup_toast.png");
    // Longer than a toast stays up, counted on the virtual clock.
    test::runFor(3.5);
    // Running the clock does not by itself carry out deleteLater(); without this flush a toast
    // that has finished could still be found among the children.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(root->view()->findChildren<ToastView*>().isEmpty());
}

TEST_F(ShotFixture, TwoToastsShowOneAfterTheOther)
{
    pm.showToast("Saved to the sketchbook");
    pm.showToast("Copied to the clipboard");
    // Lists visible toasts, so one that exists but is still waiting its turn is left out.
    auto shown = [&] {
        QStringList texts;
        for (ToastView* t : root->view()->findChildren<ToastView*>())
            if (t->isVisible())
                texts << t->text();
        return texts;
    };
    // Comparing the whole list also proves that the second toast is not up yet.
    EXPECT_EQ(shown(), QStringList{"Saved to the sketchbook"});
    test::grabAndSave(window.get(), "popup_toast_first_of_two.png");
    test::runFor(3.5);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The second toast's time starts when it appears. Had it started with the call, it would be
    // over by now along with the first.
    EXPECT_EQ(shown(), QStringList{"Copied to the clipboard"});
    auto toasts = root->view()->findChildren<ToastView*>();
    // This counts hidden toasts too, so the first must be deleted and not merely hidden.
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_LT(toasts.first()->geometry().top(), 30) << "in the place of the first";
    test::grabAndSave(window.get(), "popup_toast_second_of_two.png");
    // A second full period, 7 s in all, after which the queue must be empty.
    test::runFor(3.5);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(root->view()->findChildren<ToastView*>().isEmpty());
}
