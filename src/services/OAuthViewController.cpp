/*
 * Runs a login from the moment the screen appears: start() sends the first signed request through
 * doState(), processResponse() stores the pair of tokens and opens the authorization page, and
 * shouldStartLoad() waits there for the callback address, which sends the second signed request.
 * Success, failure and cancelling all end in notifyBlockWithError(), which settles the stored
 * items and then calls the owner's block. The requests read their tokens from the key store, so a
 * pair must be stored before the next step begins.
 */
#include "services/OAuthViewController.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Strings.h"
#include "platform/net/HttpCookieStore.h"
#include "services/WebTokenLoginViewController.h"
#include "ui/SafeUIWebView.h"
#include "ui/ViewControllerExtensions.h"
#include "ui/WebViewViewController.h"

#include <QEvent>
#include <QHash>
#include <QUrlQuery>

namespace inkora {

using platform::KeyStore;

const QString OAuthViewController::kErrorDomain = QStringLiteral("InkoraOAuthErrorDomain");

namespace {

// Decodes to bytes first and reads those as UTF-8, so a letter spread over several escapes comes
// out whole: "%C3%A9" becomes "é".
QString unescaped(const QString& text)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toUtf8()));
}

// Addresses a login page may never open: local files, inline documents, scripts.
bool isForbiddenScheme(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("file") || scheme == QLatin1String("data") || scheme == QLatin1String("javascript")
           || scheme == QLatin1String("filesystem") || scheme == QLatin1String("blob");
}

} // namespace

OAuthViewController::OAuthViewController() = default;

// The web view is a child of the root widget and may still report events, so it must forget this
// delegate. Queued blocks hold weak pointers and then do nothing.
OAuthViewController::~OAuthViewController()
{
    if (m_request)
        m_request->cancel();
    if (m_webView)
        m_webView->setDelegate(nullptr);
}

std::shared_ptr<KeyStore> OAuthViewController::keyStore() const
{
    return m_keyStore ? m_keyStore : KeyStore::shared();
}

platform::Error OAuthViewController::cancelledError()
{
    return {platform::kURLErrorDomain, -999, QStringLiteral("cancelled"), {}};
}

platform::Error OAuthViewController::badReplyError()
{
    return {platform::kURLErrorDomain, -1011, QStringLiteral("The server's reply carried no usable token."), {}};
}

platform::Error OAuthViewController::loginError(ErrorCode code)
{
    const QString key = code == ErrorPasswordStoreUnavailable ? QStringLiteral("Error_PasswordStoreUnavailable")
                                                              : QStringLiteral("Error_WebLoginUnavailable");
    return {kErrorDomain, int(code), platform::localized(key), {}};
}

// --- token store ---

QString OAuthViewController::readItem(const char* account) const
{
    const KeyStore::ReadResult r = keyStore()->read(m_serviceName, QString::fromLatin1(account));
    return r.ok() ? r.value : QString();
}

QString OAuthViewController::accessToken() const
{
    return readItem(kAccessTokenAccount);
}

QString OAuthViewController::tokenSecret() const
{
    return readItem(kTokenSecretAccount);
}

// Looks at the flag alone, which is written after both tokens are in place. A stored token proves
// nothing: between the legs it is a mere request token.
bool OAuthViewController::isAuthenticated() const
{
    return readItem(kIsLoggedInAccount) == QLatin1String("1");
}

KeyStore::Status OAuthViewController::setAccessToken(const QString& token)
{
    return keyStore()->write(m_serviceName, QString::fromLatin1(kAccessTokenAccount), token);
}

KeyStore::Status OAuthViewController::setTokenSecret(const QString& secret)
{
    return keyStore()->write(m_serviceName, QString::fromLatin1(kTokenSecretAccount), secret);
}

// Stops at the first failed write. Half a pair may then be left behind, but processResponse() ends
// the login with an error, and that path deletes all three items.
KeyStore::Status OAuthViewController::storeTokens(const QString& token, const QString& secret)
{
    KeyStore::Status s = setAccessToken(token);
    if (s == KeyStore::Status::Ok)
        s = setTokenSecret(secret);
    return s;
}

