/*
 * Logs the user in to the photo-sharing service, lists the user's pictures and downloads them. A
 * token arrives through handleOpenURL or the login screen, goes through storeAccessToken into
 * memory and the password store, and is copied into each InstagramMediaRequest when that is built.
 * Both listing methods go through runListing, which loads a stored token if memory has none,
 * starts the request and logs out when the token is refused. Configuration, token and key store
 * are shared under m_mutex, which is held only for the copy in or out.
 */
#include "services/InstagramService.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/Strings.h"
#include "settings/EditionSettings.h"
#include "ui/PopupManager.h"
#include "ui/SafeUIWebView.h"
#include "ui/ViewControllerExtensions.h"

#include <QEvent>
#include <QRegularExpression>
#include <QUrlQuery>

namespace inkora {

using platform::KeyStore;

const QString InstagramService::kErrorDomain = QStringLiteral("InstagramServiceErrorDomain");

namespace {

// A missing key or a value of another kind gives an empty map, so lookups can be nested without a
// check at each level.
QVariantMap mapAt(const QVariantMap& m, const QString& key)
{
    const QVariant v = m.value(key);
    return v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap();
}

// Missing keys, maps, lists and booleans give an empty string, which the callers treat as absent.
QString textAt(const QVariantMap& m, const QString& key)
{
    const QVariant v = m.value(key);
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    // Identifiers may come as numbers.
    if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int || v.typeId() == QMetaType::Double)
        return v.toString();
    return {};
}

// Empty, relative and file addresses fail here. QUrl lower-cases the scheme, so an upper-case
// HTTPS passes.
bool isWebAddress(const QUrl& url)
{
    return url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"))
           && !url.host().isEmpty();
}

// The paths added to the root start with a slash, so trailing ones are cut: "host//" loses both
// and gains the https scheme, while text that already has "://" keeps its own scheme.
QString rootOf(const QString& host)
{
    if (host.isEmpty())
        return {};
    QString root = host.contains(QStringLiteral("://")) ? host : QStringLiteral("https://") + host;
    while (root.endsWith(QLatin1Char('/')))
        root.chop(1);
    return root;
}

} // namespace

// --- InstagramMediaRequest ---

InstagramMediaRequest::InstagramMediaRequest(InstagramService& service, const QString& maxId)
    : HttpServiceRequest(ExpectedClass::Dictionary)
    , m_service(service)
    , m_token(service.accessToken())
{
    // The base constructor made an HttpRequest without URL, so the address is filled in here. The
    // token was copied above: a later login or logout does not change a request that already
    // exists.
    QUrl url = service.apiURL(QStringLiteral("/v1/users/self/media/recent"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("count"), QString::number(kPageSize));
    if (!maxId.isEmpty())
        query.addQueryItem(QStringLiteral("max_id"), maxId);
    url.setQuery(query);
    request()->setUrl(url);
}

void InstagramMediaRequest::preExecute()
{
    HttpServiceRequest::preExecute();
    // Authorized replies are never cached.
    request()->setResponseCache(nullptr);
    // The block captures a copy of the token and not this object, so it does not depend on the
    // lifetime of the operation.
    const QString token = m_token;
    request()->setWillStartBlock([token](const HttpRequest::Ptr& r) {
        r->setRequestHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token);
    });
}

// Looks at the status code first and then at meta.error_type in the body. A body that is not a map
// reads as an empty one and answers false, so a lost connection does not count as a refused token.
bool InstagramMediaRequest::isAuthorizationError() const
{
    if (!error())
        return false;
    if (error()->domain == platform::kURLErrorDomain && (error()->code == 401 || error()->code == 403))
        return true;
    // The service also answers 400 with an access-token exception.
    const QVariant body = platform::Json::read(request()->responseData());
    return mapAt(body.toMap(), QStringLiteral("meta")).value(QStringLiteral("error_type")).toString()
           == QLatin1String("OAuthAccessTokenException");
}

