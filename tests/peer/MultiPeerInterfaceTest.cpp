/*
 * These tests drive the peer layer at two levels. The lower one uses a subclass that records
 * primitive sends instead of transmitting them, so message types, payloads and addressees can be
 * checked without a network. The upper one starts real helpers under a visible window, answers
 * their alerts by button index and pumps the event loop to see which message is left at the end.
 * Many effects are queued, so pending work is drained before results are read, and where a check
 * comes without a drain, the effect has to be immediate.
 */
#include "TestSupport.h"

#include "shell/helpers/DrawPeerHelper.h"
#include "peer/GameKitHelper.h"
#include "peer/MultiPeerHelper.h"
#include "platform/foundation/Defaults.h"
#include "platform/foundation/Strings.h"
#include "platform/uikit/AlertView.h"
#include "ui/ProgressHudExtension.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace inkora;

namespace {

// The interface with its primitive sends recorded.
class Recording : public MultiPeerInterface {
public:
    // The peer count is the length of the address list, so 1 shows a message directed at a single
    // peer.
    struct Sent {
        std::uint32_t type;
        QByteArray payload;
        size_t peers;
        bool buffered;
    };
    using MultiPeerInterface::sendType;
    // Overriding this one overload is enough to capture what the higher-level sends produce;
    // nothing is passed on to the base class.
    void sendType(std::uint32_t type, std::uint32_t length, const void* bytes, const MultiPeerPeers& peers,
                  bool buffered, bool) override
    {
        sent.push_back({type, QByteArray(static_cast<const char*>(bytes), bytes ? qsizetype(length) : 0), peers.size(),
                        buffered});
    }
    // Must run before a session is started, since me is null until then. A host is its own host
    // peer; a guest gets the other peer in that place.
    void makeHost(bool host)
    {
        setHost(host);
        me = std::make_shared<MultiPeerPeer>(QStringLiteral("Me"), std::make_shared<int>(1));
        setPeer(me);
        setHostPeer(host ? me : other);
    }
    MultiPeerPeerPtr me;
    // Present from construction, so a test that needs no roles can use it without calling
    // makeHost. The shared handle, not the name, is what tells peers apart.
    MultiPeerPeerPtr other = std::make_shared<MultiPeerPeer>(QStringLiteral("Other"), std::make_shared<int>(2));
    std::vector<Sent> sent;
};

} // namespace

TEST(MultiPeerInterface, CallbacksRunInOrderUntilOneConsumesAndABlockIsKeptOnce)
{
    Recording r;
    std::vector<QString> calls;
    auto first = std::make_shared<MultiPeerInterface::MessageBlock>(
        [&](MultiPeerInterface&, const MultiPeerPeerPtr&, std::uint32_t type, std::uint32_t, const char*) {
            calls.push_back(QStringLiteral("first %1").arg(type));
            // Returning true stops the later blocks, so the second one must not see chat.
            return type == kMultiPeerChat; // chat is consumed here
        });
    auto second = std::make_shared<MultiPeerInterface::MessageBlock>(
        [&](MultiPeerInterface&, const MultiPeerPeerPtr&, std::uint32_t type, std::uint32_t, const char*) {
            calls.push_back(QStringLiteral("second %1").arg(type));
            return false;
        });
    r.addPeerMessageBlock(first);
    r.addPeerMessageBlock(second);
    // Adding the same block again must not make it run twice, and removing a block that was never
    // added must change nothing, which leaves two.
    r.addPeerMessageBlock(first);
    r.removePeerMessageBlock(std::make_shared<MultiPeerInterface::MessageBlock>());
    EXPECT_EQ(r.peerMessageBlockCount(), 2u);
    r.notifyPeerMessage(r.other, kMultiPeerChat, 0, nullptr);
    // 0x10002 is 65538, and its low 16 bits equal the chat type 2. A type cut to 16 bits would be
    // taken for chat and consumed by the first block, and the second would not be called.
    r.notifyPeerMessage(r.other, 0x10002, 0, nullptr);
    EXPECT_EQ(calls, (std::vector<QString>{"first 2", "first 65538", "second 65538"}));

    // Peers: one record per identity, the index past the end is nil.
    auto again = std::make_shared<MultiPeerPeer>(QStringLiteral("renamed"), r.other->peer());
    // The second record has another name but the same handle, so it counts as the peer already
    // connected.
    r.addPeer(r.other);
    r.addPeer(again);
    EXPECT_EQ(r.connectedPeerCount(), 1);
    EXPECT_FALSE(r.peerAtIndex(1));
    int disconnected = 0;
    r.addPeerDisconnectedBlock(std::make_shared<MultiPeerInterface::PeerBlock>(
        [&](MultiPeerInterface&, const MultiPeerPeerPtr&) { return ++disconnected, false; }));
    // This has the right name but a fresh handle, so it is a stranger and removes no one. The next
    // call uses the renamed record, which shares the connected peer's handle and does remove it.
    // Together they give one disconnect, not two.
    r.removePeer(std::make_shared<MultiPeerPeer>(QStringLiteral("Other"), std::make_shared<int>(2)));
    r.removePeer(again);
    inkora::test::runPending();
    EXPECT_EQ(disconnected, 1);
    EXPECT_EQ(r.connectedPeerCount(), 0);
}

