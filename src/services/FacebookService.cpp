/*
 * Signs the user in to the social network and sends it graph requests for albums, photos, posts,
 * videos and likes. A login runs from loginWithPermissions to openSession, which accepts a stored
 * token or shows the login page. handleOpenURL takes the address the page hands back, stores the
 * token and the granted permissions in the key store, and ends the pending login. The graph calls
 * build a parameter list and meet in addRequest, which logs out when the token is refused. A mutex
 * covers the app id, configuration, key store and profile; the login state has no lock, so logins
 * start on the main thread.
 */
#include "services/FacebookService.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Strings.h"
#include "platform/uikit/Application.h"
#include "platform/web/WebPage.h"
#include "services/InstagramService.h"
#include "services/OAuthService.h"
#include "services/OAuthViewController.h"
#include "services/ServiceReply.h"
#include "services/StringEncode.h"
#include "services/WebTokenLoginViewController.h"
#include "settings/EditionSettings.h"
#include "ui/PopupManager.h"
#include "ui/ProgressHudExtension.h"

#include <QBuffer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QUrlQuery>

#include <chrono>
#include <semaphore>
#include <thread>

namespace inkora {

using platform::KeyStore;

// Marks errors that carry a graph code. addRequest compares an error's domain with this one before
// it reads the code, so that an equal number from another domain does not end the login.
const QString FacebookService::kErrorDomain = QStringLiteral("com.facebook.sdk");

namespace {

FacebookGraphParameter text(const QString& key, const QString& value)
{
    FacebookGraphParameter p;
    p.key = key;
    p.text = value;
    return p;
}

// One semaphore for the whole process, made on first use. Each download thread takes a slot and
// gives it back, so at most kMaxDownloads transfers run at once however many are asked for.
std::counting_semaphore<FacebookService::kMaxDownloads>& downloadSlots()
{
    static std::counting_semaphore<FacebookService::kMaxDownloads> available(FacebookService::kMaxDownloads);
    return available;
}

} // namespace

// --- FacebookProfile / FacebookPost ---

FacebookProfile::FacebookProfile(const QString& profileId, const QString& name, const QString& graphRoot)
    : m_profileId(profileId.isNull() ? QStringLiteral("") : profileId)
    , m_name(name.isNull() ? QStringLiteral("") : name)
    , m_pictureUrl(graphRoot + QLatin1Char('/') + StringEncode::urlEncodedString(m_profileId) + QStringLiteral("/picture"))
{
}

// A member that is set is sent even when its text is empty; one that is not set leaves its field
// out. Visibility is stricter and must also be non-empty, since it is wrapped as a JSON privacy
// value.
QList<FacebookGraphParameter> FacebookPost::parameters() const
{
    QList<FacebookGraphParameter> p;
    auto add = [&p](const char* key, const std::optional<QString>& v) {
        if (v)
            p.append(text(QString::fromLatin1(key), *v));
    };
    add("object_id", objectId);
    add("type", type);
    add("message", message);
    add("picture", imageUrl);
    add("link", link);
    add("name", linkName);
    add("caption", linkCaption);
    add("description", linkDescription);
    // The image goes as a file parameter rather than as text. One such parameter is enough to make
    // addRequest send the whole post as multipart form data.
    if (!source.isEmpty()) {
        FacebookGraphParameter s;
        s.key = QStringLiteral("source");
        s.data = source;
        s.fileName = QStringLiteral("source.png");
        s.contentType = QStringLiteral("image/png");
        p.append(s);
    }
    if (visibility && !visibility->isEmpty())
        p.append(text(QStringLiteral("privacy"), FacebookService::privacyText(*visibility)));
    return p;
}

// --- FacebookService ---

FacebookService& FacebookService::sharedInstance()
{
    static FacebookService* instance = new FacebookService(); // lives for the process
    return *instance;
}

FacebookService::FacebookService() = default;

platform::Error FacebookService::error(ErrorCode code, const QString& description)
{
    platform::Error e;
    e.domain = kErrorDomain;
    e.code = code;
    e.description = description;
    return e;
}

// Lets the JSON writer do the quoting and escaping, then cuts the finished string literal out of
// the small object and puts it into the privacy object.
QString FacebookService::privacyText(const QString& value)
{
    // The value goes in as JSON text: a quote in it cannot end the string.
    const QByteArray quoted = QJsonDocument(QJsonObject{{QStringLiteral("v"), value}}).toJson(QJsonDocument::Compact);
    // With the value SELF the compact text {"v":"SELF"} has 12 characters. Skipping 5 and taking
    // 12 - 6 = 6 leaves "SELF" with its quotes and drops the closing brace. The numbers fit a key
    // of exactly one letter and the compact format; a longer key or an indented format would shift
    // the cut.
    const QString inner = QString::fromUtf8(quoted.mid(5, quoted.size() - 6)); // {"v":"..."} → "..."
    return QStringLiteral("{ \"value\": %1 }").arg(inner);
}

// Makes an id fit for one segment of a graph path. A slash in it is encoded, so a/b stays one
// segment. A single or double dot has to be refused instead: encoding leaves dots as they are, and
// in me/photos/.. they would name the parent path. An empty id is refused too, as the path would
// then address the collection itself.
std::optional<QString> FacebookService::pathSegment(const QString& id)
{
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String(".."))
        return std::nullopt;
    return StringEncode::urlEncodedString(id);
}

