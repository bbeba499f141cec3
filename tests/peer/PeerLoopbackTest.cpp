// Real peers in processes of their own on 127.0.0.1, discovering each other
// through a static list and joined through the host's browser and the guests'
// invitation alerts.
#include "TestSupport.h"

#include "canvas/DrawUndoManager.h"
#include "platform/foundation/Strings.h"
#include "shell/helpers/DrawPeerHelper.h"

#include "platform/nearby/NearbyDiscovery.h"
#include "platform/nearby/NearbyFraming.h"
#include "platform/nearby/NearbySession.h"
#include "platform/nearby/NearbySocket.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

class Peer {
public:
    Peer(const QString& role, const QString& name, const QString& endpoint, const QString& version = "5.0",
         const QStringList& more = {})
        : m_name(name)
    {
        m_p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_p.start(QStringLiteral(PEER_LOOPBACK_HELPER),
                  QStringList{"--role", role, "--name", name, "--peers", endpoint, "--version", version} + more);
        EXPECT_TRUE(m_p.waitForStarted(5000));
        EXPECT_TRUE(saw("ready", 10));
    }
    ~Peer()
    {
        command("quit");
        if (!m_p.waitForFinished(5000))
            m_p.kill();
        m_p.waitForFinished(2000);
    }
    void command(const QString& c)
    {
        m_p.write((c + "\n").toUtf8());
        m_p.waitForBytesWritten(1000);
    }
    // Waits for a line starting with the prefix; answers it ("" on timeout).
    QString waitFor(const QString& prefix, double seconds = 10) { return waitForOneOf({prefix}, seconds); }
    QString waitForOneOf(const QStringList& prefixes, double seconds)
    {
        QElapsedTimer t;
        t.start();
        for (;;) {
            for (int i = m_next; i < m_lines.size(); ++i)
                for (const QString& prefix : prefixes)
                    if (m_lines[i].startsWith(prefix)) {
                        m_next = i + 1;
                        return m_lines[i];
                    }
            if (t.elapsed() > seconds * 1000)
                return QString();
            m_p.waitForReadyRead(50);
            while (m_p.canReadLine())
                m_lines << QString::fromUtf8(m_p.readLine()).trimmed();
        }
    }
    // Waits are generous: the peers are separate processes, and a busy machine (the
    // sanitizer build) slows each of them down several times.
    bool saw(const QString& prefix, double seconds) { return !waitFor(prefix, seconds * 3).isEmpty(); }
    const QStringList& lines() const { return m_lines; }
    // Reads what the peer says for this long.
    void listen(double seconds) { waitFor(QStringLiteral("\x01"), seconds); }
    // Whether any line read so far starts with the prefix.
    bool said(const QString& prefix) const
    {
        return std::any_of(m_lines.begin(), m_lines.end(), [&](const QString& l) { return l.startsWith(prefix); });
    }
    QString name() const { return m_name; }
    qint64 pid() const { return m_p.processId(); }

private:
    QProcess m_p;
    QString m_name;
    QStringList m_lines;
    int m_next = 0;
};

QString freeEndpoint()
{
    using namespace inkora::platform::nearby;
    Socket probe = Socket::listenTcp(QStringLiteral("127.0.0.1"), 0, nullptr);
    return QStringLiteral("127.0.0.1:%1").arg(probe.localPort());
}

void join(Peer& host, Peer& guest)
{
    // The host's list may briefly lose a guest whose advertisements a busy machine
    // delayed; the invitation is repeated once the guest is listed again.
    bool inviting = false;
    for (int attempt = 0; attempt < 5 && !inviting; ++attempt) {
        host.command("invite " + guest.name());
        inviting = host.waitForOneOf({"inviting", "unknown"}, 30).startsWith("inviting");
        if (!inviting)
            host.waitFor("nearby", 3);
    }
    ASSERT_TRUE(inviting) << "the host never listed " << guest.name().toStdString();
    ASSERT_TRUE(guest.saw("alert " + host.name() + " invites you", 10)) << "no invitation alert";
    guest.command("accept");
    ASSERT_TRUE(host.saw("connected " + guest.name(), 10)) << host.lines().join("\n").toStdString() << "\n--\n"
                                                           << guest.lines().join("\n").toStdString();
    ASSERT_TRUE(guest.saw("connected " + host.name(), 10));
}

// Both start; the host lists the guest and they join.
void startAndJoin(Peer& host, Peer& guest)
{
    host.command("start");
    guest.command("start");
    ASSERT_TRUE(host.saw("nearby " + guest.name(), 10));
    ASSERT_NO_FATAL_FAILURE(join(host, guest));
}

