/*
 * Recognises a drag from touches or from wheel events and reports both through the same
 * translation, velocity and state. Touches are followed by their centroid and must travel the
 * hysteresis distance before the pan begins; a wheel pan begins at once and ends after a short
 * quiet spell. m_wheel tells which source drives the pan, and a touch that lands ends a wheel pan.
 */
#include "platform/uikit/GestureRecognizer.h"

#include "platform/foundation/Dispatch.h"

#include <QWheelEvent>

namespace inkora::platform {

QPointF PanGestureRecognizer::centroid() const
{
    QPointF sum;
    for (const TouchPtr& t : touches())
        sum += t->globalPosition;
    // Without touches the last centre stands in, so there is no division by zero and the location
    // does not jump when the last finger lifts.
    return touches().empty() ? m_lastCentroid : sum / double(touches().size());
}

QPointF PanGestureRecognizer::locationInView(const QWidget* view) const
{
    if (m_wheel)
        return convertFromGlobal(view, m_wheelLocation);
    return GestureRecognizer::locationInView(view);
}

QPointF PanGestureRecognizer::translationInView(const QWidget*) const
{
    return m_translation;
}

void PanGestureRecognizer::setTranslation(const QPointF& translation, const QWidget*)
{
    m_translation = translation;
}

QPointF PanGestureRecognizer::velocityInView(const QWidget*) const
{
    return m_velocity;
}

void PanGestureRecognizer::touchesBegan(const TouchSet& touches)
{
    GestureRecognizer::touchesBegan(touches);
    if (m_wheel) {
        m_wheel = false;
        // A new number makes the pending end timer of the wheel pan void.
        ++m_wheelTimer;
        if (state() == State::Began || state() == State::Changed)
            setState(State::Ended);
        return;
    }
    // A change of the number of touches restarts the measure from here.
    m_startCentroid = m_lastCentroid = centroid();
    m_lastTime = now();
    if (state() == State::Possible && numberOfTouches() > maximumNumberOfTouches)
        setState(State::Failed);
}

void PanGestureRecognizer::touchesMoved(const TouchSet& touches)
{
    GestureRecognizer::touchesMoved(touches);
    const QPointF c = centroid();
    const double t = now();
    const QPointF step = c - m_lastCentroid;
    // Two events at the same time keep the former velocity instead of dividing by zero.
    if (t > m_lastTime)
        m_velocity = step / (t - m_lastTime);
    m_lastCentroid = c;
    m_lastTime = t;
    const int n = numberOfTouches();
    if (state() == State::Possible) {
        if (n < minimumNumberOfTouches || n > maximumNumberOfTouches)
            return;
        if (distanceBetween(c, m_startCentroid) >= hysteresis) {
            // The distance spent on recognition is not reported: with a hysteresis of 10, a drag
            // of 12 begins at translation 0, and a further step of 5 gives 5.
            m_translation = QPointF();
            setState(State::Began);
        }
        return;
    }
    if (state() == State::Began || state() == State::Changed) {
        // Adding steps, rather than measuring from the start, lets setTranslation() rebase the
        // value in the middle of a drag.
        m_translation += step;
        setState(State::Changed);
    }
}

void PanGestureRecognizer::touchesEnded(const TouchSet& touches)
{
    GestureRecognizer::touchesEnded(touches);
    // Lifting one of two fingers at x = 100 and 200 moves the centre from 150 to 100; restarting
    // here keeps that out of the translation.
    m_startCentroid = m_lastCentroid = centroid();
    if (state() == State::Began || state() == State::Changed) {
        if (numberOfTouches() < minimumNumberOfTouches)
            setState(State::Ended);
    } else if (state() == State::Possible && numberOfTouches() == 0) {
        setState(State::Failed);
    }
}

void PanGestureRecognizer::touchesCancelled(const TouchSet& touches)
{
    GestureRecognizer::touchesCancelled(touches);
    cancelOrFail();
}

void PanGestureRecognizer::reset()
{
    m_translation = QPointF();
    m_velocity = QPointF();
    m_wheel = false;
    ++m_wheelTimer;
}

bool PanGestureRecognizer::wheelEvent(QWheelEvent& event, QWidget* receiver)
{
    if (!acceptsWheel || (event.modifiers() & Qt::ControlModifier) || numberOfTouches() > 0)
        return false;
    QPointF delta = event.pixelDelta();
    if (delta.isNull())
        delta = QPointF(event.angleDelta()) / 120.0 * 40.0; // one notch moves 40 points
    if (event.inverted())
        delta = -delta;
    if (event.modifiers() & Qt::ShiftModifier)
        delta = QPointF(delta.y(), delta.x());
    m_wheelLocation = receiver->mapToGlobal(event.position());
    if (state() == State::Possible) {
        m_wheel = true;
        m_translation = QPointF();
        setState(State::Began);
        // The state is read back because Began may not have held; the event is then left to
        // others.
        if (state() != State::Began)
            return false;
    }
    if (!m_wheel)
        return false;
    m_translation += delta;
    m_velocity = QPointF();
    setState(State::Changed);
    // Each wheel event takes a new number, so only the timer of the latest one ends the pan, 0.15
    // s after it.
    const unsigned token = ++m_wheelTimer;
    QPointer<PanGestureRecognizer> self(this);
    Dispatch::mainAfter(0.15, [self, token] {
        if (self && self->m_wheelTimer == token && self->m_wheel)
            self->setState(State::Ended);
    });
    return true;
}

} // namespace inkora::platform
