#pragma once
#include <QString>

namespace inkora::platform {

// Notices shown by the desktop's notification service
// (org.freedesktop.Notifications on the session bus). Posting never blocks and
// never fails loudly: without a session bus or a notification daemon nothing is
// shown. May be called from any thread.
class LocalNotifications {
public:
    // Posts a notification now with the program's name as summary, `body` as
    // its text and the default sound; the icon badge becomes `badge`.
    // Answers false when no session bus could be reached.
    static bool post(const QString& body, int badge = 1);

    // The badge number notices leave on the program's icon (kept here; the
    // desktop has no icon badge of its own).
    static int badgeNumber();
    static void setBadgeNumber(int n);
    // How many notices were handed to the bus in this process.
    static int postedCount();
};

} // namespace inkora::platform