// Both get a 96 × 64 canvas and the host starts drawing together.
void startDrawing(Peer& host, Peer& guest)
{
    host.command("canvas 96 64");
    guest.command("canvas 96 64");
    ASSERT_TRUE(host.saw("canvas", 5));
    ASSERT_TRUE(guest.saw("canvas", 5));
    host.command("done");
    ASSERT_TRUE(guest.saw("started", 5));
}

// Asks until the peer answers with exactly this line (or time runs out).
bool until(Peer& p, const QString& command, const QString& prefix, const QString& wanted)
{
    for (int i = 0; i < 60; ++i) {
        p.command(command);
        // One answer line, or (chat lines) lines up to "lines end".
        for (QString l = p.waitFor(prefix, 5); !l.isEmpty(); l = p.waitFor(prefix, 5)) {
            if (l == wanted)
                return true;
            if (prefix != "line" || l == "lines end")
                break;
        }
        QThread::msleep(100);
    }
    return false;
}

// A host and two guests with canvases, in a started session where each guest is
// linked to the other too.
void startThree(Peer& host, Peer& ann, Peer& bo)
{
    host.command("start");
    ann.command("start");
    bo.command("start");
    ASSERT_TRUE(host.saw("nearby Ann,Bo", 10));
    ASSERT_NO_FATAL_FAILURE(join(host, ann));
    ASSERT_NO_FATAL_FAILURE(join(host, bo));
    ASSERT_TRUE(until(ann, "peers", "peers", "peers Bo,Hana"));
    ASSERT_TRUE(until(bo, "peers", "peers", "peers Ann,Hana"));
    for (Peer* p : {&host, &ann, &bo}) {
        p->command("canvas 96 64");
        ASSERT_TRUE(p->saw("canvas", 5));
    }
    host.command("done");
    ASSERT_TRUE(ann.saw("started", 5));
    ASSERT_TRUE(bo.saw("started", 5));
}

// The host grants control to the guest that asks.
void handControlTo(Peer& host, Peer& guest)
{
    guest.command("ask");
    ASSERT_TRUE(host.saw("alert " + guest.name() + " would like to draw", 10)) << host.lines().join("\n").toStdString() << "\n--\n" << guest.lines().join("\n").toStdString();
    host.command("accept");
    ASSERT_TRUE(until(guest, "state", "state", "state control 1 drawing 1"));
}

QString procStatus(qint64 pid, const char* key)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& l : f.readAll().split('\n'))
        if (l.startsWith(key))
            return QString::fromLatin1(l.mid(int(std::strlen(key)))).trimmed();
    return {};
}
int threadsOf(qint64 pid) { return procStatus(pid, "Threads:").toInt(); }
qint64 residentKbOf(qint64 pid) { return procStatus(pid, "VmRSS:").split(' ').value(0).toLongLong(); }
int openFilesOf(qint64 pid) { return int(QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size()); }

} // namespace

TEST(PeerLoopback, AHostAndTwoGuestsStreamAndEndTogether)
{
    const QString ep = freeEndpoint();
    Peer host("host", "Hana", ep);
    Peer ann("guest", "Ann", ep);
    Peer bo("guest", "Bo", ep);
    Peer old("guest", "Old", ep, "4.9");
    host.command("start");
    ASSERT_TRUE(host.saw("port", 5));
    for (Peer* g : {&ann, &bo, &old}) {
        g->command("start");
        ASSERT_TRUE(g->saw("hud " + QStringLiteral("Waiting"), 5));
    }
    // Only equal versions are shown.
    ASSERT_TRUE(host.saw("nearby Ann,Bo", 10));
    QThread::msleep(800);
    for (const QString& l : host.lines())
        EXPECT_FALSE(l.startsWith("nearby") && l.contains("Old")) << l.toStdString();

    ASSERT_NO_FATAL_FAILURE(join(host, ann));
    ASSERT_NO_FATAL_FAILURE(join(host, bo));
    host.command("done");
    ASSERT_TRUE(host.saw("started", 5));
    ASSERT_TRUE(ann.saw("started", 5));
    ASSERT_TRUE(bo.saw("started", 5));

    // 100000 bytes: "Downloading" with progress on the receiving side.
    host.command("stream 100000");
    ASSERT_TRUE(ann.saw("hud Downloading", 10));
    ASSERT_TRUE(ann.saw("message 65536 100000", 10));
    ASSERT_TRUE(bo.saw("message 65536 100000", 10));
    // Type 6 released the stream, so the next frame goes out.
    host.command("send 65539");
    ASSERT_TRUE(ann.saw("message 65539 0", 5));

    // A guest may neither end the host's session (5) nor start one (1): refused.
    ann.command("send 5");
    ann.command("send 1");
    bo.command("send 65540");
    ASSERT_TRUE(host.saw("message 65540", 5));
    EXPECT_FALSE(host.saw("ended", 1));

    // One guest leaving keeps the others; the host leaving stops the last guest.
    bo.command("leave");
    ASSERT_TRUE(host.saw("disconnected Bo", 5));
    EXPECT_FALSE(host.saw("ended", 0.5));
    host.command("leave");
    ASSERT_TRUE(ann.saw("disconnected Hana", 5));
    ASSERT_TRUE(ann.saw("ended", 5));
    ASSERT_TRUE(host.saw("ended", 5));
}

