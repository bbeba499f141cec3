/*
 * Decides whether the device has a network from the kernel's routing tables, the last
 * QNetworkInformation report and an optional replacement source. refresh() merges these into
 * m_status, and status() lets a fixed override win over it. Change signals go through update(),
 * which stores the report and then refreshes. The results are atomics, so status() takes no lock;
 * m_sourceLock guards the source function.
 */
#include "platform/net/Reachability.h"

#include "platform/foundation/Dispatch.h"

#include <QCoreApplication>
#include <QFile>
#include <QNetworkInformation>

namespace inkora::platform {

namespace {

constexpr unsigned kRouteUp = 0x0001;
constexpr unsigned kRouteReject = 0x0200;

} // namespace

bool Reachability::hasDefaultRoute(const QByteArray& table, bool ipv6)
{
    const QList<QByteArray> lines = table.split('\n');
    // The IPv4 table opens with a row of column titles, so its scan starts at 1; the IPv6 table
    // has none.
    for (qsizetype i = ipv6 ? 0 : 1; i < lines.size(); ++i) {
        const QList<QByteArray> f = lines[i].simplified().split(' ');
        bool ok = false;
        unsigned flags = 0;
        bool isDefault = false;
        if (ipv6 && f.size() >= 10) {
            isDefault = f[0] == QByteArray(32, '0') && f[1] == "00";
            flags = f[8].toUInt(&ok, 16);
        } else if (!ipv6 && f.size() >= 8) {
            // The mask must be zero as well: a route with a zero destination but a non-zero mask
            // covers just part of the address space.
            isDefault = f[1] == "00000000" && f[7] == "00000000";
            flags = f[3].toUInt(&ok, 16);
        }
        // Flags 0003 pass, while 0201 has the up bit but also the reject bit and is skipped. A
        // blank last line has too few fields, so ok stays false.
        if (ok && isDefault && (flags & kRouteUp) && !(flags & kRouteReject))
            return true;
    }
    return false;
}

Reachability& Reachability::sharedInstance()
{
    static Reachability* r = new Reachability();
    return *r;
}

Reachability::Reachability()
{
    // Reports arrive on the main thread, whichever thread asked first.
    if (QCoreApplication* app = QCoreApplication::instance())
        moveToThread(app->thread());
}

void Reachability::startMonitoring()
{
    std::call_once(m_started, [this] {
        refresh();
        Dispatch::main([this] {
            if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
                return; // no backend: the routing table alone answers
            QNetworkInformation* info = QNetworkInformation::instance();
            if (!info)
                return;
            QObject::connect(info, &QNetworkInformation::reachabilityChanged, this, [this] { update(); });
            QObject::connect(info, &QNetworkInformation::transportMediumChanged, this, [this] { update(); });
            // The signals tell of changes, so the state at connection time is fetched here.
            update();
        });
    });
}

void Reachability::update()
{
    QNetworkInformation* info = QNetworkInformation::instance();
    if (!info)
        return;
    Status s = Status::Unknown;
    switch (info->reachability()) {
    case QNetworkInformation::Reachability::Unknown:
        s = Status::Unknown;
        break;
    case QNetworkInformation::Reachability::Disconnected:
        s = Status::NotReachable;
        break;
    default:
        s = info->transportMedium() == QNetworkInformation::TransportMedium::Cellular ? Status::ReachableViaWWAN
                                                                                     : Status::ReachableViaWiFi;
        break;
    }
    // Stored before refresh(), which reads m_reported to settle the status.
    m_reported = static_cast<int>(s);
    refresh();
}

Reachability::Status Reachability::routingTableStatus()
{
    bool readable = false;
    for (const bool ipv6 : {false, true}) {
        QFile file(QString::fromLatin1(ipv6 ? "/proc/net/ipv6_route" : "/proc/net/route"));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        readable = true;
        // A route does not tell its medium, so WiFi stands for any connection here; refresh() may
        // turn it into WWAN.
        if (hasDefaultRoute(file.readAll(), ipv6))
            return Status::ReachableViaWiFi;
    }
    return readable ? Status::NotReachable : Status::Unknown;
}

Reachability::Status Reachability::refresh()
{
    Source source;
    {
        std::lock_guard guard(m_sourceLock);
        // Copied so that source() runs without the lock held.
        source = m_source;
    }
    const auto reported = static_cast<Status>(m_reported.load());
    Status s = source ? source() : routingTableStatus();
    if (!source) {
        if (s == Status::Unknown)
            s = reported; // no routing table: the system backend's word
        else if (s == Status::ReachableViaWiFi && reported == Status::ReachableViaWWAN)
            s = reported; // routed over a mobile link
    }
    m_status = static_cast<int>(s);
    return status();
}

Reachability::Status Reachability::status() const
{
    // -1 means no override; Status values start at 0, so even Unknown can be forced.
    const int o = m_override.load();
    if (o >= 0)
        return static_cast<Status>(o);
    return static_cast<Status>(m_status.load());
}

void Reachability::setStatusOverride(Status status)
{
    m_override = static_cast<int>(status);
}

void Reachability::clearStatusOverride()
{
    m_override = -1;
}

void Reachability::setSource(Source source)
{
    {
        std::lock_guard guard(m_sourceLock);
        m_source = std::move(source);
    }
    // Called after the lock is released, because refresh() takes the same non-recursive mutex.
    refresh();
}

} // namespace inkora::platform
