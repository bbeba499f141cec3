#include "sources/PictureReader.h"

#include "platform/foundation/Paths.h"

#include "platform/graphics/ImageIO.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QMimeData>

#include <algorithm>

namespace inkora {

bool PictureReader::acceptableSize(const QSize& size)
{
    return size.isValid() && size.width() > 0 && size.height() > 0
           && qint64(size.width()) * qint64(size.height()) <= kMaxPixels;
}

platform::ImagePtr PictureReader::read(const QByteArray& data)
{
    if (data.isEmpty() || platform::ImageIO::sniffFormat(data) == platform::ImageFormat::Unknown)
        return nullptr;
    // A file cut short is damaged: shown, its missing part would be grey.
    if (platform::ImageIO::isCutShort(data))
        return nullptr;
    if (!acceptableSize(platform::ImageIO::pixelSize(data)))
        return nullptr;
    platform::ImagePtr image = platform::ImageIO::read(data);
    if (!image || image->pixelWidth() < 1 || image->pixelHeight() < 1)
        return nullptr;
    return image;
}

platform::ImagePtr PictureReader::readFile(const QString& path)
{
    // Only regular files: a named pipe or a device would block the reader.
    if (!platform::Paths::isRegularFile(path))
        return nullptr;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileBytes)
        return nullptr;
    return read(file.readAll());
}

platform::ImagePtr PictureReader::readThumbnailFile(const QString& path, int side)
{
    if (side < 1 || !platform::Paths::isRegularFile(path))
        return nullptr;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileBytes)
        return nullptr;
    // The same structure check as every other reader: a chunk claiming more
    // bytes than the file holds would cost the decoder seconds and gigabytes.
    if (const qint64 bytes = file.size(); bytes > 0) {
        uchar* mapped = file.map(0, bytes);
        const QByteArray view =
            mapped ? QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), bytes) : file.read(bytes);
        const bool fits = platform::ImageIO::structureFits(view);
        if (mapped)
            file.unmap(mapped);
        if (!fits)
            return nullptr;
        file.seek(0);
    }
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(platform::ImageIO::kAllocationLimitMB);
    QSize size = reader.size();
    if (!acceptableSize(size)) {
        // Formats Qt does not read (JPEG 2000) go through the full reader.
        if (reader.canRead())
            return nullptr;
        file.seek(0);
        platform::ImagePtr full = read(file.readAll());
        if (!full)
            return nullptr;
        const QImage small = full->qimage().scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return platform::Image::fromQImage(small);
    }
    const QSize stored = size; // the size in the file, before the orientation is applied
    const int longest = std::max(stored.width(), stored.height());
    if (longest > side)
        reader.setScaledSize(stored.scaled(side, side, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    const QImage image = reader.read();
    if (image.isNull())
        return nullptr;
    return platform::Image::fromQImage(image);
}

bool PictureReader::mimeDataHasImage(const QMimeData* data)
{
    if (!data)
        return false;
    if (data->hasImage())
        return true;
    for (const QString& format : data->formats())
        if (format.startsWith(QLatin1String("image/")))
            return true;
    return false;
}

platform::ImagePtr PictureReader::fromMimeData(const QMimeData* data)
{
    if (!data)
        return nullptr;
    // The encoded bytes first: their size is checked before decoding.
    for (const QString& format : data->formats()) {
        if (!format.startsWith(QLatin1String("image/")))
            continue;
        if (platform::ImagePtr image = read(data->data(format)))
            return image;
    }
    if (data->hasImage()) {
        const QImage image = qvariant_cast<QImage>(data->imageData());
        if (!image.isNull() && acceptableSize(image.size()))
            return platform::Image::fromQImage(image);
    }
    return nullptr;
}

} // namespace inkora
