/*
 * Starts the program, or passes its argument to one already running. The command line is parsed
 * first and picks one of three paths: the separate keyboard, a hand-over to the running instance,
 * or a full start. A full start sets up the settings and sources, launches the delegate, listens
 * for later starts and enters the event loop. Several events, such as the quit key, the end of the
 * session and signals, lead to the same terminate call. After the loop the defaults are written
 * out and the delegate is detached.
 */
#include "extensions/KeyboardWindow.h"
#include "platform/foundation/Defaults.h"
#include "platform/foundation/TerminationSignals.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/SingleInstance.h"
#include "services/AppStartup.h"
#include "settings/AppConstants.h"
#include "shell/InkoraAppDelegate.h"
#include "shell/RemoteImageSourcesSetup.h"
#include "shell/OverlayTestHost.h"
#include "sources/ScreenScrollView.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QKeySequence>
#include <QShortcut>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    using namespace inkora;
    QCoreApplication::setApplicationName(QStringLiteral("Inkora"));
    QCoreApplication::setApplicationVersion(QStringLiteral("5.0"));

    // The command line is read before any display is opened, so that --help,
    // --version and a mistyped option work without one.
    bool quitAfterStart = false;
    bool keyboard = false;
    QString argument;
    {
        // Qt allows one application object at a time, so this console one lives only inside the
        // block and is gone before QApplication is built.
        QCoreApplication reader(argc, argv);
        QCommandLineParser parser;
        // Makes "-platform" one long option, the way Qt's own options are written, instead of a
        // row of one-letter options.
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.setApplicationDescription(QStringLiteral("Inkora, a drawing program."));
        const QCommandLineOption helpOption = parser.addHelpOption();
        const QCommandLineOption versionOption = parser.addVersionOption();
        const QCommandLineOption quitAfterStartOption(
            QStringLiteral("quit-after-start"), QStringLiteral("Start, then quit at once the way closing the window does."));
        parser.addOption(quitAfterStartOption);
        const QCommandLineOption keyboardOption(
            QStringLiteral("keyboard"),
            QStringLiteral("Open the drawing keyboard: a small window whose pads type into other programs."));
        parser.addOption(keyboardOption);
        // Qt's own options for every graphical program (taken by QApplication below).
        for (const char* name : {"platform", "platformpluginpath", "platformtheme", "plugin", "display", "style",
                                 "stylesheet", "qwindowgeometry", "qwindowtitle", "qwindowicon", "session"}) {
            QCommandLineOption qtOption(QString::fromLatin1(name), QString(), QStringLiteral("value"));
            qtOption.setFlags(QCommandLineOption::HiddenFromHelp);
            parser.addOption(qtOption);
        }
        for (const char* name : {"reverse", "widgetcount", "nograb", "dograb", "sync"}) {
            QCommandLineOption qtFlag(QString::fromLatin1(name));
            qtFlag.setFlags(QCommandLineOption::HiddenFromHelp);
            parser.addOption(qtFlag);
        }
        parser.addPositionalArgument(QStringLiteral("picture"),
                                     QStringLiteral("A picture file or an inkora: URL to open (handed to a program "
                                                    "already running)."),
                                     QStringLiteral("[picture]"));
        // parse() returns on a bad option instead of ending the process, which leaves the message
        // and exit code 2 to this code.
        if (!parser.parse(QCoreApplication::arguments())) {
            std::fprintf(stderr, "inkora: %s\nTry 'inkora --help' for more information.\n",
                         qPrintable(parser.errorText()));
            return 2;
        }
        // showHelp and showVersion end the process themselves, so nothing after them runs.
        if (parser.isSet(helpOption))
            parser.showHelp(0);
        if (parser.isSet(versionOption))
            parser.showVersion();
        quitAfterStart = parser.isSet(quitAfterStartOption);
        keyboard = parser.isSet(keyboardOption);
        const QStringList positional = parser.positionalArguments();
        // Only the first positional argument is used; further ones are ignored.
        argument = positional.isEmpty() ? QString() : positional.first();
    }

    QApplication app(argc, argv);
    QApplication::setDesktopFileName(QStringLiteral("inkora"));
    // The keyboard is a program of its own beside a running drawing program.
    if (keyboard) {
        QApplication::setDesktopFileName(QStringLiteral("inkora-keyboard"));
        AppStartup::setup();
        installImageScrollViewForScreens();
        return KeyboardWindow::run();
    }
    // A relative path is resolved here, against this process's directory, because the running
    // program may have been started in another one.
    const QUrl target = SingleInstance::urlFromArgument(argument, QDir::currentPath());

    // A program already running takes the argument (or just comes to the front).
    if (!quitAfterStart) {
        // The exit codes differ by outcome: 0 when delivered, 1 when the running program gave no
        // answer, 2 when the argument was refused. Only NoInstance goes on to a full start.
        switch (SingleInstance::handOver(target.toString(QUrl::FullyEncoded))) {
        case SingleInstance::HandOver::Delivered:
            return 0;
        case SingleInstance::HandOver::NoAnswer:
            std::fprintf(stderr,
                         "inkora: Inkora is already running but did not answer within %d seconds; try again, or "
                         "quit the running one first.\n",
                         SingleInstance::kAnswerTimeoutMs / 1000);
            return 1;
        case SingleInstance::HandOver::Refused:
            std::fprintf(stderr, "inkora: the argument is too long to hand to the running Inkora.\n");
            return 2;
        case SingleInstance::HandOver::NoInstance:
            break;
        }
    }

    // The edition fixes the app group before the settings are first read.
    AppStartup::setup();
    installImageScrollViewForScreens();
    installRemoteImageSources();

    auto& application = platform::Application::sharedApplication();
    // Lives on the stack of main, and the application keeps a pointer to it, so it must stay in
    // place until setDelegate(nullptr) at the end.
    InkoraAppDelegate delegate;
    application.setDelegate(&delegate);
    InkoraAppDelegate::LaunchOptions options;
    options.url = target;
    // Comes before attach and the shortcut below, which both use the delegate's window.
    delegate.didFinishLaunching(options);
    application.attach(delegate.window());

    SingleInstance instance;
    if (!quitAfterStart) {
        // Set before listen(), so that the first message already finds its receiver. A message
        // from a start without an argument is empty and only raises the window.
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
        // Failing to listen is not fatal: this program runs on, with a warning that later starts
        // can't reach it.
        if (!instance.listen())
            std::fprintf(stderr, "inkora: later starts cannot hand their pictures to this one (%s).\n",
                         qPrintable(instance.errorString()));
    }

    auto* quit = new QShortcut(QKeySequence::Quit, delegate.window());
    // The application-wide context makes the quit key work from the program's other windows too,
    // not just the main one.
    quit->setContext(Qt::ApplicationShortcut);
    QObject::connect(quit, &QShortcut::activated, [&application] { application.terminate(); });
    QObject::connect(&app, &QGuiApplication::commitDataRequest, [&application](QSessionManager&) {
        application.terminate();
    });
    // SIGTERM and SIGINT quit the way closing the window does: the pause steps
    // first, then termination.
    platform::TerminationSignals::handle(&app, [] { platform::Application::sharedApplication().terminate(); });
    installOverlayTestHost(delegate);

    // A zero timer fires once the event loop is running. Calling terminate here directly would
    // come before exec().
    if (quitAfterStart)
        QTimer::singleShot(0, &app, [&application] { application.terminate(); });

    const int rc = app.exec();
    // Runs after the loop, so that changes made during termination are written as well.
    platform::Defaults::synchronizeAll();
    application.setDelegate(nullptr);
    return rc;
}
