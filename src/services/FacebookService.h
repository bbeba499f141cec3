#pragma once
// The social network: login with read or publish permissions in the
// program's web page (the token and its permissions in the password store),
// the user's profile (kept 60 s), graph requests for albums, photos, posts,
// invitations, deletes and likes, and picture downloads on a queue of at most
// eight.
#include "platform/foundation/Error.h"
#include "platform/keychain/KeyStore.h"
#include "services/HttpRequest.h"
#include "settings/SocialInvitationService.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace inkora {

namespace platform {
class ViewController;
}

class FacebookProfile {
public:
    FacebookProfile(const QString& profileId, const QString& name, const QString& graphRoot);
    const QString& profileId() const { return m_profileId; }
    const QString& name() const { return m_name; }
    const QUrl& pictureUrl() const { return m_pictureUrl; }
    QDateTime lastFetchedDate;

private:
    QString m_profileId, m_name;
    QUrl m_pictureUrl;
};

// One value of a graph request: text, or a file (name, content type, bytes).
struct FacebookGraphParameter {
    QString key;
    QString text;
    QByteArray data;
    QString fileName;
    QString contentType;
    bool isFile() const { return !fileName.isEmpty(); }
};

// A post to be sent: each field that is set becomes one graph parameter.
class FacebookPost {
public:
    std::optional<QString> objectId, type, message, imageUrl, link, linkName, linkCaption, linkDescription, visibility;
    QByteArray source; // an encoded picture
    QList<FacebookGraphParameter> parameters() const;
};

// What a graph request ends with: the parsed answer, or the error.
struct FacebookGraphResult {
    QVariant object;
    platform::OptionalError error;
};

struct FacebookGraphRequest {
    QString path;
    QString method;
    QList<FacebookGraphParameter> parameters;
};

class FacebookService {
public:
    using LoginBlock = std::function<void(const platform::OptionalError& error)>;
    using Completion = std::function<void(const FacebookGraphRequest& request, const FacebookGraphResult& result)>;
    enum class SessionState { Created, Open, Closed, ClosedLoginFailed };

    static constexpr const char* kKeychainService = "Facebook";
    static constexpr const char* kTokenAccount = "OAuthAccessToken";
    static constexpr const char* kPermissionsAccount = "Permissions";
    static constexpr double kProfileSeconds = 60;
    static constexpr int kMaxDownloads = 8;
    static const QString kErrorDomain;
    enum ErrorCode { ErrorLoginCancelled = 1, ErrorBadReply = 2, ErrorPasswordStoreUnavailable = 3, ErrorBadInput = 4 };

    struct Configuration {
        QString dialogURL;
        QString graphHost;
        QString redirectURL;
        QString cookieDomain;
    };

    static FacebookService& sharedInstance();
    FacebookService();

    // The edition's application identifier, with the addresses of the edition.
    void setAppId(const QString& appId);
    QString appId() const;
    void configure(const Configuration& c);
    Configuration configuration() const;
    void setKeyStore(std::shared_ptr<platform::KeyStore> store);
    std::shared_ptr<platform::KeyStore> keyStore() const;

    // --- session and account ---
    void loginWithPermissions(const QStringList& permissions, bool writeAccess, LoginBlock block);
    void logout();
    bool isLoggedIn() const;
    QString accessToken() const;
    QStringList grantedPermissions() const;
    SessionState sessionState() const { return m_state; }
    // Whether a login dialog waits for its hand-back.
    bool hasPendingLogin() const { return bool(m_pendingLogin); }
    // A hand-back of the login dialog (from the page or the program's scheme).
    bool handleOpenURL(const QUrl& url);
    void handleDidBecomeActive() {}
    // Closes the session, keeping the stored token for the next run.
    void handleTerminate();
    void loadProfileWithBlock(std::function<void()> block);
    // No system account exists here: always NSURLErrorDomain -1.
    void resyncSystemAccountWithBlock(std::function<void(const platform::OptionalError&, const QVariant&)> block);
    std::shared_ptr<FacebookProfile> profile() const;
    // The login dialog's address for the permissions.
    QUrl loginURL(const QStringList& permissions, bool writeAccess) const;

    // --- graph requests ---
    void getAlbumsWithCompletion(Completion completion);
    void getAlbumPhotos(const QString& albumId, Completion completion);
    void getObjectDetails(const QString& objectId, Completion completion);
    void uploadPost(const FacebookPost& post, const QString& graphPath, Completion completion);
    void uploadImage(const QByteArray& png, const QString& caption, const QString& privacy, const QString& graphPath,
                     bool showTimeline, Completion completion);
    // A video file to "me/videos" as "video.mov" (QuickTime), with its title and
    // privacy. A URL that is no local file does nothing; a file that cannot be
    // read reaches the block as the error, with nothing sent.
    void uploadVideoAtUrl(const QUrl& fileUrl, const QString& title, const QString& privacy, Completion block);
    // A graph object under `key` posted to `graphPath`, with an optional picture
    // address, message and visibility, marked as explicitly shared.
    void uploadAppPage(const QVariantMap& page, const QString& key, const QString& graphPath, const QString& message,
                       const QString& imageURL, const QString& visibility, Completion completion);
    void deleteObject(const QString& objectId, Completion completion);
    void like(const QString& objectId, Completion completion);
    void inviteFriendsWithTitle(const QString& title, const QString& text, const QUrl& imageURL, const QUrl& linkURL,
                                Completion completion);
    void addRequest(const FacebookGraphRequest& request, Completion completion);

    // Queued with at most eight at once; three tries one second apart; the
    // block learns nothing (callers look at the file).
    void downloadImageFromURL(const QUrl& url, const QString& path, std::function<void()> block);

    // The privacy text `{ "value": "..." }` with the value escaped as JSON text.
    static QString privacyText(const QString& value);
    // A graph path segment from service data or callers (escaped; empty refused).
    static std::optional<QString> pathSegment(const QString& id);
    static platform::Error error(ErrorCode code, const QString& description);

private:
    void loginOnMainThread(const QStringList& permissions, bool writeAccess, LoginBlock block);
    void openSession(const QStringList& permissions, bool writeAccess,
                     std::function<void(const platform::OptionalError&)> stateHandler);
    void sessionChanged(SessionState state, const platform::OptionalError& error);
    QUrl graphURL(const QString& path) const;

    mutable std::mutex m_mutex;
    QString m_appId;
    Configuration m_configuration;
    std::shared_ptr<platform::KeyStore> m_keyStore;
    std::shared_ptr<FacebookProfile> m_profile;
    SessionState m_state = SessionState::Closed;
    // The registered state handler of the active session (called on every change).
    std::function<void(SessionState, const platform::OptionalError&)> m_stateHandler;
    // The open login dialog's end (requested permissions, write flag).
    std::function<void(const platform::OptionalError&)> m_pendingLogin;
    QStringList m_pendingPermissions;
    quint64 m_loginGeneration = 0;
    bool m_inStateHandler = false;
    std::weak_ptr<platform::ViewController> m_loginScreen;
};

// The settings screen's friend invitation through the social network.
class FacebookInvitationService : public SocialInvitationService {
public:
    explicit FacebookInvitationService(FacebookService& service = FacebookService::sharedInstance());
    void loginWithPermissions(const QStringList& permissions, bool writeAccess, Block block) override;
    void inviteFriendsWithTitle(const QString& title, const QString& text, const QString& imageURL,
                                const QString& linkURL, Block block) override;

private:
    FacebookService& m_service;
};

} // namespace inkora
