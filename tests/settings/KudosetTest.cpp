/*
 * Follows the counters behind the rating prompt through starts, returns to the foreground,
 * significant events and version changes, reading the stored keys after each step. The running
 * version comes from the device profile and the last seen one from the store, so an update is
 * played by changing either. What appLaunched counts can be read right after the call; events and
 * foreground returns need waitForBackgroundCounts() first. Opening the store page is checked
 * through a recorder that catches the launches.
 */
#include "LaunchRecorder.h"
#include "TestSupport.h"

#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Defaults.h"
#include "platform/net/Reachability.h"
#include "platform/uikit/AlertView.h"
#include "settings/EditionSettings.h"
#include "settings/Kudoset.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace inkora;
using platform::Defaults;

namespace {

Defaults& store()
{
    return Defaults::standard();
}

// Changes the version in a copy of the current profile, so the rest of the device stays as it was.
void runVersion(const QString& version)
{
    platform::DeviceProfile p = platform::DeviceProfile::current();
    p.shortVersion = version;
    platform::DeviceProfile::setCurrent(p);
}

// Seconds since the epoch with a fraction, the unit in which the stored dates are written and
// compared.
double now()
{
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

} // namespace

// First start, second start and an update from 4.8: what appLaunched answers and
// what the counters hold after each.
TEST(Kudoset, FirstSecondAndUpdateStarts)
{
    // The literals below rest on this version, so a different one stops the test here.
    ASSERT_EQ(Kudoset::bundleVersion(), QStringLiteral("5.0"));

    EXPECT_TRUE(Kudoset::appLaunched(true)) << "first start";
    EXPECT_EQ(store().integerForKey(Kudoset::kUseCountKey), 1);
    // The first start leaves the first-use date at 0; the second start fills it in.
    EXPECT_EQ(store().doubleForKey(Kudoset::kFirstUseDateKey), 0);
    EXPECT_FALSE(store().contains(Kudoset::kPreviousVersionKey));
    EXPECT_TRUE(Kudoset::previousVersion().isNull());
    EXPECT_EQ(Kudoset::currentVersion(), QStringLiteral("5.0"));

    // Taken before the call, so the stored date cannot be earlier; the one second of slack below
    // absorbs rounding.
    const double before = now();
    EXPECT_FALSE(Kudoset::appLaunched(true)) << "second start";
    EXPECT_EQ(store().integerForKey(Kudoset::kUseCountKey), 2);
    EXPECT_GE(store().doubleForKey(Kudoset::kFirstUseDateKey), before - 1);
    EXPECT_EQ(Kudoset::previousVersion(), QStringLiteral("5.0"));

    // Back to 4.8 with a history, then the update to 5.0.
    store().setString(Kudoset::kCurrentVersionKey, QStringLiteral("4.8"));
    // Every value of this history differs from its reset state, so a counter the update forgot to
    // clear would show.
    store().setInteger(Kudoset::kUseCountKey, 9);
    store().setInteger(Kudoset::kSignificantEventCountKey, 4);
    store().setBool(Kudoset::kRatedCurrentVersionKey, true);
    store().setDouble(Kudoset::kReminderRequestDateKey, before);
    EXPECT_TRUE(Kudoset::appLaunched(true)) << "update";
    EXPECT_EQ(Kudoset::previousVersion(), QStringLiteral("4.8"));
    EXPECT_EQ(Kudoset::currentVersion(), QStringLiteral("5.0"));
    // The result is 1 and not 0 because the start that notices the update counts as the first use
    // of the new version.
    EXPECT_EQ(store().integerForKey(Kudoset::kUseCountKey), 1);
    EXPECT_EQ(store().integerForKey(Kudoset::kSignificantEventCountKey), 0);
    EXPECT_EQ(store().doubleForKey(Kudoset::kFirstUseDateKey), 0);
    EXPECT_EQ(store().doubleForKey(Kudoset::kReminderRequestDateKey), 0);
    EXPECT_FALSE(Kudoset::appRatedForCurrentVersion());

    // The counters reached the file.
    store().reload();
    EXPECT_EQ(store().stringForKey(Kudoset::kPreviousVersionKey), QStringLiteral("4.8"));
    EXPECT_EQ(store().integerForKey(Kudoset::kUseCountKey), 1);
}

// Returns to the foreground and significant events count on the background queue.
TEST(Kudoset, BackgroundCountsAndSignificantEvents)
{
    Kudoset::userDidSignificantEvent(true);
    Kudoset::waitForBackgroundCounts();
    EXPECT_EQ(Kudoset::currentVersion(), QStringLiteral("5.0")) << "stored by the event before any start";
    EXPECT_EQ(store().integerForKey(Kudoset::kSignificantEventCountKey), 1);
    EXPECT_GT(store().doubleForKey(Kudoset::kFirstUseDateKey), 0);
    // No version was stored before the event, so there is none to move to the previous one.
    EXPECT_FALSE(store().contains(Kudoset::kPreviousVersionKey));

    for (int i = 0; i < 5; ++i)
        Kudoset::appEnteredForeground(true);
    for (int i = 0; i < 3; ++i)
        Kudoset::userDidSignificantEvent(false);
    Kudoset::waitForBackgroundCounts();
    // The five uses come from the foreground returns alone, since events do not count as uses. The
    // events add up to 1 + 3 = 4.
    EXPECT_EQ(store().integerForKey(Kudoset::kUseCountKey), 5);
    EXPECT_EQ(store().integerForKey(Kudoset::kSignificantEventCountKey), 4);

    // An event of a new version restarts the counters with one event.
    runVersion(QStringLiteral("5.1"));
    Kudoset::userDidSignificantEvent(true);
    Kudoset::waitForBackgroundCounts();
    EXPECT_EQ(Kudoset::currentVersion(), QStringLiteral("5.1"));
    EXPECT_EQ(Kudoset::previousVersion(), QStringLiteral("5.0"));
    // Unlike a start with a new version, which leaves 1 here, an event that notices the new
    // version leaves the uses at 0.
    EXPECT_EQ(store().integerForKey(Kudoset::kUseCountKey), 0);
    EXPECT_EQ(store().integerForKey(Kudoset::kSignificantEventCountKey), 1);
}

// Every condition met and the network reachable: still no prompt.
TEST(Kudoset, ConditionsMetStillShowNoPrompt)
{
    Kudoset& k = Kudoset::sharedInstance();
    // A fixed status keeps the result independent of the network of the machine running the tests.
    platform::Reachability::sharedInstance().setStatusOverride(platform::Reachability::Status::ReachableViaWiFi);
    Kudoset::appLaunched(false);
    // Two days are 172800 seconds, so this date lies one second past the limit. With two uses
    // stored, the count is then the one condition left open, and the next start closes it.
    store().setDouble(Kudoset::kFirstUseDateKey, now() - 172801);
    store().setInteger(Kudoset::kUseCountKey, 2);
    store().setInteger(Kudoset::kSignificantEventCountKey, 3);
    EXPECT_FALSE(k.ratingConditionsHaveBeenMet()) << "two uses";
    EXPECT_FALSE(Kudoset::appLaunched(true)) << "third use";
    EXPECT_TRUE(k.ratingConditionsHaveBeenMet());
    EXPECT_TRUE(k.connectedToNetwork());
    // The queue is drained first and the pending events after it, so a prompt requested from
    // either would be visible by now.
    Kudoset::waitForBackgroundCounts();
    test::runPending();
    EXPECT_TRUE(platform::AlertView::visibleAlerts().isEmpty());

    struct Case {
        const char* what;
        std::function<void()> change;
    };
    // Each case breaks one condition and leaves the others met. For example, 172000 seconds is 800
    // short of two days, and 3600 seconds is well inside one day.
    const Case cases[] = {
        {"used for less than two days", [] { store().setDouble(Kudoset::kFirstUseDateKey, now() - 172000); }},
        {"declined", [] { store().setBool(Kudoset::kDeclinedToRateKey, true); }},
        {"rated", [] { store().setBool(Kudoset::kRatedCurrentVersionKey, true); }},
        {"reminded within a day", [] { store().setDouble(Kudoset::kReminderRequestDateKey, now() - 3600); }},
        {"two events", [] { store().setInteger(Kudoset::kSignificantEventCountKey, 2); }},
    };
    // Written back before each case so that one change does not carry over into the next. Keys
    // absent from this snapshot are not removed again, so a case may change only keys it holds;
    // the assert inside the loop notices a leftover.
    const QVariantMap met = store().dictionaryRepresentation();
    for (const Case& c : cases) {
        for (auto it = met.begin(); it != met.end(); ++it)
            store().setObject(it.key(), it.value());
        ASSERT_TRUE(k.ratingConditionsHaveBeenMet());
        c.change();
        EXPECT_FALSE(k.ratingConditionsHaveBeenMet()) << c.what;
    }
    platform::Reachability::sharedInstance().setStatusOverride(platform::Reachability::Status::NotReachable);
    EXPECT_FALSE(k.connectedToNetwork());
    // The override sits in a shared instance and would otherwise reach later tests.
    platform::Reachability::sharedInstance().clearStatusOverride();
}

// rateApp marks the version rated even when the page cannot be opened.
TEST(Kudoset, RateAppMarksRatedAndOpensTheStorePage)
{
    EditionSettings::reload();
    const EditionSettings::RatingStore rating = EditionSettings::current().ratingStore;
    test::LaunchRecorder launches(false); // the desktop cannot open it
    const auto opened = [&] { return launches.opened(); };
    Kudoset::setAppId(QStringLiteral("1000000101"));
    Kudoset::appLaunched(false);
    EXPECT_FALSE(Kudoset::appRatedForCurrentVersion());

    Kudoset::rateApp();
    EXPECT_TRUE(Kudoset::appRatedForCurrentVersion());
    store().reload();
    EXPECT_TRUE(store().boolForKey(Kudoset::kRatedCurrentVersionKey)) << "flushed";
    ASSERT_EQ(opened().size(), 1);
    EXPECT_EQ(opened()[0].toString(), QStringLiteral("https://%1/app/id1000000101?mt=8&uo=4&at=%2").arg(rating.host, rating.affiliateId));
    EXPECT_EQ(Kudoset::ratingURL(), opened()[0]);

    // The prompt's buttons: declined, rate, remind later.
    Kudoset::appLaunched(false);
    // A new version clears the rated mark, so the buttons below start from an unrated version.
    runVersion(QStringLiteral("5.1"));
    Kudoset::appLaunched(false);
    EXPECT_FALSE(Kudoset::appRatedForCurrentVersion());
    Kudoset::sharedInstance().alertViewClickedButtonAtIndex(2);
    EXPECT_GT(store().doubleForKey(Kudoset::kReminderRequestDateKey), 0);
    Kudoset::sharedInstance().alertViewClickedButtonAtIndex(0);
    EXPECT_TRUE(Kudoset::appRatedForCurrentVersion());
    Kudoset::sharedInstance().alertViewClickedButtonAtIndex(1);
    // One launch was recorded before the buttons were pressed, so together they opened the page
    // once.
    EXPECT_EQ(opened().size(), 2);
}

// The store page opens only as a web address: a host that would make it
// something else opens nothing, and the version still counts as rated.
TEST(Kudoset, ABrokenStoreHostOpensNothing)
{
    const QString path = EditionSettings::userFilePath();
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(R"json({"ratingStore": {"host": "store.example;$(touch /tmp/x)", "affiliateId": "a"}})json");
    // Closing writes out the buffered text; a reload before that could read an incomplete file.
    f.close();
    EditionSettings::reload();
    test::LaunchRecorder launches;
    Kudoset::setAppId(QStringLiteral("1000000101"));
    Kudoset::appLaunched(false);
    Kudoset::rateApp();
    EXPECT_TRUE(Kudoset::appRatedForCurrentVersion());
    EXPECT_TRUE(launches.launched.isEmpty());
    // Removing the file and reloading gives later tests the shipped settings again.
    QFile::remove(path);
    EditionSettings::reload();
}

TEST(Kudoset, RateTextNamesTheProgram)
{
    EXPECT_EQ(Kudoset::rateText(), QStringLiteral("Rate Inkora"));
}

// Without a version every start counts as a new one.
TEST(Kudoset, MissingVersionMakesEveryStartNew)
{
    runVersion(QString());
    EXPECT_TRUE(Kudoset::appLaunched(false));
    EXPECT_TRUE(Kudoset::appLaunched(false));
    // Nothing is stored for a missing version, so the next start has nothing to match and counts
    // as new again. That is why the uses stay at 1 after two starts.
    EXPECT_FALSE(store().contains(Kudoset::kCurrentVersionKey));
    EXPECT_EQ(store().integerForKey(Kudoset::kUseCountKey), 1);
}
