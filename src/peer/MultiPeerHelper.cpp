/*
 * Runs a nearby peer session from the name prompt to its end. A host browses and invites, a guest
 * advertises and answers invitations, and both begin in createSession, which stops whatever
 * session ran before. Session callbacks go on to the main thread for connections and invitations,
 * or to a serial queue of the peer for messages and streams, so that one peer's input is handled
 * in order. A locked map of peer states ties each link to its queues, open streams and record.
 * Stopping takes the session away at once but disconnects it a little later on a background
 * thread.
 */
#include "peer/MultiPeerHelper.h"

#include "peer/PeerBrowserViewController.h"
#include "platform/foundation/Defaults.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/nearby/NearbyDiagnostics.h"
#include "platform/nearby/NearbyFraming.h"
#include "platform/uikit/AlertView.h"
#include "base/DeviceHardware.h"
#include "ui/PopupManager.h"

#include <QApplication>
#include <QLineEdit>
#include <QSysInfo>
#include <QUuid>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace inkora {

using platform::Dispatch;
using platform::localized;
using namespace platform::nearby;

namespace {
const QString kDisplayNameKey = QStringLiteral("MultiPeerHelperDisplayName");
// Shared by all helpers in the process, and atomic because refuse runs on the receive queues of
// several peers.
std::atomic<int> g_refused{0};

// Starting to look for peers, or to be found, failed. Without a network to look
// on the person is told just that, not the socket's own words with a support
// address.
void showStartFailure(const QString& error)
{
    // The error arrives as text only, so it is compared with the system's own wording for each
    // code. A text worded in any other way falls through to the general message below.
    for (int code : {ENETUNREACH, ENETDOWN, ENODEV, EADDRNOTAVAIL, EHOSTUNREACH})
        if (error == QString::fromLocal8Bit(std::strerror(code))) {
            PopupManager::sharedInstance().showAlert(localized(QStringLiteral("Error")),
                                                     localized(QStringLiteral("Error_NoNetworkConnection")));
            return;
        }
    PopupManager::sharedInstance().showErrorMessage(error);
}

// Blocks the calling thread. It is meant for the peer queues and background blocks; on the main
// thread it would freeze the screens.
void sleepSeconds(double s)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(s));
}

// Hands the pages a finished transfer freed back to the system. The allocator keeps
// freed blocks of a picture's size in its arenas (one for each thread that encoded,
// copied or read the picture), so every large drawing sent or received would
// otherwise stay resident after it is gone.
void releaseFreedMemory()
{
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

// Only counts and reports. Dropping the frame or stream is left to the caller, and the link stays
// open.
void refuse(std::uint32_t type, const QString& why)
{
    ++g_refused;
    NearbyDiagnostics::count("frame from wrong role", QStringLiteral("type %1: %2").arg(type).arg(why));
}
} // namespace

// What is kept for one linked peer. The map holds the lasting reference, while queued blocks hold
// weak ones: once the state leaves the map, blocks still waiting find nothing and return, and a
// running block keeps it alive until it ends.
struct MultiPeerHelper::PeerState {
    PeerRef ref;
    MultiPeerPeerPtr record;
    std::shared_ptr<NearbySession> session;
    // Each direction has its own queue, so a long stream going out to the peer holds back later
    // queued sends but not the handling of what comes in.
    std::shared_ptr<platform::SerialQueue> send = std::make_shared<platform::SerialQueue>(QStringLiteral("peer send"));
    std::shared_ptr<platform::SerialQueue> receive =
        std::make_shared<platform::SerialQueue>(QStringLiteral("peer receive"));
    // The send queue adds streams and counts them while the receive queue takes them out. It is
    // mutable so that the const openStreams can lock it.
    mutable std::mutex streamsLock;
    // Streams to this peer that it has not answered yet, by name. An entry stays after its last
    // byte is written and goes when the peer reports the stream consumed; waitForStreams relies on
    // this.
    std::map<QString, std::shared_ptr<OutputStream>> streams;
    // Tells loops already running on the send queue to give up, since erasing the state from the
    // map does not reach them.
    std::atomic<bool> removed{false};
    // Messages queued on the receive queue whose handling has not begun. received keeps it within
    // kMaxPendingMessages.
    std::atomic<int> pending{0};

    // Can run inside a block of either queue, when the reference that block took was the last one.
    // No lock is taken, as nobody else can hold the state by now.
    ~PeerState()
    {
        // A queue is never ended on its own thread: the pool does it.
        for (auto& [name, s] : streams)
            s->close();
        Dispatch::global([s = send, r = receive] {});
    }
    int openStreams() const
    {
        std::lock_guard<std::mutex> g(streamsLock);
        return int(streams.size());
    }
};

MultiPeerHelper::MultiPeerHelper()
    : m_config(DiscoveryConfig::fromDefaults())
    , m_version(QApplication::applicationVersion().isEmpty() ? QStringLiteral("5.0") : QApplication::applicationVersion())
{
    const qint64 side = DeviceHardware::maxSuggestedImageSize();
    // The longest stream payload handleStream accepts. A side of 4096 gives 134217728 + 1048576 =
    // 135266304 bytes. The sum is done in 64 bits: a side of 32768 already gives more than
    // 8589934592, which is cut to the largest value the 32-bit length in a stream's header can
    // hold.
    m_maxStream = std::uint32_t(std::min<qint64>(2 * side * side * 4 + (1 << 20), 0xffffffffLL));
    // Goes to the base class directly, so that loading the stored name does not write it back. It
    // is trimmed again because the stored text may be longer than the limit.
    MultiPeerInterface::setDisplayName(
        trimmedDisplayName(platform::Defaults::standard().stringForKey(kDisplayNameKey)));
}

