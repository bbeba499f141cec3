#include "TestSupport.h"

#include "platform/nearby/NearbyDiagnostics.h"
#include "platform/nearby/NearbyDiscovery.h"
#include "platform/nearby/NearbyFraming.h"
#include "platform/nearby/NearbySession.h"

#include <QElapsedTimer>
#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace inkora::platform::nearby;

namespace {

// Takes each length from the payload itself, so every frame built here is well formed. The broken
// ones are put together by hand in the test.
QByteArray frames(std::initializer_list<std::pair<std::uint32_t, QByteArray>> list)
{
    QByteArray out;
    for (const auto& [t, p] : list)
        out += encodeFrame(t, std::uint32_t(p.size()), p.constData());
    return out;
}

// Checks before sleeping, so a condition that already holds returns at once. The condition runs
// again every 10 ms or so and should therefore have no side effects. It sleeps without processing
// Qt events, so the callbacks waited for must not depend on this thread's event loop.
template <class F>
bool waitUntil(F cond, double seconds = 5)
{
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > seconds * 1000)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace

TEST(NearbyFraming, FramesAreLittleEndianAndWalkedInOrderUpToTheFirstBadOne)
{
    const QByteArray one = encodeFrame(0x10002, 3, "abc");
    // Four bytes of type, four of length and three of payload make 11.
    ASSERT_EQ(one.size(), 11);
    // Lowest byte first: 02 00 01 00 is 0x10002 and 03 00 00 00 is the length 3.
    EXPECT_EQ(QByteArray(one.constData(), 8), QByteArray::fromHex("0200010003000000"));

    struct Case {
        const char* what;
        QByteArray message;
        std::vector<std::uint32_t> types;
        // At most one line per message, because the walk ends at the first bad frame.
        int dropped; // diagnostics lines
    };
    // A complete frame with an empty payload takes 8 bytes. The 4 left over are too few for
    // another header, so type 0x10002 is delivered and the tail is dropped.
    QByteArray twelve = encodeFrame(0x10002, 0, nullptr) + QByteArray(4, 'x');
    // 12 bytes whose frame announces 8 bytes of payload: only 4 are there.
    QByteArray announcesEight(8, '\0');
    announcesEight[0] = 2;
    announcesEight[4] = 8;
    announcesEight += QByteArray(4, 'y');
    // In "good then past the end" both frames carry type 2, so seeing it just once shows that the
    // second, whose payload is cut short, was not delivered.
    const std::vector<Case> cases = {
        {"three frames", frames({{3, "Ann"}, {0x10002, QByteArray(12, 'm')}, {0x10003, {}}}), {3, 0x10002, 0x10003}, 0},
        {"12 bytes announcing 8", announcesEight, {}, 1},
        {"short tail", twelve, {0x10002}, 1},
        {"shorter than a header", QByteArray(7, 'z'), {}, 1},
        {"good then past the end", frames({{2, "hi"}}) + announcesEight, {2}, 1},
        {"empty", QByteArray(), {}, 0},
    };
    for (const auto& c : cases) {
        // The expected count is per case, so the lines of the previous case must not carry over.
        NearbyDiagnostics::reset();
        std::vector<std::uint32_t> seen;
        // Returning true keeps the walk going, without which the first case would not see all
        // three types.
        forEachFrame(c.message.constData(), std::size_t(c.message.size()), [&](const FrameView& f) {
            seen.push_back(f.type);
            return true;
        });
        EXPECT_EQ(seen, c.types) << c.what;
        EXPECT_EQ(NearbyDiagnostics::total(), c.dropped) << c.what;
    }
}

TEST(NearbyDiscovery, AdvertisementsRoundTripAndMalformedOnesAreDropped)
{
    Advertisement ad;
    ad.serviceType = QStringLiteral("veltmarkkr");
    ad.instanceId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The markup must come back unchanged: decoding does not strip or escape a name, so whoever
    // displays it has to treat it as plain text.
    ad.displayName = QStringLiteral("<b>Ann</b>");
    ad.port = 4000;
    ad.info.insert(QStringLiteral("Version"), QStringLiteral("5.0"));
    const auto back = decodeAdvertisement(encodeAdvertisement(ad));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->displayName, ad.displayName);
    EXPECT_EQ(back->port, 4000);
    EXPECT_EQ(back->info.value(QStringLiteral("Version")).toString(), QStringLiteral("5.0"));

