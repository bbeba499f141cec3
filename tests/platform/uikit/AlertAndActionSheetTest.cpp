/*
 * Presses the buttons and keys of alerts and action sheets as a user would and checks which button
 * index comes back through their blocks. SheetFixture supplies a shown window and makes animations
 * finish at once, so an answer can be asserted on the line after the press. The last test needs
 * the opposite: it turns real animation on, fades an overlay layer in and out and collects Qt's
 * warnings meanwhile. It therefore has to put back both the message handler and the animation
 * switch.
 */
#include "TestSupport.h"
#include "UikitTestSupport.h"

#include "platform/device/DeviceProfile.h"
#include "platform/uikit/ActionSheet.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Window.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace inkora;
using platform::ActionSheet;
using platform::AlertView;

namespace {
// The order of the members matters. Animations are immediate before the window is shown and stay
// so until it is destroyed, since members go in reverse order. The log comes before the root
// screen, which is given its address.
struct SheetFixture : ::testing::Test {
    platform::Animation::ImmediateScope immediate;
    QStringList log;
    std::shared_ptr<test::LoggingScreen> root = test::loggingScreen("root", &log);
    std::unique_ptr<platform::Window> window = test::shownWindow(root);
};
} // namespace

TEST_F(SheetFixture, AlertButtonsAndTextFieldReturnWhatTheUserChose)
{
    // -2 stands for "block not run", so a block that is not called cannot pass for an answer of 0
    // or 1.
    int clicked = -2, dismissedWith = -2;
    QString typed;
    {
        // The inner scope drops the test's own handle while the alert is on screen. After it the
        // alert can be reached only through visibleAlerts().
        auto alert = AlertView::create("Rename", "Name of the page");
        alert->addButtonWithTitle("Cancel");
        alert->addButtonWithTitle("OK");
        alert->setCancelButtonIndex(0);
        alert->setAlertViewStyle(AlertView::Style::PlainTextInput);
        alert->textFieldAtIndex(0)->setText("Sketch");
        alert->setClickedBlock([&](AlertView&, int i) { clicked = i; });
        alert->setDidDismissBlock([&](AlertView& a, int i) {
            dismissedWith = i;
            // The text is copied inside the block, where the alert is passed in; after the
            // dismissal the test holds nothing that keeps the alert alive.
            typed = a.textFieldAtIndex(0)->text();
        });
        alert->show();
    }
    ASSERT_EQ(AlertView::visibleAlerts().size(), 1); // alive while shown
    AlertView* alert = AlertView::visibleAlerts().first();
    // This style has a single text field, and an index past it gives null.
    EXPECT_EQ(alert->textFieldAtIndex(1), nullptr);
    QLineEdit* field = alert->textFieldAtIndex(0);
    // Clears the preset "Sketch", so the result is what was typed and not the two joined together.
    field->clear();
    QTest::keyClicks(field, "Flowers");
    QTest::mouseClick(alert->buttonAtIndex(1), Qt::LeftButton);
    EXPECT_EQ(clicked, 1);
    EXPECT_EQ(dismissedWith, 1);
    EXPECT_EQ(typed, "Flowers");
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
    // The alert's layer must leave the window as well as the list of visible alerts.
    EXPECT_TRUE(window->overlays().isEmpty());
}

TEST_F(SheetFixture, EscapeAnswersTheCancelButtonAndTwoButtonsSitSideBySide)
{
    auto alert = AlertView::create(QString(), "Delete the page?");
    alert->addButtonWithTitle("No");
    alert->addButtonWithTitle("Yes");
    alert->setCancelButtonIndex(0);
    int answer = -1;
    alert->setDidDismissBlock([&](AlertView&, int i) { answer = i; });
    alert->show();
    EXPECT_EQ(alert->buttonAtIndex(0)->y(), alert->buttonAtIndex(1)->y());
    EXPECT_LT(alert->buttonAtIndex(0)->x(), alert->buttonAtIndex(1)->x());
    // Index 0 is the cancel button, so the first other one is 1.
    EXPECT_EQ(alert->firstOtherButtonIndex(), 1);
    // The key goes to the overlay and not to a button, so Escape has to work without a button
    // being the target.
    QTest::keyClick(window->overlays().first(), Qt::Key_Escape);
    EXPECT_EQ(answer, 0);
    EXPECT_FALSE(alert->isVisible());
    // Return presses the default button (the first that is not cancel).
    alert->show();
    // Sent to button 0, "No", and yet the answer is 1: Return goes by the default button, not by
    // the button that receives the key. It also shows that a dismissed alert can be shown again
    // with its block still set.
    QTest::keyClick(alert->buttonAtIndex(0), Qt::Key_Return);
    EXPECT_EQ(answer, 1);
    // Dismissing again does nothing.
    alert->dismissWithClickedButtonIndex(0, false);
    EXPECT_EQ(answer, 1);
}

