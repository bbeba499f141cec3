#include "platform/foundation/Defaults.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/SingleInstance.h"
#include "settings/AppConstants.h"
#include "shell/InkoraAppDelegate.h"
#include "shell/OverlayTestHost.h"
#include "sources/ScreenScrollView.h"

#include <QApplication>
#include <QDir>
#include <QKeySequence>
#include <QShortcut>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] auto n = ::write(g_signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT quit the way closing the window does: the pause steps
// first, then termination.
void quitOnSignals(QObject* parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, parent, [] {
        char byte;
        [[maybe_unused]] auto n = ::read(g_signalPipe[0], &byte, 1);
        inkora::platform::Application::sharedApplication().terminate();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    using namespace inkora;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Inkora"));
    QApplication::setApplicationVersion(QStringLiteral("5.0"));
    QApplication::setDesktopFileName(QStringLiteral("inkora"));

    bool quitAfterStart = false;
    QString argument;
    for (const QString& arg : QCoreApplication::arguments().mid(1)) {
        if (arg == QLatin1String("--quit-after-start"))
            quitAfterStart = true;
        else if (!arg.startsWith(QLatin1String("--")) && argument.isEmpty())
            argument = arg;
    }
    const QUrl target = SingleInstance::urlFromArgument(argument, QDir::currentPath());

    // A program already running takes the argument (or just comes to the front).
    if (!quitAfterStart && SingleInstance::forward(target.toString(QUrl::FullyEncoded)))
        return 0;

    // The edition fixes the app group before the settings are first read.
    AppConstants::setup();
    installImageScrollViewForScreens();

    auto& application = platform::Application::sharedApplication();
    InkoraAppDelegate delegate;
    application.setDelegate(&delegate);
    InkoraAppDelegate::LaunchOptions options;
    options.url = target;
    delegate.didFinishLaunching(options);
    application.attach(delegate.window());

    SingleInstance instance;
    if (!quitAfterStart) {
        instance.received = [&delegate](const QString& message) {
            // Without window stacking (the offscreen platform) there is nothing to raise.
            auto* window = delegate.window();
            if (window && QGuiApplication::platformName() != QLatin1String("offscreen")) {
                window->showNormal();
                window->raise();
                window->activateWindow();
            }
            if (!message.isEmpty())
                delegate.openURL(QUrl(message, QUrl::StrictMode), QString());
        };
        instance.listen();
    }

    auto* quit = new QShortcut(QKeySequence::Quit, delegate.window());
    quit->setContext(Qt::ApplicationShortcut);
    QObject::connect(quit, &QShortcut::activated, [&application] { application.terminate(); });
    QObject::connect(&app, &QGuiApplication::commitDataRequest, [&application](QSessionManager&) {
        application.terminate();
    });
    quitOnSignals(&app);
    installOverlayTestHost(delegate);

    if (quitAfterStart)
        QTimer::singleShot(0, &app, [&application] { application.terminate(); });

    const int rc = app.exec();
    platform::Defaults::synchronizeAll();
    application.setDelegate(nullptr);
    return rc;
}
