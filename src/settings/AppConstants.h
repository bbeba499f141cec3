#pragma once
#include "services/HttpRequest.h"

#include <QString>
#include <QUrl>

namespace inkora {

// The constants that differ between the five editions one build serves: the
// product (bundle identifier B: free; B + "pro"; B + "ads") and its sibling
// Pictavo (S + "pro", S + "free"). setup() decides from the installed program's
// bundle identifier (EditionSettings) which product runs and fixes names, links,
// the support address, the fonts folder, the default theme, the tutorial and theme
// flags, the application server's addresses, the peer service type and the
// credentials of the outside services. Everything is empty (no text, false, 0)
// until setup() and constant afterwards. The application only.
class AppConstants {
public:
    // What the online-service clients are given at set-up.
    struct ServiceCredentials {
        QString analyticsKey;
        QString blogConsumerKey;
        QString blogConsumerSecret;
        QString blogCallback;        // web root + "/OAuthCallback"
        QString blogKeychainSuffix;  // "" for the product, "Pictavo" for the sibling
        QString fileHostingAppKey;
        QString fileHostingAppSecret;
        QString photoHostingApiKey;
        QString photoHostingApiSecret;
        QString photoHostingCallback;
        QString photoHostingKeychainSuffix; // "Inkora" or "Pictavo"
        QString imagePinningClientId;
        QString socialNetworkAppId;
    };

    // Runs once per process (later calls return at once), on the main thread at
    // start-up and before the user settings are first used: sets the app group,
    // fills the constants, hands the server address and the User-Agent to the HTTP
    // layer, starts analytics, sends the install-conversion request, counts the
    // start and migrates stored colour indexes after an update, and gives the
    // theme its edition default.
    static void setup();
    // The app-group identifier both programs share: "group." + the product's base
    // bundle identifier (the edition settings), the same for every edition of the
    // product and of its sibling; empty (no shared group) without one.
    // These two are compiled into the photo-editing program too.
    static QString appGroupIdentifier();
    // Makes appGroupIdentifier() the process's app group (before the user settings
    // are first read): setup() runs it, and the photo-editing program at its start.
    static void setupAppGroup();
    // The migration of stored settings after an update (called by setup).
    static void handleNewVersion();
    // The ad network's install-conversion request (called by setup).
    static void trackInstall();
    // MD5 of the UTF-8 bytes as 32 lower-case hexadecimal digits.
    static QString md5String(const QString& text);
    static void logActionString(const QString&) {}

    static bool appIsPictavo();
    static QString appName();
    static QString appLink();
    static QString appLinkShort();
    static QString appSupportEmail();
    static QString appFontsPath();
    static bool appAllowThemeChange();
    static bool appAllowTutorial();
    static int appThemeDefault();
    static QString appWebLink();
    static QString appWebRoot();
    static QString appWebAPI();
    static QString appFacebookWebPage();
    static QString appFacebookAppPage();
    static QString appInstagramAppPage();
    static QString appInstagramWebPage();
    static QString appTwitterWebPage();
    static QString appTwitterAppPage();
    static QString appIconLink();
    // The store page of a pressure pen (the stylus command's "Buy").
    static QString appStylusStoreLink();
    static bool appShowAboutLink();
    static QString appMultiPeerServiceType();
    // True once handleNewVersion ran in this process.
    static bool newVersion();
    // The store identifier of the running edition.
    static QString appId();

    // The running bundle identifier, as setup read it.
    static QString bundleIdentifier();
    static ServiceCredentials serviceCredentials();

    // The advertising identifier sent with the install-conversion request. This
    // platform has none, so it is the all-zero identifier, with ad tracking
    // reported as limited.
    static QString advertisingIdentifier();
    static bool advertisingTrackingEnabled();
    // The install-conversion address for the running edition; empty when the
    // edition sends none.
    static QUrl installConversionURL();
    // The install-conversion request sent in this process, if any.
    static HttpRequest::Ptr installConversionRequest();

    static bool isSetUp();
    // For tests: back to the empty state of a new process (the next setup runs again).
    static void resetForTesting();
};

} // namespace inkora