// Writes the whole configuration together with the app id, so addresses set earlier through
// configure are replaced. Call configure after this method when other addresses are wanted.
void FacebookService::setAppId(const QString& appId)
{
    const EditionSettings edition = EditionSettings::current();
    // The sibling's redirect address is used only when the running bundle matches the sibling and
    // not the product. If one identifier is a prefix of the other and both match, the product
    // wins.
    const bool sibling = !edition.bundleIdentifier.startsWith(edition.product.bundleIdentifier)
                         && edition.bundleIdentifier.startsWith(edition.sibling.bundleIdentifier);
    Configuration c;
    c.dialogURL = edition.socialNetworkService.dialogURL;
    c.graphHost = edition.socialNetworkService.graphHost;
    c.cookieDomain = edition.socialNetworkService.cookieDomain;
    c.redirectURL = (sibling ? edition.sibling : edition.product).socialNetworkRedirectURL;
    std::lock_guard lock(m_mutex);
    m_appId = appId;
    m_configuration = c;
}

QString FacebookService::appId() const
{
    std::lock_guard lock(m_mutex);
    return m_appId;
}

void FacebookService::configure(const Configuration& c)
{
    std::lock_guard lock(m_mutex);
    m_configuration = c;
}

FacebookService::Configuration FacebookService::configuration() const
{
    std::lock_guard lock(m_mutex);
    return m_configuration;
}

void FacebookService::setKeyStore(std::shared_ptr<KeyStore> store)
{
    std::lock_guard lock(m_mutex);
    m_keyStore = std::move(store);
}

// Hands out a shared pointer of its own, so the store stays alive for the caller after the lock is
// gone, even if setKeyStore replaces it meanwhile. Without a store set, the shared one is used.
std::shared_ptr<KeyStore> FacebookService::keyStore() const
{
    std::lock_guard lock(m_mutex);
    return m_keyStore ? m_keyStore : KeyStore::shared();
}

// Reads the key store on each call and keeps no copy, so a token written by handleOpenURL or
// removed by logout counts at once. A failed read and an empty entry both come back as an empty
// string, which isLoggedIn takes as not logged in.
QString FacebookService::accessToken() const
{
    const KeyStore::ReadResult r = keyStore()->read(QString::fromLatin1(kKeychainService), QString::fromLatin1(kTokenAccount));
    return r.ok() && !r.value.isEmpty() ? r.value : QString();
}

QStringList FacebookService::grantedPermissions() const
{
    // The permissions are kept as one comma-separated text, as handleOpenURL writes it. Empty
    // parts are dropped, so "a,,b" gives a and b, and a failed read gives an empty list, which
    // makes a login for named permissions show the page.
    const KeyStore::ReadResult r =
        keyStore()->read(QString::fromLatin1(kKeychainService), QString::fromLatin1(kPermissionsAccount));
    return r.ok() ? r.value.split(QLatin1Char(','), Qt::SkipEmptyParts) : QStringList();
}

// Judges by the stored token alone and not by m_state. After a restart this can be true while the
// session is not yet open; openSession relies on that to reuse the token.
bool FacebookService::isLoggedIn() const
{
    return !accessToken().isEmpty();
}

std::shared_ptr<FacebookProfile> FacebookService::profile() const
{
    std::lock_guard lock(m_mutex);
    return m_profile;
}

// The path goes in as it is and may already carry a query, as in me/albums?limit=500. An id placed
// in it must therefore be encoded first, which pathSegment does.
QUrl FacebookService::graphURL(const QString& path) const
{
    return QUrl(OAuthService::rootOf(configuration().graphHost) + QLatin1Char('/') + path);
}