void InstagramMediaRequest::postExecute()
{
    // The base must run first, since it parses the reply and sets the result or error read below.
    HttpServiceRequest::postExecute();
    if (error())
        return;
    const QVariantMap reply = result().toMap();
    const QVariant data = reply.value(QStringLiteral("data"));
    if (data.typeId() != QMetaType::QVariantList) {
        setError(InstagramService::error(InstagramService::ErrorBadReply,
                                         QStringLiteral("The photo-sharing service sent no list of pictures.")));
        return;
    }
    // Entries that are no map or have no usable identifier or addresses are skipped without
    // failing the page. A page can therefore hold fewer than kPageSize items, and its length says
    // nothing about whether more follow.
    for (const QVariant& v : data.toList()) {
        if (v.typeId() != QMetaType::QVariantMap)
            continue;
        if (auto file = InstagramService::userFileFromMedia(v.toMap()))
            m_items.append(*file);
    }
    // Without pagination data this stays empty, which runListing takes as the last page.
    m_pagination.nextMaxId = textAt(mapAt(reply, QStringLiteral("pagination")), QStringLiteral("next_max_id"));
}

// --- InstagramService ---

InstagramService& InstagramService::sharedInstance()
{
    // No destructor runs at exit for an object behind a static pointer, so a request still holding
    // the service then does not meet a destroyed one.
    static InstagramService* instance = new InstagramService(); // lives for the process
    return *instance;
}

InstagramService::InstagramService() = default;

platform::Error InstagramService::error(ErrorCode code, const QString& description)
{
    platform::Error e;
    e.domain = kErrorDomain;
    e.code = code;
    e.description = description;
    return e;
}

void InstagramService::setup()
{
    const EditionSettings edition = EditionSettings::current();
    // The product is tested first and is also the fallback. With product "a.one" and sibling
    // "a.two", the bundle "a.two.share" picks the sibling, while "a.one.share" and "a.three" pick
    // the product.
    const bool sibling = !edition.bundleIdentifier.startsWith(edition.product.bundleIdentifier)
                         && edition.bundleIdentifier.startsWith(edition.sibling.bundleIdentifier);
    const EditionSettings::Product& p = sibling ? edition.sibling : edition.product;
    Configuration c;
    // Addresses and cookie domain are common to both products; only the client identifier and the
    // redirect differ.
    c.authorizationURL = edition.photoSharingService.authorizationURL;
    c.apiHost = edition.photoSharingService.apiHost;
    c.cookieDomain = edition.photoSharingService.cookieDomain;
    c.clientId = p.photoSharingClientId;
    c.redirectURL = p.photoSharingRedirectURL;
    configure(c);
}

void InstagramService::configure(const Configuration& configuration)
{
    std::lock_guard lock(m_mutex);
    m_configuration = configuration;
}

// Returns a copy, so callers work on a consistent set of values without the lock. The mutex is not
// recursive: code holding it must not call this, keyStore() or accessToken().
InstagramService::Configuration InstagramService::configuration() const
{
    std::lock_guard lock(m_mutex);
    return m_configuration;
}

QUrl InstagramService::apiURL(const QString& path) const
{
    return QUrl(rootOf(configuration().apiHost) + path);
}

void InstagramService::setKeyStore(std::shared_ptr<KeyStore> store)
{
    std::lock_guard lock(m_mutex);
    m_keyStore = std::move(store);
}

std::shared_ptr<KeyStore> InstagramService::keyStore() const
{
    std::lock_guard lock(m_mutex);
    // The caller's own shared pointer keeps the store alive if setKeyStore replaces it meanwhile,
    // and the store is read and written outside the lock.
    return m_keyStore ? m_keyStore : KeyStore::shared();
}

QUrl InstagramService::loginURL() const
{
    const Configuration c = configuration();
    // All values go into one arg call because chained calls would search the text already
    // inserted: a "%2F" in the redirect would be taken for placeholder 2.
    return QUrl(QStringLiteral("%1?client_id=%2&redirect_uri=%3&response_type=token&scope=%4")
                    .arg(c.authorizationURL, c.clientId, c.redirectURL, QString::fromLatin1(kScope)));
}

