/*
 * Sends notices to the desktop's notification service over the session bus and keeps a badge
 * number and a count of sent notices. Both numbers are atomics because threads may post at the
 * same time.
 */
#include "platform/media/LocalNotifications.h"

#include "platform/device/DeviceProfile.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

#include <atomic>

namespace inkora::platform {

namespace {
std::atomic<int> g_badge{0};
std::atomic<int> g_posted{0};
} // namespace

bool LocalNotifications::post(const QString& body, int badge)
{
    // Set before the bus is checked, so the badge changes even when the notice cannot be sent.
    g_badge = badge;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                                       QStringLiteral("/org/freedesktop/Notifications"),
                                                       QStringLiteral("org.freedesktop.Notifications"),
                                                       QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("inkora"));
    const QString app = DeviceProfile::snapshot().displayName;
    // The order and types follow the Notify signature: 0 replaces no earlier notice, the action
    // list is empty, and -1 leaves the display time to the service.
    call << app << uint(0) << QStringLiteral("inkora") << app << body << QStringList() << hints << int(-1);
    // Fire and forget: a missing daemon answers with an error nobody waits for.
    const bool sent = bus.send(call);
    // Counts messages queued on the bus, not notices actually shown.
    if (sent)
        ++g_posted;
    return sent;
}

int LocalNotifications::badgeNumber()
{
    return g_badge;
}

void LocalNotifications::setBadgeNumber(int n)
{
    g_badge = n;
}

int LocalNotifications::postedCount()
{
    return g_posted;
}

} // namespace inkora::platform
