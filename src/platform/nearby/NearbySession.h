#pragma once
// One peer session over TCP on the local network: one link per peer carries data
// messages in a length envelope; each named stream is a TCP connection of its own.
// A link exists only after an invitation handshake: the host invites a peer it
// found, the guest's user accepts. The host then introduces its guests to each
// other over their links' tokens, and the newer guest links to each older one, so
// every peer of a session is linked to every other. Where the newer guest cannot
// reach the older one (a network that keeps its clients apart), it asks the host to
// relay: the host opens the connection to the older guest on its behalf and carries
// the bytes both ways, so that link, and every stream on it, runs through the host.
// A connection that is neither an invitation while accepting, nor a stream, an
// introduction or a relay presenting the token of an established link, nor a
// pairing the host announced, is closed.
// Handshakes are read by the listener's one thread, a bounded number at a time,
// each within a few seconds. The sender of anything received is the link it came on.
#include "platform/nearby/NearbyDiscovery.h"
#include "platform/nearby/NearbySocket.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace inkora::platform::nearby {

// The identity of one peer. Records are compared by object, never by name.
struct PeerID {
    QString displayName;
    QString instanceId;
};
using PeerRef = std::shared_ptr<const PeerID>;

// An outgoing stream; writes block. Thread-safe close.
class OutputStream {
public:
    explicit OutputStream(Socket s) : m_socket(std::move(s)) {}
    bool write(const char* data, std::size_t n) { return m_socket.writeAll(data, n); }
    void close();

private:
    std::mutex m_lock;
    Socket m_socket;
};

// An incoming stream: reads with a stall limit.
class InputStream {
public:
    explicit InputStream(Socket s, double stallTimeout) : m_socket(std::move(s)), m_stall(stallTimeout) {}
    // Up to n bytes; 0 at the end, on an error or after a stall.
    std::size_t read(char* out, std::size_t n) { return m_socket.readSome(out, n, m_stall); }
    std::size_t readFully(char* out, std::size_t n) { return m_socket.readFully(out, n, m_stall, m_stall); }
    void close() { m_socket.close(); }

private:
    Socket m_socket;
    double m_stall;
};

class NearbySession : public std::enable_shared_from_this<NearbySession> {
public:
    enum class State { NotConnected, Connecting, Connected };
    struct Options {
        QString serviceType;
        QString listenAddress = QStringLiteral("0.0.0.0");
        std::uint32_t maxDataMessage = 256 * 1024; // envelope cap on links
        double stallTimeout = 10.0;                // seconds a peer may stall mid-message
        double invitationTimeout = 120.0;          // the user deciding
        double handshakeTimeout = 5.0;             // a connection's whole greeting
        int maxPendingHandshakes = 32;             // greetings read at once; more are closed
        int maxPendingInvitations = 2;             // invitations awaiting the user at once
        int maxRelays = 64;                        // connections the host carries between guests at once
    };
    struct Delegate {
        // Called on the session's own threads.
        std::function<void(const PeerRef&, State)> stateChanged;
        std::function<void(const PeerRef&, QByteArray)> receivedData;
        std::function<void(const PeerRef&, const QString& name, std::shared_ptr<InputStream>)> receivedStream;
        // A peer invites us while we accept invitations; call the answer exactly once.
        std::function<void(const PeerRef& inviter, std::function<void(bool accept)> answer)> invitation;
    };

    static std::shared_ptr<NearbySession> create(const QString& displayName, const Options& options,
                                                 Delegate delegate, QString* error);
    ~NearbySession();

    const PeerRef& myPeerID() const { return m_me; }
    std::uint16_t port() const { return m_port; }

    // A guest takes invitations only while this is on.
    void setAcceptingInvitations(bool on) { m_accepting = on; }
    // The host invites an advertised peer (Connecting, then Connected or NotConnected).
    // Answers the identity made for it.
    PeerRef invite(const Advertisement& ad);

    // On the host: links two of its guests to each other (the newer one, b, dials
    // the older one, a). Both then report the other Connected.
    void introduce(const PeerRef& a, const PeerRef& b);

    // Connections being greeted now, and threads the session runs (for tests).
    int pendingHandshakes() const { return m_pendingHandshakes; }

    // One data message to a connected peer; false when it has no link.
    bool sendData(const QByteArray& message, const PeerRef& peer);
    std::shared_ptr<OutputStream> startStream(const QString& name, const PeerRef& peer, QString* error);
    std::vector<PeerRef> connectedPeers() const;
    // Whether the link to this peer runs through the host (a guest the other guest
    // could not reach directly).
    bool isRelayed(const PeerRef& peer) const;
    // Connections the host is carrying between its guests now (for tests).
    int activeRelays() const { return m_relays; }
    // Drops the link to one peer (it sees the disconnection).
    void closeLink(const PeerRef& peer);
    // Ends every link and stops listening; the delegate hears nothing after this.
    void disconnect();

private:
    struct Link;
    NearbySession() = default;
    // A guest the host announced: it will dial with this token until the deadline.
    struct Pairing {
        QString token;
        QString instance;
        QString name;
        QString address;
        std::chrono::steady_clock::time_point deadline;
    };
    void acceptLoop();
    bool welcomes(const QString& address);
    void handleIncoming(Socket s, QString address, const QByteArray& helloBytes);
    void handleInvitation(Socket s, QString address, QJsonObject hello);
    void handleIntroduction(Socket s, const QString& address, const QJsonObject& hello);
    void handlePairing(Socket s, const QString& address, const QJsonObject& hello,
                       const std::shared_ptr<Link>& via = nullptr);
    void handleStream(Socket s, const QString& address, const QJsonObject& hello);
    void handleRelay(Socket s, const QString& address, const QJsonObject& hello);
    void dialPairing(QString address, std::uint16_t port, QString pairToken, PeerRef peer,
                     std::shared_ptr<Link> hostLink);
    // Connects to the peer of a link (through the host for a relayed one) and sends
    // the greeting; invalid when the connection could not be made.
    Socket openTo(const std::shared_ptr<Link>& link, const QJsonObject& hello, QString* error);
    void admit(const std::shared_ptr<Link>& link, Socket s, const QByteArray& reply);
    void runLink(std::shared_ptr<Link> link);
    void addLink(const std::shared_ptr<Link>& link);
    void dropLink(const std::shared_ptr<Link>& link);
    std::shared_ptr<Link> linkFor(const PeerRef& peer) const;
    void notifyState(const PeerRef& peer, State state);

    Options m_options;
    Delegate m_delegate;
    PeerRef m_me;
    Socket m_listener;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_accepting{false};
    std::atomic<bool> m_closed{false};
    mutable std::mutex m_lock;
    std::vector<std::shared_ptr<Link>> m_links;
    std::vector<QString> m_pendingInstances; // invitations under way, either side
    std::vector<Pairing> m_pairings;         // guests the host announced, awaited here
    std::atomic<int> m_pendingHandshakes{0};
    std::atomic<int> m_relays{0};
};

} // namespace inkora::platform::nearby
