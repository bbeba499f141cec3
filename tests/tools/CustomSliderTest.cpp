/*
 * Tests the slider, the typed input behind it and the size picker built on it. Clicks and drags
 * change the value and emit valueChanged, while setValue() from code moves the slider silently. A
 * third click hands the slider to the shared input handler, which opens an alert, parses the typed
 * text and writes the pinned result back. The handler and the list of alerts are shared between
 * tests, so a test that opens an alert has to close it again.
 */
#include "PixelProbe.h"
#include "TestSupport.h"

#include "platform/uikit/AlertView.h"
#include "platform/uikit/Animation.h"
#include "platform/uikit/ViewHelpers.h"
#include "settings/Theme.h"
#include "ui/BaseLabel.h"
#include "ui/CustomSlider.h"
#include "ui/SizePicker.h"
#include "ui/SliderManualInputHandler.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace inkora;

namespace {

// The slider is a child of the widget and is deleted with it, so the pointer is only for access.
// The constructor sets the dark theme, so a test that wants another one must set it after creating
// this.
struct Window {
    QWidget window;
    CustomSlider* slider;
    Window()
    {
        SetInkoraTheme(2);
        window.resize(400, 200);
        slider = new CustomSlider(QRectF(20, 60, 300, 44), false, &window);
        window.show();
    }
};

// The button index decides between cancelling and confirming. An alert left open would make the
// handler ignore the next request, and later tests would fail.
void closeAlerts(int button)
{
    for (auto* a : platform::AlertView::visibleAlerts())
        a->dismissWithClickedButtonIndex(button, false);
}

} // namespace

TEST(CustomSlider, TypedInputGoesToTheProgramsHandler)
{
    SetInkoraTheme(2);
    EXPECT_EQ(CustomSlider::sliderManualInputProtocol(), &SliderManualInputHandler::sharedInstance());
}

TEST(CustomSlider, TripleClickResetsOnSecondAndAsksOnThird)
{
    platform::Animation::ImmediateScope immediate;
    Window w;
    CustomSlider* s = w.slider;
    s->setText(QStringLiteral("Offset"));
    s->setMinimumValue(-100);
    s->setMaximumValue(100);
    s->setValue(40);
    s->attachDoubleTapToReset();
    QSignalSpy changed(s, &CustomSlider::valueChanged);
    // The value 40 in −100 to 100 puts the thumb at about 70% of the track, so a point 5 pixels
    // from the right end misses it and the clicks do not start a drag.
    const QPoint beside(int(s->width()) - 5, s->height() / 2); // away from the thumb
    QTest::mouseClick(s, Qt::LeftButton, {}, beside);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(s->value(), 40);
    QTest::mouseDClick(s, Qt::LeftButton, {}, beside); // the second click of the series
    EXPECT_EQ(s->value(), 0);
    // The reset counts as a user's change and emits once, unlike setValue().
    ASSERT_EQ(changed.count(), 1);
    EXPECT_TRUE(platform::AlertView::visibleAlerts().isEmpty());
    QTest::mouseClick(s, Qt::LeftButton, {}, beside); // third: typed input
    ASSERT_EQ(platform::AlertView::visibleAlerts().size(), 1);
    auto* alert = platform::AlertView::visibleAlerts().front();
    EXPECT_EQ(alert->title(), QStringLiteral("Offset (-100 - 100)"));
    EXPECT_EQ(alert->textFieldAtIndex(0)->text(), QStringLiteral("0"));
    // The whole number is selected, so typing replaces it.
    EXPECT_EQ(alert->textFieldAtIndex(0)->selectedText(), QStringLiteral("0"));
    // A second request while the alert is open is ignored.
    SliderManualInputHandler::sharedInstance().showManualInputForSlider(s);
    EXPECT_EQ(platform::AlertView::visibleAlerts().size(), 1);
    // Cancel sends nothing.
    closeAlerts(alert->cancelButtonIndex());
    // Still the one signal from the reset.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(SliderManualInputHandler::sharedInstance().isEditing());
}

