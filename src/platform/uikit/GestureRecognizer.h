#pragma once
// Gesture recognisers in the manner of UIKit, fed by the desktop's input.
//
// A recogniser is attached to a view (addGestureRecognizer). Every mouse press with the
// left button, every tablet pen and every touch point becomes a Touch; a touch that
// begins in a view is delivered to the enabled recognisers of that view and of all its
// ancestors, and keeps going to those same recognisers until it ends. Recognisers move
// through UIKit's states (possible, began, changed, ended, cancelled, failed) and call
// their actions on every change except into possible and failed.
//
// Between recognisers: one that has begun (or recognised) makes every other engaged
// recogniser that is still possible fail, unless either side allows simultaneous
// recognition; a recogniser told to require another to fail holds its recognition
// until that one fails (and fails itself when that one recognises).
//
// Desktop input without touches: the wheel scrolls (pan recognisers with
// acceptsWheel), Ctrl+wheel and touchpad pinches zoom (pinch recognisers), touchpad
// rotation turns (rotation recognisers). Tablet pressure travels on the touch.
//
// Main thread only. Delays go through platform::Dispatch::mainAfter.
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QEvent;
class QWheelEvent;
class QNativeGestureEvent;
class QWidget;

namespace inkora::platform {

enum class GestureRecognizerState { Possible = 0, Began = 1, Changed = 2, Ended = 3, Cancelled = 4, Failed = 5 };

// A view whose coordinates are not its widget pixels: the canvas paints a document at a
// zoom, so one unit of its coordinates is contentScale() widget pixels.
class ContentScaledView {
public:
    virtual ~ContentScaledView() = default;
    virtual double contentScale() const = 0;
    virtual void setContentScale(double scale) = 0;
    // The view's own size in its coordinates (its bounds).
    virtual QSizeF contentSize() const = 0;
};

// A point given in global (screen) coordinates, in a view's coordinates (divided by the
// view's content scale when it has one).
QPointF convertFromGlobal(const QWidget* view, const QPointF& global);
QPointF convertToGlobal(const QWidget* view, const QPointF& point);

struct Touch {
    enum class Kind { Mouse, Tablet, Finger };
    enum class Phase { Began, Moved, Stationary, Ended, Cancelled };
    long long identifier = 0;
    Kind kind = Kind::Mouse;
    Phase phase = Phase::Began;
    QPointF globalPosition;
    QPointF previousGlobalPosition;
    double pressure = 1.0;
    double timestamp = 0;
    // The view the touch began in, and the input event that last moved it (valid only
    // while the event is being delivered).
    QPointer<QWidget> view;
    const QEvent* event = nullptr;

    QPointF locationInView(const QWidget* v) const { return convertFromGlobal(v, globalPosition); }
    QPointF previousLocationInView(const QWidget* v) const { return convertFromGlobal(v, previousGlobalPosition); }
    // In the coordinates of the top-level window the touch began in.
    QPointF locationInWindow() const;
};
using TouchPtr = std::shared_ptr<Touch>;
using TouchSet = std::vector<TouchPtr>;

class GestureRecognizer : public QObject {
    Q_OBJECT
public:
    using State = GestureRecognizerState;
    using Action = std::function<void(GestureRecognizer&)>;
    using PairPredicate = std::function<bool(GestureRecognizer& self, GestureRecognizer& other)>;

    explicit GestureRecognizer(Action action = {});
    ~GestureRecognizer() override;

    void addTarget(Action action);
    void removeAllTargets() { m_actions.clear(); }

    QWidget* view() const { return m_view; }
    State state() const { return m_state; }
    // Moves to a state with the rules above; subclasses call it from their touch handlers.
    void setState(State state);
    bool isEnabled() const { return m_enabled; }
    // Disabling cancels a gesture in progress and fails a possible one.
    void setEnabled(bool enabled);

    void requireGestureRecognizerToFail(GestureRecognizer* other);
    // Asked of either side when one recognises while the other is engaged.
    PairPredicate shouldRecognizeSimultaneously;
    // Asked when the recogniser is about to leave possible; NO makes it fail.
    std::function<bool(GestureRecognizer&)> shouldBegin;
    // Asked before a touch is delivered; NO keeps the touch from this recogniser.
    std::function<bool(GestureRecognizer&, const Touch&)> shouldReceiveTouch;

    // The centroid of the touches followed, in the view's coordinates (the last known
    // one after they have ended).
    virtual QPointF locationInView(const QWidget* view) const;
    QPointF locationOfTouch(int index, const QWidget* view) const;
    int numberOfTouches() const { return int(m_touches.size()); }
    const TouchSet& touches() const { return m_touches; }

