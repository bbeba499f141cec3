/*
 * Tracks one finger around a centre point and reports the angle turned. The first move fixes the
 * centre and the starting angle, later moves measure against them, and the end of the touch
 * settles the state.
 */
#include "overlays/OneFingerRotationGestureRecognizer.h"

#include <cmath>

namespace inkora {

using State = platform::GestureRecognizerState;

void OneFingerRotationGestureRecognizer::touchesBegan(const platform::TouchSet& touches)
{
    platform::GestureRecognizer::touchesBegan(touches);
    if (numberOfTouches() > 1)
        setState(State::Failed);
}

void OneFingerRotationGestureRecognizer::touchesMoved(const platform::TouchSet& touches)
{
    platform::GestureRecognizer::touchesMoved(touches);
    // The view is held by a guarded pointer, so moves after its destruction are ignored.
    if (touches.empty() || !m_rotatingView)
        return;
    QWidget* sup = m_rotatingView->parentWidget();
    // Parent coordinates match both geometry() and rotatingCenter.
    const QPointF p = touches.front()->locationInView(sup);
    if (state() == State::Possible) {
        m_start = p;
        m_centre = rotatingCenter ? rotatingCenter() : QPointF(m_rotatingView->geometry().center());
        m_startAngle = std::atan2(float(m_start.y() - m_centre.y()), float(m_start.x() - m_centre.x()));
        setState(State::Began);
        return;
    }
    if (state() == State::Began || state() == State::Changed) {
        const float a = std::atan2(float(p.y() - m_centre.y()), float(p.x() - m_centre.x()));
        // Measured from the start, not the last move: from right of the centre to straight below
        // it gives π/2, clockwise being positive as y grows downwards.
        m_rotation = double(a - m_startAngle);
        setState(State::Changed);
    }
}

void OneFingerRotationGestureRecognizer::touchesEnded(const platform::TouchSet& touches)
{
    platform::GestureRecognizer::touchesEnded(touches);
    // A touch that never got past its first move has turned nothing, so it fails.
    setState(state() == State::Changed ? State::Ended : State::Failed);
}

void OneFingerRotationGestureRecognizer::touchesCancelled(const platform::TouchSet& touches)
{
    platform::GestureRecognizer::touchesCancelled(touches);
    setState(State::Failed);
}

void OneFingerRotationGestureRecognizer::reset()
{
    m_rotation = 0;
}

} // namespace inkora