// For example, "cb#access_token=12.ab&x=1" gives "12.ab". A marker with nothing after it gives an
// empty string and not nullopt, so callers test for both.
std::optional<QString> InstagramService::tokenFromRedirect(const QString& urlText)
{
    static const QString marker = QStringLiteral("access_token=");
    const qsizetype at = urlText.lastIndexOf(marker);
    if (at < 0)
        return std::nullopt;
    QString token = urlText.mid(at + marker.size());
    const qsizetype end = token.indexOf(QRegularExpression(QStringLiteral("[&#]")));
    if (end >= 0)
        token.truncate(end);
    return token;
}

bool InstagramService::isRedirect(const QUrl& url) const
{
    const QString redirect = configuration().redirectURL;
    // Every text starts with the empty string, so without a configured redirect any address would
    // match. Only the beginning is compared because the token follows the redirect address.
    return !redirect.isEmpty() && url.toString().startsWith(redirect);
}

// True means that the address belonged to this service, not that a login succeeded: a redirect
// without token and a failed store also answer true.
bool InstagramService::handleOpenURL(const QUrl& url)
{
    if (!isRedirect(url))
        return false;
    const auto token = tokenFromRedirect(url.toString());
    if (token && !token->isEmpty() && storeAccessToken(*token) != KeyStore::Status::Ok) {
        // storeAccessToken has already put the token in memory, so it is taken out again to leave
        // no login that the store does not know.
        setAccessToken(QString());
        PopupManager::sharedInstance().showError(
            error(ErrorPasswordStoreUnavailable, platform::localized(QStringLiteral("Error_PasswordStoreUnavailable"))));
    }
    return true;
}

QString InstagramService::accessToken() const
{
    std::lock_guard lock(m_mutex);
    return m_accessToken;
}

void InstagramService::setAccessToken(const QString& token)
{
    std::lock_guard lock(m_mutex);
    m_accessToken = token;
}

KeyStore::Status InstagramService::storeAccessToken(const QString& token)
{
    // Memory is set before the write and keeps the token when the write fails; callers that get
    // another status than Ok clear it themselves.
    setAccessToken(token);
    return keyStore()->write(QString::fromLatin1(kKeychainService), QString::fromLatin1(kKeychainAccount), token);
}

// Asks the password store and not m_accessToken, so a token held only in memory does not count,
// nor does an empty stored one.
bool InstagramService::isLoggedIn() const
{
    const KeyStore::ReadResult r =
        keyStore()->read(QString::fromLatin1(kKeychainService), QString::fromLatin1(kKeychainAccount));
    return r.ok() && !r.value.isEmpty();
}

void InstagramService::logout()
{
    keyStore()->remove(QString::fromLatin1(kKeychainService), QString::fromLatin1(kKeychainAccount));
    setAccessToken(QString());
    const QString domain = configuration().cookieDomain;
    // An empty text is contained in every domain name, so without a configured domain the cookies
    // are left alone.
    if (!domain.isEmpty())
        platform::WebPage::deleteSharedCookiesWithDomainContaining(domain);
}

void InstagramService::loginWithRootViewController(platform::ViewController*, std::function<void()> block)
{
    const KeyStore::ReadResult stored =
        keyStore()->read(QString::fromLatin1(kKeychainService), QString::fromLatin1(kKeychainAccount));
    if (stored.ok() && !stored.value.isEmpty()) {
        // Requests take the token from memory, so it is loaded before the block runs, as the block
        // may start a listing at once.
        setAccessToken(stored.value);
        if (block)
            block();
        return;
    }
    // On every desktop the login runs in the program's own page.
    auto vc = platform::ViewController::create<InstagramLoginViewController>(*this);
    vc->setDismissed([block](BaseViewController& screen, bool cancelled) {
        PopupManager::sharedInstance().dismissViewController(&screen, true);
        if (!cancelled && block)
            block();
    });
    PopupManager::sharedInstance().presentViewController(vc, platform::localized(QStringLiteral("Login")), true);
}

