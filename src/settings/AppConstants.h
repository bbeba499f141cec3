#pragma once
#include <QString>
#include <QUrl>

namespace inkora {

// The constants that differ between the five editions one build serves: the
// product (bundle identifier B: free; B + "pro"; B + "ads") and its sibling
// Pictavo (S + "pro", S + "free"). setupConstants() decides from the installed program's
// bundle identifier (EditionSettings) which product runs and fixes names, links,
// the support address, the fonts folder, the default theme, the tutorial and theme
// flags, the application server's addresses, the peer service type and the
// credentials of the outside services. Everything is empty (no text, false, 0)
// until setupConstants() and constant afterwards. The application only.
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

    // The constants' part of the start-up (AppStartup::setup runs the whole):
    // sets the app group and fills the constants from the installed program's
    // bundle identifier. Runs once per process; false when it already ran.
    static bool setupConstants();
    // The rest of the start-up after the services are configured: counts the
    // start, migrates stored colour indexes after an update, and gives the theme
    // its edition default.
    static void finishSetup();
    // The app-group identifier both programs share: "group." + the product's base
    // bundle identifier (the edition settings), the same for every edition of the
    // product and of its sibling; empty (no shared group) without one.
    // These two are compiled into the photo-editing program too.
    static QString appGroupIdentifier();
    // Makes appGroupIdentifier() the process's app group (before the user settings
    // are first read): setupConstants() runs it, and the photo-editing program at its start.
    static void setupAppGroup();
    // The migration of stored settings after an update (called by finishSetup).
    static void handleNewVersion();
    // MD5 of the UTF-8 bytes as 32 lower-case hexadecimal digits.
    static QString md5String(const QString& text);
    static void logActionString(const QString&) {}

    static bool appIsPictavo();
    // The running program is the product (not its sibling, not unknown).
    static bool appIsProduct();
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

    static bool isSetUp();
    // For tests: back to the empty state of a new process (the next setup runs again).
    static void resetForTesting();
};

} // namespace inkora
