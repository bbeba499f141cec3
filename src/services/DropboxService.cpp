/*
 * Lists, downloads, uploads, deletes and links files of a file-hosting account, and runs the web
 * login that yields its token. DropboxService hands its session to a request object; the request's
 * execute() starts a DropboxRestClient transfer on the main thread, and executeFinished() then
 * holds its own thread until finishedWithError() has stored a result. The client takes the token
 * from the session for each transfer and reports a 401 back to it, which logs the user out.
 * Listings are remembered by path in one table for the process, and downloaded files carry a side
 * file with their expiry time.
 */
#include "services/DropboxService.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Strings.h"
#include "platform/uikit/NavigationController.h"
#include "platform/web/WebPage.h"
#include "services/InstagramService.h"
#include "services/OAuthService.h"
#include "services/ServiceReply.h"
#include "services/StringEncode.h"
#include "services/WebTokenLoginViewController.h"
#include "settings/EditionSettings.h"
#include "base/FreeFunctions.h"
#include "ui/Helpers.h"
#include "ui/PopupManager.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

#include <chrono>
#include <future>
#include <map>
#include <thread>

namespace inkora {

using platform::KeyStore;

namespace {

// Seconds between 1970 and the reference date 2001-01-01 of the side files.
constexpr double kReferenceDateOffset = 978307200.0;

// Guards listingTable(), which all listing requests share; hold it only around the table access,
// as the code below does, and not while a transfer starts or a request finishes.
std::mutex& tableMutex()
{
    static std::mutex m;
    return m;
}

// Holds the last listing received for a path, and only one that came with a hash. The hash is sent
// with the next request for that path, and the entry is the answer when the service replies that
// nothing has changed.
std::map<QString, DropboxMetadata>& listingTable()
{
    static std::map<QString, DropboxMetadata> table; // lives for the process
    return table;
}

// A remote path as URL path segments, each percent-encoded.
QString encodedPath(const QString& path)
{
    // Splitting first keeps the slashes as separators while the names are escaped: "/my files//a
    // b.png" becomes "/my%20files/a%20b.png". Empty parts are dropped, so doubled slashes
    // collapse, and an empty path gives "/".
    QStringList parts;
    for (const QString& p : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        parts << StringEncode::urlEncodedString(p);
    return QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

} // namespace

// --- DropboxMetadata ---

std::optional<DropboxMetadata> DropboxMetadata::fromVariant(const QVariant& value)
{
    // A reply that did not parse into a JSON object ends here as no metadata, which loadMetadata()
    // turns into an error.
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap m = value.toMap();
    DropboxMetadata d;
    d.path = reply::stringAt(m, QStringLiteral("path"));
    // The path is the one field an entry cannot do without, since the file name and the local
    // cache names are derived from it.
    if (d.path.isEmpty())
        return std::nullopt;
    // Only a real JSON boolean counts. The type is tested because QVariant would also convert a
    // text such as "true".
    d.isDirectory = m.value(QStringLiteral("is_dir")).typeId() == QMetaType::Bool && m.value(QStringLiteral("is_dir")).toBool();
    d.fileName = d.path.section(QLatin1Char('/'), -1);
    d.revision = reply::stringAt(m, QStringLiteral("rev"));
    d.hash = reply::stringAt(m, QStringLiteral("hash"));
    const QString modified = reply::stringAt(m, QStringLiteral("modified"));
    // The RFC 2822 form is tried first and ISO 8601 second; when neither fits, the date stays
    // invalid and the entry is still kept.
    d.lastModifiedDate = QDateTime::fromString(modified, Qt::RFC2822Date);
    if (!d.lastModifiedDate.isValid())
        d.lastModifiedDate = QDateTime::fromString(modified, Qt::ISODate);
    // Each child is read by this same function, so nested contents are followed too. A child
    // without a path is left out and the rest of the listing survives.
    for (const QVariant& item : reply::listAt(m, QStringLiteral("contents")))
        if (auto child = fromVariant(item))
            d.contents.append(*child);
    return d;
}

// --- DropboxSession ---

DropboxSession::DropboxSession(QString appKey, QString appSecret, QString root)
    : m_appKey(std::move(appKey))
    , m_appSecret(std::move(appSecret))
    , m_root(std::move(root))
{
}

void DropboxSession::configure(const Configuration& c)
{
    std::lock_guard lock(m_mutex);
    m_configuration = c;
}

DropboxSession::Configuration DropboxSession::configuration() const
{
    // Returned as a copy made under the lock, so a caller that needs several of the addresses
    // should take one copy, as linkURL() does, and not mix two configurations.
    std::lock_guard lock(m_mutex);
    return m_configuration;
}

void DropboxSession::setKeyStore(std::shared_ptr<KeyStore> store)
{
    std::lock_guard lock(m_mutex);
    m_keyStore = std::move(store);
}

std::shared_ptr<KeyStore> DropboxSession::keyStore() const
{
    std::lock_guard lock(m_mutex);
    // Without a store of its own the session uses the shared one. The lookup is made anew for each
    // access, so a store set later applies from the next read or write of the token.
    return m_keyStore ? m_keyStore : KeyStore::shared();
}

void DropboxSession::setAuthorizationFailureBlock(std::function<void()> block)
{
    std::lock_guard lock(m_mutex);
    m_authorizationFailure = std::move(block);
}

void DropboxSession::reportAuthorizationFailure()
{
    // The block is copied out and called without the lock. The one DropboxService installs leads
    // to logout(), unlinkAll() and keyStore(), and the last of these takes m_mutex itself, so
    // holding it here would make one thread lock it twice.
    std::function<void()> block;
    {
        std::lock_guard lock(m_mutex);
        block = m_authorizationFailure;
    }
    if (block)
        block();
    else
        unlinkAll();
}

QString DropboxSession::accessToken() const
{
    // The token is not held in memory but read from the key store at each call. A failed read
    // gives an empty token, so a store that cannot be reached looks the same as a session that is
    // not linked.
    const KeyStore::ReadResult r = keyStore()->read(QString::fromLatin1(kKeychainService), QString::fromLatin1(kKeychainAccount));
    return r.ok() ? r.value : QString();
}

bool DropboxSession::isLinked() const
{
    return !accessToken().isEmpty();
}

void DropboxSession::unlinkAll()
{
    keyStore()->remove(QString::fromLatin1(kKeychainService), QString::fromLatin1(kKeychainAccount));
    // The login page's cookies go with the token, because with them the page could take the user
    // straight back into the old account. An empty domain is skipped, since an empty text is
    // contained in every domain name.
    const QString domain = configuration().cookieDomain;
    if (!domain.isEmpty())
        platform::WebPage::deleteSharedCookiesWithDomainContaining(domain);
}

QUrl DropboxSession::linkURL() const
{
    // "response_type=token" asks the service to put the token into the redirect address itself,
    // which is where handleOpenURL() looks for it, so no second exchange of a code follows.
    const Configuration c = configuration();
    return QUrl(QStringLiteral("%1?response_type=token&client_id=%2&redirect_uri=%3")
                    .arg(c.authorizationURL, StringEncode::urlEncodedString(m_appKey),
                         StringEncode::urlEncodedString(c.redirectURL)));
}

bool DropboxSession::isHandBack(const QUrl& url) const
{
    const QString redirect = configuration().redirectURL;
    // The test for an empty redirect is needed because every address starts with an empty text,
    // and each page of the login would then pass for the hand-back.
    return !redirect.isEmpty() && url.toString().startsWith(redirect);
}

bool DropboxSession::handleOpenURL(const QUrl& url, KeyStore::Status* status)
{
    // The result tells whether the address was the login's redirect, not whether a token was
    // stored: a redirect without a token, as after a refusal, also returns true. `status` is
    // written only when a token was found, so the caller must set it to a starting value.
    if (!isHandBack(url))
        return false;
    const auto token = InstagramService::tokenFromRedirect(url.toString());
    if (token && !token->isEmpty()) {
        const KeyStore::Status s =
            keyStore()->write(QString::fromLatin1(kKeychainService), QString::fromLatin1(kKeychainAccount), *token);
        if (status)
            *status = s;
    }
    return true;
}

QUrl DropboxSession::apiURL(const QString& call, const QString& path, const QString& query) const
{
    // For the call "/1/metadata", the root "sandbox" and the path "/a b.png", the host is followed
    // by "/1/metadata/sandbox/a%20b.png". The call brings its own leading slash, and encodedPath()
    // supplies the one before the file's path.
    QUrl url(OAuthService::rootOf(configuration().apiHost) + call + QLatin1Char('/') + m_root + encodedPath(path));
    if (!query.isEmpty())
        url.setQuery(query);
    return url;
}

QUrl DropboxSession::contentURL(const QString& call, const QString& path, const QString& query) const
{
    QUrl url(OAuthService::rootOf(configuration().contentHost) + call + QLatin1Char('/') + m_root + encodedPath(path));
    if (!query.isEmpty())
        url.setQuery(query);
    return url;
}

// --- DropboxRestClient ---

const QString DropboxRestClient::kErrorDomain = QStringLiteral("dropbox.com");

DropboxRestClient::DropboxRestClient(std::shared_ptr<DropboxSession> session)
    : m_session(std::move(session))
{
}

// Prepares a transfer without sending it, so callers can still add a body, a download path or
// progress blocks before they pass it to run(). The token is read once here and put into the
// header when the request starts.
HttpRequest::Ptr DropboxRestClient::start(const QUrl& url, const QString& method)
{
    auto r = HttpRequest::requestWithURL(url);
    r->setMethod(method);
    r->setResponseCache(nullptr); // authorized replies are never cached
    const QString token = m_session->accessToken();
    r->setWillStartBlock([token](const HttpRequest::Ptr& req) {
        req->setRequestHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token);
    });
    return r;
}

// Sends a prepared request and tracks it until its answer. After cancelAllRequests() nothing is
// sent and `done` is not called, so the owner must finish by itself, as DropboxRequest::cancel()
// does. The captured `self` keeps the client alive until the answer, and the callbacks of the
// methods below rely on this when they capture a plain `this`.
void DropboxRestClient::run(const HttpRequest::Ptr& request, std::function<void(const HttpRequest::Ptr&)> done)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_cancelled)
            return;
        m_running.append(request);
    }
    // The client lives until its transfers have answered.
    std::shared_ptr<DropboxRestClient> self = shared_from_this();
    request->makeRequestWithBlock([self, done](const HttpRequest::Ptr& r) {
        {
            // The lock ends with this block, before `done` runs, because `done` may start another
            // transfer: a thumbnail retry comes back into run() and takes the same mutex.
            std::lock_guard lock(self->m_mutex);
            self->m_running.removeAll(r);
            if (self->m_cancelled)
                return; // a cancelled request hears nothing more
        }
        // The failure is reported before `done`, so the session has already reacted, by default by
        // dropping its token, when the caller learns of the error.
        if (r->statusCode() == 401)
            self->m_session->reportAuthorizationFailure();
        done(r);
    });
}