// By now the weak references in the callbacks no longer lock, but the advertiser's heard callback
// uses a plain this, so the advertiser has to end before the members it touches are gone.
MultiPeerHelper::~MultiPeerHelper()
{
    m_discovery.reset();
    m_advertiser.reset();
    if (m_session)
        m_session->disconnect();
    // Marking the states ends waits and chunk loops still running on the send queues, which hold
    // their own reference to a state.
    std::lock_guard<std::mutex> g(m_statesLock);
    for (auto& [k, st] : m_states)
        st->removed = true;
}

// --- display name ---

QString MultiPeerHelper::trimmedDisplayName(const QString& name)
{
    // Drop whole code points from the end until the UTF-8 form fits; one is always kept.
    QString s = name;
    // The limit counts UTF-8 bytes while the string is cut in UTF-16 units. An emoji at the end is
    // two units and four bytes, and both units must go together: with 5 units, cut goes from 4 to
    // 3. Half a pair would not encode as a valid character.
    while (s.toUtf8().size() > kMaxDisplayNameBytes) {
        int cut = s.size() - 1;
        if (cut > 0 && s.at(cut).isLowSurrogate() && s.at(cut - 1).isHighSurrogate())
            --cut;
        // Reached when a single code point is left. For one surrogate pair cut goes from 1 to 0,
        // and the name is kept even if it is over the limit.
        if (cut <= 0)
            break;
        s.truncate(cut);
    }
    return s;
}

void MultiPeerHelper::setDisplayName(const QString& name)
{
    const QString trimmed = trimmedDisplayName(name);
    MultiPeerInterface::setDisplayName(trimmed);
    auto& d = platform::Defaults::standard();
    // Null and empty differ here: null forgets the stored name, while an empty string is stored as
    // an empty name.
    if (name.isNull())
        d.remove(kDisplayNameKey);
    else
        d.setString(kDisplayNameKey, trimmed);
    d.synchronize();
}

QString MultiPeerHelper::machineName()
{
    return QSysInfo::machineHostName();
}

QImage MultiPeerHelper::cancelQImage() const
{
    return m_cancelImage ? m_cancelImage->uprightQImage() : QImage();
}

// --- start ---

void MultiPeerHelper::start()
{
    INKORA_LOG(QStringLiteral("Starting multi peer helper"));
    // The name passes through setDisplayName even when it is already set, which trims and stores
    // it before the prompt shows it. Without a name, the machine's name is filled in.
    if (displayName().isEmpty())
        setDisplayName(machineName());
    else
        setDisplayName(displayName());
    std::weak_ptr<MultiPeerHelper> weak = weak_from_this();
    const QStringList buttons{localized(QStringLiteral("Host")), localized(QStringLiteral("Listen")),
                              localized(QStringLiteral("Cancel"))};
    PopupManager::sharedInstance().showAlert(
        localized(QStringLiteral("Title_EnterYourName")), localized(QStringLiteral("Text_PeerToPeerHelp")), buttons,
        platform::AlertView::Style::PlainTextInput, displayName(),
        [weak](platform::AlertView& alert, int index) {
            auto self = weak.lock();
            // The index follows the order of the button list: 0 is Host, 1 is Listen, and anything
            // else starts nothing. The prompt can outlast the helper, so the helper is looked up
            // again here.
            if (!self || index == alert.cancelButtonIndex() || index > 1)
                return;
            QString name = alert.textFieldAtIndex(0) ? alert.textFieldAtIndex(0)->text().trimmed() : QString();
            if (name.isEmpty())
                name = machineName();
            // The machine's name can be empty too, so a fixed name is the last resort and the
            // session starts with a name that is not empty.
            if (name.isEmpty())
                name = QStringLiteral("No Name");
            self->setDisplayName(name);
            if (index == 0)
                self->startHost();
            else
                self->startListening();
        },
        true);
}

// First step of both roles. On failure m_session stays empty and the person has been told already,
// so callers only test m_session and return.
void MultiPeerHelper::createSession()
{
    // The old session has to go through stop: replacing m_session directly would skip closing its
    // screen, ending its search and telling that it ended.
    stop();
    INKORA_LOG(QStringLiteral("MCPeerID display name: '%1'").arg(displayName()));
    std::weak_ptr<MultiPeerHelper> weak = weak_from_this();
    NearbySession::Options options;
    options.serviceType = serviceType();
    options.listenAddress = m_config.listenAddress;
    options.maxDataMessage = kMaxDataMessage;
    NearbySession::Delegate d;
    // The callbacks hold the helper weakly, because the session has threads of its own and can
    // outlive the helper in the delayed disconnect of stop.
    d.stateChanged = [weak](const PeerRef& peer, NearbySession::State state) {
        if (auto self = weak.lock())
            self->sessionStateChanged(peer, state);
    };
    d.receivedData = [weak](const PeerRef& peer, QByteArray message) {
        if (auto self = weak.lock())
            self->received(peer, std::move(message));
    };
    d.receivedStream = [weak](const PeerRef& peer, const QString& name, std::shared_ptr<InputStream> stream) {
        auto self = weak.lock();
        auto st = self ? self->stateFor(peer) : nullptr;
        if (!st) {
            NearbyDiagnostics::count("stream from unknown peer");
            return;
        }
        std::weak_ptr<PeerState> wst = st;
        // Reading a stream blocks until it ends, so it is done on the peer's receive queue and not
        // on the session's thread. Later messages from the same peer wait behind it and keep their
        // order; other peers are not held up.
        st->receive->async([weak, wst, stream, name] {
            auto self = weak.lock();
            auto st = wst.lock();
            if (self && st)
                self->handleStream(stream, name, st->record);
        });
    };
    // With the helper gone the invitation is still answered, with no, so that the inviter is not
    // left waiting.
    d.invitation = [weak](const PeerRef& inviter, std::function<void(bool)> answer) {
        Dispatch::main([weak, inviter, answer] {
            if (auto self = weak.lock())
                self->showInvitationForPeer(inviter, answer);
            else
                answer(false);
        });
    };
    QString error;
    m_session = NearbySession::create(displayName(), options, std::move(d), &error);
    if (!m_session) {
        showStartFailure(error);
        return;
    }
    // Both flags describe one session. A value left from the previous one would keep
    // endIfNoOneNearby from ending this one.
    m_heardOfPeer = false;
    m_invitationOpen = false;
    setPeer(std::make_shared<MultiPeerPeer>(m_session->myPeerID()->displayName, m_session->myPeerID()));
}