// Runs the same steps as host and as guest. Starting the session must report the start first and
// then the host as the one in control, on both sides.
TEST(MultiPeerInterface, SessionStartPutsTheHostInControlAndHandOverFollowsTheRoles)
{
    for (bool host : {true, false}) {
        Recording r;
        r.makeHost(host);
        std::vector<QString> order;
        r.addSessionStartedBlock(std::make_shared<MultiPeerInterface::SessionBlock>([&](MultiPeerInterface&) {
            order.push_back(QStringLiteral("started"));
            return false;
        }));
        r.addPeerInControlBlock(std::make_shared<MultiPeerInterface::InControlBlock>(
            [&](MultiPeerInterface& i, const MultiPeerPeerPtr& p, bool) {
                // The suffix records whether the interface already counts itself in control while
                // the block runs, so a host gives "control Me me" and a guest "control Other".
                order.push_back(QStringLiteral("control ") + p->displayName() + (i.isInControl() ? " me" : ""));
                return false;
            }));
        r.notifySessionStarted();
        inkora::test::runPending();
        const QString hostName = host ? QStringLiteral("Me") : QStringLiteral("Other");
        EXPECT_EQ(order, (std::vector<QString>{"started", "control " + hostName + (host ? " me" : "")}));
        EXPECT_EQ(r.isInControl(), host);
        // The host record is compared by identity, so this holds for the guest too, where the one
        // in control is the other peer.
        EXPECT_TRUE(r.peerInControl()->isEqual(r.host().get()));

        // Asking for control: the host in control sends nothing; a guest asks the host alone.
        r.sent.clear();
        r.sendPeerWantsControl();
        if (host) {
            EXPECT_TRUE(r.sent.empty());
            // Giving control away: type 3 with the name to all, buffered.
            r.sendPeerInControl(r.other);
            inkora::test::runPending();
            ASSERT_EQ(r.sent.size(), 1u);
            EXPECT_EQ(r.sent[0].type, 3u);
            EXPECT_EQ(r.sent[0].payload, QByteArray("Other"));
            EXPECT_TRUE(r.sent[0].buffered);
            EXPECT_FALSE(r.isInControl());
            r.sent.clear();
            // Nothing is drained after this call: the host needs no one's permission, so both the
            // change of control and its announcement must happen inside it.
            r.sendPeerWantsControl(); // takes it back at once
            EXPECT_TRUE(r.isInControl());
            ASSERT_EQ(r.sent.size(), 1u);
            EXPECT_EQ(r.sent[0].payload, QByteArray("Me"));
        } else {
            ASSERT_EQ(r.sent.size(), 1u);
            EXPECT_EQ(r.sent[0].type, 4u);
            EXPECT_EQ(r.sent[0].peers, 1u);
        }
        // Chat leaves unbuffered.
        r.sent.clear();
        r.sendMessage(QStringLiteral("héllo"));
        ASSERT_EQ(r.sent.size(), 1u);
        // The payload is the bare UTF-8 text with no terminator: five characters, but six bytes,
        // because the accented letter takes two.
        EXPECT_EQ(r.sent[0].payload, QStringLiteral("héllo").toUtf8());
        EXPECT_FALSE(r.sent[0].buffered);
    }
}

