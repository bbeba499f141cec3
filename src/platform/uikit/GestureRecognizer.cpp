/*
 * Turns mouse, pen and finger events into touches and decides which of the competing recognisers
 * may act on them. An application-wide event filter builds the touches, offers each to the
 * recognisers on the receiving widget and its ancestors, and calls their touch methods. Those
 * methods report progress through setState, which checks for rivals and for recognisers that must
 * fail first, then fires the actions. The arena holds the touches that are down and the
 * recognisers engaged in them, and settle returns finished ones to Possible once a delivery is
 * over. Wheel and touchpad events skip the touches but use the same states and the same reset.
 */
#include "platform/uikit/GestureRecognizer.h"

#include "platform/foundation/Dispatch.h"

#include <QApplication>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QTabletEvent>
#include <QTouchEvent>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <map>

namespace inkora::platform {

QPointF convertFromGlobal(const QWidget* view, const QPointF& global)
{
    if (!view)
        return global;
    QPointF p = view->mapFromGlobal(global);
    // A view that scales its content reports points in content units: at scale 2, a local position
    // of 100 becomes 50. A scale of 0 or less leaves the point as it is.
    if (auto* scaled = dynamic_cast<const ContentScaledView*>(view)) {
        const double s = scaled->contentScale();
        if (s > 0)
            p /= s;
    }
    return p;
}

QPointF convertToGlobal(const QWidget* view, const QPointF& point)
{
    if (!view)
        return point;
    QPointF p = point;
    // The reverse order of convertFromGlobal: scale to widget units first, then map to the screen.
    if (auto* scaled = dynamic_cast<const ContentScaledView*>(view))
        p *= scaled->contentScale();
    return view->mapToGlobal(p);
}

QPointF Touch::locationInWindow() const
{
    const QWidget* w = view ? view->window() : nullptr;
    return w ? w->mapFromGlobal(globalPosition) : globalPosition;
}

// ---------------------------------------------------------------------------
// The arena: turns input events into touches, delivers them, and keeps the set of
// recognisers engaged in the current touch sequence.

class GestureArena : public QObject {
public:
    // Built once, on the first call. The filter is installed only if the application object exists
    // by then.
    static GestureArena& instance()
    {
        static GestureArena* arena = [] {
            auto* a = new GestureArena();
            if (qApp) {
                a->setParent(qApp);
                qApp->installEventFilter(a);
            }
            return a;
        }();
        return *arena;
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
        case QEvent::Wheel:
        case QEvent::NativeGesture:
            // An application filter also sees events sent to windows and other objects, and the
            // cast holds only for widgets.
            if (watched->isWidgetType())
                return handle(static_cast<QWidget*>(watched), event);
            return false;
        default:
            return false;
        }
    }

    bool handle(QWidget* receiver, QEvent* event);

    void engage(GestureRecognizer* r)
    {
        // A recogniser with several touches is engaged once, so settle handles it once.
        for (auto& e : engaged)
            if (e == r)
                return;
        engaged.emplace_back(r);
    }

    void settle()
    {
        const bool anyDown = !active.empty();
        // Works on a copy, since resetRecognizer removes entries from engaged.
        std::vector<QPointer<GestureRecognizer>> list = engaged;
        for (auto& r : list) {
            if (!r)
                continue;
            const auto s = r->m_state;
            const bool terminal = s == GestureRecognizerState::Ended || s == GestureRecognizerState::Cancelled;
            const bool failed = s == GestureRecognizerState::Failed;
            // A failed recogniser waits while a touch is down and it still holds one. Reset
            // earlier, it would be Possible again in the middle of the gesture it has given up.
            if (terminal || (failed && (!anyDown || r->m_touches.empty())))
                resetRecognizer(*r);
        }
        engaged.erase(std::remove_if(engaged.begin(), engaged.end(), [](const QPointer<GestureRecognizer>& r) {
                          return !r;
                      }),
                      engaged.end());
    }