quint16 MultiPeerHelper::port() const
{
    return m_session ? m_session->port() : 0;
}

// --- host ---

void MultiPeerHelper::startHost()
{
    createSession();
    if (!m_session)
        return;
    setHost(true);
    setHostPeer(peer());
    // Entries left from an earlier session would show old states such as Connected for peers that
    // have no link now.
    m_nearby.clear();
    m_discovery = std::make_unique<Browser>();
    // Guests hear the host answer their advertisements, and wait while it does.
    Advertisement answer;
    answer.serviceType = serviceType();
    answer.instanceId = m_session->myPeerID()->instanceId;
    answer.displayName = displayName();
    answer.port = m_session->port();
    answer.info.insert(QStringLiteral("Version"), m_version);
    m_discovery->setAnswer(answer);
    std::weak_ptr<MultiPeerHelper> weak = weak_from_this();
    QString error;
    const bool ok = m_discovery->start(
        m_config, serviceType(), m_session->myPeerID()->instanceId,
        [weak](const Advertisement& ad) {
            // The list is changed on the main thread only, where connections and disconnections
            // change the states of its entries as well.
            Dispatch::main([weak, ad] {
                auto self = weak.lock();
                // A result posted just before stopBrowsing arrives after it; the missing browser
                // shows that it is too late.
                if (!self || !self->m_discovery)
                    return;
                // Only peers of the same version are shown.
                if (ad.info.value(QStringLiteral("Version")).toString() != self->m_version)
                    return;
                // A peer advertises repeatedly, so a known instance only takes over the new
                // advertisement. Its state is kept, or a peer being invited would fall back to
                // Available.
                for (auto& e : self->m_nearby)
                    if (e.ad.instanceId == ad.instanceId) {
                        e.ad = ad;
                        emit self->nearbyPeersChanged();
                        return;
                    }
                self->m_nearby.push_back({ad, NearbyEntry::State::Available});
                self->m_heardOfPeer = true;
                emit self->nearbyPeersChanged();
            });
        },
        [weak](const QString& instance) {
            Dispatch::main([weak, instance] {
                auto self = weak.lock();
                if (!self)
                    return;
                auto& list = self->m_nearby;
                // Entries that are Connected or Inviting stay although their advertisement is
                // gone: a guest stops advertising once it is linked, and the connection handlers
                // still have to find the entry.
                list.erase(std::remove_if(list.begin(), list.end(),
                                          [&](const NearbyEntry& e) {
                                              return e.ad.instanceId == instance
                                                  && e.state != NearbyEntry::State::Connected
                                                  && e.state != NearbyEntry::State::Inviting;
                                          }),
                           list.end());
                emit self->nearbyPeersChanged();
            });
        },
        &error);
    if (!ok) {
        // Nobody can be found: the session ends at once and the error is the one message.
        INKORA_LOG(QStringLiteral("peer discovery could not start: %1").arg(error));
        stop();
        showStartFailure(error);
        return;
    }
    m_browser = platform::ViewController::create<PeerBrowserViewController>(shared_from_this());
    PopupManager::sharedInstance().presentViewController(m_browser, true);
    endIfNoOneNearby();
}

PeerBrowserViewController* MultiPeerHelper::browserScreen() const
{
    return m_browser.get();
}

std::vector<MultiPeerHelper::NearbyEntry> MultiPeerHelper::nearbyPeers() const
{
    return m_nearby;
}

void MultiPeerHelper::invite(const QString& instanceId)
{
    if (!m_session)
        return;
    // Only Available and Declined entries can be invited, so a second tap during an invitation
    // sends nothing, while a peer that declined can be asked again.
    for (auto& e : m_nearby)
        if (e.ad.instanceId == instanceId
            && (e.state == NearbyEntry::State::Available || e.state == NearbyEntry::State::Declined)) {
            e.state = NearbyEntry::State::Inviting;
            m_session->invite(e.ad);
            emit nearbyPeersChanged();
        }
}

void MultiPeerHelper::browserDone() { dismissBrowser(true); }
void MultiPeerHelper::browserCancelled() { dismissBrowser(false); }

