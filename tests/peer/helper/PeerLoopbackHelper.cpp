// A peer in its own process for the loopback tests: reads commands on stdin,
// prints what happens on stdout, one line each. Discovery is the static list
// given on the command line; every address is 127.0.0.1, unless "--multicast ADDRESS"
// makes it find its peers by multicast on the interface of that address and listen
// on every address (a peer in a network namespace of its own).
#include "PeerProcess.h"

#include "base/MutableUIImage.h"
#include "canvas/DrawUndoManager.h"
#include "shell/helpers/DrawPeerHelper.h"
#include "peer/MessagesViewController.h"
#include "peer/PeerBrowserViewController.h"
#include "peer/SendMessageView.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "tools/PenDrawTool.h"
#include "ui/ProgressHud.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <QPointer>

#include <algorithm>
#include <set>

using namespace inkora;
using inkora::test::sayLine;

// Sets everything up before the event loop runs: the optional multicast configuration, the blocks
// that print session events, the timer that watches alerts and the HUD, then the command handler.
// After that the work happens in callbacks inside peer.exec(). Most of them hold main's locals by
// reference, which holds up because those locals last until exec has returned.
int main(int argc, char** argv)
{
    test::PeerProcess peer(argc, argv, {"--role", QStringLiteral("inkora-test"), QSize(800, 600), true});
    QApplication& app = peer.app();
    std::shared_ptr<MultiPeerHelper>& helper = peer.helper;
    // The bound i + 1 < argc keeps argv[i + 1] valid, so a "--multicast" that comes last with no
    // address is ignored. If the option is given twice, the later address replaces the earlier
    // one.
    for (int i = 1; i + 1 < argc; ++i)
        if (QString::fromUtf8(argv[i]) == QLatin1String("--multicast")) {
            // auto makes a copy here, so the edits count only once setDiscoveryConfig hands them
            // back. This happens before any "start" command can be read.
            auto config = helper->discoveryConfig();
            config.mode = platform::nearby::DiscoveryConfig::Mode::Multicast;
            config.interfaceAddress = QString::fromUtf8(argv[i + 1]);
            config.listenAddress = QStringLiteral("0.0.0.0");
            helper->setDiscoveryConfig(config);
        }

    helper->addSessionEndedBlock(std::make_shared<MultiPeerInterface::SessionBlock>([](MultiPeerInterface&) {
        sayLine(QStringLiteral("ended"));
        return false;
    }));
    helper->addPeerDisconnectedBlock(
        std::make_shared<MultiPeerInterface::PeerBlock>([](MultiPeerInterface&, const MultiPeerPeerPtr& p) {
            sayLine(QStringLiteral("disconnected ") + p->displayName());
            return false;
        }));
    helper->addPeerMessageBlock(std::make_shared<MultiPeerInterface::MessageBlock>(
        [](MultiPeerInterface&, const MultiPeerPeerPtr& p, std::uint32_t type, std::uint32_t length, const char* bytes) {
            // An order-dependent checksum that wraps modulo 2^32, so a test can compare payloads
            // without printing them. The bytes 3, 10, 17 give 3, then 3 * 31 + 10 = 103, then 103
            // * 31 + 17 = 3210. The cast to quint8 keeps bytes above 127 from being added as
            // negative numbers.
            quint32 sum = 0;
            // With length 0 the pointer is never read and the sum stays 0.
            for (std::uint32_t i = 0; i < length; ++i)
                sum = sum * 31 + quint8(bytes[i]);
            sayLine(QStringLiteral("message %1 %2 %3 from %4").arg(type).arg(length).arg(sum).arg(p->displayName()));
            return false;
        }));
    QObject::connect(helper.get(), &MultiPeerHelper::nearbyPeersChanged, [&] {
        QStringList names;
        for (const auto& e : helper->nearbyPeers())
            names << e.ad.displayName;
        // Sorted so that the line depends only on who is nearby, not on the order in which they
        // were found.
        names.sort();
        sayLine(QStringLiteral("nearby ") + names.join(QLatin1Char(',')));
    });

    // Alerts and the HUD, watched. Alerts are remembered through guarded pointers:
    // a new alert may take the address of one already gone.
    std::vector<QPointer<platform::AlertView>> seen;
    // The last HUD text printed; empty stands for no HUD.
    QString lastHud;
    QTimer watch;
    // Compares what is on screen with what the previous tick saw and prints only the differences.
    // Something that appears and goes between two ticks leaves no line.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const auto visible = platform::AlertView::visibleAlerts();
        std::vector<QPointer<platform::AlertView>> now;
        for (auto* a : visible) {
            const bool known = std::any_of(seen.begin(), seen.end(), [a](const auto& s) { return s && s.data() == a; });
            if (!known)
                sayLine(QStringLiteral("alert ") + a->message());
            now.emplace_back(a);
        }
        // Replaced rather than added to, so an alert that leaves the visible list and comes back
        // is announced again.
        seen = std::move(now);
        QString hud;
        // Progress is reduced to 0 or 1, so a transfer gives one new line when it leaves zero and
        // none as it goes on: 0.3 and 0.6 both read as 1. The text always holds a space and a
        // digit while a HUD is visible, so it can't be confused with the empty "gone" state.
        if (helper->hudVisible() && helper->hud())
            hud = QStringLiteral("%1 %2").arg(helper->hud()->labelText()).arg(helper->hud()->progress() > 0 ? 1 : 0);
        if (hud != lastHud)
            sayLine(hud.isEmpty() ? QStringLiteral("hud gone") : QStringLiteral("hud ") + hud);
        lastHud = hud;
    });
    watch.start(20);

    // A canvas drawn together through the drawing protocol.
    std::unique_ptr<DrawPeerHelper> drawing;
    std::unique_ptr<DrawableImageView> canvas;
    // Fingerprint of a layer's raw bytes, for comparing the drawings of two peers. fromRawData
    // only wraps the layer's memory, which is enough since the hash is finished before the lambda
    // returns. The layer must not be null.
    const auto layerHash = [](const MutableUIImagePtr& l) {
        return QCryptographicHash::hash(QByteArray::fromRawData(reinterpret_cast<const char*>(l->rawData()),
                                                                qsizetype(l->length())),
                                        QCryptographicHash::Md5)
            .toHex();
    };

    // Dismisses the first visible alert whose message contains the text and returns false if there
    // is none. An empty QString is contained in every message, so "accept" and "decline" act on
    // whichever alert comes first. A negative index stands for that alert's own cancel button.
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

    // Runs one command. Each branch tests its argument count and the objects it needs as part of
    // its condition, so a command that is short of arguments, or comes before its canvas exists,
    // matches nothing and prints nothing. cmd must hold at least one word. line is the full text,
    // for commands whose argument may contain spaces.
    peer.readCommands([&](const QStringList& cmd, const QString& line) {
        const QString c = cmd[0];
        if (c == QLatin1String("start")) {
            peer.start();
        } else if (c == QLatin1String("invite") && cmd.size() > 1) {
            if (helper->browserScreen())
                sayLine(helper->browserScreen()->inviteDisplayName(cmd[1]) ? QStringLiteral("inviting")
                                                                           : QStringLiteral("unknown"));
        } else if (c == QLatin1String("done")) {
            if (helper->browserScreen())
                helper->browserScreen()->doneTapped();
        } else if (c == QLatin1String("cancel")) {
            if (helper->browserScreen())
                helper->browserScreen()->cancelTapped();
        } else if (c == QLatin1String("accept")) {
            sayLine(pressAlert(QString(), 1) ? QStringLiteral("accepted") : QStringLiteral("no invitation"));
        } else if (c == QLatin1String("decline")) {
            pressAlert(QString(), -1);
        } else if (c == QLatin1String("stream") && cmd.size() > 1) {
            QByteArray bytes(cmd[1].toInt(), Qt::Uninitialized);
            // Fills every byte of the uninitialized array with a pattern that depends on position:
            // 3, 10, 17 and so on, wrapping at 256 (index 36 gives 255, index 37 gives 6). Missing
            // or reordered data therefore tends to show in the receiver's checksum.
            for (int i = 0; i < bytes.size(); ++i)
                bytes[i] = char(i * 7 + 3);
            helper->sendStreamWithType(0x10000, quint32(bytes.size()), bytes.constData());
        } else if (c == QLatin1String("send") && cmd.size() > 1) {
            helper->sendType(cmd[1].toUInt(), 0, nullptr);
        } else if (c == QLatin1String("canvas") && cmd.size() > 2) {
            QImage bg(cmd[1].toInt(), cmd[2].toInt(), QImage::Format_ARGB32_Premultiplied);
            bg.fill(Qt::white);
            {
                // The inner scope ends the painter before the image is handed on; an image should
                // not be passed around while a painter is still active on it.
                QPainter p(&bg);
                // The middle half in each direction: on a 400 × 300 canvas, a 200 × 150 rectangle
                // at (100, 75).
                p.fillRect(bg.width() / 4, bg.height() / 4, bg.width() / 2, bg.height() / 2, QColor(0, 153, 51));
            }
            canvas = test::PeerProcess::makeCanvas(bg);
            // Shown in the window, under whatever covers it (the HUD, alerts).
            canvas->setParent(peer.rootView());
            canvas->move(0, 0);
            // Needed after setParent, which leaves a widget hidden.
            canvas->show();
            // Created once and kept; a later "canvas" or "photo" only gives it the new canvas.
            if (!drawing)
                drawing = std::make_unique<DrawPeerHelper>(helper, nullptr);
            drawing->setDrawableImage(canvas.get());
            sayLine(QStringLiteral("canvas"));
        } else if (c == QLatin1String("photo") && cmd.size() > 2) {
            // A canvas on a photo-like picture: colour waves with fine grain, which
            // lossless coding keeps large (a 3072 × 2304 one sends about 9 MB).
            QImage bg(cmd[1].toInt(), cmd[2].toInt(), QImage::Format_ARGB32_Premultiplied);
            // A fixed seed, so each run and each process makes the same picture for the same size.
            // The multiplication below wraps in 32 bits on purpose.
            quint32 seed = 12345;
            for (int y = 0; y < bg.height(); ++y) {
                QRgb* row = reinterpret_cast<QRgb*>(bg.scanLine(y));
                for (int x = 0; x < bg.width(); ++x) {
                    seed = seed * 1664525u + 1013904223u;
                    // The top five bits give 0 to 31, shifted to -16 to 15. The first pixel's
                    // grain is -16.
                    const int grain = int(seed >> 27) - 16;
                    const double u = double(x) / bg.width(), v = double(y) / bg.height();
                    // The waves run from 27 to 227, and with grain from 11 to 242, so the clamp
                    // only matters if these numbers are changed. The top left pixel comes out as
                    // (111, 195, 211). qRgb sets full alpha, so the values are valid in the
                    // premultiplied format as they are.
                    row[x] = qRgb(std::clamp(int(127 + 100 * std::sin(u * 9 + v * 3)) + grain, 0, 255),
                                  std::clamp(int(127 + 100 * std::sin(v * 7 + 1)) + grain, 0, 255),
                                  std::clamp(int(127 + 100 * std::cos((u - v) * 11)) + grain, 0, 255));
                }
            }
            canvas = test::PeerProcess::makeCanvas(bg);
            if (!drawing)
                drawing = std::make_unique<DrawPeerHelper>(helper, nullptr);
            drawing->setDrawableImage(canvas.get());
            sayLine(QStringLiteral("canvas"));
        } else if (c == QLatin1String("newdrawing") && canvas && drawing) {
            // The host sends its whole drawing to every guest, as when a picture is picked.
            drawing->newInfoPicked(canvas->info());
        } else if (c == QLatin1String("streams")) {
            int open = 0;
            for (const auto& p : helper->connectedPeers())
                open += helper->openStreamCount(p);
            sayLine(QStringLiteral("streams %1").arg(open));
        } else if (c == QLatin1String("pen") && canvas && cmd.size() >= 5) {
            // Drives the tool directly, past the window's event handling, so an alert or HUD lying
            // over the canvas does not stop this stroke; "drag" is the command that meets them.
            auto pen = canvas->penDrawTool();
            canvas->setCurrentDrawTool(pen);
            pen->beginAtPoint(QPointF(cmd[1].toDouble(), cmd[2].toDouble()), false);
            // Takes the remaining numbers in pairs and drops an odd one at the end: "pen 10 10 50
            // 50 90" moves to (50, 50) and ignores the 90.
            for (int i = 3; i + 1 < cmd.size(); i += 2)
                pen->moved(QPointF(cmd[i].toDouble(), cmd[i + 1].toDouble()));
            pen->moveEnded();
        } else if (c == QLatin1String("drag") && canvas && cmd.size() >= 5) {
            // A pointer pressed, moved and released over these canvas points, each
            // event to whatever the window shows on top there (as a real pointer's).
            QWidget* window = canvas->window();
            // The points in window coordinates. The size check above guarantees at least two, so
            // front() and back() are valid.
            std::vector<QPoint> at;
            for (int i = 1; i + 1 < cmd.size(); i += 2)
                at.push_back(canvas->mapTo(window, QPoint(cmd[i].toInt(), cmd[i + 1].toInt())));
            // Chosen once, under the press, and kept for the moves and the release even if they
            // lie outside it, as Qt does while a button is held.
            QWidget* target = window->childAt(at.front());
            if (!target)
                target = window;
            const auto send = [&](QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons) {
                const QPointF local = target->mapFrom(window, p);
                QMouseEvent e(type, local, target->mapToGlobal(local), button, buttons, Qt::NoModifier);
                QApplication::sendEvent(target, &e);
            };
            send(QEvent::MouseButtonPress, at.front(), Qt::LeftButton, Qt::LeftButton);
            // Qt's convention for mouse events: a move names no button of its own but reports the
            // left one as held, and the release below names the left button with none held any
            // more.
            for (std::size_t i = 1; i < at.size(); ++i)
                send(QEvent::MouseMove, at[i], Qt::NoButton, Qt::LeftButton);
            send(QEvent::MouseButtonRelease, at.back(), Qt::LeftButton, Qt::NoButton);
            // The class name tells the test whether the canvas or something covering it received
            // the pointer.
            sayLine(QStringLiteral("dragged ") + QString::fromLatin1(target->metaObject()->className()));
        } else if (c == QLatin1String("upload") && canvas && drawing) {
            // What the canvas session does when the host's session starts.
            drawing->newInfoPicked(canvas->info());
        } else if (c == QLatin1String("hudcancel")) {
            // A click on the HUD's cancel image.
            auto* image = helper->hud() ? helper->hud()->findChild<QWidget*>(QStringLiteral("hudCancelImage")) : nullptr;
            if (image && image->isVisible()) {
                const QPointF p = image->rect().center();
                QMouseEvent press(QEvent::MouseButtonPress, p, image->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton,
                                  Qt::NoModifier);
                QMouseEvent release(QEvent::MouseButtonRelease, p, image->mapToGlobal(p), Qt::LeftButton,
                                    Qt::NoButton, Qt::NoModifier);
                QApplication::sendEvent(image, &press);
                QApplication::sendEvent(image, &release);
            }
            sayLine(image ? QStringLiteral("hud cancelled") : QStringLiteral("hud without cancel"));
        } else if (c == QLatin1String("home")) {
            sayLine(QStringLiteral("home ") + DrawUndoManager::folder());
        } else if (c == QLatin1String("penopen") && canvas && cmd.size() >= 3) {
            // A stroke still under way: pressed and moved, never lifted.
            auto pen = canvas->penDrawTool();
            canvas->setCurrentDrawTool(pen);
            pen->beginAtPoint(QPointF(cmd[1].toDouble(), cmd[2].toDouble()), false);
            // Unlike "pen", a start point alone is enough; then this loop does not run and the
            // stroke is only pressed.
            for (int i = 3; i + 1 < cmd.size(); i += 2)
                pen->moved(QPointF(cmd[i].toDouble(), cmd[i + 1].toDouble()));
            sayLine(QStringLiteral("pressed"));
        } else if (c == QLatin1String("peers")) {
            QStringList names;
            for (const auto& p : helper->connectedPeers())
                names << p->displayName();
            names.sort();
            sayLine(QStringLiteral("peers ") + names.join(QLatin1Char(',')));
        } else if (c == QLatin1String("links")) {
            // How this peer reaches each other one: directly, or through the host.
            QStringList links;
            for (const auto& p : helper->connectedPeers())
                links << p->displayName() + (helper->isRelayed(p) ? QStringLiteral(":relayed") : QStringLiteral(":direct"));
            links.sort();
            sayLine(QStringLiteral("links ") + links.join(QLatin1Char(',')));
        } else if (c == QLatin1String("logged") && cmd.size() > 1) {
            // Whether the diagnostics log has a line holding the rest of the command.
            QFile log(platform::Log::filePath());
            // Skips the seven characters of "logged " and searches for the rest as typed, spaces
            // included. A log that cannot be opened counts as not found.
            const bool found = log.open(QIODevice::ReadOnly) && log.readAll().contains(line.mid(7).toUtf8());
            sayLine(QStringLiteral("logged %1").arg(found ? 1 : 0));
        } else if (c == QLatin1String("undo") && canvas) {
            // Here and in the next three commands the canvas changes first and the drawing helper
            // is told afterwards. Testing canvas alone is enough, since both commands that make a
            // canvas also make the helper, and it is kept until the loop ends.
            canvas->undo();
            drawing->didUndo();
        } else if (c == QLatin1String("swap") && canvas) {
            canvas->swapForegroundAndBackground();
            drawing->didSwapForegroundAndBackground();
        } else if (c == QLatin1String("ontop") && canvas) {
            canvas->setBackgroundOnTop(true);
            drawing->didChangeBackgroundOnTopTo(true);
        } else if (c == QLatin1String("crop") && canvas && cmd.size() > 4) {
            // Left, top, width and height: "crop 10 20 100 50" covers (10, 20) to (110, 70). The
            // flip flags and the turn are passed as false and 0, so only the rectangle matters,
            // and the helper must get the same one as the canvas.
            const QRectF r(cmd[1].toDouble(), cmd[2].toDouble(), cmd[3].toDouble(), cmd[4].toDouble());
            canvas->flip(false, false, 0, r, QSizeF(1, 1), QSizeF(4096, 4096), QSizeF(0, 0));
            drawing->flipped(false, false, 0, r, QSizeF(0, 0));
        } else if (c == QLatin1String("hash") && canvas) {
            const auto& info = canvas->info();
            // Two peers whose lines are equal have the same size, the same bytes in both layers
            // and the same layer order. The order needs its own digit because the hashes don't
            // cover it.
            sayLine(QStringLiteral("hash %1x%2 %3 %4 %5")
                        .arg(info->width())
                        .arg(info->height())
                        .arg(QString::fromLatin1(layerHash(info->foreground())))
                        .arg(QString::fromLatin1(layerHash(info->background())))
                        .arg(canvas->backgroundOnTop() ? 1 : 0));
        } else if (c == QLatin1String("chat") && drawing && drawing->messagesViewController()) {
            // Typed into the chat screen's field and sent with its Send button.
            auto* screen = drawing->messagesViewController().get();
            screen->loadViewIfNeeded();
            // The send view may not exist yet when the screen has never been shown, so its first
            // appearance is run by hand, and only then, so that a second "chat" does not repeat
            // it.
            if (!screen->sendMessageView())
                screen->firstWillAppear();
            // Drops the five characters of "chat " and keeps the spaces inside the message.
            screen->sendMessageView()->messageTextField()->setText(line.mid(5));
            screen->sendMessageView()->messageSendButton()->click();
        } else if (c == QLatin1String("lines") && drawing && drawing->messagesViewController()) {
            for (const auto& m : drawing->messagesViewController()->messages())
                sayLine(QStringLiteral("line ") + m.message);
            // Marks the end, since the number of lines varies and may be zero.
            sayLine(QStringLiteral("lines end"));
        } else if (c == QLatin1String("ask") && drawing && drawing->messagesViewController()) {
            drawing->messagesViewController()->sessionActionChosen(platform::localized(QStringLiteral("Text_AskForControl")));
        } else if (c == QLatin1String("state")) {
            // Without a canvas, drawing is reported as 0.
            sayLine(QStringLiteral("state control %1 drawing %2")
                        .arg(helper->isInControl() ? 1 : 0)
                        .arg(canvas && canvas->enableDrawing() ? 1 : 0));
        } else if (c == QLatin1String("leave")) {
            // Stops the helper only; the process keeps reading commands, and the canvas can still
            // be hashed.
            helper->stop();
        } else if (c == QLatin1String("quit")) {
            app.quit();
        }
    });
    const int rc = peer.exec();
    // The helper was given a bare pointer to the canvas, so it goes first. Left to main's end, the
    // order would be the reverse, because canvas is declared after drawing.
    drawing.reset();
    canvas.reset();
    return rc;
}
