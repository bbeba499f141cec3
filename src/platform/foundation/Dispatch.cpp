#include "platform/foundation/Dispatch.h"
#include "platform/foundation/DispatchTesting.h"

#include <QCoreApplication>
#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>

namespace inkora::platform {

namespace {

// One short pause of a waiting loop that watches memory another thread changes.
inline void relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

struct Clock {
    std::mutex mutex;
    bool virtualOn = false;
    // Virtual time in whole nanoseconds, so that runFor(1) then runFor(4) lands
    // exactly on a task due in 5 seconds (doubles would drift by an ulp).
    std::int64_t virtualNow = 0;
    std::uint64_t seq = 0;
    std::multimap<std::pair<std::int64_t, std::uint64_t>, Dispatch::Task> timers;
    QElapsedTimer elapsed;
    Clock() { elapsed.start(); }
};

Clock& clock()
{
    static Clock c;
    return c;
}

QThreadPool& pool()
{
    static QThreadPool* p = [] {
        auto* tp = new QThreadPool();
        tp->setMaxThreadCount(std::max(4, QThread::idealThreadCount()));
        tp->setExpiryTimeout(30000);
        return tp;
    }();
    return *p;
}

void pumpPosted()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // Posted work can post more; go round until a pass finds nothing to do.
    for (int i = 0; i < 10000; ++i) {
        QCoreApplication::sendPostedEvents();
        QAbstractEventDispatcher* d = app->thread()->eventDispatcher();
        bool did = d && d->processEvents(QEventLoop::AllEvents);
        if (!did)
            break;
    }
}

// Seconds as whole nanoseconds, clamped to [0, about 292 years].
std::int64_t toNanoseconds(double seconds)
{
    if (!(seconds > 0))
        return 0;
    if (seconds > 9.0e9)
        return static_cast<std::int64_t>(9.0e18);
    return static_cast<std::int64_t>(std::llround(seconds * 1e9));
}

// Runs the earliest virtual timer due at or before `limit`; false when none is.
bool runOneDue(std::int64_t limit)
{
    Clock& c = clock();
    Dispatch::Task task;
    {
        std::lock_guard lock(c.mutex);
        if (c.timers.empty())
            return false;
        auto it = c.timers.begin();
        if (it->first.first > limit)
            return false;
        c.virtualNow = std::max(c.virtualNow, it->first.first);
        task = std::move(it->second);
        c.timers.erase(it);
    }
    if (task)
        task();
    return true;
}

} // namespace

void Dispatch::main(Task fn)
{
    if (!fn)
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

namespace {
// Owns the real-clock timers of mainAfter (main thread): deleting it drops them.
QPointer<QObject>& delayedOwner()
{
    static QPointer<QObject> owner;
    return owner;
}
QObject* delayedContext()
{
    QPointer<QObject>& owner = delayedOwner();
    if (!owner)
        owner = new QObject(QCoreApplication::instance());
    return owner.data();
}
} // namespace

void cancelDelayedMainWork()
{
    delete delayedOwner().data();
}

int pendingDelayedMainTimers()
{
    QObject* owner = delayedOwner().data();
    if (!owner)
        return 0;
    int n = 0;
    for (QTimer* t : owner->findChildren<QTimer*>(Qt::FindDirectChildrenOnly))
        n += t->isActive() ? 1 : 0;
    return n;
}

struct DelayedTask::State {
    std::atomic<bool> taken{false}; // set once: by the run or by cancel()
    // Virtual clock: the task's place among the virtual timers (under the clock's mutex).
    bool onVirtualClock = false;
    std::pair<std::int64_t, std::uint64_t> virtualKey;
    // Real clock: its timer (main thread only).
    QPointer<QTimer> timer;
};

void DelayedTask::cancel() const
{
    const std::shared_ptr<State> st = m_state;
    if (!st || st->taken.exchange(true))
        return;
    if (st->onVirtualClock) {
        Clock& c = clock();
        std::lock_guard lock(c.mutex);
        c.timers.erase(st->virtualKey);
        return;
    }
    auto dropTimer = [st] { delete st->timer.data(); };
    if (Dispatch::isMainThread())
        dropTimer();
    else
        Dispatch::main(std::move(dropTimer));
}

void Dispatch::mainAfter(double seconds, Task fn)
{
    (void)mainAfterCancellable(seconds, std::move(fn));
}

DelayedTask Dispatch::mainAfterCancellable(double seconds, Task fn)
{
    if (!fn)
        return {};
    if (!(seconds > 0))
        seconds = 0;
    auto st = std::make_shared<DelayedTask::State>();
    Task run = [st, fn = std::move(fn)] {
        if (!st->taken.exchange(true))
            fn();
    };
    Clock& c = clock();
    {
        std::lock_guard lock(c.mutex);
        if (c.virtualOn) {
            st->onVirtualClock = true;
            st->virtualKey = std::make_pair(c.virtualNow + toNanoseconds(seconds), c.seq++);
            c.timers.emplace(st->virtualKey, std::move(run));
            return DelayedTask(st);
        }
    }
    const int ms = static_cast<int>(std::min(seconds * 1000.0, 2.0e9));
    main([ms, st, run = std::move(run)]() mutable {
        if (st->taken.load())
            return; // cancelled before its timer was made
        if (ms == 0) {
            // Runs after the work already queued, as before; nothing lingers to take out.
            QTimer::singleShot(0, delayedContext(), std::move(run));
            return;
        }
        auto* timer = new QTimer(delayedContext());
        timer->setSingleShot(true);
        // As QTimer::singleShot chooses: coarse from two seconds on.
        timer->setTimerType(ms >= 2000 ? Qt::CoarseTimer : Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, run = std::move(run)] {
            timer->deleteLater();
            run();
        });
        st->timer = timer;
        timer->start(ms);
    });
    return DelayedTask(st);
}

