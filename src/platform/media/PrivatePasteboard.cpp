/*
 * Stores a list of encoded images in one file per pasteboard name and reads it back. setImage
 * encodes with encodePng and writes through setItems; images reads through items and passes each
 * byte string to decodeImage. Reader and writer share filePath, the magic bytes and the big-endian
 * layout, so a change to one side needs the same change on the other.
 */
#include "platform/media/PrivatePasteboard.h"

#include "platform/foundation/AppGroup.h"
#include "platform/foundation/Paths.h"
#include "platform/graphics/ImageIO.h"

#include <QBuffer>
#include <QDataStream>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>

namespace inkora {

namespace {
const QByteArray kMagic("INKPBRD1");

QString containerFolder()
{
    // An empty container path means there is no app group folder to use, so the pasteboards then
    // live under the documents folder.
    QString folder = platform::Paths::appGroupContainer(platform::AppGroup::name());
    if (folder.isEmpty())
        folder = platform::Paths::documents();
    return platform::Paths::join(folder, QStringLiteral("Pasteboards"));
}
} // namespace

QString PrivatePasteboard::filePath(const QString& name)
{
    return platform::Paths::join(containerFolder(), name + QStringLiteral(".pasteboard"));
}

QList<QByteArray> PrivatePasteboard::items(const QString& name)
{
    QFile file(filePath(name));
    // The size is tested before opening, so an oversized file is never read into memory.
    if (!file.exists() || file.size() > kMaxFileSize || !file.open(QIODevice::ReadOnly))
        return {};
    QDataStream in(&file);
    in.setByteOrder(QDataStream::BigEndian);
    QByteArray magic(kMagic.size(), '\0');
    if (in.readRawData(magic.data(), int(magic.size())) != magic.size() || magic != kMagic)
        return {};
    quint32 count = 0;
    in >> count;
    if (in.status() != QDataStream::Ok || count > quint32(kMaxItems))
        return {};
    QList<QByteArray> result;
    for (quint32 i = 0; i < count; ++i) {
        quint32 length = 0;
        in >> length;
        // The length is held against the bytes left before any buffer is allocated. With 10 bytes
        // left, a length of 11 ends the read, and items already collected are dropped too.
        if (in.status() != QDataStream::Ok || qint64(length) > file.size() - file.pos())
            return {};
        QByteArray bytes(qsizetype(length), Qt::Uninitialized);
        if (in.readRawData(bytes.data(), int(length)) != int(length))
            return {};
        result.append(bytes);
    }
    return result;
}

QList<platform::ImagePtr> PrivatePasteboard::images(const QString& name)
{
    QList<platform::ImagePtr> result;
    for (const QByteArray& bytes : items(name))
        if (auto image = decodeImage(bytes))
            result.append(image);
    return result;
}

bool PrivatePasteboard::setItems(const QList<QByteArray>& list, const QString& name)
{
    if (list.size() > kMaxItems || !platform::Paths::ensureDir(containerFolder()))
        return false;
    // Until commit succeeds the old file stays in place, so a failed write leaves the earlier
    // content readable.
    QSaveFile file(filePath(name));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QDataStream out(&file);
    out.setByteOrder(QDataStream::BigEndian);
    out.writeRawData(kMagic.constData(), int(kMagic.size()));
    out << quint32(list.size());
    for (const QByteArray& bytes : list) {
        out << quint32(bytes.size());
        out.writeRawData(bytes.constData(), int(bytes.size()));
    }
    return out.status() == QDataStream::Ok && file.commit();
}

bool PrivatePasteboard::setImage(const platform::Image& image, const QString& name)
{
    const QByteArray png = encodePng(image);
    // An empty result from encodePng means the encoding failed; the pasteboard is then left as it
    // was.
    return !png.isEmpty() && setItems({png}, name);
}

platform::ImagePtr PrivatePasteboard::decodeImage(const QByteArray& data)
{
    // The picture reader's own guards: the structure check and the pixel count the
    // header claims (a GIF's frames included), before any pixel is allocated.
    if (data.isEmpty())
        return nullptr;
    return platform::ImageIO::read(data);
}

QByteArray PrivatePasteboard::encodePng(const platform::Image& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image.uprightQImage()))
        return {};
    return bytes;
}

} // namespace inkora