QUrl FacebookService::loginURL(const QStringList& permissions, bool writeAccess) const
{
    const Configuration c = configuration();
    // The three values go in with a single arg call. An encoded value holds escapes such as %3A,
    // and with chained calls such an escape could be taken for the place marker %3. The response
    // type "token" asks for the token in the redirect address itself, where handleOpenURL reads
    // it.
    QString url = QStringLiteral("%1?client_id=%2&redirect_uri=%3&response_type=token")
                      .arg(c.dialogURL, StringEncode::urlEncodedString(appId()), StringEncode::urlEncodedString(c.redirectURL));
    if (!permissions.isEmpty())
        url += QStringLiteral("&scope=") + StringEncode::urlEncodedString(permissions.join(QLatin1Char(',')));
    if (writeAccess)
        url += QStringLiteral("&default_audience=friends");
    return QUrl(url);
}

void FacebookService::loginWithPermissions(const QStringList& permissions, bool writeAccess, LoginBlock block)
{
    platform::Dispatch::main([this, permissions, writeAccess, block] { loginOnMainThread(permissions, writeAccess, block); });
}

void FacebookService::loginOnMainThread(const QStringList& permissions, bool writeAccess, LoginBlock block)
{
    // Both conditions are needed: the token may have been left by an earlier run with no session
    // open yet, and the session may be marked open although the token is gone from the store.
    const bool open = isLoggedIn() && m_state == SessionState::Open;
    // The pointer turns null if the HUD is destroyed before the login ends, which may be long
    // after this method has returned.
    QPointer<ProgressHud> hud = ProgressHudExtension::showHUDAnimated(true, 0.5);
    // Every ending hides the HUD and calls the block, once.
    auto ended = std::make_shared<bool>(false);
    // The callbacks below hold copies of this function, so the flag is shared through a pointer:
    // whichever copy runs first sets it for the others.
    auto finish = [hud, block, ended](const platform::OptionalError& e) {
        if (*ended)
            return;
        *ended = true;
        if (hud)
            hud->hide(true);
        if (block)
            block(e);
    };
    // Used while a session is already open. An error, such as a closed dialog, goes to the caller
    // without a logout, so the existing login survives a refused extra permission. A failed
    // profile fetch still counts as success, because loadProfileWithBlock reports no error.
    auto handleNewPermissions = [this, finish](const platform::OptionalError& e) {
        if (e) {
            finish(e);
            return;
        }
        loadProfileWithBlock([finish] { finish(std::nullopt); });
    };
    if (open) {
        // One missing permission is enough to show the page, and the page then asks for the whole
        // list: with a granted and a,b wanted, it asks for a,b. With none missing, only the
        // profile is refreshed.
        const QStringList granted = grantedPermissions();
        for (const QString& p : permissions) {
            if (!granted.contains(p)) {
                openSession(permissions, writeAccess, handleNewPermissions);
                return;
            }
        }
        handleNewPermissions(std::nullopt);
        return;
    }
    auto first = std::make_shared<bool>(true);
    m_state = SessionState::Created;
    // The handler outlives the login. Its first call decides the login's result; after a
    // successful one it stays in place, and the later close reaches it through logout, where the
    // flag keeps the caller's block from running again.
    m_stateHandler = [this, first, finish](SessionState state, const platform::OptionalError& e) {
        if (state == SessionState::Closed || state == SessionState::ClosedLoginFailed)
            logout();
        if (!*first)
            return;
        *first = false;
        if (!e && state == SessionState::Open) {
            loadProfileWithBlock([finish] { finish(std::nullopt); });
            return;
        }
        // A logout during the login arrives as Closed without an error, so a login error is made
        // up here. The caller is thus not told of success with no session behind it.
        const platform::OptionalError reason =
            e ? e : error(ErrorLoginCancelled, platform::localized(QStringLiteral("Error_LoginFailed")));
        // The answer is ignored, as only the wait for it matters. The state is already Closed by
        // then, so this second logout clears the stored data again without calling a handler.
        resyncSystemAccountWithBlock([this, finish, reason](const platform::OptionalError&, const QVariant&) {
            logout();
            finish(reason);
        });
    };
    openSession(permissions, writeAccess, [this](const platform::OptionalError& e) {
        sessionChanged(e ? SessionState::ClosedLoginFailed : SessionState::Open, e);
    });
}

// A report of the state already held is dropped, so the handler runs once per change.
void FacebookService::sessionChanged(SessionState state, const platform::OptionalError& e)
{
    if (m_state == state)
        return;
    m_state = state;
    // The handler is copied first: a logout inside it empties m_stateHandler, which would
    // otherwise destroy the function while it runs. The flag tells that logout not to call the
    // handler a second time.
    if (auto handler = m_stateHandler) {
        m_inStateHandler = true;
        handler(state, e);
        m_inStateHandler = false;
    }
}

