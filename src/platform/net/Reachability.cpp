#include "platform/net/Reachability.h"

#include "platform/foundation/Dispatch.h"

#include <QCoreApplication>
#include <QNetworkInformation>

namespace inkora::platform {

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
        Dispatch::main([this] {
            if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
                return; // no backend: the status stays Unknown
            QNetworkInformation* info = QNetworkInformation::instance();
            if (!info)
                return;
            QObject::connect(info, &QNetworkInformation::reachabilityChanged, this, [this] { update(); });
            QObject::connect(info, &QNetworkInformation::transportMediumChanged, this, [this] { update(); });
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
    m_status = static_cast<int>(s);
}

Reachability::Status Reachability::status() const
{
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

} // namespace inkora::platform