TEST(PeerLoopback, ASecondInvitationIsDeclinedAndTheLastGuestLeavingStopsTheHost)
{
    const QString ep = freeEndpoint();
    Peer host("host", "Hana", ep);
    Peer ann("guest", "Ann", ep);
    ASSERT_NO_FATAL_FAILURE(startAndJoin(host, ann));

    // A second host inviting the connected guest is declined without an alert.
    const QString ep2 = freeEndpoint();
    Peer other("host", "Ozzy", ep);
    other.command("start");
    ASSERT_TRUE(other.saw("port", 5));
    QThread::msleep(500);
    other.command("invite Ann"); // Ann stopped advertising when she connected
    EXPECT_TRUE(other.saw("unknown", 5));
    EXPECT_FALSE(ann.saw("alert", 1));

    ann.command("leave");
    ASSERT_TRUE(host.saw("disconnected Ann", 5));
    ASSERT_TRUE(host.saw("ended", 5));
}

TEST(PeerLoopback, CancelInTheBrowserEndsTheSessionAboutTwoSecondsLater)
{
    const QString ep = freeEndpoint();
    Peer host("host", "Hana", ep);
    host.command("start");
    ASSERT_TRUE(host.saw("port", 5));
    QElapsedTimer t;
    t.start();
    host.command("cancel");
    ASSERT_TRUE(host.saw("ended", 5));
    EXPECT_GE(t.elapsed(), 1800);
    EXPECT_LE(t.elapsed(), 3500);
    EXPECT_FALSE(host.saw("started", 0.2));
}

TEST(PeerLoopback, AnUnsolicitedProcessIsRefused)
{
    using namespace inkora::platform::nearby;
    const QString ep = freeEndpoint();
    Peer host("host", "Hana", ep);
    Peer ann("guest", "Ann", ep);
    ASSERT_NO_FATAL_FAILURE(startAndJoin(host, ann));
    const QString portLine = ann.waitFor("port", 1);
    // The guest's port from its own report of it.
    QString annPort;
    for (const QString& l : ann.lines())
        if (l.startsWith("port "))
            annPort = l.mid(5);
    ASSERT_FALSE(annPort.isEmpty());
    // A third process (this one) connects with a made-up stream and an invitation.
    for (const QByteArray& hello :
         {QByteArray("{\"Kind\":\"Stream\",\"Token\":\"x\",\"Stream\":\"00000000-0000-0000-0000-000000000001\"}"),
          QByteArray("{\"Kind\":\"Invite\",\"Service\":\"inkora-test\",\"Instance\":\"00000000-0000-0000-0000-000000000002\","
                     "\"Name\":\"Eve\",\"Port\":9,\"Token\":\"tttttttttttttttttttttttttttttttttttttttt\"}")}) {
        Socket s = Socket::connectTcp(QStringLiteral("127.0.0.1"), annPort.toUShort(), 2, nullptr);
        ASSERT_TRUE(s.valid());
        writeEnvelope(s, hello);
        QByteArray reply;
        const auto r = readEnvelope(s, reply, 4096, 3, 3);
        EXPECT_FALSE(r == EnvelopeResult::Ok && reply.contains("true")) << reply.constData();
    }
    EXPECT_FALSE(ann.saw("alert", 0.5));
    EXPECT_FALSE(ann.saw("connected Eve", 0.2));
}

