/*
 * Runs timed changes on the main queue. run() sets up a shared state and tick() queues itself
 * again each frame until the time is up, and both end through State::finish(), as does a stop() on
 * the handle. The queued tick holds the state, so an animation goes on when its handle is dropped.
 */
#include "platform/uikit/Animation.h"

#include "platform/foundation/Dispatch.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace inkora::platform {

namespace {
std::atomic<bool> g_immediate{false};
}

struct Animation::Handle::State {
    double start = 0;
    double duration = 0;
    std::function<double(double)> valueAt; // t in [0, 1] -> value
    Step step;
    Completion completion;
    bool running = true;

    // Ends the animation once; later calls return at once. The flag falls before the callbacks, so
    // a stop() from the completion is harmless, and clearing them releases what they captured.
    void finish(bool finished, bool applyEnd)
    {
        if (!running)
            return;
        running = false;
        if (applyEnd && step)
            step(valueAt(1.0));
        auto done = std::move(completion);
        step = nullptr;
        if (done)
            done(finished);
    }
};

bool Animation::Handle::isRunning() const
{
    return m_state && m_state->running;
}

void Animation::Handle::stop(bool jumpToEnd)
{
    // The completion gets false even when the end value was applied.
    if (m_state)
        m_state->finish(false, jumpToEnd);
}

void Animation::setImmediate(bool on)
{
    g_immediate = on;
}

bool Animation::isImmediate()
{
    return g_immediate;
}

double Animation::applyCurve(Curve curve, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    switch (curve) {
    case Curve::Linear:
        return t;
    case Curve::EaseIn:
        return t * t;
    case Curve::EaseOut:
        return 1.0 - (1.0 - t) * (1.0 - t);
    case Curve::EaseInOut:
        // Two parabolas that meet at 0.5: t = 0.25 gives 0.125 and t = 0.75 gives 0.875.
        return t < 0.5 ? 2 * t * t : 1.0 - std::pow(-2 * t + 2, 2) / 2;
    }
    return t;
}

namespace {

void tick(const std::shared_ptr<Animation::Handle::State>& st)
{
    // A stop between frames leaves one queued tick, which ends here.
    if (!st->running)
        return;
    // Progress comes from the clock, not from a frame count, so a late tick skips values instead
    // of stretching the animation.
    const double t = st->duration > 0 ? (Dispatch::now() - st->start) / st->duration : 1.0;
    // Read on every tick, so switching to immediate also ends animations already running.
    if (t >= 1.0 || Animation::isImmediate()) {
        st->finish(true, true);
        return;
    }
    if (st->step)
        st->step(st->valueAt(t));
    Dispatch::mainAfter(Animation::frameInterval(), [st] { tick(st); });
}

Animation::Handle run(double duration, std::function<double(double)> valueAt, Animation::Step step,
                      Animation::Completion completion)
{
    Animation::Handle h;
    auto st = std::make_shared<Animation::Handle::State>();
    st->start = Dispatch::now();
    // Negative and non-finite durations count as zero.
    st->duration = std::isfinite(duration) ? std::max(0.0, duration) : 0.0;
    st->valueAt = std::move(valueAt);
    st->step = std::move(step);
    st->completion = std::move(completion);
    h.m_state = st;
    if (Animation::isImmediate() || st->duration <= 0) {
        // Here the completion runs before the caller has received the handle.
        st->finish(true, true);
        return h;
    }
    if (st->step)
        st->step(st->valueAt(0.0));
    Dispatch::mainAfter(Animation::frameInterval(), [st] { tick(st); });
    return h;
}

} // namespace

Animation::Handle Animation::animate(double duration, const std::function<void()>& changes, Completion completion)
{
    if (changes)
        changes();
    return run(duration, [](double) { return 1.0; }, nullptr, std::move(completion));
}

Animation::Handle Animation::animateValue(double duration, double from, double to, Step step, Completion completion,
                                          Curve curve)
{
    return run(duration, [from, to, curve](double t) { return from + (to - from) * applyCurve(curve, t); },
               std::move(step), std::move(completion));
}

Animation::Handle Animation::keyframes(double duration, const QList<QPair<double, double>>& keys, Step step,
                                       Completion completion)
{
    // Keys must be in ascending time. Before the first and after the last key their values hold,
    // and no keys give 0. With keys (0, 0), (0.5, 10), (1, 4), t = 0.75 lies halfway through the
    // last span and gives 7.
    auto valueAt = [keys](double t) {
        if (keys.isEmpty())
            return 0.0;
        if (t <= keys.first().first)
            return keys.first().second;
        for (int i = 1; i < keys.size(); ++i) {
            if (t <= keys[i].first) {
                const double span = keys[i].first - keys[i - 1].first;
                const double f = span > 0 ? (t - keys[i - 1].first) / span : 1.0;
                return keys[i - 1].second + (keys[i].second - keys[i - 1].second) * f;
            }
        }
        return keys.last().second;
    };
    return run(duration, valueAt, std::move(step), std::move(completion));
}

} // namespace inkora::platform