    NearbyDiagnostics::reset();
    QByteArray good = encodeAdvertisement(ad);
    // The last four entries each change one thing in a valid advertisement: a port above 65535, a
    // port given as text, an instance that is no UUID, and another protocol name. If a replacement
    // matched nothing, the advertisement would stay valid and the check below would fail.
    const QList<QByteArray> bad = {
        QByteArray("garbage"),
        QByteArray(2000, '{'),
        QByteArray(good).replace("\"Port\":4000", "\"Port\":70000"),
        QByteArray(good).replace("\"Port\":4000", "\"Port\":\"4000\""),
        QByteArray(good).replace(ad.instanceId.toUtf8(), "not-a-uuid"),
        QByteArray(good).replace("inkora-nearby/1", "other"),
    };
    for (const auto& b : bad)
        EXPECT_FALSE(decodeAdvertisement(b)) << b.left(80).constData();
    // Each rejected entry must leave exactly one diagnostics line, six in all.
    EXPECT_EQ(NearbyDiagnostics::total(), bad.size());
}

namespace {

// Two sessions on 127.0.0.1: a host that invites and a guest that accepts.
struct Pair {
    std::shared_ptr<NearbySession> host, guest;
    // Guards guestData only. The counters are atomics and are read without it.
    std::mutex lock;
    std::vector<QByteArray> guestData;
    std::atomic<int> guestStreams{0};
    std::atomic<int> hostConnected{0}, guestConnected{0}, hostGone{0};
    PeerRef guestAsSeenByHost;

    // Both ends share the same small limits, so a 2048 byte message is already too large and a
    // stall shows quickly. Each delegate captures this, so the object must stay at one address
    // while the sessions live.
    Pair()
    {
        NearbySession::Options o;
        o.serviceType = QStringLiteral("svc");
        o.listenAddress = QStringLiteral("127.0.0.1");
        o.maxDataMessage = 1024;
        o.stallTimeout = 0.5;
        NearbySession::Delegate hd;
        hd.stateChanged = [this](const PeerRef&, NearbySession::State s) {
            if (s == NearbySession::State::Connected)
                ++hostConnected;
            // Also counts an invitation that never became a connection, which is how the refused
            // invite is noticed.
            if (s == NearbySession::State::NotConnected)
                ++hostGone;
        };
        host = NearbySession::create(QStringLiteral("Host"), o, hd, nullptr);
        NearbySession::Delegate gd;
        gd.stateChanged = [this](const PeerRef&, NearbySession::State s) {
            if (s == NearbySession::State::Connected)
                ++guestConnected;
        };
        gd.invitation = [](const PeerRef&, std::function<void(bool)> answer) { answer(true); };
        gd.receivedData = [this](const PeerRef&, QByteArray m) {
            std::lock_guard<std::mutex> g(lock);
            guestData.push_back(m);
        };
        // Counts the stream without keeping the pointer, as only its arrival matters.
        gd.receivedStream = [this](const PeerRef&, const QString&, std::shared_ptr<InputStream>) { ++guestStreams; };
        guest = NearbySession::create(QStringLiteral("Guest"), o, gd, nullptr);
    }
    // Disconnects in the destructor's body, while the mutex, the vector and the counters used by
    // the callbacks still exist. Members are destroyed in reverse order, so those would go before
    // the sessions declared first.
    ~Pair()
    {
        host->disconnect();
        guest->disconnect();
    }
    // Built by hand from the guest's own port and identity, so the session tests can invite
    // without running discovery.
    Advertisement guestAd() const
    {
        Advertisement ad;
        ad.serviceType = QStringLiteral("svc");
        ad.instanceId = guest->myPeerID()->instanceId;
        ad.displayName = QStringLiteral("Guest");
        ad.port = guest->port();
        ad.address = QStringLiteral("127.0.0.1");
        return ad;
    }
};

// Writes a greeting of the caller's choice, then any raw bytes. An ASSERT failing here leaves only
// this helper, not the test that called it.
void sendRaw(std::uint16_t port, const QByteArray& hello, const QByteArray& after = {})
{
    Socket s = Socket::connectTcp(QStringLiteral("127.0.0.1"), port, 2, nullptr);
    ASSERT_TRUE(s.valid());
    writeEnvelope(s, hello);
    if (!after.isEmpty())
        s.writeAll(after.constData(), std::size_t(after.size()));
    char c;
    // Keeps the socket open until the guest closes it or the time is up. Returning at once would
    // close the link from this side first.
    s.readFully(&c, 1, 1.0, 1.0); // until the other side closes
}

} // namespace

