#pragma once
// Photos for the photo-editor tests: JPEGs with an EXIF orientation, cut-off
// files and PNG headers that declare any size.
#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QtEndian>

#include <zlib.h>

namespace inkora::test {

// A landscape picture with a red block in its top-left corner and blue elsewhere.
inline QImage markedPicture(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(QColor(0, 0, 255));
    QPainter p(&img);
    p.fillRect(0, 0, w / 4, h / 4, QColor(255, 0, 0));
    return img;
}

// JPEG bytes of the picture, with an EXIF orientation tag when `orientation` > 0.
inline QByteArray jpegWithOrientation(const QImage& img, int orientation, int quality = 90)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "JPEG", quality);
    if (orientation <= 0)
        return jpeg;
    // APP1 "Exif": a little-endian TIFF header and one IFD holding tag 0x0112.
    QByteArray tiff = QByteArrayLiteral("II*\x00\x08\x00\x00\x00");
    tiff += QByteArray("\x01\x00", 2);                     // one entry
    tiff += QByteArray("\x12\x01\x03\x00\x01\x00\x00\x00", 8); // orientation, SHORT, 1
    tiff += char(orientation);
    tiff += QByteArray(3, '\0');
    tiff += QByteArray(4, '\0'); // no next IFD
    QByteArray app1 = QByteArrayLiteral("Exif") + QByteArray(2, '\0') + tiff;
    const quint16 len = quint16(app1.size() + 2);
    QByteArray segment = QByteArray("\xFF\xE1", 2);
    segment += char(len >> 8);
    segment += char(len & 0xFF);
    segment += app1;
    return jpeg.left(2) + segment + jpeg.mid(2);
}

inline QByteArray pngChunk(const char* type, const QByteArray& body)
{
    QByteArray c;
    quint32 len = qToBigEndian(quint32(body.size()));
    c.append(reinterpret_cast<const char*>(&len), 4);
    QByteArray typed = QByteArray(type, 4) + body;
    c += typed;
    quint32 crc = qToBigEndian(quint32(crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size()))));
    c.append(reinterpret_cast<const char*>(&crc), 4);
    return c;
}

// A PNG that declares w × h pixels and holds no image data.
inline QByteArray pngDeclaring(quint32 w, quint32 h)
{
    QByteArray ihdr;
    const quint32 bw = qToBigEndian(w), bh = qToBigEndian(h);
    ihdr.append(reinterpret_cast<const char*>(&bw), 4);
    ihdr.append(reinterpret_cast<const char*>(&bh), 4);
    ihdr += QByteArray("\x08\x06\x00\x00\x00", 5);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) + pngChunk("IDAT", QByteArray()) +
           pngChunk("IEND", QByteArray());
}

inline bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

inline bool isRed(QRgb c) { return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60; }
inline bool isBlue(QRgb c) { return qBlue(c) > 200 && qRed(c) < 60 && qGreen(c) < 60; }

} // namespace inkora::test
