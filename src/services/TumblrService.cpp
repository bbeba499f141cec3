#include "services/TumblrService.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Strings.h"
#include "services/OAuthHelper.h"
#include "services/OAuthViewController.h"
#include "services/StringEncode.h"
#include "settings/EditionSettings.h"
#include "ui/PopupManager.h"
#include "ui/ProgressHudExtension.h"

#include <QPointer>

namespace inkora {

namespace {

QVariantMap mapAt(const QVariant& v, const QString& key)
{
    const QVariant x = v.toMap().value(key);
    return x.typeId() == QMetaType::QVariantMap ? x.toMap() : QVariantMap();
}

QString stringAt(const QVariantMap& m, const QString& key)
{
    const QVariant v = m.value(key);
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

qint64 integerAt(const QVariantMap& m, const QString& key)
{
    const QVariant v = m.value(key);
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    return ok ? n : 0;
}

} // namespace

// --- TumblrBlog ---

TumblrBlog TumblrBlog::fromDictionary(const QVariantMap& m)
{
    TumblrBlog b;
    b.name = stringAt(m, QStringLiteral("name"));
    b.url = stringAt(m, QStringLiteral("url"));
    b.title = stringAt(m, QStringLiteral("title"));
    b.isPrimary = m.value(QStringLiteral("primary")).toBool();
    b.type = stringAt(m, QStringLiteral("type"));
    b.followers = integerAt(m, QStringLiteral("followers"));
    b.tweet = stringAt(m, QStringLiteral("tweet"));
    b.facebook = stringAt(m, QStringLiteral("facebook"));
    return b;
}

// --- TumblrRequest ---

TumblrRequest::TumblrRequest(ExpectedClass expected, TumblrService* service)
    : HttpServiceRequest(expected)
    , m_service(service ? service : &TumblrService::sharedInstance())
{
}

void TumblrRequest::signRequest(const HttpRequest::Ptr& r)
{
    TumblrOAuthHelper helper;
    const QString header = helper.createAuthorizationHeader(*r, m_postParameters, {}, m_service->clientKey(),
                                                            m_service->accessToken(), m_service->clientSecret(),
                                                            m_service->tokenSecret());
    r->setRequestHeader(QStringLiteral("Authorization"), header);
}

void TumblrRequest::preExecute()
{
    if (!request())
        return;
    // Signed requests are never kept in or answered from a cache.
    request()->setResponseCache(nullptr);
    std::weak_ptr<ServiceRequest> weak = weak_from_this();
    request()->setWillStartBlock([weak](const HttpRequest::Ptr& r) {
        if (auto self = std::static_pointer_cast<TumblrRequest>(weak.lock()))
            self->signRequest(r);
    });
}

void TumblrRequest::postExecute()
{
    HttpServiceRequest::postExecute();
    if (!error() && result().typeId() == QMetaType::QVariantMap) {
        const qint64 status = integerAt(mapAt(result(), QStringLiteral("meta")), QStringLiteral("status"));
        if (status < 200 || status > 299) {
            platform::Error e;
            e.domain = platform::kURLErrorDomain;
            e.code = int(status);
            e.description = QStringLiteral("The blog service answered with status %1.").arg(status);
            setError(e);
        }
    }
    if (error() && error()->domain == platform::kURLErrorDomain && error()->code == 401) {
        TumblrService* service = m_service;
        // The token store belongs to the main thread's screen: log out there.
        platform::Dispatch::main([service] { service->logout(); });
    }
}

// --- TumblrUserInfoRequest ---

TumblrUserInfoRequest::TumblrUserInfoRequest(TumblrService* service)
    : TumblrRequest(ExpectedClass::Dictionary, service)
{
    request()->setUrl(this->service().apiURL(QStringLiteral("/v2/user/info")));
}

void TumblrUserInfoRequest::postExecute()
{
    TumblrRequest::postExecute();
    if (error())
        return;
    const QVariantMap user = mapAt(result().toMap().value(QStringLiteral("response")), QStringLiteral("user"));
    m_following = integerAt(user, QStringLiteral("following"));
    m_defaultPostFormat = stringAt(user, QStringLiteral("default_post_format"));
    m_name = stringAt(user, QStringLiteral("name"));
    m_likes = integerAt(user, QStringLiteral("likes"));
    const QVariant blogs = user.value(QStringLiteral("blogs"));
    if (blogs.typeId() != QMetaType::QVariantList)
        return;
    for (const QVariant& item : blogs.toList()) {
        if (item.typeId() != QMetaType::QVariantMap)
            continue;
        const TumblrBlog blog = TumblrBlog::fromDictionary(item.toMap());
        m_blogs.append(blog);
        if (!m_primaryBlog || blog.isPrimary)
            m_primaryBlog = blog;
    }
}

// --- TumblrShareRequest ---

TumblrShareRequest::TumblrShareRequest(TumblrService* service)
    : TumblrRequest(ExpectedClass::Dictionary, service)
{
}

QString TumblrShareRequest::blogHostName(const QString& blogUrl)
{
    QString host = blogUrl;
    host.remove(QStringLiteral("http://"));
    while (host.startsWith(QLatin1Char('/')))
        host.remove(0, 1);
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    return host;
}

QList<KeyValuePair> TumblrShareRequest::createPostData() const
{
    QList<KeyValuePair> fields;
    fields.append({QStringLiteral("data"), TumblrService::urlEncodedBinaryData(imageData)});
    fields.append({QStringLiteral("type"), QStringLiteral("photo")});
    if (!caption.isNull())
        fields.append({QStringLiteral("caption"), StringEncode::urlEncodedString(caption)});
    if (!link.isEmpty())
        fields.append({QStringLiteral("link"), StringEncode::urlEncodedString(link)});
    if (!tags.isEmpty())
        fields.append({QStringLiteral("tags"), StringEncode::urlEncodedString(tags)});
    return fields;
}

void TumblrShareRequest::preExecute()
{
    TumblrRequest::preExecute();
    QString blog = blogUrl;
    if (blog.isNull()) {
        if (auto info = service().userInfo(); info && info->primaryBlog())
            blog = info->primaryBlog()->url;
    }
    const QString host = blogHostName(blog);
    // The host name is a single path segment: anything that would leave it is escaped.
    request()->setUrl(service().apiURL(QStringLiteral("/v2/blog/%1/post").arg(StringEncode::urlEncodedString(host))));
    setIsJSON(false);
    request()->setContentType(QStringLiteral("application/x-www-form-urlencoded"));
    request()->setMethod(QStringLiteral("POST"));
    request()->setTimeout(300);
    const QList<KeyValuePair> fields = createPostData();
    setPostParameters(fields);
    QByteArray body;
    for (const KeyValuePair& f : fields) {
        if (!body.isEmpty())
            body.append('&');
        body.append(f.key().toUtf8()).append('=').append(f.value().toUtf8());
    }
    request()->setRequestData(body);
}

// --- TumblrService ---

TumblrService& TumblrService::sharedInstance()
{
    static TumblrService* instance = new TumblrService(); // lives for the process
    return *instance;
}

TumblrService::TumblrService() = default;
TumblrService::~TumblrService() = default;

QString TumblrService::rootOf(const QString& host)
{
    if (host.isEmpty())
        return {};
    QString root = host.contains(QStringLiteral("://")) ? host : QStringLiteral("https://") + host;
    while (root.endsWith(QLatin1Char('/')))
        root.chop(1);
    return root;
}

void TumblrService::setHosts(const QString& webHost, const QString& apiHost, const QString& cookieDomain)
{
    std::shared_ptr<OAuthViewController> vc;
    {
        std::lock_guard lock(m_mutex);
        m_webRoot = rootOf(webHost);
        m_apiRoot = rootOf(apiHost);
        m_cookieDomain = cookieDomain;
        vc = m_authVC;
    }
    if (vc) {
        vc->setRequestURL(webURL(QStringLiteral("/oauth/request_token")));
        vc->setAuthorizeURL(webURL(QStringLiteral("/oauth/authorize")));
        vc->setAccessURL(webURL(QStringLiteral("/oauth/access_token")));
        vc->setDomain(cookieDomain);
    }
}

void TumblrService::setClientKey(const QString& key, const QString& secret, const QString& callback,
                                 const QString& suffix)
{
    auto vc = platform::ViewController::create<OAuthViewController>();
    vc->setServiceName(QStringLiteral("Tumblr") + suffix);
    {
        std::lock_guard lock(m_mutex);
        m_clientKey = key;
        m_clientSecret = secret;
        m_callback = callback;
        m_authVC = vc;
    }
    const EditionSettings::BlogService hosts = EditionSettings::current().blogService;
    setHosts(hosts.webHost, hosts.apiHost, hosts.cookieDomain);
}

QUrl TumblrService::apiURL(const QString& path) const
{
    std::lock_guard lock(m_mutex);
    return QUrl(m_apiRoot + path);
}

QUrl TumblrService::webURL(const QString& path) const
{
    std::lock_guard lock(m_mutex);
    return QUrl(m_webRoot + path);
}

QString TumblrService::clientKey() const
{
    std::lock_guard lock(m_mutex);
    return m_clientKey;
}

QString TumblrService::clientSecret() const
{
    std::lock_guard lock(m_mutex);
    return m_clientSecret;
}

QString TumblrService::callback() const
{
    std::lock_guard lock(m_mutex);
    return m_callback;
}

QString TumblrService::accessToken() const
{
    return m_authVC ? m_authVC->accessToken() : QString();
}

QString TumblrService::tokenSecret() const
{
    return m_authVC ? m_authVC->tokenSecret() : QString();
}

bool TumblrService::isLoggedIn() const
{
    return m_authVC && m_authVC->isAuthenticated();
}

void TumblrService::logout()
{
    if (m_authVC)
        m_authVC->logout();
}

std::shared_ptr<TumblrUserInfoRequest> TumblrService::userInfo() const
{
    std::lock_guard lock(m_mutex);
    return m_userInfo;
}

void TumblrService::loginWithBlock(Block block)
{
    if (!m_authVC) {
        if (block)
            block(OAuthViewController::loginError(OAuthViewController::ErrorWebLoginUnavailable), QVariant());
        return;
    }
    if (isLoggedIn()) {
        readUserInfoWithBlock(std::move(block));
        return;
    }
    std::shared_ptr<OAuthViewController> vc = m_authVC;
    vc->setCallback(callback());
    vc->setClientKey(clientKey());
    vc->setClientSecret(clientSecret());
    std::weak_ptr<OAuthViewController> weakVc = vc;
    vc->setBlock([this, weakVc, block](const platform::OptionalError& error, const QVariant&) {
        auto done = [this, error, block] {
            if (!error)
                readUserInfoWithBlock(block);
            else if (block)
                block(error, QVariant());
        };
        auto shown = weakVc.lock();
        PopupManager& popups = PopupManager::sharedInstance();
        if (shown && popups.isModal(shown.get()))
            popups.dismissViewController(shown.get(), true, done, true);
        else
            done();
    });
    PopupManager::sharedInstance().presentViewController(vc, platform::localized(QStringLiteral("Tumblr")), true);
}

void TumblrService::readUserInfoWithBlock(Block block)
{
    auto request = std::make_shared<TumblrUserInfoRequest>(this);
    {
        std::lock_guard lock(m_mutex);
        m_userInfo = request;
    }
    QPointer<ProgressHud> hud = ProgressHudExtension::showHUDAnimated(true);
    request->makeRequestWithBlock([hud, block](const ServiceRequest::Ptr& r) {
        if (hud)
            hud->hide(true);
        if (block)
            block(r->error(), QVariant());
    });
}

QString TumblrService::urlEncodedBinaryData(const QByteArray& data)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(data.size() * 3);
    for (char c : data) {
        const auto b = static_cast<unsigned char>(c);
        if (b == ' ')
            out.append('+');
        else if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.'
                 || b == '_')
            out.append(c);
        else {
            out.append('%');
            out.append(hex[b >> 4]);
            out.append(hex[b & 15]);
        }
    }
    return QString::fromLatin1(out);
}

} // namespace inkora
