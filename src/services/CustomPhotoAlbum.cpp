/*
 * Turns a picture or ready bytes into a new file of an album folder and reports the outcome as an
 * optional error. saveImageToPhotoLibrary() encodes and passes the bytes to saveImageData(), which
 * checks the folder and makes a base name for writeNewFile(). All of it runs on the calling
 * thread, the block included. There are two kinds of failure: denied access, worded for the user
 * with the album's name, and a failed write, which carries its reason.
 */
#include "services/CustomPhotoAlbum.h"

#include "platform/foundation/Paths.h"
#include "platform/foundation/Strings.h"
#include "platform/graphics/ImageIO.h"
#include "ui/Helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace inkora {

const QString CustomPhotoAlbum::kErrorDomain = QStringLiteral("ALAssetsLibraryErrorDomain");

namespace {

constexpr int kMaxAttempts = 1000;

platform::Error writeError(const QString& reason)
{
    return platform::Error{CustomPhotoAlbum::kErrorDomain, CustomPhotoAlbum::kWriteFailedError,
                           QStringLiteral("The picture could not be saved: %1").arg(reason),
                           {}};
}

} // namespace

platform::Error CustomPhotoAlbum::accessDeniedError(const QString& album)
{
    QString text = platform::localized(QStringLiteral("Error_CameraRollAccessDenied"));
    // The localized text marks the album's place with "%@", which QString::arg() does not know, so
    // it is replaced as plain text.
    text.replace(QStringLiteral("%@"), album);
    return platform::Error{kErrorDomain, kAccessDeniedError, text, {}};
}

QString CustomPhotoAlbum::candidateName(const QString& base, int attempt, const QString& extension)
{
    // For "a" and "png" the tries give "a.png", "a-2.png", "a-3.png"; there is no "a-1.png".
    if (attempt <= 1)
        return base + QLatin1Char('.') + extension;
    return base + QLatin1Char('-') + QString::number(attempt) + QLatin1Char('.') + extension;
}

void CustomPhotoAlbum::saveImageToPhotoLibrary(const platform::Image& image, bool asPNG, const QString& album,
                                               const Block& block)
{
    const QByteArray data = asPNG ? platform::ImageIO::pngData(image) : platform::ImageIO::jpegData(image, kJpegQuality);
    platform::OptionalError error;
    if (data.isEmpty())
        error = writeError(QStringLiteral("the picture could not be encoded."));
    else
        error = saveImageData(data, asPNG ? QStringLiteral("png") : QStringLiteral("jpg"), album);
    if (block)
        block(error);
}

platform::OptionalError CustomPhotoAlbum::saveImageData(const QByteArray& data, const QString& extension,
                                                        const QString& album, QString* savedPath)
{
    const QString dir = platform::Paths::picturesAlbum(album);
    const QFileInfo dirInfo(dir);
    // Checked before any file is made, so a missing or read-only folder ends as denied access and
    // leaves nothing behind.
    if (!dirInfo.isDir() || !dirInfo.isWritable())
        return accessDeniedError(album);
    platform::OptionalError error = writeNewFile(dir, Helpers::sanitizeFileName(album + QLatin1Char('-') + Helpers::generateFileName()),
                                                 extension, data, savedPath);
    // For a refused open writeNewFile() gives only the system's words; here they are exchanged for
    // the localized text with the album's name.
    if (error && error->code == kAccessDeniedError)
        return accessDeniedError(album);
    return error;
}

platform::OptionalError CustomPhotoAlbum::writeNewFile(const QString& dir, const QString& base,
                                                       const QString& extension, const QByteArray& data,
                                                       QString* savedPath)
{

    // The bytes go to a hidden temporary file of the album first.
    const QString temp = platform::Paths::join(
        dir, QStringLiteral(".%1.part").arg(QUuid::createUuid().toString(QUuid::WithoutBraces)));
    {
        QFile f(temp);
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (f.error() == QFileDevice::PermissionsError)
                return platform::Error{kErrorDomain, kAccessDeniedError, f.errorString(), {}};
            return writeError(f.errorString());
        }
        // The order matters: the write must take every byte, flush() hands Qt's buffer to the
        // system, and only then can fsync() bring the whole file to the disk. The first step that
        // fails stops the rest.
        const bool written = f.write(data) == data.size() && f.flush() && ::fsync(f.handle()) == 0;
        // Taken before close(), which resets the error text.
        const QString reason = f.errorString();
        f.close();
        if (!written || f.error() != QFileDevice::NoError) {
            QFile::remove(temp);
            return writeError(written ? f.errorString() : (reason.isEmpty() ? QString::fromLocal8Bit(std::strerror(errno)) : reason));
        }
    }

    // Then it gets a name no file has: link() refuses an existing name atomically.
    for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
        const QString target = platform::Paths::join(dir, candidateName(base, attempt, extension));
        const QByteArray from = QFile::encodeName(temp), to = QFile::encodeName(target);
        // After link() the same data has two names, so removing the temporary one leaves the
        // picture under its final name.
        if (::link(from.constData(), to.constData()) == 0) {
            QFile::remove(temp);
            if (savedPath)
                *savedPath = target;
            return std::nullopt;
        }
        if (errno == EEXIST)
            continue;
        // A file system without hard links: a checked rename instead.
        if (errno == EPERM || errno == EOPNOTSUPP || errno == EXDEV) {
            // QFile::rename() also refuses an existing target, but that would end the save; this
            // check moves on to the next number instead.
            if (QFileInfo::exists(target))
                continue;
            if (QFile::rename(temp, target)) {
                if (savedPath)
                    *savedPath = target;
                return std::nullopt;
            }
        }
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(temp);
        return writeError(reason);
    }
    // Reached only when every try met a taken name.
    QFile::remove(temp);
    return writeError(QStringLiteral("no free file name was found."));
}

} // namespace inkora
