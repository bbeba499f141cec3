/*
 * Turns a photo file into upright, premultiplied pixels no larger than the editor asks for. The
 * checks run from cheap to costly: file kind, signature, completeness, header size, then the
 * decode itself. Each failure returns nullptr at once with its own message, so a later step can
 * rely on what the earlier ones established.
 */
#include "extensions/PhotoLoader.h"

#include "platform/foundation/Paths.h"
#include "platform/graphics/ImageIO.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

namespace inkora {

namespace {

// Callers may pass a null `error` when they do not need the reason.
void fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

} // namespace

platform::ImagePtr PhotoLoader::read(const QString& path, int maxSide, QString* error)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        fail(error, QStringLiteral("No such file: %1").arg(path));
        return nullptr;
    }
    if (info.isDir()) {
        fail(error, QStringLiteral("%1 is a folder, not a photo").arg(path));
        return nullptr;
    }
    // Before opening: opening a named pipe or a device waits until another
    // program writes to it.
    if (!platform::Paths::isRegularFile(path)) {
        fail(error, QStringLiteral("%1 is not a regular file, not a photo").arg(path));
        return nullptr;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(error, QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
        return nullptr;
    }
    // The whole file is held in memory, so the format check, the cut-short check and the decoder
    // all see the same bytes.
    const QByteArray data = file.readAll();
    const platform::ImageFormat format = platform::ImageIO::sniffFormat(data);
    if (format != platform::ImageFormat::JPEG && format != platform::ImageFormat::PNG) {
        fail(error, QStringLiteral("%1 is not a JPEG or PNG photo").arg(path));
        return nullptr;
    }
    // Decoders fill a cut-off picture with grey instead of failing.
    if (platform::ImageIO::isCutShort(data)) {
        fail(error, QStringLiteral("%1 is damaged: the file is cut short").arg(path));
        return nullptr;
    }
    // This limit is static in Qt: it applies to every QImageReader in the process, not just the
    // one below.
    QImageReader::setAllocationLimit(platform::ImageIO::kAllocationLimitMB);
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format == platform::ImageFormat::JPEG ? "jpeg" : "png");
    reader.setAutoTransform(true);
    // Taken from the header without decoding pixels, and before the EXIF turn, so width and height
    // may still be swapped.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) {
        fail(error, QStringLiteral("Cannot read %1: %2").arg(path, reader.errorString()));
        return nullptr;
    }
    // Widened to 64 bits because 50000 × 50000 overflows an int. Exactly 200 million pixels, such
    // as 20000 × 10000, still passes.
    if (qint64(size.width()) * size.height() > kMaxPixels) {
        fail(error, QStringLiteral("%1 is too large (%2 × %3 pixels; at most %4 megapixels)")
                        .arg(path)
                        .arg(size.width())
                        .arg(size.height())
                        .arg(kMaxPixels / 1000000));
        return nullptr;
    }
    // A square target, so the orientation turned afterwards does not matter.
    if (maxSide > 0 && std::max(size.width(), size.height()) > maxSide)
        reader.setScaledSize(size.scaled(maxSide, maxSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    // With `maxSide` 3000, a 6000 × 4000 photo decodes to 3000 × 2000, or 2000 × 3000 once turned.
    // A 10000 × 1 strip at 1000 would scale to height 0, which the expansion to 1 × 1 prevents.
    QImage image = reader.read();
    if (image.isNull()) {
        fail(error, QStringLiteral("Cannot decode %1: %2").arg(path, reader.errorString()));
        return nullptr;
    }
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    // Checked a second time because the conversion allocates a new buffer and leaves a null image
    // when that fails.
    if (image.isNull()) {
        fail(error, QStringLiteral("Cannot convert the pixels of %1").arg(path));
        return nullptr;
    }
    return platform::Image::fromQImage(image);
}

} // namespace inkora