    void resetRecognizer(GestureRecognizer& r)
    {
        r.m_state = GestureRecognizerState::Possible;
        r.m_pending = false;
        r.m_touches.clear();
        r.m_resetDue = false;
        // Also takes it off the touches still down: after the reset, the rest of a touch must not
        // reach it as if it were new.
        for (auto& a : active)
            a.second.recognizers.erase(std::remove(a.second.recognizers.begin(), a.second.recognizers.end(), &r),
                                       a.second.recognizers.end());
        engaged.erase(std::remove(engaged.begin(), engaged.end(), &r), engaged.end());
        // Called last, so an override finds the shared state already cleared.
        r.reset();
    }

    void forget(GestureRecognizer* r)
    {
        // Drops the arena's references without changing the recogniser or calling reset, since its
        // destructor comes through here.
        for (auto& a : active)
            a.second.recognizers.erase(std::remove(a.second.recognizers.begin(), a.second.recognizers.end(), r),
                                       a.second.recognizers.end());
        engaged.erase(std::remove(engaged.begin(), engaged.end(), r), engaged.end());
    }

    struct ActiveTouch {
        TouchPtr touch;
        std::vector<QPointer<GestureRecognizer>> recognizers;
    };
    // Touches that are down, by id: 0 for the mouse, 1 for the pen, 1000 plus the point id for
    // fingers.
    std::map<long long, ActiveTouch> active;
    std::vector<QPointer<GestureRecognizer>> engaged;
    // Above 0 while deliver runs. Until then setState leaves settle to deliver, so no recogniser
    // is reset between two calls of one delivery.
    int dispatching = 0;

private:
    struct Input {
        long long id;
        Touch::Kind kind;
        Touch::Phase phase;
        QPointF global;
        double pressure;
    };
    bool deliver(QWidget* receiver, QEvent* event, const std::vector<Input>& inputs);
    bool isDuplicate(QWidget* receiver, QEvent* event, const QPointF& global);

    QPointer<QWidget> m_lastReceiver;
    QEvent::Type m_lastType = QEvent::None;
    quint64 m_lastTimestamp = 0;
    QPointF m_lastGlobal;
};

bool GestureArena::isDuplicate(QWidget* receiver, QEvent* event, const QPointF& global)
{
    // A mouse event that a child ignored reaches its parents as a copy: same type,
    // time and screen position. It was delivered at the child already.
    auto* input = static_cast<QInputEvent*>(event);
    const bool same = m_lastReceiver && m_lastType == event->type() && m_lastTimestamp == input->timestamp() &&
                      m_lastGlobal == global && receiver->isAncestorOf(m_lastReceiver);
    // Only a new event is recorded, so a copy passed on to a grandparent is still compared with
    // the child that had it first. The same widget is not its own ancestor, so its events count as
    // new.
    if (!same) {
        m_lastReceiver = receiver;
        m_lastType = event->type();
        m_lastTimestamp = input->timestamp();
        m_lastGlobal = global;
    }
    return same;
}

static std::vector<GestureRecognizer*> chainOf(QWidget* w)
{
    // Innermost view first, up to and including the window. The order matters for the wheel, where
    // the first taker wins.
    std::vector<GestureRecognizer*> out;
    for (; w; w = w->parentWidget()) {
        for (GestureRecognizer* r : gestureRecognizers(w))
            if (r->isEnabled())
                out.push_back(r);
        if (w->isWindow())
            break;
    }
    return out;
}