    // --- what subclasses implement (the base keeps the touch list) ---
    virtual void touchesBegan(const TouchSet& touches);
    virtual void touchesMoved(const TouchSet& touches);
    virtual void touchesEnded(const TouchSet& touches);
    virtual void touchesCancelled(const TouchSet& touches);
    virtual void reset();
    // A discrete recogniser goes from possible straight to ended (recognised).
    virtual bool isDiscrete() const { return false; }
    // Desktop input; answer true when the event was used.
    virtual bool wheelEvent(QWheelEvent& event, QWidget* receiver);
    virtual bool nativeGestureEvent(QNativeGestureEvent& event, QWidget* receiver);

    // Feeds one input event as the dispatcher does (tests call it with made-up events
    // through QApplication::sendEvent instead; this is the shared entry).
    static bool dispatch(QWidget* receiver, QEvent* event);

protected:
    void fireActions();
    double now() const;
    // A gesture in progress is cancelled; one not yet begun fails.
    void cancelOrFail();
    static double distanceBetween(const QPointF& a, const QPointF& b);

private:
    friend void addGestureRecognizer(QWidget*, GestureRecognizer*);
    friend void removeGestureRecognizer(QWidget*, GestureRecognizer*);
    friend class GestureArena;
    bool canRecognizeNow();
    bool allowsSimultaneous(GestureRecognizer& other);
    void dependencyFailed();
    void dependencyRecognized();
    void applyState(State state);

    std::vector<Action> m_actions;
    QPointer<QWidget> m_view;
    State m_state = State::Possible;
    bool m_enabled = true;
    std::vector<QPointer<GestureRecognizer>> m_requireToFail;
    std::vector<QPointer<GestureRecognizer>> m_dependents;
    bool m_pending = false;
    State m_pendingState = State::Possible;
    TouchSet m_touches;
    QPointF m_lastGlobal;
    bool m_resetDue = false;
};

// The view owns the recogniser from here on (as its QObject child).
void addGestureRecognizer(QWidget* view, GestureRecognizer* recognizer);
void removeGestureRecognizer(QWidget* view, GestureRecognizer* recognizer);
std::vector<GestureRecognizer*> gestureRecognizers(const QWidget* view);

// One or more taps of a number of fingers. Fails when a touch moves more than
// allowableMovement points, when more fingers than required touch, or when the next
// tap of a multiple tap does not come within tapInterval seconds.
class TapGestureRecognizer : public GestureRecognizer {
    Q_OBJECT
public:
    using GestureRecognizer::GestureRecognizer;
    int numberOfTapsRequired = 1;
    int numberOfTouchesRequired = 1;
    double allowableMovement = 10.0;
    double tapInterval = 0.35;

    bool isDiscrete() const override { return true; }
    QPointF locationInView(const QWidget* view) const override;
    void touchesBegan(const TouchSet& touches) override;
    void touchesMoved(const TouchSet& touches) override;
    void touchesEnded(const TouchSet& touches) override;
    void touchesCancelled(const TouchSet& touches) override;
    void reset() override;

private:
    int m_taps = 0;
    int m_maxTouches = 0;
    int m_down = 0;
    QPointF m_startGlobal;
    QPointF m_tapGlobal;
    unsigned m_timer = 0;
};

// A press held for minimumPressDuration seconds without moving more than
// allowableMovement points; then changed with every move and ended when lifted.
class LongPressGestureRecognizer : public GestureRecognizer {
    Q_OBJECT
public:
    using GestureRecognizer::GestureRecognizer;
    double minimumPressDuration = 0.5;
    double allowableMovement = 10.0;
    int numberOfTouchesRequired = 1;

    void touchesBegan(const TouchSet& touches) override;
    void touchesMoved(const TouchSet& touches) override;
    void touchesEnded(const TouchSet& touches) override;
    void touchesCancelled(const TouchSet& touches) override;
    void reset() override;

private:
    QPointF m_startGlobal;
    unsigned m_timer = 0;
};

// Dragging with between minimum and maximum touches; begins after `hysteresis` points.
// With acceptsWheel, wheel scrolling pans too (ending 0.15 s after the last wheel step).
class PanGestureRecognizer : public GestureRecognizer {
    Q_OBJECT
public:
    using GestureRecognizer::GestureRecognizer;
    int minimumNumberOfTouches = 1;
    int maximumNumberOfTouches = 1 << 20;
    double hysteresis = 10.0;
    bool acceptsWheel = false;

    // The travel since the gesture began (in global points; the same in any view that
    // is not content-scaled), and its speed in points a second.
    QPointF translationInView(const QWidget* view) const;
    void setTranslation(const QPointF& translation, const QWidget* view);
    QPointF velocityInView(const QWidget* view) const;
    bool isWheel() const { return m_wheel; }