void FacebookService::openSession(const QStringList& permissions, bool writeAccess,
                                  std::function<void(const platform::OptionalError&)> done)
{
    // A token kept from an earlier run that covers the permissions opens at once.
    const QStringList granted = grantedPermissions();
    // An empty permission list counts as covered, so a login that asks for nothing special opens
    // with any stored token and shows no page.
    const bool covered = std::all_of(permissions.begin(), permissions.end(), [&](const QString& p) { return granted.contains(p); });
    if (m_state != SessionState::Open && isLoggedIn() && covered) {
        platform::Dispatch::main([done] { done(std::nullopt); });
        return;
    }
    if (m_pendingLogin) // a dialog still open is ended first
        std::exchange(m_pendingLogin, nullptr)(OAuthViewController::cancelledError());
    // Kept until the page hands back its address or is closed. The permission list is kept beside
    // it because the answer may not name the scopes it granted.
    m_pendingLogin = std::move(done);
    m_pendingPermissions = permissions;
    auto vc = platform::ViewController::create<WebTokenLoginViewController>(
        loginURL(permissions, writeAccess), [this](const QUrl& url) { return configuration().redirectURL.size() && url.toString().startsWith(configuration().redirectURL); },
        [this](const QUrl& url) { return handleOpenURL(url); });
    // Each screen remembers its own number. If screen 1 closes after screen 2 was opened, it holds
    // 1 while the counter is 2, so the login that belongs to screen 2 goes on waiting.
    const quint64 generation = ++m_loginGeneration;
    m_loginScreen = vc;
    vc->setDismissed([this, generation](BaseViewController& screen, bool cancelled) {
        PopupManager::sharedInstance().dismissViewController(&screen, true);
        // Only this screen's own login is cancelled by closing it.
        if (cancelled && m_pendingLogin && generation == m_loginGeneration)
            std::exchange(m_pendingLogin, nullptr)(OAuthViewController::cancelledError());
    });
    PopupManager::sharedInstance().presentViewController(vc, platform::localized(QStringLiteral("Facebook")), true);
}

// Answers whether the address belonged to the login, not whether the login worked: a hand-back
// without a token also gives true, and the failure goes to the pending callback.
bool FacebookService::handleOpenURL(const QUrl& url)
{
    const QString redirect = configuration().redirectURL;
    if (redirect.isEmpty() || !url.toString().startsWith(redirect))
        return false;
    // The callback is taken out before the screen is dismissed below. The screen's dismissal
    // handler then finds no pending login and cannot report a cancel for one that has just been
    // answered.
    auto pending = std::exchange(m_pendingLogin, nullptr);
    // The fields are read from the part after the # when the address has one, and from the query
    // otherwise.
    const QUrlQuery fields(url.hasFragment() ? url.fragment() : url.query());
    const auto token = InstagramService::tokenFromRedirect(url.toString());
    platform::OptionalError e;
    if (!token || token->isEmpty()) {
        e = error(ErrorLoginCancelled, platform::localized(QStringLiteral("Error_LoginFailed")));
    } else {
        // Decoding comes before the split, so a comma sent as %2C still separates two scopes:
        // a%2Cb gives a and b. When the answer names none, the permissions asked for are taken as
        // granted.
        QStringList granted = fields.queryItemValue(QStringLiteral("granted_scopes"), QUrl::FullyDecoded)
                                  .split(QLatin1Char(','), Qt::SkipEmptyParts);
        if (granted.isEmpty())
            granted = m_pendingPermissions;
        const auto store = keyStore();
        const QString service = QString::fromLatin1(kKeychainService);
        KeyStore::Status s = store->write(service, QString::fromLatin1(kTokenAccount), *token);
        if (s == KeyStore::Status::Ok)
            s = store->write(service, QString::fromLatin1(kPermissionsAccount), granted.join(QLatin1Char(',')));
        // The two entries are kept together or not at all. If the permissions cannot be written,
        // the token is taken back, so that isLoggedIn does not answer true for a login reported as
        // failed.
        if (s != KeyStore::Status::Ok) {
            store->remove(service, QString::fromLatin1(kTokenAccount));
            e = error(ErrorPasswordStoreUnavailable, platform::localized(QStringLiteral("Error_PasswordStoreUnavailable")));
        }
    }
    // A hand-back through the program's scheme closes the dialog still shown.
    if (auto screen = std::exchange(m_loginScreen, {}).lock()) {
        PopupManager& popups = PopupManager::sharedInstance();
        if (popups.isModal(screen.get()))
            popups.dismissViewController(screen.get(), true);
    }
    if (pending)
        pending(e);
    return true;
}