void OAuthViewController::logout()
{
    const auto store = keyStore();
    for (const char* account : {kAccessTokenAccount, kTokenSecretAccount, kIsLoggedInAccount})
        store->remove(m_serviceName, QString::fromLatin1(account));
    if (!m_domain.isEmpty())
        platform::WebPage::deleteSharedCookiesWithDomainContaining(m_domain);
    if (m_cookieStore)
        m_cookieStore->clear();
}

// --- screen ---

void OAuthViewController::viewDidLoad()
{
    BaseViewController::viewDidLoad();
    QWidget* root = view();
    const auto backend = platform::WebPage::webEngineAvailable()
                             ? std::optional<platform::WebPage::Backend>(platform::WebPage::Backend::WebEngine)
                             : std::nullopt;
    m_webView = new SafeUIWebView(root->rect(), root, backend);
    m_webView->setScalesPageToFit(true);
    m_webView->setDelegate(this);
    m_webView->show();
    root->installEventFilter(this); // the page fills the screen
    ViewControllerExtensions::addCancelButton(*this);
    m_spinner = new ActivityIndicatorView();
    navigationItem().setRightBarButtonItem(platform::BarButtonItem::withCustomView(m_spinner));
    if (m_oAuthCallback.isNull())
        m_oAuthCallback = QStringLiteral("");
}

bool OAuthViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == view() && event->type() == QEvent::Resize && m_webView)
        m_webView->setGeometry(view()->rect());
    return BaseViewController::eventFilter(watched, event);
}

void OAuthViewController::viewWillAppear(bool animated)
{
    BaseViewController::viewWillAppear(animated);
    start();
}

void OAuthViewController::showHUD()
{
    if (m_spinner)
        m_spinner->startAnimating();
}

void OAuthViewController::hideHUD()
{
    if (m_spinner)
        m_spinner->stopAnimating();
}

// --- the login ---

QUrl OAuthViewController::authorizationPageURL(const QString& token) const
{
    // One arg() call fills all four places in a single pass. Chained calls would take escapes in
    // the encoded address, such as "%2F", for place markers.
    return QUrl(QStringLiteral("%1?oauth_token=%2&perms=%3&permission=%4")
                    .arg(m_authorizeURL.toString(QUrl::FullyEncoded), token, QStringLiteral("write"),
                         QStringLiteral("delete")));
}

// Raises the generation first, so a queued reply of the cancelled request is dropped. Both checks
// come before any transfer, and a failed one ends the login through the usual block.
void OAuthViewController::start()
{
    ++m_generation;
    if (m_request) {
        m_request->cancel();
        m_request.reset();
    }
    m_oauthHelper = std::make_unique<OAuthHelper>();
    if (!platform::WebPage::webEngineAvailable()) {
        notifyBlockWithError(loginError(ErrorWebLoginUnavailable));
        return;
    }
    // Nothing is sent while there is no safe place for the tokens.
    if (keyStore()->read(m_serviceName, QString::fromLatin1(kIsLoggedInAccount)).status
        == KeyStore::Status::Unavailable) {
        notifyBlockWithError(loginError(ErrorPasswordStoreUnavailable));
        return;
    }
    doState(0, m_requestURL, QUrl());
}