platform::OptionalError DropboxRestClient::errorOf(const HttpRequest::Ptr& r) const
{
    if (r->success())
        return std::nullopt;
    const qint64 status = r->statusCode();
    // A status of 300 or more becomes an error of this client's domain with the HTTP status as its
    // code, so a missing path arrives as 404, which the listing request looks for. Below that, the
    // HTTP layer's own error is passed on.
    if (status >= 300) {
        platform::Error e;
        e.domain = kErrorDomain;
        e.code = int(status);
        e.description = QStringLiteral("The file-hosting service answered with status %1.").arg(status);
        return e;
    }
    return r->error();
}

void DropboxRestClient::loadMetadata(
    const QString& path, const QString& hash,
    std::function<void(const std::optional<DropboxMetadata>&, bool, const platform::OptionalError&)> done)
{
    QString query = QStringLiteral("list=true");
    if (!hash.isEmpty())
        query += QStringLiteral("&hash=") + StringEncode::urlEncodedString(hash);
    auto r = start(m_session->apiURL(QStringLiteral("/1/metadata"), path, query), QStringLiteral("GET"));
    run(r, [this, done](const HttpRequest::Ptr& r) {
        // With the hash in the query the service may answer 304, meaning that the listing is
        // unchanged and has no body. This is tested before errorOf(), which makes an error of an
        // unsuccessful status from 300 up.
        if (r->statusCode() == 304) {
            done(std::nullopt, true, std::nullopt);
            return;
        }
        if (auto e = errorOf(r)) {
            done(std::nullopt, false, e);
            return;
        }
        auto metadata = DropboxMetadata::fromVariant(platform::Json::read(r->responseData()));
        if (!metadata) {
            platform::Error e;
            e.domain = kErrorDomain;
            // The transfer itself succeeded here but its body was no usable listing; the code is
            // set by hand so that the caller gets an error of the same domain as for a failed
            // status.
            e.code = 500;
            e.description = QStringLiteral("The file-hosting service sent a listing that could not be read.");
            done(std::nullopt, false, e);
            return;
        }
        done(metadata, false, std::nullopt);
    });
}

