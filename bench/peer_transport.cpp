// The peer transport between two processes on 127.0.0.1: this program starts itself
// twice more as a host and a guest peer ("--peer"), joins them through the host's
// browser and the guest's invitation, then measures, interleaved with its
// references in the same run:
//  - an 8 MB stream (16384 bytes every 1/30 s by design) next to the same bytes
//    rate-limited by `pv -L 491520` and carried by `socat` over 127.0.0.1, with the
//    CPU time both peers spent on it (goal: within 5 % of the reference's time, under
//    5 % of one core);
//  - 1000 small data frames: the pacing measured at the receiver against 45 a second;
//  - a 10 s pen stroke at 240 Hz (2400 moves) on the host's canvas, mirrored onto the
//    guest's: the end lag (the last move applied on the guest after the host's last
//    move) next to the pacing model without coalescing (2400 / 45 s less the stroke's
//    10 s) and next to socat carrying the stroke's bytes over 127.0.0.1 (goal: under
//    250 ms);
//  - the host's resident memory after sending its whole 3072 × 2304 photo-like
//    drawing to the guest three times, next to its resident memory before the first
//    send (that row's "ms" columns hold megabytes; goal: within 20 %).
// Needs pv and socat (their rows are skipped without them).
#include "Fair.h"
#include "PeerProcess.h"
#include "canvas/DrawableImageView.h"
#include "shell/helpers/DrawPeerHelper.h"
#include "peer/DrawPeerProtocol.h"
#include "peer/MultiPeerHelper.h"
#include "peer/PeerBrowserViewController.h"
#include "platform/foundation/Dispatch.h"
#include "platform/nearby/NearbySocket.h"
#include "platform/uikit/AlertView.h"
#include "tools/PenDrawTool.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace inkora;
namespace fb = inkora::bench;
using inkora::test::sayLine;

