#pragma once
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <mutex>

namespace inkora::platform {

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual void applicationDidBecomeActive() {}
    virtual void applicationWillResignActive() {}
    virtual void applicationDidEnterBackground() {}
    virtual void applicationWillEnterForeground() {}
    virtual void applicationWillTerminate() {}
};

// The life-cycle driver. It follows the main window: shown and focused is
// active, shown without focus is inactive, minimised or hidden is the
// background. Closing the window (or quitting) first runs the pause steps —
// resign active, enter background, then the work queued on the main thread and
// every open background task (up to a time limit) — and only then terminates.
class Application : public QObject {
    Q_OBJECT
public:
    enum class State { Active = 0, Inactive = 1, Background = 2 };

    static Application& sharedApplication();

    State applicationState() const { return m_state; }
    bool isTerminated() const { return m_terminated; }

    void setDelegate(ApplicationDelegate* d) { m_delegate = d; }
    ApplicationDelegate* delegate() const { return m_delegate; }

    // Follow this window (the program's main window).
    void attach(QWidget* window);
    QWidget* attachedWindow() const { return m_window; }

    // The transitions, also for callers that know better than the window.
    void becomeActive();
    void resignActive();
    void enterBackground();
    void enterForeground();
    // Pause steps, then terminate; quits the event loop when `quitOnTerminate`.
    void terminate();
    void setQuitOnTerminate(bool on) { m_quitOnTerminate = on; }

    // Work that must be allowed to finish when the program leaves the
    // foreground or quits. Thread-safe. Returns the task's identifier (> 0).
    int beginBackgroundTask(std::function<void()> expiration = {});
    void endBackgroundTask(int id);
    int openBackgroundTaskCount() const;
    // How long quitting waits for open background tasks (seconds).
    void setBackgroundTimeLimit(double seconds) { m_limit = seconds; }

    // For tests: back to the state of a fresh launch.
    void reset();

    static const char* didBecomeActiveNotification;
    static const char* willResignActiveNotification;
    static const char* didEnterBackgroundNotification;
    static const char* willEnterForegroundNotification;
    static const char* willTerminateNotification;

signals:
    void stateChanged(State state);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Application();
    void follow();
    void post(const char* name);

    State m_state = State::Inactive;
    bool m_terminated = false;
    bool m_terminating = false;
    bool m_windowShown = false; // a window not yet shown is launching, not in the background
    bool m_quitOnTerminate = true;
    ApplicationDelegate* m_delegate = nullptr;
    QPointer<QWidget> m_window;
    mutable std::mutex m_taskMutex;
    std::map<int, std::function<void()>> m_tasks;
    int m_nextTask = 1;
    double m_limit = 10.0;
};

} // namespace inkora::platform
