#pragma once
// Finding nearby peers: a guest advertises {service type, instance id, display
// name, TCP port, info} in small UDP datagrams; a host's browser collects them.
// Two backends share the datagram format: multicast on an administratively scoped
// group and port (the settings), or a static list of browser endpoints (used by
// tests, always on 127.0.0.1).
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace inkora::platform::nearby {

struct Advertisement {
    QString serviceType;
    QString instanceId;
    QString displayName;
    std::uint16_t port = 0;
    QVariantMap info; // {"Version": "5.0"}
    bool gone = false; // the advertiser stopped
    QString address;   // where it came from (filled by the browser)
};

constexpr int kMaxAdvertisementSize = 1400;
QByteArray encodeAdvertisement(const Advertisement& ad);
// nullopt for anything that is not a well-formed advertisement (counted).
std::optional<Advertisement> decodeAdvertisement(const QByteArray& datagram);

struct DiscoveryConfig {
    enum class Mode { Multicast, StaticList };
    Mode mode = Mode::Multicast;
    QString group = QStringLiteral("239.255.73.77"); // IPv4 local scope
    std::uint16_t port = 47473;
    // Multicast: the interface address to send and join on ("" = system default).
    QString interfaceAddress;
    int ttl = 1;
    // Static list: the browser endpoints "address:port" advertisers send to.
    QStringList staticEndpoints;
    // The address the TCP listener binds ("0.0.0.0" for the local network).
    QString listenAddress = QStringLiteral("0.0.0.0");
    double interval = 0.5; // seconds between advertisements
    double expiry = 3.0;   // a peer unheard for this long is lost
    double discoveryTime = 10.0; // Host and Join give up when no one is heard of by then

    // From the standard defaults: "NearbyDiscoveryGroup", "NearbyDiscoveryPort",
    // "NearbyDiscoveryInterface", "NearbyDiscoveryTTL", "NearbyDiscoveryPeers" (a
    // list of "address:port": static mode), "NearbyListenAddress".
    static DiscoveryConfig fromDefaults();
};

// Sends the advertisement every interval until stopped (and a last "gone").
// Browsers answer each advertisement they hear with their own (see Browser::
// setAnswer): `heard` runs on the advertiser's thread for every such answer of the
// same service type, so a guest knows whether anyone is browsing nearby.
class Advertiser {
public:
    using Heard = std::function<void(const Advertisement&)>;
    ~Advertiser();
    // Set before start.
    void setHeard(Heard heard) { m_heard = std::move(heard); }
    bool start(const DiscoveryConfig& config, const Advertisement& ad, QString* error);
    void stop();
    bool isRunning() const { return m_thread.joinable(); }

private:
    Heard m_heard;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

// Collects advertisements of one service type. `found` runs on the browser's own
// thread for a new or changed peer, `lost` when it is gone or unheard.
class Browser {
public:
    using Found = std::function<void(const Advertisement&)>;
    using Lost = std::function<void(const QString& instanceId)>;
    ~Browser();
    // Set before start: each advertisement heard is answered with this one, sent
    // back to the advertiser's own address (none unless set).
    void setAnswer(const Advertisement& ad) { m_answer = encodeAdvertisement(ad); }
    bool start(const DiscoveryConfig& config, const QString& serviceType, const QString& ownInstanceId, Found found,
               Lost lost, QString* error);
    void stop();

private:
    QByteArray m_answer;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

} // namespace inkora::platform::nearby
