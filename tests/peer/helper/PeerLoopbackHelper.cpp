// A peer in its own process for the loopback tests: reads commands on stdin,
// prints what happens on stdout, one line each. Discovery is the static list
// given on the command line; every address is 127.0.0.1.
#include "canvas/DrawableImageView.h"
#include "canvas/DrawingInfo.h"
#include "canvas/MutableUIImage.h"
#include "color/SelectedColor.h"
#include "peer/DrawPeerHelper.h"
#include "peer/MessagesViewController.h"
#include "peer/MultiPeerHelper.h"
#include "peer/SendMessageView.h"
#include "settings/UserSettings.h"
#include "tools/PenDrawTool.h"
#include "tools/ToolTable.h"
#include "peer/PeerBrowserViewController.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Strings.h"
#include "platform/uikit/AlertView.h"
#include "ui/ProgressHud.h"
#include "ui/ProgressHudExtension.h"
#include "ui/PopupManager.h"
#include "platform/uikit/ViewController.h"

#include <QWidget>

#include <QApplication>
#include <QCryptographicHash>
#include <QPainter>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <unistd.h>
#include <functional>
#include <iostream>
#include <set>
#include <string>

using namespace inkora;

namespace {
void say(const QString& line)
{
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    if (qEnvironmentVariableIsEmpty("INKORA_HOME"))
        qputenv("INKORA_HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral("5.0"));
    QString role, name, endpoint, version = QStringLiteral("5.0");
    for (int i = 1; i + 1 < argc; i += 2) {
        const QString k = QString::fromUtf8(argv[i]), v = QString::fromUtf8(argv[i + 1]);
        if (k == QLatin1String("--role"))
            role = v;
        else if (k == QLatin1String("--name"))
            name = v;
        else if (k == QLatin1String("--peers"))
            endpoint = v;
        else if (k == QLatin1String("--version"))
            version = v;
    }
    QWidget window;
    window.resize(800, 600);
    auto root = platform::ViewController::create<platform::ViewController>();
    root->view()->setParent(&window);
    root->view()->resize(800, 600);
    window.show();
    PopupManager::sharedInstance().setRootViewController(root);
    ProgressHudExtension::setHudRootView(&window);
    auto helper = std::make_shared<MultiPeerHelper>();
    platform::nearby::DiscoveryConfig config;
    config.mode = platform::nearby::DiscoveryConfig::Mode::StaticList;
    config.staticEndpoints = {endpoint};
    config.listenAddress = QStringLiteral("127.0.0.1");
    config.interval = 0.2;
    helper->setDiscoveryConfig(config);
    helper->setVersion(version);
    helper->setServiceType(QStringLiteral("inkora-test"));
    helper->setDisplayName(name);

    helper->addSessionStartedBlock(std::make_shared<MultiPeerInterface::SessionBlock>([](MultiPeerInterface&) {
        say(QStringLiteral("started"));
        return false;
    }));
    helper->addSessionEndedBlock(std::make_shared<MultiPeerInterface::SessionBlock>([](MultiPeerInterface&) {
        say(QStringLiteral("ended"));
        return false;
    }));
    helper->addPeerConnectedBlock(
        std::make_shared<MultiPeerInterface::PeerBlock>([](MultiPeerInterface&, const MultiPeerPeerPtr& p) {
            say(QStringLiteral("connected ") + p->displayName());
            return false;
        }));
    helper->addPeerDisconnectedBlock(
        std::make_shared<MultiPeerInterface::PeerBlock>([](MultiPeerInterface&, const MultiPeerPeerPtr& p) {
            say(QStringLiteral("disconnected ") + p->displayName());
            return false;
        }));
    helper->addPeerMessageBlock(std::make_shared<MultiPeerInterface::MessageBlock>(
        [](MultiPeerInterface&, const MultiPeerPeerPtr& p, std::uint32_t type, std::uint32_t length, const char* bytes) {
            quint32 sum = 0;
            for (std::uint32_t i = 0; i < length; ++i)
                sum = sum * 31 + quint8(bytes[i]);
            say(QStringLiteral("message %1 %2 %3 from %4").arg(type).arg(length).arg(sum).arg(p->displayName()));
            return false;
        }));
    QObject::connect(helper.get(), &MultiPeerHelper::nearbyPeersChanged, [&] {
        QStringList names;
        for (const auto& e : helper->nearbyPeers())
            names << e.ad.displayName;
        names.sort();
        say(QStringLiteral("nearby ") + names.join(QLatin1Char(',')));
    });

    // Alerts and the HUD, watched.
    std::set<platform::AlertView*> seen;
    QString lastHud;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // Only alerts still showing are remembered: a new alert may take the
        // address of one already gone.
        const auto visible = platform::AlertView::visibleAlerts();
        std::set<platform::AlertView*> now(visible.begin(), visible.end());
        for (auto* a : visible)
            if (!seen.count(a))
                say(QStringLiteral("alert ") + a->message());
        seen = std::move(now);
        QString hud;
        if (helper->hudVisible() && helper->hud())
            hud = QStringLiteral("%1 %2").arg(helper->hud()->labelText()).arg(helper->hud()->progress() > 0 ? 1 : 0);
        if (hud != lastHud && !hud.isEmpty())
            say(QStringLiteral("hud ") + hud);
        lastHud = hud;
    });
    watch.start(20);