bool GestureArena::handle(QWidget* receiver, QEvent* event)
{
    std::vector<Input> inputs;
    const auto type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick || type == QEvent::MouseMove ||
        type == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(event);
        const auto dev = me->deviceType();
        if (dev != QInputDevice::DeviceType::Mouse && dev != QInputDevice::DeviceType::Unknown)
            return false; // synthesised from touches or a pen, which arrive on their own
        const QPointF global = receiver->mapToGlobal(me->position());
        if (isDuplicate(receiver, event, global))
            return false;
        // Another press while the left button is held starts nothing. Qt sends a double-click
        // event in place of the second press, so that begins a touch too.
        const bool down = active.count(0) > 0;
        if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) &&
            me->button() == Qt::LeftButton && !down)
            inputs.push_back({0, Touch::Kind::Mouse, Touch::Phase::Began, global, 1.0});
        else if (type == QEvent::MouseMove && down && (me->buttons() & Qt::LeftButton))
            inputs.push_back({0, Touch::Kind::Mouse, Touch::Phase::Moved, global, 1.0});
        else if (type == QEvent::MouseButtonRelease && down && me->button() == Qt::LeftButton)
            inputs.push_back({0, Touch::Kind::Mouse, Touch::Phase::Ended, global, 1.0});
        if (inputs.empty())
            return false;
        deliver(receiver, event, inputs);
        return false; // the widget sees its mouse events as well
    }
    if (type == QEvent::TabletPress || type == QEvent::TabletMove || type == QEvent::TabletRelease) {
        auto* te = static_cast<QTabletEvent*>(event);
        const QPointF global = receiver->mapToGlobal(te->position());
        // The copy is not delivered again, but it is still consumed while the pen is down.
        if (isDuplicate(receiver, event, global))
            return active.count(1) > 0;
        const bool down = active.count(1) > 0;
        Touch::Phase phase;
        if (type == QEvent::TabletPress && !down)
            phase = Touch::Phase::Began;
        else if (type == QEvent::TabletMove && down)
            phase = Touch::Phase::Moved;
        else if (type == QEvent::TabletRelease && down)
            phase = Touch::Phase::Ended;
        else
            return down;
        inputs.push_back({1, Touch::Kind::Tablet, phase, global, te->pressure()});
        const bool used = deliver(receiver, event, inputs);
        if (used)
            event->accept(); // no mouse event is made up from it
        return used;
    }
    if (type == QEvent::TouchBegin || type == QEvent::TouchUpdate || type == QEvent::TouchEnd ||
        type == QEvent::TouchCancel) {
        auto* te = static_cast<QTouchEvent*>(event);
        for (const QEventPoint& p : te->points()) {
            // The offset keeps finger ids clear of the mouse's 0 and the pen's 1: point 3 becomes
            // 1003.
            const long long id = 1000 + p.id();
            const QPointF global = receiver->mapToGlobal(p.position());
            Touch::Phase phase;
            if (type == QEvent::TouchCancel)
                phase = Touch::Phase::Cancelled;
            else if (p.state() == QEventPoint::State::Pressed)
                phase = Touch::Phase::Began;
            else if (p.state() == QEventPoint::State::Released)
                phase = Touch::Phase::Ended;
            else if (p.state() == QEventPoint::State::Updated)
                phase = Touch::Phase::Moved;
            else
                continue;
            // A finger whose start was not recorded here, or which has already ended, has no touch
            // to update.
            if (phase != Touch::Phase::Began && !active.count(id))
                continue;
            if (phase == Touch::Phase::Began && active.count(id))
                continue;
            // Devices that report no pressure count as full pressure.
            inputs.push_back({id, Touch::Kind::Finger, phase, global, p.pressure() > 0 ? p.pressure() : 1.0});
        }
        if (inputs.empty())
            return false;
        const bool used = deliver(receiver, event, inputs);
        if (used)
            event->accept();
        return used;
    }
    // Wheel and touchpad gestures have no touches that would engage a recogniser:
    // one they moved out of possible is engaged here, so that it is reset once it
    // ends or fails and can recognise the next wheel turn or pinch.
    auto engageMoved = [this](const std::vector<GestureRecognizer*>& chain) {
        for (GestureRecognizer* r : chain)
            if (r->m_state != GestureRecognizerState::Possible)
                engage(r);
        if (!dispatching)
            settle();
    };
    if (type == QEvent::Wheel) {
        const auto chain = chainOf(receiver);
        bool used = false;
        // The first recogniser that accepts the turn takes it, and those further out do not see
        // it.
        for (GestureRecognizer* r : chain)
            if (r->wheelEvent(*static_cast<QWheelEvent*>(event), receiver)) {
                used = true;
                break;
            }
        engageMoved(chain);
        if (used)
            event->accept();
        return used;
    }
    if (type == QEvent::NativeGesture) {
        bool used = false;
        const auto chain = chainOf(receiver);
        // Every recogniser in the chain is asked. The call stands left of the ||, or an earlier
        // success would skip it.
        for (GestureRecognizer* r : chain)
            used = r->nativeGestureEvent(*static_cast<QNativeGestureEvent*>(event), receiver) || used;
        engageMoved(chain);
        if (used)
            event->accept();
        return used;
    }
    return false;
}

