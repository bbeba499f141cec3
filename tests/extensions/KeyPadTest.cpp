// The key pads with the virtual clock: presses on touch-down, repeat, slide
// rests, shift and the stretched layout, driven by real mouse and touch events.
#include "TestSupport.h"

#include "extensions/KeyboardView.h"
#include "platform/foundation/Dispatch.h"
#include "platform/uikit/Animation.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace inkora;
using namespace inkora::test;

namespace {

// Fixture that logs each press the pad reports into one list, as text or "#" plus code, followed
// by "@" and the seconds since start. A single comparison of that list therefore checks what was
// pressed, in which order and when.
class KeyPad : public ::testing::Test {
protected:
    void SetUp() override
    {
        useVirtualClock();
        // The cast is unchecked, so the name passed to load must be the one that yields a letter
        // pad. The pad has no parent widget and belongs to the unique_ptr.
        letters.reset(static_cast<KeyboardLetterView*>(KeyboardView::load(QStringLiteral("KeyboardLetterView"))));
        ASSERT_NE(letters, nullptr);
        letters->textBlock = [this](const QString& t) { pressed << QStringLiteral("%1@%2").arg(t).arg(now()); };
        letters->specialBlock = [this](qint64 c) { pressed << QStringLiteral("#%1@%2").arg(c).arg(now()); };
        letters->show();
    }
    QString now() const { return QString::number(platform::Dispatch::now() - start, 'f', 1); }
    QPointF centre(const QString& text) const
    {
        // A text no key shows gives a point outside the pad, so the event hits no key. centreOfTag
        // has no such fallback and needs a tag that exists.
        KeyboardButtonView* k = letters->keyWithText(text);
        return k ? QRectF(k->geometry()).center() : QPointF(-1, -1);
    }
    QPointF centreOfTag(int tag) const { return QRectF(letters->keyWithTag(tag)->geometry()).center(); }
    void mouse(QEvent::Type type, QPointF p)
    {
        // Qt's convention: a move names no button but reports the left one as held, while a
        // release names the left button and reports none held. sendEvent delivers at once, so a
        // test can check the pad's state on the next line.
        QMouseEvent e(type, p, letters->mapToGlobal(p), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(letters.get(), &e);
    }

    platform::Animation::ImmediateScope immediate;
    std::unique_ptr<KeyboardLetterView> letters;
    QStringList pressed;
    // Taken before SetUp switches to the virtual clock, so a test that compares times must set it
    // again first.
    double start = platform::Dispatch::now();
};

} // namespace

TEST_F(KeyPad, HoldingDeleteRepeatsAndReturnDoesNot)
{
    start = platform::Dispatch::now();
    mouse(QEvent::MouseButtonPress, centreOfTag(3));
    // The press counts at 0.0, the first repeat comes after 0.5 s and the next ones 0.1 s apart:
    // 0.5, 0.6, 0.7. The release at 0.75 comes before a repeat at 0.8.
    runFor(0.75);
    mouse(QEvent::MouseButtonRelease, centreOfTag(3));
    // The extra second shows that the release ended the repeat.
    runFor(1.0);
    EXPECT_EQ(pressed, (QStringList{"#3@0.0", "#3@0.5", "#3@0.6", "#3@0.7"}));
    EXPECT_EQ(letters->highlightedKey(), nullptr);
    EXPECT_FALSE(letters->trailVisible());

    pressed.clear();
    start = platform::Dispatch::now();
    mouse(QEvent::MouseButtonPress, centreOfTag(5));
    runFor(2.0);
    mouse(QEvent::MouseButtonRelease, centreOfTag(5));
    EXPECT_EQ(pressed, QStringList{"#5@0.0"});
}

TEST_F(KeyPad, SlidingPressesAKeyOnlyAfterARest)
{
    start = platform::Dispatch::now();
    mouse(QEvent::MouseButtonPress, centre("a"));
    // Sliding onto s highlights it at once but logs nothing yet; the press waits for the rest.
    mouse(QEvent::MouseMove, centre("s"));
    EXPECT_TRUE(letters->keyWithText("s")->isHighlighted());
    EXPECT_TRUE(letters->trailVisible());
    runFor(0.1);
    mouse(QEvent::MouseMove, centre("d")); // across s in less than 0.2 s
    // The finger reaches d at 0.1 and the 0.2 s rest is over at 0.3, before the release at 0.35.
    runFor(0.25);
    mouse(QEvent::MouseButtonRelease, centre("d"));
    runFor(1.0);
    EXPECT_EQ(pressed, (QStringList{"a@0.0", "d@0.3"}));
}

TEST_F(KeyPad, ShiftAppliesToTheNextKeyOnly)
{
    ASSERT_NE(letters->leftShift, nullptr);
    ASSERT_NE(letters->rightShift, nullptr);
    const auto tap = [this](QPointF p) {
        mouse(QEvent::MouseButtonPress, p);
        mouse(QEvent::MouseButtonRelease, p);
    };
    tap(QRectF(letters->leftShift->geometry()).center());
    EXPECT_TRUE(letters->shiftOn());
    EXPECT_EQ(letters->rightShift->borderWidth(), 6); // the desktop is a tablet-class device
    // The first letter uses up the shift, so the second tap on the same key logs the small letter.
    tap(centre("Q"));
    tap(centre("q"));
    // Two taps in a row switch shift on and off again, which is why w stays small.
    tap(QRectF(letters->rightShift->geometry()).center());
    tap(QRectF(letters->rightShift->geometry()).center());
    tap(centre("w"));
    QStringList texts;
    // start was not set again in this test, so the times are cut off and only the order is
    // compared.
    for (const QString& p : pressed)
        texts << p.section(QLatin1Char('@'), 0, 0);
    EXPECT_EQ(texts, (QStringList{"#4", "Q", "q", "#4", "#4", "w"}));
    EXPECT_FALSE(letters->shiftOn());
    EXPECT_EQ(letters->rightShift->borderWidth(), 1);
}

TEST_F(KeyPad, KeysStretchWithThePadAndOnlyPrintableSingleUnitsRepeat)
{
    // Twice the original 320 × 200 layout, hence the factor 2 on both axes.
    letters->setFrame(QRectF(0, 0, 640, 400));
    for (KeyboardButtonView* key : letters->keys()) {
        const QRectF o = letters->originalFrame(key);
        EXPECT_EQ(key->geometry(), QRectF(o.x() * 2, o.y() * 2, o.width() * 2, o.height() * 2).toRect()) << key->text().toStdString();
    }
    letters->setFrame(QRectF(0, 0, 320, 216));
    KeyboardButtonView* q = letters->keyWithText("q");
    // Width and height scale separately: 320 keeps the width at 32, while 216 / 200 = 1.08 turns a
    // height of 50 into 54.
    EXPECT_EQ(q->geometry().width(), 32);
    EXPECT_EQ(q->geometry().height(), 54);

    KeyboardButtonView accented(QStringLiteral("é"));
    KeyboardButtonView plain(QStringLiteral("x"));
    KeyboardButtonView word(QStringLiteral("ab"));
    // The code decides here, not the caption: 7 repeats although its text is a whole word, 1 does
    // not.
    KeyboardButtonView space(QStringLiteral("space"), 7);
    KeyboardButtonView numbers(QStringLiteral("123"), 1);
    EXPECT_FALSE(KeyboardView::canRepeat(&accented));
    EXPECT_TRUE(KeyboardView::canRepeat(&plain));
    EXPECT_FALSE(KeyboardView::canRepeat(&word));
    EXPECT_TRUE(KeyboardView::canRepeat(&space));
    EXPECT_FALSE(KeyboardView::canRepeat(&numbers));
}

TEST_F(KeyPad, ASecondFingerTakesOverAndLiftingEitherStopsEverything)
{
    static QPointingDevice* device = QTest::createTouchDevice(); // kept until exit
    start = platform::Dispatch::now();
    QTest::touchEvent(letters.get(), device).press(0, centre("e").toPoint());
    runFor(0.1);
    // The first finger has to be listed as stationary, since a touch event describes all the
    // points still down.
    QTest::touchEvent(letters.get(), device).stationary(0).press(1, centre("r").toPoint());
    EXPECT_EQ(letters->highlightedKey(), letters->keyWithText("r"));
    runFor(0.7);
    QTest::touchEvent(letters.get(), device).stationary(0).release(1, centre("r").toPoint());
    EXPECT_EQ(letters->highlightedKey(), nullptr);
    // The first finger is still on e during this second; the list shows that e does not start
    // again.
    runFor(1.0);
    QTest::touchEvent(letters.get(), device).release(0, centre("e").toPoint());
    // e once (its repeat ended when r came), r at 0.1 and its repeats from 0.6.
    EXPECT_EQ(pressed, (QStringList{"e@0.0", "r@0.1", "r@0.6", "r@0.7", "r@0.8"}));
}
