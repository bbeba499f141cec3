/*
 * Tests how the seven switches get their values: from the defaults, then the cache file, then a
 * reply of the server, where a usable value replaces just its own switch. An object made with
 * create() stands for a new start of the program, so what it shows beyond the defaults has to come
 * from the cache. Replies are applied on the main thread, which is why tests run its queued work
 * with waitUntil() before they compare. The web root must point at the test's server before a
 * request is made.
 */
#include "TestSupport.h"
#include "services/TestHttpServer.h"

#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Json.h"
#include "services/ApplicationServer.h"
#include "services/AppSettings.h"
#include "settings/UserSettings.h"

#include <QFile>

#include <gtest/gtest.h>

#include <thread>

using namespace inkora;
using inkora::test::Reply;
using inkora::test::TestHttpServer;
using inkora::test::waitUntil;

namespace {

const std::string kPath = "/api/DeviceSettings";

void useServer(const TestHttpServer& server)
{
    ApplicationServer::setWebRoot(QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
}

Reply json(const std::string& body, int status = 200)
{
    // Fills the fields of Reply in their order; the two delays keep their 0.
    return Reply{status, body, {}, "application/json"};
}

void writeCache(const QByteArray& bytes)
{
    // Takes raw bytes, so a test can also store broken JSON. The file is closed when f goes out of
    // scope, before an AppSettings object reads it.
    QFile f(AppSettings::cacheFilePath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QVariant readCache()
{
    QFile f(AppSettings::cacheFilePath());
    return f.open(QIODevice::ReadOnly) ? platform::Json::read(f.readAll()) : QVariant();
}

// Tests compare the whole map, so a switch added to values() has to be added here as well.
const QVariantMap kDefaults{{"mainAdAtTop", true},     {"shareFacebookUsingInkoraApp", false}, {"addURLToShares", false},
                            {"enableAppFlood", false}, {"showExtraAds", false},                {"enableAdMediation", false},
                            {"enableVideo", false}};

QVariantMap with(QVariantMap m, const QString& key, bool value)
{
    m.insert(key, value);
    return m;
}

// Activates and waits until the reply has been applied (the request's block ran).
void activateAndWait(AppSettings& settings, TestHttpServer& server, int hitsBefore)
{
    // hitsBefore is the number of requests so far, so one more hit means that this one has
    // arrived, not that its reply has been applied. A reply that changes nothing gives no other
    // sign, hence the pause and then 0.3 seconds of running queued work.
    settings.appActivated();
    ASSERT_TRUE(waitUntil([&] { return server.hits(kPath) > hitsBefore; }));
    // The completion comes back to the main thread after the transfer.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    waitUntil([] { return false; }, 0.3);
}

} // namespace

// No cache file and no server: every switch has its default.
TEST(AppSettings, DefaultsWithoutCacheOrNetwork)
{
    const auto settings = AppSettings::create();
    EXPECT_EQ(settings->values(), kDefaults);
    EXPECT_TRUE(settings->mainAdAtTop());
    EXPECT_FALSE(settings->addURLToShares());
    EXPECT_FALSE(QFile::exists(AppSettings::cacheFilePath()));
}

// A reply turns one switch on and leaves the rest; deactivation writes all seven
// to the cache, which the next start reads.
TEST(AppSettings, FetchTurnsASwitchOnAndTheCacheKeepsIt)
{
    TestHttpServer server;
    useServer(server);
    // The text for enableVideo and the unknown name must both leave no trace in values().
    server.setReply(kPath, json(R"({"addURLToShares": true, "enableVideo": "true", "somethingElse": 1})"));
    const auto settings = AppSettings::create();
    const qint32 opened = UserSettings::sharedInstance().numberOfTimesOpened();

    settings->appActivated();
    EXPECT_EQ(UserSettings::sharedInstance().numberOfTimesOpened(), opened + 1) << "counted at once";
    ASSERT_TRUE(waitUntil([&] { return settings->addURLToShares(); }));
    EXPECT_EQ(settings->values(), with(kDefaults, "addURLToShares", true)) << "a text is not a switch value";
    const test::RecordedRequest r = server.log().front();
    EXPECT_EQ(r.target.rfind("/api/DeviceSettings?device=ipad&_id_=", 0), 0u) << r.target;
    EXPECT_FALSE(QFile::exists(AppSettings::cacheFilePath())) << "kept in memory until deactivation";

    settings->appDeactivated();
    const QVariant cached = readCache();
    ASSERT_EQ(cached.typeId(), QMetaType::QVariantMap);
    EXPECT_EQ(cached.toMap(), with(kDefaults, "addURLToShares", true));
    // The type is checked apart, since a comparison of variants can treat the number 1 like true.
    for (const QVariant& v : cached.toMap())
        EXPECT_EQ(v.typeId(), QMetaType::Bool);

    EXPECT_TRUE(AppSettings::create()->addURLToShares()) << "the next start begins with the cached value";
}

// Failed fetches keep the switches; every activation counts once.
TEST(AppSettings, FailedFetchesKeepTheSwitchesAndStillCount)
{
    TestHttpServer server;
    useServer(server);
    // Two switches differ from their defaults, so a fall back to the defaults would show, as would
    // a reply that was applied.
    writeCache(R"({"mainAdAtTop": false, "enableVideo": true})");
    const auto settings = AppSettings::create();
    const QVariantMap cached = with(with(kDefaults, "mainAdAtTop", false), "enableVideo", true);
    ASSERT_EQ(settings->values(), cached);
    server.setReplySequence(kPath, {json(R"({"mainAdAtTop": true})", 500), json(R"([{"mainAdAtTop": true}])"),
                                    json("not json"), json(R"({"mainAdAtTop": "YES", "enableVideo": null})")});
    const qint32 opened = UserSettings::sharedInstance().numberOfTimesOpened();
    // i also serves as the number of hits before the activation, since each pass sends one
    // request.
    for (int i = 0; i < 4; ++i) {
        activateAndWait(*settings, server, i);
        EXPECT_EQ(settings->values(), cached) << "reply " << i;
    }
    EXPECT_EQ(UserSettings::sharedInstance().numberOfTimesOpened(), opened + 4);

    // A closed port: no reply at all.
    ApplicationServer::setWebRoot(QStringLiteral("http://127.0.0.1:9"));
    settings->appActivated();
    // There is no hit to wait for here, so the main thread just runs its work for half a second.
    waitUntil([] { return false; }, 0.5);
    EXPECT_EQ(settings->values(), cached);
    EXPECT_EQ(UserSettings::sharedInstance().numberOfTimesOpened(), opened + 5);
}

// Which values set a switch: numbers and JSON true/false do; text, null, other
// kinds and anything but a dictionary do not.
TEST(AppSettings, OnlyNumbersSetSwitches)
{
    // The two switches start from opposite values, so a change shows in either direction: 2.5
    // turns the first on and 0 turns the second off.
    struct Case {
        const char* json;
        bool addURLToShares; // after, starting from false
        bool mainAdAtTop;    // after, starting from true
    };
    const Case cases[] = {
        {R"({"addURLToShares": true})", true, true},
        {R"({"addURLToShares": 1, "mainAdAtTop": 0})", true, false},
        {R"({"addURLToShares": 2.5, "mainAdAtTop": false})", true, false},
        {R"({"addURLToShares": "true", "mainAdAtTop": "false"})", false, true},
        {R"({"addURLToShares": null, "mainAdAtTop": [false]})", false, true},
        {R"({"addURLToShares": {"value": true}})", false, true},
        {R"([{"addURLToShares": true}])", false, true},
        {R"({})", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const auto settings = AppSettings::create();
        settings->parseValuesFromServer(platform::Json::read(QByteArray(c.json)));
        EXPECT_EQ(settings->addURLToShares(), c.addURLToShares);
        EXPECT_EQ(settings->mainAdAtTop(), c.mainAdAtTop);
    }
    const auto settings = AppSettings::create();
    settings->parseValuesFromServer(QVariant());
    // A text that holds JSON is not parsed: the method wants a value already read.
    settings->parseValuesFromServer(QStringLiteral("{\"addURLToShares\": true}"));
    EXPECT_EQ(settings->values(), kDefaults);
}

// A cache that cannot be read gives the defaults; one with a bad member keeps
// the default of that member only.
TEST(AppSettings, BadCacheFilesGiveTheDefaults)
{
    // No bytes, JSON that breaks off, and valid JSON that is not a dictionary.
    for (const QByteArray& bytes : {QByteArray(), QByteArray("{\"addURLToShares\": tr"), QByteArray("[true]")}) {
        writeCache(bytes);
        EXPECT_EQ(AppSettings::create()->values(), kDefaults) << bytes.toStdString();
    }
    writeCache(R"({"addURLToShares": "yes", "showExtraAds": true})");
    EXPECT_EQ(AppSettings::create()->values(), with(kDefaults, "showExtraAds", true));
}

// A reply that arrives after its object is gone is dropped.
TEST(AppSettings, ReplyAfterTheObjectIsGoneIsDropped)
{
    TestHttpServer server;
    useServer(server);
    Reply slow = json(R"({"addURLToShares": true})");
    slow.delayMs = 150;
    server.setReply(kPath, slow);
    auto settings = AppSettings::create();
    // The object goes away while the request is under way. The hit is counted on arrival, 150 ms
    // before the answer, so the half second below covers the time in which the reply comes back.
    settings->loadValuesFromServer();
    settings.reset();
    ASSERT_TRUE(waitUntil([&] { return server.hits(kPath) == 1; }));
    waitUntil([] { return false; }, 0.5);
    // A new object reads the cache, so this also shows that the late reply was not saved.
    EXPECT_FALSE(AppSettings::create()->addURLToShares());
}

// The shared instance asks for the phone switches on a phone.
TEST(AppSettings, PhonesAskForTheirOwnSwitches)
{
    TestHttpServer server;
    useServer(server);
    server.setReply(kPath, json(R"({"enableAppFlood": true})"));
    platform::DeviceProfile phone = platform::DeviceProfile::desktop();
    phone.idiom = platform::DeviceProfile::Idiom::Phone;
    phone.screenBounds = QSizeF(375, 667);
    // Set before this test first asks for the shared instance, so its request is made for a phone;
    // without this step the earlier test saw device=ipad.
    platform::DeviceProfile::setCurrent(phone);
    AppSettings& shared = AppSettings::sharedInstance();
    EXPECT_EQ(&shared, &AppSettings::sharedInstance());
    shared.appActivated();
    ASSERT_TRUE(waitUntil([&] { return shared.enableAppFlood(); }));
    EXPECT_EQ(server.log().front().target.rfind("/api/DeviceSettings?device=iphone&_id_=", 0), 0u);
}
