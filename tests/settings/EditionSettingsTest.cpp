/*
 * Checks how the edition settings come together from a shipped JSON file and a user file laid over
 * it. A change on disk shows in current() after a reload(), so the tests write the user file,
 * reload and then compare. Shipped keys and addresses are checked by shape and not by exact value,
 * while the override tests keep a copy of the shipped settings to compare with. The log file is
 * read back to see what a failed read leaves there, and the merge rule is tested by itself on
 * plain maps.
 */
#include "TestSupport.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "settings/EditionSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace inkora;

namespace {

// A failed ASSERT leaves this helper and not the calling test, and needs a void function to do so.
// The file is closed by its destructor, so the contents are on disk before the caller reloads.
void writeUserFile(const QByteArray& contents)
{
    const QString path = EditionSettings::userFilePath();
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(contents);
}

// A log that cannot be opened reads as empty. A check that something is absent would pass on it,
// so pair such a check with one for text that must be there.
QByteArray diagnostics()
{
    QFile f(platform::Log::filePath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Anchoring makes the pattern cover the whole value: "[0-9]+" accepts "12" but refuses "12a".
bool matches(const QString& pattern, const QString& value)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(value).hasMatch();
}

} // namespace

// The shipped file gives every edition setting a value of its kind.
TEST(EditionSettings, ShippedFileFillsEveryValue)
{
    // Settings are shared by the process, so whatever an earlier test loaded is dropped first.
    EditionSettings::reload();
    const EditionSettings s = EditionSettings::current();
    EXPECT_EQ(s.bundleIdentifier, s.product.bundleIdentifier) << "the free product edition by default";
    ASSERT_FALSE(s.product.bundleIdentifier.isEmpty());
    ASSERT_FALSE(s.sibling.bundleIdentifier.isEmpty());
    // An empty prefix matches every string, which is why the sibling's identifier is asserted to
    // be non-empty first.
    EXPECT_FALSE(s.product.bundleIdentifier.startsWith(s.sibling.bundleIdentifier));
    EXPECT_EQ(s.product.storeIdentifiers.keys(), (QStringList{"ads", "free", "pro"}));
    EXPECT_EQ(s.sibling.storeIdentifiers.keys(), (QStringList{"free", "pro"}));

    for (const EditionSettings::Product* p : {&s.product, &s.sibling}) {
        SCOPED_TRACE(p->bundleIdentifier.toStdString());
        for (const QString& id : p->storeIdentifiers)
            EXPECT_TRUE(matches(QStringLiteral("[0-9]+"), id));
        EXPECT_TRUE(p->webRoot.startsWith(QStringLiteral("http")));
        EXPECT_FALSE(p->webRoot.endsWith(QLatin1Char('/')));
        for (const QString& v : {p->appLink, p->appLinkShort, p->supportEmail, p->facebookWebPage, p->facebookAppPage,
                                 p->twitterWebPage, p->twitterAppPage, p->iconLink, p->socialNetworkAppId, p->imagePinningClientId})
            EXPECT_FALSE(v.isEmpty());
        EXPECT_TRUE(matches(QStringLiteral("[A-Z0-9]{20}"), p->analyticsKey));
        EXPECT_TRUE(matches(QStringLiteral("[A-Za-z0-9]{50}"), p->blogConsumerKey));
        EXPECT_TRUE(matches(QStringLiteral("[A-Za-z0-9]{50}"), p->blogConsumerSecret));
        EXPECT_TRUE(matches(QStringLiteral("[a-z0-9]{15}"), p->fileHostingAppKey));
        EXPECT_TRUE(matches(QStringLiteral("[a-z0-9]{15}"), p->fileHostingAppSecret));
        EXPECT_TRUE(matches(QStringLiteral("[0-9a-f]{32}"), p->photoHostingApiKey));
        EXPECT_TRUE(matches(QStringLiteral("[0-9a-f]{16}"), p->photoHostingApiSecret));
    }
    EXPECT_FALSE(s.product.instagramAppPage.isEmpty());
    EXPECT_FALSE(s.product.instagramWebPage.isEmpty());

    EXPECT_FALSE(s.installConversion.host.isEmpty());
    EXPECT_TRUE(matches(QStringLiteral("[0-9]+"), s.installConversion.accountId));
    EXPECT_FALSE(s.installConversion.labels.value(QStringLiteral("free")).isEmpty());
    EXPECT_FALSE(s.installConversion.labels.value(QStringLiteral("pro")).isEmpty());
    EXPECT_FALSE(s.ratingStore.host.isEmpty());
    EXPECT_FALSE(s.ratingStore.affiliateId.isEmpty());
}

// The user's file is laid over the shipped one member by member.
TEST(EditionSettings, UserFileOverridesMemberByMember)
{
    EditionSettings::reload();
    const EditionSettings shipped = EditionSettings::current();
    // Four cases in one file: a plain replacement, a nested object with one of its members, a
    // number where text is expected, and a text where an object is expected.
    writeUserFile(R"({"bundleIdentifier": "com.pictavo.appfree",
                      "product": {"webRoot": "http://127.0.0.1:9", "blogService": {"consumerKey": "K"},
                                  "analyticsKey": 12},
                      "ratingStore": "not an object"})");
    EXPECT_EQ(EditionSettings::current().bundleIdentifier, shipped.bundleIdentifier) << "read once until reloaded";
    EditionSettings::reload();
    const EditionSettings s = EditionSettings::current();
    EXPECT_EQ(s.bundleIdentifier, QStringLiteral("com.pictavo.appfree"));
    EXPECT_EQ(s.product.webRoot, QStringLiteral("http://127.0.0.1:9"));
    EXPECT_EQ(s.product.blogConsumerKey, QStringLiteral("K"));
    EXPECT_EQ(s.product.blogConsumerSecret, shipped.product.blogConsumerSecret) << "its sibling member stays";
    EXPECT_EQ(s.product.appLink, shipped.product.appLink);
    // The wrong kind of value still overrides: 12 leaves the key empty and does not fall back to
    // the shipped one.
    EXPECT_TRUE(s.product.analyticsKey.isEmpty()) << "a number is not a key";
    EXPECT_TRUE(s.ratingStore.host.isEmpty()) << "a text replaces the object";
    EXPECT_EQ(s.sibling.blogConsumerKey, shipped.sibling.blogConsumerKey);
}

