/*
 * Checks what a program start does with the chosen edition: the constants it fills, the theme it
 * stores, the install-conversion request and the migration of stored colour indexes. useEdition()
 * writes the edition file, reloads it and clears the earlier set-up, after which
 * AppStartup::setup() plays one start of the program. It does not clear the stored defaults, so a
 * test can play several starts in a row. Values that a migration should act on have to be stored
 * before setup() or handleNewVersion() runs. Conversion requests go to a local TestHttpServer or
 * to a closed port, and settle() gives them time to arrive.
 */
#include "TestSupport.h"
#include "services/TestHttpServer.h"

#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Defaults.h"
#include "platform/foundation/Json.h"
#include "base/Analytics.h"
#include "services/ApplicationServer.h"
#include "services/HttpRequest.h"
#include "services/AppStartup.h"
#include "settings/AppConstants.h"
#include "settings/EditionSettings.h"
#include "settings/Kudoset.h"
#include "settings/UserSettings.h"
#include "base/FreeFunctions.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <thread>

using namespace inkora;
using inkora::test::TestHttpServer;
using inkora::test::waitUntil;
using platform::Defaults;

namespace {

const QString kFree = QStringLiteral("com.inkora.app");
const QString kPro = QStringLiteral("com.inkora.apppro");
const QString kAds = QStringLiteral("com.inkora.appads");
const QString kSiblingPro = QStringLiteral("com.pictavo.apppro");
const QString kSiblingFree = QStringLiteral("com.pictavo.appfree");
// Must equal the request's path to the last slash, since hits() compares whole paths without the
// query.
const std::string kConversionPath = "/pagead/conversion/1000000901/";

// Installs the program as `bundle` (the user's edition file), with more members
// laid over the shipped settings, and forgets an earlier set-up (a new process).
// Unless given, install conversions go to a closed port on the loopback.
void useEdition(const QString& bundle, QVariantMap more = {})
{
    more.insert(QStringLiteral("bundleIdentifier"), bundle);
    if (!more.contains(QStringLiteral("installConversion")))
        more.insert(QStringLiteral("installConversion"), QVariantMap{{QStringLiteral("host"), QStringLiteral("http://127.0.0.1:9")}});
    const QString path = EditionSettings::userFilePath();
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(*platform::Json::write(more));
    // Closed before reload(), so that the bytes are in the file when it is read again.
    f.close();
    EditionSettings::reload();
    AppConstants::resetForTesting();
    ApplicationServer::setWebRoot(QString());
}

QVariantMap conversionTo(const TestHttpServer& server)
{
    // useEdition() keeps a host it is given, so this one takes the place of the closed port. The
    // server must already exist, because its port goes into the edition file.
    return {{QStringLiteral("installConversion"),
             QVariantMap{{QStringLiteral("host"), QStringLiteral("http://127.0.0.1:%1").arg(server.port())}}}};
}

// Waits until the conversion requests expected so far have arrived, and a little
// longer, so that one more would have arrived too.
void settle(const TestHttpServer& server, int expectedHits)
{
    // With 0 expected hits this returns at once, and the 100 ms after it are the whole check that
    // nothing arrives. A timeout is not reported here: the caller compares the hit count
    // afterwards.
    waitUntil([&] { return server.hits(kConversionPath) >= expectedHits; }, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    test::runPending();
}

// The indexes of the eleven colour settings the migration moves, in their order.
QList<qint64> colourIndexes()
{
    const UserSettings& s = UserSettings::sharedInstance();
    return {s.brushColor().selectedIndex(),      s.fillColor().selectedIndex(),          s.sprayColor().selectedIndex(),
            s.chalkColor().selectedIndex(),      s.fontFillColor().selectedIndex(),      s.fontOutlineColor().selectedIndex(),
            s.fontBackgroundColor().selectedIndex(), s.fontBorderColor().selectedIndex(), s.collageColor().selectedIndex(),
            s.shapeOutlineColor().selectedIndex(), s.shapeFillColor().selectedIndex()};
}

// Takes the indexes in the order colourIndexes() gives them and needs eleven, v[0] to v[10]. Each
// colour is copied, changed and handed back to its setter, so the rest of the colour stays as it
// was.
void setColourIndexes(const QList<qint64>& v)
{
    UserSettings& s = UserSettings::sharedInstance();
    const auto with = [](SelectedColor c, qint64 i) {
        c.setSelectedIndex(i);
        return c;
    };
    s.setBrushColor(with(s.brushColor(), v[0]));
    s.setFillColor(with(s.fillColor(), v[1]));
    s.setSprayColor(with(s.sprayColor(), v[2]));
    s.setChalkColor(with(s.chalkColor(), v[3]));
    s.setFontFillColor(with(s.fontFillColor(), v[4]));
    s.setFontOutlineColor(with(s.fontOutlineColor(), v[5]));
    s.setFontBackgroundColor(with(s.fontBackgroundColor(), v[6]));
    s.setFontBorderColor(with(s.fontBorderColor(), v[7]));
    s.setCollageColor(with(s.collageColor(), v[8]));
    s.setShapeOutlineColor(with(s.shapeOutlineColor(), v[9]));
    s.setShapeFillColor(with(s.shapeFillColor(), v[10]));
}

// The migration's effect on a list as a plain rule: 1 becomes 0 and 0 stays 0, so kSomeIndexes
// turns into 2, 3, 0, 0, 3, 1, 0, 0, 1, 2, 4.
QList<qint64> minusOneFromPositive(QList<qint64> v)
{
    for (qint64& i : v)
        if (i >= 1)
            --i;
    return v;
}

const QList<qint64> kSomeIndexes{3, 4, 0, 1, 4, 2, 1, 0, 2, 3, 5};

} // namespace

// Nothing in this test resets the constants or runs setup(), so it counts on finding them not yet
// filled.
TEST(AppConstants, EverythingIsEmptyBeforeSetup)
{
    EXPECT_FALSE(AppConstants::isSetUp());
    EXPECT_TRUE(AppConstants::appName().isEmpty());
    EXPECT_TRUE(AppConstants::appWebAPI().isEmpty());
    EXPECT_FALSE(AppConstants::appShowAboutLink());
    EXPECT_EQ(AppConstants::appThemeDefault(), 0);
    EXPECT_FALSE(AppConstants::newVersion());
}

// First start of the free edition: analytics, the install-conversion request, a
// new version with nothing to migrate, and the edition's theme.
TEST(AppConstants, FreeEditionFirstStart)
{
    TestHttpServer server;
    useEdition(kFree, conversionTo(server));
    const EditionSettings::Product p = EditionSettings::current().product;
    // -1 stands for no theme chosen yet; setup() replaces it by the edition's default, which is 3
    // here.
    ASSERT_EQ(UserSettings::sharedInstance().currentTheme(), -1);
    setColourIndexes(kSomeIndexes);

    AppStartup::setup();

    EXPECT_TRUE(AppConstants::isSetUp());
    EXPECT_EQ(AppConstants::bundleIdentifier(), kFree);
    EXPECT_FALSE(AppConstants::appIsPictavo());
    EXPECT_EQ(AppConstants::appName(), QStringLiteral("Inkora"));
    EXPECT_EQ(AppConstants::appLink(), p.appLink);
    EXPECT_EQ(AppConstants::appLinkShort(), p.appLinkShort);
    EXPECT_EQ(AppConstants::appSupportEmail(), p.supportEmail);
    EXPECT_EQ(AppConstants::appFontsPath(), QStringLiteral("/Apps/Inkora/fonts"));
    EXPECT_TRUE(AppConstants::appAllowThemeChange());
    EXPECT_TRUE(AppConstants::appAllowTutorial());
    EXPECT_EQ(AppConstants::appThemeDefault(), 3);
    EXPECT_EQ(AppConstants::appWebLink(), p.webRoot);
    EXPECT_EQ(AppConstants::appWebRoot(), p.webRoot);
    EXPECT_EQ(AppConstants::appWebAPI(), p.webRoot + QStringLiteral("/api/"));
    EXPECT_EQ(AppConstants::appFacebookWebPage(), p.facebookWebPage);
    EXPECT_EQ(AppConstants::appFacebookAppPage(), p.facebookAppPage);
    EXPECT_EQ(AppConstants::appInstagramAppPage(), p.instagramAppPage);
    EXPECT_EQ(AppConstants::appInstagramWebPage(), p.instagramWebPage);
    EXPECT_EQ(AppConstants::appTwitterWebPage(), p.twitterWebPage);
    EXPECT_EQ(AppConstants::appTwitterAppPage(), p.twitterAppPage);
    EXPECT_EQ(AppConstants::appIconLink(), p.iconLink);
    EXPECT_TRUE(AppConstants::appShowAboutLink());
    EXPECT_EQ(AppConstants::appMultiPeerServiceType(), QStringLiteral("veltmarkkr"));
    EXPECT_EQ(AppConstants::appId(), p.storeIdentifiers.value(QStringLiteral("free")));
    EXPECT_EQ(Kudoset::appId(), AppConstants::appId());

    const AppConstants::ServiceCredentials k = AppConstants::serviceCredentials();
    EXPECT_EQ(k.analyticsKey, p.analyticsKey);
    EXPECT_EQ(k.blogConsumerKey, p.blogConsumerKey);
    EXPECT_EQ(k.blogConsumerSecret, p.blogConsumerSecret);
    EXPECT_EQ(k.blogCallback, p.webRoot + QStringLiteral("/OAuthCallback"));
    EXPECT_EQ(k.blogKeychainSuffix, QString());
    EXPECT_EQ(k.photoHostingCallback, k.blogCallback);
    EXPECT_EQ(k.photoHostingKeychainSuffix, QStringLiteral("Inkora"));
    EXPECT_EQ(k.fileHostingAppSecret, p.fileHostingAppSecret);
    EXPECT_EQ(k.photoHostingApiSecret, p.photoHostingApiSecret);

    // What the HTTP layer and the shared settings were given.
    EXPECT_EQ(AppGroupName(), QStringLiteral("group.com.inkora.app"));
    EXPECT_EQ(ApplicationServer::webRoot(), p.webRoot);
    EXPECT_EQ(HttpRequest::userAgentParts().name, QStringLiteral("Inkora"));
    EXPECT_EQ(HttpRequest::userAgentParts().shortVersion, QStringLiteral("5.0"));
    EXPECT_TRUE(Analytics::isStarted());

    // Only newVersion changes: there is no previous version to migrate from.
    EXPECT_TRUE(AppConstants::newVersion());
    EXPECT_EQ(colourIndexes(), kSomeIndexes);
    EXPECT_EQ(UserSettings::sharedInstance().currentTheme(), 3);
    EXPECT_EQ(Defaults::standard().integerForKey(Kudoset::kUseCountKey), 1);

    // The request runs beside the test, so its arrival has to be waited for; once the hit is
    // counted, the log has its entry.
    ASSERT_TRUE(waitUntil([&] { return server.hits(kConversionPath) == 1; }));
    const test::RecordedRequest r = server.log().front();
    EXPECT_EQ(r.method, "GET");
    const std::string muid = AppConstants::md5String(QStringLiteral("00000000-0000-0000-0000-000000000000")).toStdString();
    EXPECT_EQ(r.target, kConversionPath + "?label=inkoraFreeInstall&muid=" + muid + "&bundleid=com.inkora.app&idtype=idfa&lat=1");

    // A second call changes nothing.
    UserSettings::sharedInstance().setCurrentTheme(-1);
    // The constants are not reset, so this call does none of a start's work: the theme stays -1
    // instead of becoming 3, and the use count stays 1.
    AppStartup::setup();
    settle(server, 1);
    EXPECT_EQ(server.hits(kConversionPath), 1);
    EXPECT_EQ(UserSettings::sharedInstance().currentTheme(), -1);
    EXPECT_EQ(Defaults::standard().integerForKey(Kudoset::kUseCountKey), 1);
}

// The request goes out at each of the first two starts of the free and pro
// editions, never from the ads edition or the sibling.
TEST(AppConstants, InstallConversionOnlyFromFreeAndProAtTheFirstTwoStarts)
{
    struct Case {
        QString bundle;
        std::string label; // empty: no request
    };
    const Case cases[] = {{kFree, "inkoraFreeInstall"}, {kPro, "inkoraProInstall"}, {kAds, ""},
                          {kSiblingPro, ""},            {kSiblingFree, ""},         {QStringLiteral("org.example.other"), ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bundle.toStdString());
        // A new server begins with an empty log, and without stored versions the edition begins
        // like a fresh install, so the starts below are its first, second and third.
        TestHttpServer server;
        Defaults::standard().remove(Kudoset::kCurrentVersionKey);
        Defaults::standard().remove(Kudoset::kPreviousVersionKey);
        const int sends = c.label.empty() ? 0 : 2;
        for (int start = 1; start <= 3; ++start) {
            // Plays the next start of the same install: the set-up is cleared while the stored
            // values stay. For kFree the hits after the three starts are 1, 2 and 2; for kAds they
            // stay 0.
            useEdition(c.bundle, conversionTo(server));
            AppStartup::setup();
            const bool expected = start <= sends;
            EXPECT_EQ(AppStartup::installConversionRequest() != nullptr, expected) << "start " << start;
            // The address depends on the edition alone and is still there at the third start; the
            // request object depends on the start as well.
            EXPECT_EQ(AppStartup::installConversionURL().isEmpty(), sends == 0);
            settle(server, std::min(start, sends));
            EXPECT_EQ(server.hits(kConversionPath), std::min(start, sends)) << "start " << start;
        }
        if (sends) {
            const std::string target = server.log().front().target;
            EXPECT_NE(target.find("label=" + c.label + "&"), std::string::npos) << target;
            // The closing & keeps a longer value from passing: without it, com.inkora.app would
            // also be found in com.inkora.apppro.
            EXPECT_NE(target.find("&bundleid=" + c.bundle.toStdString() + "&"), std::string::npos) << target;
        }
        // Counts requests of all paths, so one sent to another path of this server would show.
        EXPECT_EQ(server.totalHits(), std::min(3, sends));
    }
}

// First start of the sibling's free edition: its own column, theme 1, no request.
TEST(AppConstants, SiblingFreeEditionFirstStart)
{
    TestHttpServer server;
    useEdition(kSiblingFree, conversionTo(server));
    const EditionSettings::Product p = EditionSettings::current().sibling;
    AppStartup::setup();

    EXPECT_TRUE(AppConstants::appIsPictavo());
    EXPECT_EQ(AppConstants::appName(), QStringLiteral("Pictavo"));
    EXPECT_EQ(AppConstants::appFontsPath(), QStringLiteral("/Apps/Pictavo/fonts"));
    EXPECT_FALSE(AppConstants::appAllowThemeChange());
    EXPECT_FALSE(AppConstants::appAllowTutorial());
    EXPECT_FALSE(AppConstants::appShowAboutLink());
    EXPECT_EQ(AppConstants::appThemeDefault(), 1);
    EXPECT_EQ(AppConstants::appWebAPI(), p.webRoot + QStringLiteral("/api/"));
    EXPECT_TRUE(AppConstants::appInstagramAppPage().isEmpty());
    EXPECT_TRUE(AppConstants::appInstagramWebPage().isEmpty());
    EXPECT_EQ(AppConstants::appTwitterAppPage(), p.twitterAppPage);
    EXPECT_EQ(AppConstants::appMultiPeerServiceType(), QStringLiteral("veltmarkpv"));
    EXPECT_EQ(AppConstants::appId(), p.storeIdentifiers.value(QStringLiteral("free")));
    EXPECT_EQ(AppConstants::serviceCredentials().analyticsKey, p.analyticsKey);
    EXPECT_EQ(AppConstants::serviceCredentials().blogKeychainSuffix, QStringLiteral("Pictavo"));
    EXPECT_EQ(AppConstants::serviceCredentials().photoHostingKeychainSuffix, QStringLiteral("Pictavo"));
    EXPECT_EQ(AppGroupName(), QStringLiteral("group.com.inkora.app")) << "the product's group, for the sibling too";
    EXPECT_EQ(ApplicationServer::webRoot(), p.webRoot);
    EXPECT_EQ(HttpRequest::userAgentParts().name, QStringLiteral("Pictavo"));
    EXPECT_EQ(Kudoset::rateText(), QStringLiteral("Rate Pictavo"));
    EXPECT_TRUE(Analytics::isStarted());

    EXPECT_TRUE(AppConstants::newVersion());
    EXPECT_EQ(UserSettings::sharedInstance().currentTheme(), 1);
    // A new version alone does not bring a request: newVersion() is true here, as at the product's
    // first start, yet this edition sends nothing.
    EXPECT_EQ(AppStartup::installConversionRequest(), nullptr);
    settle(server, 0);
    EXPECT_EQ(server.totalHits(), 0);
}

// An identifier of neither product fills nothing and starts nothing.
TEST(AppConstants, OtherBundleIdentifierFillsNothing)
{
    useEdition(QStringLiteral("org.example.other"));
    AppStartup::setup();
    // Tells that setup() ran, not that the identifier was known.
    EXPECT_TRUE(AppConstants::isSetUp());
    EXPECT_FALSE(AppConstants::appIsPictavo());
    for (const QString& v : {AppConstants::appName(), AppConstants::appLink(), AppConstants::appSupportEmail(),
                             AppConstants::appFontsPath(), AppConstants::appWebRoot(), AppConstants::appWebAPI(),
                             AppConstants::appMultiPeerServiceType(), AppConstants::appId(),
                             AppConstants::serviceCredentials().analyticsKey, ApplicationServer::webRoot()})
        EXPECT_TRUE(v.isEmpty()) << v.toStdString();
    EXPECT_FALSE(AppConstants::appAllowThemeChange());
    // The about link is hidden for the sibling but not for an unknown edition, so this is true
    // although the product's texts are empty.
    EXPECT_TRUE(AppConstants::appShowAboutLink());
    EXPECT_FALSE(Analytics::isStarted());
    EXPECT_EQ(AppConstants::appThemeDefault(), 0);
    EXPECT_EQ(UserSettings::sharedInstance().currentTheme(), 0);
    // The group is the product's, whatever the edition: a build setting.
    EXPECT_EQ(AppGroupName(), QStringLiteral("group.com.inkora.app"));
}

// An update from 4.8.1 moves each of the eleven indexes that is 1 or more down by
// one, leaves the theme alone, and does so at the first start of 5.0 only.
TEST(AppConstants, UpdateFrom481MigratesOnce)
{
    // Written before setup(), which turns the stored version into the previous one when it differs
    // from the running version, 5.0.
    Defaults::standard().setString(Kudoset::kCurrentVersionKey, QStringLiteral("4.8.1"));
    useEdition(kFree);
    setColourIndexes(kSomeIndexes);
    UserSettings::sharedInstance().setCurrentTheme(2);

    AppStartup::setup();
    EXPECT_TRUE(AppConstants::newVersion());
    EXPECT_EQ(Kudoset::previousVersion(), QStringLiteral("4.8.1"));
    EXPECT_EQ(colourIndexes(), minusOneFromPositive(kSomeIndexes));
    EXPECT_EQ(UserSettings::sharedInstance().currentTheme(), 2);

    // The next start of the same version.
    AppConstants::resetForTesting();
    // With 5.0 now stored as the current version, this start is no update. A second pass would
    // take the fill from 3 to 2, which the comparison below would catch.
    AppStartup::setup();
    EXPECT_FALSE(AppConstants::newVersion());
    EXPECT_EQ(colourIndexes(), minusOneFromPositive(kSomeIndexes));
}

// The migration by previous version, compared part by part as numbers.
TEST(AppConstants, MigrationByPreviousVersion)
{
    // An empty previous means that the key is removed. As text, 4.10 would sort before 4.9 and
    // 1.10 before 1.6.3, and those rows would then migrate; their unchanged indexes show that the
    // parts are compared as numbers.
    struct Case {
        QString bundle;
        QString previous;
        qint64 fontFill, fill, brush, outline; // indexes after (before: 4, 4, 3, 0)
        qint64 theme;                          // before: 2
    };
    // The free rows show three steps. From 4.6 the text fill goes up by one; from 4.6 and 4.7.5
    // the fill goes up and the theme changes from 2 to 3; from these and 4.8.1 the indexes of 1 or
    // more then go down. So 4.6 takes both fills from 4 to 5 and back to 4, and the brush from 3
    // to 2. The sibling has its own limits: 1.6.3 moves the indexes down, 1.10 and 4.6 do not, and
    // its theme becomes 1 in all its rows.
    const Case cases[] = {
        {kFree, QString(), 4, 4, 3, 0, 2},        // no previous version: nothing
        {kFree, QStringLiteral("4.6"), 4, 4, 2, 0, 3}, // text fill up then down, fill up then down
        {kFree, QStringLiteral("4.7.5"), 3, 4, 2, 0, 3},
        {kFree, QStringLiteral("4.8.1"), 3, 3, 2, 0, 2},
        {kFree, QStringLiteral("4.9"), 4, 4, 3, 0, 2},
        {kFree, QStringLiteral("4.10"), 4, 4, 3, 0, 2}, // newer than 4.9
        {kFree, QStringLiteral("10.0"), 4, 4, 3, 0, 2}, // newer than 4.7, 4.8 and 4.9
        {kAds, QStringLiteral("4.6"), 4, 4, 2, 0, 3},
        {kSiblingFree, QString(), 4, 4, 3, 0, 1},
        {kSiblingFree, QStringLiteral("1.6.3"), 3, 3, 2, 0, 1},
        {kSiblingPro, QStringLiteral("1.10"), 4, 4, 3, 0, 1},
        {kSiblingPro, QStringLiteral("4.6"), 4, 4, 3, 0, 1},
    };
    // With the running version already stored, setup() sees no update and migrates nothing, so
    // handleNewVersion() below is the one call that acts on the values.
    Defaults::standard().setString(Kudoset::kCurrentVersionKey, QStringLiteral("5.0"));
    for (const Case& c : cases) {
        SCOPED_TRACE((c.bundle + QLatin1Char(' ') + c.previous).toStdString());
        useEdition(c.bundle);
        AppStartup::setup();
        ASSERT_FALSE(AppConstants::newVersion()) << "the same version as the start before";
        UserSettings& s = UserSettings::sharedInstance();
        // Set after setup(), so that it cannot change them. In the order of colourIndexes() this
        // is brush 3, fill 4, text fill 4 and text outline 0.
        setColourIndexes({3, 4, 3, 3, 4, 0, 0, 0, 0, 0, 0});
        s.setCurrentTheme(2);
        if (c.previous.isEmpty())
            Defaults::standard().remove(Kudoset::kPreviousVersionKey);
        else
            Defaults::standard().setString(Kudoset::kPreviousVersionKey, c.previous);

        // Called directly, it goes by the stored previous version and reports a new version,
        // although setup() has just found none.
        AppConstants::handleNewVersion();
        EXPECT_TRUE(AppConstants::newVersion());
        EXPECT_EQ(s.fontFillColor().selectedIndex(), c.fontFill);
        EXPECT_EQ(s.fillColor().selectedIndex(), c.fill);
        EXPECT_EQ(s.brushColor().selectedIndex(), c.brush);
        EXPECT_EQ(s.fontOutlineColor().selectedIndex(), c.outline);
        EXPECT_EQ(s.currentTheme(), c.theme);
    }
}

// The digest goes into the conversion address as muid, so the case of its letters is part of that
// request.
TEST(AppConstants, Md5StringIsLowerCaseHex)
{
    EXPECT_EQ(AppConstants::md5String(QString()), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_EQ(AppConstants::md5String(QStringLiteral("abc")), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_EQ(AppConstants::md5String(QStringLiteral("00000000-0000-0000-0000-000000000000")),
              QStringLiteral("9f89c84a559f573636a47ff8daed0d33"));
}

// After a start and a save, no key or secret of the edition lies in any file the
// program wrote (settings stores, analytics, diagnostics).
TEST(AppConstants, NoCredentialIsWrittenAnywhere)
{
    useEdition(kFree);
    AppStartup::setup();
    // save() and logEvent() give the stores something to write, and synchronizeAll() comes last so
    // that the files hold it before the search begins.
    UserSettings::sharedInstance().save();
    Analytics::logEvent(QStringLiteral("Test"), QVariantMap{});
    Defaults::synchronizeAll();

    const EditionSettings::Product p = EditionSettings::current().product;
    // An entry must not be empty: contains() is true for an empty text, so the check would fail at
    // the first file.
    const QStringList secrets{p.analyticsKey,       p.blogConsumerKey,       p.blogConsumerSecret, p.fileHostingAppKey,
                              p.fileHostingAppSecret, p.photoHostingApiKey, p.photoHostingApiSecret};
    // The folder of the edition file is left out of the search, because useEdition() itself writes
    // settings there.
    const QString config = QFileInfo(EditionSettings::userFilePath()).path();
    int files = 0;
    QDirIterator it(test::home(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.startsWith(config))
            continue;
        ++files;
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        const QByteArray bytes = f.readAll();
        for (const QString& secret : secrets)
            EXPECT_FALSE(bytes.contains(secret.toUtf8())) << path.toStdString();
    }
    // Without a lower limit, an empty or wrong folder would pass with no file searched.
    EXPECT_GE(files, 3);
}
