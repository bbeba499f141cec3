/*
 * Loads the edition settings from two JSON files and keeps the result for the whole process. The
 * shipped file is the base and the user's file is laid over it key by key; the merged map is then
 * turned into typed fields, where missing entries become empty text. The first call to current()
 * does this work and later calls return copies of the stored result, until reload() replaces it.
 * One mutex guards that stored result.
 */
#include "settings/EditionSettings.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "base/Typed.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <mutex>
#include <optional>

namespace inkora {

namespace {

// Guards loadedSettings(). It is not recursive, so nothing that runs while the settings load under
// it may call current().
std::mutex& settingsMutex()
{
    static std::mutex m;
    return m;
}

// Empty until the first load. Callers must hold settingsMutex() while they use the reference.
std::optional<EditionSettings>& loadedSettings()
{
    static std::optional<EditionSettings> s;
    return s;
}

// The object of a settings file; an empty map when the file is missing. A file
// that exists but does not hold an object is named in the log (its contents never).
QVariantMap readSettingsFile(const QString& path)
{
    QFile f(path);
    // A missing file is not logged here, because the user's file is optional; readFiles() reports
    // a missing shipped file itself.
    if (!f.exists())
        return {};
    if (!f.open(QIODevice::ReadOnly)) {
        INKORA_LOG(QStringLiteral("Edition settings file %1 could not be opened").arg(path));
        return {};
    }
    const QVariant object = platform::Json::read(f.readAll());
    // Valid JSON of another kind, such as a list, is rejected as well, since the merge works only
    // on objects.
    if (!isKindOf(object, ValueClass::Dictionary)) {
        INKORA_LOG(QStringLiteral("Edition settings file %1 does not hold a JSON object").arg(path));
        return {};
    }
    return object.toMap();
}

// A missing key gives empty text, so callers cannot tell it from an entry that is present but
// empty.
QString text(const QVariantMap& map, const QString& key)
{
    return stringForKeyNil(map, key).value_or(QString());
}

// A missing group gives an empty map, so nested values can be read in one chain without checking
// first that the group exists.
QVariantMap object(const QVariantMap& map, const QString& key)
{
    return dictionaryForKeyNil(map, key).value_or(QVariantMap());
}

// Keeps only the entries that have a text value; the others are dropped without a log line and do
// not spoil the rest of the table.
QMap<QString, QString> textTable(const QVariantMap& map)
{
    QMap<QString, QString> table;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        if (const auto v = stringForKeyNil(map, it.key()))
            table.insert(it.key(), *v);
    return table;
}

// Flattens the nested service groups of one program into plain fields. It serves the product and
// the sibling alike, so a field added here is read for both.
EditionSettings::Product productFromVariant(const QVariantMap& m)
{
    EditionSettings::Product p;
    p.bundleIdentifier = text(m, QStringLiteral("bundleIdentifier"));
    p.storeIdentifiers = textTable(object(m, QStringLiteral("storeIdentifiers")));
    p.appLink = text(m, QStringLiteral("appLink"));
    p.appLinkShort = text(m, QStringLiteral("appLinkShort"));
    p.supportEmail = text(m, QStringLiteral("supportEmail"));
    p.webRoot = text(m, QStringLiteral("webRoot"));
    p.facebookWebPage = text(m, QStringLiteral("facebookWebPage"));
    p.facebookAppPage = text(m, QStringLiteral("facebookAppPage"));
    p.twitterWebPage = text(m, QStringLiteral("twitterWebPage"));
    p.twitterAppPage = text(m, QStringLiteral("twitterAppPage"));
    p.instagramWebPage = text(m, QStringLiteral("instagramWebPage"));
    p.instagramAppPage = text(m, QStringLiteral("instagramAppPage"));
    p.iconLink = text(m, QStringLiteral("iconLink"));
    p.stylusStoreLink = text(m, QStringLiteral("stylusStoreLink"));
    p.analyticsKey = text(m, QStringLiteral("analyticsKey"));
    const QVariantMap blog = object(m, QStringLiteral("blogService"));
    p.blogConsumerKey = text(blog, QStringLiteral("consumerKey"));
    p.blogConsumerSecret = text(blog, QStringLiteral("consumerSecret"));
    const QVariantMap files = object(m, QStringLiteral("fileHostingService"));
    p.fileHostingAppKey = text(files, QStringLiteral("appKey"));
    p.fileHostingAppSecret = text(files, QStringLiteral("appSecret"));
    p.fileHostingRedirectURL = text(files, QStringLiteral("redirectURL"));
    const QVariantMap photos = object(m, QStringLiteral("photoHostingService"));
    p.photoHostingApiKey = text(photos, QStringLiteral("apiKey"));
    p.photoHostingApiSecret = text(photos, QStringLiteral("apiSecret"));
    p.socialNetworkAppId = text(object(m, QStringLiteral("socialNetwork")), QStringLiteral("appId"));
    p.socialNetworkRedirectURL = text(object(m, QStringLiteral("socialNetwork")), QStringLiteral("redirectURL"));
    p.imagePinningClientId = text(object(m, QStringLiteral("imagePinningService")), QStringLiteral("clientId"));
    const QVariantMap sharing = object(m, QStringLiteral("photoSharingService"));
    p.photoSharingClientId = text(sharing, QStringLiteral("clientId"));
    p.photoSharingRedirectURL = text(sharing, QStringLiteral("redirectURL"));
    return p;
}

} // namespace

QString EditionSettings::shippedFilePath()
{
    return platform::Paths::join(platform::Paths::resources(), QStringLiteral("editions/editions.json"));
}

// With a program home folder the file is config/edition.json inside it; otherwise it is
// inkora/edition.json in the user's general configuration folder.
QString EditionSettings::userFilePath()
{
    const QString home = platform::Paths::home();
    const QString folder = !home.isEmpty()
                               ? platform::Paths::join(home, QStringLiteral("config"))
                               : platform::Paths::join(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
                                                       QStringLiteral("inkora"));
    return platform::Paths::join(folder, QStringLiteral("edition.json"));
}

// Neither input is changed. Laying {product: {webRoot: c}} over {product: {appLink: a, webRoot:
// b}} gives {product: {appLink: a, webRoot: c}}: the link survives because objects are merged and
// not replaced.
QVariantMap EditionSettings::merged(const QVariantMap& base, const QVariantMap& overlay)
{
    QVariantMap out = base;
    for (auto it = overlay.constBegin(); it != overlay.constEnd(); ++it) {
        const auto below = out.constFind(it.key());
        // Only two objects are merged, at any depth. In every other case, lists included, the
        // overlay's value takes the place of the whole value below. An overlay can therefore
        // replace a value but not remove its key.
        if (below != out.constEnd() && isKindOf(*below, ValueClass::Dictionary) && isKindOf(*it, ValueClass::Dictionary))
            out.insert(it.key(), merged(below->toMap(), it->toMap()));
        else
            out.insert(it.key(), *it);
    }
    return out;
}

// The user's file is the overlay, so its values win over the shipped ones. If either file cannot
// be used it counts as empty and the other still applies.
QVariantMap EditionSettings::readFiles()
{
    const QString shipped = shippedFilePath();
    if (!QFileInfo::exists(shipped))
        INKORA_LOG(QStringLiteral("Edition settings file %1 is missing").arg(shipped));
    return merged(readSettingsFile(shipped), readSettingsFile(userFilePath()));
}

EditionSettings EditionSettings::fromVariant(const QVariantMap& map)
{
    EditionSettings s;
    // The identifier of the installed program, separate from the base identifiers inside the
    // product and sibling groups. It falls back to the product's base below, so the product has to
    // be read first.
    s.bundleIdentifier = text(map, QStringLiteral("bundleIdentifier"));
    s.product = productFromVariant(object(map, QStringLiteral("product")));
    s.sibling = productFromVariant(object(map, QStringLiteral("sibling")));
    // Unless configured otherwise, the installed program is the free product edition.
    if (s.bundleIdentifier.isEmpty())
        s.bundleIdentifier = s.product.bundleIdentifier;
    const QVariantMap conversion = object(map, QStringLiteral("installConversion"));
    s.installConversion.host = text(conversion, QStringLiteral("host"));
    s.installConversion.accountId = text(conversion, QStringLiteral("accountId"));
    s.installConversion.labels = textTable(object(conversion, QStringLiteral("labels")));
    // The service groups at the top level hold hosts and addresses shared by both programs. Groups
    // of the same name inside a product hold that program's own keys, so a value placed at the
    // wrong level is not found.
    const QVariantMap blog = object(map, QStringLiteral("blogService"));
    s.blogService.webHost = text(blog, QStringLiteral("webHost"));
    s.blogService.apiHost = text(blog, QStringLiteral("apiHost"));
    s.blogService.cookieDomain = text(blog, QStringLiteral("cookieDomain"));
    const QVariantMap sharing = object(map, QStringLiteral("photoSharingService"));
    s.photoSharingService.authorizationURL = text(sharing, QStringLiteral("authorizationURL"));
    s.photoSharingService.apiHost = text(sharing, QStringLiteral("apiHost"));
    s.photoSharingService.cookieDomain = text(sharing, QStringLiteral("cookieDomain"));
    const QVariantMap hosting = object(map, QStringLiteral("photoHostingService"));
    s.photoHostingService.webHost = text(hosting, QStringLiteral("webHost"));
    s.photoHostingService.apiHost = text(hosting, QStringLiteral("apiHost"));
    s.photoHostingService.cookieDomain = text(hosting, QStringLiteral("cookieDomain"));
    const QVariantMap fileHosting = object(map, QStringLiteral("fileHostingService"));
    s.fileHostingService.authorizationURL = text(fileHosting, QStringLiteral("authorizationURL"));
    s.fileHostingService.apiHost = text(fileHosting, QStringLiteral("apiHost"));
    s.fileHostingService.contentHost = text(fileHosting, QStringLiteral("contentHost"));
    s.fileHostingService.cookieDomain = text(fileHosting, QStringLiteral("cookieDomain"));
    const QVariantMap social = object(map, QStringLiteral("socialNetworkService"));
    s.socialNetworkService.dialogURL = text(social, QStringLiteral("dialogURL"));
    s.socialNetworkService.graphHost = text(social, QStringLiteral("graphHost"));
    s.socialNetworkService.cookieDomain = text(social, QStringLiteral("cookieDomain"));
    const QVariantMap store = object(map, QStringLiteral("ratingStore"));
    s.ratingStore.host = text(store, QStringLiteral("host"));
    s.ratingStore.affiliateId = text(store, QStringLiteral("affiliateId"));
    return s;
}

// The lock is held while the files are read, so threads that arrive during the first load wait for
// it and the files are read once. The result is a copy, which a later reload() does not change.
EditionSettings EditionSettings::current()
{
    std::lock_guard lock(settingsMutex());
    auto& s = loadedSettings();
    if (!s)
        s = fromVariant(readFiles());
    return *s;
}

// Reads the files before taking the lock, so other threads keep getting the old settings
// meanwhile. Values that AppConstants has already taken from the old settings do not follow the
// reload.
void EditionSettings::reload()
{
    EditionSettings fresh = fromVariant(readFiles());
    std::lock_guard lock(settingsMutex());
    loadedSettings() = std::move(fresh);
}

} // namespace inkora