// Two processes drawing together over the real transport: what the host draws and
// edits arrives byte for byte on the guest.
TEST(PeerLoopback, StrokesAndEditsArriveByteIdenticalInAnotherProcess)
{
    const QString ep = freeEndpoint();
    Peer host("host", "Hana", ep);
    Peer ann("guest", "Ann", ep);
    ASSERT_NO_FATAL_FAILURE(startAndJoin(host, ann));
    ASSERT_NO_FATAL_FAILURE(startDrawing(host, ann));
    QThread::msleep(300);

    const auto same = [&](const QString& step) {
        host.command("hash");
        const QString mine = host.waitFor("hash", 5);
        ASSERT_FALSE(mine.isEmpty()) << host.lines().filter("hash").join("\n").toStdString();
        // The guest may still be replaying: ask until it matches or time runs out.
        QString theirs;
        for (int i = 0; i < 40 && theirs != mine; ++i) {
            ann.command("hash");
            theirs = ann.waitFor("hash", 5);
            if (theirs != mine)
                QThread::msleep(100);
        }
        EXPECT_EQ(theirs.toStdString(), mine.toStdString()) << step.toStdString();
    };
    host.command("hash");
    const QString blank = host.waitFor("hash", 5);
    host.command("pen 5 5 15 12 30 30 50 20 70 45 90 10");
    QThread::msleep(300);
    host.command("hash");
    EXPECT_NE(host.waitFor("hash", 5), blank);
    same("pen stroke");
    host.command("pen 10 50 40 52 80 58");
    host.command("undo");
    same("undo");
    host.command("swap");
    same("swap");
    host.command("ontop");
    same("background on top");
    host.command("crop 8 4 48 40");
    same("crop");
    ann.command("hash");
    EXPECT_TRUE(ann.waitFor("hash", 5).startsWith("hash 48x40"));
}

// Two processes chatting through their chat screens, and the host handing control
// to the guest that asks for it: the guest's stroke then reaches the host, whose
// canvas is locked.
TEST(PeerLoopback, ChatBothWaysAndControlHandedToTheGuestThatAsks)
{
    const QString ep = freeEndpoint();
    Peer host("host", "Hana", ep);
    Peer ann("guest", "Ann", ep);
    ASSERT_NO_FATAL_FAILURE(startAndJoin(host, ann));
    ASSERT_NO_FATAL_FAILURE(startDrawing(host, ann));

    ann.command("chat hi");
    EXPECT_TRUE(until(host, "lines", "line", "line Ann: hi"));
    EXPECT_TRUE(until(ann, "lines", "line", "line Ann: hi"));
    host.command("chat hi");
    EXPECT_TRUE(until(ann, "lines", "line", "line Hana: hi"));

    // The host draws first; the guest is locked.
    EXPECT_TRUE(until(host, "state", "state", "state control 1 drawing 1"));
    EXPECT_TRUE(until(ann, "state", "state", "state control 0 drawing 0"));
    ann.command("ask");
    ASSERT_TRUE(host.saw("alert Ann would like to draw. Let them?", 10));
    host.command("accept");
    EXPECT_TRUE(until(ann, "state", "state", "state control 1 drawing 1"));
    EXPECT_TRUE(until(host, "state", "state", "state control 0 drawing 0"));

    host.command("hash");
    const QString blank = host.waitFor("hash", 5);
    ann.command("pen 5 5 15 12 30 30 50 20 70 45 90 10");
    ann.command("hash");
    const QString drawn = ann.waitFor("hash", 5);
    ASSERT_FALSE(drawn.isEmpty());
    EXPECT_NE(drawn, blank);
    EXPECT_TRUE(until(host, "hash", "hash", drawn));
}

