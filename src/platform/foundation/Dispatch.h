#pragma once
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace inkora::platform {

// A delayed main-thread task given by Dispatch::mainAfterCancellable. cancel() calls it
// off if it has not started (from any thread, any number of times) and takes its timer
// out of the main loop, so that work which usually finishes first (a request's timeout)
// leaves nothing waiting behind. An empty handle cancels nothing.
class DelayedTask {
public:
    struct State;
    DelayedTask() = default;
    explicit DelayedTask(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    void cancel() const;

private:
    std::shared_ptr<State> m_state;
};

// Where work runs: the GUI (main) thread, a shared pool, or a serial queue.
// All delays go through mainAfter so that tests can run time forward without
// sleeping (useVirtualClock + runFor).
class Dispatch {
public:
    using Task = std::function<void()>;

    // Queue fn to run on the main thread (from any thread).
    static void main(Task fn);
    // Run fn on the main thread after the delay (seconds, clamped at 0).
    static void mainAfter(double seconds, Task fn);
    // The same, with a handle that can call the task off before it runs.
    static DelayedTask mainAfterCancellable(double seconds, Task fn);
    // Run fn on the shared thread pool.
    static void global(Task fn);
    // Run fn(i) for i in [0, iterations) over at most maxWorkers threads (the caller
    // is one of them) and return once every call has finished.
    static void apply(std::size_t iterations, const std::function<void(std::size_t)>& fn, std::size_t maxWorkers = 8);
    // Processor cores, at most `limit`, at least 1.
    static std::size_t workerCount(std::size_t limit = 8);

    static bool isMainThread();
    // Monotonic seconds since the program started; virtual time under the test clock.
    static double now();

    // --- deterministic time for tests ---
    static void useVirtualClock(bool on);
    static bool isVirtualClock();
    // Runs queued main-thread work and every delayed task due within `seconds`
    // of virtual time, in due order, then leaves the clock at now + seconds.
    static void runFor(double seconds);
    // Runs queued main-thread work (and delayed tasks already due) until idle.
    static void runPending();
};

// One ordered worker thread; tasks run one after another in submission order.
class SerialQueue {
public:
    explicit SerialQueue(QString name = QString());
    ~SerialQueue(); // runs what is queued, then stops
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(Dispatch::Task fn);
    // Runs fn on the queue and waits for it (must not be called from the queue itself).
    void sync(const Dispatch::Task& fn);
    // Tasks queued or running.
    int pendingCount() const;
    // Waits until nothing is queued or running.
    void drain();
    bool isCurrent() const; // true on the queue's own thread
    const QString& name() const { return m_name; }

private:
    void loop();

    QString m_name;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Dispatch::Task> m_tasks;
    std::atomic<int> m_queued{0};     // m_tasks.size(), for watching without the lock
    std::atomic<bool> m_busy{false};  // tasks queued or running
    int m_running = 0;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace inkora::platform
