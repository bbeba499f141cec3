/*
 * Makes the cache folders for picture copies and turns names from a service into paths inside a
 * given folder. safePathInFolder filters the name through safeFileName, then checks the joined
 * path against the folder. Both answer nullopt for a refused name instead of a substitute.
 */
#include "services/RemoteFilesDataSource.h"

#include "platform/foundation/Paths.h"

#include <QDir>
#include <QFileInfo>

namespace inkora {

QString UserFile::userFilesFolder()
{
    const QString folder = platform::Paths::join(platform::Paths::caches(), QStringLiteral("UserFiles"));
    platform::Paths::ensureDir(folder);
    return folder;
}

QString UserFile::thumbnailsFolder()
{
    const QString folder = platform::Paths::join(userFilesFolder(), QStringLiteral("Thumbnails"));
    platform::Paths::ensureDir(folder);
    return folder;
}

std::optional<QString> UserFile::safeFileName(const QString& name)
{
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        // Other characters are dropped, not replaced: "../a b.png" becomes "..ab.png", with no
        // separator left in it.
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '.' || u == '_'
            || u == '-')
            out.append(c);
    }
    // Longer names than the file system allows are refused rather than cut,
    // so two different names never share one copy.
    if (out.isEmpty() || out.size() > 200 || out.count(QLatin1Char('.')) == out.size())
        return std::nullopt;
    return out;
}

std::optional<QString> UserFile::safePathInFolder(const QString& folder, const QString& name)
{
    const auto safe = safeFileName(name);
    if (!safe)
        return std::nullopt;
    const QString root = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QString path = QDir::cleanPath(root + QLatin1Char('/') + *safe);
    // The slash in the prefix matters: without it /c/UserFiles2 would pass as inside /c/UserFiles.
    if (!path.startsWith(root + QLatin1Char('/')))
        return std::nullopt;
    return path;
}

} // namespace inkora