// Three processes: the guests hear each other's chat, control handed from one
// guest to the other leaves exactly one peer in control everywhere, and only the
// new holder's stroke reaches the canvases.
TEST(PeerLoopback, TwoGuestsHearEachOtherAndControlMovesFromOneToTheOther)
{
    const QString ep = freeEndpoint();
    Peer host("host", "Hana", ep);
    Peer ann("guest", "Ann", ep);
    Peer bo("guest", "Bo", ep);
    ASSERT_NO_FATAL_FAILURE(startThree(host, ann, bo));

    ann.command("chat hi from Ann");
    EXPECT_TRUE(until(bo, "lines", "line", "line Ann: hi from Ann"));
    EXPECT_TRUE(until(host, "lines", "line", "line Ann: hi from Ann"));

    ASSERT_NO_FATAL_FAILURE(handControlTo(host, ann));
    ASSERT_NO_FATAL_FAILURE(handControlTo(host, bo));
    EXPECT_TRUE(until(ann, "state", "state", "state control 0 drawing 0"));
    EXPECT_TRUE(until(host, "state", "state", "state control 0 drawing 0"));

    host.command("hash");
    const QString blank = host.waitFor("hash", 5);
    bo.command("pen 5 5 15 12 30 30 50 20 70 45 90 10");
    QThread::msleep(300);
    bo.command("hash");
    const QString drawn = bo.waitFor("hash", 5);
    ASSERT_FALSE(drawn.isEmpty());
    EXPECT_NE(drawn, blank);
    EXPECT_TRUE(until(host, "hash", "hash", drawn));
    EXPECT_TRUE(until(ann, "hash", "hash", drawn));

    // Ann's tools, driven past her locked canvas, change her canvas only.
    ann.command("pen 10 50 40 52 80 58");
    QThread::msleep(800);
    EXPECT_TRUE(until(host, "hash", "hash", drawn));
    EXPECT_TRUE(until(bo, "hash", "hash", drawn));
    ann.command("state");
    EXPECT_EQ(ann.waitFor("state", 5).toStdString(), "state control 0 drawing 0");
}

// The guest in control dies in the middle of a stroke: on the host and on the other
// guest the stroke ends where it got to, as a step of its own.
TEST(PeerLoopback, AStrokeCutShortByItsPeersDeathIsEndedOnTheSurvivors)
{
    const QString ep = freeEndpoint();
    Peer host("host", "Hana", ep);
    Peer ann("guest", "Ann", ep);
    Peer bo("guest", "Bo", ep);
    ASSERT_NO_FATAL_FAILURE(startThree(host, ann, bo));
    ASSERT_NO_FATAL_FAILURE(handControlTo(host, ann));
    host.command("hash");
    const QString blank = host.waitFor("hash", 5);

    ann.command("penopen 5 5 20 20 40 30 60 25 80 40");
    ASSERT_TRUE(ann.saw("pressed", 5));
    QThread::msleep(1000); // the start and the moves reach the others
    ::kill(pid_t(ann.pid()), SIGKILL);
    ASSERT_TRUE(host.saw("disconnected Ann", 10));
    ASSERT_TRUE(bo.saw("disconnected Ann", 10));
    ASSERT_TRUE(until(host, "state", "state", "state control 1 drawing 1"));

    host.command("hash");
    const QString ended = host.waitFor("hash", 5);
    EXPECT_NE(ended, blank) << "the partial stroke is kept";
    EXPECT_TRUE(until(bo, "hash", "hash", ended));

    // The host's own stroke is a step of its own: one undo leaves the ended stroke.
    host.command("pen 60 50 66 52 72 54 80 55 85 57 90 58");
    QThread::msleep(300); // drawn on the canvas's next refresh
    host.command("hash");
    const QString both = host.waitFor("hash", 5);
    EXPECT_NE(both, ended);
    EXPECT_TRUE(until(bo, "hash", "hash", both));
    host.command("undo");
    EXPECT_TRUE(until(host, "hash", "hash", ended));
    EXPECT_TRUE(until(bo, "hash", "hash", ended));
}