TEST(EditionSettings, UserFileLivesInTheConfigFolder)
{
    EXPECT_EQ(EditionSettings::userFilePath(), test::home() + QStringLiteral("/config/edition.json"));
    EXPECT_TRUE(QFileInfo::exists(EditionSettings::shippedFilePath()));
}

// A broken user file leaves the shipped values; the log names the file, never a value.
TEST(EditionSettings, UnreadableUserFileIsNamedButNoValueIsLogged)
{
    // Both closing braces are missing, so the parse fails although the key itself is complete. The
    // whole file is then ignored, the readable part included.
    writeUserFile("{\"product\": {\"analyticsKey\": \"SECRETSECRETSECRET00\"");
    EditionSettings::reload();
    const EditionSettings s = EditionSettings::current();
    EXPECT_FALSE(s.product.analyticsKey.isEmpty());
    EXPECT_NE(s.product.analyticsKey, QStringLiteral("SECRETSECRETSECRET00"));
    const QByteArray log = diagnostics();
    EXPECT_TRUE(log.contains(EditionSettings::userFilePath().toUtf8())) << log.toStdString();
    EXPECT_FALSE(log.contains("SECRETSECRETSECRET00"));
    // The shipped key must stay out of the log as well, not just the user's.
    EXPECT_FALSE(log.contains(s.product.analyticsKey.toUtf8()));

    // This is valid JSON, but an array at the top has no members to lay over the shipped ones, so
    // the shipped key stays.
    writeUserFile("[1, 2]");
    EditionSettings::reload();
    EXPECT_EQ(EditionSettings::current().product.analyticsKey, s.product.analyticsKey);
}

TEST(EditionSettings, MergeKeepsNestedMembersAndReplacesOthers)
{
    // Under "a" both sides are maps, so they are merged level by level: x stays 1, p stays 1, q
    // goes from 2 to 3 and z is added. Under "b" a number meets a map, so the overlay's value
    // replaces it whole.
    const QVariantMap base{{"a", QVariantMap{{"x", 1}, {"y", QVariantMap{{"p", 1}, {"q", 2}}}}}, {"b", 1}};
    const QVariantMap overlay{{"a", QVariantMap{{"y", QVariantMap{{"q", 3}}}, {"z", 4}}}, {"b", QVariantMap{{"c", 1}}}};
    const QVariantMap expected{{"a", QVariantMap{{"x", 1}, {"y", QVariantMap{{"p", 1}, {"q", 3}}}, {"z", 4}}},
                               {"b", QVariantMap{{"c", 1}}}};
    EXPECT_EQ(EditionSettings::merged(base, overlay), expected);
}
