/*
 * Announces a peer over UDP and collects such announcements, with both sides sharing one JSON
 * datagram format. The Advertiser's thread sends pre-encoded bytes at each interval; the Browser's
 * thread decodes them, reports peers through callbacks and can send its own advertisement back,
 * which the Advertiser passes to its heard callback. Each start prepares the socket on the
 * caller's thread, then hands it to the new thread with copies of the settings and callbacks, so
 * heard and the answer must be set beforehand. After that m_stop is the one member the thread
 * reads, and stop sets it and joins.
 */
#include "platform/nearby/NearbyDiscovery.h"

#include "platform/foundation/Defaults.h"
#include "platform/nearby/NearbyDiagnostics.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace inkora::platform::nearby {

namespace {
constexpr const char* kMagic = "inkora-nearby/1";

// Accepts numeric IPv4 addresses only: inet_pton resolves no host names, so "localhost" gives
// false. The port is stored in network byte order.
bool toSockaddr(const QString& address, std::uint16_t port, sockaddr_in& sa)
{
    std::memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    return ::inet_pton(AF_INET, address.toLatin1().constData(), &sa.sin_addr) == 1;
}

bool splitEndpoint(const QString& endpoint, QString& address, std::uint16_t& port)
{
    const int colon = endpoint.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    bool ok = false;
    const uint p = endpoint.mid(colon + 1).toUInt(&ok);
    if (!ok || p == 0 || p > 65535)
        return false;
    address = endpoint.left(colon);
    port = std::uint16_t(p);
    sockaddr_in sa;
    return toSockaddr(address, port, sa);
}

double nowSeconds()
{
    using namespace std::chrono;
    // The steady clock keeps a change of the system time from expiring peers or keeping them
    // alive.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}
} // namespace

// The address is left out because the receiver takes it from the socket. Keep the names and info
// short: decodeAdvertisement drops datagrams above kMaxAdvertisementSize.
QByteArray encodeAdvertisement(const Advertisement& ad)
{
    QJsonObject o;
    o.insert(QStringLiteral("Magic"), QString::fromLatin1(kMagic));
    o.insert(QStringLiteral("Service"), ad.serviceType);
    o.insert(QStringLiteral("Instance"), ad.instanceId);
    o.insert(QStringLiteral("Name"), ad.displayName);
    o.insert(QStringLiteral("Port"), int(ad.port));
    o.insert(QStringLiteral("Info"), QJsonObject::fromVariantMap(ad.info));
    if (ad.gone)
        o.insert(QStringLiteral("Gone"), true);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<Advertisement> decodeAdvertisement(const QByteArray& datagram)
{
    // The size is checked before the parser sees any of the data.
    if (datagram.size() > kMaxAdvertisementSize) {
        NearbyDiagnostics::count("oversized advertisement", QString::number(datagram.size()));
        return std::nullopt;
    }
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(datagram, &err);
    const QJsonObject o = doc.object();
    // Gives each refusal below the same counter, with the reason as log detail.
    const auto bad = [](const char* why) {
        NearbyDiagnostics::count("malformed advertisement", QString::fromLatin1(why));
        return std::nullopt;
    };
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return bad("not a JSON object");
    if (o.value(QStringLiteral("Magic")).toString() != QLatin1String(kMagic))
        return bad("magic");
    const QJsonValue service = o.value(QStringLiteral("Service")), instance = o.value(QStringLiteral("Instance")),
                     name = o.value(QStringLiteral("Name")), port = o.value(QStringLiteral("Port")),
                     info = o.value(QStringLiteral("Info"));
    if (!service.isString() || !instance.isString() || !name.isString() || !port.isDouble() || !info.isObject())
        return bad("fields");
    const double p = port.toDouble();
    // The range test comes first so that the conversion to int is well defined. The last test
    // refuses fractions: 80.5 becomes 80, which differs from 80.5.
    if (p < 1 || p > 65535 || p != double(int(p)))
        return bad("port");
    // The instance id must parse as a UUID; the null UUID is refused as well.
    if (QUuid::fromString(instance.toString()).isNull())
        return bad("instance id");
    Advertisement ad;
    ad.serviceType = service.toString();
    ad.instanceId = instance.toString();
    ad.displayName = name.toString();
    ad.port = std::uint16_t(p);
    ad.info = info.toObject().toVariantMap();
    // "Gone" is written only by a stopping advertiser, so a missing key means the peer is present.
    ad.gone = o.value(QStringLiteral("Gone")).toBool(false);
    return ad;
}

DiscoveryConfig DiscoveryConfig::fromDefaults()
{
    DiscoveryConfig c;
    Defaults& d = Defaults::standard();
    if (d.contains(QStringLiteral("NearbyDiscoveryGroup")))
        c.group = d.stringForKey(QStringLiteral("NearbyDiscoveryGroup"));
    // A missing or out-of-range port keeps the built-in one.
    if (const qint64 p = d.integerForKey(QStringLiteral("NearbyDiscoveryPort")); p > 0 && p < 65536)
        c.port = std::uint16_t(p);
    c.interfaceAddress = d.stringForKey(QStringLiteral("NearbyDiscoveryInterface"));
    // Presence is tested separately because 0 is a valid TTL. Values are clamped, so 100 becomes
    // 32 and -1 becomes 0, which also fits the unsigned char that start passes on.
    if (d.contains(QStringLiteral("NearbyDiscoveryTTL")))
        c.ttl = int(std::clamp<qint64>(d.integerForKey(QStringLiteral("NearbyDiscoveryTTL")), 0, 32));
    for (const QVariant& v : d.arrayForKey(QStringLiteral("NearbyDiscoveryPeers")))
        c.staticEndpoints << v.toString();
    // One listed peer is enough to switch from multicast to the static list.
    if (!c.staticEndpoints.isEmpty())
        c.mode = Mode::StaticList;
    if (d.contains(QStringLiteral("NearbyListenAddress")))
        c.listenAddress = d.stringForKey(QStringLiteral("NearbyListenAddress"));
    return c;
}

// --- advertiser ---

Advertiser::~Advertiser() { stop(); }

bool Advertiser::start(const DiscoveryConfig& config, const Advertisement& ad, QString* error)
{
    // An earlier thread must be joined before m_thread is assigned again, as assigning to a
    // joinable std::thread ends the program.
    stop();
    std::vector<sockaddr_in> targets;
    sockaddr_in sa;
    if (config.mode == DiscoveryConfig::Mode::Multicast) {
        if (!toSockaddr(config.group, config.port, sa)) {
            if (error)
                *error = QStringLiteral("bad discovery group %1").arg(config.group);
            return false;
        }
        targets.push_back(sa);
    } else {
        // Unusable endpoints are skipped; the start fails only when none is left.
        for (const QString& e : config.staticEndpoints) {
            QString a;
            std::uint16_t p = 0;
            if (splitEndpoint(e, a, p) && toSockaddr(a, p, sa))
                targets.push_back(sa);
        }
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || targets.empty()) {
        if (fd >= 0)
            ::close(fd);
        if (error)
            *error = QStringLiteral("no discovery target");
        return false;
    }
    if (config.mode == DiscoveryConfig::Mode::Multicast) {
        // IP_MULTICAST_TTL and IP_MULTICAST_LOOP are set from an unsigned char here, hence the
        // narrowing of the int setting.
        const unsigned char ttl = (unsigned char)config.ttl;
        ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
        // Loopback lets browsers on this same machine hear the advertisement.
        const unsigned char loop = 1;
        ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
        if (!config.interfaceAddress.isEmpty()) {
            in_addr ifaddr{};
            ::inet_pton(AF_INET, config.interfaceAddress.toLatin1().constData(), &ifaddr);
            if (::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &ifaddr, sizeof ifaddr) != 0) {
                ::close(fd);
                if (error)
                    *error = QString::fromLocal8Bit(std::strerror(errno));
                return false;
            }
        }
    }
    // A first datagram tells whether sending works at all.
    const QByteArray bytes = encodeAdvertisement(ad);
    // A failed send ends the start in multicast mode only; with a static list the thread goes on
    // and tries every target again at the next interval.
    for (const auto& t : targets)
        if (::sendto(fd, bytes.constData(), size_t(bytes.size()), 0, reinterpret_cast<const sockaddr*>(&t), sizeof t) < 0
            && config.mode == DiscoveryConfig::Mode::Multicast) {
            if (error)
                *error = QString::fromLocal8Bit(std::strerror(errno));
            ::close(fd);
            return false;
        }
    m_stop = false;
    Advertisement goneAd = ad;
    goneAd.gone = true;
    // Both datagrams are encoded once, before the thread starts. Sending identical bytes each time
    // matters, because the browser compares raw datagrams to spot a changed peer.
    const QByteArray bye = encodeAdvertisement(goneAd);
    const double interval = config.interval;
    // From here the thread owns fd and closes it when its loop ends.
    m_thread = std::thread([this, fd, targets, bytes, bye, interval, serviceType = ad.serviceType,
                            ownInstance = ad.instanceId, heard = m_heard] {
        // One byte more than the limit makes oversized datagrams visible: one of 2000 bytes is cut
        // to 1401, which decodeAdvertisement refuses, where a buffer of 1400 would pass it as full
        // size.
        char buf[kMaxAdvertisementSize + 1];
        while (!m_stop) {
            // Between advertisements: the browsers' answers, each to this socket.
            const auto next = std::chrono::steady_clock::now() + std::chrono::duration<double>(interval);
            while (!m_stop && std::chrono::steady_clock::now() < next) {
                pollfd p{fd, POLLIN, 0};
                // The short timeout bounds how long a stop waits to be noticed, about 20 ms when
                // nothing arrives.
                if (::poll(&p, 1, 20) <= 0)
                    continue;
                sockaddr_in from{};
                socklen_t len = sizeof from;
                const ssize_t n = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
                // Answers are taken off the socket even when no heard callback is set.
                if (n <= 0 || !heard)
                    continue;
                auto answer = decodeAdvertisement(QByteArray(buf, qsizetype(n)));
                if (answer && !answer->gone && answer->serviceType == serviceType && answer->instanceId != ownInstance) {
                    char addr[INET_ADDRSTRLEN] = {};
                    ::inet_ntop(AF_INET, &from.sin_addr, addr, sizeof addr);
                    answer->address = QString::fromLatin1(addr);
                    heard(*answer);
                }
            }
            // When a stop ended the wait above, this pass sends the "gone" datagram and the outer
            // loop then finishes.
            const QByteArray& out = m_stop ? bye : bytes;
            for (const auto& t : targets)
                ::sendto(fd, out.constData(), size_t(out.size()), 0, reinterpret_cast<const sockaddr*>(&t), sizeof t);
        }
        ::close(fd);
    });
    return true;
}

// Harmless without a running thread. Once it returns, heard is no longer called. Do not call it
// from heard: that runs on the thread being joined, and a thread cannot join itself.
void Advertiser::stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

// --- browser ---

Browser::~Browser() { stop(); }

bool Browser::start(const DiscoveryConfig& config, const QString& serviceType, const QString& ownInstanceId,
                    Found found, Lost lost, QString* error)
{
    stop();
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Callers build the message before this body runs, so close cannot change the errno they
    // report.
    const auto fail = [&](const QString& why) {
        if (fd >= 0)
            ::close(fd);
        if (error)
            *error = why;
        return false;
    };
    if (fd < 0)
        return fail(QStringLiteral("no socket"));
    // Address and port reuse let several browsers on one machine bind the same discovery port.
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    sockaddr_in sa;
    if (config.mode == DiscoveryConfig::Mode::Multicast) {
        toSockaddr(QStringLiteral("0.0.0.0"), config.port, sa);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
            return fail(QString::fromLocal8Bit(std::strerror(errno)));
        // The zeroed interface field leaves the choice of interface to the system unless an
        // address is configured.
        ip_mreq mreq{};
        if (::inet_pton(AF_INET, config.group.toLatin1().constData(), &mreq.imr_multiaddr) != 1)
            return fail(QStringLiteral("bad discovery group %1").arg(config.group));
        if (!config.interfaceAddress.isEmpty())
            ::inet_pton(AF_INET, config.interfaceAddress.toLatin1().constData(), &mreq.imr_interface);
        if (::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof mreq) != 0)
            return fail(QString::fromLocal8Bit(std::strerror(errno)));
    } else {
        // The browser's own endpoint is the first of the list.
        QString a;
        std::uint16_t p = 0;
        if (config.staticEndpoints.isEmpty() || !splitEndpoint(config.staticEndpoints.first(), a, p)
            || !toSockaddr(a, p, sa))
            return fail(QStringLiteral("no static endpoint"));
        if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
            return fail(QString::fromLocal8Bit(std::strerror(errno)));
    }
    m_stop = false;
    const double expiry = config.expiry;
    m_thread = std::thread([this, fd, serviceType, ownInstanceId, found, lost, expiry, answerBytes = m_answer] {
        // Local to the thread, so it needs no lock.
        std::map<QString, std::pair<double, QByteArray>> seen; // instance → last heard, last datagram
        char buf[kMaxAdvertisementSize + 1];
        while (!m_stop) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                sockaddr_in from{};
                socklen_t len = sizeof from;
                const ssize_t n = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
                if (n > 0) {
                    const QByteArray datagram(buf, qsizetype(n));
                    auto ad = decodeAdvertisement(datagram);
                    if (ad && ad->serviceType == serviceType && ad->instanceId != ownInstanceId) {
                        char addr[INET_ADDRSTRLEN] = {};
                        ::inet_ntop(AF_INET, &from.sin_addr, addr, sizeof addr);
                        ad->address = QString::fromLatin1(addr);
                        // A departing peer gets no answer. MSG_DONTWAIT keeps a full send buffer
                        // from stalling the loop.
                        if (!ad->gone && !answerBytes.isEmpty())
                            ::sendto(fd, answerBytes.constData(), size_t(answerBytes.size()), MSG_DONTWAIT,
                                     reinterpret_cast<const sockaddr*>(&from), len);
                        auto it = seen.find(ad->instanceId);
                        // A "gone" from a peer that was never reported, or was already lost, is
                        // ignored, so lost follows only an earlier sighting.
                        if (ad->gone) {
                            if (it != seen.end()) {
                                seen.erase(it);
                                if (lost)
                                    lost(ad->instanceId);
                            }
                        } else if (it == seen.end() || it->second.second != datagram) {
                            // A peer is stored and reported when it is new or when its datagram
                            // differs, for example after a changed port; an identical repeat only
                            // renews the time.
                            seen[ad->instanceId] = {nowSeconds(), datagram};
                            if (found)
                                found(*ad);
                        } else {
                            it->second.first = nowSeconds();
                        }
                    }
                }
            }
            // Runs on every pass, also after a poll timeout, so silent peers expire without any
            // traffic. With the default 0.5 s interval and 3 s expiry, a peer is lost after about
            // six missed advertisements.
            const double now = nowSeconds();
            for (auto it = seen.begin(); it != seen.end();) {
                if (now - it->second.first > expiry) {
                    // The id is copied first because erase destroys the key that lost still needs.
                    const QString id = it->first;
                    it = seen.erase(it);
                    if (lost)
                        lost(id);
                } else {
                    ++it;
                }
            }
        }
        ::close(fd);
    });
    return true;
}

// Waits for the thread, so neither found nor lost runs after it returns. Neither callback may call
// it, since they run on the thread being joined.
void Browser::stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace inkora::platform::nearby
