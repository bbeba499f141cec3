// The platform's gesture recognisers fed with real Qt mouse and wheel events.
#include "TestSupport.h"

#include "platform/foundation/Dispatch.h"
#include "platform/uikit/GestureRecognizer.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>

using namespace inkora;
using namespace inkora::platform;
using State = GestureRecognizerState;

namespace {

// Sends one left-button event straight to the widget. sendEvent returns after the event has been
// handled, so states can be checked on the next line. As in real Qt events, a move names no
// changed button, and a release reports no button as still held.
void mouse(QWidget* w, QEvent::Type type, const QPointF& p)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, p, w->mapToGlobal(p), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
// No virtual time passes between press and release, so this is as short as a tap can be.
void click(QWidget* w, const QPointF& p)
{
    mouse(w, QEvent::MouseButtonPress, p);
    mouse(w, QEvent::MouseButtonRelease, p);
}

} // namespace

TEST(GestureRecognizer, SingleTapWaitsForTheDoubleTapToFail)
{
    test::useVirtualClock();
    QWidget view;
    view.resize(200, 200);
    std::vector<std::string> log;
    auto* single = new TapGestureRecognizer([&](GestureRecognizer&) { log.push_back("single"); });
    auto* dbl = new TapGestureRecognizer([&](GestureRecognizer&) { log.push_back("double"); });
    dbl->numberOfTapsRequired = 2;
    // Makes the single tap depend on the double: it may fire only after the double tap has failed.
    single->requireGestureRecognizerToFail(dbl);
    addGestureRecognizer(&view, single);
    addGestureRecognizer(&view, dbl);

    click(&view, QPointF(10, 10));
    EXPECT_TRUE(log.empty()) << "held while a second tap may come";
    // Long enough for the double tap to give up waiting for its second tap, which lets the held
    // single tap through.
    test::runFor(0.5);
    EXPECT_EQ(log, std::vector<std::string>{"single"});
    // The position of the tap can still be asked for after the wait, when the finger is long gone.
    EXPECT_EQ(single->locationInView(&view), QPointF(10, 10));

    log.clear();
    click(&view, QPointF(20, 20));
    test::runFor(0.1);
    // The second click comes 0.1 s later and 2 points away, close enough in time and place to
    // count as the same double tap.
    click(&view, QPointF(22, 20));
    EXPECT_EQ(log, std::vector<std::string>{"double"});
    // Runs on for a second, so a single tap that was merely held back would still show up in the
    // log.
    test::runFor(1.0);
    EXPECT_EQ(log, std::vector<std::string>{"double"}) << "the single tap failed with the double";

    // Moving too far is no tap.
    log.clear();
    mouse(&view, QEvent::MouseButtonPress, QPointF(50, 50));
    // A move of 20 points between press and release rules out both taps.
    mouse(&view, QEvent::MouseMove, QPointF(70, 50));
    mouse(&view, QEvent::MouseButtonRelease, QPointF(70, 50));
    test::runFor(1.0);
    EXPECT_TRUE(log.empty());
}

TEST(GestureRecognizer, LongPressBeginsAfterItsDuration)
{
    test::useVirtualClock();
    QWidget view;
    view.resize(200, 200);
    std::vector<State> states;
    // The action is called for each state it reports, so the list shows the whole course of the
    // gesture. Failing does not call it, as the early release below shows.
    auto* lp = new LongPressGestureRecognizer([&](GestureRecognizer& g) { states.push_back(g.state()); });
    lp->minimumPressDuration = 1.0;
    addGestureRecognizer(&view, lp);
    mouse(&view, QEvent::MouseButtonPress, QPointF(30, 30));
    test::runFor(0.9);
    EXPECT_TRUE(states.empty());
    // 0.9 s and 0.2 s make 1.1 s, just past the required 1.0 s, with no event sent in between: the
    // timer alone begins the gesture.
    test::runFor(0.2);
    EXPECT_EQ(states, std::vector<State>{State::Began});
    // Once the press has begun, a move of 30 points changes it and no longer makes it fail.
    mouse(&view, QEvent::MouseMove, QPointF(60, 30));
    mouse(&view, QEvent::MouseButtonRelease, QPointF(60, 30));
    EXPECT_EQ(states, (std::vector<State>{State::Began, State::Changed, State::Ended}));
    // Released early: nothing.
    states.clear();
    mouse(&view, QEvent::MouseButtonPress, QPointF(30, 30));
    // Half of the required time. The second that runs after the release shows that the timer was
    // dropped with it.
    test::runFor(0.5);
    mouse(&view, QEvent::MouseButtonRelease, QPointF(30, 30));
    test::runFor(1.0);
    EXPECT_TRUE(states.empty());
}

