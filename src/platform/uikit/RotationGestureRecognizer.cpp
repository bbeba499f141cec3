#include "platform/uikit/GestureRecognizer.h"

#include <QNativeGestureEvent>

#include <cmath>

namespace inkora::platform {

double RotationGestureRecognizer::angle() const
{
    if (numberOfTouches() < 2)
        return 0;
    const QPointF d = touches()[1]->globalPosition - touches()[0]->globalPosition;
    return std::atan2(d.y(), d.x());
}

void RotationGestureRecognizer::setRotation(double r)
{
    m_rotation = r;
    if (numberOfTouches() >= 2)
        restartMeasure();
}

void RotationGestureRecognizer::restartMeasure()
{
    m_startAngle = angle();
    m_startRotation = m_rotation;
}

std::optional<double> RotationGestureRecognizer::measure(bool* farEnough)
{
    // The turn is gathered move by move (the start angle follows the touches and the
    // start rotation takes each step), so a turn beyond half a circle keeps adding up
    // instead of wrapping round.
    const double now = angle();
    double step = now - m_startAngle;
    while (step > M_PI)
        step -= 2 * M_PI;
    while (step < -M_PI)
        step += 2 * M_PI;
    m_startAngle = now;
    m_startRotation += step;
    // Until the gesture begins the rotation is still the one the measure started from.
    *farEnough = !(std::abs(m_startRotation - m_rotation) < 0.07);
    return m_startRotation;
}

void RotationGestureRecognizer::reset()
{
    m_rotation = 0;
    m_startAngle = 0;
    m_startRotation = 0;
}

bool RotationGestureRecognizer::nativeGestureEvent(QNativeGestureEvent& event, QWidget*)
{
    if (event.gestureType() == Qt::RotateNativeGesture) {
        if (numberOfTouches() > 0)
            return false;
        if (state() == State::Possible) {
            m_rotation = 0;
            setState(State::Began);
            if (state() != State::Began)
                return false;
        }
        m_rotation += event.value() * M_PI / 180.0;
        setState(State::Changed);
        return true;
    }
    if (event.gestureType() == Qt::EndNativeGesture && (state() == State::Began || state() == State::Changed))
        setState(State::Ended);
    return false;
}

} // namespace inkora::platform