void Dispatch::global(Task fn)
{
    if (!fn)
        return;
    pool().start(std::move(fn));
}

std::size_t Dispatch::workerCount(std::size_t limit)
{
    std::size_t n = static_cast<std::size_t>(std::max(1, QThread::idealThreadCount()));
    return std::max<std::size_t>(1, std::min(n, limit == 0 ? 1 : limit));
}

namespace {

// The helpers of Dispatch::apply: threads of their own that wait for a job, take its
// items until none is left and wait again. A finished helper watches for the next job
// for a little while before it sleeps, so that back-to-back parallel loops (an effect's
// bands, a blur's two passes) find their helpers awake; a sleeping helper is woken with
// the others by one broadcast. One job at a time: a second caller that finds the
// helpers busy (another thread's loop, or a loop inside a loop) runs as apply did
// before, on the shared pool.
class ApplyHelpers {
public:
    struct Job {
        const std::function<void(std::size_t)>* fn = nullptr;
        std::size_t total = 0;
        std::size_t helpers = 0; // how many helpers may join
        std::atomic<std::size_t> next{0};
        std::atomic<std::size_t> done{0};
        std::atomic<std::size_t> joined{0};
    };

    static ApplyHelpers& shared()
    {
        // Never destroyed: its threads outlive every static that a job could touch.
        static ApplyHelpers* h = new ApplyHelpers(Dispatch::workerCount(8) - 1);
        return *h;
    }

    std::size_t size() const { return m_threads; }

    // Runs the job with up to job.helpers helpers; false when the helpers are taken.
    bool run(Job& job)
    {
        if (m_busy.exchange(true, std::memory_order_acquire))
            return false;
        m_job.store(&job);
        m_generation.fetch_add(1);
        if (m_sleepers.load() > 0) {
            std::lock_guard lock(m_mutex);
            m_wake.notify_all();
        }
        work(job);
        while (job.done.load(std::memory_order_acquire) != job.total)
            relax();
        // No helper may touch the job once it is gone from the slot and the last one
        // that joined has left it.
        m_job.store(nullptr);
        while (m_inside.load() != 0)
            relax();
        m_busy.store(false, std::memory_order_release);
        return true;
    }

private:
    explicit ApplyHelpers(std::size_t threads)
        : m_threads(threads)
    {
        for (std::size_t i = 0; i < threads; ++i)
            std::thread([this] { helperLoop(); }).detach();
    }

    static void work(Job& job)
    {
        for (;;) {
            const std::size_t i = job.next.fetch_add(1, std::memory_order_relaxed);
            if (i >= job.total)
                return;
            (*job.fn)(i);
            job.done.fetch_add(1, std::memory_order_release);
        }
    }

    void helperLoop()
    {
        std::uint64_t seen = m_generation.load();
        for (;;) {
            // About 50 µs of watching before sleeping.
            for (int spin = 0; spin < 2000 && m_generation.load(std::memory_order_relaxed) == seen; ++spin)
                relax();
            if (m_generation.load() == seen) {
                std::unique_lock lock(m_mutex);
                m_sleepers.fetch_add(1);
                m_wake.wait(lock, [&] { return m_generation.load() != seen; });
                m_sleepers.fetch_sub(1);
            }
            seen = m_generation.load();
            m_inside.fetch_add(1);
            Job* job = m_job.load();
            if (job && job->joined.fetch_add(1) < job->helpers)
                work(*job);
            m_inside.fetch_sub(1);
        }
    }

    const std::size_t m_threads;
    std::atomic<bool> m_busy{false};
    std::atomic<Job*> m_job{nullptr};
    std::atomic<std::uint64_t> m_generation{0};
    std::atomic<int> m_sleepers{0};
    std::atomic<int> m_inside{0};
    std::mutex m_mutex;
    std::condition_variable m_wake;
};

} // namespace