TEST(GestureRecognizer, PanPreventsAnotherUnlessSimultaneous)
{
    test::useVirtualClock();
    QWidget parent;
    parent.resize(300, 300);
    auto* child = new QWidget(&parent);
    child->setGeometry(50, 50, 200, 200);
    std::vector<std::string> log;
    // Just the Began state is logged, so one entry stands for one recognised gesture.
    auto* pan = new PanGestureRecognizer([&](GestureRecognizer& g) {
        if (g.state() == State::Began)
            log.push_back("pan");
    });
    auto* press = new LongPressGestureRecognizer([&](GestureRecognizer& g) {
        if (g.state() == State::Began)
            log.push_back("press");
    });
    addGestureRecognizer(child, pan);
    addGestureRecognizer(&parent, press); // an ancestor's recogniser sees the child's touches
    mouse(child, QEvent::MouseButtonPress, QPointF(10, 10));
    // 5 points from the press are too few to start a pan; the next move, 20 points from it, is
    // enough.
    mouse(child, QEvent::MouseMove, QPointF(15, 10));
    EXPECT_EQ(pan->state(), State::Possible) << "below the hysteresis";
    mouse(child, QEvent::MouseMove, QPointF(30, 10));
    EXPECT_EQ(pan->state(), State::Began);
    // Translation counts from where the pan began, not from the press, so a dragged object does
    // not jump by the distance already covered.
    EXPECT_EQ(pan->translationInView(child), QPointF(0, 0));
    mouse(child, QEvent::MouseMove, QPointF(40, 14));
    // From (30, 10) to (40, 14) is (10, 4).
    EXPECT_EQ(pan->translationInView(child), QPointF(10, 4));
    EXPECT_EQ(press->state(), State::Failed) << "the long press gave way to the pan";
    mouse(child, QEvent::MouseButtonRelease, QPointF(40, 14));
    // Gives the long press time to fire if it had not really failed.
    test::runFor(2);
    EXPECT_EQ(log, std::vector<std::string>{"pan"});

    // Allowed together, the long press still begins while the pan waits for movement.
    log.clear();
    // Set on the long press alone: the consent of one of the two is enough.
    press->shouldRecognizeSimultaneously = [](GestureRecognizer&, GestureRecognizer&) { return true; };
    mouse(child, QEvent::MouseButtonPress, QPointF(10, 10));
    // Long enough for the long press to begin while the finger is still. The later move of 30
    // points from the press then starts the pan, hence the order "press", "pan".
    test::runFor(0.6);
    mouse(child, QEvent::MouseMove, QPointF(12, 10));
    mouse(child, QEvent::MouseMove, QPointF(40, 10));
    mouse(child, QEvent::MouseButtonRelease, QPointF(40, 10));
    EXPECT_EQ(log, (std::vector<std::string>{"press", "pan"}));
}