TEST(MultiPeerInterface, ADesktopNeverSchedulesTheExpiryWarning)
{
    Recording r;
    // A peer is connected, so the missing warning can't be put down to an empty session.
    r.addPeer(r.other);
    r.applicationWillEnterBackground();
    EXPECT_FALSE(r.hasExpireNotification());
    EXPECT_EQ(r.taskId(), MultiPeerInterface::kBackgroundTaskInvalid);
    r.applicationWillEnterForeground();
    EXPECT_FALSE(r.hasExpireNotification());
}

TEST(MultiPeerHelper, DisplayNamesKeepAtMostSixtyUtf8BytesOfWholeCodePoints)
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // 4 bytes, two UTF-16 units
    // The limit counts bytes, but the cut falls between code points. 59 letters plus an emoji make
    // 63 bytes, so the whole emoji goes and 59 remain; 16 emoji make 64 bytes, so one goes and 15
    // fill exactly 60. Input of exactly 60 bytes is left alone.
    struct Case {
        QString in;
        int maxBytes;
        QString expected;
    } cases[] = {
        {QString(61, QLatin1Char('a')), 60, QString(60, QLatin1Char('a'))},
        {QString(60, QLatin1Char('a')), 60, QString(60, QLatin1Char('a'))},
        {QString(59, QLatin1Char('a')) + emoji, 60, QString(59, QLatin1Char('a'))},
        {emoji.repeated(16), 60, emoji.repeated(15)},
        {emoji, 60, emoji},
    };
    for (const auto& c : cases) {
        const QString out = MultiPeerHelper::trimmedDisplayName(c.in);
        EXPECT_EQ(out, c.expected);
        EXPECT_LE(out.toUtf8().size(), c.maxBytes);
        // A trailing high surrogate would mean that a pair was split in the middle.
        EXPECT_FALSE(!out.isEmpty() && out.back().isHighSurrogate());
    }
    auto helper = std::make_shared<MultiPeerHelper>();
    // The setter stores the trimmed name, not the 70 letters it was given.
    helper->setDisplayName(QString(70, QLatin1Char('b')));
    EXPECT_EQ(platform::Defaults::standard().stringForKey(QStringLiteral("MultiPeerHelperDisplayName")),
              QString(60, QLatin1Char('b')));
}

