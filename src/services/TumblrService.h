#pragma once
// The blog service: OAuth 1.0a login through the web login, the user's blogs,
// logging out, and the signed API requests that post a picture to the user's
// primary blog.
#include "platform/foundation/Error.h"
#include "services/KeyValuePair.h"
#include "services/OAuthService.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>
#include <mutex>

namespace inkora {

class OAuthHelper;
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
class TumblrRequest : public OAuthServiceRequest {
public:
    explicit TumblrRequest(ExpectedClass expected, TumblrService* service = nullptr);
    TumblrService& service() const { return *m_service; }

protected:
    void preExecute() override;
    std::unique_ptr<OAuthHelper> makeSigner() const override;
    // A "meta" status outside 2xx in a successful reply is the request's error.
    void checkReply() override;

private:
    TumblrService* m_service;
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

class TumblrService : public OAuthService {
public:
    // The one instance of the program.
    static TumblrService& sharedInstance();
    TumblrService();
    ~TumblrService() override;

    // Logged in: the user info is read; otherwise the web login runs first.
    void loginWithBlock(Block block);
    void readUserInfoWithBlock(Block block);

    std::shared_ptr<TumblrUserInfoRequest> userInfo() const;

    // The service's form encoding of binary data: space → "+", letters, digits,
    // "-", "." and "_" kept, every other byte "%XX".
    static QString urlEncodedBinaryData(const QByteArray& data);

protected:
    Hosts editionHosts() const override;

private:
    mutable std::mutex m_infoMutex;
    std::shared_ptr<TumblrUserInfoRequest> m_userInfo;
};

} // namespace inkora