namespace {

// A scripted guest in this process: advertises itself in the static list, takes
// the first invitation and then sends whatever the test gives it, raw.
class ScriptedGuest {
public:
    // With `readsStreams`, every stream is read whole and answered with type 6, as
    // the transport does, and nothing else is said about it.
    explicit ScriptedGuest(const QString& endpoint, bool readsStreams = false)
    {
        using namespace inkora::platform::nearby;
        NearbySession::Options options;
        options.serviceType = QStringLiteral("inkora-test");
        options.listenAddress = QStringLiteral("127.0.0.1");
        NearbySession::Delegate d;
        d.invitation = [](const PeerRef&, std::function<void(bool)> answer) { answer(true); };
        d.stateChanged = [this](const PeerRef& peer, NearbySession::State state) {
            std::lock_guard<std::mutex> g(m_lock);
            if (state == NearbySession::State::Connected)
                m_host = peer;
        };
        if (readsStreams)
            d.receivedStream = [this](const PeerRef& peer, const QString& name, std::shared_ptr<InputStream> in) {
                std::lock_guard<std::mutex> g(m_lock);
                m_readers.emplace_back([this, peer, name, in] {
                    char head[kFrameHeaderSize];
                    if (in->readFully(head, sizeof head) != sizeof head)
                        return;
                    std::uint32_t left = readLittleEndian32(head + 4);
                    char piece[16384];
                    while (left > 0) {
                        const std::size_t n = in->read(piece, std::min<std::size_t>(sizeof piece, left));
                        if (n == 0)
                            return;
                        left -= std::uint32_t(n);
                    }
                    ++m_streamsRead;
                    const QByteArray utf8 = name.toUtf8();
                    m_session->sendData(encodeFrame(6, std::uint32_t(utf8.size()), utf8.constData()), peer);
                });
            };
        m_session = NearbySession::create(QStringLiteral("Eve"), options, std::move(d), nullptr);
        m_session->setAcceptingInvitations(true);
        DiscoveryConfig config;
        config.mode = DiscoveryConfig::Mode::StaticList;
        config.staticEndpoints = {endpoint};
        config.interval = 0.2;
        Advertisement ad;
        ad.serviceType = options.serviceType;
        ad.instanceId = m_session->myPeerID()->instanceId;
        ad.displayName = QStringLiteral("Eve");
        ad.port = m_session->port();
        ad.info.insert(QStringLiteral("Version"), QStringLiteral("5.0"));
        m_advertiser.start(config, ad, nullptr);
    }
    ~ScriptedGuest()
    {
        m_advertiser.stop();
        m_session->disconnect();
        std::vector<std::thread> readers;
        {
            std::lock_guard<std::mutex> g(m_lock);
            readers.swap(m_readers);
        }
        for (auto& t : readers)
            t.join();
    }
    int streamsRead() const { return m_streamsRead; }
    bool send(const QByteArray& message)
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_host && m_session->sendData(message, m_host);
    }

private:
    std::mutex m_lock;
    std::vector<std::thread> m_readers;
    std::atomic<int> m_streamsRead{0};
    inkora::platform::nearby::PeerRef m_host;
    std::shared_ptr<inkora::platform::nearby::NearbySession> m_session;
    inkora::platform::nearby::Advertiser m_advertiser;
};

} // namespace

// 200 requests for control in one message: the host asks its user once, and its
// memory stays where it was.
TEST(PeerLoopback, AFloodOfControlRequestsOpensOneQuestion)
{
    const QString ep = freeEndpoint();
    Peer host("host", "Hana", ep);
    host.command("canvas 96 64");
    ASSERT_TRUE(host.saw("canvas", 5));
    host.command("start");
    ASSERT_TRUE(host.saw("port", 5));
    ScriptedGuest eve(ep);
    ASSERT_TRUE(host.saw("nearby Eve", 10));
    host.command("invite Eve");
    ASSERT_TRUE(host.saw("connected Eve", 10));
    host.command("done");
    ASSERT_TRUE(host.saw("started", 5));
    QThread::msleep(500);
    const qint64 before = residentKbOf(host.pid());

    QByteArray flood;
    for (int i = 0; i < 200; ++i)
        flood += inkora::platform::nearby::encodeFrame(4, 0, nullptr);
    ASSERT_TRUE(eve.send(flood));
    ASSERT_TRUE(host.saw("alert Eve would like to draw", 10));
    // The whole message is handled, paced, within about 5 s.
    QThread::msleep(6000);
    host.command("state");
    ASSERT_FALSE(host.waitFor("state", 5).isEmpty());
    int questions = 0;
    for (const QString& l : host.lines())
        questions += l.startsWith("alert Eve would like to draw");
    EXPECT_EQ(questions, 1);
    EXPECT_LT(residentKbOf(host.pid()) - before, 40 * 1024) << before << " kB before";

    // Answered, a later request is asked about again.
    host.command("decline");
    QThread::msleep(300);
    ASSERT_TRUE(eve.send(inkora::platform::nearby::encodeFrame(4, 0, nullptr)));
    EXPECT_TRUE(host.saw("alert Eve would like to draw", 10));
}