void Dispatch::apply(std::size_t iterations, const std::function<void(std::size_t)>& fn, std::size_t maxWorkers)
{
    if (iterations == 0 || !fn)
        return;
    const std::size_t workers = std::min(iterations, workerCount(maxWorkers));
    if (workers <= 1) {
        for (std::size_t i = 0; i < iterations; ++i)
            fn(i);
        return;
    }
    ApplyHelpers& helpers = ApplyHelpers::shared();
    if (workers - 1 <= helpers.size()) {
        ApplyHelpers::Job job;
        job.fn = &fn;
        job.total = iterations;
        job.helpers = workers - 1;
        if (helpers.run(job))
            return;
    }
    struct State {
        std::atomic<std::size_t> next{0};
        std::atomic<std::size_t> done{0};
        std::size_t total = 0;
        std::function<void(std::size_t)> fn;
        std::mutex mutex;
        std::condition_variable cv;
    };
    auto st = std::make_shared<State>();
    st->total = iterations;
    st->fn = fn;
    auto work = [st] {
        for (;;) {
            std::size_t i = st->next.fetch_add(1);
            if (i >= st->total)
                return;
            st->fn(i);
            if (st->done.fetch_add(1) + 1 == st->total) {
                std::lock_guard lock(st->mutex);
                st->cv.notify_all();
            }
        }
    };
    for (std::size_t w = 1; w < workers; ++w)
        pool().start(work);
    work();
    std::unique_lock lock(st->mutex);
    st->cv.wait(lock, [&] { return st->done.load() == st->total; });
}

bool Dispatch::isMainThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

double Dispatch::now()
{
    Clock& c = clock();
    std::lock_guard lock(c.mutex);
    if (c.virtualOn)
        return static_cast<double>(c.virtualNow) / 1e9;
    return static_cast<double>(c.elapsed.nsecsElapsed()) / 1e9;
}

void Dispatch::useVirtualClock(bool on)
{
    Clock& c = clock();
    std::lock_guard lock(c.mutex);
    if (on && !c.virtualOn)
        c.virtualNow = c.elapsed.nsecsElapsed();
    c.virtualOn = on;
    if (!on)
        c.timers.clear();
}

bool Dispatch::isVirtualClock()
{
    Clock& c = clock();
    std::lock_guard lock(c.mutex);
    return c.virtualOn;
}

void Dispatch::runFor(double seconds)
{
    Clock& c = clock();
    std::int64_t target;
    {
        std::lock_guard lock(c.mutex);
        target = c.virtualNow + toNanoseconds(seconds);
    }
    pumpPosted();
    while (runOneDue(target))
        pumpPosted();
    {
        std::lock_guard lock(c.mutex);
        c.virtualNow = std::max(c.virtualNow, target);
    }
    pumpPosted();
}

void Dispatch::runPending()
{
    runFor(0);
}

// ---------------------------------------------------------------------------

SerialQueue::SerialQueue(QString name)
    : m_name(std::move(name))
{
    m_thread = std::thread([this] { loop(); });
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void SerialQueue::loop()
{
    for (;;) {
        Dispatch::Task task;
        // About 50 µs of watching for the next task before sleeping: a task queued
        // right after the last one (a caller that waits for each) starts at once.
        for (int spin = 0; spin < 2000 && m_queued.load(std::memory_order_relaxed) == 0; ++spin)
            relax();
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_stop || !m_tasks.empty(); });
            if (m_tasks.empty())
                return; // stopping and nothing left
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
            m_queued.fetch_sub(1, std::memory_order_relaxed);
            ++m_running;
        }
        if (task)
            task();
        task = nullptr; // what it holds goes before the queue counts as idle
        {
            std::lock_guard lock(m_mutex);
            --m_running;
            if (m_tasks.empty() && m_running == 0) {
                m_busy.store(false, std::memory_order_release);
                m_idle.notify_all();
            }
        }
    }
}

void SerialQueue::async(Dispatch::Task fn)
{
    if (!fn)
        return;
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(fn));
        m_queued.fetch_add(1, std::memory_order_relaxed);
        m_busy.store(true, std::memory_order_relaxed);
    }
    m_wake.notify_one();
}

void SerialQueue::sync(const Dispatch::Task& fn)
{
    if (isCurrent()) {
        if (fn)
            fn();
        return;
    }
    std::mutex m;
    std::condition_variable cv;
    bool finished = false;
    async([&] {
        if (fn)
            fn();
        std::lock_guard lock(m);
        finished = true;
        cv.notify_all();
    });
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return finished; });
}

int SerialQueue::pendingCount() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_tasks.size()) + m_running;
}

void SerialQueue::drain()
{
    if (isCurrent())
        return;
    // A short task (an undo record of a stroke) is watched for up to about a
    // millisecond before the caller sleeps: it goes on as soon as the task is done.
    for (int spin = 0; spin < 40000 && m_busy.load(std::memory_order_acquire); ++spin)
        relax();
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [&] { return m_tasks.empty() && m_running == 0; });
}

bool SerialQueue::isCurrent() const
{
    return std::this_thread::get_id() == m_thread.get_id();
}

} // namespace inkora::platform