TEST(GestureRecognizer, WaitingRecognisersOutsideTheTouchStayReady)
{
    // Recognisers that wait for a pan to fail but never received the pan's touch (on a
    // sibling, or switched off meanwhile) are not in that sequence: the pan beginning
    // does not fail them, and they recognise their own touches afterwards.
    test::useVirtualClock();
    QWidget parent;
    parent.resize(300, 300);
    auto* dragged = new QWidget(&parent);
    dragged->setGeometry(0, 0, 100, 100);
    auto* sibling = new QWidget(&parent);
    sibling->setGeometry(150, 150, 100, 100);
    std::vector<std::string> log;
    auto* pan = new PanGestureRecognizer([&](GestureRecognizer& g) {
        if (g.state() == State::Began)
            log.push_back("pan");
    });
    auto* tap = new TapGestureRecognizer([&](GestureRecognizer& g) {
        if (g.state() == State::Ended)
            log.push_back("tap");
    });
    auto* off = new PanGestureRecognizer([&](GestureRecognizer& g) {
        if (g.state() == State::Began)
            log.push_back("off");
    });
    addGestureRecognizer(dragged, pan);
    addGestureRecognizer(sibling, tap);
    addGestureRecognizer(&parent, off);
    // Both waiting recognisers depend on the same pan, but for different reasons neither takes
    // part in its touch: one sits on a sibling, the other is switched off.
    tap->requireGestureRecognizerToFail(pan);
    off->requireGestureRecognizerToFail(pan);
    // Its view is the parent of the dragged widget, so while enabled it would receive that
    // widget's touches too.
    off->setEnabled(false);
    // The second round shows that the first left nothing behind in any of the three recognisers.
    for (int round = 0; round < 2; ++round) {
        log.clear();
        mouse(dragged, QEvent::MouseButtonPress, QPointF(10, 10));
        mouse(dragged, QEvent::MouseMove, QPointF(40, 10));
        mouse(dragged, QEvent::MouseButtonRelease, QPointF(40, 10));
        EXPECT_EQ(tap->state(), State::Possible) << round;
        click(sibling, QPointF(20, 20));
        test::runFor(0.5);
        off->setEnabled(true);
        // (120, 20) lies outside both children, which cover 0 to 100 and 150 to 250 in each
        // direction, so this drag belongs to the parent alone.
        mouse(&parent, QEvent::MouseButtonPress, QPointF(120, 20));
        mouse(&parent, QEvent::MouseMove, QPointF(160, 20));
        mouse(&parent, QEvent::MouseButtonRelease, QPointF(160, 20));
        // Switched off again before the next round drags the child.
        off->setEnabled(false);
        EXPECT_EQ(log, (std::vector<std::string>{"pan", "tap", "off"})) << round;
    }
}

TEST(GestureRecognizer, WheelPansAndCtrlWheelPinches)
{
    test::useVirtualClock();
    QWidget view;
    view.resize(200, 200);
    std::vector<State> panStates, pinchStates;
    auto* pan = new PanGestureRecognizer([&](GestureRecognizer& g) { panStates.push_back(g.state()); });
    pan->acceptsWheel = true;
    // A wheel turn has no touches, so this minimum must not keep it from panning.
    pan->minimumNumberOfTouches = 2;
    auto* pinch = new PinchGestureRecognizer([&](GestureRecognizer& g) { pinchStates.push_back(g.state()); });
    addGestureRecognizer(&view, pan);
    addGestureRecognizer(&view, pinch);
    // Imitates a plain mouse wheel: no pixel distance and no scroll phase, just an angle, where
    // 120 is one notch.
    auto wheel = [&](QPoint angle, Qt::KeyboardModifiers mods) {
        const QPointF at(100, 100);
        QWheelEvent e(at, view.mapToGlobal(at), QPoint(), angle, Qt::NoButton, mods, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view, &e);
    };
    wheel(QPoint(0, -120), Qt::NoModifier);
    wheel(QPoint(0, -120), Qt::NoModifier);
    // Two notches of -120 give -80, that is 40 points for each notch.
    EXPECT_EQ(pan->translationInView(&view), QPointF(0, -80));
    // A wheel without phases sends nothing when it stops, so the pan ends by itself after a short
    // pause.
    test::runFor(0.3);
    EXPECT_EQ(panStates, (std::vector<State>{State::Began, State::Changed, State::Changed, State::Ended}));
    EXPECT_TRUE(pinchStates.empty());

    wheel(QPoint(0, 120), Qt::ControlModifier);
    // One notch up multiplies the scale by 1.25.
    EXPECT_DOUBLE_EQ(pinch->scale(), 1.25);
    wheel(QPoint(0, -240), Qt::ControlModifier);
    // Two notches down divide by 1.25 twice, that is by 1.5625, which leaves 0.8.
    EXPECT_DOUBLE_EQ(pinch->scale(), 1.25 / 1.5625);
    EXPECT_EQ(pinch->locationInView(&view), QPointF(100, 100));
    test::runFor(0.5);
    EXPECT_EQ(pinchStates.back(), State::Ended);
    // Still the four states from the plain wheel turns above.
    EXPECT_EQ(panStates.size(), 4u) << "Ctrl+wheel does not scroll";
}