namespace {

// Message types of this benchmark alone. Sender and receiver are the same program, so the commands
// that send them and the message block that times them agree on the values.
constexpr std::uint32_t kBenchStream = 0x20000;
constexpr std::uint32_t kBenchFrame = 0x20001;
// 8,388,608 bytes, which take about 17.07 s at kDesignedRate.
constexpr int kStreamBytes = 8 * 1024 * 1024;
constexpr int kFrames = 1000;
// At kMoveRate a stroke lasts 2400 / 240 = 10 s.
constexpr int kMoves = 2400;
constexpr int kMoveRate = 240;
// 491,520, the same figure that pv receives as its limit.
constexpr double kDesignedRate = 16384 * 30; // bytes a second
// Turns a move message's length into a number of moves: a message of 36 bytes carries three.
constexpr int kMoveRecord = 12;              // bytes of one move record

// Milliseconds on the machine's monotonic clock, comparable between processes.
double monotonicMs()
{
    using namespace std::chrono;
    // On Linux this clock counts from the same origin in all processes, so the bench can subtract
    // a time printed by one peer from a time printed by the other.
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// A fixed pattern that repeats every 256 bytes. The peers' stream and the file for socat both come
// from here, so the two transports carry identical data.
QByteArray streamBytes()
{
    QByteArray bytes(kStreamBytes, Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 + 3);
    return bytes;
}

// --- one peer, in its own process ----------------------------------------------

int runPeer(int argc, char** argv)
{
    inkora::test::PeerProcess peer(argc, argv, {"--peer", QStringLiteral("inkora-bench"), QSize(1024, 768), false});
    QApplication& app = peer.app();
    const QString& role = peer.role;
    std::shared_ptr<MultiPeerHelper>& helper = peer.helper;

    // Registered before the drawing protocol's block, so it sees every frame first.
    int frames = 0, moves = 0, expectMoves = kMoves;
    double firstFrame = 0;
    helper->addPeerMessageBlock(std::make_shared<MultiPeerInterface::MessageBlock>(
        [&](MultiPeerInterface&, const MultiPeerPeerPtr&, std::uint32_t type, std::uint32_t length, const char*) {
            // Read before any formatting or printing, so that work does not enter the arrival
            // time.
            const double t = monotonicMs();
            if (type == kBenchStream) {
                // The bench picks these values out by position with field(): 1 is the length, 2
                // the arrival time.
                sayLine(QStringLiteral("stream %1 %2").arg(length).arg(t, 0, 'f', 3));
            } else if (type == kBenchFrame) {
                // The first and the 1000th arrival are kept, which span 999 intervals. The bench
                // divides by kFrames - 1 for that reason.
                if (frames++ == 0)
                    firstFrame = t;
                if (frames == kFrames)
                    sayLine(QStringLiteral("frames %1 %2 %3").arg(frames).arg(firstFrame, 0, 'f', 3).arg(t, 0, 'f', 3));
            } else if (type == DrawPeerProtocol::kNewDrawing) {
                sayLine(QStringLiteral("drawing %1").arg(length));
            } else if (type == DrawPeerProtocol::kToolMove) {
                // One message can hold several move records, so the moves are counted by length
                // and not by message. Otherwise coalesced moves would leave the total short of
                // 2400 and "applied" would not be printed.
                moves += int(length / kMoveRecord);
                if (moves >= expectMoves) {
                    // Told once the drawing protocol's block has applied these moves.
                    const int n = moves;
                    // Zeroed so that the next stroke counts from the start. The queued line below
                    // prints the copy in n, as moves has already changed by the time it runs.
                    moves = 0;
                    platform::Dispatch::main(
                        [n] { sayLine(QStringLiteral("applied %1 %2").arg(n).arg(monotonicMs(), 0, 'f', 3)); });
                }
            }
            return false;
        }));

    // A guest accepts every invitation.
    QTimer accept;
    if (role == QLatin1String("guest")) {
        // Polls the visible alerts and presses button 1 on those without a text field. An alert
        // with a text field is left open.
        QObject::connect(&accept, &QTimer::timeout, [] {
            for (auto* a : platform::AlertView::visibleAlerts())
                if (!a->textFieldAtIndex(0))
                    a->dismissWithClickedButtonIndex(1, false);
        });
    }

    std::unique_ptr<DrawPeerHelper> drawing;
    std::unique_ptr<DrawableImageView> canvas;
    QTimer strokeTimer;
    strokeTimer.setTimerType(Qt::PreciseTimer);
    // Ticks much more often than the 4.17 ms between two moves. The number of moves comes from
    // strokeClock and not from counting ticks, so a late tick delays moves without losing them.
    strokeTimer.setInterval(1);
    int sentMoves = 0;
    QElapsedTimer strokeClock;
    double lastMove = 0;
    const auto strokePoint = [](int i) {
        // The stroke runs from x = 100 to x = 900 while y swings between 184 and 584, which keeps
        // it inside the 1024 × 768 canvas.
        return QPointF(100 + 800.0 * i / kMoves, 384 + 200 * std::sin(i / 40.0));
    };
    QObject::connect(&strokeTimer, &QTimer::timeout, [&] {
        auto pen = canvas->penDrawTool();
        // How many moves should have been sent by now. The + 1 makes the first one due at once;
        // after 1 s it gives 240 + 1 = 241. The cap ends the stroke at 2400 however late a tick
        // comes.
        const int due = std::min(kMoves, int(strokeClock.nsecsElapsed() * kMoveRate / 1000000000LL) + 1);
        for (; sentMoves < due; ++sentMoves) {
            // Point 0 was already used by beginAtPoint, so the moves run from point 1 to point
            // 2400.
            pen->moved(strokePoint(sentMoves + 1));
            lastMove = monotonicMs();
        }
        // Without the stop, the next tick would find the count still complete and end the stroke a
        // second time. The time reported is that of the last move, so the work in moveEnded is not
        // part of it.
        if (sentMoves == kMoves) {
            strokeTimer.stop();
            pen->moveEnded();
            sayLine(QStringLiteral("stroked %1 %2").arg(sentMoves).arg(lastMove, 0, 'f', 3));
        }
    });

    // The bench drives this process by command lines and waits for the lines printed in answer. A
    // command whose condition fails, such as "stroke" before "canvas", matches no branch and
    // prints nothing, so the bench's wait for it runs into its timeout.
    peer.readCommands([&](const QStringList& cmd, const QString&) {
        const QString c = cmd[0];
        if (c == QLatin1String("start")) {
            peer.start([&] {
                if (role == QLatin1String("guest"))
                    accept.start(50);
            });
        } else if (c == QLatin1String("invite") && cmd.size() > 1) {
            // The name may not be in the browser yet. "unknown" tells join() to ask again, while
            // "inviting" ends its retries.
            const bool ok = helper->browserScreen() && helper->browserScreen()->inviteDisplayName(cmd[1]);
            sayLine(ok ? QStringLiteral("inviting") : QStringLiteral("unknown"));
        } else if (c == QLatin1String("done")) {
            if (helper->browserScreen())
                helper->browserScreen()->doneTapped();
            accept.stop();
        } else if (c == QLatin1String("idle")) {
            // Ends the 50 ms polling, whose wake-ups would otherwise show in the guest's idle and
            // stream CPU figures.
            accept.stop();
        } else if (c == QLatin1String("stream")) {
            const QByteArray bytes = streamBytes();
            // Printed after the bytes are built and before they are handed over, so the measured
            // time starts at the send itself.
            sayLine(QStringLiteral("sending %1").arg(monotonicMs(), 0, 'f', 3));
            helper->sendStreamWithType(kBenchStream, quint32(bytes.size()), bytes.constData());
        } else if (c == QLatin1String("frames")) {
            frames = 0;
            const char payload[8] = {1, 2, 3, 4, 5, 6, 7, 8};
            // All 1000 frames are handed over in one go with no waiting between them, so the
            // spacing seen at the receiver comes from the transport and not from this loop.
            for (int i = 0; i < kFrames; ++i)
                helper->sendType(kBenchFrame, sizeof payload, payload);
        } else if (c == QLatin1String("canvas")) {
            QImage bg(1024, 768, QImage::Format_ARGB32_Premultiplied);
            bg.fill(Qt::white);
            canvas = inkora::test::PeerProcess::makeCanvas(bg);
            drawing = std::make_unique<DrawPeerHelper>(helper, nullptr);
            drawing->setDrawableImage(canvas.get());
            sayLine(QStringLiteral("canvas"));
        } else if (c == QLatin1String("photo") && drawing) {
            // Colour waves with fine grain, which lossless coding keeps large.
            QImage bg(3072, 2304, QImage::Format_ARGB32_Premultiplied);
            // A fixed start value gives the same picture in all runs, which keeps the encoded size
            // comparable.
            quint32 seed = 12345;
            for (int y = 0; y < bg.height(); ++y) {
                QRgb* row = reinterpret_cast<QRgb*>(bg.scanLine(y));
                for (int x = 0; x < bg.width(); ++x) {
                    seed = seed * 1664525u + 1013904223u;
                    // The top five bits give 0 to 31, so the grain runs from -16 to 15. The first
                    // step wraps to 87,628,868, whose top five bits are 0: grain is -16, and the
                    // first pixel becomes red 127 - 16 = 111, green 211 - 16 = 195, blue 227 - 16
                    // = 211.
                    const int grain = int(seed >> 27) - 16;
                    const double u = double(x) / bg.width(), v = double(y) / bg.height();
                    row[x] = qRgb(std::clamp(int(127 + 100 * std::sin(u * 9 + v * 3)) + grain, 0, 255),
                                  std::clamp(int(127 + 100 * std::sin(v * 7 + 1)) + grain, 0, 255),
                                  std::clamp(int(127 + 100 * std::cos((u - v) * 11)) + grain, 0, 255));
                }
            }
            canvas = inkora::test::PeerProcess::makeCanvas(bg);
            drawing->setDrawableImage(canvas.get());
            sayLine(QStringLiteral("canvas"));
        } else if (c == QLatin1String("newdrawing") && canvas && drawing) {
            drawing->newInfoPicked(canvas->info());
        } else if (c == QLatin1String("streams")) {
            // Added up over the connected peers. The bench polls this until it reads 0 before it
            // takes a memory figure or sends again.
            int open = 0;
            for (const auto& p : helper->connectedPeers())
                open += helper->openStreamCount(p);
            sayLine(QStringLiteral("streams %1").arg(open));
        } else if (c == QLatin1String("stroke") && canvas) {
            auto pen = canvas->penDrawTool();
            canvas->setCurrentDrawTool(pen);
            // Reset before the timer starts, as a previous stroke leaves it at 2400 and the first
            // tick would then end the new stroke at once.
            sentMoves = 0;
            pen->beginAtPoint(strokePoint(0), false);
            // Started after the stroke has begun, so the time beginAtPoint takes does not make
            // several moves due on the first tick.
            strokeClock.start();
            strokeTimer.start();
        } else if (c == QLatin1String("quit")) {
            app.quit();
        }
    });
    const int rc = peer.exec();
    // Order matters here. The timer's callback uses the canvas, and drawing was given a raw
    // pointer to it, so both have to go first. Leaving it to scope exit would destroy the canvas
    // before drawing, as locals die in reverse order of declaration.
    strokeTimer.stop();
    drawing.reset();
    canvas.reset();
    return rc;
}

// --- the measuring side ------------------------------------------------------------

class Peer {
public:
    // Starts one peer process and blocks until it prints "ready". If it does not start, exits
    // early or stays silent for 30 s, ok() is false.
    Peer(const QString& self, const QString& role, const QString& name, const QString& endpoint) : m_name(name)
    {
        // The peer's errors go straight to this program's stderr, which leaves its stdout to the
        // answer lines that waitForOneOf reads.
        m_p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_p.start(self, {"--peer", role, "--name", name, "--peers", endpoint});
        m_p.waitForStarted(5000);
        m_ok = !waitFor("ready", 30).isEmpty();
    }
    // Asks the peer to quit, kills it if it is still there after 5 s, and then waits again so the
    // killed process is collected before the QProcess goes away.
    ~Peer()
    {
        command("quit");
        if (!m_p.waitForFinished(5000))
            m_p.kill();
        m_p.waitForFinished(2000);
    }
    bool ok() const { return m_ok; }
    QString name() const { return m_name; }
    qint64 pid() const { return m_p.processId(); }
    void command(const QString& c)
    {
        m_p.write((c + "\n").toUtf8());
        // No event loop runs on the measuring side, so the command has to be pushed out here;
        // otherwise it could sit in the buffer until some later wait.
        m_p.waitForBytesWritten(1000);
    }
    QString waitFor(const QString& prefix, double seconds) { return waitForOneOf({prefix}, seconds); }
    // Reads the peer's lines until one starts with a given prefix, and drops the lines before it.
    // Waits on one peer must therefore follow the order in which it prints. The match is by prefix
    // alone: "stream" would accept "streams 0" too, but the bench sends "streams" to the host and
    // waits for "stream" on the guest. An empty result means a timeout or an ended process.
    QString waitForOneOf(const QStringList& prefixes, double seconds)
    {
        QElapsedTimer t;
        t.start();
        for (;;) {
            while (m_p.canReadLine()) {
                const QString line = QString::fromUtf8(m_p.readLine()).trimmed();
                if (qEnvironmentVariableIsSet("INKORA_BENCH_VERBOSE"))
                    std::fprintf(stderr, "  %s: %s\n", qPrintable(m_name), qPrintable(line));
                for (const QString& prefix : prefixes)
                    if (line.startsWith(prefix))
                        return line;
            }
            // Checked after the buffered lines are used up, so what a peer printed just before it
            // ended can still match.
            if (t.elapsed() > seconds * 1000 || m_p.state() != QProcess::Running)
                return QString();
            // Returns as soon as output arrives; 20 ms merely bounds how late a timeout is
            // noticed. This delay stays out of the transport timings, as the peers print their own
            // clock readings.
            m_p.waitForReadyRead(20);
        }
    }
    // User and system time of the process so far, in ms.
    double cpuMs() const
    {
        QFile f(QStringLiteral("/proc/%1/stat").arg(m_p.processId()));
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        const QByteArray s = f.readAll();
        // The program name stands in parentheses and may contain spaces, so the split starts after
        // the last closing one. Index 0 is then the state, the file's third field, which puts user
        // time (field 14) at 11 and system time (field 15) at 12.
        const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 13)
            return 0;
        // The values are clock ticks. At 100 ticks a second, 60 + 25 ticks become 850 ms.
        return (fields[11].toDouble() + fields[12].toDouble()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
    }

private:
    QProcess m_p;
    QString m_name;
    bool m_ok = false;
};

// Word i of an answer line, where word 0 is the keyword. In "stream 8388608 51234.500", 1 is the
// length and 2 the time. A missing word or one that is no number gives 0.
double field(const QString& line, int i)
{
    return line.split(QLatin1Char(' ')).value(i).toDouble();
}

// Takes both peers from started processes to a running session: both report a port, the host
// invites the guest by name, both report the connection, and then the host closes its browser.
// False as soon as one step times out.
bool join(Peer& host, Peer& guest)
{
    host.command("start");
    if (host.waitFor("port", 30).isEmpty())
        return false;
    guest.command("start");
    if (guest.waitFor("port", 30).isEmpty())
        return false;
    bool inviting = false;
    // Up to 20 attempts with 300 ms between them, about 6 s beyond the time the answers take, for
    // the guest to appear in the host's browser.
    for (int attempt = 0; attempt < 20 && !inviting; ++attempt) {
        host.command("invite " + guest.name());
        inviting = host.waitForOneOf({"inviting", "unknown"}, 30).startsWith("inviting");
        if (!inviting)
            QThread::msleep(300);
    }
    if (!inviting || host.waitFor("connected " + guest.name(), 30).isEmpty() ||
        guest.waitFor("connected " + host.name(), 30).isEmpty())
        return false;
    // Sent after both sides have reported the connection: "idle" stops the guest from accepting
    // alerts, which it has to do until the invitation is through.
    host.command("done");
    guest.command("idle");
    return !host.waitFor("started", 30).isEmpty() && !guest.waitFor("started", 30).isEmpty();
}

bool haveTool(const char* name)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty();
}

std::uint16_t freePort()
{
    using namespace inkora::platform::nearby;
    // Port 0 makes the system choose an unused port, which localPort then reports.
    Socket probe = Socket::listenTcp(QStringLiteral("127.0.0.1"), 0, nullptr);
    return probe.localPort();
}

double childrenCpuMs()
{
    rusage u{};
    // Covers children that have ended and been waited for, along with the descendants they waited
    // for themselves. The two peers are still running during the bench and so do not count, while
    // pv and socat under the shell do once that shell is collected.
    getrusage(RUSAGE_CHILDREN, &u);
    return (double(u.ru_utime.tv_sec) + double(u.ru_stime.tv_sec)) * 1000.0 +
           (double(u.ru_utime.tv_usec) + double(u.ru_stime.tv_usec)) / 1000.0;
}

// A file's bytes through `socat` over 127.0.0.1, optionally rate-limited by `pv`; the
// time from the sender's start until the receiver has all of them. The CPU time of
// the processes goes to `cpuMs`.
double socatCarry(const QString& file, int limit, double* cpuMs)
{
    const std::uint16_t port = freePort();
    const double cpu0 = childrenCpuMs();
    QProcess receiver;
    receiver.setStandardOutputFile(QProcess::nullDevice());
    receiver.start(QStringLiteral("socat"),
                   {"-u", QStringLiteral("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr").arg(port), "STDOUT"});
    receiver.waitForStarted(5000);
    // Listening before the clock starts (watched in the kernel's table, as a probe
    // connection would be the one socat accepts).
    const QByteArray entry = QStringLiteral(":%1 ").arg(port, 4, 16, QLatin1Char('0')).toUpper().toLatin1();
    // At most 500 checks 10 ms apart, about 5 s; after that the transfer is tried anyway.
    for (int i = 0; i < 500; ++i) {
        QFile tcp(QStringLiteral("/proc/net/tcp"));
        bool listening = false;
        if (tcp.open(QIODevice::ReadOnly))
            for (const QByteArray& line : tcp.readAll().split('\n')) {
                const QList<QByteArray> f = line.simplified().split(' ');
                // Column 1 is the local address and column 3 the socket's state, where 0A stands
                // for listening. The size check skips the empty last line.
                if (f.size() > 3 && f[1].endsWith(entry.trimmed()) && f[3] == "0A")
                    listening = true;
            }
        if (listening)
            break;
        QThread::msleep(10);
    }
    const QString feed = limit > 0 ? QStringLiteral("pv -q -L %1 '%2'").arg(limit).arg(file)
                                   : QStringLiteral("cat '%1'").arg(file);
    // Taken before the shell starts, so the reference time includes launching the sender's
    // processes.
    const double t0 = fb::nowMs();
    QProcess sender;
    sender.start(QStringLiteral("sh"),
                 {"-c", QStringLiteral("%1 | socat -u STDIN TCP:127.0.0.1:%2").arg(feed).arg(port)});
    sender.waitForStarted(5000);
    // The receiver exits when the sender closes the connection, so its end marks the arrival of
    // the last byte.
    receiver.waitForFinished(120000);
    const double t1 = fb::nowMs();
    // Has to come before the CPU reading, as a child that has not been waited for is missing from
    // the total.
    sender.waitForFinished(10000);
    if (cpuMs)
        *cpuMs = childrenCpuMs() - cpu0;
    return t1 - t0;
}

int runBench(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString self = QCoreApplication::applicationFilePath();
    const bool tools = haveTool("pv") && haveTool("socat");
    if (!tools)
        std::printf("pv or socat not installed: the reference rows are skipped\n");
    // Both peers get the same address as their "--peers" argument.
    const QString endpoint = QStringLiteral("127.0.0.1:%1").arg(freePort());
    // From here on, each return destroys both objects, and so shuts down both processes.
    Peer host(self, "host", "Hana", endpoint);
    Peer guest(self, "guest", "Gus", endpoint);
    if (!host.ok() || !guest.ok() || !join(host, guest)) {
        std::fprintf(stderr, "the peers never joined\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("stream.bin"));
    {
        // The inner block closes the file, so its bytes are written out before pv first reads it.
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(streamBytes()) != kStreamBytes)
            return 1;
    }

    // 1. The 8 MB stream, interleaved with pv | socat.
    std::vector<double> ours, theirs, ratios, cpuHost, cpuGuest, cpuTheirs;
    // Sends one stream and records its time, from the host's "sending" to the guest's "stream",
    // together with the CPU share of each peer. 400 ms of CPU over 17,067 ms is 2.34 % of one
    // core. False if the stream is missing or has the wrong length.
    const auto oursOnce = [&] {
        const double h0 = host.cpuMs(), g0 = guest.cpuMs();
        host.command("stream");
        const QString sent = host.waitFor("sending", 30);
        const QString got = guest.waitFor("stream", 120);
        if (sent.isEmpty() || got.isEmpty() || field(got, 1) != kStreamBytes) {
            std::fprintf(stderr, "the stream did not arrive\n");
            return false;
        }
        const double ms = field(got, 2) - field(sent, 1);
        ours.push_back(ms);
        cpuHost.push_back((host.cpuMs() - h0) / ms * 100);
        cpuGuest.push_back((guest.cpuMs() - g0) / ms * 100);
        QThread::msleep(300); // the consumed stream releases the next one
        return true;
    };
    const auto theirsOnce = [&] {
        double cpu = 0;
        const double ms = socatCarry(file, int(kDesignedRate), &cpu);
        theirs.push_back(ms);
        cpuTheirs.push_back(cpu / ms * 100);
    };
    // What the two peers spend while connected and idle, for comparison (after the
    // session's start has settled).
    double idleHost = 0, idleGuest = 0;
    {
        QThread::msleep(1500);
        const double h0 = host.cpuMs(), g0 = guest.cpuMs(), t0 = fb::nowMs();
        QThread::msleep(5000);
        const double ms = fb::nowMs() - t0;
        idleHost = (host.cpuMs() - h0) / ms * 100;
        idleGuest = (guest.cpuMs() - g0) / ms * 100;
    }
    // Even rounds run the peers first and odd rounds the reference, so a slow drift of the machine
    // does not favour one side.
    for (int r = 0; r < fb::rounds(); ++r) {
        if (r % 2 == 0) {
            if (!oursOnce())
                return 1;
            if (tools)
                theirsOnce();
        } else {
            if (tools)
                theirsOnce();
            if (!oursOnce())
                return 1;
        }
        // Both vectors have just gained this round's value, so the ratio compares neighbouring
        // runs. The row shows the median of these ratios, which can differ from the ratio of the
        // two medians.
        if (tools)
            ratios.push_back(ours.back() / theirs.back());
    }
    const auto pct = [](double v) { return QString::number(v, 'f', 2).toStdString() + " %"; };
    const std::string sizes = "8 MB, CPU of one core: sender " + pct(fb::median(cpuHost)) + " (idle " +
                              pct(idleHost) + "), receiver " + pct(fb::median(cpuGuest)) + " (idle " +
                              pct(idleGuest) + ")" +
                              (tools ? ", pv+socat " + pct(fb::median(cpuTheirs)) : std::string()) +
                              ", ideal " + QString::number(kStreamBytes / kDesignedRate, 'f', 2).toStdString() + " s";
    // Without the tools the reference becomes the designed time, 8,388,608 / 491,520 = 17.07 s, so
    // the row is printed either way.
    fb::printRow({"peer stream 127.0.0.1", tools ? "pv -L 491520 | socat" : "designed rate", 1, sizes,
                  "<= 1.05, CPU < 5 %"},
                 {fb::median(ours), tools ? fb::median(theirs) : kStreamBytes / kDesignedRate * 1000,
                  tools ? fb::median(ratios) : fb::median(ours) / (kStreamBytes / kDesignedRate * 1000)},
                 true);

    // 2. 1000 small data frames: the receiver's pacing against 45 a second.
    {
        host.command("frames");
        const QString line = guest.waitFor("frames", 120);
        if (line.isEmpty()) {
            std::fprintf(stderr, "the frames did not all arrive\n");
            return 1;
        }
        // 999 intervals lie between the first and the last of 1000 frames. At exactly 45 a second
        // they take 22.2 s, which makes the period 22.22 ms and the ratio 1.
        const double period = (field(line, 3) - field(line, 2)) / (kFrames - 1);
        fb::printRow({"peer data frames pacing", "45 per second", 1,
                      "1000 frames of 8 bytes, " + QString::number(1000.0 / period, 'f', 2).toStdString() + " per s",
                      "0.95 .. 1.05"},
                     {period, 1000.0 / 45.0, period / (1000.0 / 45.0)}, true);
    }

    // 3. A 10 s pen stroke at 240 Hz mirrored onto the guest.
    host.command("canvas");
    // Both commands go out before the first wait, so the two peers build their canvases at the
    // same time.
    guest.command("canvas");
    if (host.waitFor("canvas", 30).isEmpty() || guest.waitFor("canvas", 30).isEmpty())
        return 1;
    const QString strokeFile = dir.filePath(QStringLiteral("stroke.bin"));
    {
        QFile f(strokeFile);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        // 2400 × 12 = 28,800 bytes. Just the amount matters to socat, so the pattern stands in for
        // real move records.
        f.write(streamBytes().left(kMoves * kMoveRecord));
    }
    std::vector<double> lags, socatMs;
    // At least three rounds, as one takes over 10 s; with rounds() at 10 there are five.
    for (int r = 0; r < std::max(3, fb::rounds() / 2); ++r) {
        const auto stroke = [&] {
            host.command("stroke");
            const QString end = host.waitFor("stroked", 60);
            const QString applied = guest.waitFor("applied", 120);
            if (end.isEmpty() || applied.isEmpty())
                return false;
            // Both times are in position 2: when the guest had applied the last move, less when
            // the host made it. The stroke's own 10 s therefore drop out.
            lags.push_back(field(applied, 2) - field(end, 2));
            QThread::msleep(200);
            return true;
        };
        if (r % 2 == 0 && !stroke())
            return 1;
        if (tools)
            socatMs.push_back(socatCarry(strokeFile, 0, nullptr));
        if (r % 2 == 1 && !stroke())
            return 1;
    }
    // 2400 moves at 45 a second need 53.33 s, and the stroke itself lasts 10 s, so the last move
    // would arrive 43,333 ms late.
    const double model = (double(kMoves) / 45.0 - double(kMoves) / kMoveRate) * 1000;
    const std::string strokeSizes = "2400 moves at 240 Hz, end lag";
    fb::printRow({"peer pen stroke end lag (reference is a formula: pacing without coalescing)",
                  "pacing without coalescing (formula)", 1, strokeSizes, ""},
                 {fb::median(lags), model, fb::median(lags) / model}, true);
    if (tools)
        fb::printRow({"peer pen stroke end lag", "socat carrying the stroke's bytes", 1, strokeSizes, "< 250 ms"},
                     {fb::median(lags), fb::median(socatMs), fb::median(lags) / fb::median(socatMs)}, true);

    // 4. The host's resident memory over three sends of its whole large drawing.
    {
        // VmRSS is given in kB, so 524,288 becomes 512 MB. If the file or the line cannot be read,
        // the result is 0.
        const auto residentMB = [](qint64 pid) {
            QFile f(QStringLiteral("/proc/%1/status").arg(pid));
            if (f.open(QIODevice::ReadOnly))
                for (const QByteArray& l : f.readAll().split('\n'))
                    if (l.startsWith("VmRSS:"))
                        return l.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
            return 0.0;
        };
        // Asks the host for its open streams until the answer is exactly "streams 0", pausing 100
        // ms up to 600 times. An empty answer counts as not settled.
        const auto settled = [&] {
            for (int i = 0; i < 600; ++i) {
                host.command("streams");
                if (host.waitFor("streams", 30) == QLatin1String("streams 0"))
                    return true;
                QThread::msleep(100);
            }
            return false;
        };
        // The large canvas is made before the first reading, so its own pixels are in both figures
        // and the difference comes from the sends.
        host.command("photo");
        if (host.waitFor("canvas", 120).isEmpty() || !settled())
            return 1;
        QThread::msleep(1000);
        const double before = residentMB(host.pid());
        double streamMB = 0;
        for (int send = 0; send < 3; ++send) {
            host.command("newdrawing");
            const QString got = guest.waitFor("drawing", 300);
            // Waiting for the streams to close after each send keeps one drawing's data from still
            // being in flight when the next starts or when the last reading is taken.
            if (got.isEmpty() || !settled()) {
                std::fprintf(stderr, "the drawing did not arrive\n");
                return 1;
            }
            // Overwritten by each send, so the row names the size of the last one, in millions of
            // bytes.
            streamMB = field(got, 1) / 1e6;
        }
        QThread::msleep(1000);
        const double after = residentMB(host.pid());
        fb::printRow({"peer drawing sends, host resident MB after three (ms columns hold MB)",
                      "host resident MB before the first", 1,
                      "3072 x 2304 photo-like drawing, " + QString::number(streamMB, 'f', 1).toStdString() +
                          " MB stream to one guest, sent 3 times",
                      "<= 1.2"},
                     {after, before, after / before}, true);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Decided before anything else, as a peer sets up its own application object in runPeer and
    // must not start the bench again.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--peer") == 0)
            return runPeer(argc, argv);
    fb::rowsOnly(argc, argv);
    return runBench(argc, argv);
}
