/*
 * Holds the common state of a peer session: who is connected, who hosts, who is in control, and
 * which registered blocks hear of each event. A transport such as MultiPeerHelper overrides the
 * sends left empty here, and the shorter overloads fill in defaults and lead to them. Events go to
 * the blocks through Dispatch::main, and a queued call holds a weak reference to m_alive so that
 * it does nothing once the object is gone. A received message differs: its sender thread waits
 * until the blocks have run. The peer list and the single peer pointers have separate recursive
 * locks.
 */
#include "peer/MultiPeerInterface.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Strings.h"
#include "platform/media/LocalNotifications.h"
#include "settings/UserSettings.h"
#include "ui/ProgressHud.h"
#include "ui/ProgressHudExtension.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <limits>

namespace inkora {

// --- block lists ---

template <class F>
void MultiPeerInterface::BlockList<F>::add(const std::shared_ptr<F>& b)
{
    if (!b)
        return;
    std::lock_guard<std::recursive_mutex> g(lock);
    // Blocks are compared by pointer, not by what they do: adding the same pointer twice keeps one
    // entry, while two pointers around equal functions are both kept. A caller must therefore hold
    // on to the pointer it added in order to remove it.
    if (std::find(blocks.begin(), blocks.end(), b) == blocks.end())
        blocks.push_back(b);
}

template <class F>
void MultiPeerInterface::BlockList<F>::remove(const std::shared_ptr<F>& b)
{
    if (!b)
        return;
    std::lock_guard<std::recursive_mutex> g(lock);
    blocks.erase(std::remove(blocks.begin(), blocks.end(), b), blocks.end());
}

template <class F>
std::vector<std::shared_ptr<F>> MultiPeerInterface::BlockList<F>::copy() const
{
    std::lock_guard<std::recursive_mutex> g(lock);
    // The copied shared pointers keep each block alive during a walk, even if it is removed
    // meanwhile, and the lock is not held while blocks run.
    return blocks;
}

template <class F>
std::size_t MultiPeerInterface::BlockList<F>::size() const
{
    std::lock_guard<std::recursive_mutex> g(lock);
    return blocks.size();
}

// Calls the blocks in the order they were added until one returns true, which keeps the event from
// the later ones. An empty function can be in the list, since add refuses only null pointers, so
// both are tested before the call.
template <class F, class Call>
void MultiPeerInterface::notifyBlocks(const BlockList<F>& list, const Call& call)
{
    // Walk a copy: a block may add or remove blocks; that counts from the next event.
    for (const auto& b : list.copy())
        if (b && *b && call(*b))
            break;
}

template <class F, class Call>
void MultiPeerInterface::notifyBlocksAsync(const BlockList<F>& list, Call call)
{
    std::weak_ptr<bool> alive = m_alive;
    // The list is a member of this object, so the raw pointer may be followed only after the
    // m_alive test in the queued call. The list is copied when that call runs, so a block added
    // between queueing and running still hears the event.
    const BlockList<F>* l = &list;
    platform::Dispatch::main([alive, l, call] {
        if (alive.lock())
            notifyBlocks(*l, call);
    });
}

MultiPeerInterface::~MultiPeerInterface()
{
    // Dropped first, so that calls still queued find their weak reference expired and leave the
    // members alone.
    m_alive.reset();
    if (m_hud)
        m_hud->hide(false);
}

// --- properties ---

QString MultiPeerInterface::displayName() const
{
    // m_stateLock covers the display name and the peer, host and in-control pointers. The getters
    // return copies, so a caller keeps a valid peer even if another thread replaces it.
    std::lock_guard<std::recursive_mutex> g(m_stateLock);
    return m_displayName;
}

void MultiPeerInterface::setDisplayName(const QString& name)
{
    std::lock_guard<std::recursive_mutex> g(m_stateLock);
    m_displayName = name;
}

MultiPeerPeerPtr MultiPeerInterface::peer() const
{
    std::lock_guard<std::recursive_mutex> g(m_stateLock);
    return m_peer;
}

MultiPeerPeerPtr MultiPeerInterface::host() const
{
    std::lock_guard<std::recursive_mutex> g(m_stateLock);
    return m_host;
}

MultiPeerPeerPtr MultiPeerInterface::peerInControl() const
{
    std::lock_guard<std::recursive_mutex> g(m_stateLock);
    return m_peerInControl;
}

void MultiPeerInterface::setPeer(const MultiPeerPeerPtr& p)
{
    std::lock_guard<std::recursive_mutex> g(m_stateLock);
    m_peer = p;
}

void MultiPeerInterface::setHostPeer(const MultiPeerPeerPtr& p)
{
    std::lock_guard<std::recursive_mutex> g(m_stateLock);
    m_host = p;
}

// --- sends ---

void MultiPeerInterface::sendMessage(const QString& text, const MultiPeerPeers& peers)
{
    // The length sent counts UTF-8 bytes, not characters: the single letter "é" goes out with
    // length 2.
    const QByteArray utf8 = text.toUtf8();
    sendType(kMultiPeerChat, std::uint32_t(utf8.size()), utf8.constData(), peers, false, true);
}

void MultiPeerInterface::sendType(std::uint32_t type, std::uint32_t length, const void* bytes)
{
    // The defaults of the short forms are an empty peer list, buffered and reliable.
    sendType(type, length, bytes, {}, true, true);
}

void MultiPeerInterface::sendType(std::uint32_t type, std::uint32_t length, const void* bytes,
                                  const MultiPeerPeers& peers)
{
    sendType(type, length, bytes, peers, true, true);
}

void MultiPeerInterface::sendType(std::uint32_t type, std::uint32_t length, const void* bytes,
                                  const MultiPeerPeers& peers, bool buffered)
{
    sendType(type, length, bytes, peers, buffered, true);
}

// Does nothing by itself; a transport overrides this full form, which the shorter overloads end
// in.
void MultiPeerInterface::sendType(std::uint32_t, std::uint32_t, const void*, const MultiPeerPeers&, bool, bool) {}

void MultiPeerInterface::sendStreamWithType(std::uint32_t type, std::uint32_t length, const void* bytes)
{
    sendStreamWithType(type, length, bytes, {});
}

void MultiPeerInterface::sendStreamWithType(std::uint32_t, std::uint32_t, const void*, const MultiPeerPeers&) {}

// --- control ---

void MultiPeerInterface::sendPeerWantsControl()
{
    // The host takes control without asking and announces it. A guest only sends a request to the
    // host, and its own state stays as it is here; with no host known, nothing is sent.
    if (isHost()) {
        if (!isInControl()) {
            sendPeerInControl(peer());
            // Set after the announcement, because notifyPeerInControl reads the old value to tell
            // the blocks whether this device was in control before.
            m_isInControl = true;
        }
        return;
    }
    if (const auto h = host())
        sendType(kMultiPeerWantsControl, 0, nullptr, {h});
}

void MultiPeerInterface::sendPeerInControl(const MultiPeerPeerPtr& p)
{
    if (!p)
        return;
    // Only the display name travels, so the receiving side has to find the peer by that name. The
    // local blocks are told separately by notifyPeerInControl.
    const QByteArray name = p->displayName().toUtf8();
    sendType(kMultiPeerPeerInControl, std::uint32_t(name.size()), name.constData());
    notifyPeerInControl(p);
}

// --- life cycle ---

double MultiPeerInterface::backgroundTimeRemaining() const
{
    // Infinity stands for no time limit and makes createExpireNotification return before it sets
    // its flag or queues anything.
    return std::numeric_limits<double>::infinity();
}

void MultiPeerInterface::createExpireNotification()
{
    killExpireNotification();
    if (connectedPeerCount() == 0 || !UserSettings::sharedInstance().allowLocalNotifications())
        return;
    const double remaining = backgroundTimeRemaining();
    // Without a time limit there is nothing to warn of.
    if (!std::isfinite(remaining))
        return;
    m_expireNotification = true;
    std::weak_ptr<bool> alive = m_alive;
    // Warns 20 seconds before the end: with 180 seconds left the call is due after 160, and with
    // 15 left the max turns -5 into 0, so it is due at once.
    platform::Dispatch::mainAfter(std::max(0.0, remaining - 20.0), [this, alive] {
        // The m_alive test must come first, since reading the flag already touches the object.
        if (!alive.lock() || !m_expireNotification)
            return;
        m_expireNotification = false;
        platform::LocalNotifications::post(platform::localized(QStringLiteral("Text_MultiPeerIsAboutToExpire")), 1);
    });
}

void MultiPeerInterface::killExpireNotification()
{
    // The delayed call is not withdrawn from the queue; it reads this flag when it runs and posts
    // nothing if it finds it false.
    m_expireNotification = false;
}

void MultiPeerInterface::applicationWillEnterBackground()
{
    // A desktop keeps a minimised program running: no background task to begin.
    m_taskId = kBackgroundTaskInvalid;
    createExpireNotification();
}

void MultiPeerInterface::applicationWillEnterForeground()
{
    killExpireNotification();
    m_taskId = kBackgroundTaskInvalid;
}

void MultiPeerInterface::applicationWillTerminate()
{
    killExpireNotification();
    stop();
}

// --- peers ---

MultiPeerPeers MultiPeerInterface::connectedPeers() const
{
    std::lock_guard<std::recursive_mutex> g(m_peersLock);
    return m_peers;
}

int MultiPeerInterface::connectedPeerCount() const
{
    std::lock_guard<std::recursive_mutex> g(m_peersLock);
    return int(m_peers.size());
}

MultiPeerPeerPtr MultiPeerInterface::peerAtIndex(unsigned index) const
{
    // Checking and reading the same copy keeps the index valid if a peer leaves meanwhile. With
    // two peers, index 2 gives null.
    const MultiPeerPeers copy = connectedPeers();
    return index < copy.size() ? copy[index] : nullptr;
}

MultiPeerPeerPtr MultiPeerInterface::peerWithDisplayName(const QString& name) const
{
    // If two peers share a name, the one that connected first is returned.
    for (const auto& p : connectedPeers())
        if (p->displayName() == name)
            return p;
    return nullptr;
}

void MultiPeerInterface::addPeer(const MultiPeerPeerPtr& p)
{
    if (!p)
        return;
    std::lock_guard<std::recursive_mutex> g(m_peersLock);
    // Equality is decided by isEqual, so a second object for a peer already listed is ignored and
    // causes no second connected event.
    if (std::any_of(m_peers.begin(), m_peers.end(), [&](const auto& q) { return q->isEqual(p.get()); }))
        return;
    m_peers.push_back(p);
    // Queued while the lock is held, so that connected and disconnected events are queued in the
    // order in which the list changed.
    notifyPeerConnected(p);
}

void MultiPeerInterface::removePeer(const MultiPeerPeerPtr& p)
{
    if (!p)
        return;
    std::lock_guard<std::recursive_mutex> g(m_peersLock);
    auto it = std::find_if(m_peers.begin(), m_peers.end(), [&](const auto& q) { return q->isEqual(p.get()); });
    // A peer not in the list causes no event, so removing the same peer twice reports one
    // disconnect.
    if (it == m_peers.end())
        return;
    m_peers.erase(it);
    notifyPeerDisconnected(p);
}

// --- lists ---

void MultiPeerInterface::addSessionStartedBlock(const SessionBlockPtr& b) { m_sessionStartedBlocks.add(b); }
void MultiPeerInterface::removeSessionStartedBlock(const SessionBlockPtr& b) { m_sessionStartedBlocks.remove(b); }
void MultiPeerInterface::addSessionEndedBlock(const SessionBlockPtr& b) { m_sessionEndedBlocks.add(b); }
void MultiPeerInterface::removeSessionEndedBlock(const SessionBlockPtr& b) { m_sessionEndedBlocks.remove(b); }
void MultiPeerInterface::addPeerMessageBlock(const MessageBlockPtr& b) { m_peerMessageBlocks.add(b); }
void MultiPeerInterface::removePeerMessageBlock(const MessageBlockPtr& b) { m_peerMessageBlocks.remove(b); }
void MultiPeerInterface::addPeerConnectedBlock(const PeerBlockPtr& b) { m_peerConnectedBlocks.add(b); }
void MultiPeerInterface::removePeerConnectedBlock(const PeerBlockPtr& b) { m_peerConnectedBlocks.remove(b); }
void MultiPeerInterface::addPeerDisconnectedBlock(const PeerBlockPtr& b) { m_peerDisconnectedBlocks.add(b); }
void MultiPeerInterface::removePeerDisconnectedBlock(const PeerBlockPtr& b) { m_peerDisconnectedBlocks.remove(b); }
void MultiPeerInterface::addPeerInControlBlock(const InControlBlockPtr& b) { m_peerInControlBlocks.add(b); }
void MultiPeerInterface::removePeerInControlBlock(const InControlBlockPtr& b) { m_peerInControlBlocks.remove(b); }
void MultiPeerInterface::addPeerWantsControlBlock(const PeerBlockPtr& b) { m_peerWantsControlBlocks.add(b); }
void MultiPeerInterface::removePeerWantsControlBlock(const PeerBlockPtr& b) { m_peerWantsControlBlocks.remove(b); }
std::size_t MultiPeerInterface::sessionStartedBlockCount() const { return m_sessionStartedBlocks.size(); }
std::size_t MultiPeerInterface::sessionEndedBlockCount() const { return m_sessionEndedBlocks.size(); }
std::size_t MultiPeerInterface::peerMessageBlockCount() const { return m_peerMessageBlocks.size(); }

// --- events ---

void MultiPeerInterface::notifyPeerConnected(const MultiPeerPeerPtr& p)
{
    notifyBlocksAsync(m_peerConnectedBlocks, [this, p](PeerBlock& b) { return b(*this, p); });
}

void MultiPeerInterface::notifyPeerDisconnected(const MultiPeerPeerPtr& p)
{
    notifyBlocksAsync(m_peerDisconnectedBlocks, [this, p](PeerBlock& b) { return b(*this, p); });
}

void MultiPeerInterface::notifyPeerWantsControl(const MultiPeerPeerPtr& p)
{
    notifyBlocksAsync(m_peerWantsControlBlocks, [this, p](PeerBlock& b) { return b(*this, p); });
}

void MultiPeerInterface::notifySessionEnded()
{
    notifyBlocksAsync(m_sessionEndedBlocks, [this](SessionBlock& b) { return b(*this); });
}

void MultiPeerInterface::notifySessionStarted()
{
    notifyBlocksAsync(m_sessionStartedBlocks, [this](SessionBlock& b) { return b(*this); });
    // Every session starts with the host in control, told after the start.
    std::weak_ptr<bool> alive = m_alive;
    // Queued after the started blocks, so they run before the in-control blocks. The host is read
    // when this call runs, not when it is queued.
    platform::Dispatch::main([this, alive] {
        if (alive.lock())
            notifyPeerInControl(host());
    });
}

void MultiPeerInterface::notifyPeerInControl(const MultiPeerPeerPtr& p)
{
    // Read before the update below is queued; read inside the block call, it would already give
    // the new state.
    const bool wasInControl = isInControl();
    std::weak_ptr<bool> alive = m_alive;
    // Queued ahead of the blocks so that they see the new peer in control. A null peer, or no
    // local peer yet, leaves this device not in control.
    platform::Dispatch::main([this, alive, p] {
        if (!alive.lock())
            return;
        {
            std::lock_guard<std::recursive_mutex> g(m_stateLock);
            m_peerInControl = p;
        }
        const auto me = peer();
        m_isInControl = p && me && p->isEqual(me.get());
    });
    notifyBlocksAsync(m_peerInControlBlocks, [this, p, wasInControl](InControlBlock& b) { return b(*this, p, wasInControl); });
}

void MultiPeerInterface::notifyPeerMessage(const MultiPeerPeerPtr& p, std::uint32_t type, std::uint32_t length,
                                           const char* bytes)
{
    if (platform::Dispatch::isMainThread()) {
        notifyPeerMessageInternal(p, type, length, bytes);
        return;
    }
    std::weak_ptr<bool> alive = m_alive;
    // Capturing by reference and passing bytes uncopied works because this thread waits here until
    // the blocks have returned. A block that needs the bytes later must copy them.
    runOnMainAndWait([&] {
        if (alive.lock())
            notifyPeerMessageInternal(p, type, length, bytes);
    });
}

void MultiPeerInterface::notifyPeerMessageInternal(const MultiPeerPeerPtr& p, std::uint32_t type,
                                                   std::uint32_t length, const char* bytes)
{
    notifyBlocks(m_peerMessageBlocks, [&](MessageBlock& b) { return b(*this, p, type, length, bytes); });
}

// Runs fn on the main thread and returns once it has finished. The caller must not hold a lock
// that the main thread may need, or both would wait for each other.
void MultiPeerInterface::runOnMainAndWait(const std::function<void()>& fn)
{
    // Queueing and then waiting on the main thread itself would block the very thread that has to
    // run fn.
    if (platform::Dispatch::isMainThread()) {
        fn();
        return;
    }
    struct Done {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
    };
    // Shared between both threads, because the waiter may wake and return while the main thread is
    // still releasing the mutex. fn itself can be taken by reference, as it is not used after done
    // is set.
    auto done = std::make_shared<Done>();
    platform::Dispatch::main([done, &fn] {
        fn();
        std::lock_guard<std::mutex> g(done->m);
        done->done = true;
        done->cv.notify_all();
    });
    std::unique_lock<std::mutex> g(done->m);
    // Testing the flag covers both a wake-up without a signal and fn finishing before the wait
    // begins.
    done->cv.wait(g, [&] { return done->done; });
}

// --- HUD ---

void MultiPeerInterface::showHUDWithText(const QString& text)
{
    showHUDWithText(text, false, nullptr, {}, QImage());
}

void MultiPeerInterface::showHUDWithText(const QString& text, bool progress, QObject* target,
                                         std::function<void()> action, const QImage& cancelImage)
{
    // The previous HUD goes first, since m_hud tracks just one and the old one could no longer be
    // hidden through it.
    hideHUD();
    ProgressHud* hud = ProgressHudExtension::showHUDAnimated(true);
    m_hud = hud;
    if (!hud)
        return;
    hud->setLabelText(text);
    // Target, action and image are all needed for a cancel button; if one is lacking, only the
    // text is shown and the progress argument has no effect.
    if (target && action && !cancelImage.isNull()) {
        if (progress)
            ProgressHudExtension::makeHUDProgress(hud, target, std::move(action), text, cancelImage);
        else
            ProgressHudExtension::makeHUDCancellable(hud, target, std::move(action), cancelImage);
    }
}

void MultiPeerInterface::setHUDText(const QString& text)
{
    if (m_hud)
        m_hud->setLabelText(text);
}

void MultiPeerInterface::setHUDProgress(float progress)
{
    if (m_hud)
        m_hud->setProgress(progress);
}

void MultiPeerInterface::hideHUD()
{
    if (m_hud)
        m_hud->hide(true);
    m_hud.clear();
}

bool MultiPeerInterface::hudVisible() const
{
    return m_hud && m_hud->isShowing();
}

} // namespace inkora
