/*
 * Counts taps from touch events: a tap is complete when the last finger lifts, and the recognizer
 * ends once enough taps have followed one another within tapInterval. Too many fingers, too much
 * movement or a late next tap make it fail. m_timer numbers the pending timeouts, and raising it
 * leaves an older one without effect.
 */
#include "platform/uikit/GestureRecognizer.h"

#include "platform/foundation/Dispatch.h"

#include <algorithm>

namespace inkora::platform {

QPointF TapGestureRecognizer::locationInView(const QWidget* view) const
{
    return convertFromGlobal(view, m_tapGlobal);
}

void TapGestureRecognizer::touchesBegan(const TouchSet& touches)
{
    GestureRecognizer::touchesBegan(touches);
    ++m_timer; // a next tap came in time
    if (m_down == 0)
        m_startGlobal = touches.front()->globalPosition;
    m_down += int(touches.size());
    m_maxTouches = std::max(m_maxTouches, m_down);
    m_tapGlobal = touches.front()->globalPosition;
    if (m_down > numberOfTouchesRequired)
        setState(State::Failed);
}

void TapGestureRecognizer::touchesMoved(const TouchSet& touches)
{
    GestureRecognizer::touchesMoved(touches);
    for (const TouchPtr& t : touches)
        if (distanceBetween(t->globalPosition, m_startGlobal) > allowableMovement) {
            setState(State::Failed);
            return;
        }
}

void TapGestureRecognizer::touchesEnded(const TouchSet& touches)
{
    GestureRecognizer::touchesEnded(touches);
    m_tapGlobal = touches.front()->globalPosition;
    m_down = std::max(0, m_down - int(touches.size()));
    if (m_down > 0)
        return;
    // The peak finger count decides, since fingers may land one by one: one down, then a second,
    // gives a peak of 2 and fits a two-finger tap.
    if (m_maxTouches != numberOfTouchesRequired) {
        setState(State::Failed);
        return;
    }
    m_maxTouches = 0;
    ++m_taps;
    if (m_taps >= numberOfTapsRequired) {
        setState(State::Ended);
        return;
    }
    // The timeout keeps its own token and does nothing if a new touch or reset() has raised
    // m_timer meanwhile.
    const unsigned token = ++m_timer;
    QPointer<TapGestureRecognizer> self(this);
    Dispatch::mainAfter(tapInterval, [self, token] {
        if (self && self->m_timer == token && self->state() == State::Possible)
            self->setState(State::Failed);
    });
}

void TapGestureRecognizer::touchesCancelled(const TouchSet& touches)
{
    GestureRecognizer::touchesCancelled(touches);
    setState(State::Failed);
}

void TapGestureRecognizer::reset()
{
    m_taps = 0;
    m_maxTouches = 0;
    m_down = 0;
    ++m_timer;
}

} // namespace inkora::platform