// Clears the stored login, the profile and the login page's cookies before it announces the close,
// so a handler that asks isLoggedIn or profile sees the new state. It also runs from addRequest
// when the token is refused.
void FacebookService::logout()
{
    const auto store = keyStore();
    store->remove(QString::fromLatin1(kKeychainService), QString::fromLatin1(kTokenAccount));
    store->remove(QString::fromLatin1(kKeychainService), QString::fromLatin1(kPermissionsAccount));
    {
        std::lock_guard lock(m_mutex);
        m_profile.reset();
    }
    const QString domain = configuration().cookieDomain;
    if (!domain.isEmpty())
        platform::WebPage::deleteSharedCookiesWithDomainContaining(domain);
    // The state is set and the handler taken out before the call. The login handler calls logout
    // again for Closed; that inner call finds the state already Closed and stops here instead of
    // recursing.
    if (m_state != SessionState::Closed) {
        m_state = SessionState::Closed;
        auto handler = std::exchange(m_stateHandler, nullptr);
        // A close from within the handler is that handler's own call.
        if (handler && !m_inStateHandler) {
            m_inStateHandler = true;
            handler(SessionState::Closed, std::nullopt);
            m_inStateHandler = false;
        }
    }
}

// Unlike logout, this drops the handler without calling it and leaves the token in the key store,
// so the next run can open its session without the login page.
void FacebookService::handleTerminate()
{
    m_state = SessionState::Closed;
    m_stateHandler = nullptr;
}

// Has no system account to ask, so it answers with an error before it returns. Callers use it only
// as a step on the way and must not wait for a success.
void FacebookService::resyncSystemAccountWithBlock(std::function<void(const platform::OptionalError&, const QVariant&)> block)
{
    platform::Error e;
    e.domain = platform::kURLErrorDomain;
    e.code = -1;
    e.description = QStringLiteral("No system account.");
    if (block)
        block(e, QVariant());
}

void FacebookService::loadProfileWithBlock(std::function<void()> block)
{
    platform::Dispatch::main([this, block] {
        // A profile younger than kProfileSeconds is reused without a request. Otherwise it is
        // fetched, and if that fails the old one stays with its old date, so the next call tries
        // again. The block runs in each case and has to look at profile() for the outcome.
        const auto held = profile();
        if (held && held->lastFetchedDate.isValid()
            && held->lastFetchedDate.msecsTo(QDateTime::currentDateTimeUtc()) < qint64(kProfileSeconds * 1000)) {
            if (block)
                block();
            return;
        }
        addRequest({QStringLiteral("me"), QStringLiteral("GET"), {}},
                   [this, block](const FacebookGraphRequest&, const FacebookGraphResult& r) {
                       if (!r.error && r.object.typeId() == QMetaType::QVariantMap) {
                           const QVariantMap m = r.object.toMap();
                           // Trimming removes the joining space when one part is missing: first
                           // name Ann with no last name gives "Ann " and then "Ann".
                           const QString name = (reply::stringAt(m, QStringLiteral("first_name")) + QLatin1Char(' ')
                                                 + reply::stringAt(m, QStringLiteral("last_name")))
                                                    .trimmed();
                           auto p = std::make_shared<FacebookProfile>(reply::textAt(m, QStringLiteral("id")), name,
                                                                      OAuthService::rootOf(configuration().graphHost));
                           p->lastFetchedDate = QDateTime::currentDateTimeUtc();
                           // The configuration is read above, before this lock is taken, since
                           // configuration() locks the same mutex. The lock ends with this branch,
                           // so the block may call profile() or other locking methods.
                           std::lock_guard lock(m_mutex);
                           m_profile = p;
                       }
                       if (block)
                           block();
                   });
    });
}

// --- graph requests ---

