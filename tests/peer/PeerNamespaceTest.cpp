// Three real peers, each in a network namespace of its own on one bridge (10.77.0.1
// to .3, found by multicast on the bridge), as on a local network: once as it is,
// and once with the guests' bridge ports isolated from each other, as on a wireless
// network that keeps its clients apart (the host still reaches both). In both, what
// one guest says, draws and streams reaches the other. Needs root and iproute2;
// skips with a message where it cannot make namespaces. And on 127.0.0.1: a relay
// greeting without a link's token reaches no one.
#include "HelperPeer.h"
#include "TestSupport.h"

#include "platform/nearby/NearbyFraming.h"
#include "platform/nearby/NearbySocket.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <memory>

using inkora::test::HelperPeer;
using inkora::test::join;
using inkora::test::until;

namespace {

// Runs `ip` (or `bridge`) and answers whether it succeeded; the error text in `why`.
bool tool(const QString& program, const QStringList& args, QString* why = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    const bool ok = p.waitForFinished(15000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ok && why)
        *why = program + QLatin1Char(' ') + args.join(QLatin1Char(' ')) + QStringLiteral(": ")
            + QString::fromUtf8(p.readAll()).trimmed();
    return ok;
}

// A bridge with three namespaces on it, named after this process so that tests
// running at once never share one; everything is removed again on destruction,
// whatever the test's outcome.
class Lan {
public:
    Lan()
    {
        static std::atomic<int> counter{0};
        m_tag = QStringLiteral("%1x%2").arg(::getpid() % 100000).arg(counter++);
    }
    ~Lan()
    {
        for (int i = 0; i < 3; ++i)
            if (m_namespaces > i)
                tool(QStringLiteral("ip"), {"netns", "del", ns(i)});
        if (m_bridge)
            tool(QStringLiteral("ip"), {"link", "del", bridge()});
    }
    Lan(const Lan&) = delete;
    Lan& operator=(const Lan&) = delete;

    QString ns(int i) const { return QStringLiteral("inkora-%1-%2").arg(m_tag).arg(i); }
    static QString address(int i) { return QStringLiteral("10.77.0.%1").arg(i + 1); }

    // Peer 0 is the host; with `isolated`, peers 1 and 2 cannot reach each other.
    bool up(bool isolated, QString* why)
    {
        if (::geteuid() != 0) {
            *why = QStringLiteral("not root");
            return false;
        }
        if (QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("bridge")).isEmpty()) {
            *why = QStringLiteral("iproute2 (ip, bridge) is not installed");
            return false;
        }
        const QString ip = QStringLiteral("ip");
        // Multicast is flooded to every port: no snooping decides who listens.
        if (!tool(ip, {"link", "add", "name", bridge(), "type", "bridge", "mcast_snooping", "0"}, why))
            return false;
        m_bridge = true;
        if (!tool(ip, {"link", "set", bridge(), "up"}, why))
            return false;
        for (int i = 0; i < 3; ++i) {
            if (!tool(ip, {"netns", "add", ns(i)}, why))
                return false;
            m_namespaces = i + 1;
            const QString outer = QStringLiteral("ikv%1%2").arg(m_tag).arg(i);
            const QString inner = QStringLiteral("ikp%1%2").arg(m_tag).arg(i);
            const bool ok = tool(ip, {"link", "add", outer, "type", "veth", "peer", "name", inner}, why)
                && tool(ip, {"link", "set", inner, "netns", ns(i)}, why)
                && tool(ip, {"link", "set", outer, "master", bridge()}, why)
                && tool(ip, {"link", "set", outer, "up"}, why)
                && tool(ip, {"-n", ns(i), "link", "set", "lo", "up"}, why)
                && tool(ip, {"-n", ns(i), "addr", "add", address(i) + "/24", "dev", inner}, why)
                && tool(ip, {"-n", ns(i), "link", "set", inner, "up"}, why)
                && tool(ip, {"-n", ns(i), "route", "add", "224.0.0.0/4", "dev", inner}, why)
                && (!isolated || i == 0 || tool(QStringLiteral("bridge"), {"link", "set", "dev", outer, "isolated", "on"}, why));
            if (!ok)
                return false;
        }
        return true;
    }

private:
    QString bridge() const { return QStringLiteral("ikb%1").arg(m_tag); }
    QString m_tag;
    bool m_bridge = false;
    int m_namespaces = 0;
};

class PeerNamespaces : public ::testing::TestWithParam<bool> {};

} // namespace

