/*
 * Copies the image packages that ship in the application's resources into the download cache,
 * where requests look for their files. installIntoCache finds the package through folderFor, reads
 * its list, then copies the files it names and lastly the list itself. Files already in the cache
 * are left alone.
 */
#include "sources/ShippedPackages.h"

#include "platform/foundation/Paths.h"
#include "services/HttpRequest.h"
#include "services/PackageImage.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace inkora {

namespace {

constexpr qint64 kMaxListBytes = 4 * 1024 * 1024;
constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;

// Copies through a temporary file, so that a request reading the target never
// sees half a file.
bool copyWhereMissing(const QString& from, const QString& to)
{
    // An existing target counts as success and is not overwritten, so a copy downloaded earlier
    // stays.
    if (to.isEmpty() || QFileInfo::exists(to))
        return true;
    QFile in(from);
    if (!platform::Paths::isRegularFile(from) || in.size() > kMaxFileBytes || !in.open(QIODevice::ReadOnly))
        return false;
    QSaveFile out(to);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = in.readAll();
    // Returning without commit() drops the temporary file, and the target remains missing.
    if (out.write(bytes) != bytes.size())
        return false;
    return out.commit();
}

} // namespace

// An unknown package and one whose folder lacks list.json both give an empty string.
QString ShippedPackages::folderFor(const QString& packageId)
{
    QString kind;
    if (packageId == PackageIds::stampPack())
        kind = QStringLiteral("stamppack");
    else if (packageId == PackageIds::collagePack())
        kind = QStringLiteral("collagepack");
    else if (packageId == PackageIds::backgroundPack())
        kind = QStringLiteral("backgroundpack");
    if (kind.isEmpty())
        return QString();
    const QString folder = platform::Paths::join(platform::Paths::join(platform::Paths::resources(),
                                                                      QStringLiteral("packages")),
                                                 kind);
    return platform::Paths::isRegularFile(platform::Paths::join(folder, QStringLiteral("list.json"))) ? folder
                                                                                                     : QString();
}

// The result says whether the cache holds a list at the end, wherever it came from: with no
// shipped folder, a list downloaded before still gives true.
bool ShippedPackages::installIntoCache(const QString& packageId)
{
    const QString listPath = PackageImagesRequest::downloadPathForProductId(packageId);
    const QString folder = folderFor(packageId);
    if (folder.isEmpty())
        return QFileInfo::exists(listPath);
    QFile list(platform::Paths::join(folder, QStringLiteral("list.json")));
    if (!list.open(QIODevice::ReadOnly))
        return QFileInfo::exists(listPath);
    // The read stops at 4 MiB. An array cut off there does not parse, so nothing is copied from a
    // longer list.
    const QByteArray json = list.read(kMaxListBytes);
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isArray() || !platform::Paths::ensureDir(HttpRequest::cacheFolder()))
        return QFileInfo::exists(listPath);
    // The files first: a list in the cache promises its files.
    for (const QJsonValue& v : doc.array()) {
        if (!v.isObject())
            continue;
        const PackageImage entry = PackageImage::fromReply(v.toObject().toVariantMap(), packageId);
        // An entry may lack either name, and an empty one would join to the folder itself.
        for (const QString& name : {entry.thumbnailFileName, entry.fileName})
            if (!name.isEmpty())
                copyWhereMissing(platform::Paths::join(folder, name), HttpRequest::permanentCachePathForFile(name));
    }
    copyWhereMissing(list.fileName(), listPath);
    return QFileInfo::exists(listPath);
}

} // namespace inkora