TEST(NearbySession, OnlyInvitedLinksAreKeptAndEveryLengthIsCappedFirst)
{
    NearbyDiagnostics::reset();
    Pair p;
    ASSERT_TRUE(p.host && p.guest);

    // Not accepting yet and linked to no one: the invitation is closed unread.
    p.host->invite(p.guestAd());
    // The refusal reaches the host as NotConnected. Waiting for it makes sure the first attempt is
    // over before the guest starts accepting.
    ASSERT_TRUE(waitUntil([&] { return p.hostGone.load() == 1; }));
    EXPECT_EQ(p.guestConnected.load(), 0);
    EXPECT_EQ(NearbyDiagnostics::countOf("unsolicited connection"), 1);

    p.guest->setAcceptingInvitations(true);
    const PeerRef g = p.host->invite(p.guestAd());
    ASSERT_TRUE(waitUntil([&] { return p.hostConnected.load() == 1 && p.guestConnected.load() == 1; }));
    ASSERT_TRUE(p.host->sendData("hello", g));
    // The callback may be appending while this polls, so each look at the vector takes the lock.
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard<std::mutex> l(p.lock);
        return p.guestData.size() == 1;
    }));

    // Strangers: a connection without greeting, one of an unknown kind, a stream
    // with a made-up token, a stream of ours whose name is no UUID.
    sendRaw(p.guest->port(), "{\"Kind\":\"Data\"}");
    // The stream name is a valid UUID, so the made-up token is the only reason to refuse it.
    sendRaw(p.guest->port(), "{\"Kind\":\"Stream\",\"Token\":\"guess\",\"Stream\":\"" +
                                 QUuid::createUuid().toString(QUuid::WithoutBraces).toUtf8() + "\"}");
    {
        Socket s = Socket::connectTcp(QStringLiteral("127.0.0.1"), p.guest->port(), 2, nullptr);
        char c;
        // The guest has to drop this link within the time allowed here, because the total of three
        // checked below includes it.
        s.readFully(&c, 1, 11.0, 1.0); // the guest gives up on a silent connection
    }
    // Starting the stream succeeds on the host: the name is judged by the guest, so the refusal
    // shows only in the diagnostics.
    auto named = p.host->startStream(QStringLiteral("not-a-uuid"), g, nullptr);
    ASSERT_TRUE(named);
    auto good = p.host->startStream(QUuid::createUuid().toString(QUuid::WithoutBraces), g, nullptr);
    ASSERT_TRUE(waitUntil([&] { return p.guestStreams.load() == 1; }));
    EXPECT_TRUE(waitUntil([&] { return NearbyDiagnostics::countOf("stream name not a UUID") == 1; }));
    EXPECT_EQ(NearbyDiagnostics::countOf("unsolicited stream"), 1);
    // The three are the invitation refused at the start, the greeting of kind "Data" and the
    // silent connection. The guessed token counts as an unsolicited stream instead.
    EXPECT_EQ(NearbyDiagnostics::countOf("unsolicited connection"), 3);
    EXPECT_EQ(p.guest->connectedPeers().size(), 1u);

    // A data message over the cap drops the link before anything is allocated.
    ASSERT_TRUE(p.host->sendData(QByteArray(2048, 'x'), g));
    EXPECT_TRUE(waitUntil([&] { return p.host->connectedPeers().empty(); }));
    EXPECT_EQ(NearbyDiagnostics::countOf("oversized data message"), 1);
}

TEST(NearbySession, APeerStallingMidMessageIsDropped)
{
    NearbyDiagnostics::reset();
    Pair p;
    p.guest->setAcceptingInvitations(true);
    // A host written by hand: the invitation, then half a message and silence.
    Socket s = Socket::connectTcp(QStringLiteral("127.0.0.1"), p.guest->port(), 2, nullptr);
    ASSERT_TRUE(s.valid());
    // The service must be the "svc" of the guest's options, and the instance a UUID like that of a
    // real peer.
    const QByteArray hello = "{\"Kind\":\"Invite\",\"Service\":\"svc\",\"Instance\":\"" +
        QUuid::createUuid().toString(QUuid::WithoutBraces).toUtf8() + "\",\"Name\":\"Hand\",\"Port\":9,\"Token\":\"" +
        QByteArray(40, 't') + "\"}";
    ASSERT_TRUE(writeEnvelope(s, hello));
    QByteArray reply;
    ASSERT_EQ(readEnvelope(s, reply, 4096, 2, 2), EnvelopeResult::Ok);
    EXPECT_TRUE(reply.contains("\"Accept\":true"));
    ASSERT_TRUE(waitUntil([&] { return p.guestConnected.load() == 1; }));
    // Four bytes announce a message of 100 bytes and only two more follow. The guest is left
    // waiting for the other 98 until its stall timeout of 0.5 runs out.
    QByteArray half(6, '\0');
    writeLittleEndian32(half.data(), 100);
    ASSERT_TRUE(s.writeAll(half.constData(), 6));
    EXPECT_TRUE(waitUntil([&] { return p.guest->connectedPeers().empty(); }));
    EXPECT_EQ(NearbyDiagnostics::countOf("stalled link"), 1);
    // Declared after the pair, so the lock is released before the pair's destructor disconnects
    // and callbacks may need it.
    std::lock_guard<std::mutex> l(p.lock);
    EXPECT_TRUE(p.guestData.empty());
}