TEST_P(PeerNamespaces, GuestsHearSeeAndStreamToEachOtherWhetherOrNotTheyCanLink)
{
    const bool isolated = GetParam();
    Lan lan;
    QString why;
    if (!lan.up(isolated, &why))
        GTEST_SKIP() << "cannot make network namespaces here (" << why.toStdString() << ")";
    HelperPeer host(lan.ns(0), "host", "Hana", Lan::address(0));
    HelperPeer ann(lan.ns(1), "guest", "Ann", Lan::address(1));
    HelperPeer bo(lan.ns(2), "guest", "Bo", Lan::address(2));
    const auto all = [&] { return (host.transcript() + "\n" + ann.transcript() + "\n" + bo.transcript()).toStdString(); };

    host.command("start");
    ann.command("start");
    bo.command("start");
    ASSERT_TRUE(host.saw("nearby Ann,Bo", 10)) << all();
    ASSERT_NO_FATAL_FAILURE(join(host, ann));
    ASSERT_NO_FATAL_FAILURE(join(host, bo));

    // Every guest lists the other, linked directly where the network lets it and
    // through the host where it does not.
    ASSERT_TRUE(until(ann, "peers", "peers", "peers Bo,Hana")) << all();
    ASSERT_TRUE(until(bo, "peers", "peers", "peers Ann,Hana")) << all();
    const QString how = isolated ? "relayed" : "direct";
    EXPECT_TRUE(until(ann, "links", "links", "links Bo:" + how + ",Hana:direct")) << all();
    EXPECT_TRUE(until(bo, "links", "links", "links Ann:" + how + ",Hana:direct")) << all();
    // The guest that could not link says so in its log.
    EXPECT_TRUE(until(bo, "logged nearby: could not link to Ann", "logged", isolated ? "logged 1" : "logged 0")) << all();

    for (HelperPeer* p : {&host, &ann, &bo}) {
        p->command("canvas 96 64");
        ASSERT_TRUE(p->saw("canvas", 5));
    }
    host.command("done");
    ASSERT_TRUE(ann.saw("started", 5)) << all();
    ASSERT_TRUE(bo.saw("started", 5)) << all();

    // Chat both ways between the guests.
    ann.command("chat hi from Ann");
    EXPECT_TRUE(until(bo, "lines", "line", "line Ann: hi from Ann")) << all();
    bo.command("chat hi from Bo");
    EXPECT_TRUE(until(ann, "lines", "line", "line Bo: hi from Bo")) << all();

    // Ann in control: her stroke lands on Bo's canvas as on the host's.
    ann.command("ask");
    ASSERT_TRUE(host.saw("alert Ann would like to draw", 10)) << all();
    host.command("accept");
    ASSERT_TRUE(until(ann, "state", "state", "state control 1 drawing 1")) << all();
    bo.command("hash");
    const QString blank = bo.waitFor("hash", 5);
    ann.command("pen 5 5 15 12 30 30 50 20 70 45 90 10");
    QString drawn;
    for (int i = 0; i < 60 && (drawn.isEmpty() || drawn == blank); ++i) {
        ann.command("hash");
        drawn = ann.waitFor("hash", 5);
    }
    ASSERT_NE(drawn, blank);
    EXPECT_TRUE(until(bo, "hash", "hash", drawn)) << all();
    EXPECT_TRUE(until(host, "hash", "hash", drawn)) << all();

    // A stream from Ann reaches Bo, and his answer frees her next frame.
    ann.command("stream 100000");
    EXPECT_TRUE(bo.saw("message 65536 100000", 30)) << all();
    ann.command("send 65539");
    EXPECT_TRUE(bo.saw("message 65539 0", 10)) << all();
}

INSTANTIATE_TEST_SUITE_P(Bridge, PeerNamespaces, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "GuestsIsolated" : "OpenNetwork");
                         });

// Only the host relays, only between its own guests, and only for a connection that
// shows the token of an established link: a made-up relay reaches no one.
TEST(PeerRelay, ARelayWithoutALinksTokenIsClosedUnanswered)
{
    using namespace inkora::platform::nearby;
    Socket probe = Socket::listenTcp(QStringLiteral("127.0.0.1"), 0, nullptr);
    const QString ep = QStringLiteral("127.0.0.1:%1").arg(probe.localPort());
    probe.close();
    HelperPeer host("host", "Hana", ep);
    HelperPeer ann("guest", "Ann", ep);
    host.command("start");
    ann.command("start");
    const QString hostPort = host.waitFor("port", 5).mid(5);
    const QString annPort = ann.waitFor("port", 5).mid(5);
    ASSERT_TRUE(host.saw("nearby Ann", 10));
    ASSERT_NO_FATAL_FAILURE(join(host, ann));
    const QByteArray pair = "{\"Kind\":\"Pair\",\"Pair\":\"pppppppppppppppppppppppppppppppppppppppp\","
                            "\"Instance\":\"00000000-0000-0000-0000-000000000003\",\"Name\":\"Eve\",\"Port\":9,"
                            "\"Token\":\"tttttttttttttttttttttttttttttttttttttttt\"}";
    const struct {
        QString port;
        QByteArray hello;
    } cases[] = {
        {hostPort, "{\"Kind\":\"Relay\",\"Token\":\"x\",\"To\":\"00000000-0000-0000-0000-000000000004\",\"Hello\":" + pair + "}"},
        {annPort, "{\"Kind\":\"Relay\",\"Token\":\"x\",\"From\":\"00000000-0000-0000-0000-000000000003\",\"Hello\":" + pair + "}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hello.constData());
        Socket s = Socket::connectTcp(QStringLiteral("127.0.0.1"), c.port.toUShort(), 2, nullptr);
        ASSERT_TRUE(s.valid());
        ASSERT_TRUE(writeEnvelope(s, c.hello));
        QByteArray reply;
        EXPECT_EQ(readEnvelope(s, reply, 4096, 5, 5), EnvelopeResult::Closed) << reply.constData();
    }
    ann.command("peers");
    EXPECT_EQ(ann.waitFor("peers", 5).toStdString(), "peers Hana");
}
