#pragma once
#include <QList>
#include <QPair>

#include <functional>
#include <memory>

namespace inkora::platform {

// The one animation helper of the program. Every timed change of a screen goes
// through it; it ticks through Dispatch::mainAfter, so the virtual test clock
// drives it, and the global switch setImmediate(true) makes every animation jump
// to its end and finish at once (the tests use it).
class Animation {
public:
    enum class Curve { Linear, EaseInOut, EaseOut, EaseIn };
    using Step = std::function<void(double value)>;
    using Completion = std::function<void(bool finished)>;

    // A running animation; stop() ends it (at its end value when jumpToEnd).
    class Handle {
    public:
        bool isRunning() const;
        void stop(bool jumpToEnd = true);

        // The animation's running state (internal).
        struct State;
        std::shared_ptr<State> m_state;
    };

    // Apply `changes` now and report completion after `duration` seconds
    // (the way a screen changes state that cannot be interpolated).
    static Handle animate(double duration, const std::function<void()>& changes, Completion completion = {});
    // Interpolate from `from` to `to` over `duration`, calling step with each
    // frame's value (and with `to` last), then completion(true).
    static Handle animateValue(double duration, double from, double to, Step step, Completion completion = {},
                               Curve curve = Curve::EaseInOut);
    // Key-frame animation: values at key times (0 … 1 of the duration), linear
    // between keys.
    static Handle keyframes(double duration, const QList<QPair<double, double>>& keys, Step step,
                            Completion completion = {});

    static void setImmediate(bool on);
    static bool isImmediate();
    static double frameInterval() { return 1.0 / 60.0; }

    // Makes animations immediate for a scope (tests).
    class ImmediateScope {
    public:
        ImmediateScope() : m_previous(isImmediate()) { setImmediate(true); }
        ~ImmediateScope() { setImmediate(m_previous); }

    private:
        bool m_previous;
    };

    static double applyCurve(Curve curve, double t);
};

} // namespace inkora::platform