TEST(CustomSlider, TypedInputIsDecimalTextPinned)
{
    // Text is read as far as it forms a decimal number: "7,5" stops at the comma and gives 7,
    // "0x10" stops at the x and gives 0. Text without a number, nan and inf included, gives 0. The
    // result is then pinned, so "-3" becomes 0 and the overflowing "1e999" becomes 100.
    struct Case {
        const char* typed;
        float expected;
    } cases[] = {
        {"150abc", 100}, {"abc", 0},    {"", 0},      {"42.5", 42.5f}, {"-3", 0},  {"7,5", 7},
        {"nan", 0},      {"inf", 0},    {"0x10", 0},  {"1e1", 10},     {"1e999", 100}, {" 12 ", 12},
    };
    Window w;
    CustomSlider* s = w.slider;
    s->setMinimumValue(0);
    s->setMaximumValue(100);
    for (const Case& c : cases) {
        // 50 is none of the expected results, so a case whose input was never applied cannot pass.
        s->setValue(50);
        // Created after setValue() and anew for each case, so the count covers just the typed
        // input.
        QSignalSpy changed(s, &CustomSlider::valueChanged);
        SliderManualInputHandler::sharedInstance().showManualInputForSlider(s);
        ASSERT_EQ(platform::AlertView::visibleAlerts().size(), 1);
        auto* alert = platform::AlertView::visibleAlerts().front();
        // No text was set on this slider, so the title is the bare range without brackets.
        EXPECT_EQ(alert->title(), QStringLiteral("0 - 100"));
        EXPECT_EQ(alert->textFieldAtIndex(0)->text(), QStringLiteral("50"));
        alert->textFieldAtIndex(0)->setText(QString::fromUtf8(c.typed));
        closeAlerts(alert->firstOtherButtonIndex());
        EXPECT_EQ(s->value(), c.expected) << c.typed;
        EXPECT_EQ(changed.count(), 1) << c.typed;
    }
    EXPECT_EQ(SliderManualInputHandler::shortestText(0.5f), QStringLiteral("0.5"));
    EXPECT_EQ(SliderManualInputHandler::shortestText(10.0f), QStringLiteral("10"));
    // 0.1f widened to double is 0.10000000149…, so the text has to be made from the float's own
    // precision.
    EXPECT_EQ(SliderManualInputHandler::shortestText(0.1f), QStringLiteral("0.1"));
}

TEST(CustomSlider, SliderClosedUnderTheAlertGetsNothing)
{
    Window w;
    // Allocated separately so that it can be deleted under the open alert. Deleting a child also
    // removes it from its parent, so the window does not delete it again.
    auto* s = new CustomSlider(QRectF(0, 0, 200, 44), false, &w.window);
    s->setMinimumValue(0.01f);
    s->setMaximumValue(1);
    s->setText(QStringLiteral("Opacity"));
    SliderManualInputHandler::sharedInstance().showManualInputForSlider(s);
    ASSERT_EQ(platform::AlertView::visibleAlerts().size(), 1);
    auto* alert = platform::AlertView::visibleAlerts().front();
    // The title shows whole numbers, so the minimum of 0.01 appears as 0.
    EXPECT_EQ(alert->title(), QStringLiteral("Opacity (0 - 1)"));
    delete s;
    alert->textFieldAtIndex(0)->setText(QStringLiteral("0.5"));
    closeAlerts(alert->firstOtherButtonIndex()); // no crash, nothing applied
    // The editing state has to end even though the slider is gone, or the handler would refuse
    // later requests.
    EXPECT_FALSE(SliderManualInputHandler::sharedInstance().isEditing());
}