    // A canvas drawn together through the drawing protocol.
    std::unique_ptr<DrawPeerHelper> drawing;
    std::unique_ptr<DrawableImageView> canvas;
    const auto layerHash = [](const MutableUIImagePtr& l) {
        return QCryptographicHash::hash(QByteArray::fromRawData(reinterpret_cast<const char*>(l->rawData()),
                                                                qsizetype(l->length())),
                                        QCryptographicHash::Md5)
            .toHex();
    };

    const auto pressAlert = [&](const QString& containing, int index) {
        for (auto* a : platform::AlertView::visibleAlerts())
            if (a->message().contains(containing)) {
                if (index < 0)
                    index = a->cancelButtonIndex();
                a->dismissWithClickedButtonIndex(index, false);
                return true;
            }
        return false;
    };

    QSocketNotifier input(0, QSocketNotifier::Read);
    std::function<void(const std::string&)> run;
    // Lines are split here from what the descriptor gives: a buffered reader could
    // keep later lines out of the notifier's sight.
    std::string pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char chunk[4096];
        const ssize_t n = ::read(0, chunk, sizeof chunk);
        if (n <= 0) {
            app.quit();
            return;
        }
        pending.append(chunk, std::size_t(n));
        std::size_t eol;
        while ((eol = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, eol);
            pending.erase(0, eol + 1);
            run(line);
        }
    });
    run = [&](const std::string& raw) {
        const QStringList cmd = QString::fromStdString(raw).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (cmd.isEmpty())
            return;
        const QString c = cmd[0];
        if (c == QLatin1String("start")) {
            helper->start();
            platform::Dispatch::main([&, role] {
                for (auto* a : platform::AlertView::visibleAlerts())
                    if (a->textFieldAtIndex(0)) {
                        a->textFieldAtIndex(0)->setText(name);
                        a->dismissWithClickedButtonIndex(role == QLatin1String("host") ? 0 : 1, false);
                    }
                say(QStringLiteral("port %1").arg(helper->port()));
            });
        } else if (c == QLatin1String("invite") && cmd.size() > 1) {
            if (helper->browserScreen())
                say(helper->browserScreen()->inviteDisplayName(cmd[1]) ? QStringLiteral("inviting") : QStringLiteral("unknown"));
        } else if (c == QLatin1String("done")) {
            if (helper->browserScreen())
                helper->browserScreen()->doneTapped();
        } else if (c == QLatin1String("cancel")) {
            if (helper->browserScreen())
                helper->browserScreen()->cancelTapped();
        } else if (c == QLatin1String("accept")) {
            say(pressAlert(QString(), 1) ? QStringLiteral("accepted") : QStringLiteral("no invitation"));
        } else if (c == QLatin1String("decline")) {
            pressAlert(QString(), -1);
        } else if (c == QLatin1String("stream") && cmd.size() > 1) {
            QByteArray bytes(cmd[1].toInt(), Qt::Uninitialized);
            for (int i = 0; i < bytes.size(); ++i)
                bytes[i] = char(i * 7 + 3);
            helper->sendStreamWithType(0x10000, quint32(bytes.size()), bytes.constData());
        } else if (c == QLatin1String("send") && cmd.size() > 1) {
            helper->sendType(cmd[1].toUInt(), 0, nullptr);
        } else if (c == QLatin1String("canvas") && cmd.size() > 2) {
            QImage bg(cmd[1].toInt(), cmd[2].toInt(), QImage::Format_ARGB32_Premultiplied);
            bg.fill(Qt::white);
            {
                QPainter p(&bg);
                p.fillRect(bg.width() / 4, bg.height() / 4, bg.width() / 2, bg.height() / 2, QColor(0, 153, 51));
            }
            auto info = DrawingInfo::create(platform::Image::fromQImage(bg), nullptr, QString(), QString());
            canvas = std::make_unique<DrawableImageView>(info);
            canvas->resize(bg.size());
            UserSettings& s = UserSettings::sharedInstance();
            s.setBrushColor(SelectedColor(platform::Color::rgb(0.2, 0.4, 0.8, 1), 0, QString()));
            s.setBrushOpacity(1.0);
            s.setBrushWidth(6);
            for (const ToolRow& row : toolTable())
                if (auto tool = canvas->toolAtIndex(row.canvasIndex))
                    row.copySettings(*tool, s);
            if (!drawing)
                drawing = std::make_unique<DrawPeerHelper>(helper, nullptr);
            drawing->setDrawableImage(canvas.get());
            say(QStringLiteral("canvas"));
        } else if (c == QLatin1String("pen") && canvas && cmd.size() >= 5) {
            auto pen = canvas->penDrawTool();
            canvas->setCurrentDrawTool(pen);
            pen->beginAtPoint(QPointF(cmd[1].toDouble(), cmd[2].toDouble()), false);
            for (int i = 3; i + 1 < cmd.size(); i += 2)
                pen->moved(QPointF(cmd[i].toDouble(), cmd[i + 1].toDouble()));
            pen->moveEnded();
        } else if (c == QLatin1String("undo") && canvas) {
            canvas->undo();
            drawing->didUndo();
        } else if (c == QLatin1String("swap") && canvas) {
            canvas->swapForegroundAndBackground();
            drawing->didSwapForegroundAndBackground();
        } else if (c == QLatin1String("ontop") && canvas) {
            canvas->setBackgroundOnTop(true);
            drawing->didChangeBackgroundOnTopTo(true);
        } else if (c == QLatin1String("crop") && canvas && cmd.size() > 4) {
            const QRectF r(cmd[1].toDouble(), cmd[2].toDouble(), cmd[3].toDouble(), cmd[4].toDouble());
            canvas->flip(false, false, 0, r, QSizeF(1, 1), QSizeF(4096, 4096), QSizeF(0, 0));
            drawing->flipped(false, false, 0, r, QSizeF(0, 0));
        } else if (c == QLatin1String("hash") && canvas) {
            const auto& info = canvas->info();
            say(QStringLiteral("hash %1x%2 %3 %4 %5")
                    .arg(info->width())
                    .arg(info->height())
                    .arg(QString::fromLatin1(layerHash(info->foreground())))
                    .arg(QString::fromLatin1(layerHash(info->background())))
                    .arg(canvas->backgroundOnTop() ? 1 : 0));
        } else if (c == QLatin1String("chat") && drawing && drawing->messagesViewController()) {
            // Typed into the chat screen's field and sent with its Send button.
            auto* screen = drawing->messagesViewController().get();
            screen->loadViewIfNeeded();
            if (!screen->sendMessageView())
                screen->firstWillAppear();
            screen->sendMessageView()->messageTextField()->setText(QString::fromStdString(raw).mid(5));
            screen->sendMessageView()->messageSendButton()->click();
        } else if (c == QLatin1String("lines") && drawing && drawing->messagesViewController()) {
            for (const auto& m : drawing->messagesViewController()->messages())
                say(QStringLiteral("line ") + m.message);
            say(QStringLiteral("lines end"));
        } else if (c == QLatin1String("ask") && drawing && drawing->messagesViewController()) {
            drawing->messagesViewController()->sessionActionChosen(platform::localized(QStringLiteral("Text_AskForControl")));
        } else if (c == QLatin1String("state")) {
            say(QStringLiteral("state control %1 drawing %2")
                    .arg(helper->isInControl() ? 1 : 0)
                    .arg(canvas && canvas->enableDrawing() ? 1 : 0));
        } else if (c == QLatin1String("leave")) {
            helper->stop();
        } else if (c == QLatin1String("quit")) {
            app.quit();
        }
    };
    say(QStringLiteral("ready"));
    const int rc = app.exec();
    drawing.reset();
    canvas.reset();
    helper->stop();
    helper.reset();
    return rc;
}
