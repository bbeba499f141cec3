#pragma once
// One peer in a process of its own, as the programs that start peers on 127.0.0.1
// run it (the loopback tests' helper and the peer transport benchmark): offscreen,
// with a window hosting the popups and the HUD, a MultiPeerHelper that finds its
// peers in the static list given with "--peers", commands read from stdin a line
// at a time, and what happens said on stdout, a line each.
#include "canvas/DrawableImageView.h"
#include "canvas/DrawingInfo.h"
#include "base/SelectedColor.h"
#include "peer/MultiPeerHelper.h"
#include "platform/foundation/Dispatch.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/ViewController.h"
#include "settings/Theme.h"
#include "settings/UserSettings.h"
#include "tools/ToolTable.h"
#include "ui/PopupManager.h"
#include "ui/ProgressHudExtension.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QSize>
#include <QSocketNotifier>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace inkora::test {

// One line on stdout, flushed at once: the parent reads it as it comes.
inline void sayLine(const QString& line)
{
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

struct PeerProcessOptions {
    const char* roleKey = "--role"; // the argument naming the role ("host" or "guest")
    QString serviceType;
    QSize windowSize;
    // Whether this process's own home goes inside a home already named in
    // INKORA_HOME (so it goes with that one), else in the temporary folder. Each
    // process has a home of its own either way: its settings and undo folder are
    // never another peer's.
    bool keepGivenHome = false;
};

class PeerProcess {
public:
    using Command = std::function<void(const QStringList& words, const QString& line)>;

    // `argc` must outlive this object (the application keeps a reference to it).
    PeerProcess(int& argc, char** argv, const PeerProcessOptions& options)
        : m_home(homeTemplate(options.keepGivenHome))
        , m_homeSet(useHome(m_home))
        , m_app(argc, argv)
    {
        QApplication::setApplicationVersion(QStringLiteral("5.0"));
        role = argument(argc, argv, options.roleKey);
        name = argument(argc, argv, "--name");
        const QString endpoint = argument(argc, argv, "--peers");
        const QString version = argument(argc, argv, "--version", QStringLiteral("5.0"));

        // The theme the program starts with (its images: the HUD's cancel, the buttons).
        const qint64 theme = UserSettings::sharedInstance().currentTheme();
        SetInkoraTheme(theme < 0 ? kThemeLight : theme);
        m_window.resize(options.windowSize);
        m_root = platform::ViewController::create<platform::ViewController>();
        m_root->view()->setParent(&m_window);
        m_root->view()->resize(options.windowSize);
        m_window.show();
        PopupManager::sharedInstance().setRootViewController(m_root);
        ProgressHudExtension::setHudRootView(&m_window);

        helper = std::make_shared<MultiPeerHelper>();
        platform::nearby::DiscoveryConfig config;
        config.mode = platform::nearby::DiscoveryConfig::Mode::StaticList;
        config.staticEndpoints = {endpoint};
        config.listenAddress = QStringLiteral("127.0.0.1");
        config.interval = 0.2;
        // Peers in tests join one after another on a busy machine: no one gives up
        // early, unless the test names the discovery time.
        config.discoveryTime = argument(argc, argv, "--discovery-time", QStringLiteral("600")).toDouble();
        helper->setDiscoveryConfig(config);
        helper->setVersion(version);
        helper->setServiceType(options.serviceType);
        helper->setDisplayName(name);
        helper->addSessionStartedBlock(std::make_shared<MultiPeerInterface::SessionBlock>([](MultiPeerInterface&) {
            sayLine(QStringLiteral("started"));
            return false;
        }));
        helper->addPeerConnectedBlock(
            std::make_shared<MultiPeerInterface::PeerBlock>([](MultiPeerInterface&, const MultiPeerPeerPtr& p) {
                sayLine(QStringLiteral("connected ") + p->displayName());
                return false;
            }));
    }
    ~PeerProcess()
    {
        if (helper) {
            helper->stop();
            helper.reset();
        }
    }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    QApplication& app() { return m_app; }
    // The view that popups and the HUD are laid over.
    QWidget* rootView() const { return m_root->view(); }

    // Starts the helper, then on the main queue answers its name alert (a host with
    // the first button, a guest with the second), runs `then`, and says the port.
    void start(std::function<void()> then = {})
    {
        helper->start();
        platform::Dispatch::main([this, then] {
            for (auto* a : platform::AlertView::visibleAlerts())
                if (a->textFieldAtIndex(0)) {
                    a->textFieldAtIndex(0)->setText(name);
                    a->dismissWithClickedButtonIndex(role == QLatin1String("host") ? 0 : 1, false);
                }
            if (then)
                then();
            sayLine(QStringLiteral("port %1").arg(helper->port()));
        });
    }

    // Runs `command` for each non-empty line on stdin; the end of stdin quits.
    void readCommands(Command command)
    {
        m_command = std::move(command);
        m_input = std::make_unique<QSocketNotifier>(0, QSocketNotifier::Read);
        // Lines are split here from what the descriptor gives: a buffered reader could
        // keep later lines out of the notifier's sight.
        QObject::connect(m_input.get(), &QSocketNotifier::activated, [this] {
            char chunk[4096];
            const ssize_t n = ::read(0, chunk, sizeof chunk);
            if (n <= 0) {
                m_app.quit();
                return;
            }
            m_pending.append(chunk, std::size_t(n));
            std::size_t eol;
            while ((eol = m_pending.find('\n')) != std::string::npos) {
                const QString line = QString::fromStdString(m_pending.substr(0, eol));
                m_pending.erase(0, eol + 1);
                const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
                if (!words.isEmpty())
                    m_command(words, line);
            }
        });
    }

    // Says "ready" and runs the program until "quit" or the end of stdin.
    int exec()
    {
        sayLine(QStringLiteral("ready"));
        return m_app.exec();
    }

    // A canvas on `background` with a 6-point opaque blue brush in every tool.
    static std::unique_ptr<DrawableImageView> makeCanvas(const QImage& background)
    {
        auto info = DrawingInfo::create(platform::Image::fromQImage(background), nullptr, QString(), QString());
        auto canvas = std::make_unique<DrawableImageView>(info);
        canvas->resize(background.size());
        UserSettings& s = UserSettings::sharedInstance();
        s.setBrushColor(SelectedColor(platform::Color::rgb(0.2, 0.4, 0.8, 1), 0, QString()));
        s.setBrushOpacity(1.0);
        s.setBrushWidth(6);
        for (const ToolRow& row : toolTable())
            if (auto tool = canvas->toolAtIndex(row.canvasIndex))
                row.copySettings(*tool, s);
        return canvas;
    }

    QString role;
    QString name;
    std::shared_ptr<MultiPeerHelper> helper;

private:
    static QString homeTemplate(bool insideGiven)
    {
        const QString given = qEnvironmentVariable("INKORA_HOME");
        if (insideGiven && !given.isEmpty() && QDir().mkpath(given))
            return given + QStringLiteral("/peer-XXXXXX");
        return QDir::tempPath() + QStringLiteral("/inkora-peer-XXXXXX");
    }
    static bool useHome(const QTemporaryDir& home)
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        if (!home.isValid())
            return false;
        qputenv("INKORA_HOME", home.path().toUtf8());
        return true;
    }
    static QString argument(int argc, char** argv, const char* key, const QString& fallback = QString())
    {
        for (int i = 1; i + 1 < argc; ++i)
            if (QString::fromUtf8(argv[i]) == QLatin1String(key))
                return QString::fromUtf8(argv[i + 1]);
        return fallback;
    }

    QTemporaryDir m_home;
    bool m_homeSet;
    QApplication m_app;
    QWidget m_window;
    std::shared_ptr<platform::ViewController> m_root;
    std::unique_ptr<QSocketNotifier> m_input;
    std::string m_pending;
    Command m_command;
};

} // namespace inkora::test
