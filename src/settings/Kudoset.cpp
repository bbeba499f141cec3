/*
 * Counts starts, foreground returns and significant events for one program version in the standard
 * defaults store, and tests whether a rating prompt would be due. A count takes m_countLock,
 * compares the running version with the stored one, and either raises a counter or resets the
 * whole set. The conditions are tested afterwards, on the serial background queue for starts and
 * returns, or directly after the count for events. appLaunched has to run before the first event
 * of a run: whichever count comes first records the version, and incrementUseCount reports a new
 * version only if it is not recorded yet.
 */
#include "settings/Kudoset.h"

#ifndef INKORA_EXTENSION
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Defaults.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Strings.h"
#include "platform/media/ExternalOpener.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Application.h"
#include "platform/net/Reachability.h"
#include "settings/AppConstants.h"
#include "settings/EditionSettings.h"

#include <QDateTime>

#include <sys/resource.h>
#include <unistd.h>

namespace inkora {

// These texts are the stored format. Changing one leaves the old value behind under its former
// name, so that part of the user's history starts afresh.
const QString Kudoset::kCurrentVersionKey = QStringLiteral("kKudosetCurrentVersion");
const QString Kudoset::kPreviousVersionKey = QStringLiteral("kKudosetPreviousVersion");
// Seconds since the epoch, where 0 means not dated yet. A reset writes 0, and the next count for
// the same version fills in the time.
const QString Kudoset::kFirstUseDateKey = QStringLiteral("kKudosetFirstUseDate");
const QString Kudoset::kUseCountKey = QStringLiteral("kKudosetUseCount");
const QString Kudoset::kSignificantEventCountKey = QStringLiteral("kKudosetSignificantEventCount");
const QString Kudoset::kRatedCurrentVersionKey = QStringLiteral("kKudosetRatedCurrentVersion");
const QString Kudoset::kDeclinedToRateKey = QStringLiteral("kKudosetDeclinedToRate");
const QString Kudoset::kReminderRequestDateKey = QStringLiteral("kKudosetReminderRequestDate");

namespace {

platform::Defaults& store()
{
    return platform::Defaults::standard();
}

double nowSeconds()
{
    // Dividing by 1000.0 keeps the milliseconds as a fraction: 1500 ms becomes 1.5.
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// The queue the counts of foreground returns and significant events run on. Its
// thread lowers its own scheduling priority before the first count.
platform::SerialQueue& countQueue()
{
    static platform::SerialQueue queue(QStringLiteral("kudoset"));
    return queue;
}

void countInBackground(std::function<void()> work)
{
    countQueue().async([work = std::move(work)] {
        // On Linux, setpriority with a thread id changes that thread alone, so the flag is kept
        // per thread as well. Later jobs on the same thread skip the system call.
        thread_local bool lowered = false;
        if (!lowered) {
            lowered = true;
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
        }
        work();
    });
}

std::mutex& classMutex()
{
    static std::mutex m;
    return m;
}

// Hold classMutex while using this reference, as setAppId and appId do.
QString& appIdValue()
{
    static QString id;
    return id;
}

// A version text under a key; an absent key and an empty text are both none.
void storeVersion(const QString& key, const QString& version)
{
    if (version.isEmpty())
        store().remove(key);
    else
        store().setString(key, version);
}

} // namespace

Kudoset::Kudoset()
{
    platform::NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(platform::Application::willResignActiveNotification), this,
        [](const platform::Notification&) { Kudoset::appWillResignActive(); });
}

Kudoset& Kudoset::sharedInstance()
{
    // Never deleted, so the observer and the queued jobs that hold this pointer still have a valid
    // object while the process exits.
    static Kudoset* instance = new Kudoset;
    return *instance;
}

QString Kudoset::bundleVersion()
{
    return platform::DeviceProfile::snapshot().shortVersion;
}

// --- class methods ---------------------------------------------------------

bool Kudoset::appLaunched(bool canPromptForRating)
{
    // The count runs on the caller's thread because its result is the return value; only the test
    // of the conditions is queued.
    return sharedInstance().incrementAndRate(canPromptForRating);
}

void Kudoset::appEnteredForeground(bool canPromptForRating)
{
    countInBackground([canPromptForRating] { sharedInstance().incrementAndRate(canPromptForRating); });
}

void Kudoset::userDidSignificantEvent(bool canPromptForRating)
{
    countInBackground([canPromptForRating] { sharedInstance().incrementSignificantEventAndRate(canPromptForRating); });
}

void Kudoset::waitForBackgroundCounts()
{
    countQueue().drain();
}

QUrl Kudoset::ratingURL()
{
    const EditionSettings::RatingStore rating = EditionSettings::current().ratingStore;
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(rating.host);
    url.setPath(QStringLiteral("/app/id") + appId());
    // Encoding keeps a character such as & in the identifier from starting a new query item: "a&b"
    // is sent as "a%26b".
    url.setQuery(QStringLiteral("mt=8&uo=4&at=") + QString::fromLatin1(QUrl::toPercentEncoding(rating.affiliateId)));
    return url;
}

void Kudoset::rateApp()
{
    // The mark is stored before the page is opened, so this version counts as rated whatever
    // becomes of the opening.
    store().setBool(kRatedCurrentVersionKey, true);
    store().synchronize();
    // The store page is a web address: nothing else is opened.
    platform::ExternalOpener::openUrl(ratingURL());
}

QString Kudoset::rateText()
{
    QString name = AppConstants::appName();
    if (name.isEmpty())
        name = platform::DeviceProfile::snapshot().displayName;
    return platform::localized(QStringLiteral("Rate %@"), QStringLiteral("KudosetLocalizable")).replace(QStringLiteral("%@"), name);
}

QString Kudoset::previousVersion()
{
    return store().stringForKey(kPreviousVersionKey);
}

QString Kudoset::currentVersion()
{
    return store().stringForKey(kCurrentVersionKey);
}

bool Kudoset::appRatedForCurrentVersion()
{
    // Declining counts as rated here. Both flags last until a new version resets them.
    return store().boolForKey(kRatedCurrentVersionKey) || store().boolForKey(kDeclinedToRateKey);
}

void Kudoset::setAppId(const QString& appId)
{
    std::lock_guard lock(classMutex());
    appIdValue() = appId;
}

QString Kudoset::appId()
{
    std::lock_guard lock(classMutex());
    return appIdValue();
}

void Kudoset::appWillResignActive()
{
    sharedInstance().hideRatingAlert();
}

// --- counting ---------------------------------------------------------------

bool Kudoset::incrementUseCount()
{
    // Held for the whole method, so ratingConditionsHaveBeenMet can't read a half-reset set. The
    // reset below takes the same lock again, which works because it is recursive.
    std::lock_guard lock(m_countLock);
    const QString version = bundleVersion();
    const QString current = store().stringForKey(kCurrentVersionKey);
    bool newVersion = false;
    // With "2.0" stored and "2.1" running, the else branch resets to one use and returns true; the
    // next start of "2.1" makes it two and returns false. A first start, with nothing stored, also
    // takes the else branch.
    if (!version.isEmpty() && !current.isEmpty() && version == current) {
        store().setString(kCurrentVersionKey, version);
        if (store().doubleForKey(kFirstUseDateKey) == 0)
            store().setDouble(kFirstUseDateKey, nowSeconds());
        store().setInteger(kUseCountKey, store().integerForKey(kUseCountKey) + 1);
    } else {
        resetUserDefaultsWithVersion(version, 1, 0);
        newVersion = true;
    }
    // `current` was read before any write, so it still names the version of the last count. After
    // two starts of "2.1" the previous and current versions are therefore both "2.1".
    storeVersion(kPreviousVersionKey, current);
    storeVersion(kCurrentVersionKey, version);
    store().synchronize();
    return newVersion;
}

void Kudoset::incrementSignificantEventCount()
{
    std::lock_guard lock(m_countLock);
    const QString version = bundleVersion();
    // With no version stored, the running one is adopted first, so the very first event takes the
    // counting branch and gets its date instead of causing a reset.
    if (store().stringForKey(kCurrentVersionKey).isEmpty())
        storeVersion(kCurrentVersionKey, version);
    if (!version.isEmpty() && store().stringForKey(kCurrentVersionKey) == version) {
        if (store().doubleForKey(kFirstUseDateKey) == 0)
            store().setDouble(kFirstUseDateKey, nowSeconds());
        store().setInteger(kSignificantEventCountKey, store().integerForKey(kSignificantEventCountKey) + 1);
    } else {
        // An event that is the first count of a new version starts the set at zero uses and one
        // event.
        resetUserDefaultsWithVersion(version, 0, 1);
    }
    store().synchronize();
}

void Kudoset::resetUserDefaultsWithVersion(const QString& version, qint64 useCount, qint64 significantEventCount)
{
    std::lock_guard lock(m_countLock);
    // Read before the next line overwrites it; otherwise the previous version would be lost.
    const QString old = store().stringForKey(kCurrentVersionKey);
    storeVersion(kCurrentVersionKey, version);
    storeVersion(kPreviousVersionKey, old);
    store().setDouble(kFirstUseDateKey, 0);
    store().setInteger(kUseCountKey, useCount);
    store().setInteger(kSignificantEventCountKey, significantEventCount);
    store().setBool(kRatedCurrentVersionKey, false);
    store().setBool(kDeclinedToRateKey, false);
    store().setDouble(kReminderRequestDateKey, 0);
}

bool Kudoset::incrementAndRate(bool canPromptForRating)
{
    const bool newVersion = incrementUseCount();
    if (canPromptForRating) {
        // The job joins the end of the serial queue, behind any counts already waiting, and reads
        // the counters as they are when it runs.
        countInBackground([this] {
            if (ratingConditionsHaveBeenMet() && connectedToNetwork())
                platform::Dispatch::main([this] { showRatingAlert(); });
        });
    }
    return newVersion;
}

void Kudoset::incrementSignificantEventAndRate(bool canPromptForRating)
{
    incrementSignificantEventCount();
    if (canPromptForRating && ratingConditionsHaveBeenMet() && connectedToNetwork())
        platform::Dispatch::main([this] { showRatingAlert(); });
}

bool Kudoset::ratingConditionsHaveBeenMet() const
{
    std::lock_guard lock(m_countLock);
    const double now = nowSeconds();
    // Two days in seconds. An undated first use (0) passes this test, but incrementUseCount sets
    // the date as it raises the count from 1 to 2, before the three uses needed below.
    if (now - store().doubleForKey(kFirstUseDateKey) < 172800)
        return false;
    if (store().integerForKey(kUseCountKey) < 3)
        return false;
    if (store().integerForKey(kSignificantEventCountKey) < 3)
        return false;
    if (store().boolForKey(kDeclinedToRateKey) || store().boolForKey(kRatedCurrentVersionKey))
        return false;
    // One day must pass after a reminder request: 80000 seconds later is still too early. Without
    // a request the stored 0 lies far enough back to pass.
    return now - store().doubleForKey(kReminderRequestDateKey) >= 86400;
}

bool Kudoset::connectedToNetwork() const
{
    platform::Reachability& reachability = platform::Reachability::sharedInstance();
    reachability.startMonitoring();
    return reachability.refresh() != platform::Reachability::Status::NotReachable;
}

void Kudoset::showRatingAlert()
{
    // The prompt is never shown; the counters alone are kept.
}

void Kudoset::hideRatingAlert()
{
    // The index -1 matches none of the buttons handled in alertViewClickedButtonAtIndex.
    if (m_ratingAlert && m_ratingAlert->isVisible())
        m_ratingAlert->dismissWithClickedButtonIndex(-1, false);
}

void Kudoset::alertViewClickedButtonAtIndex(int buttonIndex)
{
    // Button 0 declines until the next version, 1 rates, and 2 puts the question off by the day
    // that ratingConditionsHaveBeenMet checks. Other indexes change nothing.
    switch (buttonIndex) {
    case 0:
        store().setBool(kDeclinedToRateKey, true);
        store().synchronize();
        break;
    case 1:
        rateApp();
        break;
    case 2:
        store().setDouble(kReminderRequestDateKey, nowSeconds());
        store().synchronize();
        break;
    default:
        break;
    }
}

} // namespace inkora

#endif // INKORA_EXTENSION
