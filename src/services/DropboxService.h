#pragma once
// The file-hosting service: linking the account through the service's login
// page (the token in the password store), listings of a remote folder as
// UserFile items, downloads of files and thumbnails into a local cache that
// keeps them a day, uploads with the parent revision, and deletes.
//
// Every remote operation is a DropboxRequest: it runs on its own thread, starts
// its call of the REST client on the main thread, and waits (polling every
// 0.1 s) until the client's answer or a cancel ends it.
#include "platform/foundation/Error.h"
#include "platform/keychain/KeyStore.h"
#include "services/HttpRequest.h"
#include "services/ServiceRequest.h"
#include "services/RemoteFilesDataSource.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace inkora {

namespace platform {
class ViewController;
}

// One entry of a listing as the service describes it.
struct DropboxMetadata {
    bool isDirectory = false;
    QString fileName;
    QString path;
    QString revision;
    QString hash;
    QDateTime lastModifiedDate;
    QList<DropboxMetadata> contents;
    // Nullopt when the object lacks a path or has members of the wrong kind.
    static std::optional<DropboxMetadata> fromVariant(const QVariant& value);
};

// The link: the app key and secret of the edition, the access root, the
// service's addresses and the access token kept in the password store.
class DropboxSession {
public:
    static constexpr const char* kKeychainService = "Dropbox";
    static constexpr const char* kKeychainAccount = "OAuthAccessToken";

    struct Configuration {
        QString authorizationURL; // the login page
        QString apiHost;          // metadata, deletes, links
        QString contentHost;      // files, thumbnails, uploads
        QString redirectURL;      // the hand-back address
        QString cookieDomain;     // the login page's cookies, deleted at unlink
    };

    DropboxSession(QString appKey, QString appSecret, QString root);
    const QString& appKey() const { return m_appKey; }
    const QString& root() const { return m_root; }
    void configure(const Configuration& c);
    Configuration configuration() const;
    void setKeyStore(std::shared_ptr<platform::KeyStore> store);
    std::shared_ptr<platform::KeyStore> keyStore() const;
    // Told (on the main thread) when the service refuses the token.
    void setAuthorizationFailureBlock(std::function<void()> block);
    void reportAuthorizationFailure();

    bool isLinked() const;
    QString accessToken() const;
    void unlinkAll();
    QUrl linkURL() const;
    bool isHandBack(const QUrl& url) const;
    // A hand-back address: the token is stored (answers true: it was the
    // session's address, linked or not); another address answers false.
    bool handleOpenURL(const QUrl& url, platform::KeyStore::Status* status = nullptr);

    QUrl apiURL(const QString& call, const QString& path, const QString& query = {}) const;
    QUrl contentURL(const QString& call, const QString& path, const QString& query = {}) const;

private:
    const QString m_appKey, m_appSecret, m_root;
    mutable std::mutex m_mutex;
    Configuration m_configuration;
    std::shared_ptr<platform::KeyStore> m_keyStore;
    std::function<void()> m_authorizationFailure;
};

// The REST client of one request: each call runs on the main thread and
// answers once, on the main thread.
class DropboxRestClient : public std::enable_shared_from_this<DropboxRestClient> {
public:
    using Done = std::function<void(const platform::OptionalError& error)>;
    explicit DropboxRestClient(std::shared_ptr<DropboxSession> session);

    // Answers (metadata, unchanged, error); unchanged means the hash still holds.
    void loadMetadata(const QString& path, const QString& hash,
                      std::function<void(const std::optional<DropboxMetadata>&, bool unchanged, const platform::OptionalError&)> done);
    void loadFile(const QString& path, const QString& localPath, HttpRequest::ProgressBlock progress, Done done);
    void loadThumbnail(const QString& path, const QString& size, const QString& localPath, Done done);
    void loadSharableLink(const QString& path, std::function<void(const QString& link, const platform::OptionalError&)> done);
    void deletePath(const QString& path, Done done);
    void uploadFile(const QString& fileName, const QString& folder, const QString& parentRevision,
                    const QString& localPath, HttpRequest::ProgressBlock progress, Done done);
    void cancelAllRequests();

    static const QString kErrorDomain;

private:
    HttpRequest::Ptr start(const QUrl& url, const QString& method);
    void run(const HttpRequest::Ptr& request, std::function<void(const HttpRequest::Ptr&)> done);
    platform::OptionalError errorOf(const HttpRequest::Ptr& request) const;

    std::shared_ptr<DropboxSession> m_session;
    std::mutex m_mutex;
    QList<HttpRequest::Ptr> m_running;
    bool m_cancelled = false;
};

class DropboxRequest : public ServiceRequest {
public:
    explicit DropboxRequest(std::shared_ptr<DropboxSession> session);
    bool finished() const { return m_finished.load(); }
    const std::shared_ptr<DropboxRestClient>& client() const { return m_client; }
    const std::shared_ptr<DropboxSession>& session() const { return m_session; }
    // The first call ends the request with the error; later calls change nothing.
    void finishedWithError(const platform::OptionalError& error);
    void cancel() override;