void MultiPeerHelper::dismissBrowser(bool startSession)
{
    std::weak_ptr<MultiPeerHelper> weak = weak_from_this();
    Dispatch::main([weak, startSession] {
        auto self = weak.lock();
        if (!self)
            return;
        auto& popups = PopupManager::sharedInstance();
        // A reference of its own keeps the screen until the end of this block, although
        // stopBrowsing or stop lets go of m_browser before that.
        auto screen = self->m_browser;
        // With the screen still up, the start of the session is announced from the dismissal's
        // callback; otherwise it is announced at once.
        if (screen && popups.isModal(screen.get()))
            popups.dismissViewController(
                screen.get(), true,
                [weak, startSession] {
                    if (auto self = weak.lock(); self && startSession)
                        self->notifySessionStarted();
                },
                true);
        else if (startSession)
            self->notifySessionStarted();
        // Done ends only the search and keeps the session with its links. Cancel ends the session
        // as well.
        if (startSession)
            self->stopBrowsing();
        else
            self->stop();
    });
}

void MultiPeerHelper::notifySessionStarted()
{
    // Waits for the main thread, so a guest that gets here from its receive queue has finished
    // starting before the peer's next frame is handled. The host passes the news on to its guests
    // in the same step.
    runOnMainAndWait([this] {
        MultiPeerInterface::notifySessionStarted();
        if (isHost())
            sendType(kMultiPeerSessionStarted, 0, nullptr);
    });
}

void MultiPeerHelper::stopBrowsing()
{
    m_discovery.reset();
    m_browser.reset();
}

// --- guest ---

void MultiPeerHelper::startListening()
{
    createSession();
    if (!m_session)
        return;
    setHost(false);
    m_session->setAcceptingInvitations(true);
    Advertisement ad;
    ad.serviceType = serviceType();
    ad.instanceId = m_session->myPeerID()->instanceId;
    ad.displayName = displayName();
    ad.port = m_session->port();
    ad.info.insert(QStringLiteral("Version"), m_version);
    m_advertiser = std::make_unique<Advertiser>();
    // The silence is counted from now. An older time would make the first wait in endIfNoOneNearby
    // zero, and the guest would give up at once.
    m_hostHeardAt = Dispatch::now();
    // Runs on the advertiser's thread, which stops before this object goes.
    m_advertiser->setHeard([this, version = m_version](const Advertisement& host) {
        if (host.info.value(QStringLiteral("Version")).toString() == version)
            m_hostHeardAt = Dispatch::now();
    });
    QString error;
    if (!m_advertiser->start(m_config, ad, &error)) {
        // No host can find this device: the session ends at once and the error is
        // the one message, with nothing over it.
        m_advertiser.reset();
        INKORA_LOG(QStringLiteral("peer advertising could not start: %1").arg(error));
        stop();
        showStartFailure(error);
        return;
    }
    showWaitingHud();
    endIfNoOneNearby();
}

void MultiPeerHelper::endIfNoOneNearby()
{
    std::weak_ptr<MultiPeerHelper> weak = weak_from_this();
    // Ties the check to the session it was set for. If that one was stopped and another started
    // meanwhile, m_session differs and the old check does nothing.
    std::weak_ptr<NearbySession> session = m_session;
    // A host gives up when no guest was listed within the discovery time. A guest
    // waits for as long as a host answers its advertisements or an invitation is
    // open, and gives up only once no host was heard for the whole discovery time.
    const double wait =
        isHost() ? m_config.discoveryTime : std::max(0.0, m_hostHeardAt + m_config.discoveryTime - Dispatch::now());
    // Say the discovery time is 30 s and a host was heard 12 s ago: a guest checks in 18 s. If a
    // host is heard 10 s into that wait, the check finds only 8 s of silence and sets the next one
    // for 22 s later.
    Dispatch::mainAfter(wait, [weak, session] {
        auto self = weak.lock();
        auto s = session.lock();
        if (!self || !s || self->m_session != s || self->connectedPeerCount() > 0)
            return;
        // One listed guest is enough for the host to go on without a time limit. No further check
        // is set after this return.
        if (self->isHost() && self->m_heardOfPeer)
            return;
        if (!self->isHost()) {
            // An open invitation counts as a host heard right now, so the next check comes a whole
            // discovery time later.
            if (self->m_invitationOpen)
                self->m_hostHeardAt = Dispatch::now();
            if (Dispatch::now() - self->m_hostHeardAt < self->m_config.discoveryTime) {
                self->endIfNoOneNearby();
                return;
            }
        }
        INKORA_LOG(QStringLiteral("no one nearby after %1 s").arg(self->m_config.discoveryTime));
        self->stop();
        PopupManager::sharedInstance().showMessage(localized(QStringLiteral("Text_NoOneNearby")));
    });
}

void MultiPeerHelper::showWaitingHud()
{
    std::weak_ptr<MultiPeerHelper> weak = weak_from_this();
    showHUDWithText(localized(QStringLiteral("Text_WaitingForHost")), false, this,
                    [weak] {
                        if (auto self = weak.lock())
                            self->cancel();
                    },
                    cancelQImage());
}

