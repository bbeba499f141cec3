#pragma once
#include <QMap>
#include <QString>
#include <QVariantMap>

namespace inkora {

// The configuration of the installed program: which edition it is (its bundle
// identifier) and, for each of the two products, the addresses, hosts, keys,
// secrets and client identifiers of the outside services.
//
// Read at start from <resources>/editions/editions.json, with the file
// "edition.json" of the user's config folder ($INKORA_HOME/config, else
// ~/.config/inkora) laid over it member by member (objects merge, other values
// replace). None of these values is ever written to the log.
class EditionSettings {
public:
    // The settings of one product (the product itself or its sibling).
    struct Product {
        // The base bundle identifier; the editions add their suffix to it.
        QString bundleIdentifier;
        // Store identifier per edition name ("free", "pro", "ads").
        QMap<QString, QString> storeIdentifiers;
        QString appLink;
        QString appLinkShort;
        QString supportEmail;
        QString webRoot;
        QString facebookWebPage;
        QString facebookAppPage;
        QString twitterWebPage;
        QString twitterAppPage;
        QString instagramWebPage;
        QString instagramAppPage;
        QString iconLink;
        QString stylusStoreLink; // where a pressure pen can be bought
        // Credentials of the outside services.
        QString analyticsKey;
        QString blogConsumerKey;
        QString blogConsumerSecret;
        QString fileHostingAppKey;
        QString fileHostingAppSecret;
        QString photoHostingApiKey;
        QString photoHostingApiSecret;
        QString socialNetworkAppId;
        QString imagePinningClientId;
        // The photo-sharing service's client identifier and the address its
        // login hands the token back to.
        QString photoSharingClientId;
        QString photoSharingRedirectURL;
        // The addresses the file-hosting and social-network logins hand the
        // token back to.
        QString fileHostingRedirectURL;
        QString socialNetworkRedirectURL;
    };

    // The ad network's install-conversion request: its host (a bare host name is
    // reached over https; an address with a scheme is used as it stands), the
    // account and one label per edition name ("free", "pro").
    struct InstallConversion {
        QString host;
        QString accountId;
        QMap<QString, QString> labels;
    };

    // The blog service's hosts, shared by both products: its web host (the login
    // pages), its API host (a bare host name is reached over https; an address
    // with a scheme is used as it stands) and the domain of its login cookies.
    struct BlogService {
        QString webHost;
        QString apiHost;
        QString cookieDomain;
    };

    // The photo-sharing service, shared by both products: its login page, its
    // API root and the domain of its login cookies.
    struct PhotoSharingService {
        QString authorizationURL;
        QString apiHost;
        QString cookieDomain;
    };

    // The photo-hosting service, shared by both products: its web host (the
    // login pages), its API host and the domain of its login cookies.
    struct PhotoHostingService {
        QString webHost;
        QString apiHost;
        QString cookieDomain;
    };

    // The file-hosting service, shared by both products: its login page, its
    // API host (listings, deletes), its content host (files, thumbnails,
    // uploads) and the domain of its login cookies.
    struct FileHostingService {
        QString authorizationURL;
        QString apiHost;
        QString contentHost;
        QString cookieDomain;
    };

    // The social network, shared by both products: its login dialog, its graph
    // host and the domain of its login cookies.
    struct SocialNetworkService {
        QString dialogURL;
        QString graphHost;
        QString cookieDomain;
    };

    // The store page opened to rate the program.
    struct RatingStore {
        QString host;
        QString affiliateId;
    };

    // The bundle identifier of the installed program (the free product edition
    // unless configured otherwise).
    QString bundleIdentifier;
    Product product;
    Product sibling;
    InstallConversion installConversion;
    BlogService blogService;
    PhotoSharingService photoSharingService;
    PhotoHostingService photoHostingService;
    FileHostingService fileHostingService;
    SocialNetworkService socialNetworkService;
    RatingStore ratingStore;

    // The settings read at the first call (thread-safe); a copy.
    static EditionSettings current();
    // Reads the files again (after a change of INKORA_HOME or of the files).
    static void reload();

    // The typed settings of a parsed settings object; missing members and
    // members of the wrong type are empty.
    static EditionSettings fromVariant(const QVariantMap& map);
    // The shipped file with the user's file laid over it.
    static QVariantMap readFiles();
    // `overlay` laid over `base`: objects merge recursively, anything else replaces.
    static QVariantMap merged(const QVariantMap& base, const QVariantMap& overlay);

    static QString shippedFilePath();
    static QString userFilePath();
};

} // namespace inkora