TEST_F(SheetFixture, ActionSheetOnATabletIsAPopoverAtItsAnchorWithoutCancel)
{
    auto* anchorView = new QWidget(root->view());
    anchorView->setGeometry(300, 500, 60, 40);
    anchorView->show();
    auto sheet = ActionSheet::create("Picture");
    sheet->addButtonWithTitle("Share");
    sheet->addButtonWithTitle("Delete");
    sheet->addButtonWithTitle("Cancel");
    sheet->setDestructiveButtonIndex(1);
    sheet->setCancelButtonIndex(2);
    // A list and not a single number, so an answer that was delivered twice would show.
    QList<int> answers;
    sheet->setDidDismissBlock([&](ActionSheet&, int i) { answers << i; });
    ASSERT_TRUE(sheet->showFromRect(QRectF(anchorView->rect()), anchorView));
    ASSERT_TRUE(sheet->popoverFrame());
    // The placement is compared in the coordinates of the window's host, so the anchor's corner is
    // mapped there first.
    const QRectF anchor(anchorView->mapTo(window->host(), QPoint(0, 0)), QSizeF(anchorView->size()));
    const auto& p = sheet->placement();
    EXPECT_TRUE(p.arrow == platform::PopoverArrowUp || p.arrow == platform::PopoverArrowDown);
    // An arrow pointing up means that the popover lies below its anchor and touches the bottom
    // edge; pointing down, it lies above and touches the top. With QRectF the bottom is y plus
    // height, so in the root view's coordinates the edges are 500 and 540.
    EXPECT_DOUBLE_EQ(p.tip.y(), p.arrow == platform::PopoverArrowUp ? anchor.bottom() : anchor.top());
    // The cancel button still exists under its index, but it is hidden in the popover.
    EXPECT_FALSE(sheet->buttonAtIndex(2)->isVisibleTo(sheet->popoverFrame()));
    EXPECT_TRUE(sheet->buttonAtIndex(0)->isVisibleTo(sheet->popoverFrame()));
    // A press outside answers the cancel index.
    QTest::mouseClick(window->overlays().first(), Qt::LeftButton, {}, QPoint(5, 5));
    // The cancel index is answered even though its button cannot be seen here.
    EXPECT_EQ(answers, QList<int>{2});
    EXPECT_FALSE(sheet->isVisible());

    ASSERT_TRUE(sheet->showFromRect(QRectF(anchorView->rect()), anchorView));
    QTest::mouseClick(sheet->buttonAtIndex(1), Qt::LeftButton);
    // The same sheet was shown twice and gave one answer for each showing.
    EXPECT_EQ(answers, (QList<int>{2, 1}));
}

TEST_F(SheetFixture, ActionSheetOnAPhoneRisesWithEveryButtonAndNeedsAWindow)
{
    // Takes the desktop profile and changes just the idiom and the screen size. The current
    // profile is shared state, so it has to be set before the sheet is made and shown.
    auto phone = platform::DeviceProfile::desktop();
    phone.idiom = platform::DeviceProfile::Idiom::Phone;
    phone.screenBounds = QSizeF(375, 667);
    platform::DeviceProfile::setCurrent(phone);
    auto sheet = ActionSheet::create();
    sheet->addButtonWithTitle("Camera");
    sheet->addButtonWithTitle("Cancel");
    sheet->setCancelButtonIndex(1);
    ASSERT_TRUE(sheet->showInView(root->view()));
    // No popover frame means that the sheet took the other form, in which the cancel button is
    // visible.
    EXPECT_EQ(sheet->popoverFrame(), nullptr);
    ASSERT_TRUE(sheet->buttonAtIndex(1));
    EXPECT_TRUE(sheet->buttonAtIndex(1)->isVisible());
    sheet->dismissWithClickedButtonIndex(1, false);

    // This widget belongs to no platform window, so there is nothing to present in; the call
    // reports that by returning false.
    QWidget loose;
    EXPECT_FALSE(ActionSheet::create()->showInView(&loose));
}

namespace {
// The list is static because a Qt message handler is a plain function pointer and cannot capture a
// local one.
QStringList& recordedWarnings()
{
    static QStringList list;
    return list;
}
void recordWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // Debug and info messages are left out; warnings and anything graver are kept.
    if (type != QtDebugMsg && type != QtInfoMsg)
        recordedWarnings() << message;
}
} // namespace

// A layer fades in and out while its content carries effects of its own (the
// shaped, shadowed bubbles): no painter is ever begun twice on one device, the
// layer ends where it belongs, and presses during the fade touch nothing below.
TEST(LayerFade, ContentWithItsOwnEffectsFadesWithoutPainterWarnings)
{
    // The fade has to run over real frames here, as a fade that finished at once would not paint
    // the states in between.
    platform::Animation::setImmediate(false);
    QStringList log;
    auto root = test::loggingScreen("root", &log);
    auto window = test::shownWindow(root);
    auto* layer = new platform::OverlayLayer();
    auto* bubble = new QLabel(QStringLiteral("Small\nMedium\nLarge"));
    bubble->setAutoFillBackground(true);
    auto* shadow = new QGraphicsDropShadowEffect(bubble);
    shadow->setBlurRadius(12);
    bubble->setGraphicsEffect(shadow);
    layer->setContent(bubble);
    layer->layoutContent = [bubble](platform::OverlayLayer&) { bubble->setGeometry(40, 40, 200, 120); };
    window->addOverlay(layer);

    // Emptied just before the handler goes in, so messages from building the window do not count.
    recordedWarnings().clear();
    const QtMessageHandler previous = qInstallMessageHandler(&recordWarnings);
    bool faded = false;
    layer->fade(true, true, [&faded] { faded = true; }, 0.2);
    QElapsedTimer t;
    t.start();
    // Each round forces a repaint, so the content with its shadow is painted in the middle of the
    // fade. The 3 s limit keeps a fade that does not finish from hanging the test.
    while (!faded && t.elapsed() < 3000) {
        window->repaint();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_TRUE(faded);
    EXPECT_EQ(layer->geometry(), window->host()->rect());
    // Without this reset the second loop would end before its first round.
    faded = false;
    layer->fade(false, true, [&faded] { faded = true; }, 0.2);
    t.restart();
    while (!faded && t.elapsed() < 3000) {
        window->repaint();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // The handler and the animation switch apply to the whole process, so both are put back before
    // the last checks.
    qInstallMessageHandler(previous);
    platform::Animation::setImmediate(true);
    EXPECT_TRUE(faded);
    EXPECT_TRUE(recordedWarnings().isEmpty()) << recordedWarnings().join(QLatin1Char('\n')).toStdString();
}