// State 0 asks for the request token, state 1 for the access token; processResponse() judges the
// reply by it. referURL is empty in leg 1. In leg 3 it is the callback address, whose OAuth
// parameters join the signed ones.
void OAuthViewController::doState(int state, const QUrl& url, const QUrl& referURL)
{
    m_state = state;
    HttpRequest::Ptr request = HttpRequest::requestWithURL(url);
    request->setMethod(QStringLiteral("GET"));
    // Signed legs carry credentials: never kept in or answered from a cache.
    request->setResponseCache(nullptr);
    if (m_cookieStore)
        request->setCookieStore(m_cookieStore);
    std::weak_ptr<ViewController> weak = weak_from_this();
    const quint64 generation = m_generation;
    // Signing waits until the transfer is about to start, so it uses the tokens stored at that
    // moment. The weak pointer keeps a pending request from holding a closed screen alive.
    request->setWillStartBlock([weak, referURL](const HttpRequest::Ptr& r) {
        auto self = std::static_pointer_cast<OAuthViewController>(weak.lock());
        if (!self)
            return;
        QList<KeyValuePair> additional = OAuthHelper::extractOAuthParametersFromURL(referURL);
        if (!self->m_oAuthCallback.isEmpty())
            additional.append(KeyValuePair(QStringLiteral("oauth_callback"), self->m_oAuthCallback));
        if (!self->m_oauthHelper)
            self->m_oauthHelper = std::make_unique<OAuthHelper>();
        const QString header = self->m_oauthHelper->createAuthorizationHeader(
            *r, {}, additional, self->m_clientKey, self->accessToken(), self->m_clientSecret, self->tokenSecret());
        r->setRequestHeader(QStringLiteral("Authorization"), header);
    });
    m_request = request;
    // The generation is captured when the leg starts. Say it is 1 and the user cancels:
    // notifyBlockWithError() raises it to 2, and the late reply, still carrying 1, is dropped
    // after its hop to the main thread.
    request->makeRequestWithBlock([weak, generation](const HttpRequest::Ptr& r) {
        platform::Dispatch::main([weak, generation, r] {
            auto self = std::static_pointer_cast<OAuthViewController>(weak.lock());
            if (self && self->m_generation == generation)
                self->processResponse(r);
        });
    });
}

// In "oauth_token=ab&x&oauth_token=cd" the "x" is skipped, the second token sets repeated, and
// "cd" stays in the table. Callers must look at repeated before they use a value. Other names may
// recur; the last one wins.
QHash<QString, QString> OAuthViewController::parseReplyFields(const QByteArray& data, bool* repeated)
{
    QHash<QString, QString> reply;
    *repeated = false;
    for (const QString& part : QString::fromUtf8(data).trimmed().split(QLatin1Char('&'))) {
        const QStringList kv = part.split(QLatin1Char('='));
        if (kv.size() != 2)
            continue;
        if (reply.contains(kv[0]) && kv[0].startsWith(QLatin1String("oauth_")))
            *repeated = true; // two tokens in one reply: neither can be trusted
        reply.insert(kv[0], kv[1]);
    }
    return reply;
}

void OAuthViewController::processResponse(const HttpRequest::Ptr& request)
{
    if (request == m_request)
        m_request.reset();
    if (request->error()) {
        notifyBlockWithError(request->error());
        return;
    }
    const QByteArray data = request->responseData();
    if (data.isEmpty() || data.size() > kMaxReplyLength) {
        notifyBlockWithError(badReplyError());
        return;
    }
    bool repeated = false;
    const QHash<QString, QString> reply = parseReplyFields(data, &repeated);
    const QString token = unescaped(reply.value(QStringLiteral("oauth_token")));
    const QString secret = unescaped(reply.value(QStringLiteral("oauth_token_secret")));
    // This field tells the legs apart. In leg 1 the state is 0, so the test below refuses a reply
    // without it; in leg 3 the state is 1 and a reply with it is refused.
    const bool confirmed = reply.contains(QStringLiteral("oauth_callback_confirmed"));
    // A request-token reply is only taken during leg 1, an access-token reply only
    // during leg 3: a request token must never count as a completed login.
    if (repeated || token.isEmpty() || secret.isEmpty() || confirmed != (m_state == 0)) {
        notifyBlockWithError(badReplyError());
        return;
    }
    // Both legs write the same two items, so the access token replaces the request token. Leg 1
    // must store before loading the page, whose address reads the token back.
    if (storeTokens(token, secret) != KeyStore::Status::Ok) {
        notifyBlockWithError(loginError(ErrorPasswordStoreUnavailable));
        return;
    }
    if (m_state == 0) {
        if (m_webView)
            m_webView->loadRequest(authorizationPageURL(accessToken()));
        return;
    }
    notifyBlockWithError(std::nullopt);
}