// Both addresses are required. The local names come from the identifier alone, so a picture gets
// the same paths in each listing: "42" gives "42_instagram.jpg" in the user files folder and
// "42_instagram_t.jpg" in the thumbnails folder. A missing caption only leaves the title empty.
std::optional<UserFile> InstagramService::userFileFromMedia(const QVariantMap& media)
{
    const QString id = textAt(media, QStringLiteral("id"));
    const QVariantMap images = mapAt(media, QStringLiteral("images"));
    const QUrl standard(textAt(mapAt(images, QStringLiteral("standard_resolution")), QStringLiteral("url")));
    const QUrl thumbnail(textAt(mapAt(images, QStringLiteral("thumbnail")), QStringLiteral("url")));
    if (!isWebAddress(standard) || !isWebAddress(thumbnail))
        return std::nullopt;
    const auto local = UserFile::safePathInFolder(UserFile::userFilesFolder(), id + QStringLiteral("_instagram.jpg"));
    const auto thumb = UserFile::safePathInFolder(UserFile::thumbnailsFolder(), id + QStringLiteral("_instagram_t.jpg"));
    // An identifier that is nothing but unsafe characters gives no name of its own.
    if (!local || !thumb || !UserFile::safeFileName(id))
        return std::nullopt;
    UserFile f;
    f.title = textAt(mapAt(media, QStringLiteral("caption")), QStringLiteral("text"));
    f.localPath = *local;
    f.localThumbnailPath = *thumb;
    // The download methods parse these strings back into a QUrl, so they are kept in encoded form.
    f.remotePath = standard.toString(QUrl::FullyEncoded);
    f.remoteThumbnailPath = thumbnail.toString(QUrl::FullyEncoded);
    return f;
}

// Without an API host, done is called before this method returns; otherwise it is called from the
// request's completion block.
void InstagramService::runListing(
    const QVariant& pagingToken,
    std::function<void(const platform::OptionalError&, const RemoteFilesDataSourcePagingResult&)> done)
{
    if (configuration().apiHost.isEmpty()) {
        done(error(ErrorNotConfigured, QStringLiteral("The photo-sharing service is not configured.")), {});
        return;
    }
    // This must come before the request is built, because its constructor copies the token. If the
    // store has none either, the request still goes out and the service's answer decides.
    if (accessToken().isEmpty()) {
        const KeyStore::ReadResult stored =
            keyStore()->read(QString::fromLatin1(kKeychainService), QString::fromLatin1(kKeychainAccount));
        if (stored.ok())
            setAccessToken(stored.value);
    }
    // A token of another kind lists the first page.
    const QString maxId = pagingToken.canConvert<InstagramPagination>() ? pagingToken.value<InstagramPagination>().nextMaxId
                                                                        : QString();
    auto request = std::make_shared<InstagramMediaRequest>(*this, maxId);
    // The block holds a plain pointer to the service, which must outlive the request. The cast
    // relies on the block being handed the request started here.
    request->makeRequestWithBlock([this, done](const ServiceRequest::Ptr& r) {
        auto listing = std::static_pointer_cast<InstagramMediaRequest>(r);
        if (listing->error()) {
            // Only a refused token ends the login; a lost connection does not.
            if (listing->isAuthorizationError())
                logout();
            done(listing->error(), {});
            return;
        }
        RemoteFilesDataSourcePagingResult page;
        page.items = listing->items();
        // An unset pagingToken marks the last page. Passing it back in would list from the first
        // page again, since it holds no InstagramPagination.
        if (!listing->pagination().nextMaxId.isEmpty())
            page.pagingToken = QVariant::fromValue(listing->pagination());
        done(std::nullopt, page);
    });
}

