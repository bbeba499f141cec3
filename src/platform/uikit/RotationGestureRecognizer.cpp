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
    double turn = angle() - m_startAngle;
    while (turn > M_PI)
        turn -= 2 * M_PI;
    while (turn < -M_PI)
        turn += 2 * M_PI;
    *farEnough = !(std::abs(turn) < 0.07);
    return m_startRotation + turn;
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