void FacebookService::addRequest(const FacebookGraphRequest& request, Completion completion)
{
    // Early refusals go through the main thread's queue, with the request passed back as it is for
    // a completed one, so callers handle both in one place.
    auto fail = [request, completion](const platform::Error& e) {
        platform::Dispatch::main([request, completion, e] {
            if (completion)
                completion(request, {QVariant(), e});
        });
    };
    const QUrl url = graphURL(request.path);
    if (configuration().graphHost.isEmpty() || !reply::isWebAddress(url)) {
        fail(error(ErrorBadInput, QStringLiteral("The social network is not configured.")));
        return;
    }
    auto http = HttpRequest::requestWithURL(url);
    http->setMethod(request.method);
    http->setResponseCache(nullptr);
    // Parameters are sent only for methods other than GET. A GET request must carry its query in
    // the path, as the album calls do.
    if (request.method != QLatin1String("GET")) {
        const bool multipart = std::any_of(request.parameters.begin(), request.parameters.end(),
                                           [](const FacebookGraphParameter& p) { return p.isFile(); });
        if (multipart) {
            QList<KeyValuePair> fields;
            // Points into the request's own list, which is why the loop below takes references and
            // not copies. It is set by the end of the loop, because this branch is entered only
            // when a file parameter exists. One file goes with each request; of several, the last
            // would be sent.
            const FacebookGraphParameter* file = nullptr;
            for (const auto& p : request.parameters) {
                if (p.isFile())
                    file = &p;
                else
                    fields.append({p.key, p.text});
            }
            const QString boundary = HttpRequest::createMultipartFormPostBoundary();
            QBuffer body;
            body.open(QIODevice::WriteOnly);
            HttpRequest::createMultipartFormPostToStream(&body, fields, boundary, file->fileName, file->key,
                                                         file->contentType, file->data, QString());
            http->setContentType(QStringLiteral("multipart/form-data; boundary=") + boundary);
            http->setRequestData(body.data());
        } else {
            // Key and text are encoded before they are joined, so an & or = inside a message
            // cannot start a new field.
            QStringList pairs;
            for (const auto& p : request.parameters)
                pairs << StringEncode::urlEncodedString(p.key) + QLatin1Char('=') + StringEncode::urlEncodedString(p.text);
            http->setContentType(QStringLiteral("application/x-www-form-urlencoded"));
            http->setRequestData(pairs.join(QLatin1Char('&')).toUtf8());
        }
    }
    // The token is read when the request is built and goes in a header rather than in the address.
    // A login or logout after this point does not change a request already on its way.
    const QString token = accessToken();
    http->setWillStartBlock([token](const HttpRequest::Ptr& r) {
        r->setRequestHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token);
    });
    http->makeRequestWithBlock([this, request, completion](const HttpRequest::Ptr& r) {
        // The body is read before success is checked, because a failed request may explain itself
        // in JSON.
        const QVariant body = platform::Json::read(r->responseData());
        FacebookGraphResult result;
        if (r->error() || !r->success()) {
            const QVariantMap graphError = reply::mapAt(body.toMap(), QStringLiteral("error"));
            // Starts from the transport error, or a bad-reply error when there is none, and lets
            // the service's own error object replace domain, code and text. A code that is not a
            // number becomes 0. The logout below comes before the completion, so the caller
            // already sees the account as logged out.
            platform::Error e = r->error() ? *r->error() : error(ErrorBadReply, QString());
            if (!graphError.isEmpty()) {
                e.domain = kErrorDomain;
                e.code = reply::textAt(graphError, QStringLiteral("code")).toInt();
                // Shown as plain text by the callers' error alert.
                e.description = reply::stringAt(graphError, QStringLiteral("message"));
            }
            // Only a refused token ends the login.
            if (r->statusCode() == 401 || (e.domain == kErrorDomain && e.code == 190))
                logout();
            result.error = e;
        } else if (body.typeId() != QMetaType::QVariantMap && body.typeId() != QMetaType::QVariantList) {
            // A success status is not enough: the completion gets an object only when the body is
            // a map or a list, so callers need not expect a bare value.
            result.error = error(ErrorBadReply, QStringLiteral("The social network sent an answer that could not be read."));
        } else {
            result.object = body;
        }
        if (completion)
            completion(request, result);
    });
}

// Asks for up to 500 albums in one answer. No further page is requested, so the completion
// receives just what this one answer holds.
void FacebookService::getAlbumsWithCompletion(Completion completion)
{
    addRequest({QStringLiteral("me/albums?limit=500"), QStringLiteral("GET"), {}}, std::move(completion));
}

void FacebookService::getAlbumPhotos(const QString& albumId, Completion completion)
{
    const auto id = pathSegment(albumId);
    // The request is built even when the id was refused, with an empty path, so that the
    // completion has a request to receive along with the error.
    FacebookGraphRequest r{id ? QStringLiteral("%1/photos?limit=500&fields=id,name,picture,images").arg(*id) : QString(),
                           QStringLiteral("GET"), {}};
    if (!id) {
        platform::Dispatch::main([r, completion] { completion(r, {QVariant(), error(ErrorBadInput, QStringLiteral("No album."))}); });
        return;
    }
    addRequest(r, std::move(completion));
}