void MultiPeerHelper::showInvitationForPeer(const PeerRef& inviter, std::function<void(bool)> answer)
{
    // Refused without asking: this device already has a peer, or its session ended before the
    // invitation reached the main thread.
    if (connectedPeerCount() > 0 || !m_session) {
        answer(false);
        return;
    }
    m_heardOfPeer = true;
    m_invitationOpen = true;
    m_hostHeardAt = Dispatch::now();
    // The waiting HUD would cover the alert (and take its clicks); it returns after the answer.
    hideHUD();
    std::weak_ptr<MultiPeerHelper> weak = weak_from_this();
    const QString message = localized(QStringLiteral("Text_InvitePeer")).replace(QStringLiteral("%@"), inviter->displayName);
    PopupManager::sharedInstance().showAlert(
        QString(), message, {localized(QStringLiteral("Cancel")), localized(QStringLiteral("OK"))},
        [weak, inviter, answer](platform::AlertView& alert, int index) {
            auto self = weak.lock();
            // The session can end while the alert is open. OK then counts as no, because there is
            // nothing left to join.
            const bool accept = self && index != alert.cancelButtonIndex() && self->m_session;
            if (self) {
                self->m_invitationOpen = false;
                self->m_hostHeardAt = Dispatch::now();
            }
            // The host is recorded before the answer goes out. The link may bring the host's
            // frames right after it, and isFromHost refuses them unless this record is in place.
            if (accept)
                self->setHostPeer(std::make_shared<MultiPeerPeer>(inviter->displayName, inviter));
            answer(accept);
            // The HUD comes back after either answer, as a guest that declined goes on waiting for
            // another host.
            if (self && self->m_session)
                self->showWaitingHud();
        },
        true);
}

void MultiPeerHelper::stopListening()
{
    m_advertiser.reset();
}

void MultiPeerHelper::cancel()
{
    stop();
    // stop returns early when there is no session and then leaves the HUD up, so it is hidden here
    // as well.
    hideHUD();
}

// --- connections ---

void MultiPeerHelper::sessionStateChanged(const PeerRef& ref, NearbySession::State state)
{
    // Runs on the session's threads.
    auto record = std::make_shared<MultiPeerPeer>(ref->displayName, ref);
    std::weak_ptr<MultiPeerHelper> weak = weak_from_this();
    if (state == NearbySession::State::Connected) {
        // The queues exist before the first message can arrive.
        auto st = std::make_shared<PeerState>();
        st->ref = ref;
        st->record = record;
        st->session = m_session;
        {
            std::lock_guard<std::mutex> g(m_statesLock);
            // The key is the address of the id object, so a lookup needs that same object and not
            // an equal one. The state holds a reference to it, which keeps the address from being
            // reused while the entry exists.
            m_states[ref.get()] = st;
        }
        Dispatch::main([weak, record] {
            if (auto self = weak.lock())
                self->handleConnectionFromPeer(record);
        });
    } else if (state == NearbySession::State::NotConnected) {
        Dispatch::main([weak, record] {
            if (auto self = weak.lock())
                self->handleDisconnectFromPeer(record);
        });
    }
}

void MultiPeerHelper::handleConnectionFromPeer(const MultiPeerPeerPtr& record)
{
    // The first link ends a guest's advertising. Its links to the other guests come from the
    // host's introductions. On a host there is no advertiser to end.
    if (connectedPeerCount() == 0)
        stopListening();
    const auto* id = static_cast<const PeerID*>(record->peer().get());
    for (auto& e : m_nearby)
        if (e.ad.instanceId == id->instanceId)
            e.state = NearbyEntry::State::Connected;
    emit nearbyPeersChanged();
    // Every guest of a session is linked to every other: the host introduces the
    // newcomer to each guest already here.
    if (isHost() && m_session)
        for (const auto& other : connectedPeers())
            if (auto ref = std::static_pointer_cast<const PeerID>(other->peer()); ref && ref != record->peer())
                m_session->introduce(ref, std::static_pointer_cast<const PeerID>(record->peer()));
    // Takes the record from the peer's state, so the list of peers and the frames handled later
    // share one object. It is added last, which leaves only the earlier guests for the loop above.
    addPeer(recordFor(std::static_pointer_cast<const PeerID>(record->peer())));
}

void MultiPeerHelper::handleDisconnectFromPeer(const MultiPeerPeerPtr& record)
{
    const auto* id = static_cast<const PeerID*>(record->peer().get());
    // A link that ends while the entry is still Inviting never came up, so the peer counts as
    // having declined. A peer that was connected becomes available again.
    for (auto& e : m_nearby)
        if (e.ad.instanceId == id->instanceId)
            e.state = e.state == NearbyEntry::State::Inviting ? NearbyEntry::State::Declined
                                                               : NearbyEntry::State::Available;
    emit nearbyPeersChanged();
    // Count and host are read before the removal, which changes the list they are compared
    // against.
    const int before = connectedPeerCount();
    const auto h = host();
    const bool wasHost = !isHost() && h && h->isEqual(record.get());
    removePeer(record);
    const int after = connectedPeerCount();
    // A guest that loses the host leaves even if other guests are still linked. Otherwise the
    // session ends when the last peer goes: 1 before and 0 after. A declined invitation on a host
    // without guests gives 0 and 0, and the search goes on.
    if ((wasHost && after > 0) || (after == 0 && before > 0))
        stop();
}

void MultiPeerHelper::removePeer(const MultiPeerPeerPtr& p)
{
    if (!p)
        return;
    runOnMainAndWait([this, p] { removePeerOnMainThread(p); });
}

void MultiPeerHelper::removePeerOnMainThread(const MultiPeerPeerPtr& p)
{
    // A peer removed here can come through again when its link closes. It is no longer listed
    // then, so the host does not send its notices twice.
    bool listed = false;
    for (const auto& q : connectedPeers())
        listed = listed || q->isEqual(p.get());
    if (isHost() && listed) {
        const auto inControl = peerInControl();
        if (inControl && inControl->isEqual(p.get()))
            sendPeerWantsControl();
        // Has to come before the state is erased below, because sendControl finds the link through
        // that state.
        sendControl(kMultiPeerRemovedByHost, {}, p);
    }
    std::shared_ptr<PeerState> st;
    {
        std::lock_guard<std::mutex> g(m_statesLock);
        auto it = m_states.find(static_cast<const PeerID*>(p->peer().get()));
        if (it != m_states.end()) {
            st = it->second;
            m_states.erase(it);
        }
    }
    // Without this a block in waitForStreams would wait for good: with the state out of the map,
    // removeStream can no longer find it to take the open streams out.
    if (st)
        st->removed = true;
    MultiPeerInterface::removePeer(p);
}

