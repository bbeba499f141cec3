#pragma once
#include <QHash>
// The three-legged OAuth 1.0a web login of the blog and photo-hosting clients,
// and their token store: the request token (leg 1), the user's authorization in
// a web page (leg 2), the access token (leg 3), kept as three generic passwords
// under the service's name.
#include "platform/foundation/Error.h"
#include "platform/keychain/KeyStore.h"
#include "platform/web/WebPage.h"
#include "services/HttpRequest.h"
#include "services/OAuthHelper.h"
#include "ui/BaseViewController.h"
#include "ui/SafeUIWebView.h"
#include "ui/WebViewViewController.h"

#include <QPointer>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>

namespace inkora {

namespace platform {
class HttpCookieStore;
}

class OAuthViewController : public BaseViewController, public platform::WebPageDelegate {
    Q_OBJECT
public:
    // Called once per login on the main thread: the error (none on success) and
    // a second value that is always empty. The owner dismisses the screen.
    using Block = std::function<void(const platform::OptionalError& error, const QVariant& unused)>;

    static constexpr const char* kAccessTokenAccount = "OAuthAccessToken";
    static constexpr const char* kTokenSecretAccount = "OAuthTokenSecret";
    static constexpr const char* kIsLoggedInAccount = "OAuthIsLoggedIn";
    // Errors of the login itself (no password store, no web view).
    static const QString kErrorDomain;
    enum ErrorCode { ErrorPasswordStoreUnavailable = 1, ErrorWebLoginUnavailable = 2 };
    // Replies longer than this are not token replies.
    static constexpr qsizetype kMaxReplyLength = 64 * 1024;
    // The fields of a token reply ("name=value&…", values still escaped); parts
    // that are not one name and one value are skipped. `repeated` tells whether
    // an "oauth_" field came more than once.
    static QHash<QString, QString> parseReplyFields(const QByteArray& data, bool* repeated);

    OAuthViewController();
    ~OAuthViewController() override;

    // --- configuration ---
    const QString& serviceName() const { return m_serviceName; }
    void setServiceName(const QString& v) { m_serviceName = v; }
    const QUrl& requestURL() const { return m_requestURL; }
    void setRequestURL(const QUrl& v) { m_requestURL = v; }
    const QUrl& accessURL() const { return m_accessURL; }
    void setAccessURL(const QUrl& v) { m_accessURL = v; }
    const QUrl& authorizeURL() const { return m_authorizeURL; }
    void setAuthorizeURL(const QUrl& v) { m_authorizeURL = v; }
    const QString& callback() const { return m_callback; }
    void setCallback(const QString& v) { m_callback = v; }
    const QString& domain() const { return m_domain; }
    void setDomain(const QString& v) { m_domain = v; }
    void setClientKey(const QString& v) { m_clientKey = v; }
    void setClientSecret(const QString& v) { m_clientSecret = v; }
    const QString& oAuthCallback() const { return m_oAuthCallback; }
    void setOAuthCallback(const QString& v) { m_oAuthCallback = v; }
    void setBlock(Block block) { m_block = std::move(block); }
    bool hasBlock() const { return bool(m_block); }
    // Where the tokens are kept (the program's store unless set).
    void setKeyStore(std::shared_ptr<platform::KeyStore> store) { m_keyStore = std::move(store); }
    std::shared_ptr<platform::KeyStore> keyStore() const;
    // The service's HTTP cookie jar, used by the legs and emptied at logout.
    void setCookieStore(std::shared_ptr<platform::HttpCookieStore> store) { m_cookieStore = std::move(store); }

    // --- the token store (read on every access) ---
    QString accessToken() const;
    QString tokenSecret() const;
    bool isAuthenticated() const;
    platform::KeyStore::Status setAccessToken(const QString& token);
    platform::KeyStore::Status setTokenSecret(const QString& secret);
    // Deletes the three items and the cookies of the service's domain.
    void logout();

    // --- the login ---
    int state() const { return m_state; }
    SafeUIWebView* webView() const { return m_webView; }
    ActivityIndicatorView* spinner() const { return m_spinner; }
    // The request of the running leg (for tests and cancellation).
    HttpRequest::Ptr currentRequest() const { return m_request; }

    void start();
    void doState(int state, const QUrl& url, const QUrl& referURL);
    void handleCallBackURL(const QUrl& url);
    void processResponse(const HttpRequest::Ptr& request);
    void notifyBlockWithError(const platform::OptionalError& error);
    void cancelTapped() override;
    void showHUD();
    void hideHUD();

    // The authorization page of a request token.
    QUrl authorizationPageURL(const QString& token) const;
    // The error of a login that ended for the given reason.
    static platform::Error cancelledError();
    static platform::Error badReplyError();
    static platform::Error loginError(ErrorCode code);

    bool shouldStartLoad(platform::WebPage& page, const QUrl& url, platform::WebNavigationType type) override;
    void didStartLoad(platform::WebPage& page) override;
    void didFinishLoad(platform::WebPage& page) override;
    void didFailLoad(platform::WebPage& page, const platform::Error& error) override;

    QString analyticsDescription() const override { return QStringLiteral("OAuthViewController"); }

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString readItem(const char* account) const;
    platform::KeyStore::Status storeTokens(const QString& token, const QString& secret);

    QString m_serviceName;
    QUrl m_requestURL, m_accessURL, m_authorizeURL;
    QString m_callback, m_domain, m_clientKey, m_clientSecret, m_oAuthCallback;
    Block m_block;
    std::shared_ptr<platform::KeyStore> m_keyStore;
    std::shared_ptr<platform::HttpCookieStore> m_cookieStore;
    int m_state = 0;
    std::unique_ptr<OAuthHelper> m_oauthHelper;
    HttpRequest::Ptr m_request;
    QPointer<SafeUIWebView> m_webView;
    QPointer<ActivityIndicatorView> m_spinner;
    quint64 m_generation = 0; // a new login ignores the replies of an earlier one
};

} // namespace inkora
