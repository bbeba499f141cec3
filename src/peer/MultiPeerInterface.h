#pragma once
// The peer session as shared drawing, chat and the people screen see it: the
// connected peers, the local peer, the host and the peer in control, seven lists
// of callbacks (a callback answering true consumes the event; lists run in order
// of registration), the typed sends, the control hand-over and one progress HUD.
// The transport (MultiPeerHelper) overrides start, stop and the two primitive sends.
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include "ui/ProgressHud.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace inkora {

class MainViewController;

// One peer as an event names it. Records made for the same peer are equal only
// when they hold the very same transport identity object; the name takes no part.
class MultiPeerPeer {
public:
    MultiPeerPeer(QString displayName, std::shared_ptr<const void> peer)
        : m_displayName(std::move(displayName)), m_peer(std::move(peer))
    {
    }
    const QString& displayName() const { return m_displayName; }
    const std::shared_ptr<const void>& peer() const { return m_peer; }
    bool isEqual(const MultiPeerPeer* other) const { return other && m_peer && m_peer == other->m_peer; }

private:
    QString m_displayName;
    std::shared_ptr<const void> m_peer;
};
using MultiPeerPeerPtr = std::shared_ptr<MultiPeerPeer>;
using MultiPeerPeers = std::vector<MultiPeerPeerPtr>;

// The session's own message types.
enum MultiPeerMessageType : std::uint32_t {
    kMultiPeerSessionStarted = 1,
    kMultiPeerChat = 2,
    kMultiPeerPeerInControl = 3,
    kMultiPeerWantsControl = 4,
    kMultiPeerRemovedByHost = 5,
    kMultiPeerStreamConsumed = 6,
    kMultiPeerLeaving = 7,
    kMultiPeerAcknowledgement = 8,
};

class MultiPeerInterface {
public:
    using SessionBlock = std::function<bool(MultiPeerInterface&)>;
    using PeerBlock = std::function<bool(MultiPeerInterface&, const MultiPeerPeerPtr&)>;
    // The bytes are valid only during the call.
    using MessageBlock = std::function<bool(MultiPeerInterface&, const MultiPeerPeerPtr& from, std::uint32_t type,
                                            std::uint32_t length, const char* bytes)>;
    using InControlBlock = std::function<bool(MultiPeerInterface&, const MultiPeerPeerPtr&, bool wasInControl)>;
    using SessionBlockPtr = std::shared_ptr<SessionBlock>;
    using PeerBlockPtr = std::shared_ptr<PeerBlock>;
    using MessageBlockPtr = std::shared_ptr<MessageBlock>;
    using InControlBlockPtr = std::shared_ptr<InControlBlock>;

    static constexpr unsigned long kBackgroundTaskInvalid = 0;

    MultiPeerInterface() = default;
    virtual ~MultiPeerInterface();
    MultiPeerInterface(const MultiPeerInterface&) = delete;
    MultiPeerInterface& operator=(const MultiPeerInterface&) = delete;

    static bool isAvailable() { return false; }

    QString displayName() const;
    virtual void setDisplayName(const QString& name);
    QString serviceType() const { return m_serviceType; }
    void setServiceType(const QString& type) { m_serviceType = type; }
    MainViewController* rootViewController() const { return m_root; }
    void setRootViewController(MainViewController* vc) { m_root = vc; }

    bool isHost() const { return m_isHost; }
    bool isInControl() const { return m_isInControl; }
    MultiPeerPeerPtr peer() const;
    MultiPeerPeerPtr host() const;
    MultiPeerPeerPtr peerInControl() const;
    unsigned long taskId() const { return m_taskId; }
    bool hasExpireNotification() const { return m_expireNotification; }

    virtual void start() {}
    virtual void stop() {}

    // --- sends ---
    void sendMessage(const QString& text, const MultiPeerPeers& peers = {});
    void sendType(std::uint32_t type, std::uint32_t length, const void* bytes);
    void sendType(std::uint32_t type, std::uint32_t length, const void* bytes, const MultiPeerPeers& peers);
    void sendType(std::uint32_t type, std::uint32_t length, const void* bytes, const MultiPeerPeers& peers,
                  bool buffered);
    // The primitive send of one message (peers empty: every connected peer).
    virtual void sendType(std::uint32_t type, std::uint32_t length, const void* bytes, const MultiPeerPeers& peers,
                          bool buffered, bool reliable);
    void sendStreamWithType(std::uint32_t type, std::uint32_t length, const void* bytes);
    virtual void sendStreamWithType(std::uint32_t type, std::uint32_t length, const void* bytes,
                                    const MultiPeerPeers& peers);

    // --- control hand-over ---
    void sendPeerWantsControl();
    void sendPeerInControl(const MultiPeerPeerPtr& peer);

    // --- life cycle (a desktop has no background time limit) ---
    void createExpireNotification();
    void killExpireNotification();
    virtual void applicationWillEnterBackground();
    virtual void applicationWillEnterForeground();
    virtual void applicationWillTerminate();
    // Seconds the system still grants in the background; a desktop grants without end.
    virtual double backgroundTimeRemaining() const;

