#pragma once
// The blog service: OAuth 1.0a login through the web login, the user's blogs,
// logging out, and the signed API requests that post a picture to the user's
// primary blog.
#include "platform/foundation/Error.h"
#include "services/HttpServiceRequest.h"
#include "services/KeyValuePair.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>
#include <mutex>

namespace inkora {

class OAuthViewController;
class TumblrService;

// One blog of the user.
class TumblrBlog {
public:
    static TumblrBlog fromDictionary(const QVariantMap& map);
    QString name;
    QString url;
    QString title;
    bool isPrimary = false;
    QString type;
    qint64 followers = 0;
    QString tweet;
    QString facebook;
};

// The signed base of the blog's API requests. Its preparation only installs the
// signing hook: no JSON content type, no progress forwarding, no log line.
class TumblrRequest : public HttpServiceRequest {
public:
    explicit TumblrRequest(ExpectedClass expected, TumblrService* service = nullptr);
    TumblrService& service() const { return *m_service; }
    // The form fields that are signed (values as sent); empty in the base.
    const QList<KeyValuePair>& postParameters() const { return m_postParameters; }
    void setPostParameters(const QList<KeyValuePair>& p) { m_postParameters = p; }
    void signRequest(const HttpRequest::Ptr& request);

protected:
    void preExecute() override;
    void postExecute() override;

private:
    TumblrService* m_service;
    QList<KeyValuePair> m_postParameters;
};

// "/v2/user/info": the user and their blogs.
class TumblrUserInfoRequest : public TumblrRequest {
public:
    explicit TumblrUserInfoRequest(TumblrService* service = nullptr);
    const QString& name() const { return m_name; }
    qint64 following() const { return m_following; }
    qint64 likes() const { return m_likes; }
    const QString& defaultPostFormat() const { return m_defaultPostFormat; }
    const std::optional<TumblrBlog>& primaryBlog() const { return m_primaryBlog; }
    const QList<TumblrBlog>& blogs() const { return m_blogs; }

protected:
    void postExecute() override;

private:
    QString m_name;
    qint64 m_following = 0;
    qint64 m_likes = 0;
    QString m_defaultPostFormat;
    std::optional<TumblrBlog> m_primaryBlog;
    QList<TumblrBlog> m_blogs;
};

// "/v2/blog/<host>/post": a photo post, as a signed form.
class TumblrShareRequest : public TumblrRequest {
public:
    explicit TumblrShareRequest(TumblrService* service = nullptr);
    QString caption;
    QString link;
    QString blogUrl;
    QString tags;
    QByteArray imageData; // the picture as JPEG
    const QString& postId() const { return m_postId; }
    // The form fields in order (values encoded as they are sent).
    QList<KeyValuePair> createPostData() const;
    // The blog's host name from a blog address ("http://" removed, "/" trimmed).
    static QString blogHostName(const QString& blogUrl);

protected:
    void preExecute() override;

private:
    QString m_postId;
};

class TumblrService {
public:
    using Block = std::function<void(const platform::OptionalError& error, const QVariant& unused)>;

    // The one instance of the program.
    static TumblrService& sharedInstance();
    TumblrService();
    ~TumblrService();
    TumblrService(const TumblrService&) = delete;
    TumblrService& operator=(const TumblrService&) = delete;

    // Stores the edition's key, secret and callback, and makes the login screen
    // with the service's addresses (from the edition settings) and the keychain
    // service "Tumblr" + suffix.
    void setClientKey(const QString& key, const QString& secret, const QString& callback, const QString& suffix);
    // Where the service lives: its web root (login pages), API root and cookie
    // domain. A bare host name is reached over https. setClientKey reads these
    // from the edition settings; tests point them at a loopback server.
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

    void loginWithBlock(Block block);
    void readUserInfoWithBlock(Block block);
    void logout();
    bool isLoggedIn() const;

    std::shared_ptr<TumblrUserInfoRequest> userInfo() const;

    // The service's form encoding of binary data: space → "+", letters, digits,
    // "-", "." and "_" kept, every other byte "%XX".
    static QString urlEncodedBinaryData(const QByteArray& data);

private:
    mutable std::mutex m_mutex;
    QString m_clientKey, m_clientSecret, m_callback;
    QString m_webRoot, m_apiRoot, m_cookieDomain;
    std::shared_ptr<OAuthViewController> m_authVC;
    std::shared_ptr<TumblrUserInfoRequest> m_userInfo;
};

} // namespace inkora