bool GestureArena::deliver(QWidget* receiver, QEvent* event, const std::vector<Input>& inputs)
{
    // Works in three steps: update the touches and sort them by recogniser and phase, call the
    // recognisers, then drop the touches that ended. Sorting first lets each recogniser see all
    // fingers of one event at their new positions.
    ++dispatching;
    const double now = Dispatch::now();
    std::vector<std::pair<GestureRecognizer*, TouchSet>> began, moved, ended, cancelled;
    auto add = [](std::vector<std::pair<GestureRecognizer*, TouchSet>>& list, GestureRecognizer* r,
                  const TouchPtr& t) {
        // Groups by recogniser, so two fingers landing in one event arrive as one call with two
        // touches.
        for (auto& e : list)
            if (e.first == r) {
                e.second.push_back(t);
                return;
            }
        list.push_back({r, TouchSet{t}});
    };
    bool used = false;
    std::vector<long long> finished;
    for (const Input& in : inputs) {
        TouchPtr touch;
        if (in.phase == Touch::Phase::Began) {
            touch = std::make_shared<Touch>();
            touch->identifier = in.id;
            touch->kind = in.kind;
            touch->view = receiver;
            touch->globalPosition = touch->previousGlobalPosition = in.global;
            ActiveTouch at;
            at.touch = touch;
            for (GestureRecognizer* r : chainOf(receiver)) {
                // A recogniser that has already finished sits out new touches until it is reset.
                const auto s = r->state();
                if (s == GestureRecognizerState::Failed || s == GestureRecognizerState::Ended ||
                    s == GestureRecognizerState::Cancelled)
                    continue;
                // A refused touch is never attached, so its later moves and its end do not reach
                // this recogniser either.
                if (r->shouldReceiveTouch && !r->shouldReceiveTouch(*r, *touch))
                    continue;
                at.recognizers.emplace_back(r);
            }
            active[in.id] = at;
        } else {
            auto it = active.find(in.id);
            if (it == active.end())
                continue;
            touch = it->second.touch;
            // The old position must be saved before the new one replaces it.
            touch->previousGlobalPosition = touch->globalPosition;
            touch->globalPosition = in.global;
        }
        touch->phase = in.phase;
        touch->pressure = in.pressure;
        touch->timestamp = now;
        touch->event = event;
        ActiveTouch& at = active[in.id];
        for (auto& r : at.recognizers) {
            if (!r)
                continue;
            used = true;
            switch (in.phase) {
            case Touch::Phase::Began:
                // All are engaged before the first touchesBegan call, so one that wants to begin
                // at once can already see its rivals.
                engage(r);
                add(began, r, touch);
                break;
            case Touch::Phase::Moved:
            case Touch::Phase::Stationary:
                add(moved, r, touch);
                break;
            case Touch::Phase::Ended:
                add(ended, r, touch);
                break;
            case Touch::Phase::Cancelled:
                add(cancelled, r, touch);
                break;
            }
        }
        if (in.phase == Touch::Phase::Ended || in.phase == Touch::Phase::Cancelled)
            finished.push_back(in.id);
    }
    // Checked just before each call, because an action fired by an earlier recogniser may have
    // made this one fail.
    auto live = [](GestureRecognizer* r) {
        const auto s = r->state();
        return s == GestureRecognizerState::Possible || s == GestureRecognizerState::Began ||
               s == GestureRecognizerState::Changed;
    };
    QPointer<QWidget> guard(receiver);
    for (auto& [r, set] : began) {
        QPointer<GestureRecognizer> p(r);
        if (p && live(r))
            r->touchesBegan(set);
    }
    for (auto& [r, set] : moved) {
        QPointer<GestureRecognizer> p(r);
        if (p && live(r))
            r->touchesMoved(set);
    }
    for (auto& [r, set] : ended) {
        QPointer<GestureRecognizer> p(r);
        if (p && live(r))
            r->touchesEnded(set);
    }
    for (auto& [r, set] : cancelled) {
        QPointer<GestureRecognizer> p(r);
        if (p && live(r))
            r->touchesCancelled(set);
    }
    for (long long id : finished) {
        auto it = active.find(id);
        if (it == active.end())
            continue;
        // Recognisers skipped above still hold the touch. It must go from them too, since settle
        // looks at whether a failed one has touches left.
        for (auto& r : it->second.recognizers)
            if (r) {
                auto& ts = r->m_touches;
                ts.erase(std::remove(ts.begin(), ts.end(), it->second.touch), ts.end());
            }
        active.erase(it);
    }
    // The event lives only as long as its delivery, so touches that stay down must not keep the
    // pointer.
    for (auto& a : active)
        a.second.touch->event = nullptr;
    --dispatching;
    // Follows the removal of ended touches, because settle asks whether any is still down.
    settle();
    return used;
}

