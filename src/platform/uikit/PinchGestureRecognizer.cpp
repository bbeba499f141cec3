/*
 * Measures a pinch as a scale, either from the distance between the first two touches or from
 * desktop zoom input. Control with the wheel and native zoom gestures both go through
 * desktopStep(), which starts the gesture, multiplies the scale and ends it. m_desktop marks that
 * source, and desktop steps are ignored while touches are down.
 */
#include "platform/uikit/GestureRecognizer.h"

#include "platform/foundation/Dispatch.h"

#include <QNativeGestureEvent>
#include <QWheelEvent>

#include <cmath>

namespace inkora::platform {

QPointF PinchGestureRecognizer::locationInView(const QWidget* view) const
{
    if (m_desktop)
        return convertFromGlobal(view, m_desktopGlobal);
    return GestureRecognizer::locationInView(view);
}

double PinchGestureRecognizer::spread() const
{
    if (numberOfTouches() < 2)
        return 0;
    return distanceBetween(touches()[0]->globalPosition, touches()[1]->globalPosition);
}

void PinchGestureRecognizer::setScale(double scale)
{
    m_scale = scale;
    // Restarting makes the value given here the new base: after a scale of 1 is set at a distance
    // of 150, a distance of 180 measures as 1.2.
    if (numberOfTouches() >= 2)
        restartMeasure();
}

void PinchGestureRecognizer::restartMeasure()
{
    m_startDistance = spread();
    m_startScale = m_scale;
    m_lastTime = now();
}

std::optional<double> PinchGestureRecognizer::measure(bool* farEnough)
{
    // No usable start distance means no result, and farEnough is left untouched.
    if (m_startDistance <= 0)
        return std::nullopt;
    const double d = spread();
    // A start scale of 1 and a distance grown from 100 to 150 give 1.5.
    const double s = m_startScale * d / m_startDistance;
    const double t = now();
    if (t > m_lastTime)
        m_velocity = (s - m_scale) / (t - m_lastTime);
    m_lastTime = t;
    *farEnough = !(std::abs(d - m_startDistance) < 8.0);
    return s;
}

void PinchGestureRecognizer::reset()
{
    m_scale = 1.0;
    m_velocity = 0;
    m_startDistance = 0;
    m_startScale = 1.0;
    m_desktop = false;
    ++m_timer;
}

void PinchGestureRecognizer::desktopStep(double factor, const QPointF& global, bool end)
{
    if (numberOfTouches() > 0)
        return;
    m_desktopGlobal = global;
    if (state() == State::Possible && !end) {
        m_desktop = true;
        m_scale = 1.0;
        setState(State::Began);
        if (state() != State::Began)
            return;
    }
    // An end or step that belongs to no desktop gesture is dropped here.
    if (!m_desktop)
        return;
    if (end) {
        setState(State::Ended);
        return;
    }
    m_scale *= factor;
    setState(State::Changed);
}

bool PinchGestureRecognizer::wheelEvent(QWheelEvent& event, QWidget* receiver)
{
    if (!(event.modifiers() & Qt::ControlModifier))
        return false;
    const double steps = event.angleDelta().y() != 0 ? event.angleDelta().y() / 120.0 : event.pixelDelta().y() / 40.0;
    if (steps == 0)
        return false;
    // Powers make steps reversible: two notches up give 1.5625, and two down return to 1.
    desktopStep(std::pow(1.25, steps), receiver->mapToGlobal(event.position()), false);
    if (!m_desktop)
        return false;
    // A wheel reports no end, so 0.2 s without a newer event ends the pinch.
    const unsigned token = ++m_timer;
    QPointer<PinchGestureRecognizer> self(this);
    Dispatch::mainAfter(0.2, [self, token] {
        if (self && self->m_timer == token && self->m_desktop)
            self->desktopStep(1.0, self->m_desktopGlobal, true);
    });
    return true;
}

bool PinchGestureRecognizer::nativeGestureEvent(QNativeGestureEvent& event, QWidget* receiver)
{
    const QPointF global = receiver->mapToGlobal(event.position());
    switch (event.gestureType()) {
    case Qt::ZoomNativeGesture:
        // The event carries a relative change: 0.05 enlarges by a factor of 1.05.
        desktopStep(1.0 + event.value(), global, false);
        return m_desktop;
    case Qt::EndNativeGesture:
        if (m_desktop)
            desktopStep(1.0, global, true);
        return false;
    default:
        return false;
    }
}

} // namespace inkora::platform
