/*
 * Drives a continuous two-finger gesture. While exactly two touches are down, measure() yields a
 * value, and the gesture begins once that has moved far enough; later moves report Changed until
 * fewer than two fingers remain.
 */
#include "platform/uikit/GestureRecognizer.h"


namespace inkora::platform {

void TwoTouchGestureRecognizer::touchesBegan(const TouchSet& touches)
{
    GestureRecognizer::touchesBegan(touches);
    if (numberOfTouches() > 2 && state() == State::Possible)
        setState(State::Failed);
    restartMeasure();
}

void TwoTouchGestureRecognizer::touchesMoved(const TouchSet& touches)
{
    GestureRecognizer::touchesMoved(touches);
    if (numberOfTouches() != 2)
        return;
    bool farEnough = false;
    const std::optional<double> value = measure(&farEnough);
    if (!value)
        return;
    if (state() == State::Possible) {
        if (!farEnough)
            return;
        // Applied before the state changes, so the value is already in place at Began.
        applyMeasure(*value);
        setState(State::Began);
        return;
    }
    applyMeasure(*value);
    if (state() == State::Began || state() == State::Changed)
        setState(State::Changed);
}

void TwoTouchGestureRecognizer::touchesEnded(const TouchSet& touches)
{
    GestureRecognizer::touchesEnded(touches);
    if (state() == State::Began || state() == State::Changed) {
        // Going from three fingers to two does not end a running gesture.
        if (numberOfTouches() < 2)
            setState(State::Ended);
    } else if (numberOfTouches() == 0 && state() == State::Possible) {
        // The fingers left before the movement was far enough.
        setState(State::Failed);
    }
}

void TwoTouchGestureRecognizer::touchesCancelled(const TouchSet& touches)
{
    GestureRecognizer::touchesCancelled(touches);
    cancelOrFail();
}

} // namespace inkora::platform