// ---------------------------------------------------------------------------

GestureRecognizer::GestureRecognizer(Action action)
{
    // An empty action is dropped here, as calling one in fireActions would throw.
    if (action)
        m_actions.push_back(std::move(action));
}

GestureRecognizer::~GestureRecognizer()
{
    GestureArena::instance().forget(this);
}

void GestureRecognizer::addTarget(Action action)
{
    if (action)
        m_actions.push_back(std::move(action));
}

void GestureRecognizer::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    // Disabling ends a gesture under way: its actions get Cancelled, while one that only holds
    // touches fails and lets those waiting for it go on. The reset then detaches it from the
    // current touches, so enabling it again takes effect with the next touch.
    if (!enabled) {
        if (m_state == State::Began || m_state == State::Changed)
            setState(State::Cancelled);
        else if (m_state == State::Possible && !m_touches.empty())
            setState(State::Failed);
        GestureArena::instance().resetRecognizer(*this);
    }
    m_enabled = enabled;
}

void GestureRecognizer::requireGestureRecognizerToFail(GestureRecognizer* other)
{
    if (!other || other == this)
        return;
    // Linked both ways: this one checks the other before it begins, and the other reports its
    // failure back through its dependents.
    m_requireToFail.emplace_back(other);
    other->m_dependents.emplace_back(this);
}

bool GestureRecognizer::allowsSimultaneous(GestureRecognizer& other)
{
    // Consent from either side is enough.
    return (shouldRecognizeSimultaneously && shouldRecognizeSimultaneously(*this, other)) ||
           (other.shouldRecognizeSimultaneously && other.shouldRecognizeSimultaneously(other, *this));
}

static bool isEngaged(GestureRecognizer* r)
{
    for (auto& e : GestureArena::instance().engaged)
        if (e == r)
            return true;
    return false;
}