void FacebookService::getObjectDetails(const QString& objectId, Completion completion)
{
    const auto id = pathSegment(objectId);
    if (!id) {
        platform::Dispatch::main([completion] { completion({}, {QVariant(), error(ErrorBadInput, QStringLiteral("No object."))}); });
        return;
    }
    addRequest({*id, QStringLiteral("GET"), {}}, std::move(completion));
}

void FacebookService::uploadPost(const FacebookPost& post, const QString& graphPath, Completion completion)
{
    // The parameters are taken from the post before the switch to the main thread. The post is
    // only a reference, and the caller may have let it go by the time the queued call runs.
    const QList<FacebookGraphParameter> parameters = post.parameters();
    platform::Dispatch::main([this, parameters, graphPath, completion] {
        addRequest({graphPath.isNull() ? QStringLiteral("me/feed") : graphPath, QStringLiteral("POST"), parameters}, completion);
    });
}

void FacebookService::uploadImage(const QByteArray& png, const QString& caption, const QString& privacy,
                                  const QString& graphPath, bool showTimeline, Completion completion)
{
    QList<FacebookGraphParameter> p;
    FacebookGraphParameter picture;
    picture.key = QStringLiteral("picture");
    picture.data = png;
    picture.fileName = QStringLiteral("picture.png");
    picture.contentType = QStringLiteral("image/png");
    p.append(picture);
    p.append(text(QStringLiteral("message"), caption));
    p.append(text(QStringLiteral("privacy"), privacyText(privacy)));
    // The field is sent only to keep the picture out of the timeline; leaving it out is how the
    // default is asked for.
    if (!showTimeline)
        p.append(text(QStringLiteral("no_story"), QStringLiteral("1")));
    const QString path = graphPath.isEmpty() ? QStringLiteral("me/photos") : graphPath;
    platform::Dispatch::main([this, path, p, completion] { addRequest({path, QStringLiteral("POST"), p}, completion); });
}

void FacebookService::uploadVideoAtUrl(const QUrl& fileUrl, const QString& title, const QString& privacy,
                                       Completion block)
{
    if (!fileUrl.isLocalFile())
        return;
    QFile file(fileUrl.toLocalFile());
    QByteArray bytes;
    bool read = file.open(QIODevice::ReadOnly);
    if (read) {
        // Read whole, through a mapping where the file allows one.
        if (uchar* mapped = file.size() > 0 ? file.map(0, file.size()) : nullptr) {
            // The byte array copies the mapped memory, which is needed because the mapping is
            // released on the next line while the bytes live on until the upload.
            bytes = QByteArray(reinterpret_cast<const char*>(mapped), qsizetype(file.size()));
            file.unmap(mapped);
        } else {
            // Reached for an empty file or one that cannot be mapped. readAll returns its bytes
            // without a success flag, so the file's error state tells a failed read from an empty
            // file.
            bytes = file.readAll();
            read = file.error() == QFileDevice::NoError;
        }
    }
    if (!read) {
        const platform::Error e{QStringLiteral("NSCocoaErrorDomain"), 256, file.errorString(), {}};
        platform::Dispatch::main([block, e] {
            if (block)
                block({}, {QVariant(), e});
        });
        return;
    }
    QList<FacebookGraphParameter> p;
    FacebookGraphParameter video;
    video.key = QStringLiteral("video.mov");
    video.fileName = QStringLiteral("video.mov");
    video.contentType = QStringLiteral("video/quicktime");
    video.data = bytes;
    p.append(video);
    p.append(text(QStringLiteral("contentType"), QStringLiteral("video/quicktime")));
    p.append(text(QStringLiteral("title"), title));
    p.append(text(QStringLiteral("description"), QString()));
    p.append(text(QStringLiteral("privacy"), privacyText(privacy)));
    platform::Dispatch::main([this, p, block] {
        // Held until the upload ends, so that quitting waits for it.
        auto& app = platform::Application::sharedApplication();
        const int task = app.beginBackgroundTask();
        // The task ends after the caller's block has run, so work done there is covered too.
        // addRequest calls this completion for requests it refuses as well, and so the task is
        // ended in that case also.
        addRequest({QStringLiteral("me/videos"), QStringLiteral("POST"), p},
                   [block, task](const FacebookGraphRequest& request, const FacebookGraphResult& result) {
                       if (block)
                           block(request, result);
                       platform::Application::sharedApplication().endBackgroundTask(task);
                   });
    });
}