void DropboxRestClient::loadFile(const QString& path, const QString& localPath, HttpRequest::ProgressBlock progress,
                                 Done done)
{
    auto r = start(m_session->contentURL(QStringLiteral("/1/files"), path), QStringLiteral("GET"));
    // The reply's body goes to this file and not into memory, so the callback has only the outcome
    // to pass on.
    r->setDownloadPath(localPath);
    r->setTimeout(300);
    if (progress)
        r->addProgressBlock(progress);
    run(r, [this, done](const HttpRequest::Ptr& r) { done(errorOf(r)); });
}

void DropboxRestClient::loadThumbnail(const QString& path, const QString& size, const QString& localPath, Done done)
{
    auto r = start(m_session->contentURL(QStringLiteral("/1/thumbnails"), path, QStringLiteral("size=") + size),
                   QStringLiteral("GET"));
    r->setDownloadPath(localPath);
    run(r, [this, done](const HttpRequest::Ptr& r) { done(errorOf(r)); });
}

void DropboxRestClient::loadSharableLink(const QString& path,
                                         std::function<void(const QString&, const platform::OptionalError&)> done)
{
    auto r = start(m_session->apiURL(QStringLiteral("/1/shares"), path), QStringLiteral("POST"));
    run(r, [this, done](const HttpRequest::Ptr& r) {
        if (auto e = errorOf(r)) {
            done({}, e);
            return;
        }
        const QString url = reply::stringAt(platform::Json::read(r->responseData()).toMap(), QStringLiteral("url"));
        done(url, std::nullopt);
    });
}

void DropboxRestClient::deletePath(const QString& path, Done done)
{
    auto r = start(QUrl(OAuthService::rootOf(m_session->configuration().apiHost) + QStringLiteral("/1/fileops/delete")),
                   QStringLiteral("POST"));
    r->setContentType(QStringLiteral("application/x-www-form-urlencoded"));
    // This call takes the path as a form field and not as part of the address, so the whole path
    // is escaped as one value, its slashes included, and the root is a field of its own.
    r->setRequestData(QStringLiteral("root=%1&path=%2")
                          .arg(StringEncode::urlEncodedString(m_session->root()), StringEncode::urlEncodedString(path))
                          .toUtf8());
    run(r, [this, done](const HttpRequest::Ptr& r) { done(errorOf(r)); });
}