void GestureRecognizer::setState(State state)
{
    // A repeated state does nothing, except Changed, which must fire the actions for each step of
    // the gesture.
    if (state == m_state && state != State::Changed)
        return;
    if (m_state == State::Possible && (state == State::Began || state == State::Ended)) {
        // The veto is asked once a gesture is ready to begin. A refusal counts as failure, so
        // recognisers waiting for this one are released.
        if (shouldBegin && !shouldBegin(*this)) {
            applyState(State::Failed);
            return;
        }
        GestureArena& arena = GestureArena::instance();
        // A copy, since the callbacks asked in the loop may alter the engaged list.
        for (auto& other : std::vector<QPointer<GestureRecognizer>>(arena.engaged)) {
            if (!other || other == this)
                continue;
            const State s = other->m_state;
            // One that has ended still blocks its rivals until settle resets it; otherwise a
            // second recogniser could act on the same touch.
            const bool holds = s == State::Began || s == State::Changed || (s == State::Ended && other->m_resetDue);
            if (holds && !allowsSimultaneous(*other)) {
                applyState(State::Failed);
                return;
            }
        }
        bool wait = false;
        for (auto& dep : m_requireToFail) {
            if (!dep)
                continue;
            const State s = dep->m_state;
            // The recogniser that had to fail has succeeded, so this one fails.
            if (s == State::Began || s == State::Changed || (s == State::Ended && dep->m_resetDue)) {
                applyState(State::Failed);
                return;
            }
            // Only one engaged in the current touches can still succeed. Waiting for any other
            // would never end.
            if (s == State::Possible && isEngaged(dep))
                wait = true;
        }
        if (wait) {
            // The state stays Possible and the wish is stored. A single tap that requires a double
            // tap to fail waits here until dependencyFailed takes it up again.
            m_pending = true;
            m_pendingState = state;
            return;
        }
        m_pending = false;
        // Comes before the others fail: a failure may wake a waiting recogniser, and its own
        // setState must find this one already holding the gesture.
        applyState(state);
        // The others give way.
        for (auto& other : std::vector<QPointer<GestureRecognizer>>(arena.engaged)) {
            if (!other || other == this || other->m_state != State::Possible)
                continue;
            if (!allowsSimultaneous(*other))
                other->applyState(State::Failed);
        }
        // Only those in this touch sequence give way: one that never received a touch
        // would keep the failure, unreset, and ignore every later touch.
        for (auto& dep : std::vector<QPointer<GestureRecognizer>>(m_dependents))
            if (dep && dep->m_state == State::Possible && isEngaged(dep))
                dep->applyState(State::Failed);
        // Outside a delivery, nothing else would reset a finished recogniser.
        if (!arena.dispatching)
            arena.settle();
        return;
    }
    if (m_state == State::Possible && state == State::Changed)
        return; // must begin first
    // A finished state holds until the reset, so late changes from the same gesture are ignored.
    if ((m_state == State::Ended || m_state == State::Cancelled || m_state == State::Failed) && state != State::Possible)
        return;
    applyState(state);
    GestureArena& arena = GestureArena::instance();
    if (!arena.dispatching)
        arena.settle();
}

void GestureRecognizer::applyState(State state)
{
    // Sets the state without the checks of setState, so callers must already have decided that the
    // change is allowed.
    m_state = state;
    if (state == State::Ended || state == State::Cancelled || state == State::Failed)
        m_resetDue = true;
    // Failure is silent: no action runs, and only the recognisers waiting for this one are told.
    if (state == State::Failed) {
        m_pending = false;
        for (auto& dep : std::vector<QPointer<GestureRecognizer>>(m_dependents))
            if (dep)
                dep->dependencyFailed();
        return;
    }
    if (state != State::Possible)
        fireActions();
}

void GestureRecognizer::dependencyFailed()
{
    if (!m_pending)
        return;
    // Goes on only when none of its required recognisers can still succeed. One that is Possible
    // but not engaged counts as failed.
    for (auto& dep : m_requireToFail) {
        if (!dep)
            continue;
        const State s = dep->m_state;
        if (s == State::Failed || (s == State::Possible && !isEngaged(dep)))
            continue;
        return; // still waiting for another one
    }
    m_pending = false;
    // Runs the full checks again, since a rival may have begun during the wait.
    setState(m_pendingState);
}

void GestureRecognizer::fireActions()
{
    // An action may destroy the recogniser or add targets. The guard ends the loop in the first
    // case, and the copied list keeps it valid in the second.
    QPointer<GestureRecognizer> guard(this);
    const auto actions = m_actions;
    for (const Action& a : actions) {
        if (!guard)
            return;
        a(*this);
    }
}

double GestureRecognizer::now() const
{
    return Dispatch::now();
}

QPointF GestureRecognizer::locationInView(const QWidget* view) const
{
    // After the last finger has lifted, the remembered centre is used, so an action fired at the
    // end still gets a position.
    if (m_touches.empty())
        return convertFromGlobal(view, m_lastGlobal);
    // The centre of all touches: (10, 20) and (30, 40) give (20, 30).
    QPointF sum;
    for (const TouchPtr& t : m_touches)
        sum += t->globalPosition;
    return convertFromGlobal(view, sum / double(m_touches.size()));
}