TEST(NearbyDiscovery, StaticListFindsAndLosesAPeerOnLoopback)
{
    // A free UDP port on 127.0.0.1 for the browser.
    DiscoveryConfig c;
    c.mode = DiscoveryConfig::Mode::StaticList;
    c.interval = 0.1;
    // Six announcement intervals, so one late announcement does not make the peer count as lost.
    c.expiry = 0.6;
    Socket probe = Socket::listenTcp(QStringLiteral("127.0.0.1"), 0, nullptr);
    c.staticEndpoints = {QStringLiteral("127.0.0.1:%1").arg(probe.localPort())};
    probe.close();
    std::atomic<int> found{0}, lost{0};
    QString name;
    Browser b;
    ASSERT_TRUE(b.start(c, QStringLiteral("svc"), QString(),
                        [&](const Advertisement& ad) {
                            // Set before the counter goes up: the test reads the name only after
                            // it has seen the counter change.
                            name = ad.displayName;
                            ++found;
                        },
                        [&](const QString&) { ++lost; }, nullptr));
    Advertisement ad;
    ad.serviceType = QStringLiteral("svc");
    ad.instanceId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    ad.displayName = QStringLiteral("Bo");
    ad.port = 1234;
    // Differs from the first advertisement only in service and instance, and is sent to the same
    // endpoint, so only the browser's service filter can keep it out.
    Advertisement other = ad;
    other.serviceType = QStringLiteral("another");
    other.instanceId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    Advertiser a, a2;
    ASSERT_TRUE(a.start(c, ad, nullptr));
    ASSERT_TRUE(a2.start(c, other, nullptr));
    ASSERT_TRUE(waitUntil([&] { return found.load() >= 1; }));
    EXPECT_EQ(name, QStringLiteral("Bo"));
    a.stop();
    EXPECT_TRUE(waitUntil([&] { return lost.load() == 1; }));
    // Also shows that repeated announcements of one peer report it only once.
    EXPECT_EQ(found.load(), 1); // the other service never showed
}

// Whether loopback carries multicast depends on the machine, so a failed join, a failed send and a
// missing delivery each skip the test. Only a delivered advertisement passes it.
TEST(NearbyDiscovery, MulticastOnTheLoopbackInterfaceWhereTheMachineAllowsIt)
{
    DiscoveryConfig c;
    c.mode = DiscoveryConfig::Mode::Multicast;
    c.interfaceAddress = QStringLiteral("127.0.0.1");
    c.ttl = 0; // never leaves this machine
    c.interval = 0.1;
    Socket probe = Socket::listenTcp(QStringLiteral("127.0.0.1"), 0, nullptr);
    c.port = probe.localPort();
    probe.close();
    std::atomic<int> found{0};
    Browser b;
    QString error;
    if (!b.start(c, QStringLiteral("svc"), QString(), [&](const Advertisement&) { ++found; }, {}, &error))
        GTEST_SKIP() << "the loopback interface takes no multicast membership here: " << error.toStdString();
    Advertisement ad;
    ad.serviceType = QStringLiteral("svc");
    ad.instanceId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    ad.displayName = QStringLiteral("Cy");
    ad.port = 1234;
    Advertiser a;
    if (!a.start(c, ad, &error))
        GTEST_SKIP() << "multicast cannot be sent on the loopback interface here: " << error.toStdString();
    if (!waitUntil([&] { return found.load() > 0; }, 2))
        GTEST_SKIP() << "the loopback interface does not deliver multicast on this machine";
    SUCCEED();
}