void DropboxRestClient::uploadFile(const QString& fileName, const QString& folder, const QString& parentRevision,
                                   const QString& localPath, HttpRequest::ProgressBlock progress, Done done)
{
    QString target = folder;
    // The folder may come with or without its last slash: "/" and "a.png" give "/a.png", and
    // "/fonts" and "a.png" give "/fonts/a.png".
    if (!target.endsWith(QLatin1Char('/')))
        target += QLatin1Char('/');
    target += fileName;
    QString query = QStringLiteral("overwrite=true");
    if (!parentRevision.isEmpty())
        query += QStringLiteral("&parent_rev=") + StringEncode::urlEncodedString(parentRevision);
    auto r = start(m_session->contentURL(QStringLiteral("/1/files_put"), target, query), QStringLiteral("PUT"));
    auto body = std::make_shared<QFile>(localPath);
    if (!body->open(QIODevice::ReadOnly)) {
        platform::Error e;
        e.domain = platform::kCocoaErrorDomain;
        e.code = 260;
        e.description = QStringLiteral("The file to upload could not be read.");
        // Posted instead of called directly, so that `done` runs after uploadFile() has returned,
        // as it does for an answer from the network. This path does not go through run(), so
        // nothing is sent or tracked.
        platform::Dispatch::main([done, e] { done(e); });
        return;
    }
    r->setContentType(QStringLiteral("application/octet-stream"));
    r->setRequestStream(body);
    r->setRequestStreamLength(static_cast<quint64>(body->size()));
    r->setTimeout(300);
    if (progress)
        r->addProgressBlock(progress);
    run(r, [this, done](const HttpRequest::Ptr& r) { done(errorOf(r)); });
}

void DropboxRestClient::cancelAllRequests()
{
    // The list is swapped out under the lock and the transfers are cancelled outside it, because a
    // cancelled request may call its completion, which locks the same mutex in run(). The flag is
    // set in the same step, so no transfer can slip in between, and it stays set: a cancelled
    // client sends nothing more.
    QList<HttpRequest::Ptr> running;
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
        running.swap(m_running);
    }
    for (const auto& r : running)
        r->cancel();
}

// --- DropboxRequest ---

DropboxRequest::DropboxRequest(std::shared_ptr<DropboxSession> session)
    : m_session(std::move(session))
    , m_client(std::make_shared<DropboxRestClient>(m_session))
{
}

platform::Error DropboxRequest::urlError(int code, const QString& description)
{
    platform::Error e;
    e.domain = platform::kURLErrorDomain;
    e.code = code;
    e.description = description;
    return e;
}

// Ends a request with its first result; later ones are ignored, for example an answer that arrives
// after a cancel. The error is stored before m_finished is set, because the thread waiting in
// executeFinished() goes on as soon as it sees the flag and may then read the error.
void DropboxRequest::finishedWithError(const platform::OptionalError& error)
{
    std::lock_guard lock(m_finishMutex);
    if (m_finished)
        return;
    setError(error);
    m_finished = true;
}

void DropboxRequest::cancel()
{
    ServiceRequest::cancel();
    // Each request has a client of its own, so this stops only its own transfers. The client is
    // cancelled first and drops their answers; finishing with -999 then takes the place of those
    // answers and lets executeFinished() return.
    m_client->cancelAllRequests();
    finishedWithError(urlError(-999, QStringLiteral("cancelled")));
}

void DropboxRequest::executeFinished()
{
    ServiceRequest::executeFinished();
    // Looks at the flag every tenth of a second and has no time limit of its own. Each path
    // through an execute() must therefore lead to finishedWithError() sooner or later, or the
    // thread stays here.
    while (!m_finished)
        std::this_thread::sleep_for(std::chrono::duration<double>(double(0.1f)));
}

void DropboxRequest::onMainThread(const std::function<void()>& fn)
{
    // Called on the main thread, the function runs at once, because posting it and then waiting
    // would block the very thread that has to run it.
    if (platform::Dispatch::isMainThread()) {
        fn();
        return;
    }
    auto started = std::make_shared<std::promise<void>>();
    std::future<void> f = started->get_future();
    platform::Dispatch::main([fn, started] {
        fn();
        started->set_value();
    });
    // Waits until the function has run, not until the transfer it starts has answered. The request
    // therefore still exists while the function uses its plain `this`; what answers later has to
    // hold a weak pointer.
    f.wait();
}

// --- GetFileMetadataDropboxRequest ---

void GetFileMetadataDropboxRequest::clearListingTable()
{
    std::lock_guard lock(tableMutex());
    listingTable().clear();
}

void GetFileMetadataDropboxRequest::execute()
{
    DropboxRequest::execute();
    if (path.isEmpty())
        path = QStringLiteral("/");
    QString hash;
    {
        std::lock_guard lock(tableMutex());
        auto it = listingTable().find(path);
        if (it != listingTable().end())
            hash = it->second.hash;
    }
    // The answer may come when nobody holds the request any more. The weak pointer lets the
    // callback notice that and drop the answer instead of keeping the request alive.
    std::weak_ptr<ServiceRequest> weak = weak_from_this();
    onMainThread([this, weak, hash] {
        client()->loadMetadata(path, hash, [weak](const std::optional<DropboxMetadata>& metadata, bool unchanged,
                                                  const platform::OptionalError& error) {
            auto self = std::static_pointer_cast<GetFileMetadataDropboxRequest>(weak.lock());
            if (!self)
                return;
            if (unchanged) {
                // The entry that supplied the hash can have been cleared while the request was
                // under way. Then there is nothing to show for "unchanged", and the request ends
                // with an error instead of an empty list.
                std::optional<DropboxMetadata> remembered;
                {
                    std::lock_guard lock(tableMutex());
                    auto it = listingTable().find(self->path);
                    if (it != listingTable().end())
                        remembered = it->second;
                }
                self->finishWithMetadata(remembered, remembered ? platform::OptionalError()
                                                                : urlError(-1, QStringLiteral("No remembered listing.")));
                return;
            }
            if (error) {
                // A missing path lists as empty.
                if (error->domain == DropboxRestClient::kErrorDomain && error->code == 404)
                    self->finishWithMetadata(std::nullopt, std::nullopt);
                else
                    self->finishWithMetadata(std::nullopt, error);
                return;
            }
            // A listing without a hash is not remembered, since the next request could not ask
            // whether it has changed. It still reaches the caller below.
            if (metadata && !metadata->hash.isEmpty()) {
                std::lock_guard lock(tableMutex());
                listingTable()[self->path] = *metadata;
            }
            self->finishWithMetadata(metadata, std::nullopt);
        });
    });
}

