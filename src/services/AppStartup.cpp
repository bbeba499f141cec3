/*
 * Brings the running edition up in a fixed order: the constants first, then for two of the
 * editions the HTTP settings and the credentials of analytics and the online services, then the
 * install-conversion request, and last the closing step of the constants. setup() drives all of
 * this; trackInstall() gets its address from installConversionURL(), whose empty result means that
 * nothing is sent. The request last sent is kept in one mutex-guarded slot, which setup() and
 * resetForTesting() empty and installConversionRequest() reads.
 */
#include "services/AppStartup.h"

#include "base/Analytics.h"
#include "services/ApplicationServer.h"
#include "services/DropboxService.h"
#include "services/FacebookService.h"
#include "services/FlickrService.h"
#include "services/InstagramService.h"
#include "services/PinterestService.h"
#include "services/TumblrService.h"
#include "settings/AppConstants.h"
#include "settings/EditionSettings.h"
#include "settings/Kudoset.h"
#include "settings/SocialInvitationService.h"

#include <QUrlQuery>

#include <mutex>

namespace inkora {

namespace {

std::mutex& requestMutex()
{
    // A function-local static is built at its first use, whatever the order in which other globals
    // of the program are built.
    static std::mutex m;
    return m;
}

HttpRequest::Ptr& sentRequest()
{
    static HttpRequest::Ptr r;
    return r;
}

// The HTTP layer's settings that come from the edition.
void configureHttp()
{
    ApplicationServer::setWebRoot(AppConstants::appWebRoot());
    // Read, changed and written back, so that the other User-Agent parts keep their values.
    HttpRequest::UserAgentParts parts = HttpRequest::userAgentParts();
    parts.name = AppConstants::appName();
    HttpRequest::setUserAgentParts(parts);
}

} // namespace

void AppStartup::setup()
{
    // This gate keeps later calls from handing over the credentials again and sending a second
    // install request.
    if (!AppConstants::setupConstants())
        return;
    {
        // A new set of constants (a test's reset) has sent nothing yet.
        std::lock_guard lock(requestMutex());
        sentRequest().reset();
    }
    const bool product = AppConstants::appIsProduct();
    if (product || AppConstants::appIsPictavo()) {
        // Runs before the install request is made, so that request already goes out with the
        // edition's name in its User-Agent.
        configureHttp();
        const AppConstants::ServiceCredentials k = AppConstants::serviceCredentials();
        Analytics::startWithAppId(k.analyticsKey);
        TumblrService::sharedInstance().setClientKey(k.blogConsumerKey, k.blogConsumerSecret, k.blogCallback,
                                                     k.blogKeychainSuffix);
        InstagramService::sharedInstance().setup();
        FlickrService::sharedInstance().setClientKey(k.photoHostingApiKey, k.photoHostingApiSecret,
                                                     k.photoHostingCallback, k.photoHostingKeychainSuffix);
        DropboxService::sharedInstance().setAppKey(k.fileHostingAppKey, k.fileHostingAppSecret);
        FacebookService::sharedInstance().setAppId(k.socialNetworkAppId);
        SocialInvitationService::install(std::make_shared<FacebookInvitationService>());
        PinterestService::sharedInstance().setClientKey(k.imagePinningClientId);
        if (product)
            trackInstall();
    }
    // Outside the branch, so an edition that skips the services still completes its constants.
    AppConstants::finishSetup();
}

QString AppStartup::advertisingIdentifier()
{
    return QStringLiteral("00000000-0000-0000-0000-000000000000");
}

bool AppStartup::advertisingTrackingEnabled()
{
    return false;
}

QUrl AppStartup::installConversionURL()
{
    const EditionSettings edition = EditionSettings::current();
    const QString bundle = AppConstants::bundleIdentifier();
    const QString base = edition.product.bundleIdentifier;
    QString label;
    // Example: with the product identifier "a.b", the bundle "a.b" takes the "free" label,
    // "a.bpro" takes the "pro" label, and "a.b.test" gets no address. Without the check for an
    // empty base, an empty bundle identifier would count as "free".
    if (!base.isEmpty() && bundle == base)
        label = edition.installConversion.labels.value(QStringLiteral("free"));
    else if (!base.isEmpty() && bundle == base + QStringLiteral("pro"))
        label = edition.installConversion.labels.value(QStringLiteral("pro"));
    else
        return {};
    const QString host = edition.installConversion.host;
    if (host.isEmpty() || edition.installConversion.accountId.isEmpty())
        return {};
    QString root = host.contains(QStringLiteral("://")) ? host : QStringLiteral("https://") + host;
    while (root.endsWith(QLatin1Char('/')))
        root.chop(1);
    QUrl url(root + QStringLiteral("/pagead/conversion/") + edition.installConversion.accountId + QLatin1Char('/'));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("label"), label);
    query.addQueryItem(QStringLiteral("muid"), AppConstants::md5String(advertisingIdentifier()));
    query.addQueryItem(QStringLiteral("bundleid"), bundle);
    query.addQueryItem(QStringLiteral("idtype"), QStringLiteral("idfa"));
    // "lat" is the reverse of tracking: enabled sends "0", disabled sends "1".
    query.addQueryItem(QStringLiteral("lat"), advertisingTrackingEnabled() ? QStringLiteral("0") : QStringLiteral("1"));
    url.setQuery(query);
    return url;
}

void AppStartup::trackInstall()
{
    // The previous version is recorded after this, so the first two starts send.
    if (!Kudoset::previousVersion().isEmpty())
        return;
    const QUrl url = installConversionURL();
    if (url.isEmpty())
        return;
    HttpRequest::Ptr request = HttpRequest::requestWithURL(url);
    {
        // Stored before the start, so the request can be found while it is still running. The lock
        // covers only the slot and is released before the request starts.
        std::lock_guard lock(requestMutex());
        sentRequest() = request;
    }
    request->makeRequestWithBlock([](const HttpRequest::Ptr&) {});
}

HttpRequest::Ptr AppStartup::installConversionRequest()
{
    std::lock_guard lock(requestMutex());
    return sentRequest();
}

void AppStartup::resetForTesting()
{
    AppConstants::resetForTesting();
    std::lock_guard lock(requestMutex());
    sentRequest().reset();
}

} // namespace inkora
