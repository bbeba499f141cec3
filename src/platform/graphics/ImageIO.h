#pragma once
// Reading and writing image files: PNG, and JPEG reading, through Qt; JPEG writing
// through libjpeg; JPEG 2000 through OpenJPEG. Formats are recognised by their
// first bytes, never by file names.
#include "platform/graphics/Image.h"

#include <QByteArray>
#include <QSize>
#include <QString>

namespace inkora::platform {

enum class ImageFormat { Unknown, PNG, JPEG, JPEG2000, GIF, BMP, TIFF, WebP };

namespace ImageIO {

// The largest image Qt may decode, in megabytes (QImageReader::setAllocationLimit).
inline constexpr int kAllocationLimitMB = 1024;
// The most pixels a decoded picture may have (100 megapixels): a header claiming
// more is refused before its pixels are allocated.
inline constexpr qint64 kMaxPixels = 100'000'000;

// The format named by the leading bytes of `data` (JP2 box, raw J2K codestream, PNG,
// JPEG, GIF, BMP, TIFF, WebP).
ImageFormat sniffFormat(const QByteArray& data);

// Decodes any supported format; an EXIF orientation is applied to the pixels
// (the image comes back upright, orientation up). nullptr when it cannot be read.
ImagePtr read(const QByteArray& data, double scale = 1.0);
ImagePtr readFile(const QString& path, double scale = 1.0);
// Decodes with the longest side at most `maxPixelSize` (thumbnail by size; aspect kept,
// never enlarged).
ImagePtr readThumbnail(const QByteArray& data, int maxPixelSize);
// The pixel size without decoding (invalid when unreadable).
QSize pixelSize(const QByteArray& data);
// Whether the file's structure fits within its bytes: false for a PNG whose chunk
// ahead of the pixels claims more bytes than follow it. The PNG decoder sets
// aside a chunk's claimed length before reading it, so such a file would cost
// seconds and up to 2 GB before it fails; the readers here refuse it at once.
bool structureFits(const QByteArray& data);
// Whether a JPEG or PNG ends before its picture does: a JPEG without the
// end-of-image marker after its last scan, a PNG without its end chunk. The
// decoders fill the missing part with grey instead of failing, so a reader that
// must not show a damaged picture as whole asks this first.
bool isCutShort(const QByteArray& data);

// UIImagePNGRepresentation: the upright picture as PNG (empty on failure).
QByteArray pngData(const Image& image);
// UIImageJPEGRepresentation: quality 0 … 1 (empty on failure). Alpha is dropped
// (the colours unpremultiplied, as JPEG has no alpha).
QByteArray jpegData(const Image& image, double quality);
// JPEG 2000 (JP2 file format) through OpenJPEG. quality 1.0 (or more) is lossless
// (reversible 5/3 wavelet); below 1 lossy with a compression ratio growing as the
// quality falls. Alpha is kept as a fourth component. Empty on failure.
QByteArray jpeg2000Data(const Image& image, double quality);
// Decodes JP2 or a raw J2K codestream (1 to 4 components); nullptr on failure.
ImagePtr readJPEG2000(const QByteArray& data, double scale = 1.0);

// Writes `data` to a temporary name beside `path` and moves it over it.
bool writeFile(const QString& path, const QByteArray& data);

} // namespace ImageIO

// UIKit-named shorthands.
inline QByteArray ImagePNGRepresentation(const Image& image) { return ImageIO::pngData(image); }
inline QByteArray ImageJPEGRepresentation(const Image& image, double quality)
{
    return ImageIO::jpegData(image, quality);
}

} // namespace inkora::platform
