#pragma once
// What the OAuth 1.0a clients (blog, photo hosting) have in common: the
// edition's consumer key, secret and callback, the service's web and API roots,
// the web login that keeps the tokens, and the signed request that logs the
// user out when the service refuses the token.
#include "platform/foundation/Error.h"
#include "services/HttpServiceRequest.h"
#include "services/KeyValuePair.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>
#include <mutex>

namespace inkora {

class OAuthHelper;
class OAuthService;
class OAuthViewController;

// An API request signed just before its transfer starts (the signature covers
// the final URL, method and form fields). Signed replies are never cached. A
// 401 from the service logs the user out.
class OAuthServiceRequest : public HttpServiceRequest {
public:
    OAuthServiceRequest(ExpectedClass expected, OAuthService& service);
    OAuthService& oauthService() const { return m_oauthService; }
    // The form fields that are signed; empty unless set.
    const QList<KeyValuePair>& postParameters() const { return m_postParameters; }
    void setPostParameters(const QList<KeyValuePair>& p) { m_postParameters = p; }
    void signRequest(const HttpRequest::Ptr& request);

protected:
    void preExecute() override;
    void postExecute() override;
    // The signer of the service's encoding.
    virtual std::unique_ptr<OAuthHelper> makeSigner() const;
    // A chance to turn a failure inside a successful reply into an error
    // before the 401 test.
    virtual void checkReply() {}

private:
    OAuthService& m_oauthService;
    QList<KeyValuePair> m_postParameters;
};

class OAuthService {
public:
    using Block = std::function<void(const platform::OptionalError& error, const QVariant& unused)>;

    // The login's pages on the web host, e.g. "/oauth/request_token".
    struct LoginPaths {
        QString requestToken;
        QString accessToken;
        QString authorize;
    };

    // `name` names the keychain items (with the suffix) and is the localized
    // key of the login screen's title.
    OAuthService(QString name, LoginPaths paths);
    virtual ~OAuthService();
    OAuthService(const OAuthService&) = delete;
    OAuthService& operator=(const OAuthService&) = delete;

    // Stores the edition's key, secret and callback, makes the login screen
    // (keychain service name + suffix) and takes the hosts from editionHosts().
    void setClientKey(const QString& key, const QString& secret, const QString& callback, const QString& suffix);
    // Where the service lives: web root (login pages), API root and the login's
    // cookie domain. A bare host name is reached over https.
    void setHosts(const QString& webHost, const QString& apiHost, const QString& cookieDomain);
    static QString rootOf(const QString& host);

    QUrl apiURL(const QString& path) const;
    QUrl webURL(const QString& path) const;
    QString clientKey() const;
    QString clientSecret() const;
    QString callback() const;
    QString accessToken() const;
    QString tokenSecret() const;
    const std::shared_ptr<OAuthViewController>& authVC() const { return m_authVC; }
    bool isConfigured() const { return bool(m_authVC); }
    bool isLoggedIn() const;
    // Deletes the tokens and the login's cookies.
    void logout();

protected:
    struct Hosts {
        QString webHost, apiHost, cookieDomain;
    };
    // The hosts of the edition settings.
    virtual Hosts editionHosts() const = 0;
    // Shows the web login; `done` runs once, after the screen is gone, with the
    // login's error (none on success). No login screen: the error at once.
    void presentLogin(std::function<void(const platform::OptionalError&)> done);

private:
    const QString m_name;
    const LoginPaths m_paths;
    mutable std::mutex m_mutex;
    QString m_clientKey, m_clientSecret, m_callback;
    QString m_webRoot, m_apiRoot, m_cookieDomain;
    std::shared_ptr<OAuthViewController> m_authVC;
};

} // namespace inkora