void InstagramService::getFilesMetadata(FilesBlock block, const QString&)
{
    // Delivers the first page only and ignores the path; further pages need getFilesMetadataPaged.
    runListing(QVariant(), [block](const platform::OptionalError& e, const RemoteFilesDataSourcePagingResult& page) {
        if (block)
            block(e, e ? QList<UserFile>() : page.items);
    });
}

void InstagramService::getFilesMetadataPaged(const QVariant& pagingToken, PagedBlock block)
{
    runListing(pagingToken, [block](const platform::OptionalError& e, const RemoteFilesDataSourcePagingResult& page) {
        if (!block)
            return;
        if (e)
            block(e, std::nullopt);
        else
            block(e, page);
    });
}

std::shared_ptr<ServiceRequest> InstagramService::downloadUserFile(const UserFile& file, PathBlock block,
                                                                   ProgressBlock progress)
{
    const QString localPath = file.localPath;
    const QUrl url(file.remotePath);
    // A refused file calls the block before the method returns and gives no request to cancel.
    if (!isWebAddress(url) || localPath.isEmpty()) {
        if (block)
            block(error(ErrorBadReply, QStringLiteral("The picture has no usable address.")), localPath);
        return nullptr;
    }
    // Object is passed although nothing is parsed: with None the constructor would make no
    // HttpRequest, and request() below would be null. JSON is then turned off so that the
    // picture's bytes are not checked as a JSON reply.
    auto request = std::make_shared<HttpServiceRequest>(url, HttpServiceRequest::ExpectedClass::Object);
    request->setIsJSON(false);
    if (progress)
        request->setProgressBlock(progress);
    // The target must be set before the start so that the reply goes to the file.
    request->request()->setDownloadPath(localPath);
    request->makeRequestWithBlock([block, localPath](const ServiceRequest::Ptr& r) {
        if (block)
            block(r->error(), localPath);
    });
    return request;
}

void InstagramService::downloadThumbnailForUserFile(const UserFile& file, PathBlock block)
{
    const QString localPath = file.localThumbnailPath;
    const QUrl url(file.remoteThumbnailPath);
    if (!isWebAddress(url) || localPath.isEmpty()) {
        if (block)
            block(error(ErrorBadReply, QStringLiteral("The picture has no usable thumbnail address.")), localPath);
        return;
    }
    // A plain HttpRequest is enough here: no tracking item is added, and the caller gets neither
    // progress nor a handle for cancelling.
    auto request = HttpRequest::requestWithURL(url);
    request->setDownloadPath(localPath);
    request->makeRequestWithBlock([block, localPath](const HttpRequest::Ptr& r) {
        if (block)
            block(r->error(), localPath);
    });
}

// --- InstagramLoginViewController ---

InstagramLoginViewController::InstagramLoginViewController(InstagramService& service)
    : WebTokenLoginViewController(
          service.loginURL(), [&service](const QUrl& url) { return service.isRedirect(url); },
          [this](const QUrl& url) { return takeHandBack(url); })
    , m_service(service)
{
}

InstagramLoginViewController::~InstagramLoginViewController() = default;

// True lets the login finish. A redirect without token, as after a refusal by the user, stores
// nothing and raises no error.
bool InstagramLoginViewController::takeHandBack(const QUrl& url)
{
    const auto token = InstagramService::tokenFromRedirect(url.toString());
    if (!token || token->isEmpty())
        return false;
    const KeyStore::Status s = m_service.storeAccessToken(*token);
    if (s != KeyStore::Status::Ok) {
        // Without a password store the login cannot be kept: say so and stay.
        m_service.setAccessToken(QString());
        m_storeError = InstagramService::error(InstagramService::ErrorPasswordStoreUnavailable,
                                               platform::localized(QStringLiteral("Error_PasswordStoreUnavailable")));
        PopupManager::sharedInstance().showError(*m_storeError);
        return false;
    }
    return true;
}

} // namespace inkora