TEST(MultiPeerHelper, TheStartAlertAsksNameAndRoleAndAnEmptyNameFallsBack)
{
    QWidget window;
    window.resize(400, 300);
    window.show();
    ProgressHudExtension::setHudRootView(&window);
    auto helper = std::make_shared<MultiPeerHelper>();
    helper->setServiceType(QStringLiteral("inkora-test"));
    platform::nearby::DiscoveryConfig c;
    c.mode = platform::nearby::DiscoveryConfig::Mode::StaticList;
    c.staticEndpoints = {QStringLiteral("127.0.0.1:9")};
    c.listenAddress = QStringLiteral("127.0.0.1");
    helper->setDiscoveryConfig(c);
    helper->start();
    inkora::test::runPending();
    auto alerts = platform::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1);
    // The button order is relied on below and in the later tests, which choose a role by its
    // index.
    EXPECT_EQ(alerts[0]->buttonTitleAtIndex(0), platform::localized(QStringLiteral("Host")));
    EXPECT_EQ(alerts[0]->buttonTitleAtIndex(1), platform::localized(QStringLiteral("Listen")));
    EXPECT_EQ(alerts[0]->cancelButtonIndex(), 2);
    // Only white space, so the name counts as empty once trimmed. The fallback is the machine's
    // name, cut to the same byte limit, or a fixed text when the machine has none.
    alerts[0]->textFieldAtIndex(0)->setText(QStringLiteral("  \n"));
    alerts[0]->dismissWithClickedButtonIndex(1, false);
    inkora::test::runPending();
    const QString expected = MultiPeerHelper::machineName().isEmpty() ? QStringLiteral("No Name")
                                                                        : MultiPeerHelper::trimmedDisplayName(MultiPeerHelper::machineName());
    EXPECT_EQ(helper->displayName(), expected);
    // Choosing to listen both advertises this peer and shows the progress display.
    EXPECT_TRUE(helper->isAdvertising());
    EXPECT_TRUE(helper->hudVisible());
    helper->cancel();
    // Checked without draining, so cancel has to stop the helper before it returns.
    EXPECT_FALSE(helper->isRunning());
    // The window is local to the test, so the progress display must let go of it before it is
    // destroyed.
    ProgressHudExtension::setHudRootView(nullptr);
}

// Without a network to look on (the discovery interface is no address of this
// machine), Host and Join each end in one error message that can be answered:
// nothing covers it and no "session ended" follows it.
TEST(MultiPeerHelper, HostAndJoinWithoutANetworkEndInOneAnswerableMessage)
{
    QWidget window;
    window.resize(400, 300);
    window.show();
    ProgressHudExtension::setHudRootView(&window);
    // The number serves as the role and as the index of the alert button that selects it. Each
    // round builds a new helper, so the second starts without the first one's state.
    for (int role : {0, 1}) {
        SCOPED_TRACE(role == 0 ? "Host" : "Join");
        auto helper = std::make_shared<MultiPeerHelper>();
        DrawPeerHelper drawing(helper, nullptr);
        helper->setServiceType(QStringLiteral("inkora-test"));
        platform::nearby::DiscoveryConfig c;
        // This address belongs to a block reserved for documentation, so no machine is expected to
        // own it.
        c.interfaceAddress = QStringLiteral("198.51.100.254");
        c.listenAddress = QStringLiteral("127.0.0.1");
        helper->setDiscoveryConfig(c);
        helper->start();
        inkora::test::runPending();
        ASSERT_EQ(platform::AlertView::visibleAlerts().size(), 1);
        platform::AlertView::visibleAlerts()[0]->dismissWithClickedButtonIndex(role, false);
        QElapsedTimer t;
        t.start();
        // The loop runs its full time even if the error shows at once, because the test is about
        // what must not follow it. Sleeping alone would not do: events have to be processed for
        // timers and queued work to run.
        while (t.elapsed() < 2600) { // the stop's disconnection and its announcement
            QCoreApplication::processEvents();
            QThread::msleep(20);
        }
        inkora::test::runPending();
        const auto alerts = platform::AlertView::visibleAlerts();
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_NE(alerts[0]->message(), platform::localized(QStringLiteral("Text_SessionEnded")));
        // It says there is no network, with no support address to write to.
        EXPECT_EQ(alerts[0]->message(), platform::localized(QStringLiteral("Error_NoNetworkConnection")));
        // A single button means that index 0, used below, is the way to answer it.
        EXPECT_EQ(alerts[0]->numberOfButtons(), 1);
        EXPECT_FALSE(helper->hudVisible());
        EXPECT_FALSE(helper->isRunning());
        EXPECT_FALSE(helper->browserScreen());
        alerts[0]->dismissWithClickedButtonIndex(0, false);
        inkora::test::runPending();
        // Another alert waiting behind the first would show up here.
        EXPECT_TRUE(platform::AlertView::visibleAlerts().isEmpty());
    }
    ProgressHudExtension::setHudRootView(nullptr);
}

