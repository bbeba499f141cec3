/*
 * Turns raw touch events into a stroke gesture that starts late but loses no points. touchesBegan
 * picks the touch to follow and notes where it landed; touchesMoved collects points until the
 * distance or a stylus lets the stroke begin, and after that reports changes; the end and cancel
 * handlers close the stroke or fail a gesture that had not begun. m_executing separates the two
 * phases, and m_currentTouch ties each later event to the same touch.
 */
#include "canvas/DrawGestureRecognizer.h"

#include "tools/StylusHandler.h"
#include "base/DeviceHardware.h"

#include <algorithm>
#include <cmath>

namespace inkora {

using platform::TouchPtr;
using platform::TouchSet;

DrawGestureRecognizer::DrawGestureRecognizer(Action action)
    : platform::GestureRecognizer(std::move(action))
{
    m_maximumNumberOfTouches = 1;
    DrawGestureRecognizer::reset();
}

void DrawGestureRecognizer::reset()
{
    // The stylus fields are left alone here; touchesMoved reads them afresh before it relies on
    // them.
    platform::GestureRecognizer::reset();
    m_startPoint = QPointF(0, 0);
    m_currentTouch.reset();
    m_executing = false;
    m_threshold = DeviceHardware::isPhone() ? 16.0 : 12.0;
    m_preTouchPoints.clear();
}

TouchPtr DrawGestureRecognizer::getTouchFromSet(const TouchSet& touches) const
{
    // With nothing followed yet, the first touch of a small enough set is the candidate. Once a
    // touch is followed, only a set that contains it gives an answer, so other fingers are
    // ignored.
    if (!m_currentTouch && !m_executing && int(touches.size()) <= m_maximumNumberOfTouches)
        return touches.empty() ? nullptr : touches.front();
    if (m_currentTouch && std::find(touches.begin(), touches.end(), m_currentTouch) != touches.end())
        return m_currentTouch;
    return nullptr;
}

void DrawGestureRecognizer::refreshStylus(const TouchPtr& touch)
{
    if (!touch)
        return;
    const auto handler = StylusHandler::currentHandler();
    const StylusTouch st{touch->event};
    m_isStylus = handler->touchIsStylus(st);
    m_stylusPressure = handler->pressureForTouch(st);
}

void DrawGestureRecognizer::touchesBegan(const TouchSet& touches)
{
    platform::GestureRecognizer::touchesBegan(touches);
    // A further finger during a stroke is ignored; before the stroke begins it ends in the Failed
    // branch below, because the set does not hold the followed touch.
    if (m_executing)
        return;
    const TouchPtr touch = getTouchFromSet(touches);
    if (touch && int(touches.size()) <= m_maximumNumberOfTouches) {
        // Clears the last gesture's points before the new touch is stored; a reset after the next
        // lines would erase it again.
        reset();
        m_currentTouch = touch;
        m_startPoint = touch->locationInWindow();
        m_preTouchPoints.push_back(touch->locationInView(view()));
    } else {
        setState(State::Failed);
    }
}

void DrawGestureRecognizer::touchesMoved(const TouchSet& touches)
{
    platform::GestureRecognizer::touchesMoved(touches);
    const TouchPtr touch = getTouchFromSet(touches);
    // Has to come before the threshold test, which lets a stylus begin at any distance.
    refreshStylus(touch);
    if (m_executing) {
        if (touch && touch == m_currentTouch)
            setState(State::Changed);
        return;
    }
    if (state() != State::Possible)
        return;
    if (int(touches.size()) > m_maximumNumberOfTouches) {
        if (touches.size() >= 2)
            setState(State::Failed);
        return;
    }
    if (!touch)
        return;
    const QPointF now = touch->locationInWindow();
    // Measured in single precision.
    const float dx = static_cast<float>(now.x() - m_startPoint.x());
    const float dy = static_cast<float>(now.y() - m_startPoint.y());
    const float d = std::sqrt(dx * dx + dy * dy);
    // A move of 9 across and 12 down gives 15, which begins a stroke at the threshold of 12 but
    // not at the phone's 16.
    if (d >= m_threshold || m_isStylus) {
        // Set before the state change because locationInView answers (0, 0) until it is set. If
        // the state did not become Began, it is taken back, so that later moves do not report
        // Changed for a stroke that never started.
        m_executing = true;
        setState(State::Began);
        if (state() != State::Began)
            m_executing = false;
    } else {
        m_preTouchPoints.push_back(touch->locationInView(view()));
    }
}

void DrawGestureRecognizer::touchesEnded(const TouchSet& touches)
{
    platform::GestureRecognizer::touchesEnded(touches);
    if (m_executing && m_currentTouch && std::find(touches.begin(), touches.end(), m_currentTouch) != touches.end())
        setState(State::Ended);
    else if (!m_executing && state() == State::Possible && numberOfTouches() == 0)
        setState(State::Failed); // lets a waiting tap go ahead; the kept points go at the next reset
}

void DrawGestureRecognizer::touchesCancelled(const TouchSet& touches)
{
    platform::GestureRecognizer::touchesCancelled(touches);
    if (m_executing && m_currentTouch && std::find(touches.begin(), touches.end(), m_currentTouch) != touches.end())
        setState(State::Cancelled);
    else if (!m_executing && state() == State::Possible && numberOfTouches() == 0)
        setState(State::Failed);
}

QPointF DrawGestureRecognizer::locationInView(const QWidget* v) const
{
    // Unlike translationInView, this also needs a running stroke, so a touch that is still waiting
    // for the threshold reads as (0, 0).
    if (m_executing && m_currentTouch)
        return m_currentTouch->locationInView(v);
    return QPointF(0, 0);
}

QPointF DrawGestureRecognizer::translationInView(const QWidget* v) const
{
    return m_currentTouch ? m_currentTouch->locationInView(v) : QPointF(0, 0);
}

void DrawTapGestureRecognizer::touchesEnded(const TouchSet& touches)
{
    // The stylus state is read before the tap is reported, so that the target sees it.
    if (!touches.empty()) {
        const auto handler = StylusHandler::currentHandler();
        const StylusTouch st{touches.front()->event};
        m_isStylus = handler->touchIsStylus(st);
        m_stylusPressure = handler->pressureForTouch(st);
    }
    platform::TapGestureRecognizer::touchesEnded(touches);
}

} // namespace inkora