    QPointF locationInView(const QWidget* view) const override;
    void touchesBegan(const TouchSet& touches) override;
    void touchesMoved(const TouchSet& touches) override;
    void touchesEnded(const TouchSet& touches) override;
    void touchesCancelled(const TouchSet& touches) override;
    void reset() override;
    bool wheelEvent(QWheelEvent& event, QWidget* receiver) override;

private:
    QPointF centroid() const;
    QPointF m_startCentroid;
    QPointF m_lastCentroid;
    QPointF m_translation;
    QPointF m_velocity;
    double m_lastTime = 0;
    bool m_wheel = false;
    QPointF m_wheelLocation;
    unsigned m_wheelTimer = 0;
};

// Two touches measured against where they started (their distance for a pinch, their
// angle for a rotation): more than two touches fail a gesture not yet begun; the
// gesture begins once the measure has moved far enough, changes with every move of
// the two, and ends when fewer than two remain.
class TwoTouchGestureRecognizer : public GestureRecognizer {
    Q_OBJECT
public:
    using GestureRecognizer::GestureRecognizer;

    void touchesBegan(const TouchSet& touches) override;
    void touchesMoved(const TouchSet& touches) override;
    void touchesEnded(const TouchSet& touches) override;
    void touchesCancelled(const TouchSet& touches) override;

protected:
    // The measure starts again from the touches now down, keeping the value reached.
    virtual void restartMeasure() = 0;
    // The gesture's value for the two touches now (none when it cannot be measured);
    // *farEnough tells whether it has moved far enough from the start to begin.
    virtual std::optional<double> measure(bool* farEnough) = 0;
    virtual void applyMeasure(double value) = 0;
};

// Two touches moving apart or together; scale is the distance now ÷ the distance at
// the start. Ctrl+wheel and touchpad pinches give the same gesture.
class PinchGestureRecognizer : public TwoTouchGestureRecognizer {
    Q_OBJECT
public:
    using TwoTouchGestureRecognizer::TwoTouchGestureRecognizer;
    double scale() const { return m_scale; }
    // While two touches are down the gesture goes on from the new value: later
    // steps scale it by the spread since now.
    void setScale(double scale);
    double velocity() const { return m_velocity; }
    bool isDesktopInput() const { return m_desktop; }

    QPointF locationInView(const QWidget* view) const override;
    void reset() override;
    bool wheelEvent(QWheelEvent& event, QWidget* receiver) override;
    bool nativeGestureEvent(QNativeGestureEvent& event, QWidget* receiver) override;

protected:
    void restartMeasure() override;
    std::optional<double> measure(bool* farEnough) override;
    void applyMeasure(double value) override { m_scale = value; }

private:
    double spread() const;
    void desktopStep(double factor, const QPointF& global, bool end);
    // The spread and the scale the measure starts from.
    double m_startDistance = 0;
    double m_startScale = 1.0;
    double m_scale = 1.0;
    double m_velocity = 0;
    double m_lastTime = 0;
    bool m_desktop = false;
    QPointF m_desktopGlobal;
    unsigned m_timer = 0;
};

// Two touches turning; rotation in radians since the start (clockwise positive, as on
// screen with y down). Touchpad rotation gives the same gesture.
class RotationGestureRecognizer : public TwoTouchGestureRecognizer {
    Q_OBJECT
public:
    using TwoTouchGestureRecognizer::TwoTouchGestureRecognizer;
    double rotation() const { return m_rotation; }
    // While two touches are down the gesture goes on from the new value: later
    // steps add the turn since now.
    void setRotation(double r);

    void reset() override;
    bool nativeGestureEvent(QNativeGestureEvent& event, QWidget* receiver) override;

protected:
    void restartMeasure() override;
    std::optional<double> measure(bool* farEnough) override;
    void applyMeasure(double value) override { m_rotation = value; }

private:
    double angle() const;
    // The touches' angle and the rotation the measure starts from.
    double m_startAngle = 0;
    double m_startRotation = 0;
    double m_rotation = 0;
};

// A quick straight movement in one of the allowed directions.
class SwipeGestureRecognizer : public GestureRecognizer {
    Q_OBJECT
public:
    enum Direction { Right = 1, Left = 2, Up = 4, Down = 8 };
    using GestureRecognizer::GestureRecognizer;
    unsigned direction = Right;
    int numberOfTouchesRequired = 1;
    double minimumDistance = 50.0;
    double maximumDuration = 0.5;

    bool isDiscrete() const override { return true; }
    void touchesBegan(const TouchSet& touches) override;
    void touchesMoved(const TouchSet& touches) override;
    void touchesEnded(const TouchSet& touches) override;
    void touchesCancelled(const TouchSet& touches) override;
    void reset() override;

private:
    QPointF m_startGlobal;
    double m_startTime = 0;
};

} // namespace inkora::platform