// A network but no one on it: after the discovery time, Host (asked twice) and Join
// each end in one message saying so, with nothing over it.
TEST(MultiPeerHelper, HostAndJoinWithNoOneNearbyEndInOneMessageAfterTheDiscoveryTime)
{
    QWidget window;
    window.resize(400, 300);
    window.show();
    ProgressHudExtension::setHudRootView(&window);
    // An endpoint on this machine that no one else uses.
    const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
    // The port is left zero, so bind picks a free one and getsockname reads it back. The socket is
    // then closed, which leaves a known port that this test does not occupy.
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&sa), &len);
    ::close(probe);
    // The port is stored in network byte order. Without the conversion, port 40000 would read as
    // 16540 on a little-endian machine.
    const QString endpoint = QStringLiteral("127.0.0.1:%1").arg(ntohs(sa.sin_port));
    // The repeated host round shows that the first one left nothing behind that changes the
    // outcome.
    for (int role : {0, 0, 1}) {
        SCOPED_TRACE(role == 0 ? "Host" : "Join");
        auto helper = std::make_shared<MultiPeerHelper>();
        DrawPeerHelper drawing(helper, nullptr);
        helper->setServiceType(QStringLiteral("inkora-test"));
        platform::nearby::DiscoveryConfig c;
        c.mode = platform::nearby::DiscoveryConfig::Mode::StaticList;
        c.staticEndpoints = {endpoint};
        c.listenAddress = QStringLiteral("127.0.0.1");
        // Kept short so that the search ends well within the four seconds waited below.
        c.discoveryTime = 1.0;
        helper->setDiscoveryConfig(c);
        helper->start();
        inkora::test::runPending();
        ASSERT_EQ(platform::AlertView::visibleAlerts().size(), 1);
        platform::AlertView::visibleAlerts()[0]->dismissWithClickedButtonIndex(role, false);
        inkora::test::runPending();
        // Unlike the case with no network, choosing a role must not fail at once: the helper is
        // still searching and no message is up yet.
        EXPECT_TRUE(helper->isRunning());
        EXPECT_TRUE(platform::AlertView::visibleAlerts().isEmpty());
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 4000) { // the discovery time, then the stop and its announcement
            QCoreApplication::processEvents();
            QThread::msleep(20);
        }
        inkora::test::runPending();
        const auto alerts = platform::AlertView::visibleAlerts();
        // Exactly one alert: none would mean that the search ended silently, two that the stop
        // added a message of its own.
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_EQ(alerts[0]->message(), platform::localized(QStringLiteral("Text_NoOneNearby")));
        EXPECT_FALSE(helper->hudVisible());
        EXPECT_FALSE(helper->isRunning());
        EXPECT_FALSE(helper->browserScreen());
        alerts[0]->dismissWithClickedButtonIndex(0, false);
        inkora::test::runPending();
        EXPECT_TRUE(platform::AlertView::visibleAlerts().isEmpty());
    }
    ProgressHudExtension::setHudRootView(nullptr);
}

// Starting a session must still yield a session object, though its block has not been called and
// no invite handler is set.
TEST(GameKitHelper, NoSessionHandlerAndNoMatchOnADesktop)
{
    auto& g = GameKitHelper::sharedInstance();
    bool called = false;
    g.startSessionWithBlock([&] { called = true; });
    EXPECT_TRUE(g.session());
    EXPECT_FALSE(g.hasInviteHandler());
    EXPECT_FALSE(called);
    g.createMatch();
    g.createTurnBasedMatch();
    // Drained before the check, so that a match arriving through queued work would be noticed too.
    inkora::test::runPending();
    EXPECT_FALSE(g.match());
    EXPECT_FALSE(g.turnedBasedMatch());
}