    // --- peers ---
    MultiPeerPeers connectedPeers() const;
    int connectedPeerCount() const;
    MultiPeerPeerPtr peerAtIndex(unsigned index) const;
    MultiPeerPeerPtr peerWithDisplayName(const QString& name) const;
    void addPeer(const MultiPeerPeerPtr& peer);
    virtual void removePeer(const MultiPeerPeerPtr& peer);

    // --- callback lists (a block already in its list is not added twice) ---
    void addSessionStartedBlock(const SessionBlockPtr& b);
    void removeSessionStartedBlock(const SessionBlockPtr& b);
    void addSessionEndedBlock(const SessionBlockPtr& b);
    void removeSessionEndedBlock(const SessionBlockPtr& b);
    void addPeerMessageBlock(const MessageBlockPtr& b);
    void removePeerMessageBlock(const MessageBlockPtr& b);
    void addPeerConnectedBlock(const PeerBlockPtr& b);
    void removePeerConnectedBlock(const PeerBlockPtr& b);
    void addPeerDisconnectedBlock(const PeerBlockPtr& b);
    void removePeerDisconnectedBlock(const PeerBlockPtr& b);
    void addPeerInControlBlock(const InControlBlockPtr& b);
    void removePeerInControlBlock(const InControlBlockPtr& b);
    void addPeerWantsControlBlock(const PeerBlockPtr& b);
    void removePeerWantsControlBlock(const PeerBlockPtr& b);
    std::size_t sessionStartedBlockCount() const;
    std::size_t sessionEndedBlockCount() const;
    std::size_t peerMessageBlockCount() const;

    // --- events ---
    void notifyPeerConnected(const MultiPeerPeerPtr& peer);
    void notifyPeerDisconnected(const MultiPeerPeerPtr& peer);
    // Synchronous on the main thread; from another thread it waits until done.
    void notifyPeerMessage(const MultiPeerPeerPtr& peer, std::uint32_t type, std::uint32_t length, const char* bytes);
    void notifyPeerMessageInternal(const MultiPeerPeerPtr& peer, std::uint32_t type, std::uint32_t length,
                                   const char* bytes);
    virtual void notifySessionStarted();
    void notifySessionEnded();
    void notifyPeerInControl(const MultiPeerPeerPtr& peer);
    void notifyPeerWantsControl(const MultiPeerPeerPtr& peer);

    // --- the transport's HUD (main thread) ---
    void showHUDWithText(const QString& text);
    void showHUDWithText(const QString& text, bool progress, QObject* target, std::function<void()> action,
                         const QImage& cancelImage);
    void setHUDText(const QString& text);
    void setHUDProgress(float progress);
    void hideHUD();
    bool hudVisible() const;
    ProgressHud* hud() const { return m_hud.data(); }

    // Runs fn on the main thread and returns when it has run (at once on the main thread).
    static void runOnMainAndWait(const std::function<void()>& fn);

protected:
    void setHost(bool host) { m_isHost = host; }
    void setInControl(bool inControl) { m_isInControl = inControl; }
    void setPeer(const MultiPeerPeerPtr& p);
    void setHostPeer(const MultiPeerPeerPtr& p);
    // Held by the transport's queued work so it can tell whether the interface still lives.
    std::shared_ptr<bool> aliveToken() const { return m_alive; }

private:
    template <class F>
    struct BlockList {
        mutable std::recursive_mutex lock;
        std::vector<std::shared_ptr<F>> blocks;
        void add(const std::shared_ptr<F>& b);
        void remove(const std::shared_ptr<F>& b);
        std::vector<std::shared_ptr<F>> copy() const;
        std::size_t size() const;
    };
    template <class F, class Call>
    static void notifyBlocks(const BlockList<F>& list, const Call& call);
    template <class F, class Call>
    void notifyBlocksAsync(const BlockList<F>& list, Call call);

    QString m_displayName;
    QString m_serviceType;
    MainViewController* m_root = nullptr;
    bool m_isHost = false;
    bool m_isInControl = false;
    mutable std::recursive_mutex m_stateLock;
    MultiPeerPeerPtr m_peer, m_host, m_peerInControl;
    unsigned long m_taskId = kBackgroundTaskInvalid;
    bool m_expireNotification = false;

    mutable std::recursive_mutex m_peersLock;
    MultiPeerPeers m_peers;
    BlockList<MessageBlock> m_peerMessageBlocks;
    BlockList<PeerBlock> m_peerConnectedBlocks;
    BlockList<PeerBlock> m_peerDisconnectedBlocks;
    BlockList<SessionBlock> m_sessionStartedBlocks;
    BlockList<SessionBlock> m_sessionEndedBlocks;
    BlockList<InControlBlock> m_peerInControlBlocks;
    BlockList<PeerBlock> m_peerWantsControlBlocks;
    QPointer<ProgressHud> m_hud;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace inkora
