// The drawing recogniser and the drawing tap recogniser, driven by real Qt events.
#include "CanvasInput.h"

#include "canvas/DrawGestureRecognizer.h"
#include "platform/device/DeviceProfile.h"
#include "tools/StylusHandler.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace inkora;
using namespace inkora::test;
using State = platform::GestureRecognizerState;

namespace {

// Records what the recogniser reports, so that a test can read it after sending its events. The
// callback holds `this` and writes to the members, so the object has to stay at one address; the
// QWidget member already rules out copying it.
struct Host {
    Host()
    {
        view.resize(400, 400);
        // The callback uses the `gesture` member that this same statement sets. That works because
        // no event can reach the recogniser before it is attached to the view below.
        gesture = new DrawGestureRecognizer([this](platform::GestureRecognizer& g) {
            states.push_back(g.state());
            // Copied at the moment of Began, since later moves change the location that the
            // recogniser returns.
            if (g.state() == State::Began) {
                keptAtBegin = gesture->preTouchPoints();
                beganAt = gesture->locationInView(&view);
            }
        });
        platform::addGestureRecognizer(&view, gesture);
        view.show();
    }
    QWidget view;
    DrawGestureRecognizer* gesture = nullptr;
    std::vector<State> states;
    std::vector<QPointF> keptAtBegin;
    QPointF beganAt;
};

// Replaces the profile for the whole process, so the tests that call this finish with
// resetToDesktop(); otherwise the next test would start with this idiom.
void useProfile(platform::DeviceProfile::Idiom idiom)
{
    platform::DeviceProfile p = platform::DeviceProfile::desktop();
    p.idiom = idiom;
    if (idiom == platform::DeviceProfile::Idiom::Phone)
        p.screenBounds = QSizeF(375, 667);
    platform::DeviceProfile::setCurrent(p);
}

} // namespace

TEST(DrawGesture, ThresholdDependsOnTheDevice)
{
    struct Case {
        platform::DeviceProfile::Idiom idiom;
        double distance;
        bool begins;
    };
    // A pair of distances on either side of each limit: 15.9 stays below 16 and 16.0 begins, so
    // reaching the threshold exactly is enough.
    const Case cases[] = {
        {platform::DeviceProfile::Idiom::Phone, 15.9, false},
        {platform::DeviceProfile::Idiom::Phone, 16.0, true},
        {platform::DeviceProfile::Idiom::Pad, 11.9, false},
        {platform::DeviceProfile::Idiom::Pad, 12.0, true},
    };
    for (const Case& c : cases) {
        // Set before the Host is built, so the idiom is in place whether the recogniser reads it
        // when created or at the first touch.
        useProfile(c.idiom);
        Host h;
        const QPointF start(100, 100);
        press(&h.view, start);
        move(&h.view, start + QPointF(c.distance, 0));
        EXPECT_EQ(h.gesture->state() == State::Began, c.begins) << c.distance;
        EXPECT_EQ(h.gesture->threshold(), c.idiom == platform::DeviceProfile::Idiom::Phone ? 16.0 : 12.0);
        release(&h.view, start + QPointF(c.distance, 0));
        // A touch that stays short ends silently: the callback gets no state at all, not even a
        // failure.
        EXPECT_EQ(h.states.empty(), !c.begins);
        if (c.begins) {
            EXPECT_EQ(h.states.back(), State::Ended);
        }
        EXPECT_EQ(h.gesture->state(), State::Possible) << "reset after the touch";
    }
    platform::DeviceProfile::resetToDesktop();
}

TEST(DrawGesture, KeepsThePointsBeforeItBegins)
{
    useProfile(platform::DeviceProfile::Idiom::Phone);
    Host h;
    EXPECT_EQ(h.gesture->locationInView(&h.view), QPointF(0, 0));
    // The short moves end 9 points from the touch-down, below 16. The move to 70 is 11 points from
    // the last one but 20 from the touch-down, so the distance must be measured from the start of
    // the touch.
    press(&h.view, QPointF(50, 50));
    move(&h.view, QPointF(53, 50));
    move(&h.view, QPointF(56, 50));
    move(&h.view, QPointF(59, 50));
    EXPECT_EQ(h.gesture->locationInView(&h.view), QPointF(0, 0)) << "(0, 0) before it began";
    move(&h.view, QPointF(70, 50));
    ASSERT_EQ(h.states, std::vector<State>{State::Began});
    const std::vector<QPointF> expected{{50, 50}, {53, 50}, {56, 50}, {59, 50}};
    EXPECT_EQ(h.keptAtBegin, expected) << "the touch-down point and the three short moves, not the 20-point one";
    EXPECT_EQ(h.beganAt, QPointF(70, 50));
    move(&h.view, QPointF(80, 50));
    // Releasing at the place of the last move adds Ended and no second Changed.
    release(&h.view, QPointF(80, 50));
    EXPECT_EQ(h.states, (std::vector<State>{State::Began, State::Changed, State::Ended}));
    platform::DeviceProfile::resetToDesktop();
}

