/*
 * Signs the user in to the photo-hosting service, lists their photos, downloads pictures and
 * thumbnails, and uploads a picture or movie. The service object builds a request, starts it and
 * passes the outcome to the caller's block, while the request subclasses set address, timeout and
 * body in preExecute and judge the reply in postExecute. Each override runs its base version
 * first, because it then replaces or inspects what the base has set. A listing yields UserFile
 * values, and the two download methods later work from the remote and local paths in them.
 */
#include "services/FlickrService.h"

#include "platform/foundation/Strings.h"
#include "services/MultipartBodyStream.h"
#include "services/OAuthViewController.h"
#include "services/ServiceReply.h"
#include "settings/EditionSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>
#include <QUrlQuery>

namespace inkora {

using reply::isWebAddress;
using reply::listAt;
using reply::mapAt;
using reply::stringAt;
using reply::textAt;

const QString FlickrService::kErrorDomain = QStringLiteral("FlickrServiceErrorDomain");

namespace {

// Used for failures found before a request is built; their own domain lets a caller tell them from
// transport errors.
platform::Error serviceError(int code, const QString& description)
{
    platform::Error e;
    e.domain = FlickrService::kErrorDomain;
    e.code = code;
    e.description = description;
    return e;
}

} // namespace

// --- FlickrRequest ---

FlickrRequest::FlickrRequest(ExpectedClass expected, FlickrService* service)
    : OAuthServiceRequest(expected, service ? *service : FlickrService::sharedInstance())
    , m_service(service ? service : &FlickrService::sharedInstance())
{
}

void FlickrRequest::preExecute()
{
    OAuthServiceRequest::preExecute();
    // A default for the short calls: the upload and the picture download run this first and then
    // raise the limit to 300, so the base call has to stay ahead of their own settings.
    request()->setTimeout(30);
}

// --- FlickrShareRequest ---

FlickrShareRequest::FlickrShareRequest(FlickrService* service)
    : FlickrRequest(ExpectedClass::Object, service)
{
}

QList<KeyValuePair> FlickrShareRequest::formFields() const
{
    QList<KeyValuePair> f;
    // Empty texts are left out of the form altogether instead of being sent as blank fields.
    if (!title.isEmpty())
        f.append({QStringLiteral("title"), title});
    if (!desc.isEmpty())
        f.append({QStringLiteral("description"), desc});
    if (!tags.isEmpty())
        f.append({QStringLiteral("tags"), tags});
    // Two flags cover three cases: "EVERYONE" gives public 1, friend 1, family 1; "SELF" gives 0,
    // 0, 0; anything else, an empty visibility included, gives 0, 1, 1.
    const QString all = visibility == QLatin1String("EVERYONE") ? QStringLiteral("1") : QStringLiteral("0");
    const QString friends = visibility == QLatin1String("SELF") ? QStringLiteral("0") : QStringLiteral("1");
    f.append({QStringLiteral("is_public"), all});
    f.append({QStringLiteral("is_friend"), friends});
    f.append({QStringLiteral("is_family"), friends});
    f.append({QStringLiteral("content_type"), QStringLiteral("1")});
    f.append({QStringLiteral("hidden"), QStringLiteral("2")});
    return f;
}

void FlickrShareRequest::preExecute()
{
    FlickrRequest::preExecute();
    // A new boundary for each run. The same value must reach both the Content-Type header and the
    // body stream, or the receiver cannot split the form.
    m_boundary = HttpRequest::createMultipartFormPostBoundary();
    const HttpRequest::Ptr& r = request();
    r->setUrl(service().apiURL(QStringLiteral("/services/upload/")));
    r->setContentType(QStringLiteral("multipart/form-data; boundary=%1").arg(m_boundary));
    r->setMethod(QStringLiteral("POST"));
    r->setTimeout(300);
    setIsJSON(false);
    QList<KeyValuePair> fields = formFields();
    // The sorted list goes both to the parameters that are signed and to the body, so the two
    // describe the same fields in the same order.
    KeyValuePair::sortKeyValuePairs(fields);
    setPostParameters(fields);

    // The body is read as it is sent: the fields from memory, the picture or movie
    // straight from its data or file (no spool copy, memory stays flat).
    const QString fileName = videoPath.isEmpty() ? QStringLiteral("file") : QStringLiteral("file.mov");
    // Image data wins over a movie path: the path is handed on only when there is no data, so the
    // stream has a single source.
    auto body = MultipartBodyStream::create(fields, m_boundary, fileName, QStringLiteral("photo"), mimeType, imageData,
                                            imageData.isEmpty() ? videoPath : QString());
    if (!body) {
        platform::Error e;
        e.domain = platform::kCocoaErrorDomain;
        e.code = 513;
        e.description = QStringLiteral("The upload could not be prepared.");
        setError(e);
        return;
    }
    // With a length, HttpRequest announces the exact body size to the transport; a length of 0
    // would be passed on as -1.
    r->setRequestStreamLength(static_cast<quint64>(body->length()));
    r->setRequestStream(std::move(body));
}

void FlickrShareRequest::postExecute()
{
    FlickrRequest::postExecute();
    // A refusal can arrive in a reply that is fine at the HTTP level, so the raw bytes are
    // searched for the word fail with its quotation marks. An error already recorded by the base
    // class is kept.
    if (!error() && request()->responseData().contains("\"fail\"")) {
        platform::Error e;
        e.domain = platform::kURLErrorDomain;
        e.code = kFailCode;
        e.description = QStringLiteral("The photo-hosting service refused the upload.");
        setError(e);
    }
}

// --- FlickrUserPhotosRequest ---

FlickrUserPhotosRequest::FlickrUserPhotosRequest(FlickrService* service)
    : FlickrRequest(ExpectedClass::Dictionary, service)
{
}

void FlickrUserPhotosRequest::preExecute()
{
    FlickrRequest::preExecute();
    QUrl url = service().apiURL(QStringLiteral("/services/rest/"));
    url.setQuery(QString::fromLatin1(kQuery));
    request()->setUrl(url);
}

void FlickrUserPhotosRequest::postExecute()
{
    FlickrRequest::postExecute();
    // Emptied before the error check, so a failed run answers an empty list and not the photos of
    // an earlier run.
    m_files.clear();
    if (error())
        return;
    // The photos sit two levels down, as the array "photo" inside the object "photos".
    const QVariantList photos = listAt(mapAt(result().toMap(), QStringLiteral("photos")), QStringLiteral("photo"));
    for (const QVariant& p : photos) {
        if (p.typeId() != QMetaType::QVariantMap)
            continue;
        // A photo without a usable address or name is skipped silently, so the list can be shorter
        // than the page received.
        if (auto f = FlickrService::userFileFromPhoto(p.toMap(), userFilesDirectory, userFilesThumbnailsDirectory))
            m_files.append(*f);
    }
}

// --- FlickrDownloadImageRequest ---

FlickrDownloadImageRequest::FlickrDownloadImageRequest(const UserFile& file, FlickrService* service)
    : FlickrRequest(ExpectedClass::Object, service)
    , m_file(file)
{
}

void FlickrDownloadImageRequest::preExecute()
{
    FlickrRequest::preExecute();
    request()->setUrl(QUrl(m_file.remotePath));
    // HttpRequest writes to a partial file and moves it here on success. If the file is already
    // present and has not expired, it answers from it without any transfer.
    request()->setDownloadPath(m_file.localPath);
    setIsJSON(false);
    request()->setTimeout(300);
}

// --- FlickrService ---

FlickrService& FlickrService::sharedInstance()
{
    static FlickrService* instance = new FlickrService(); // lives for the process
    return *instance;
}

FlickrService::FlickrService()
    : OAuthService(QStringLiteral("Flickr"),
                   {QStringLiteral("/services/oauth/request_token"), QStringLiteral("/services/oauth/access_token"),
                    QStringLiteral("/services/oauth/authorize")})
{
}

FlickrService::~FlickrService() = default;

OAuthService::Hosts FlickrService::editionHosts() const
{
    // Looked up on each call, so the hosts follow the edition settings current at that moment.
    const EditionSettings::PhotoHostingService h = EditionSettings::current().photoHostingService;
    return {h.webHost, h.apiHost, h.cookieDomain};
}

void FlickrService::loginWithBlock(LoginBlock block)
{
    // When already logged in, the block runs before this method returns; otherwise it runs when
    // the login reports its outcome. Callers must cope with both orders.
    if (isLoggedIn()) {
        if (block)
            block(std::nullopt);
        return;
    }
    presentLogin([block](const platform::OptionalError& error) {
        if (block)
            block(error);
    });
}

std::optional<UserFile> FlickrService::userFileFromPhoto(const QVariantMap& photo, const QString& filesFolder,
                                                         const QString& thumbnailsFolder)
{
    // The "url_o" address is preferred and "url_l" stands in when it is absent; with neither, the
    // photo is not listed.
    QString picture = stringAt(photo, QStringLiteral("url_o"));
    if (picture.isEmpty())
        picture = stringAt(photo, QStringLiteral("url_l"));
    const QUrl url(picture);
    if (picture.isEmpty() || !isWebAddress(url))
        return std::nullopt;
    const QString id = textAt(photo, QStringLiteral("id"));
    // An identifier that is nothing but unsafe characters gives no name of its own.
    if (!UserFile::safeFileName(id))
        return std::nullopt;
    // Taken from the path part of the address, so a query does not leak into the name: a path
    // ending in "/b_o.png" with id 123 gives "Flickr_123.png".
    const QString extension = QFileInfo(url.path()).suffix();
    const QString name = QStringLiteral("Flickr_%1.%2").arg(id, extension);
    const auto local = UserFile::safePathInFolder(filesFolder, name);
    const auto thumb = UserFile::safePathInFolder(thumbnailsFolder, name);
    if (!local || !thumb)
        return std::nullopt;
    UserFile f;
    // Read back from the checked path, so the name shown and the name on disk agree.
    f.fileName = QFileInfo(*local).fileName();
    f.title = stringAt(photo, QStringLiteral("title"));
    f.remotePath = url.toString(QUrl::FullyEncoded);
    const QUrl thumbnail(stringAt(photo, QStringLiteral("url_sq")));
    // A missing thumbnail does not reject the photo; downloadThumbnailForUserFile reports the bad
    // address if it is asked for one.
    if (isWebAddress(thumbnail))
        f.remoteThumbnailPath = thumbnail.toString(QUrl::FullyEncoded);
    f.localPath = *local;
    f.localThumbnailPath = *thumb;
    // The value counts seconds since 1970 in UTC. Text that is not a number converts to 0 and so
    // dates the photo 1970-01-01.
    f.lastModifiedDate = QDateTime::fromSecsSinceEpoch(textAt(photo, QStringLiteral("lastupdate")).toLongLong(),
                                                       QTimeZone::utc());
    return f;
}

// The path argument is ignored, since the listing has no folders. On failure the block receives
// the error together with an empty list.
void FlickrService::getFilesMetadata(FilesBlock block, const QString&)
{
    auto request = std::make_shared<FlickrUserPhotosRequest>(this);
    request->userFilesDirectory = UserFile::userFilesFolder();
    request->userFilesThumbnailsDirectory = UserFile::thumbnailsFolder();
    request->makeRequestWithBlock([block](const ServiceRequest::Ptr& r) {
        // This cast is unchecked and relies on the block being handed the very request it was set
        // on.
        auto listing = std::static_pointer_cast<FlickrUserPhotosRequest>(r);
        if (block)
            block(listing->error(), listing->files());
    });
}

// A bad address or an empty local path is reported through the block first, and then a null
// request is returned, so callers must check the result before using it to cancel.
std::shared_ptr<ServiceRequest> FlickrService::downloadUserFile(const UserFile& file, PathBlock block,
                                                                ProgressBlock progress)
{
    const QString localPath = file.localPath;
    if (!isWebAddress(QUrl(file.remotePath)) || localPath.isEmpty()) {
        if (block)
            block(serviceError(ErrorBadAddress, QStringLiteral("The picture has no usable address.")), localPath);
        return nullptr;
    }
    auto request = std::make_shared<FlickrDownloadImageRequest>(file, this);
    if (progress)
        request->setProgressBlock(progress);
    request->makeRequestWithBlock([block, localPath](const ServiceRequest::Ptr& r) {
        if (block)
            block(r->error(), localPath);
    });
    return request;
}

// Uses a plain HttpRequest, so unlike the full picture the thumbnail is fetched without the OAuth
// signature. No handle is returned, hence the caller cannot cancel it.
void FlickrService::downloadThumbnailForUserFile(const UserFile& file, PathBlock block)
{
    const QString localPath = file.localThumbnailPath;
    const QUrl url(file.remoteThumbnailPath);
    if (!isWebAddress(url) || localPath.isEmpty()) {
        if (block)
            block(serviceError(ErrorBadAddress, QStringLiteral("The picture has no usable thumbnail address.")),
                  localPath);
        return;
    }
    auto request = HttpRequest::requestWithURL(url);
    request->setDownloadPath(localPath);
    request->makeRequestWithBlock([block, localPath](const HttpRequest::Ptr& r) {
        if (block)
            block(r->error(), localPath);
    });
}

std::shared_ptr<FlickrShareRequest> FlickrService::uploadImage(std::shared_ptr<FlickrShareRequest> request,
                                                               std::function<void(const platform::OptionalError&)> block,
                                                               ServiceRequest::ProgressBlock progress)
{
    // The request must not be null and must have its fields filled in by now. Progress is attached
    // before the start so that early reports are heard.
    if (progress)
        request->setProgressBlock(progress);
    request->makeRequestWithBlock([block](const ServiceRequest::Ptr& r) {
        if (block)
            block(r->error());
    });
    return request;
}

} // namespace inkora