    static platform::Error urlError(int code, const QString& description);

protected:
    void executeFinished() override;
    // Runs `fn` on the main thread and returns once it ran.
    void onMainThread(const std::function<void()>& fn);

private:
    std::shared_ptr<DropboxSession> m_session;
    std::shared_ptr<DropboxRestClient> m_client;
    std::atomic<bool> m_finished{false};
    std::mutex m_finishMutex;
};

class GetFileMetadataDropboxRequest : public DropboxRequest {
public:
    using DropboxRequest::DropboxRequest;
    QString path;
    QString userFilesDirectory;
    QString userFilesThumbnailsDirectory;
    QSet<QString> validExtensions;
    const QList<UserFile>& files() const { return m_files; }
    // Forgets every remembered listing (tests).
    static void clearListingTable();

protected:
    void execute() override;

private:
    void finishWithMetadata(const std::optional<DropboxMetadata>& metadata, const platform::OptionalError& error);
    void addMetadata(const DropboxMetadata& metadata, QList<UserFile>& files) const;
    QList<UserFile> m_files;
};

class DownloadFileDropboxRequest : public DropboxRequest {
public:
    using DropboxRequest::DropboxRequest;
    QString remotePath;
    QString localPath;
    bool thumbnail = false;
    bool disableCaching = false;
    int retryCount = 0;

    // Seconds > 0 write the side file of `path` expiring then; otherwise it is removed.
    static void saveCacheFileForFileName(const QString& path, double seconds);
    // Whether `path` exists with a side file not yet past; a past one removes both.
    static bool isCached(const QString& path);

    static constexpr int kMissingPathCode = -3000;
    static constexpr int kThumbnailRetries = 3;

protected:
    void execute() override;

private:
    void startOnMainThread();
};

class UploadFileDropboxRequest : public DropboxRequest {
public:
    using DropboxRequest::DropboxRequest;
    QString path;      // remote path
    QString localPath; // the file sent
    QString oldPath;   // removed first when set

protected:
    void execute() override;
};

class DeleteFileDropboxRequest : public DropboxRequest {
public:
    using DropboxRequest::DropboxRequest;
    QString path;

protected:
    void execute() override;
};

class GetFileLinkDropboxRequest : public DropboxRequest {
public:
    using DropboxRequest::DropboxRequest;
    QString path;
    const QString& link() const { return m_link; }

protected:
    void execute() override;

private:
    QString m_link;
};

class DropboxService : public RemoteFilesDataSource {
public:
    using Block = std::function<void(const platform::OptionalError& error, const QVariant& result)>;
    static constexpr double kCacheSeconds = 86400;

    static DropboxService& sharedInstance();
    DropboxService();

    // Makes the session ("sandbox" root) with the edition's addresses.
    void setAppKey(const QString& appKey, const QString& appSecret);
    // Tests: the session with the given addresses.
    void setSession(std::shared_ptr<DropboxSession> session);
    std::shared_ptr<DropboxSession> session() const;

    bool isLoggedIn() const;
    void logout();
    // Linked: the block runs at once. Otherwise the login page is shown from
    // the top-most screen; the block runs once the account is linked.
    void authenticateWithBlock(std::function<void()> block, platform::ViewController* viewController = nullptr);
    bool hasPendingAuthentication() const;
    // A hand-back of the login (from the page or through the program's scheme).
    bool handleOpenURL(const QUrl& url);

    // The local copy of a remote path: its sanitised path, so that files of one
    // name in different folders never share a copy; nullopt when unusable.
    static std::optional<QString> localPathForRemotePath(const QString& folder, const QString& remotePath);

    // --- RemoteFilesDataSource ---
    void getFilesMetadata(FilesBlock block, const QString& path) override;
    std::shared_ptr<ServiceRequest> downloadUserFile(const UserFile& file, PathBlock block,
                                                     ProgressBlock progress) override;
    void downloadThumbnailForUserFile(const UserFile& file, PathBlock block) override;

    std::shared_ptr<DownloadFileDropboxRequest> downloadFileWithPath(const QString& remotePath, const QString& localPath,
                                                                     PathBlock block, ProgressBlock progress);
    void downloadThumbnailForPath(const QString& remotePath, const QString& localPath, PathBlock block);
    // After a successful upload the local thumbnail is removed and the local
    // file counts as cached for a day.
    std::shared_ptr<UploadFileDropboxRequest> uploadFile(const UserFile& file, const QString& oldPath, Block block,
                                                         ProgressBlock progress);
    void deleteFileWithPath(const QString& path, Block block);

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<DropboxSession> m_session;
    std::function<void()> m_authenticateBlock;
    // The login sheet while it shows: the block waits until it has closed.
    std::weak_ptr<platform::ViewController> m_loginScreen;
};

} // namespace inkora