TEST(GestureRecognizer, SwipeInAnAllowedDirection)
{
    test::useVirtualClock();
    QWidget view;
    view.resize(300, 300);
    int swipes = 0;
    auto* swipe = new SwipeGestureRecognizer([&](GestureRecognizer&) { ++swipes; });
    swipe->direction = SwipeGestureRecognizer::Left;
    addGestureRecognizer(&view, swipe);
    // The way is split into two moves, so the recogniser sees movement under way and not a single
    // jump.
    auto drag = [&](QPointF from, QPointF to) {
        mouse(&view, QEvent::MouseButtonPress, from);
        mouse(&view, QEvent::MouseMove, (from + to) / 2);
        mouse(&view, QEvent::MouseMove, to);
        mouse(&view, QEvent::MouseButtonRelease, to);
    };
    // 80 points to the left with a drift of 4 downwards still counts as left. The next drag is
    // just as long, so its direction is what rules it out.
    drag(QPointF(200, 100), QPointF(120, 104));
    EXPECT_EQ(swipes, 1);
    drag(QPointF(100, 100), QPointF(180, 100)); // right: not allowed
    EXPECT_EQ(swipes, 1);
}

// Two touches: a value set while the gesture runs is where it goes on from (the
// spread scales it, the turn adds to it), as a view does that keeps its own zoom.
TEST(GestureRecognizer, PinchAndRotationGoOnFromAValueSetDuringTheGesture)
{
    std::vector<double> scales, rotations; // outlive the view and its recognisers
    QWidget view;
    view.resize(400, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto* pinch = new PinchGestureRecognizer([&](GestureRecognizer& g) {
        auto& p = static_cast<PinchGestureRecognizer&>(g);
        // The value is set in the Began call, as a view would do that starts from its own zoom,
        // and is read back straight after. The first entry is therefore 3, not the spread measured
        // so far.
        if (g.state() == State::Began)
            p.setScale(3);
        scales.push_back(p.scale());
    });
    auto* rotation = new RotationGestureRecognizer([&](GestureRecognizer& g) {
        auto& r = static_cast<RotationGestureRecognizer&>(g);
        if (g.state() == State::Began)
            r.setRotation(1);
        rotations.push_back(r.rotation());
    });
    // Without this consent, whichever of the two began first would stop the other.
    rotation->shouldRecognizeSimultaneously = [](GestureRecognizer&, GestureRecognizer&) { return true; };
    addGestureRecognizer(&view, pinch);
    addGestureRecognizer(&view, rotation);
    // Places the two fingers opposite each other around (200, 200), so they are twice the radius
    // apart. The points are rounded to whole pixels, which is why the results are compared with a
    // tolerance.
    auto at = [](double radius, double angle, int i) {
        const double s = i == 0 ? -1 : 1;
        return (QPointF(200, 200) + s * radius * QPointF(std::cos(angle), std::sin(angle))).toPoint();
    };
    QPointingDevice* device = QTest::createTouchDevice();
    // Each statement is one touch event: the temporary sequence sends its points when it is
    // destroyed at the end of the statement, so both fingers arrive together.
    QTest::touchEvent(&view, device).press(0, at(50, 0, 0)).press(1, at(50, 0, 1));
    QTest::touchEvent(&view, device).move(0, at(60, 0.1, 0)).move(1, at(60, 0.1, 1)); // both begin
    QTest::touchEvent(&view, device).move(0, at(120, 0.4, 0)).move(1, at(120, 0.4, 1));
    QTest::touchEvent(&view, device).release(0, at(120, 0.4, 0)).release(1, at(120, 0.4, 1));
    ASSERT_GE(scales.size(), 3u);
    ASSERT_GE(rotations.size(), 3u);
    // Entry 0 is the beginning and entry 1 the next move. The radius grows from 60 to 120, which
    // doubles the value set at the beginning: 3 becomes 6.
    EXPECT_NEAR(scales[1], 3 * 120.0 / 60.0, 0.05);
    // The turn goes from 0.1 to 0.4 radians, and the difference of 0.3 is added to the 1 that was
    // set.
    EXPECT_NEAR(rotations[1], 1 + 0.3, 0.02);
    EXPECT_EQ(pinch->state(), State::Possible) << "reset after the end";
    // After the end the values go back to neutral, 1 for the scale and 0 for the rotation, so a
    // value has to be read in the callback while the gesture runs.
    EXPECT_EQ(pinch->scale(), 1.0);
    EXPECT_EQ(rotation->rotation(), 0.0);
}
