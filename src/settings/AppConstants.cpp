/*
 * Works out which program is running from its bundle identifier and serves its fixed values to the
 * rest of the application. Setup builds a complete record from the edition settings and puts it in
 * place in one assignment; the getters then copy single members out under the same mutex. The
 * second start-up step relies on that record, because it passes on the store identifier and picks
 * the theme and the colour migration by program, so setupConstants() must run before
 * finishSetup(). The app-group functions at the end sit outside the application-only section and
 * read the edition settings directly, not the record.
 */
#include "settings/AppConstants.h"

#ifndef INKORA_EXTENSION
#include "settings/EditionSettings.h"
#include "settings/Kudoset.h"
#include "settings/UserSettings.h"
#include "settings/VersionCompare.h"
#include "base/FreeFunctions.h"

#include <QCryptographicHash>
#include <QMap>
#include <QUrlQuery>

#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>

namespace inkora {

namespace {

// The whole state of the class. A filled storeIdentifiers is also the mark that setup has run:
// even an empty table counts as set, which is why it is an optional and not a plain map.
struct Constants {
    std::optional<QMap<QString, QString>> storeIdentifiers; // bundle identifier -> store identifier
    QString bundleIdentifier;
    bool isPictavo = false;
    QString name, link, linkShort, supportEmail, fontsPath;
    bool allowThemeChange = false, allowTutorial = false, showAboutLink = false;
    int themeDefault = 0;
    QString webRoot, webAPI;
    QString facebookWebPage, facebookAppPage, instagramAppPage, instagramWebPage;
    QString twitterWebPage, twitterAppPage, iconLink, stylusStoreLink, multiPeerServiceType, appId;
    bool newVersion = false;
    AppConstants::ServiceCredentials credentials;
    bool isProduct = false;
};

// Guards constants(). It is not recursive, so no getter of this class may be called while it is
// held.
std::mutex& constantsMutex()
{
    static std::mutex m;
    return m;
}

// Callers must hold constantsMutex() while they use the returned reference.
Constants& constants()
{
    static Constants c;
    return c;
}

// Returns a copy made under the lock, so a caller never keeps a reference into the shared record.
// The member pointer lets one function serve every getter.
template <class T>
T read(T Constants::*member)
{
    std::lock_guard lock(constantsMutex());
    return constants().*member;
}

// The editions by name, each with its bundle identifier.
QMap<QString, QString> storeIdentifierTable(const EditionSettings& s)
{
    QMap<QString, QString> table;
    const auto add = [&table](const EditionSettings::Product& p, const QString& edition, const QString& suffix) {
        // Without a base identifier the suffix alone would become a key, such as "pro", so an
        // unconfigured program adds no rows. An edition missing from the settings still gets its
        // row, with an empty store identifier.
        if (!p.bundleIdentifier.isEmpty())
            table.insert(p.bundleIdentifier + suffix, p.storeIdentifiers.value(edition));
    };
    // The free edition of the product has the bare base identifier, while the sibling's free
    // edition carries a suffix. With base B the product's keys are B, Bpro and Bads; with base S
    // the sibling's are Spro and Sfree.
    add(s.product, QStringLiteral("free"), QString());
    add(s.product, QStringLiteral("pro"), QStringLiteral("pro"));
    add(s.product, QStringLiteral("ads"), QStringLiteral("ads"));
    add(s.sibling, QStringLiteral("pro"), QStringLiteral("pro"));
    add(s.sibling, QStringLiteral("free"), QStringLiteral("free"));
    return table;
}

bool beginsWith(const QString& bundleIdentifier, const QString& base)
{
    // Every string starts with an empty one, so without the first test an unconfigured program
    // would match any bundle identifier.
    return !base.isEmpty() && bundleIdentifier.startsWith(base);
}

// The columns of the product and of the sibling.
void fillProduct(Constants& c, const EditionSettings::Product& p, bool pictavo)
{
    // Program-specific choices are made here from the flag, while links and keys come from the
    // settings. The flag must agree with the product passed in, since nothing checks one against
    // the other.
    c.isPictavo = pictavo;
    c.name = pictavo ? QStringLiteral("Pictavo") : QStringLiteral("Inkora");
    c.link = p.appLink;
    c.linkShort = p.appLinkShort;
    c.supportEmail = p.supportEmail;
    c.fontsPath = pictavo ? QStringLiteral("/Apps/Pictavo/fonts") : QStringLiteral("/Apps/Inkora/fonts");
    c.allowThemeChange = !pictavo;
    c.allowTutorial = !pictavo;
    c.themeDefault = pictavo ? 1 : 3;
    c.webRoot = p.webRoot;
    // The paths are appended as they are, here and for the callback below, so the web root has to
    // be configured without a trailing slash.
    c.webAPI = p.webRoot + QStringLiteral("/api/");
    c.facebookWebPage = p.facebookWebPage;
    c.facebookAppPage = p.facebookAppPage;
    // For the sibling both Instagram pages stay empty, even if its settings name them.
    if (!pictavo) {
        c.instagramAppPage = p.instagramAppPage;
        c.instagramWebPage = p.instagramWebPage;
    }
    c.twitterWebPage = p.twitterWebPage;
    c.twitterAppPage = p.twitterAppPage;
    c.iconLink = p.iconLink;
    c.stylusStoreLink = p.stylusStoreLink;
    c.showAboutLink = !pictavo;
    c.multiPeerServiceType = pictavo ? QStringLiteral("veltmarkpv") : QStringLiteral("veltmarkkr");

    AppConstants::ServiceCredentials& k = c.credentials;
    // The blog and photo hosting services share this one callback address.
    const QString callback = p.webRoot + QStringLiteral("/OAuthCallback");
    k.analyticsKey = p.analyticsKey;
    k.blogConsumerKey = p.blogConsumerKey;
    k.blogConsumerSecret = p.blogConsumerSecret;
    k.blogCallback = callback;
    k.blogKeychainSuffix = pictavo ? QStringLiteral("Pictavo") : QString();
    k.fileHostingAppKey = p.fileHostingAppKey;
    k.fileHostingAppSecret = p.fileHostingAppSecret;
    k.photoHostingApiKey = p.photoHostingApiKey;
    k.photoHostingApiSecret = p.photoHostingApiSecret;
    k.photoHostingCallback = callback;
    k.photoHostingKeychainSuffix = pictavo ? QStringLiteral("Pictavo") : QStringLiteral("Inkora");
    k.imagePinningClientId = p.imagePinningClientId;
    k.socialNetworkAppId = p.socialNetworkAppId;
}

using ColorGetter = const SelectedColor& (UserSettings::*)() const;
using ColorSetter = void (UserSettings::*)(const SelectedColor&);

// Shifts a stored colour index by a fixed step when it is at least the given bound; smaller
// indexes are not written back. With bound 2 and step +1, index 1 stays and 2 becomes 3.
void moveIndex(UserSettings& settings, ColorGetter get, ColorSetter set, qint64 atLeast, qint64 by)
{
    // Works on a copy of the whole colour, so that everything but the index is written back
    // unchanged.
    SelectedColor color = (settings.*get)();
    if (color.selectedIndex() < atLeast)
        return;
    color.setSelectedIndex(color.selectedIndex() + by);
    (settings.*set)(color);
}

} // namespace

// The edition is read and the record built without holding the mutex; it is taken only for the
// first test and for the final assignment.
bool AppConstants::setupConstants()
{
    {
        std::lock_guard lock(constantsMutex());
        if (constants().storeIdentifiers)
            return false;
    }
    // Seeds the drand48 family of generators from the clock, so that their sequence differs
    // between starts.
    srand48(static_cast<long>(std::time(nullptr)));

    const EditionSettings edition = EditionSettings::current();
    const QString bundle = edition.bundleIdentifier;
    // Both programs share their settings through the product's group; it must be
    // in place before the user settings are first read below.
    setupAppGroup();

    // A prefix test covers every edition suffix. The product is tried first, so an identifier that
    // begins with both bases counts as the product.
    const bool product = beginsWith(bundle, edition.product.bundleIdentifier);
    const bool sibling = !product && beginsWith(bundle, edition.sibling.bundleIdentifier);
    // Filled locally and published in one step below, so other threads see either the empty record
    // or the finished one, never a half-filled mixture.
    Constants filled;
    filled.storeIdentifiers = storeIdentifierTable(edition);
    filled.bundleIdentifier = bundle;
    // This value holds for a program that is neither the product nor the sibling; fillProduct()
    // overwrites it for those two.
    filled.showAboutLink = true;
    filled.isProduct = product;
    if (product || sibling) {
        fillProduct(filled, product ? edition.product : edition.sibling, sibling);
        // Unlike the prefix test, this lookup needs the exact identifier. A known base with an
        // unlisted suffix gets its names and links but an empty store identifier.
        filled.appId = filled.storeIdentifiers->value(bundle);
    }
    std::lock_guard lock(constantsMutex());
    constants() = filled;
    return true;
}

void AppConstants::finishSetup()
{
    // The store identifier is handed over before the launch is counted. It is empty if
    // setupConstants() has not run.
    Kudoset::setAppId(appId());
    if (Kudoset::appLaunched(true))
        handleNewVersion();

    UserSettings& settings = UserSettings::sharedInstance();
    // A stored theme of -1 means none has been chosen. The test comes after the migration, which
    // may already have set a theme, and leaves any other stored value alone.
    if (settings.currentTheme() == -1)
        settings.setCurrentTheme(appThemeDefault());
}

// Steps run from the oldest version to the newest, because each one expects the indexes the step
// before it left. Coming from 4.6, a font fill index of 2 becomes 3 in the 4.7 step and 2 again in
// the 4.9 step; coming from 4.8, only the last step runs and 2 becomes 1. The steps keep no mark
// of their own, so a second run in the same update would shift the indexes again.
void AppConstants::handleNewVersion()
{
    {
        // The lock ends with this block because appIsPictavo() below takes the same mutex and
        // would otherwise deadlock.
        std::lock_guard lock(constantsMutex());
        constants().newVersion = true;
    }
    const QString previous = Kudoset::previousVersion();
    const bool pictavo = appIsPictavo();
    UserSettings& s = UserSettings::sharedInstance();
    if (pictavo) {
        // The sibling gets theme 1 after every update, whatever was stored.
        s.setCurrentTheme(1);
    } else {
        if (isVersionOlder(previous, QStringLiteral("4.7")))
            moveIndex(s, &UserSettings::fontFillColor, &UserSettings::setFontFillColor, 2, +1);
        // Updates from before 4.8 also replace the stored theme with 3, the product's default.
        if (isVersionOlder(previous, QStringLiteral("4.8"))) {
            moveIndex(s, &UserSettings::fillColor, &UserSettings::setFillColor, 2, +1);
            s.setCurrentTheme(3);
        }
    }
    // The two programs number their versions separately, so the same change to the indexes has a
    // different threshold in each.
    if (isVersionOlder(previous, pictavo ? QStringLiteral("1.6.4") : QStringLiteral("4.9"))) {
        const std::pair<ColorGetter, ColorSetter> colors[] = {
            {&UserSettings::brushColor, &UserSettings::setBrushColor},
            {&UserSettings::fillColor, &UserSettings::setFillColor},
            {&UserSettings::sprayColor, &UserSettings::setSprayColor},
            {&UserSettings::chalkColor, &UserSettings::setChalkColor},
            {&UserSettings::fontFillColor, &UserSettings::setFontFillColor},
            {&UserSettings::fontOutlineColor, &UserSettings::setFontOutlineColor},
            {&UserSettings::fontBackgroundColor, &UserSettings::setFontBackgroundColor},
            {&UserSettings::fontBorderColor, &UserSettings::setFontBorderColor},
            {&UserSettings::collageColor, &UserSettings::setCollageColor},
            {&UserSettings::shapeOutlineColor, &UserSettings::setShapeOutlineColor},
            {&UserSettings::shapeFillColor, &UserSettings::setShapeFillColor},
        };
        // Index 0 stays and everything above moves down by one, so old indexes 0 and 1 both end as
        // 0.
        for (const auto& [get, set] : colors)
            moveIndex(s, get, set, 1, -1);
    }
}

QString AppConstants::md5String(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

bool AppConstants::isSetUp()
{
    std::lock_guard lock(constantsMutex());
    return constants().storeIdentifiers.has_value();
}

// Clears the new-version flag too. The loaded edition settings and the app group are left as they
// are.
void AppConstants::resetForTesting()
{
    std::lock_guard lock(constantsMutex());
    constants() = Constants();
}

bool AppConstants::appIsPictavo() { return read(&Constants::isPictavo); }
bool AppConstants::appIsProduct() { return read(&Constants::isProduct); }
QString AppConstants::appName() { return read(&Constants::name); }
QString AppConstants::appLink() { return read(&Constants::link); }
QString AppConstants::appLinkShort() { return read(&Constants::linkShort); }
QString AppConstants::appSupportEmail() { return read(&Constants::supportEmail); }
QString AppConstants::appFontsPath() { return read(&Constants::fontsPath); }
bool AppConstants::appAllowThemeChange() { return read(&Constants::allowThemeChange); }
bool AppConstants::appAllowTutorial() { return read(&Constants::allowTutorial); }
int AppConstants::appThemeDefault() { return read(&Constants::themeDefault); }
// Gives the same value as appWebRoot().
QString AppConstants::appWebLink() { return read(&Constants::webRoot); }
QString AppConstants::appWebRoot() { return read(&Constants::webRoot); }
QString AppConstants::appWebAPI() { return read(&Constants::webAPI); }
QString AppConstants::appFacebookWebPage() { return read(&Constants::facebookWebPage); }
QString AppConstants::appFacebookAppPage() { return read(&Constants::facebookAppPage); }
QString AppConstants::appInstagramAppPage() { return read(&Constants::instagramAppPage); }
QString AppConstants::appInstagramWebPage() { return read(&Constants::instagramWebPage); }
QString AppConstants::appTwitterWebPage() { return read(&Constants::twitterWebPage); }
QString AppConstants::appTwitterAppPage() { return read(&Constants::twitterAppPage); }
QString AppConstants::appIconLink() { return read(&Constants::iconLink); }
QString AppConstants::appStylusStoreLink() { return read(&Constants::stylusStoreLink); }
bool AppConstants::appShowAboutLink() { return read(&Constants::showAboutLink); }
QString AppConstants::appMultiPeerServiceType() { return read(&Constants::multiPeerServiceType); }
bool AppConstants::newVersion() { return read(&Constants::newVersion); }
QString AppConstants::appId() { return read(&Constants::appId); }
QString AppConstants::bundleIdentifier() { return read(&Constants::bundleIdentifier); }
AppConstants::ServiceCredentials AppConstants::serviceCredentials() { return read(&Constants::credentials); }

} // namespace inkora

#endif // INKORA_EXTENSION

// Both programs: the group is the product's, whichever edition runs.
#include "settings/EditionSettings.h"
#include "base/FreeFunctions.h"

namespace inkora {

// Without a base identifier the result is empty instead of a bare "group." prefix. The edition
// suffix is never part of it: with base B every edition gets group.B.
QString AppConstants::appGroupIdentifier()
{
    const QString base = EditionSettings::current().product.bundleIdentifier;
    return base.isEmpty() ? QString() : QStringLiteral("group.") + base;
}

void AppConstants::setupAppGroup()
{
    SetAppGroupName(appGroupIdentifier());
}

} // namespace inkora
