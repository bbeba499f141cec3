/*
 * Turns the events of one attached window into active, inactive and background states, and reports
 * the steps through a signal, a delegate and a notification. The event filter queues follow(),
 * which reads the window and calls the transition methods; these can also be called directly. A
 * close event or the end of the event loop leads to terminate(), which goes to the background,
 * waits for open tasks and then quits. m_terminated and m_terminating gate the transitions, while
 * m_taskMutex guards the task map alone.
 */
#include "platform/uikit/Application.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

namespace inkora::platform {

const char* Application::didBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
const char* Application::willResignActiveNotification = "UIApplicationWillResignActiveNotification";
const char* Application::didEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
const char* Application::willEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification";
const char* Application::willTerminateNotification = "UIApplicationWillTerminateNotification";

Application& Application::sharedApplication()
{
    // Never deleted, so no destructor runs at exit. The QCoreApplication must exist by the first
    // call, or the constructor finds nothing to connect to.
    static Application* app = new Application();
    return *app;
}

Application::Application()
{
    if (auto* core = QCoreApplication::instance())
        connect(core, &QCoreApplication::aboutToQuit, this, [this] { terminate(); });
}

void Application::reset()
{
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = nullptr;
    m_state = State::Inactive;
    m_terminated = false;
    m_terminating = false;
    m_quitOnTerminate = true;
    m_delegate = nullptr;
    // Open tasks are dropped without running their expiration handlers. m_nextTask goes on
    // counting, so an id from before the reset cannot end a later task.
    std::lock_guard lock(m_taskMutex);
    m_tasks.clear();
}

void Application::post(const char* name)
{
    NotificationCenter::defaultCenter().post(QString::fromLatin1(name), this);
}

void Application::attach(QWidget* window)
{
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    m_windowShown = false;
    if (window) {
        window->installEventFilter(this);
        follow();
    }
}

void Application::follow()
{
    if (!m_window || m_terminated || m_terminating)
        return;
    const bool hidden = !m_window->isVisible() || m_window->isMinimized();
    if (m_window->isVisible())
        m_windowShown = true;
    // A window attached before its first show leaves the state at Inactive; once it has been seen
    // visible, the same hidden reading means background.
    if (hidden && !m_windowShown)
        return;
    if (hidden) {
        enterBackground();
        return;
    }
    // Coming back passes through Inactive, so a restored window without focus stops there and
    // resignActive() below does nothing.
    if (m_state == State::Background)
        enterForeground();
    if (m_window->isActiveWindow())
        becomeActive();
    else
        resignActive();
}

bool Application::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
    case QEvent::WindowStateChange:
        // Let the window finish the change first.
        QMetaObject::invokeMethod(this, [this] { follow(); }, Qt::QueuedConnection);
        break;
    case QEvent::Close:
        terminate();
        break;
    default:
        break;
    }
    return false;
}

void Application::becomeActive()
{
    if (m_terminated || m_terminating || m_state == State::Active)
        return;
    if (m_state == State::Background)
        enterForeground();
    m_state = State::Active;
    emit stateChanged(m_state);
    if (m_delegate)
        m_delegate->applicationDidBecomeActive();
    post(didBecomeActiveNotification);
}

void Application::resignActive()
{
    if (m_terminated || m_state != State::Active)
        return;
    // Listeners are told while the state is still Active; it changes to Inactive afterwards.
    if (m_delegate)
        m_delegate->applicationWillResignActive();
    post(willResignActiveNotification);
    m_state = State::Inactive;
    emit stateChanged(m_state);
}

void Application::enterBackground()
{
    if (m_terminated || m_state == State::Background)
        return;
    resignActive();
    m_state = State::Background;
    emit stateChanged(m_state);
    if (m_delegate)
        m_delegate->applicationDidEnterBackground();
    post(didEnterBackgroundNotification);
}

void Application::enterForeground()
{
    if (m_terminated || m_terminating || m_state != State::Background)
        return;
    if (m_delegate)
        m_delegate->applicationWillEnterForeground();
    post(willEnterForegroundNotification);
    m_state = State::Inactive;
    emit stateChanged(m_state);
}

void Application::terminate()
{
    if (m_terminated || m_terminating)
        return;
    enterBackground();
    // Set after enterBackground(); from here becomeActive() and enterForeground() are refused, as
    // is a second terminate() from work run below.
    m_terminating = true;
    // The pause steps may defer their work by a turn of the main queue inside a
    // background task: let that work run before the program stops.
    Dispatch::runPending();
    const double deadline = Dispatch::now() + m_limit;
    // With the default limit of 10 s, a virtual clock moves in about 200 steps of 0.05 s; a real
    // one is polled with 5 ms sleeps, so main-queue work can still close tasks.
    while (openBackgroundTaskCount() > 0 && Dispatch::now() < deadline) {
        if (Dispatch::isVirtualClock()) {
            Dispatch::runFor(0.05);
        } else {
            Dispatch::runPending();
            if (openBackgroundTaskCount() > 0)
                QThread::msleep(5);
        }
    }
    std::map<int, std::function<void()>> expired;
    {
        std::lock_guard lock(m_taskMutex);
        // Swapped out so the handlers run without the lock: one that calls endBackgroundTask()
        // would otherwise deadlock on the mutex. Its erase then finds nothing, which is harmless.
        expired.swap(m_tasks);
    }
    for (auto& [id, fn] : expired)
        if (fn)
            fn();
    m_terminated = true;
    m_terminating = false;
    if (m_delegate)
        m_delegate->applicationWillTerminate();
    post(willTerminateNotification);
    // quit() can raise aboutToQuit and so call terminate() again; m_terminated is already set, so
    // that call returns.
    if (m_quitOnTerminate)
        if (auto* core = QCoreApplication::instance())
            core->quit();
}

int Application::beginBackgroundTask(std::function<void()> expiration)
{
    std::lock_guard lock(m_taskMutex);
    const int id = m_nextTask++;
    m_tasks.emplace(id, std::move(expiration));
    return id;
}

void Application::endBackgroundTask(int id)
{
    std::lock_guard lock(m_taskMutex);
    m_tasks.erase(id);
}

int Application::openBackgroundTaskCount() const
{
    std::lock_guard lock(m_taskMutex);
    return int(m_tasks.size());
}

} // namespace inkora::platform
