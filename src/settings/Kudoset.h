#pragma once
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>

namespace inkora {

namespace platform {
class AlertView;
}

// The counters of a rating prompt, kept per version of the program in its own
// standard defaults store: the installed and the previous version, the first use
// of this version, uses and significant events, and whether the user rated or
// declined. The counters are kept and the conditions evaluated, but no prompt is
// ever shown (showRatingAlert does nothing).
//
// appLaunched counts on the calling thread; appEnteredForeground and
// userDidSignificantEvent count on one low-priority background queue.
class Kudoset {
public:
    static const QString kCurrentVersionKey;         // "kKudosetCurrentVersion"
    static const QString kPreviousVersionKey;        // "kKudosetPreviousVersion"
    static const QString kFirstUseDateKey;           // "kKudosetFirstUseDate"
    static const QString kUseCountKey;               // "kKudosetUseCount"
    static const QString kSignificantEventCountKey;  // "kKudosetSignificantEventCount"
    static const QString kRatedCurrentVersionKey;    // "kKudosetRatedCurrentVersion"
    static const QString kDeclinedToRateKey;         // "kKudosetDeclinedToRate"
    static const QString kReminderRequestDateKey;    // "kKudosetReminderRequestDate"

    // The one instance; creating it observes the application's will-resign-active
    // notification.
    static Kudoset& sharedInstance();

    // Counts one start of the program now; true when this start runs a version
    // other than the one of the previous start (the very first start included).
    static bool appLaunched(bool canPromptForRating);
    static void appEnteredForeground(bool canPromptForRating);
    static void userDidSignificantEvent(bool canPromptForRating);

    // Marks this version rated and opens the store page of the program.
    static void rateApp();
    // "Rate <display name>" from the strings table "KudosetLocalizable".
    static QString rateText();
    // The version of the previous start; null when there was none.
    static QString previousVersion();
    static QString currentVersion();
    static bool appRatedForCurrentVersion();

    static void setAppId(const QString& appId);
    static QString appId();
    // The store page rateApp opens: https://<host>/app/id<appId>?mt=8&uo=4&at=<affiliate>.
    static QUrl ratingURL();

    static void appWillResignActive();

    // Waits until the background queue has counted everything given to it.
    static void waitForBackgroundCounts();

    // --- the steps ---
    bool incrementUseCount();
    void incrementSignificantEventCount();
    bool incrementAndRate(bool canPromptForRating);
    void incrementSignificantEventAndRate(bool canPromptForRating);
    void resetUserDefaultsWithVersion(const QString& version, qint64 useCount, qint64 significantEventCount);
    bool ratingConditionsHaveBeenMet() const;
    bool connectedToNetwork() const;
    void showRatingAlert();
    void hideRatingAlert();
    void alertViewClickedButtonAtIndex(int buttonIndex);

    // The program's short version the counters are kept for.
    static QString bundleVersion();

private:
    Kudoset();

    // Counting reads and writes several keys; one count at a time.
    mutable std::recursive_mutex m_countLock;
    std::shared_ptr<platform::AlertView> m_ratingAlert; // never set: no prompt is shown
};

} // namespace inkora
