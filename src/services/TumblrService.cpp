/*
 * Logs the user in to the blog service, reads their profile and blogs, and posts pictures as
 * signed forms. The requests share a base that signs each transfer just before it starts and turns
 * a bad status inside the JSON reply into an error. After login the service keeps the user info
 * request itself as the holder of the profile, behind a mutex. A share request without a blog
 * address takes the primary blog from there, so the user info has to be read first in that case.
 */
#include "services/TumblrService.h"

#include "platform/foundation/Strings.h"
#include "services/OAuthHelper.h"
#include "services/StringEncode.h"
#include "settings/EditionSettings.h"
#include "ui/ProgressHudExtension.h"

#include <QPointer>

namespace inkora {

namespace {

// A missing key or a value of another type gives an empty map, so nested lookups can be chained
// without a check at each level.
QVariantMap mapAt(const QVariant& v, const QString& key)
{
    const QVariant x = v.toMap().value(key);
    return x.typeId() == QMetaType::QVariantMap ? x.toMap() : QVariantMap();
}

// Only real strings are taken. A number is not converted but gives a null string, just like a
// missing key.
QString stringAt(const QVariantMap& m, const QString& key)
{
    const QVariant v = m.value(key);
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

// Numeric text is converted too, so "12" gives 12. A missing or unconvertible value gives 0, which
// can't be told from a real 0.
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
    : OAuthServiceRequest(expected, service ? *service : TumblrService::sharedInstance())
    , m_service(service ? service : &TumblrService::sharedInstance())
{
}

std::unique_ptr<OAuthHelper> TumblrRequest::makeSigner() const
{
    return std::make_unique<TumblrOAuthHelper>();
}

void TumblrRequest::preExecute()
{
    // Only the signing hook: the blog's requests carry their own content type.
    if (!request())
        return;
    request()->setResponseCache(nullptr);
    // The hook is stored in the HTTP request, so a strong pointer here could keep this object
    // alive through its own member. The object must already be owned by a shared_ptr, otherwise
    // the lock fails and the transfer goes out unsigned.
    std::weak_ptr<ServiceRequest> weak = weak_from_this();
    request()->setWillStartBlock([weak](const HttpRequest::Ptr& r) {
        if (auto self = std::static_pointer_cast<TumblrRequest>(weak.lock()))
            self->signRequest(r);
    });
}

void TumblrRequest::checkReply()
{
    if (!error() && result().typeId() == QMetaType::QVariantMap) {
        // A reply without "meta" or "status" reads as 0 and therefore counts as an error; 201
        // passes. An error that is already set is left alone.
        const qint64 status = integerAt(mapAt(result(), QStringLiteral("meta")), QStringLiteral("status"));
        if (status < 200 || status > 299) {
            platform::Error e;
            e.domain = platform::kURLErrorDomain;
            e.code = int(status);
            e.description = QStringLiteral("The blog service answered with status %1.").arg(status);
            setError(e);
        }
    }
}

// --- TumblrUserInfoRequest ---

TumblrUserInfoRequest::TumblrUserInfoRequest(TumblrService* service)
    : TumblrRequest(ExpectedClass::Dictionary, service)
{
    // The parameter hides the accessor of the same name and may be null, so the accessor is called
    // through this; it falls back to the shared instance.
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
        // The first blog stands in until one marked primary appears. For A, B (primary), C the
        // value goes from A to B and stays there; if several are marked, the last one wins.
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

// Values are encoded here and must not be encoded again when the body is joined. A null caption is
// left out but an empty one is sent, whereas link and tags are left out in both cases.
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
    // Only a null address falls back to the primary blog; an empty one that is not null is used as
    // it stands.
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
    // The base class and the body get the same encoded fields in the same order, so the two can't
    // drift apart.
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

TumblrService::TumblrService()
    : OAuthService(QStringLiteral("Tumblr"), {QStringLiteral("/oauth/request_token"), QStringLiteral("/oauth/access_token"),
                                              QStringLiteral("/oauth/authorize")})
{
}

TumblrService::~TumblrService() = default;

OAuthService::Hosts TumblrService::editionHosts() const
{
    const EditionSettings::BlogService hosts = EditionSettings::current().blogService;
    return {hosts.webHost, hosts.apiHost, hosts.cookieDomain};
}

std::shared_ptr<TumblrUserInfoRequest> TumblrService::userInfo() const
{
    // The pointer is copied under the lock, so the caller's request stays alive even if a new read
    // replaces it.
    std::lock_guard lock(m_infoMutex);
    return m_userInfo;
}

// If the web login fails, the block gets that error and no user info is requested.
void TumblrService::loginWithBlock(Block block)
{
    if (isConfigured() && isLoggedIn()) {
        readUserInfoWithBlock(std::move(block));
        return;
    }
    presentLogin([this, block](const platform::OptionalError& error) {
        if (!error)
            readUserInfoWithBlock(block);
        else if (block)
            block(error, QVariant());
    });
}

void TumblrService::readUserInfoWithBlock(Block block)
{
    auto request = std::make_shared<TumblrUserInfoRequest>(this);
    {
        std::lock_guard lock(m_infoMutex);
        // Stored before it is sent, so userInfo() can return a request whose fields are still
        // empty. A read that fails also takes the place of an earlier good one.
        m_userInfo = request;
    }
    QPointer<ProgressHud> hud = ProgressHudExtension::showHUDAnimated(true);
    request->makeRequestWithBlock([hud, block](const ServiceRequest::Ptr& r) {
        if (hud)
            hud->hide(true);
        // The block gets only the error and an empty value; the profile itself is fetched through
        // userInfo().
        if (block)
            block(r->error(), QVariant());
    });
}

QString TumblrService::urlEncodedBinaryData(const QByteArray& data)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    // Each byte becomes at most three characters, so the buffer never has to grow.
    out.reserve(data.size() * 3);
    for (char c : data) {
        // A plain char may be negative, and the shift below would then index outside the digit
        // table.
        const auto b = static_cast<unsigned char>(c);
        if (b == ' ')
            out.append('+');
        else if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.'
                 || b == '_')
            out.append(c);
        else {
            out.append('%');
            // The high four bits come first: 0x2F gives 2 and 15, written "%2F".
            out.append(hex[b >> 4]);
            out.append(hex[b & 15]);
        }
    }
    return QString::fromLatin1(out);
}

} // namespace inkora
