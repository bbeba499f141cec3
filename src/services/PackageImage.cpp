/*
 * Fetches the image list of a package, turns it into entries and brings their files into the
 * permanent cache. PackageImagesRequest parses the list, and PackageImageRequest fetches one file
 * of an entry and decodes it unless told not to. The prefetch and the data source both build on
 * the latter, the data source by carrying each entry inside a UserFile and taking it out again for
 * the download. File names come from the server and become local paths, so fromReply() filters
 * them before an entry is made.
 */
#include "services/PackageImage.h"

#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Dispatch.h"
#include "platform/graphics/ImageIO.h"
#include "base/Analytics.h"
#include "services/ApplicationServer.h"
#include "settings/AppConstants.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <QThreadPool>

#include <chrono>
#include <thread>

namespace inkora {

namespace {

platform::Error serverError(const QString& description)
{
    platform::Error e;
    e.domain = platform::kURLErrorDomain;
    e.code = 500;
    e.description = description;
    return e;
}

// Takes real strings only. A number or a missing key gives a null string instead of a converted
// value, so {"FileName": 12} counts as having no name.
QString replyString(const QVariantMap& object, const char* key)
{
    const QVariant v = object.value(QLatin1String(key));
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

QString bundleBase()
{
    const QString id = AppConstants::bundleIdentifier();
    return id.isEmpty() ? QStringLiteral("com.veltmark.inkora") : id;
}

} // namespace

// A null category becomes "?", while an empty one that is not null is kept as it is.
PackageImage::PackageImage(QString packageId_, QUrl url_, QString fileName_, QUrl thumbnailUrl_,
                           QString thumbnailFileName_, QString dateLastModified_, QString category_, bool canTint_)
    : packageId(std::move(packageId_))
    , url(std::move(url_))
    , fileName(std::move(fileName_))
    , thumbnailUrl(std::move(thumbnailUrl_))
    , thumbnailFileName(std::move(thumbnailFileName_))
    , dateLastModified(std::move(dateLastModified_))
    , category(category_.isNull() ? QStringLiteral("?") : std::move(category_))
    , canTint(canTint_)
{
}

// Guards the step from reply name to cache path. "a/b.png" and "a..b.png" pass; "../b.png",
// "/b.png" and names with a backslash do not. Refusing backslashes lets the split at "/" see every
// separator.
bool PackageImage::isSafeReplyFileName(const QString& name)
{
    if (name.isEmpty() || name.contains(QChar(u'\0')) || name.contains(QLatin1Char('\\')))
        return false;
    if (name.startsWith(QLatin1Char('/')) || QDir::isAbsolutePath(name))
        return false;
    const QStringList parts = name.split(QLatin1Char('/'));
    for (const QString& p : parts)
        if (p == QLatin1String(".."))
            return false;
    return true;
}

// A refused file name becomes null but the entry survives, so users of the list must expect
// entries without a file or thumbnail name.
PackageImage PackageImage::fromReply(const QVariantMap& o, const QString& packageId)
{
    auto safeName = [&o](const char* key) {
        const QString n = replyString(o, key);
        return isSafeReplyFileName(n) ? n : QString();
    };
    const QString url = replyString(o, "Url");
    const QString thumbUrl = replyString(o, "ThumbnailUrl");
    const QVariant tint = o.value(QStringLiteral("CanTint"));
    // Accepts a boolean or a number: true and 1 give true, 0 gives false. A string such as "1" has
    // none of the listed types and gives false.
    const bool canTint = (tint.typeId() == QMetaType::Bool || tint.typeId() == QMetaType::Double
                          || tint.typeId() == QMetaType::LongLong || tint.typeId() == QMetaType::Int)
                         && tint.toDouble() != 0;
    return PackageImage(packageId, url.isEmpty() ? QUrl() : QUrl(url), safeName("FileName"),
                        thumbUrl.isEmpty() ? QUrl() : QUrl(thumbUrl), safeName("ThumbnailFileName"),
                        replyString(o, "DateLastModified"),
                        o.value(QStringLiteral("Category")).typeId() == QMetaType::QString
                            ? replyString(o, "Category")
                            : QString(),
                        canTint);
}

namespace PackageIds {
QString stampPack() { return bundleBase() + QStringLiteral(".stamppack"); }
QString collagePack() { return bundleBase() + QStringLiteral(".collagepack"); }
QString backgroundPack() { return bundleBase() + QStringLiteral(".backgroundpack"); }
QString fontPack() { return bundleBase() + QStringLiteral(".fontpack2"); }
} // namespace PackageIds

// --- the list ---

PackageImagesRequest::PackageImagesRequest(const QString& packageId)
    : HttpServiceRequest(ApplicationServer::packageImagesURL(packageId, currentFormFactor()), ExpectedClass::Array)
    , m_packageId(packageId)
    , m_formFactor(currentFormFactor())
{
    // The list is stored under a name made from the package id, the same path that
    // downloadPathExistsForProductId() tests.
    if (request()) {
        request()->setDownloadPath(downloadPathForProductId(packageId));
        request()->setAllowOfflineDownloadPath(true);
    }
}

QString PackageImagesRequest::currentFormFactor()
{
    return platform::DeviceProfile::current().idiom == platform::DeviceProfile::Idiom::Phone ? QStringLiteral("phone")
                                                                                               : QStringLiteral("tablet");
}

QString PackageImagesRequest::downloadPathForProductId(const QString& packageId)
{
    return HttpRequest::permanentCachePathForFile(QStringLiteral("PackageImages_%1.json").arg(packageId));
}

bool PackageImagesRequest::downloadPathExistsForProductId(const QString& packageId)
{
    return QFile::exists(downloadPathForProductId(packageId));
}

// The base class runs first because it settles the error and the result read here. Elements that
// are not objects are skipped, and entries without a file name are logged but kept. A list with no
// entries left is an error.
void PackageImagesRequest::postExecute()
{
    HttpServiceRequest::postExecute();
    if (error()) {
        // A reply that is not a list is not kept: the next run fetches again.
        if (request() && !request()->downloadPath().isEmpty())
            QFile::remove(request()->downloadPath());
        setResult(QVariant());
        return;
    }
    PackageImageList images;
    const QVariantList list = result().toList();
    images.reserve(list.size());
    for (const QVariant& v : list) {
        if (v.typeId() != QMetaType::QVariantMap)
            continue;
        auto entry = std::make_shared<PackageImage>(PackageImage::fromReply(v.toMap(), m_packageId));
        if (entry->fileName.isEmpty())
            Analytics::logEvent(QStringLiteral("Error"),
                                QVariantList{QStringLiteral("Type"), QStringLiteral("NoFilenameFromPackageImagesRequest")});
        images.append(std::move(entry));
    }
    if (images.isEmpty())
        setError(serverError(QStringLiteral("The package has no images.")));
    m_images = std::move(images);
}

// Transfers mostly wait for the network, so even a single core gets 2 threads; with two or more
// cores it is 4.
int PackageImagesRequest::prefetchWidth()
{
    return QThread::idealThreadCount() < 2 ? 2 : 4;
}

void PackageImagesRequest::downloadFullImages(const PackageImageList& images, const QString& packageId)
{
    if (!HttpRequest::internetAvailableWithAlert(false))
        return;
    // The list is captured by value, so the background work keeps its entries alive after the
    // caller has let go of them.
    platform::Dispatch::global([images, packageId] { prefetchFullImages(images, packageId); });
}

// Blocks until the last file is done, so it belongs on a background thread, where
// downloadFullImages() puts it. The set of cached names is read once, at the start; files that
// arrive later by other ways are not noticed.
void PackageImagesRequest::prefetchFullImages(const PackageImageList& images, const QString& packageId)
{
    (void)packageId; // the entries carry their package
    QThreadPool pool;
    pool.setMaxThreadCount(prefetchWidth());
    pool.setThreadPriority(QThread::LowPriority);
    const QSet<QString> cached = HttpRequest::cachedFileNames();
    QSet<QString> queued; // two entries naming the same file fetch it once
    auto enqueue = [&](const PackageImagePtr& entry, const QString& name, bool thumbnail) {
        if (name.isEmpty())
            return;
        // Both sets hold stored names, so the raw name has to be converted before it is compared.
        // If two entries share "t.png", the second finds it in queued. Only the calling thread
        // touches that set, so it needs no lock.
        const QString stored = HttpRequest::cachedFileNameForName(name);
        if (cached.contains(stored) || queued.contains(stored))
            return;
        queued.insert(stored);
        pool.start([entry, thumbnail] {
            auto r = std::make_shared<PackageImageRequest>(entry, thumbnail);
            r->setDoNotPopulateImage(true);
            r->makeSynchronousRequest();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        });
    };
    for (const PackageImagePtr& entry : images) {
        if (!entry)
            continue;
        enqueue(entry, entry->thumbnailFileName, true);
        enqueue(entry, entry->fileName, false);
    }
    pool.waitForDone();
}

// --- one file ---

QUrl PackageImageRequest::urlFor(const PackageImagePtr& image, const QString& fileName, bool plainFile)
{
    // The empty address matches the cases the constructor marks as invalid, so no address is made
    // for a nameless file.
    if (!image || image->packageId.isEmpty() || fileName.isEmpty())
        return {};
    return plainFile ? ApplicationServer::packageFileFileURL(image->packageId, fileName)
                     : ApplicationServer::packageImageFileURL(image->packageId, fileName);
}

// The pointer is copied, not moved, into the first argument: the others read it too, and the order
// in which arguments are evaluated is not fixed.
PackageImageRequest::PackageImageRequest(PackageImagePtr image, bool thumbnail)
    : PackageImageRequest(image, image ? (thumbnail ? image->thumbnailFileName : image->fileName) : QString(),
                          urlFor(image, image ? (thumbnail ? image->thumbnailFileName : image->fileName) : QString(),
                                 false))
{
}

// Asks another address than the image request does but stores to the same local path, since both
// derive it from the entry's file name. The content is not decoded.
std::shared_ptr<PackageImageRequest> PackageImageRequest::fileRequest(PackageImagePtr image)
{
    const QString name = image ? image->fileName : QString();
    std::shared_ptr<PackageImageRequest> r(new PackageImageRequest(image, name, urlFor(image, name, true)));
    r->setDoNotPopulateImage(true);
    return r;
}

PackageImageRequest::PackageImageRequest(PackageImagePtr image, const QString& fileName, const QUrl& url)
    : HttpServiceRequest(url, ExpectedClass::Object, Tracking::Disabled)
    , m_image(std::move(image))
{
    setIsJSON(false);
    // The constructor cannot report an error, so it sets a flag that preExecute() turns into one.
    // The local path stays empty in that case.
    if (!m_image || m_image->packageId.isEmpty() || fileName.isEmpty() || !request()) {
        Analytics::logEvent(QStringLiteral("Error"),
                            QVariantList{QStringLiteral("Type"), QStringLiteral("PackageImageRequest nil image picked")});
        m_invalid = true;
        return;
    }
    // An absolute name is used unchanged. It cannot come from fromReply(), which drops such names,
    // only from an entry built elsewhere.
    m_localPath = QDir::isAbsolutePath(fileName) ? fileName : HttpRequest::permanentCachePathForFile(fileName);
    request()->setDownloadPath(m_localPath);
    request()->setTimeout(kTimeout);
    request()->setAllowOfflineDownloadPath(true);
}

void PackageImageRequest::preExecute()
{
    // An entry without package or file name fails at once: no request is sent
    // and nothing is removed.
    if (m_invalid) {
        setError(serverError(QStringLiteral("No package image was given.")));
        return;
    }
    HttpServiceRequest::preExecute();
}

void PackageImageRequest::postExecute()
{
    // Keeps the error set by preExecute().
    if (m_invalid)
        return;
    HttpServiceRequest::postExecute();
    // Decoding also tests the file: unreadable content becomes an error, and the removal below
    // then applies. Requests that skip decoding leave a broken file in place until one that
    // decodes it comes along.
    if (!error() && !m_doNotPopulateImage) {
        m_decoded = platform::ImageIO::readFile(m_localPath);
        if (!m_decoded || m_decoded->isNull()) {
            m_decoded.reset();
            setError(serverError(QStringLiteral("The package image could not be read.")));
        }
    }
    // A damaged or partial file is fetched again next time.
    if (error() && !m_localPath.isEmpty())
        QFile::remove(m_localPath);
}

// --- the package as a remote folder ---

PackageImagesDataSource::PackageImagesDataSource(QString productId, PackageImageList images)
    : m_productId(std::move(productId))
    , m_images(std::move(images))
{
}

// The pointer form of any_cast gives null for a foreign type instead of throwing. A null entry
// then makes an invalid request, which fails with an error.
PackageImagePtr PackageImagesDataSource::entryOf(const UserFile& file)
{
    if (const auto* p = std::any_cast<PackageImagePtr>(&file.extraInfo))
        return *p;
    return nullptr;
}

// The package is flat, so the path is ignored. The block is called before this method returns.
void PackageImagesDataSource::getFilesMetadata(FilesBlock block, const QString& path)
{
    (void)path;
    QList<UserFile> files;
    files.reserve(m_images.size());
    for (const PackageImagePtr& entry : m_images) {
        UserFile f;
        // Must be stored as exactly a PackageImagePtr, or the cast in entryOf() fails.
        f.extraInfo = entry;
        files.append(std::move(f));
    }
    if (block)
        block(std::nullopt, files);
}

void PackageImagesDataSource::downloadThumbnailForUserFile(const UserFile& file, PathBlock block)
{
    auto r = std::make_shared<PackageImageRequest>(entryOf(file), true);
    r->setDoNotPopulateImage(true);
    // The request is taken from the argument. Capturing r instead could make the request own
    // itself and never be freed. The path is passed on failure too, so the block must look at the
    // error first.
    r->makeRequestWithBlock([block](const ServiceRequest::Ptr& done) {
        auto self = std::static_pointer_cast<PackageImageRequest>(done);
        if (block)
            block(self->error(), self->localPath());
    });
}

std::shared_ptr<ServiceRequest> PackageImagesDataSource::downloadUserFile(const UserFile& file, PathBlock block,
                                                                         ProgressBlock progress)
{
    auto r = std::make_shared<PackageImageRequest>(entryOf(file), false);
    r->setDoNotPopulateImage(true);
    // Set before the request starts, so early progress is not missed.
    if (progress)
        r->setProgressBlock(progress);
    r->makeRequestWithBlock([block](const ServiceRequest::Ptr& done) {
        auto self = std::static_pointer_cast<PackageImageRequest>(done);
        if (block)
            block(self->error(), self->localPath());
    });
    return r;
}

} // namespace inkora
