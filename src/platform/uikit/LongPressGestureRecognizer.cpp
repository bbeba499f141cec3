/*
 * Recognises a press that is held in place. Once enough fingers are down, touchesBegan() starts a
 * timer whose callback moves the recogniser to began if it is still possible and a finger is still
 * down. Moving too far or lifting before that fails it; afterwards moves report changed and a lift
 * reports ended.
 */
#include "platform/uikit/GestureRecognizer.h"

#include "platform/foundation/Dispatch.h"

namespace inkora::platform {

void LongPressGestureRecognizer::touchesBegan(const TouchSet& touches)
{
    // The base keeps the touch list, so it runs first and the counts below include the new
    // touches.
    GestureRecognizer::touchesBegan(touches);
    if (state() != State::Possible)
        return;
    if (numberOfTouches() > numberOfTouchesRequired) {
        setState(State::Failed);
        return;
    }
    m_startGlobal = touches.front()->globalPosition;
    if (numberOfTouches() < numberOfTouchesRequired)
        return;
    // The first press takes token 1; reset() then raises m_timer to 2, so a late callback for that
    // press matches nothing and cannot begin the next one.
    const unsigned token = ++m_timer;
    QPointer<LongPressGestureRecognizer> self(this);
    Dispatch::mainAfter(minimumPressDuration, [self, token] {
        if (self && self->m_timer == token && self->state() == State::Possible && self->numberOfTouches() > 0)
            self->setState(State::Began);
    });
}

void LongPressGestureRecognizer::touchesMoved(const TouchSet& touches)
{
    GestureRecognizer::touchesMoved(touches);
    if (state() == State::Possible) {
        for (const TouchPtr& t : touches)
            if (distanceBetween(t->globalPosition, m_startGlobal) > allowableMovement) {
                setState(State::Failed);
                return;
            }
    } else if (state() == State::Began || state() == State::Changed) {
        setState(State::Changed);
    }
}

void LongPressGestureRecognizer::touchesEnded(const TouchSet& touches)
{
    GestureRecognizer::touchesEnded(touches);
    // With two fingers required, lifting one already ends the gesture.
    if (state() == State::Began || state() == State::Changed)
        setState(State::Ended);
    else if (state() == State::Possible)
        setState(State::Failed);
}

void LongPressGestureRecognizer::touchesCancelled(const TouchSet& touches)
{
    GestureRecognizer::touchesCancelled(touches);
    cancelOrFail();
}

void LongPressGestureRecognizer::reset()
{
    ++m_timer;
}

} // namespace inkora::platform