std::shared_ptr<MultiPeerHelper::PeerState> MultiPeerHelper::stateFor(const PeerRef& ref) const
{
    std::lock_guard<std::mutex> g(m_statesLock);
    auto it = m_states.find(ref.get());
    return it == m_states.end() ? nullptr : it->second;
}

std::shared_ptr<MultiPeerHelper::PeerState> MultiPeerHelper::stateFor(const MultiPeerPeerPtr& peer) const
{
    if (!peer)
        return nullptr;
    std::lock_guard<std::mutex> g(m_statesLock);
    // A record without an id, such as the one handleData makes for an unknown holder, looks up
    // null and finds nothing.
    auto it = m_states.find(static_cast<const PeerID*>(peer->peer().get()));
    return it == m_states.end() ? nullptr : it->second;
}

MultiPeerPeerPtr MultiPeerHelper::recordFor(const PeerRef& ref) const
{
    auto st = stateFor(ref);
    // A peer that is already gone gets a new record with the same name and id, so the caller need
    // not test for null.
    return st ? st->record : std::make_shared<MultiPeerPeer>(ref->displayName, ref);
}

int MultiPeerHelper::openStreamCount(const MultiPeerPeerPtr& peer) const
{
    auto st = stateFor(peer);
    return st ? st->openStreams() : 0;
}

bool MultiPeerHelper::isRelayed(const MultiPeerPeerPtr& peer) const
{
    auto st = stateFor(peer);
    return st && st->session && st->session->isRelayed(st->ref);
}

int MultiPeerHelper::refusedFrameCount()
{
    return g_refused;
}

// --- sending ---

void MultiPeerHelper::sendType(std::uint32_t type, std::uint32_t length, const void* bytes,
                               const MultiPeerPeers& peers, bool buffered, bool reliable)
{
    (void)reliable; // every link is reliable
    // An empty list of peers stands for everyone connected, so it cannot be used to mean nobody.
    if (peers.empty() && connectedPeerCount() == 0)
        return;
    const QByteArray frame = encodeFrame(type, length, bytes);
    const MultiPeerPeers targets = peers.empty() ? connectedPeers() : peers;
    for (const auto& target : targets) {
        auto st = stateFor(target);
        if (!st)
            continue;
        // An unbuffered frame leaves at once and can overtake frames and streams still waiting in
        // the peer's send queue.
        if (!buffered) {
            st->session->sendData(frame, st->ref);
            continue;
        }
        std::weak_ptr<PeerState> wst = st;
        st->send->async([wst, frame] {
            auto st = wst.lock();
            if (!st)
                return;
            // Keeps the order between frames and streams: a frame queued after a drawing leaves
            // only when the peer has reported that drawing consumed, or was removed.
            waitForStreams(st, 0);
            st->session->sendData(frame, st->ref);
            sleepSeconds(kSendInterval);
        });
    }
}

void MultiPeerHelper::sendControl(std::uint32_t type, const QByteArray& payload, const MultiPeerPeerPtr& to)
{
    // The control lane: leaves at once, never behind this side's own open streams.
    if (auto st = stateFor(to))
        st->session->sendData(encodeFrame(type, std::uint32_t(payload.size()), payload.constData()), st->ref);
}

void MultiPeerHelper::waitForStreams(const std::shared_ptr<PeerState>& st, int expectCount)
{
    // Looks again every 0.1 s. It ends both when few enough streams are open and when the peer was
    // removed, so a caller that cares about the difference tests removed itself.
    while (st->openStreams() > expectCount && !st->removed)
        sleepSeconds(0.1);
}

void MultiPeerHelper::sendStreamWithType(std::uint32_t type, std::uint32_t length, const void* bytes,
                                         const MultiPeerPeers& peers)
{
    if (peers.empty() && connectedPeerCount() == 0)
        return;
    // One copy for every target, released (with what encoding it left behind) once
    // the last target's stream is written.
    std::shared_ptr<QByteArray> payload(
        new QByteArray(bytes && length ? QByteArray(static_cast<const char*>(bytes), qsizetype(length)) : QByteArray()),
        [](QByteArray* b) {
            // The size is read before the bytes are deleted, and the pages are given back after
            // it, when they are really free.
            const bool large = b->size() > qsizetype(kProgressThreshold);
            delete b;
            if (large)
                releaseFreedMemory();
        });
    const MultiPeerPeers targets = peers.empty() ? connectedPeers() : peers;
    for (const auto& target : targets) {
        auto st = stateFor(target);
        if (!st)
            continue;
        std::weak_ptr<PeerState> wst = st;
        st->send->async([wst, type, payload] {
            auto st = wst.lock();
            if (!st)
                return;
            waitForStreams(st, 0);
            if (st->removed)
                return;
            const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
            QString error;
            auto out = st->session->startStream(name, st->ref, &error);
            if (!out)
                return; // dropped for this peer
            {
                // Entered before the first byte is written; otherwise a quick answer from the peer
                // could look for a name that is not there yet, and the later entry would block the
                // queue.
                std::lock_guard<std::mutex> g(st->streamsLock);
                st->streams[name] = out;
            }
            // The same header a frame starts with: type, then payload length, each 32 bits and
            // little-endian. An empty payload still sends it.
            char head[kFrameHeaderSize];
            writeLittleEndian32(head, type);
            writeLittleEndian32(head + 4, std::uint32_t(payload->size()));
            if (!out->write(head, sizeof head))
                return;
            // 16384 bytes every 1/30 s, on a fixed schedule so the rate holds.
            const auto t0 = std::chrono::steady_clock::now();
            qsizetype at = 0;
            // A payload of 40000 bytes goes out as 16384, 16384 and 7232 bytes, due at 0, 1/30 and
            // 2/30 s. Each time is counted from t0, so a slow write shortens the next wait instead
            // of delaying all later chunks.
            for (int chunk = 0; at < payload->size() && !st->removed; ++chunk) {
                std::this_thread::sleep_until(t0 + std::chrono::duration<double>(chunk * kStreamChunkInterval));
                const qsizetype n = std::min<qsizetype>(kStreamChunk, payload->size() - at);
                if (!out->write(payload->constData() + at, std::size_t(n)))
                    break;
                at += n;
            }
        });
    }
}

