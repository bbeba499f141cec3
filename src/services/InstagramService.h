#pragma once
// The photo-sharing service: the implicit OAuth login in a web page, the access
// token in the password store, the user's own pictures listed page by page and
// downloaded into Caches/"UserFiles".
#include "platform/foundation/Error.h"
#include "platform/keychain/KeyStore.h"
#include "platform/web/WebPage.h"
#include "services/HttpServiceRequest.h"
#include "services/WebTokenLoginViewController.h"
#include "services/RemoteFilesDataSource.h"
#include "ui/BaseViewController.h"
#include "ui/SafeUIWebView.h"

#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace inkora {

class InstagramService;

// The pagination information of one page of media: the identifier below which
// the next page starts.
struct InstagramPagination {
    QString nextMaxId;
};

// One page of the user's media: GET <api>/v1/users/self/media/recent with
// count 100 and, after the first page, max_id; the token travels in the
// "Authorization" header, never in the address.
class InstagramMediaRequest : public HttpServiceRequest {
public:
    InstagramMediaRequest(InstagramService& service, const QString& maxId);
    const QList<UserFile>& items() const { return m_items; }
    const InstagramPagination& pagination() const { return m_pagination; }
    // Whether the failure says the token is no longer accepted.
    bool isAuthorizationError() const;

    static constexpr int kPageSize = 100;

protected:
    void preExecute() override;
    void postExecute() override;

private:
    InstagramService& m_service;
    QString m_token;
    QList<UserFile> m_items;
    InstagramPagination m_pagination;
};

class InstagramService : public RemoteFilesDataSource {
public:
    static constexpr const char* kKeychainService = "Instagram";
    static constexpr const char* kKeychainAccount = "OAuthAccessToken";
    static constexpr const char* kScope = "basic";
    static const QString kErrorDomain;
    enum ErrorCode { ErrorPasswordStoreUnavailable = 1, ErrorBadReply = 2, ErrorNotConfigured = 3 };

    struct Configuration {
        QString authorizationURL;
        QString clientId;
        QString redirectURL;
        QString apiHost;      // a bare host is reached over https
        QString cookieDomain; // the login page's cookies, deleted at logout
    };

    static InstagramService& sharedInstance();
    InstagramService();

    // Takes the configuration from the edition settings.
    void setup();
    void configure(const Configuration& configuration);
    Configuration configuration() const;
    QUrl apiURL(const QString& path) const;
    // Where the token is kept (the program's store unless set).
    void setKeyStore(std::shared_ptr<platform::KeyStore> store);
    std::shared_ptr<platform::KeyStore> keyStore() const;

    // The login page: authorization URL, client, redirect, implicit flow, scope.
    QUrl loginURL() const;
    // The token in a redirect's text: after the last "access_token=", up to
    // the next "&" or "#"; nullopt without one.
    static std::optional<QString> tokenFromRedirect(const QString& urlText);
    bool isRedirect(const QUrl& url) const;
    // A hand-back through the program's scheme: the token is stored; another
    // address answers false.
    bool handleOpenURL(const QUrl& url);

    // The token in memory (the one requests are signed with).
    QString accessToken() const;
    void setAccessToken(const QString& token);
    // Stores the token in the password store and in memory.
    platform::KeyStore::Status storeAccessToken(const QString& token);

    // Logged in: the block runs at once. Otherwise the login screen is shown;
    // the block runs once a token is stored, never after a cancel.
    void loginWithRootViewController(platform::ViewController* unused, std::function<void()> block);
    bool isLoggedIn() const;
    // Deletes the stored token and the cookies of this service's login page.
    void logout();

    // --- RemoteFilesDataSource ---
    void getFilesMetadata(FilesBlock block, const QString& path) override;
    bool supportsPaging() const override { return true; }
    void getFilesMetadataPaged(const QVariant& pagingToken, PagedBlock block) override;
    std::shared_ptr<ServiceRequest> downloadUserFile(const UserFile& file, PathBlock block,
                                                     ProgressBlock progress) override;
    void downloadThumbnailForUserFile(const UserFile& file, PathBlock block) override;

    // A listing entry as a UserFile; nullopt when its identifier is unusable or
    // its addresses are not http(s).
    static std::optional<UserFile> userFileFromMedia(const QVariantMap& media);
    static platform::Error error(ErrorCode code, const QString& description);

private:
    void runListing(const QVariant& pagingToken,
                    std::function<void(const platform::OptionalError&, const RemoteFilesDataSourcePagingResult&)> done);

    mutable std::mutex m_mutex;
    Configuration m_configuration;
    QString m_accessToken;
    std::shared_ptr<platform::KeyStore> m_keyStore;
};

// The login screen: the service's page in a web view; the redirect to the
// hand-back address is caught and never loaded.
class InstagramLoginViewController : public WebTokenLoginViewController {
    Q_OBJECT
public:
    explicit InstagramLoginViewController(InstagramService& service = InstagramService::sharedInstance());
    ~InstagramLoginViewController() override;

    // The error of the last caught token that could not be stored.
    const platform::OptionalError& storeError() const { return m_storeError; }

    QString analyticsDescription() const override { return QStringLiteral("InstagramLoginViewController"); }

private:
    // Stores the token of a hand-back; false (and the screen stays) without one.
    bool takeHandBack(const QUrl& url);

    InstagramService& m_service;
    platform::OptionalError m_storeError;
};

} // namespace inkora

Q_DECLARE_METATYPE(inkora::InstagramPagination)