void OAuthViewController::handleCallBackURL(const QUrl& url)
{
    doState(1, m_accessURL, url);
}

// The rest runs later on the main thread, so this may be called from inside a web view callback.
// An error, or a failed write of the logged-in flag, deletes tokens and cookies before the block
// runs, so the owner finds the store settled.
void OAuthViewController::notifyBlockWithError(const platform::OptionalError& error)
{
    ++m_generation; // replies still on their way belong to the login that ended
    if (m_request) {
        m_request->cancel();
        m_request.reset();
    }
    std::weak_ptr<ViewController> weak = weak_from_this();
    platform::Dispatch::main([weak, error] {
        auto self = std::static_pointer_cast<OAuthViewController>(weak.lock());
        if (!self)
            return;
        if (self->m_webView) {
            self->m_webView->stopLoading();
            self->m_webView->loadHTMLString(QString());
        }
        self->hideHUD();
        bool failed = bool(error);
        if (!failed && self->keyStore()->write(self->m_serviceName, QString::fromLatin1(kIsLoggedInAccount),
                                               QStringLiteral("1"))
                           != KeyStore::Status::Ok)
            failed = true;
        if (failed)
            self->logout();
        // Taking the block out first means a second notification finds none and stays silent. A
        // moved-from function has no specified content, hence the explicit nullptr.
        Block block = std::move(self->m_block);
        self->m_block = nullptr;
        if (block)
            block(error ? error : (failed ? platform::OptionalError(loginError(ErrorPasswordStoreUnavailable))
                                          : platform::OptionalError()),
                  QVariant());
    });
}

void OAuthViewController::cancelTapped()
{
    notifyBlockWithError(cancelledError());
}

// The order matters: the callback address is a signal, not a page, and is matched before the later
// tests could turn down its scheme or read its bare path as cancelling.
bool OAuthViewController::shouldStartLoad(platform::WebPage&, const QUrl& url, platform::WebNavigationType)
{
    if (WebViewViewController::isRetryLink(url)) {
        // Retry on the "not loaded" page: the authorisation page again.
        QPointer<SafeUIWebView> web = m_webView;
        const QUrl again = authorizationPageURL(accessToken());
        // Deferred so that no new load starts inside the callback that is deciding this one. The
        // guarded pointer covers a web view deleted meanwhile.
        platform::Dispatch::main([web, again] {
            if (web)
                web->loadRequest(again);
        });
        return false;
    }
    const QString text = url.toString(QUrl::FullyEncoded);
    // An empty callback is ruled out because every address starts with the empty text. Matching by
    // prefix allows for the query appended to it.
    if (!m_callback.isEmpty() && text.startsWith(m_callback)) {
        if (WebTokenLoginViewController::isRefusal(url)) {
            // Deny on the provider's page: no access token is asked for.
            WebTokenLoginViewController::showRefusal();
            notifyBlockWithError(cancelledError());
            return false;
        }
        handleCallBackURL(url);
        return false;
    }
    if (text == QLatin1String("about:blank"))
        return true;
    if (isForbiddenScheme(url))
        return false;
    if (url.path().size() < 2 && url.query().size() < 2 && url.fragment().size() < 2) {
        notifyBlockWithError(cancelledError());
        return false;
    }
    return true;
}

void OAuthViewController::didStartLoad(platform::WebPage&)
{
    showHUD();
}

void OAuthViewController::didFinishLoad(platform::WebPage&)
{
    hideHUD();
}

// Without a block the login has ended, and without a token there is no page to retry. Code -999 is
// a load that was cancelled. The Retry link comes back through shouldStartLoad().
void OAuthViewController::didFailLoad(platform::WebPage&, const platform::Error& error)
{
    hideHUD();
    // The login goes on; an authorisation page that cannot be loaded shows the
    // program's own message with Retry instead of the engine's error page.
    if (error.code == -999 || !m_webView || !m_block || accessToken().isEmpty())
        return;
    m_webView->loadHTMLString(WebViewViewController::notLoadedPageHtml());
}

} // namespace inkora