void GetFileMetadataDropboxRequest::finishWithMetadata(const std::optional<DropboxMetadata>& metadata,
                                                       const platform::OptionalError& error)
{
    QList<UserFile> files;
    if (metadata) {
        // The entry itself is offered as well as its contents: a listing of a folder adds only the
        // children, as folders are skipped, while a listing of a single file yields that file.
        // UploadFileDropboxRequest needs the second case to learn a file's revision.
        addMetadata(*metadata, files);
        for (const DropboxMetadata& item : metadata->contents)
            addMetadata(item, files);
    }
    std::stable_sort(files.begin(), files.end(),
                     [](const UserFile& a, const UserFile& b) { return a.lastModifiedDate > b.lastModifiedDate; });
    // A request that has already finished, for example by a cancel, keeps the files it had. The
    // list is set before finishedWithError() releases the waiting thread, which may read it at
    // once.
    if (!finished())
        m_files = files;
    finishedWithError(error);
}

void GetFileMetadataDropboxRequest::addMetadata(const DropboxMetadata& metadata, QList<UserFile>& files) const
{
    if (metadata.isDirectory)
        return;
    // The suffix is lowered before the comparison, so validExtensions must hold lower-case entries
    // without a dot: "A.PNG" matches "png". An empty list lets every extension through.
    const QString extension = QFileInfo(metadata.fileName).suffix().toLower();
    if (!validExtensions.isEmpty() && !validExtensions.contains(extension))
        return;
    const auto local = DropboxService::localPathForRemotePath(userFilesDirectory, metadata.path);
    const auto thumb = DropboxService::localPathForRemotePath(userFilesThumbnailsDirectory, metadata.path);
    // An entry whose name gives no acceptable local path is left out of the list, so each listed
    // file has a place for both its copy and its thumbnail.
    if (!local || !thumb)
        return;
    UserFile f;
    f.localPath = *local;
    f.localThumbnailPath = *thumb;
    f.remotePath = metadata.path;
    f.revision = metadata.revision;
    f.lastModifiedDate = metadata.lastModifiedDate;
    f.fileName = metadata.fileName;
    files.append(f);
}

// --- DownloadFileDropboxRequest ---

void DownloadFileDropboxRequest::saveCacheFileForFileName(const QString& path, double seconds)
{
    // The side file holds the moment of expiry as eight bytes, a little-endian double counting
    // seconds from 2001-01-01. Example: one day after that date, with 3600 seconds to live, the
    // value is 86400 + 3600 = 90000. A time of zero or less removes the side file, and isCached()
    // then no longer accepts the copy.
    const QString side = path + QStringLiteral(".expiresdate");
    if (seconds <= 0) {
        QFile::remove(side);
        return;
    }
    const double when = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - kReferenceDateOffset + seconds;
    char bytes[8];
    qToLittleEndian<double>(when, bytes);
    QFile f(side);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes, 8);
}