void FacebookService::uploadAppPage(const QVariantMap& page, const QString& key, const QString& graphPath,
                                    const QString& message, const QString& imageURL, const QString& visibility,
                                    Completion completion)
{
    // A graph object's values go as form fields; a dictionary as its JSON text.
    const auto json = [](const QVariant& v) {
        return QString::fromUtf8(QJsonDocument::fromVariant(v).toJson(QJsonDocument::Compact));
    };
    QList<FacebookGraphParameter> p;
    p.append(text(key, json(page)));
    if (!imageURL.isEmpty()) {
        p.append(text(QStringLiteral("image[0][user_generated]"), QStringLiteral("true")));
        p.append(text(QStringLiteral("image[0][url]"), imageURL));
    }
    if (!message.isEmpty())
        p.append(text(QStringLiteral("message"), message));
    p.append(text(QStringLiteral("fb:explicitly_shared"), QStringLiteral("true")));
    if (!visibility.isEmpty())
        p.append(text(QStringLiteral("privacy"), json(QVariantMap{{QStringLiteral("value"), visibility}})));
    // Built before the check so that a refused call can hand the request back with its error.
    const FacebookGraphRequest request{graphPath, QStringLiteral("POST"), p};
    if (graphPath.isEmpty() || key.isEmpty()) {
        platform::Dispatch::main([request, completion] {
            if (completion)
                completion(request, {QVariant(), error(ErrorBadInput, QStringLiteral("No graph path or key."))});
        });
        return;
    }
    platform::Dispatch::main([this, request, completion] { addRequest(request, completion); });
}

void FacebookService::deleteObject(const QString& objectId, Completion completion)
{
    // The id becomes part of the path and needs pathSegment; in like() it travels as a form value,
    // which addRequest encodes.
    const auto id = pathSegment(objectId);
    if (!id) {
        platform::Dispatch::main([completion] { completion({}, {QVariant(), error(ErrorBadInput, QStringLiteral("No object."))}); });
        return;
    }
    addRequest({QStringLiteral("me/photos/%1").arg(*id), QStringLiteral("DELETE"), {}}, std::move(completion));
}

void FacebookService::like(const QString& objectId, Completion completion)
{
    addRequest({QStringLiteral("me/likes"), QStringLiteral("POST"), {text(QStringLiteral("object"), objectId)}},
               std::move(completion));
}

// Here text is the message parameter and hides the helper function of that name. The null graph
// path given to uploadPost selects the user's own feed.
void FacebookService::inviteFriendsWithTitle(const QString& title, const QString& text, const QUrl& imageURL,
                                             const QUrl& linkURL, Completion completion)
{
    FacebookPost post;
    post.linkCaption = title;
    post.message = text;
    post.imageUrl = imageURL.toString(QUrl::FullyEncoded);
    post.link = linkURL.toString(QUrl::FullyEncoded);
    post.visibility = QStringLiteral("ALL_FRIENDS");
    uploadPost(post, QString(), std::move(completion));
}

// The block carries no result and runs after success, after failure and for an unusable address or
// path alike; the caller has to check the file itself.
void FacebookService::downloadImageFromURL(const QUrl& url, const QString& path, std::function<void()> block)
{
    std::thread([url, path, block] {
        // Waits on the download's own thread, so a full set of slots delays this transfer and not
        // the caller.
        downloadSlots().acquire();
        if (reply::isWebAddress(url) && !path.isEmpty()) {
            for (int attempt = 0; attempt < 3; ++attempt) {
                auto r = HttpRequest::requestWithURL(url);
                r->setDownloadPath(path);
                r->setTimeout(15);
                r->makeSynchronousRequest();
                if (!r->error())
                    break;
                // The pause follows each failed try, the last one included, so three failures keep
                // the slot for at least three seconds beyond the requests themselves.
                std::this_thread::sleep_for(std::chrono::seconds(1));
            }
        }
        // The slot is given back before the block is queued, so a slow main thread does not hold
        // up the next download.
        downloadSlots().release();
        platform::Dispatch::main([block] {
            if (block)
                block();
        });
    }).detach();
}

// --- FacebookInvitationService ---

FacebookInvitationService::FacebookInvitationService(FacebookService& service)
    : m_service(service)
{
}

void FacebookInvitationService::loginWithPermissions(const QStringList& permissions, bool writeAccess, Block block)
{
    m_service.loginWithPermissions(permissions, writeAccess, std::move(block));
}

void FacebookInvitationService::inviteFriendsWithTitle(const QString& title, const QString& text, const QString& imageURL,
                                                       const QString& linkURL, Block block)
{
    // Narrows the graph answer to its error, which is empty on success; the object the service
    // returned is not passed on.
    m_service.inviteFriendsWithTitle(title, text, QUrl(imageURL), QUrl(linkURL),
                                     [block](const FacebookGraphRequest&, const FacebookGraphResult& r) {
                                         if (block)
                                             block(r.error);
                                     });
}

} // namespace inkora
