/*
 * Recognizes a quick, fairly straight stroke by a set number of touches. The start point and time
 * are noted as touches land; moves are then checked for time, distance and direction, and the
 * first one to cover the minimum distance settles the gesture as ended or failed.
 */
#include "platform/uikit/GestureRecognizer.h"

#include <cmath>

namespace inkora::platform {

void SwipeGestureRecognizer::touchesBegan(const TouchSet& touches)
{
    GestureRecognizer::touchesBegan(touches);
    if (numberOfTouches() > numberOfTouchesRequired) {
        setState(State::Failed);
        return;
    }
    // Taken anew whenever a touch lands, so distance and time count from the latest one.
    m_startGlobal = GestureRecognizer::locationInView(nullptr);
    m_startTime = now();
}

void SwipeGestureRecognizer::touchesMoved(const TouchSet& touches)
{
    GestureRecognizer::touchesMoved(touches);
    if (state() != State::Possible || numberOfTouches() != numberOfTouchesRequired)
        return;
    if (now() - m_startTime > maximumDuration) {
        setState(State::Failed);
        return;
    }
    const QPointF d = GestureRecognizer::locationInView(nullptr) - m_startGlobal;
    const double ax = std::abs(d.x()), ay = std::abs(d.y());
    unsigned dir = 0;
    double along = 0, across = 0;
    if (ax >= ay) {
        dir = d.x() > 0 ? Right : Left;
        along = ax;
        across = ay;
    } else {
        dir = d.y() > 0 ? Down : Up;
        along = ay;
        across = ax;
    }
    if (along >= minimumDistance) {
        // Sideways drift may be at most half the travel: 60 along with 30 across passes, with 31
        // it fails.
        if ((direction & dir) && across <= along * 0.5)
            setState(State::Ended);
        else
            setState(State::Failed);
    }
}

void SwipeGestureRecognizer::touchesEnded(const TouchSet& touches)
{
    GestureRecognizer::touchesEnded(touches);
    // Lifting the last touch while still undecided means the distance was never covered.
    if (state() == State::Possible && numberOfTouches() == 0)
        setState(State::Failed);
}

void SwipeGestureRecognizer::touchesCancelled(const TouchSet& touches)
{
    GestureRecognizer::touchesCancelled(touches);
    setState(State::Failed);
}

void SwipeGestureRecognizer::reset()
{
    m_startTime = 0;
}

} // namespace inkora::platform