void MultiPeerHelper::removeStream(const QString& name, const MultiPeerPeerPtr& peer)
{
    auto st = stateFor(peer);
    if (!st)
        return;
    std::shared_ptr<OutputStream> out;
    {
        std::lock_guard<std::mutex> g(st->streamsLock);
        if (name.isEmpty()) {
            st->streams.clear();
            return;
        }
        auto it = st->streams.find(name);
        if (it == st->streams.end())
            return;
        out = it->second;
        st->streams.erase(it);
    }
    // Closed after the lock is released, so that a slow close does not hold up the send queue
    // counting its open streams.
    out->close();
}

// --- receiving ---

void MultiPeerHelper::received(const PeerRef& from, QByteArray message)
{
    auto st = stateFor(from);
    if (!st)
        return;
    // fetch_add gives the count before this message. With a limit of 3, messages that find 0, 1 or
    // 2 waiting are queued, and one that finds 3 closes the link. Its own count is taken back, as
    // it is never queued.
    if (st->pending.fetch_add(1) >= kMaxPendingMessages) {
        st->pending.fetch_sub(1);
        NearbyDiagnostics::count("flooding peer", from->displayName);
        st->session->closeLink(from);
        return;
    }
    std::weak_ptr<MultiPeerHelper> weak = weak_from_this();
    std::weak_ptr<PeerState> wst = st;
    st->receive->async([weak, wst, message = std::move(message)] {
        auto st = wst.lock();
        if (!st)
            return;
        // Given back as handling begins, so the message being worked on no longer counts against
        // the limit.
        st->pending.fetch_sub(1);
        if (auto self = weak.lock())
            self->handleData(message, st->record);
    });
}

bool MultiPeerHelper::isFromHost(const MultiPeerPeerPtr& from) const
{
    const auto h = host();
    // False on the host itself, which therefore refuses frames that only a host may send.
    return !isHost() && h && h->isEqual(from.get());
}

void MultiPeerHelper::handleData(const QByteArray& message, const MultiPeerPeerPtr& from)
{
    // Messages and streams meet here: handleStream passes its buffer on as header plus payload,
    // the form of a single frame. Runs on the sender's receive queue, so the pauses below slow
    // only that peer.
    forEachFrame(message.constData(), std::size_t(message.size()), [&](const FrameView& f) {
        switch (f.type) {
        case kMultiPeerAcknowledgement:
            break;
        case kMultiPeerLeaving:
            removePeer(from);
            break;
        case kMultiPeerSessionStarted:
            if (!isFromHost(from))
                refuse(f.type, from->displayName());
            else
                notifySessionStarted();
            break;
        case kMultiPeerPeerInControl: {
            if (!isFromHost(from)) {
                refuse(f.type, from->displayName());
                break;
            }
            const QString name = QString::fromUtf8(f.payload, qsizetype(f.length));
            MultiPeerPeerPtr match;
            // The frame carries only the holder's display name. Connected peers are tried first,
            // then this device.
            for (const auto& p : connectedPeers())
                if (p->displayName() == name) {
                    match = p;
                    break;
                }
            if (!match) {
                const auto me = peer();
                if (me && me->displayName() == name)
                    match = me;
            }
            // A holder this device has no link to is still someone else: control
            // leaves this device rather than staying with two peers at once.
            if (!match)
                match = std::make_shared<MultiPeerPeer>(name, nullptr);
            notifyPeerInControl(match);
            break;
        }
        case kMultiPeerWantsControl:
            if (!isHost())
                refuse(f.type, from->displayName());
            else
                notifyPeerWantsControl(from);
            // Paced like every delivered frame: a message full of requests cannot
            // flood the main thread.
            sleepSeconds(kReceiveInterval);
            break;
        case kMultiPeerRemovedByHost:
            if (!isFromHost(from))
                refuse(f.type, from->displayName());
            else
                stop();
            break;
        case kMultiPeerStreamConsumed:
            // The answer to a stream sent from here. Taking it out of the open streams lets the
            // peer's send queue go on.
            removeStream(QString::fromUtf8(f.payload, qsizetype(f.length)), from);
            break;
        default:
            // Types not handled above go to the listeners for peer messages. The pause after each
            // one limits how fast a single peer can deliver them.
            notifyPeerMessage(from, f.type, f.length, f.payload);
            sleepSeconds(kReceiveInterval);
            break;
        }
        return true;
    });
}

