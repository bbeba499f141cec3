/*
 * Serves stamp packages from folders under the program's resources, without the network. A list
 * request turns a package identifier into a folder, reads its list.json and parses it into
 * entries; an image request takes one such entry, finds the picture or thumbnail in the same
 * folder, reads it in pieces and decodes it. Identifiers and file names pass plainFileName before
 * they become part of a path. The list request has no lock, so its result is to be read after the
 * call has returned; the image request guards its picture, error and progress block with a mutex.
 */
#include "sources/StampPackageImages.h"

#include "platform/foundation/Paths.h"
#include "platform/media/PrivatePasteboard.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace inkora {

namespace {

// A name usable inside the package folder: no path separators, not "." or "..".
bool plainFileName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           name != QStringLiteral(".") && name != QStringLiteral("..") && !name.contains(QChar(0));
}

// Codes 1 and 2 belong to the list (missing, unreadable), 3 to 5 to a picture (missing, too large,
// not decodable).
platform::Error packageError(int code, const QString& description)
{
    return platform::Error{QStringLiteral("PackageImageErrorDomain"), code, description, {}};
}

constexpr qint64 kMaxListBytes = 4 * 1024 * 1024;
constexpr qint64 kMaxImageBytes = 64 * 1024 * 1024;

} // namespace

QString StampPackageImagesRequest::folderForPackage(const QString& packageId)
{
    if (!plainFileName(packageId))
        return QString();
    return platform::Paths::join(platform::Paths::join(platform::Paths::resources(), QStringLiteral("stamps")),
                                 packageId);
}

QList<StampPackageImage> StampPackageImagesRequest::parse(const QByteArray& json, const QString& packageId, bool* ok)
{
    QList<StampPackageImage> out;
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
    // An empty array counts as ok here; makeSynchronousRequest turns an empty result into an error
    // itself.
    if (ok)
        *ok = err.error == QJsonParseError::NoError && doc.isArray();
    if (!doc.isArray())
        return out;
    for (const QJsonValue& v : doc.array()) {
        if (!v.isObject())
            continue;
        const QJsonObject o = v.toObject();
        StampPackageImage e;
        e.packageId = packageId;
        e.fileName = o.value(QStringLiteral("FileName")).toString();
        e.thumbnailFileName = o.value(QStringLiteral("ThumbnailFileName")).toString();
        if (!plainFileName(e.fileName))
            continue;
        // A bad thumbnail name costs only the thumbnail: the entry stays, its full picture still
        // loads, and a thumbnail request for it ends with code 3.
        if (!plainFileName(e.thumbnailFileName))
            e.thumbnailFileName.clear();
        // Without a string here the entry keeps the "?" of its initialiser, so it still falls into
        // a category.
        const QJsonValue cat = o.value(QStringLiteral("Category"));
        if (cat.isString())
            e.category = cat.toString();
        // The flag may be a JSON boolean or a number. Each conversion gives its default for the
        // other type: for 1, toBool gives false and toInt gives 1, so the entry can be tinted.
        e.canTint = o.value(QStringLiteral("CanTint")).toBool(false) || o.value(QStringLiteral("CanTint")).toInt(0) != 0;
        out.append(e);
    }
    return out;
}

bool StampPackageImagesRequest::makeSynchronousRequest()
{
    m_result.clear();
    m_error.reset();
    const QString folder = folderForPackage(m_packageId);
    const QString path = folder.isEmpty() ? QString() : platform::Paths::join(folder, QStringLiteral("list.json"));
    QFile file(path);
    if (path.isEmpty() || !platform::Paths::isRegularFile(path) || !file.open(QIODevice::ReadOnly)) {
        m_error = packageError(1, QStringLiteral("The package list is not available."));
        return false;
    }
    bool ok = false;
    // The read stops at the limit, so a longer list arrives cut off and then normally fails to
    // parse, which gives code 2.
    m_result = parse(file.read(kMaxListBytes), m_packageId, &ok);
    if (!ok || m_result.isEmpty()) {
        m_result.clear();
        m_error = packageError(2, QStringLiteral("The package list could not be read."));
        return false;
    }
    return true;
}

QString StampPackageImageRequest::localPath() const
{
    const QString name = m_thumbnail ? m_packageImage.thumbnailFileName : m_packageImage.fileName;
    const QString folder = StampPackageImagesRequest::folderForPackage(m_packageImage.packageId);
    if (folder.isEmpty() || !plainFileName(name))
        return QString();
    return platform::Paths::join(folder, name);
}

void StampPackageImageRequest::setProgressBlock(ProgressBlock block)
{
    std::lock_guard lock(m_mutex);
    m_progress = std::move(block);
}

bool StampPackageImageRequest::makeSynchronousRequest()
{
    // Both helpers take m_mutex themselves and the mutex is not recursive, so call them only while
    // it is not held. They drop the picture, so a failed run leaves none from an earlier one.
    auto fail = [this](int code, const QString& text) {
        std::lock_guard lock(m_mutex);
        m_image.reset();
        m_error = packageError(code, text);
        return false;
    };
    auto cancelled = [this] {
        std::lock_guard lock(m_mutex);
        m_image.reset();
        m_error = platform::Error{platform::kURLErrorDomain, kCancelledCode, QStringLiteral("cancelled"), {}};
        return false;
    };
    // Nothing clears the flag again: a cancelled request stays cancelled, and another try needs a
    // new object.
    if (m_cancelled)
        return cancelled();
    const QString path = localPath();
    QFile file(path);
    if (path.isEmpty() || !platform::Paths::isRegularFile(path) || !file.open(QIODevice::ReadOnly))
        return fail(3, QStringLiteral("The picture is not available."));
    if (file.size() > kMaxImageBytes)
        return fail(4, QStringLiteral("The picture is too large."));
    QByteArray data;
    const qint64 total = std::max<qint64>(1, file.size());
    ProgressBlock progress;
    {
        // The block is copied under the lock and called outside it, so it may call image() or
        // error() without a deadlock. A block set after this point is not used by this run.
        std::lock_guard lock(m_mutex);
        progress = m_progress;
    }
    // Reading in pieces gives cancel() a chance between them and the progress its steps: a file of
    // 1 MiB reports 0.25, 0.5, 0.75 and 1.
    while (!file.atEnd()) {
        if (m_cancelled)
            return cancelled();
        data += file.read(256 * 1024);
        if (progress)
            progress(double(data.size()) / double(total));
    }
    platform::ImagePtr image = PrivatePasteboard::decodeImage(data);
    // Decoding is one call that does not look at the flag, so a cancel during it is noticed here
    // and the picture is dropped.
    if (m_cancelled)
        return cancelled();
    if (!image || image->isNull() || image->size().width() < 1 || image->size().height() < 1)
        return fail(5, QStringLiteral("The picture could not be read."));
    std::lock_guard lock(m_mutex);
    m_image = std::move(image);
    m_error.reset();
    return true;
}

platform::ImagePtr StampPackageImageRequest::image() const
{
    std::lock_guard lock(m_mutex);
    return m_image;
}

platform::OptionalError StampPackageImageRequest::error() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

bool StampPackageImageRequest::downloadPathExistsForProductId(const QString& packageId)
{
    // Looks only for the list file; neither its content nor the pictures it names are checked.
    const QString folder = StampPackageImagesRequest::folderForPackage(packageId);
    return !folder.isEmpty() && platform::Paths::isRegularFile(platform::Paths::join(folder, QStringLiteral("list.json")));
}

} // namespace inkora