TEST(CustomSlider, DragReportsAndShowsNumberCodeDoesNot)
{
    platform::Animation::ImmediateScope immediate;
    Window w;
    CustomSlider* s = w.slider;
    s->setMinimumValue(0);
    s->setMaximumValue(1);
    QSignalSpy changed(s, &CustomSlider::valueChanged);
    s->setValue(0.25f);
    EXPECT_EQ(changed.count(), 0);
    // The number is kept up to date even while it is hidden.
    EXPECT_EQ(s->numberLabel()->text(), QStringLiteral("0.25"));
    EXPECT_TRUE(s->numberLabel()->isHidden());
    s->setValue(7); // pinned
    EXPECT_EQ(s->value(), 1);
    s->setValue(0);
    // Read after the value is set, because the thumb's place depends on it.
    const QPoint thumb = s->thumbRect().center().toPoint();
    QTest::mousePress(s, Qt::LeftButton, {}, thumb);
    EXPECT_TRUE(s->isTracking());
    EXPECT_FALSE(s->numberLabel()->isHidden());
    // Built by hand so that the event carries the left button as held, which makes it a drag and
    // not a hover.
    QMouseEvent move(QEvent::MouseMove, QPointF(thumb + QPoint(140, 0)), s->mapToGlobal(QPointF(thumb + QPoint(140, 0))),
                     Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(s, &move);
    // The slider is 300 wide and the thumb travels at most that, so 140 pixels are at least 0.46
    // of the range.
    EXPECT_GT(s->value(), 0.4f);
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(s->numberLabel()->text(), QString::asprintf("%.2f", double(s->value())));
    test::grabAndSave(&w.window, QStringLiteral("slider_dragged_dark.png"));
    QTest::mouseRelease(s, Qt::LeftButton, {}, thumb + QPoint(140, 0));
    EXPECT_TRUE(s->numberLabel()->isHidden()); // faded out (animations immediate)
    // The touch area reaches 22 points above and below the thumb.
    const QRectF t = s->touchRect();
    EXPECT_NEAR(t.height(), s->thumbRect().height() + 44, 1e-9);
    // Accepts 39.5 to 56.5: a thumb of about 28 plus 10 on either side.
    EXPECT_NEAR(s->thumbRect().width(), 28 + 20, 8.5);
}

TEST(CustomSlider, TheNumberSitsBesideTheThumbAndCanBeRead)
{
    platform::Animation::ImmediateScope immediate;
    for (qint64 theme : {qint64(kThemeLight), qint64(kThemeDark)}) {
        // Both ends and a place near the middle, as the number could run out of the slider at the
        // ends.
        for (float start : {0.0f, 0.45f, 1.0f}) {
            SCOPED_TRACE(testing::Message() << "theme " << theme << " value " << start);
            Window w;
            // Has to follow the construction of Window, which sets the dark theme itself.
            SetInkoraTheme(theme);
            test::runPending();
            CustomSlider* s = w.slider;
            s->setValue(start);
            const QPoint thumb = s->thumbRect().center().toPoint();
            QTest::mousePress(s, Qt::LeftButton, {}, thumb);
            // At 1.0 the thumb can only go left, so the drag turns round there.
            const QPoint to = thumb + QPoint(start > 0.5f ? -30 : 30, 0);
            QMouseEvent move(QEvent::MouseMove, QPointF(to), s->mapToGlobal(QPointF(to)), Qt::LeftButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(s, &move);
            ASSERT_FALSE(s->numberLabel()->isHidden());
            // Whole within the slider, clear of the thumb (which keeps moving with it).
            const QRect label = s->numberLabel()->geometry();
            EXPECT_TRUE(s->rect().contains(label)) << label.x() << "," << label.y();
            // thumbRect() is 10 wider on each side than what is drawn, so that margin is taken off
            // before testing for overlap.
            const QRectF knob(s->thumbRect().adjusted(10, 0, -10, 0)); // the drawn thumb
            EXPECT_FALSE(QRectF(label).intersects(knob));
            // White figures on a dark pill.
            const QImage shot = s->grab().toImage();
            // Trims the ends and edges, so that colours from around the pill do not enter the
            // measurement.
            const QRect inside = label.adjusted(12, 4, -12, -4);
            // Both colours come from the grabbed picture, so the check covers what was really
            // painted and not what a palette says.
            const QColor pill = test::dominantColor(shot, inside);
            const QColor figures = test::strongestInk(shot, pill, inside);
            EXPECT_GE(platform::style::contrastRatio(figures, pill), 7.0)
                << pill.name().toStdString() << " " << figures.name().toStdString();
            test::grabAndSave(&w.window, QStringLiteral("slider_number_%1_%2").arg(theme).arg(int(start * 100)));
            QTest::mouseRelease(s, Qt::LeftButton, {}, to);
        }
    }
}

TEST(SizePicker, PreviewFollowsValue)
{
    SetInkoraTheme(2);
    SizePicker p(QRectF(0, 0, 320, 60));
    EXPECT_EQ(p.value(), 10);
    EXPECT_EQ(p.slider()->minimumValue(), 1);
    EXPECT_EQ(p.slider()->maximumValue(), 100);
    EXPECT_EQ(p.sizeView()->boundsSize(), QSizeF(10, 10));
    p.setValue(2);
    // The preview stops shrinking before the value does: 2 is shown as 3 × 3, while 10 above is
    // shown at its true size.
    EXPECT_EQ(p.sizeView()->boundsSize(), QSizeF(3, 3));
    EXPECT_EQ(p.sizeView()->cornerRadius(), 1);
    p.setValue(40);
    // Centred 55 from the right edge, at x 265, and at half the height of 60. The slider ends at x
    // 210, clear of that centre.
    EXPECT_EQ(p.sizeView()->center(), QPointF(320 - 55, 30));
    EXPECT_EQ(p.slider()->geometry(), QRect(10, 5, 200, 50));
    ASSERT_TRUE(p.sizeView()->image());
    p.setSizeTintColor(platform::Color::rgb(1, 0, 0, 1));
    // The picture must already carry the new tint without another setValue(). The middle pixel
    // avoids the blended rim.
    const QImage im = p.sizeView()->image()->uprightQImage();
    const QColor c = im.pixelColor(im.width() / 2, im.height() / 2);
    EXPECT_GT(c.red(), 200);
    EXPECT_LT(c.green(), 40);
}
