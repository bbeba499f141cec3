// A background error reaches the desktop's notification service. The test runs
// itself again inside a private session bus (dbus-run-session), where it plays
// the notification daemon on a connection of its own.
#include "TestSupport.h"

#include "platform/media/LocalNotifications.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Window.h"
#include "ui/PopupManager.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

using namespace inkora;

namespace {

// Plays org.freedesktop.Notifications: records every Notify call.
class NotificationSink : public QDBusVirtualObject {
public:
    // Filled in step with summaries, one entry per accepted call; its size also serves as the
    // notification id.
    QStringList bodies;
    QStringList summaries;
    QVariantMap lastHints;

    QString introspect(const QString&) const override { return {}; }
    // Returning false makes Qt answer the caller with a D-Bus error, so a call with another name
    // or shape is not recorded and the wait in the test runs out.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != "org.freedesktop.Notifications" || message.member() != "Notify")
            return false;
        const QList<QVariant> args = message.arguments();
        // Notify takes eight arguments; checking the count first keeps the indexes 3, 4 and 6
        // below in range.
        if (args.size() != 8)
            return false;
        summaries << args[3].toString();
        bodies << args[4].toString();
        // The hints arrive as a D-Bus map still wrapped in a QDBusArgument, so a plain toMap()
        // would not unpack them.
        lastHints = qdbus_cast<QVariantMap>(args[6]);
        // The reply must be an unsigned id above 0. The body is appended before this, so the first
        // call gets 1.
        connection.send(message.createReply(QVariant::fromValue(uint(bodies.size()))));
        return true;
    }
};

// Its presence in the environment tells the process that it is the inner run; without it the child
// would start another child in turn.
constexpr const char* kChildMarker = "INKORA_NOTIFICATION_TEST_CHILD";

} // namespace

TEST(PopupManagerNotifications, BackgroundErrorReachesTheNotificationService)
{
    if (!qEnvironmentVariableIsSet(kChildMarker)) {
        const QString runner = QStandardPaths::findExecutable("dbus-run-session");
        if (runner.isEmpty())
            GTEST_SKIP() << "dbus-run-session is not installed";
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kChildMarker, "1");
        // The child needs no display of its own.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        child.setProcessEnvironment(env);
        // Failure messages on either channel end up in the text that the assertions below print.
        child.setProcessChannelMode(QProcess::MergedChannels);
        // The filter has to match this test's suite and name exactly, so renaming the test means
        // changing it here too.
        child.start(runner, {"--", QCoreApplication::applicationFilePath(),
                             "--gtest_filter=PopupManagerNotifications.BackgroundErrorReachesTheNotificationService"});
        ASSERT_TRUE(child.waitForFinished(60000));
        const QString out = QString::fromLocal8Bit(child.readAll());
        ASSERT_EQ(child.exitCode(), 0) << out.toStdString();
        // An exit code of 0 is not enough: a filter that matches nothing, or a skipped test, also
        // exits with 0 but reports no passed test.
        EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
        return;
    }

    // Inside the private bus: be the notification daemon on a second connection.
    QDBusConnection daemon = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "inkora-test-daemon");
    ASSERT_TRUE(daemon.isConnected());
    NotificationSink sink;
    ASSERT_TRUE(daemon.registerVirtualObject("/org/freedesktop/Notifications", &sink));
    // The object is registered before the name is claimed, so a caller that finds the service
    // finds the object as well.
    ASSERT_TRUE(daemon.registerService("org.freedesktop.Notifications"));

    platform::Window window;
    window.resize(400, 300);
    window.show();
    // Must come before showError(), since the notification is what is expected of an error raised
    // in the background.
    platform::Application::sharedApplication().enterBackground();

    PopupManager& pm = PopupManager::sharedInstance();
    // The block decides the body text: the description "server busy" becomes "Upload failed:
    // server busy", and the code 7 does not appear.
    pm.setFormatErrorBlock([](const platform::Error& e) { return QString("Upload failed: ") + e.description; });
    // From a worker thread, as a finished request would report it.
    std::thread worker([&] { pm.showError(platform::Error{"D", 7, "server busy", {}}); });
    // Joining proves that the call returned, not that the message has arrived; the sink still
    // needs this thread's event loop.
    worker.join();

    QElapsedTimer t;
    t.start();
    // Stops at the first message or after 10 s, well inside the 60 s the outer process waits, so a
    // lost message fails here with a clear assertion.
    while (sink.bodies.isEmpty() && t.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(5);
    }
    ASSERT_EQ(sink.bodies.size(), 1);
    EXPECT_EQ(sink.bodies[0], "Upload failed: server busy");
    EXPECT_EQ(sink.lastHints.value("sound-name").toString(), "message-new-instant");
    EXPECT_EQ(platform::LocalNotifications::badgeNumber(), 1);
    // The alert is there too when the user comes back.
    EXPECT_EQ(platform::AlertView::visibleAlerts().size(), 1);
}

TEST(PopupManagerNotifications, WithoutASessionBusPostingIsSilent)
{
    // A socket path that does not exist makes connecting fail even on a desktop with a running
    // bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/inkora-no-bus");
    EXPECT_FALSE(platform::LocalNotifications::post("Nobody listens"));
    // The test above posts from its child process, so its notification does not count in this one.
    EXPECT_EQ(platform::LocalNotifications::postedCount(), 0);
}