bool DownloadFileDropboxRequest::isCached(const QString& path)
{
    // A copy counts only together with a readable side file. Without one, or with fewer than eight
    // bytes in it, the answer is false and the copy stays on the disk to be overwritten by the
    // next download.
    if (path.isEmpty() || !QFileInfo::exists(path))
        return false;
    const QString sidePath = path + QStringLiteral(".expiresdate");
    QFile side(sidePath);
    if (!side.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = side.read(8);
    side.close();
    if (bytes.size() < 8)
        return false;
    const double when = qFromLittleEndian<double>(bytes.constData());
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - kReferenceDateOffset;
    // Both times count from the same reference date. When the moment of expiry has passed, the
    // copy and its side file are removed together, so neither is left without the other.
    if (when < now) {
        QFile::remove(path);
        QFile::remove(sidePath);
        return false;
    }
    return true;
}

void DownloadFileDropboxRequest::execute()
{
    DropboxRequest::execute();
    // A valid copy finishes the request without any transfer. isCached() is false for an empty
    // path, so a request without a local path still reaches the check below.
    if (!disableCaching && isCached(localPath)) {
        finishedWithError(std::nullopt);
        return;
    }
    if (localPath.isEmpty() || remotePath.isEmpty()) {
        finishedWithError(urlError(kMissingPathCode, QStringLiteral("The download has no local or remote path.")));
        return;
    }
    std::weak_ptr<ServiceRequest> weak = weak_from_this();
    onMainThread([weak] {
        if (auto self = std::static_pointer_cast<DownloadFileDropboxRequest>(weak.lock()))
            self->startOnMainThread();
    });
}

void DownloadFileDropboxRequest::startOnMainThread()
{
    std::weak_ptr<ServiceRequest> weak = weak_from_this();
    // Shared by file and thumbnail loads, and by each retry, since startOnMainThread() builds it
    // anew. It holds only a weak pointer, so a request that is gone is neither finished nor
    // retried.
    auto loaded = [weak](const platform::OptionalError& error) {
        auto self = std::static_pointer_cast<DownloadFileDropboxRequest>(weak.lock());
        if (!self)
            return;
        if (!error) {
            // The expiry is written only after a successful load, so a broken download is not
            // taken for a valid copy on the strength of a new side file. With caching disabled
            // none is written.
            if (!self->disableCaching)
                saveCacheFileForFileName(self->localPath, DropboxService::kCacheSeconds);
            self->finishedWithError(std::nullopt);
            return;
        }
        // Only thumbnails are tried again. The count is compared before it is raised, so a limit
        // of 3 would allow three retries and four loads in all; after the last one the error goes
        // to the caller.
        if (self->thumbnail && self->retryCount++ < kThumbnailRetries) {
            self->startOnMainThread();
            return;
        }
        self->finishedWithError(error);
    };
    if (thumbnail) {
        if (!Helpers::isImageExtension(QFileInfo(remotePath).suffix())) {
            // Documents show the document icon, without a side file.
            bool written = false;
            if (platform::ImagePtr icon = KRIMG(QStringLiteral("document-icon.png")))
                written = icon->uprightQImage().save(localPath, "PNG");
            // Removing an older side file keeps the icon from being taken for a cached download,
            // so the next request for this thumbnail comes through here again.
            QFile::remove(localPath + QStringLiteral(".expiresdate"));
            // No transfer runs in this case, so the result is posted to the main queue and arrives
            // after this function has returned, as the answer of a load would.
            platform::Dispatch::main([weak, written] {
                if (auto self = std::static_pointer_cast<DownloadFileDropboxRequest>(weak.lock()))
                    self->finishedWithError(written ? platform::OptionalError()
                                                    : urlError(-3000, QStringLiteral("The document icon is missing.")));
            });
            return;
        }
        client()->loadThumbnail(remotePath, QStringLiteral("m"), localPath, loaded);
        return;
    }
    client()->loadFile(remotePath, localPath,
                       [weak](const HttpRequest::Ptr&, double fraction) {
                           if (auto self = weak.lock())
                               self->notifyProgressOnMainThread(fraction);
                       },
                       loaded);
}

// --- UploadFileDropboxRequest ---

void UploadFileDropboxRequest::execute()
{
    DropboxRequest::execute();
    // The upload has three steps that must keep this order: remove the file's earlier path if one
    // is given, ask for the target's present revision, then send the bytes. The first two block
    // this thread until they are done. The result of the removal is not looked at, so an old file
    // that is already gone does not stop the upload.
    if (!oldPath.isEmpty()) {
        auto del = std::make_shared<DeleteFileDropboxRequest>(session());
        del->path = oldPath;
        del->makeSynchronousRequest();
    }
    auto listing = std::make_shared<GetFileMetadataDropboxRequest>(session());
    listing->path = path;
    listing->userFilesDirectory = UserFile::userFilesFolder();
    listing->userFilesThumbnailsDirectory = UserFile::thumbnailsFolder();
    listing->makeSynchronousRequest();
    // A target that does not exist yet is no error here: the listing request turns a 404 into an
    // empty list, and the upload then goes out without a parent revision.
    if (listing->error()) {
        finishedWithError(listing->error());
        return;
    }
    const QString parent = listing->files().isEmpty() ? QString() : listing->files().first().revision;
    std::weak_ptr<ServiceRequest> weak = weak_from_this();
    onMainThread([this, weak, parent] {
        // The whole remote path is passed as the file name with "/" as its folder. For "/a.png"
        // this makes "//a.png", and encodedPath() drops the empty part, so the address ends in
        // "/a.png" again.
        client()->uploadFile(path, QStringLiteral("/"), parent, localPath,
                             [weak](const HttpRequest::Ptr&, double fraction) {
                                 if (auto self = weak.lock())
                                     self->notifyProgressOnMainThread(fraction);
                             },
                             [weak](const platform::OptionalError& error) {
                                 auto self = std::static_pointer_cast<UploadFileDropboxRequest>(weak.lock());
                                 if (!self)
                                     return;
                                 // The local file is the very content just sent, so it is marked
                                 // as a fresh cached copy and the next download of it needs no
                                 // transfer.
                                 if (!error)
                                     DownloadFileDropboxRequest::saveCacheFileForFileName(self->localPath,
                                                                                         DropboxService::kCacheSeconds);
                                 self->finishedWithError(error);
                             });
    });
}

// --- DeleteFileDropboxRequest / GetFileLinkDropboxRequest ---

void DeleteFileDropboxRequest::execute()
{
    DropboxRequest::execute();
    std::weak_ptr<ServiceRequest> weak = weak_from_this();
    onMainThread([this, weak] {
        // Success and failure both end the request through the same call; an empty error means
        // that the file was deleted.
        client()->deletePath(path, [weak](const platform::OptionalError& error) {
            if (auto self = std::static_pointer_cast<DropboxRequest>(weak.lock()))
                self->finishedWithError(error);
        });
    });
}

void GetFileLinkDropboxRequest::execute()
{
    DropboxRequest::execute();
    std::weak_ptr<ServiceRequest> weak = weak_from_this();
    onMainThread([this, weak] {
        client()->loadSharableLink(path, [weak](const QString& link, const platform::OptionalError& error) {
            auto self = std::static_pointer_cast<GetFileLinkDropboxRequest>(weak.lock());
            if (!self)
                return;
            // Set before the request is finished, because the waiting thread may read the link as
            // soon as finishedWithError() has run.
            self->m_link = link;
            self->finishedWithError(error);
        });
    });
}

// --- DropboxService ---

DropboxService& DropboxService::sharedInstance()
{
    // Created on the heap and not destroyed, so the blocks that capture `this`, such as the
    // session's failure block, have a valid service for as long as the process runs.
    static DropboxService* instance = new DropboxService(); // lives for the process
    return *instance;
}

DropboxService::DropboxService()
{
    UserFile::thumbnailsFolder(); // both cache folders
}

void DropboxService::setAppKey(const QString& appKey, const QString& appSecret)
{
    auto session = std::make_shared<DropboxSession>(appKey, appSecret, QStringLiteral("sandbox"));
    const EditionSettings edition = EditionSettings::current();
    DropboxSession::Configuration c;
    c.authorizationURL = edition.fileHostingService.authorizationURL;
    c.apiHost = edition.fileHostingService.apiHost;
    c.contentHost = edition.fileHostingService.contentHost;
    c.cookieDomain = edition.fileHostingService.cookieDomain;
    // The product is tested first and wins when both match: with the product "a.b" and the sibling
    // "a.bc", a bundle "a.bc" still starts with "a.b" and uses the product's redirect. Only a
    // bundle that matches the sibling alone takes the sibling's.
    const bool sibling = !edition.bundleIdentifier.startsWith(edition.product.bundleIdentifier)
                         && edition.bundleIdentifier.startsWith(edition.sibling.bundleIdentifier);
    c.redirectURL = (sibling ? edition.sibling : edition.product).fileHostingRedirectURL;
    // The addresses are set before the session is published, so no other thread can pick up a
    // session that is not configured yet.
    session->configure(c);
    setSession(session);
}

void DropboxService::setSession(std::shared_ptr<DropboxSession> session)
{
    // No session (none configured) is allowed: every call then acts as logged out.
    if (session)
        session->setAuthorizationFailureBlock([this] { logout(); });
    std::lock_guard lock(m_mutex);
    m_session = std::move(session);
}

std::shared_ptr<DropboxSession> DropboxService::session() const
{
    // Callers get a shared pointer of their own and work on it without the lock, so a session
    // replaced in the meantime stays alive until they are done.
    std::lock_guard lock(m_mutex);
    return m_session;
}

bool DropboxService::isLoggedIn() const
{
    const auto s = session();
    return s && s->isLinked();
}

void DropboxService::logout()
{
    if (const auto s = session())
        s->unlinkAll();
}

bool DropboxService::hasPendingAuthentication() const
{
    std::lock_guard lock(m_mutex);
    return bool(m_authenticateBlock);
}

void DropboxService::authenticateWithBlock(std::function<void()> block, platform::ViewController*)
{
    // Three outcomes: without a session nothing happens and the block is not called; with a linked
    // one the block runs at once inside this call; otherwise it is kept until handleOpenURL()
    // finds a token. There is room for one waiting block, so a second call replaces the first.
    const auto s = session();
    if (!s)
        return;
    if (s->isLinked()) {
        if (block)
            block();
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_authenticateBlock = std::move(block);
    }
    // The popup manager presents over the top-most screen.
    auto vc = platform::ViewController::create<WebTokenLoginViewController>(
        s->linkURL(), [s](const QUrl& url) { return s->isHandBack(url); },
        [this](const QUrl& url) { return handleOpenURL(url) && isLoggedIn(); });
    {
        // The service keeps only a weak reference to the login screen, so the popup manager
        // decides how long it lives. The reference lets handleOpenURL() find the sheet it has to
        // close.
        std::lock_guard lock(m_mutex);
        m_loginScreen = vc;
    }
    vc->setDismissed([this](BaseViewController& screen, bool cancelled) {
        {
            std::lock_guard lock(m_mutex);
            m_loginScreen.reset();
            if (cancelled)
                m_authenticateBlock = nullptr; // a later hand-back opens nothing
        }
        PopupManager::sharedInstance().dismissViewController(&screen, true);
    });
    PopupManager::sharedInstance().presentViewController(vc, platform::localized(QStringLiteral("Dropbox")), true);
}

bool DropboxService::handleOpenURL(const QUrl& url)
{
    const auto s = session();
    if (!s)
        return false;
    // Starts as Ok because the session writes it only when the address held a token; a redirect
    // without one must not show the message about the password store.
    KeyStore::Status status = KeyStore::Status::Ok;
    if (!s->handleOpenURL(url, &status))
        return false;
    if (status != KeyStore::Status::Ok)
        PopupManager::sharedInstance().showError(
            DropboxRequest::urlError(-1, platform::localized(QStringLiteral("Error_PasswordStoreUnavailable"))));
    if (s->isLinked()) {
        std::function<void()> block;
        std::shared_ptr<platform::ViewController> sheet;
        {
            std::lock_guard lock(m_mutex);
            // The swap empties the slot under the lock, so the block runs once even if the same
            // address is handed in again. When no token was stored, this branch is skipped and the
            // block goes on waiting.
            block.swap(m_authenticateBlock);
            sheet = m_loginScreen.lock();
            m_loginScreen.reset();
        }
        // The login sheet is asked to close before what the login was for (a
        // folder, an upload) runs, so that a screen it presents waits behind the
        // closing sheet: presented over the sheet, it would keep the sheet on the
        // stack for good. Reading the password store may run the event loop, so
        // the block must not be queued before the sheet's closing.
        PopupManager& popups = PopupManager::sharedInstance();
        const auto modals = popups.modals();
        // The sheet may be on the stack itself or inside its navigation controller, so both are
        // compared. If another screen lies on top, the sheet is not dismissed from here.
        const bool sheetOnTop = sheet && !modals.isEmpty()
                                && (modals.last() == sheet
                                    || modals.last().get() == static_cast<platform::ViewController*>(sheet->navigationController()));
        if (sheetOnTop)
            popups.dismissViewController(sheet.get(), true);
        if (block)
            platform::Dispatch::main(block);
    }
    return true;
}

std::optional<QString> DropboxService::localPathForRemotePath(const QString& folder, const QString& remotePath)
{
    // Builds the local name from twelve hexadecimal digits of the path's SHA-1, an underscore and
    // the plain file name, so files of the same name in different remote folders do not share a
    // cached copy. A name that safeFileName() rejects gives no path at all.
    const QString name = remotePath.section(QLatin1Char('/'), -1);
    const auto safe = UserFile::safeFileName(name);
    if (!safe || remotePath.isEmpty())
        return std::nullopt;
    // Case is kept: the digest tells "/a.png" from "/fonts/a.png".
    const QByteArray digest = QCryptographicHash::hash(remotePath.toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
    return UserFile::safePathInFolder(folder, QString::fromLatin1(digest) + QLatin1Char('_') + *safe);
}

void DropboxService::getFilesMetadata(FilesBlock block, const QString& path)
{
    const auto s = session();
    // Unlike the other calls of this class, a listing without a session does answer: the block
    // gets an error and an empty list before this function returns.
    if (!s) {
        if (block)
            block(DropboxRequest::urlError(-1, QStringLiteral("The file-hosting service is not configured.")), {});
        return;
    }
    auto request = std::make_shared<GetFileMetadataDropboxRequest>(s);
    request->path = path;
    request->userFilesDirectory = UserFile::userFilesFolder();
    request->userFilesThumbnailsDirectory = UserFile::thumbnailsFolder();
    // The block reaches the request through its argument. Capturing `request` in a block that the
    // request itself holds would make the object keep itself alive.
    request->makeRequestWithBlock([block](const ServiceRequest::Ptr& r) {
        if (block)
            block(r->error(), std::static_pointer_cast<GetFileMetadataDropboxRequest>(r)->files());
    });
}

std::shared_ptr<DownloadFileDropboxRequest> DropboxService::downloadFileWithPath(const QString& remotePath,
                                                                                 const QString& localPath,
                                                                                 PathBlock block, ProgressBlock progress)
{
    const auto s = session();
    // Without a session the result is null and the block is not called, so a caller that shows
    // progress has to test the returned pointer.
    if (!s)
        return nullptr;
    auto request = std::make_shared<DownloadFileDropboxRequest>(s);
    request->remotePath = remotePath;
    request->localPath = localPath;
    if (progress)
        request->setProgressBlock(progress);
    request->makeRequestWithBlock([block, localPath](const ServiceRequest::Ptr& r) {
        if (block)
            block(r->error(), localPath);
    });
    return request;
}

void DropboxService::downloadThumbnailForPath(const QString& remotePath, const QString& localPath, PathBlock block)
{
    const auto s = session();
    if (!s)
        return;
    auto request = std::make_shared<DownloadFileDropboxRequest>(s);
    request->remotePath = remotePath;
    request->localPath = localPath;
    // This flag turns the same request class into a thumbnail load, with its retries and the icon
    // for documents. No request is returned, so the caller cannot cancel it.
    request->thumbnail = true;
    request->makeRequestWithBlock([block, localPath](const ServiceRequest::Ptr& r) {
        if (block)
            block(r->error(), localPath);
    });
}

std::shared_ptr<ServiceRequest> DropboxService::downloadUserFile(const UserFile& file, PathBlock block,
                                                                 ProgressBlock progress)
{
    return downloadFileWithPath(file.remotePath, file.localPath, std::move(block), std::move(progress));
}

void DropboxService::downloadThumbnailForUserFile(const UserFile& file, PathBlock block)
{
    downloadThumbnailForPath(file.remotePath, file.localThumbnailPath, std::move(block));
}

std::shared_ptr<UploadFileDropboxRequest> DropboxService::uploadFile(const UserFile& file, const QString& oldPath,
                                                                     Block block, ProgressBlock progress)
{
    const auto s = session();
    if (!s)
        return nullptr;
    auto request = std::make_shared<UploadFileDropboxRequest>(s);
    request->path = file.remotePath;
    request->localPath = file.localPath;
    request->oldPath = oldPath;
    if (progress)
        request->setProgressBlock(progress);
    // Copied out of `file`, which is only a reference and may be gone when the upload ends. The
    // old thumbnail shows the earlier content, so it is deleted after a successful upload and has
    // to be loaded again.
    const QString thumbnail = file.localThumbnailPath;
    request->makeRequestWithBlock([block, thumbnail](const ServiceRequest::Ptr& r) {
        if (!r->error() && !thumbnail.isEmpty())
            QFile::remove(thumbnail);
        if (block)
            block(r->error(), QVariant());
    });
    return request;
}

void DropboxService::deleteFileWithPath(const QString& path, Block block)
{
    const auto s = session();
    // Without a session the call ends silently, so the block must not be the only thing that
    // brings a waiting screen back. Otherwise it is called with the error, if any, and an empty
    // value.
    if (!s)
        return;
    auto request = std::make_shared<DeleteFileDropboxRequest>(s);
    request->path = path;
    request->makeRequestWithBlock([block](const ServiceRequest::Ptr& r) {
        if (block)
            block(r->error(), QVariant());
    });
}

} // namespace inkora