QPointF GestureRecognizer::locationOfTouch(int index, const QWidget* view) const
{
    // An index outside the current touches gives the point (0, 0), not an error.
    if (index < 0 || index >= int(m_touches.size()))
        return {};
    return m_touches[std::size_t(index)]->locationInView(view);
}

void GestureRecognizer::touchesBegan(const TouchSet& touches)
{
    for (const TouchPtr& t : touches)
        if (std::find(m_touches.begin(), m_touches.end(), t) == m_touches.end())
            m_touches.push_back(t);
    // The centre covers all touches held, not just the new ones, so it jumps when another finger
    // lands.
    QPointF sum;
    for (const TouchPtr& t : m_touches)
        sum += t->globalPosition;
    if (!m_touches.empty())
        m_lastGlobal = sum / double(m_touches.size());
}

void GestureRecognizer::touchesMoved(const TouchSet&)
{
    // The argument is not needed: the touch objects are shared with the arena, which has already
    // moved them.
    QPointF sum;
    for (const TouchPtr& t : m_touches)
        sum += t->globalPosition;
    if (!m_touches.empty())
        m_lastGlobal = sum / double(m_touches.size());
}

void GestureRecognizer::touchesEnded(const TouchSet& touches)
{
    // The centre is taken before the touches go, so the last position includes the lifting
    // fingers. The qualified call keeps a subclass's own touchesMoved from running.
    GestureRecognizer::touchesMoved(touches);
    for (const TouchPtr& t : touches)
        m_touches.erase(std::remove(m_touches.begin(), m_touches.end(), t), m_touches.end());
}

void GestureRecognizer::touchesCancelled(const TouchSet& touches)
{
    GestureRecognizer::touchesEnded(touches);
}

void GestureRecognizer::reset() {}

bool GestureRecognizer::wheelEvent(QWheelEvent&, QWidget*)
{
    return false;
}

bool GestureRecognizer::nativeGestureEvent(QNativeGestureEvent&, QWidget*)
{
    return false;
}

bool GestureRecognizer::dispatch(QWidget* receiver, QEvent* event)
{
    // Sends an event by the same path as the application filter, so it gets the same duplicate
    // checks and delivery.
    return GestureArena::instance().eventFilter(receiver, event);
}

void addGestureRecognizer(QWidget* view, GestureRecognizer* recognizer)
{
    if (!view || !recognizer)
        return;
    // Makes sure the event filter is in place before the view's first touch.
    GestureArena::instance();
    // The view becomes the owner and deletes the recogniser with itself. gestureRecognizers also
    // relies on this, as it searches the view's children.
    recognizer->setParent(view);
    recognizer->m_view = view;
    // Without this attribute, Qt sends the widget no touch events.
    view->setAttribute(Qt::WA_AcceptTouchEvents, true);
}

void removeGestureRecognizer(QWidget* view, GestureRecognizer* recognizer)
{
    if (!view || !recognizer || recognizer->m_view != view)
        return;
    GestureArena::instance().forget(recognizer);
    recognizer->m_view = nullptr;
    // With no parent left, the recogniser belongs to the caller, who must delete it or add it to
    // another view.
    recognizer->setParent(nullptr);
}

std::vector<GestureRecognizer*> gestureRecognizers(const QWidget* view)
{
    std::vector<GestureRecognizer*> out;
    if (!view)
        return out;
    // The result follows the order of the view's children, and chainOf passes that order on to
    // delivery.
    for (QObject* child : view->children())
        if (auto* r = qobject_cast<GestureRecognizer*>(child))
            if (r->view() == view)
                out.push_back(r);
    return out;
}

void GestureRecognizer::cancelOrFail()
{
    // Targets have already heard of a gesture under way, so they must be told of its end by
    // Cancelled. One that never began can fail in silence.
    if (m_state == State::Began || m_state == State::Changed)
        setState(State::Cancelled);
    else
        setState(State::Failed);
}

double GestureRecognizer::distanceBetween(const QPointF& a, const QPointF& b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

} // namespace inkora::platform