void MultiPeerHelper::handleStream(const std::shared_ptr<InputStream>& stream, const QString& name,
                                   const MultiPeerPeerPtr& from)
{
    std::weak_ptr<MultiPeerHelper> weak = weak_from_this();
    char head[kFrameHeaderSize];
    QByteArray buffer;
    const std::size_t h = stream->readFully(head, sizeof head);
    if (h == sizeof head) {
        const std::uint32_t length = readLittleEndian32(head + 4);
        // Only the peer in control streams drawings and layers; a stream from any
        // other peer is closed unread (and answered, so that its sender goes on).
        const auto holder = peerInControl();
        const auto me = peer();
        // The last test covers this device holding control itself: nobody else may stream then,
        // whatever record the sender has.
        const bool fromHolder = holder && holder->isEqual(from.get()) && !(me && holder->isEqual(me.get()));
        if (length > m_maxStream) {
            NearbyDiagnostics::count("oversized stream", QStringLiteral("%1 bytes").arg(length));
        } else if (!fromHolder) {
            refuse(readLittleEndian32(head), from->displayName());
        } else {
            const bool progress = length > kProgressThreshold;
            // Waits until the HUD is up, so the progress posted below cannot reach the main thread
            // before it.
            if (progress)
                runOnMainAndWait([this] {
                    std::weak_ptr<MultiPeerHelper> weak = weak_from_this();
                    showHUDWithText(localized(QStringLiteral("Downloading")), true, this,
                                    [weak] {
                                        if (auto self = weak.lock())
                                            self->cancel();
                                    },
                                    cancelQImage());
                });
            // Grows as bytes arrive: an announced length alone allocates little.
            buffer.reserve(qsizetype(kFrameHeaderSize) + std::min<qsizetype>(length, 1 << 20));
            // The header stays in front of the payload because handleData reads the type and
            // length from it again.
            buffer.append(head, sizeof head);
            std::uint32_t got = 0;
            char piece[kStreamChunk];
            // The HUD is repainted only when its whole percentage changes: a large
            // stream would otherwise repaint it for every chunk.
            int shownPercent = -1;
            while (got < length) {
                // Asks for no more than the announced length still lacks, so bytes sent beyond it
                // are not read.
                const std::size_t n = stream->read(piece, std::min<std::size_t>(sizeof piece, length - got));
                if (n == 0)
                    break;
                buffer.append(piece, qsizetype(n));
                got += std::uint32_t(n);
                // Worked out in doubles, as got * 100 in 32 bits would overflow past 42949672
                // bytes. For 1000000 bytes, full chunks of 16384 give 1, 3 and 4 percent. length
                // cannot be zero inside this loop.
                const int percent = int(double(got) * 100.0 / double(length));
                if (progress && percent != shownPercent) {
                    shownPercent = percent;
                    const float fraction = float(double(got) / double(length));
                    Dispatch::main([weak, fraction] {
                        if (auto self = weak.lock())
                            self->setHUDProgress(fraction);
                    });
                }
            }
            if (progress)
                Dispatch::main([weak] {
                    if (auto self = weak.lock())
                        self->hideHUD();
                });
            if (got < length)
                NearbyDiagnostics::count("stream ended early", QStringLiteral("%1 of %2").arg(got).arg(length));
        }
    } else {
        NearbyDiagnostics::count("stream without header");
    }
    stream->close();
    // The buffer is empty when the stream was too long, refused or without a header. Nothing is
    // delivered then, but the answer below still goes out.
    if (!buffer.isEmpty())
        handleData(buffer, from);
    // Sent on the control lane, not through the send queue. If both sides streamed at once, each
    // queue would be waiting for the other's answer, and answers queued behind that wait would
    // never leave.
    sendControl(kMultiPeerStreamConsumed, name.toUtf8(), from);
    // The buffer is emptied first, since memory still in use cannot be given back.
    if (buffer.size() > qsizetype(kProgressThreshold)) {
        buffer = QByteArray();
        releaseFreedMemory();
    }
}

// --- stop ---

void MultiPeerHelper::stop()
{
    // Can be called from any thread, such as a receive queue when the host removes this device,
    // and returns once the session is taken down on the main thread.
    runOnMainAndWait([this] { stopOnMainThread(); });
}

void MultiPeerHelper::stopOnMainThread()
{
    // A second call, or one without a session, does nothing, so the end is announced once for each
    // session.
    if (!m_session)
        return;
    // Taken out of the member before anything else, so a step below that leads back to stop finds
    // no session and returns.
    auto session = std::move(m_session);
    m_session.reset();
    if (m_browser && PopupManager::sharedInstance().isModal(m_browser.get()))
        PopupManager::sharedInstance().dismissViewController(m_browser.get(), true);
    stopBrowsing();
    stopListening();
    hideHUD();
    INKORA_LOG(QStringLiteral("Stopping multi peer helper"));
    std::weak_ptr<MultiPeerHelper> weak = weak_from_this();
    std::weak_ptr<bool> alive = aliveToken();
    // The waits would freeze the main thread, so they run here. The link stays up for 1 s, in
    // which frames handed over just before stop can still leave, and the end is announced about 2
    // s after stop. The block holds its own reference to the session until then.
    Dispatch::global([weak, session] {
        sleepSeconds(1.0);
        session->disconnect();
        sleepSeconds(1.0);
        Dispatch::main([weak] {
            if (auto self = weak.lock())
                self->notifySessionEnded();
        });
    });
}

} // namespace inkora
