#pragma once
// The nearby-peer transport under the peer session: asks for a name and a role,
// lets the host invite peers found on the local network through its browser
// screen, lets a guest advertise and accept one invitation, frames every message
// (u32 type, u32 length, payload), paces sends at 45 a second per peer, carries
// large payloads as named streams confirmed by type 6, and ends the session.
#include "peer/MultiPeerInterface.h"
#include "platform/graphics/Image.h"
#include "platform/nearby/NearbyDiscovery.h"
#include "platform/nearby/NearbySession.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

namespace inkora {

namespace platform {
class SerialQueue;
class AlertView;
}
class PeerBrowserViewController;

class MultiPeerHelper : public QObject,
                        public MultiPeerInterface,
                        public std::enable_shared_from_this<MultiPeerHelper> {
    Q_OBJECT
public:
    using PeerRef = platform::nearby::PeerRef;
    static constexpr int kMaxDisplayNameBytes = 60;
    static constexpr double kSendInterval = 1.0 / 45.0;
    static constexpr double kReceiveInterval = 1.0 / 45.0;
    static constexpr int kStreamChunk = 16384;
    static constexpr double kStreamChunkInterval = 1.0 / 30.0;
    static constexpr std::uint32_t kProgressThreshold = 65536;
    static constexpr std::uint32_t kMaxDataMessage = 256 * 1024;
    static constexpr int kMaxPendingMessages = 512;

    MultiPeerHelper();
    ~MultiPeerHelper() override;

    static bool isAvailable() { return true; }

    platform::ImagePtr cancelImage() const { return m_cancelImage; }
    void setCancelImage(platform::ImagePtr image) { m_cancelImage = std::move(image); }
    // Where discovery looks (the settings unless a test sets another).
    const platform::nearby::DiscoveryConfig& discoveryConfig() const { return m_config; }
    void setDiscoveryConfig(const platform::nearby::DiscoveryConfig& c) { m_config = c; }
    // The product's version that peers must share (the short version by default).
    QString version() const { return m_version; }
    void setVersion(const QString& v) { m_version = v; }
    // The largest stream frame accepted (two layers at the largest image size and headers).
    std::uint32_t maxStreamFrame() const { return m_maxStream; }
    void setMaxStreamFrame(std::uint32_t n) { m_maxStream = n; }

    // Trims to at most 60 UTF-8 bytes (whole code points, at least one kept),
    // stores it under "MultiPeerHelperDisplayName".
    void setDisplayName(const QString& name) override;
    static QString trimmedDisplayName(const QString& name);
    static QString machineName();

    void start() override;
    void stop() override;
    bool isRunning() const { return bool(m_session); }
    bool isBrowsing() const { return bool(m_browser); }
    bool isAdvertising() const { return bool(m_advertiser); }
    PeerBrowserViewController* browserScreen() const;
    quint16 port() const;

    void startHost();
    void startListening();
    void cancel();

    using MultiPeerInterface::sendType;
    using MultiPeerInterface::sendStreamWithType;
    void sendType(std::uint32_t type, std::uint32_t length, const void* bytes, const MultiPeerPeers& peers,
                  bool buffered, bool reliable) override;
    void sendStreamWithType(std::uint32_t type, std::uint32_t length, const void* bytes,
                            const MultiPeerPeers& peers) override;
    void notifySessionStarted() override;
    void removePeer(const MultiPeerPeerPtr& peer) override;

    // Browser screen actions.
    void invite(const QString& instanceId);
    void browserDone();
    void browserCancelled();

    // Handles one data message received from a peer: any number of frames back to
    // back. Runs on that peer's receive queue (never on the main thread).
    void handleData(const QByteArray& message, const MultiPeerPeerPtr& from);

    // Streams open to a peer (awaiting their type 6).
    int openStreamCount(const MultiPeerPeerPtr& peer) const;
    // Whether this device reaches the peer only through the host (guests that the
    // network keeps apart).
    bool isRelayed(const MultiPeerPeerPtr& peer) const;
    // Frames refused because of the sender's role, in this process.
    static int refusedFrameCount();

signals:
    // For the browser screen (main thread).
    void nearbyPeersChanged();

public:
    struct NearbyEntry {
        platform::nearby::Advertisement ad;
        enum class State { Available, Inviting, Connected, Declined } state = State::Available;
    };
    std::vector<NearbyEntry> nearbyPeers() const;

private:
    struct PeerState;
    void createSession();
    void stopOnMainThread();
    void stopBrowsing();
    void stopListening();
    void dismissBrowser(bool startSession);
    void showInvitationForPeer(const PeerRef& inviter, std::function<void(bool)> answer);
    void showWaitingHud();
    // Ends the session in one message when no one is heard of within the discovery time.
    void endIfNoOneNearby();
    void sessionStateChanged(const PeerRef& peer, platform::nearby::NearbySession::State state);
    void handleConnectionFromPeer(const MultiPeerPeerPtr& peer);
    void handleDisconnectFromPeer(const MultiPeerPeerPtr& peer);
    void removePeerOnMainThread(const MultiPeerPeerPtr& peer);
    void received(const PeerRef& from, QByteArray message);
    void handleStream(const std::shared_ptr<platform::nearby::InputStream>& stream, const QString& name,
                      const MultiPeerPeerPtr& from);
    void sendControl(std::uint32_t type, const QByteArray& payload, const MultiPeerPeerPtr& to);
    static void waitForStreams(const std::shared_ptr<PeerState>& state, int expectCount);
    void removeStream(const QString& name, const MultiPeerPeerPtr& peer);
    std::shared_ptr<PeerState> stateFor(const MultiPeerPeerPtr& peer) const;
    std::shared_ptr<PeerState> stateFor(const PeerRef& peer) const;
    MultiPeerPeerPtr recordFor(const PeerRef& peer) const;
    bool isFromHost(const MultiPeerPeerPtr& from) const;
    QImage cancelQImage() const;

    platform::ImagePtr m_cancelImage;
    platform::nearby::DiscoveryConfig m_config;
    QString m_version;
    std::uint32_t m_maxStream = 0;
    std::shared_ptr<platform::nearby::NearbySession> m_session;
    std::unique_ptr<platform::nearby::Browser> m_discovery;
    std::unique_ptr<platform::nearby::Advertiser> m_advertiser;
    std::shared_ptr<PeerBrowserViewController> m_browser;
    std::vector<NearbyEntry> m_nearby;
    bool m_heardOfPeer = false; // a guest was listed, or a host invited us
    // A guest's last sign of a host nearby (its answer or invitation), Dispatch::now().
    std::atomic<double> m_hostHeardAt{0};
    bool m_invitationOpen = false;
    mutable std::mutex m_statesLock;
    std::map<const platform::nearby::PeerID*, std::shared_ptr<PeerState>> m_states;
};

} // namespace inkora