TEST(DrawGesture, StylusBeginsAtOnceWithItsPressure)
{
    StylusHandler::setCurrentHandler(std::make_shared<TabletStylusHandler>());
    Host h;
    tablet(&h.view, QEvent::TabletPress, QPointF(30, 30), 0.4);
    // A pen begins after moving 1 point, where a finger needs 12 or 16. The pressure read below is
    // the 0.6 of this move, not the 0.4 of the press.
    tablet(&h.view, QEvent::TabletMove, QPointF(31, 30), 0.6);
    ASSERT_EQ(h.gesture->state(), State::Began);
    EXPECT_EQ(h.keptAtBegin, std::vector<QPointF>{QPointF(30, 30)});
    EXPECT_TRUE(h.gesture->isStylus());
    EXPECT_NEAR(h.gesture->stylusPressure(), 0.6, 1e-6);
    tablet(&h.view, QEvent::TabletRelease, QPointF(31, 30), 0);
    EXPECT_EQ(h.states.back(), State::Ended);
    // Null brings back the plain handler, and this has to happen before the second Host gets its
    // events.
    StylusHandler::setCurrentHandler(nullptr);

    // With the plain handler a mouse is never a stylus.
    Host m;
    press(&m.view, QPointF(30, 30));
    move(&m.view, QPointF(31, 30));
    EXPECT_EQ(m.gesture->state(), State::Possible);
    EXPECT_FALSE(m.gesture->isStylus());
    EXPECT_EQ(m.gesture->stylusPressure(), 1.0);
    release(&m.view, QPointF(31, 30));
}

TEST(DrawGesture, SecondFingerBeforeTheThresholdFailsIt)
{
    QPointingDevice* device = QTest::createTouchDevice();
    {
        Host h;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&h.view));
        QTest::touchEvent(&h.view, device).press(0, QPoint(100, 100));
        // A touchEvent() temporary sends its event when the statement ends, so each of these lines
        // is one event. This move covers 4 points, below either threshold.
        QTest::touchEvent(&h.view, device).move(0, QPoint(104, 100));
        // The resting finger is listed as stationary because a touch event carries the state of
        // the fingers still down.
        QTest::touchEvent(&h.view, device).stationary(0).press(1, QPoint(200, 200));
        EXPECT_TRUE(h.states.empty());
        // Both fingers now move 50 points, well past the threshold, yet nothing begins: the
        // failure lasts until the fingers lift.
        QTest::touchEvent(&h.view, device).move(0, QPoint(150, 100)).move(1, QPoint(250, 200));
        EXPECT_TRUE(h.states.empty()) << "failed: no stroke for a two-finger gesture";
        QTest::touchEvent(&h.view, device).release(0, QPoint(150, 100)).release(1, QPoint(250, 200));
        EXPECT_EQ(h.gesture->state(), State::Possible);
    }
    {
        // After the threshold a second finger is ignored.
        Host h;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&h.view));
        QTest::touchEvent(&h.view, device).press(0, QPoint(100, 100));
        QTest::touchEvent(&h.view, device).move(0, QPoint(130, 100));
        ASSERT_EQ(h.gesture->state(), State::Began);
        QTest::touchEvent(&h.view, device).stationary(0).press(1, QPoint(200, 200));
        QTest::touchEvent(&h.view, device).move(0, QPoint(140, 100)).stationary(1);
        // Lifting the first finger ends the stroke even though the second one is still down.
        QTest::touchEvent(&h.view, device).release(0, QPoint(140, 100)).stationary(1);
        EXPECT_EQ(h.states, (std::vector<State>{State::Began, State::Changed, State::Ended}));
        QTest::touchEvent(&h.view, device).release(1, QPoint(200, 200));
    }
}

TEST(DrawTapGesture, TellsStylusAndPressure)
{
    QWidget view;
    view.resize(200, 200);
    bool stylus = false;
    double pressure = 0;
    int taps = 0;
    auto* tap = new DrawTapGestureRecognizer([&](platform::GestureRecognizer& g) {
        auto& t = static_cast<DrawTapGestureRecognizer&>(g);
        ++taps;
        stylus = t.isStylus();
        pressure = t.stylusPressure();
    });
    platform::addGestureRecognizer(&view, tap);

    StylusHandler::setCurrentHandler(std::make_shared<TabletStylusHandler>());
    tablet(&view, QEvent::TabletPress, QPointF(20, 20), 0.7);
    // The tap takes the pressure of the release, 0.35, and not the 0.7 of the press.
    tablet(&view, QEvent::TabletRelease, QPointF(20, 20), 0.35);
    EXPECT_EQ(taps, 1);
    EXPECT_TRUE(stylus);
    EXPECT_NEAR(pressure, 0.35, 1e-6);

    // The same tablet events follow, so the changed answer comes from the installed handler and
    // not from the event type.
    StylusHandler::setCurrentHandler(nullptr); // the plain handler: no pen
    tablet(&view, QEvent::TabletPress, QPointF(20, 20), 0.7);
    tablet(&view, QEvent::TabletRelease, QPointF(20, 20), 0.35);
    EXPECT_EQ(taps, 2);
    EXPECT_FALSE(stylus);
    EXPECT_EQ(pressure, 1.0);
}
