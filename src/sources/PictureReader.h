#pragma once
// Reading a picked or pasted picture: the size is read from the header first and
// a picture above 100 megapixels is refused before any decoding, so a damaged or
// hostile file can neither crash nor exhaust memory. Pictures come back upright
// (an EXIF orientation is applied).
#include "platform/graphics/Image.h"

#include <QByteArray>
#include <QSize>
#include <QString>

class QMimeData;

namespace inkora::PictureReader {

inline constexpr qint64 kMaxPixels = 100LL * 1000 * 1000;
// Files above this many bytes are not read at all.
inline constexpr qint64 kMaxFileBytes = 512LL * 1024 * 1024;

// Whether a picture of this size may be decoded (valid, not empty, within kMaxPixels).
bool acceptableSize(const QSize& size);
// The picture in the bytes; nullptr when they are no picture, damaged, empty or too large.
platform::ImagePtr read(const QByteArray& data);
platform::ImagePtr readFile(const QString& path);
// A thumbnail whose longest side is at most `side` pixels, decoded at that size
// where the format allows (JPEG scales while decoding).
platform::ImagePtr readThumbnailFile(const QString& path, int side);
// The first image of the clipboard data (PNG, JPEG, … bytes or Qt's own image);
// nullptr when there is none or it does not decode.
platform::ImagePtr fromMimeData(const QMimeData* data);
// Whether the clipboard data names an image type.
bool mimeDataHasImage(const QMimeData* data);

} // namespace inkora::PictureReader