// 2000 connections that greet one byte at a time: the listening guest keeps a
// bounded number of threads and files, answers at once, and joins a host afterwards.
TEST(PeerLoopback, SlowGreetingsLeaveAGuestResponsiveAndBounded)
{
    const QString ep = freeEndpoint();
    Peer ann("guest", "Ann", ep);
    ann.command("start");
    const QString portLine = ann.waitFor("port", 15);
    ASSERT_FALSE(portLine.isEmpty());
    const quint16 port = portLine.mid(5).toUShort();
    const int threadsBefore = threadsOf(ann.pid());

    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
    std::vector<int> fds;
    for (int i = 0; i < 2000; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        fds.push_back(fd);
    }
    int maxThreads = 0, maxFiles = 0;
    QElapsedTimer answer;
    qint64 slowest = 0;
    for (int round = 0; round < 6; ++round) {
        for (int fd : fds)
            ::send(fd, "\x10", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        maxThreads = std::max(maxThreads, threadsOf(ann.pid()));
        maxFiles = std::max(maxFiles, openFilesOf(ann.pid()));
        answer.start();
        ann.command("state");
        EXPECT_FALSE(ann.waitFor("state", 5).isEmpty());
        slowest = std::max(slowest, answer.elapsed());
        QThread::msleep(1000);
    }
    for (int fd : fds)
        ::close(fd);
    EXPECT_LT(maxThreads, threadsBefore + 16);
    EXPECT_LT(maxFiles, 200);
    EXPECT_LT(slowest, 2000);

    Peer host("host", "Hana", ep);
    host.command("start");
    ASSERT_TRUE(host.saw("nearby Ann", 10));
    ASSERT_NO_FATAL_FAILURE(join(host, ann));
}

// Both guests press Join, and the host, browsing all along, invites them twice the
// program's discovery time later: a guest waits while a host is nearby, and both
// join. Each of the three processes keeps a home, and so an undo folder, of its own.
TEST(PeerLoopback, GuestsWaitForALateInvitationWhileTheHostIsNearby)
{
    const QString ep = freeEndpoint();
    const double discovery = inkora::platform::nearby::DiscoveryConfig().discoveryTime;
    const QStringList timed{"--discovery-time", QString::number(discovery)};
    Peer host("host", "Hana", ep, "5.0", timed);
    Peer ann("guest", "Ann", ep, "5.0", timed);
    Peer bo("guest", "Bo", ep, "5.0", timed);

    QStringList folders{inkora::DrawUndoManager::folder()};
    for (Peer* p : {&host, &ann, &bo}) {
        p->command("home");
        const QString folder = p->waitFor("home ", 30).mid(5);
        ASSERT_FALSE(folder.isEmpty());
        EXPECT_FALSE(folders.contains(folder)) << folder.toStdString() << " is another process's too";
        folders << folder;
    }

    host.command("start");
    ASSERT_TRUE(host.saw("port", 5));
    ann.command("start");
    bo.command("start");
    ASSERT_TRUE(host.saw("nearby Ann,Bo", 10));
    QElapsedTimer listed;
    listed.start();
    while (listed.elapsed() < 2 * discovery * 1000) {
        for (Peer* g : {&ann, &bo}) {
            g->listen(0.1);
            ASSERT_FALSE(g->said("alert No one nearby") || g->said("ended"))
                << g->name().toStdString() << " gave up after " << listed.elapsed() << " ms:\n"
                << g->lines().join("\n").toStdString();
        }
        host.listen(0.1);
    }
    ASSERT_NO_FATAL_FAILURE(join(host, ann));
    ASSERT_NO_FATAL_FAILURE(join(host, bo));
    host.command("done");
    EXPECT_TRUE(ann.saw("started", 5));
    EXPECT_TRUE(bo.saw("started", 5));
    EXPECT_TRUE(until(ann, "peers", "peers", "peers Bo,Hana"));
}

// A guest that reads the session's drawing and never confirms it: the upload HUD
// takes the host's drags, but its cancel lets the host go on drawing at once, and
// within the bounded wait the silent guest is removed with a message to the host.
// The other guest stays and sees every stroke.
TEST(PeerLoopback, ASilentGuestIsDroppedWhileTheHostGoesOnDrawing)
{
    const QString ep = freeEndpoint();
    Peer host("host", "Hana", ep);
    Peer ann("guest", "Ann", ep);
    for (Peer* p : {&host, &ann}) {
        p->command("canvas 96 64");
        ASSERT_TRUE(p->saw("canvas", 5));
    }
    host.command("start");
    ann.command("start");
    ScriptedGuest eve(ep, true);
    ASSERT_TRUE(host.saw("nearby Ann,Eve", 10));
    ASSERT_NO_FATAL_FAILURE(join(host, ann));
    host.command("invite Eve");
    ASSERT_TRUE(host.saw("connected Eve", 10));
    host.command("done");
    ASSERT_TRUE(ann.saw("started", 5));
    host.command("hash");
    const QString blank = host.waitFor("hash", 5);
    ASSERT_FALSE(blank.isEmpty());

    host.command("upload");
    QElapsedTimer upload;
    upload.start();
    ASSERT_TRUE(host.saw("hud " + inkora::platform::localized("Uploading") + " (1 / 2)", 20))
        << host.lines().join("\n").toStdString();
    for (int i = 0; i < 300 && eve.streamsRead() == 0; ++i)
        host.listen(0.1);
    ASSERT_EQ(eve.streamsRead(), 1);
    host.command("drag 10 10 30 20 50 30 70 40");
    ASSERT_TRUE(host.saw("dragged", 5));
    host.command("hash");
    EXPECT_EQ(host.waitFor("hash", 5), blank) << "the HUD is over the canvas";

    host.command("hudcancel");
    ASSERT_TRUE(host.saw("hud cancelled", 5)) << "the upload HUD has a way to go on";
    // The box fades out; the pointer reaches the canvas once it has.
    QString drawn;
    for (int i = 0; i < 40 && (drawn.isEmpty() || drawn == blank); ++i) {
        host.command("drag 10 10 30 20 50 30 70 40");
        ASSERT_TRUE(host.saw("dragged", 5));
        host.listen(0.1);
        host.command("hash");
        drawn = host.waitFor("hash", 5);
    }
    ASSERT_NE(drawn, blank) << "the host draws on";
    EXPECT_TRUE(host.said("dragged inkora::DrawableImageView"));
    EXPECT_TRUE(until(ann, "hash", "hash", drawn));

    // Removed within the bounded wait, with one message saying who and why.
    const double bound = inkora::DrawPeerHelper::answerDeadline(1 << 20);
    ASSERT_TRUE(host.saw("alert Eve did not confirm the drawing in time", bound)) << host.lines().join("\n").toStdString();
    EXPECT_GE(upload.elapsed(), inkora::DrawPeerHelper::kAnswerGraceSeconds * 1000 - 500) << "not before its time";
    EXPECT_TRUE(until(host, "peers", "peers", "peers Ann"));
    EXPECT_TRUE(host.said("disconnected Eve"));
    host.command("pen 60 50 66 52 72 54 80 55 85 57 90 58");
    QString more;
    for (int i = 0; i < 40 && (more.isEmpty() || more == drawn); ++i) {
        host.command("hash");
        more = host.waitFor("hash", 5);
    }
    EXPECT_NE(more, drawn);
    EXPECT_TRUE(until(ann, "hash", "hash", more));
}

// 200 requests for control, each a message of its own, answered "No" as soon as
// asked: the peer is not asked about again until the refusal's pause is over, and
// what it asked meanwhile is one question then, not a chain of them.
TEST(PeerLoopback, SeparateControlRequestsAfterARefusalWaitForThePause)
{
    const QString ep = freeEndpoint();
    Peer host("host", "Hana", ep);
    host.command("canvas 96 64");
    ASSERT_TRUE(host.saw("canvas", 5));
    host.command("start");
    ASSERT_TRUE(host.saw("port", 5));
    ScriptedGuest eve(ep);
    ASSERT_TRUE(host.saw("nearby Eve", 10));
    host.command("invite Eve");
    ASSERT_TRUE(host.saw("connected Eve", 10));
    host.command("done");
    ASSERT_TRUE(host.saw("started", 5));

    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(eve.send(inkora::platform::nearby::encodeFrame(4, 0, nullptr)));
    // A chat line after them marks the end: a peer's frames are handled in order.
    ASSERT_TRUE(eve.send(inkora::platform::nearby::encodeFrame(2, 3, "end")));
    const double pause = inkora::DrawPeerHelper::kRefusedPauseSeconds;
    int questions = 0;
    bool ended = false;
    QElapsedTimer total, sinceNo;
    total.start();
    while (!ended) {
        const QString l = host.waitForOneOf({"alert Eve would like to draw", "message 2 3"}, 3 * (pause + 10));
        ASSERT_FALSE(l.isEmpty()) << "neither a question nor the end came";
        if (l.startsWith("message")) {
            ended = true;
            break;
        }
        if (questions > 0) {
            EXPECT_GE(sinceNo.elapsed(), pause * 1000) << "question " << questions + 1 << " came right after a No";
        }
        ++questions;
        ASSERT_LT(questions, 20) << "one question after another";
        host.command("decline");
        sinceNo.start();
    }
    // What was asked after the last No is one more question, once its pause is over.
    ASSERT_TRUE(host.saw("alert Eve would like to draw", pause + 10));
    EXPECT_GE(sinceNo.elapsed(), pause * 1000);
    ++questions;
    EXPECT_LE(questions, 2 + int(total.elapsed() / (pause * 1000))) << questions << " questions";
    host.command("decline");
}
