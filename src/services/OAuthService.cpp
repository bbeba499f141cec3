/*
 * Connects signed requests to a service's keys, hosts and login screen. setClientKey() creates the
 * screen, which holds the tokens, and passes it the hosts; until then the tokens are empty and
 * presentLogin() reports an error. A request reads keys and tokens when it is signed, and a 401
 * reply leads back to logout() on the service. The key and host strings are shared under m_mutex.
 */
#include "services/OAuthService.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Strings.h"
#include "services/OAuthHelper.h"
#include "services/OAuthViewController.h"
#include "ui/PopupManager.h"

namespace inkora {

// --- OAuthServiceRequest ---

OAuthServiceRequest::OAuthServiceRequest(ExpectedClass expected, OAuthService& service)
    : HttpServiceRequest(expected)
    , m_oauthService(service)
{
}

std::unique_ptr<OAuthHelper> OAuthServiceRequest::makeSigner() const
{
    return std::make_unique<OAuthHelper>();
}

void OAuthServiceRequest::signRequest(const HttpRequest::Ptr& r)
{
    // A new signer for each signing, so no parameters or signature carry over from an earlier one.
    const std::unique_ptr<OAuthHelper> helper = makeSigner();
    const OAuthService& s = m_oauthService;
    const QString header = helper->createAuthorizationHeader(*r, m_postParameters, {}, s.clientKey(), s.accessToken(),
                                                             s.clientSecret(), s.tokenSecret());
    r->setRequestHeader(QStringLiteral("Authorization"), header);
}

void OAuthServiceRequest::preExecute()
{
    HttpServiceRequest::preExecute();
    if (!request())
        return;
    // Signed requests are never kept in or answered from a cache.
    request()->setResponseCache(nullptr);
    // A strong pointer in the block would keep this object alive for as long as the request holds
    // the block.
    std::weak_ptr<ServiceRequest> weak = weak_from_this();
    // Signing is put off until the start, so the timestamp, nonce and tokens are of that moment
    // and not of the setup.
    request()->setWillStartBlock([weak](const HttpRequest::Ptr& r) {
        if (auto self = std::static_pointer_cast<OAuthServiceRequest>(weak.lock()))
            self->signRequest(r);
    });
}

void OAuthServiceRequest::postExecute()
{
    HttpServiceRequest::postExecute();
    checkReply();
    // Only a 401 in the URL error domain ends the login; other failures leave the tokens alone.
    if (error() && error()->domain == platform::kURLErrorDomain && error()->code == 401) {
        // The queued block takes the service and not this request, which may be gone by then. The
        // service must outlive the block.
        OAuthService* service = &m_oauthService;
        // The token store belongs to the main thread's screen: log out there.
        platform::Dispatch::main([service] { service->logout(); });
    }
}

// --- OAuthService ---

OAuthService::OAuthService(QString name, LoginPaths paths)
    : m_name(std::move(name))
    , m_paths(std::move(paths))
{
}

OAuthService::~OAuthService() = default;

QString OAuthService::rootOf(const QString& host)
{
    if (host.isEmpty())
        return {};
    QString root = host.contains(QStringLiteral("://")) ? host : QStringLiteral("https://") + host;
    while (root.endsWith(QLatin1Char('/')))
        root.chop(1);
    return root;
}

void OAuthService::setHosts(const QString& webHost, const QString& apiHost, const QString& cookieDomain)
{
    std::shared_ptr<OAuthViewController> vc;
    {
        std::lock_guard lock(m_mutex);
        m_webRoot = rootOf(webHost);
        m_apiRoot = rootOf(apiHost);
        m_cookieDomain = cookieDomain;
        // The screen is picked up under the lock but updated after it, because webURL() takes
        // m_mutex itself.
        vc = m_authVC;
    }
    if (vc) {
        vc->setRequestURL(webURL(m_paths.requestToken));
        vc->setAuthorizeURL(webURL(m_paths.authorize));
        vc->setAccessURL(webURL(m_paths.accessToken));
        vc->setDomain(cookieDomain);
    }
}

void OAuthService::setClientKey(const QString& key, const QString& secret, const QString& callback,
                                const QString& suffix)
{
    auto vc = platform::ViewController::create<OAuthViewController>();
    vc->setServiceName(m_name + suffix);
    {
        std::lock_guard lock(m_mutex);
        m_clientKey = key;
        m_clientSecret = secret;
        m_callback = callback;
        m_authVC = vc;
    }
    // Comes after m_authVC is set, since setHosts() passes its URLs to that screen, and outside
    // the block, since it locks too.
    const Hosts hosts = editionHosts();
    setHosts(hosts.webHost, hosts.apiHost, hosts.cookieDomain);
}

// Root and path are simply joined, and the root has no trailing slash, so the path must bring its
// leading one.
QUrl OAuthService::apiURL(const QString& path) const
{
    std::lock_guard lock(m_mutex);
    return QUrl(m_apiRoot + path);
}

QUrl OAuthService::webURL(const QString& path) const
{
    std::lock_guard lock(m_mutex);
    return QUrl(m_webRoot + path);
}

// Returns a copy made under the lock, so a later setClientKey() does not change what the caller
// holds.
QString OAuthService::clientKey() const
{
    std::lock_guard lock(m_mutex);
    return m_clientKey;
}

QString OAuthService::clientSecret() const
{
    std::lock_guard lock(m_mutex);
    return m_clientSecret;
}

QString OAuthService::callback() const
{
    std::lock_guard lock(m_mutex);
    return m_callback;
}

QString OAuthService::accessToken() const
{
    return m_authVC ? m_authVC->accessToken() : QString();
}

QString OAuthService::tokenSecret() const
{
    return m_authVC ? m_authVC->tokenSecret() : QString();
}

bool OAuthService::isLoggedIn() const
{
    return m_authVC && m_authVC->isAuthenticated();
}

void OAuthService::logout()
{
    if (m_authVC)
        m_authVC->logout();
}

void OAuthService::presentLogin(std::function<void(const platform::OptionalError&)> done)
{
    if (!m_authVC) {
        // Without a screen the callback runs at once, before this method returns.
        if (done)
            done(OAuthViewController::loginError(OAuthViewController::ErrorWebLoginUnavailable));
        return;
    }
    std::shared_ptr<OAuthViewController> vc = m_authVC;
    // setClientKey() leaves these values in the service only, so the screen receives them at each
    // presentation.
    vc->setCallback(callback());
    vc->setClientKey(clientKey());
    vc->setClientSecret(clientSecret());
    // The screen is given the block, so a strong pointer to the screen inside it could keep the
    // screen alive through itself.
    std::weak_ptr<OAuthViewController> weakVc = vc;
    vc->setBlock([weakVc, done](const platform::OptionalError& error, const QVariant&) {
        // Captures by value because the dismissal may run it after the outer block has returned.
        auto finish = [error, done] {
            if (done)
                done(error);
        };
        auto shown = weakVc.lock();
        PopupManager& popups = PopupManager::sharedInstance();
        // A screen that is still modal is dismissed with finish handed along; if it is gone or no
        // longer modal, finish runs directly, so the caller still gets the result.
        if (shown && popups.isModal(shown.get()))
            popups.dismissViewController(shown.get(), true, finish, true);
        else
            finish();
    });
    PopupManager::sharedInstance().presentViewController(vc, platform::localized(m_name), true);
}

} // namespace inkora
