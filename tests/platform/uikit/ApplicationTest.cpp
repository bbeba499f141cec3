/*
 * Follows the application object through activation, minimising, closing and quitting, and checks
 * the order in which its delegate and the notification observers hear of each step. Recorder is
 * the delegate and writes to the fixture's log; on entering the background it also opens a
 * background task that ends half a second later, which quitting has to wait for. The application
 * is a shared object, so the fixture resets it before and after each test.
 */
#include "TestSupport.h"
#include "UikitTestSupport.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Window.h"

#include <QApplication>

#include <gtest/gtest.h>

using namespace inkora;
using platform::Application;

namespace {

// Writes one word for each call it receives. The list is not owned and has to outlive the
// recorder.
struct Recorder : platform::ApplicationDelegate {
    QStringList* log;
    explicit Recorder(QStringList* l) : log(l) {}
    void applicationDidBecomeActive() override { *log << "active"; }
    void applicationWillResignActive() override { *log << "resign"; }
    void applicationDidEnterBackground() override
    {
        *log << "background";
        // As the session state does: store the work in one block queued on the
        // main queue, inside a background task that the block ends itself.
        auto& app = Application::sharedApplication();
        // The task is opened before the block is queued, so there is no moment at which the work
        // is pending and the application sees no open task.
        const int task = app.beginBackgroundTask();
        platform::Dispatch::mainAfter(0.5, [this, task] {
            *log << "pause-saved";
            // Ending the task lets a waiting quit go on; left open, it would hold the quit until
            // the time limit.
            Application::sharedApplication().endBackgroundTask(task);
        });
    }
    void applicationWillEnterForeground() override { *log << "foreground"; }
    void applicationWillTerminate() override { *log << "terminate"; }
};

// The log is declared before the recorder, which takes its address.
struct AppFixture : ::testing::Test {
    QStringList log;
    Recorder recorder{&log};
    AppFixture()
    {
        auto& app = Application::sharedApplication();
        app.reset();
        // Keeps terminate() from quitting the test program itself.
        app.setQuitOnTerminate(false);
        app.setDelegate(&recorder);
    }
    // The destructor body runs before the members are destroyed, so the recorder still exists
    // during the reset.
    ~AppFixture() override { Application::sharedApplication().reset(); }
};

} // namespace

TEST_F(AppFixture, ClosingTheMainWindowRunsThePauseStepsBeforeTerminate)
{
    test::useVirtualClock();
    platform::Window window;
    window.resize(400, 300);
    auto& app = Application::sharedApplication();
    app.attach(&window);
    window.show();
    app.becomeActive();
    EXPECT_EQ(app.applicationState(), Application::State::Active);
    QStringList posted;
    auto& nc = platform::NotificationCenter::defaultCenter();
    // The fixture's address serves as the observer key, so one removeObserver call takes off all
    // three.
    for (const char* n : {Application::willResignActiveNotification, Application::didEnterBackgroundNotification,
                          Application::willTerminateNotification})
        nc.addObserver(QString::fromLatin1(n), this, [&](const platform::Notification& note) { posted << note.name; });
    // Drops the "active" entry, leaving the closing steps alone in the log.
    log.clear();
    // No time is run by the test after this call, so close itself must wait for the block due in
    // 0.5 s. That is why "pause-saved" comes before "terminate".
    window.close();
    nc.removeObserver(this);
    EXPECT_EQ(log.join(","), "resign,background,pause-saved,terminate");
    EXPECT_EQ(posted, (QStringList{"UIApplicationWillResignActiveNotification",
                                   "UIApplicationDidEnterBackgroundNotification",
                                   "UIApplicationWillTerminateNotification"}));
    EXPECT_TRUE(app.isTerminated());
    EXPECT_EQ(app.openBackgroundTaskCount(), 0);
    // Nothing runs twice.
    app.terminate();
    EXPECT_EQ(log.count("terminate"), 1);
}

TEST_F(AppFixture, MinimisingGoesToTheBackgroundAndRestoringComesBack)
{
    platform::Window window;
    auto& app = Application::sharedApplication();
    app.attach(&window);
    window.show();
    app.becomeActive();
    log.clear();
    window.showMinimized();
    test::runPending();
    EXPECT_EQ(app.applicationState(), Application::State::Background);
    // Just the first two entries are compared, because "pause-saved" follows later and its moment
    // is not checked here.
    EXPECT_EQ(log.mid(0, 2), (QStringList{"resign", "background"}));
    window.showNormal();
    test::runPending();
    // Whether the window also becomes active again is left open; the test asks only that the
    // background has been left.
    EXPECT_NE(app.applicationState(), Application::State::Background);
    EXPECT_TRUE(log.contains("foreground"));
    // Longer than the 0.5 s delay, so the queued block runs while the recorder it captured still
    // exists.
    test::runFor(1);
}

TEST_F(AppFixture, QuitWaitsOnlyUpToTheTimeLimitForAStuckTask)
{
    test::useVirtualClock();
    auto& app = Application::sharedApplication();
    // Without a delegate no other background task is opened, so the stuck one alone decides how
    // long the quit takes.
    app.setDelegate(nullptr);
    app.setBackgroundTimeLimit(2.0);
    bool expired = false;
    // The task number is dropped, so nothing can end this task; its expiry handler is what reports
    // the time limit.
    app.beginBackgroundTask([&] { expired = true; });
    const double start = platform::Dispatch::now();
    app.terminate();
    EXPECT_TRUE(expired);
    // 1.99 instead of 2.0 leaves room for rounding when the clock values are subtracted.
    EXPECT_GE(platform::Dispatch::now() - start, 1.99);
    EXPECT_LT(platform::Dispatch::now() - start, 3.0);
}
