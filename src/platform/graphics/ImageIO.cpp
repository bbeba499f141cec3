/*
 * Decodes picture files into images and encodes images back into files. The leading bytes, not a
 * file name, choose the decoder: JPEG 2000 goes through OpenJPEG over in-memory streams, the other
 * known formats through Qt's readers. Sizes claimed by a header are checked against the pixel
 * budget before decoding, and the process-wide allocation limit is set before a Qt reader is made.
 * The encoders start from the upright picture, so orientation ends up in the pixels and not in the
 * file's metadata. Failures come back as null images, invalid sizes or empty byte arrays.
 */
#include "platform/graphics/ImageIO.h"

#include "platform/foundation/Paths.h"
#include "platform/graphics/JpegWriter.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>

#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace inkora::platform {

namespace {

// The length is passed in because several signatures contain zero bytes. The size test comes first
// so that memcmp stays inside the data; n = 4 at offset 8 needs 12 bytes.
bool startsWith(const QByteArray& d, const char* magic, int n, int at = 0)
{
    return d.size() >= at + n && std::memcmp(d.constData() + at, magic, std::size_t(n)) == 0;
}

const char* qtFormatName(ImageFormat f)
{
    switch (f) {
    case ImageFormat::PNG: return "png";
    case ImageFormat::JPEG: return "jpeg";
    case ImageFormat::GIF: return "gif";
    case ImageFormat::BMP: return "bmp";
    case ImageFormat::TIFF: return "tiff";
    case ImageFormat::WebP: return "webp";
    // JPEG 2000 and unknown data have no Qt name, and the callers give up on nullptr.
    default: return nullptr;
    }
}

void raiseAllocationLimit()
{
    // A function-local static runs its initialiser once, even when several threads arrive
    // together.
    static const bool once = [] {
        QImageReader::setAllocationLimit(ImageIO::kAllocationLimitMB);
        return true;
    }();
    (void)once;
}

// --- OpenJPEG memory streams ---

struct MemoryReader {
    // Borrowed: the array must outlive the stream that reads it.
    const QByteArray* data;
    // Stays between 0 and the data size; memSkip clamps to that range and memSeek refuses
    // positions outside it.
    OPJ_OFF_T pos = 0;
};

OPJ_SIZE_T memRead(void* buffer, OPJ_SIZE_T bytes, void* user)
{
    auto* r = static_cast<MemoryReader*>(user);
    const OPJ_OFF_T left = OPJ_OFF_T(r->data->size()) - r->pos;
    // OpenJPEG expects −1 cast to its size type at the end of the data, not 0.
    if (left <= 0)
        return OPJ_SIZE_T(-1);
    const OPJ_SIZE_T n = std::min<OPJ_SIZE_T>(bytes, OPJ_SIZE_T(left));
    std::memcpy(buffer, r->data->constData() + r->pos, n);
    r->pos += OPJ_OFF_T(n);
    return n;
}

OPJ_OFF_T memSkip(OPJ_OFF_T bytes, void* user)
{
    auto* r = static_cast<MemoryReader*>(user);
    const OPJ_OFF_T size = r->data->size();
    // A skip past either end stops there and answers the distance really moved: at 90 of 100
    // bytes, a skip of 20 moves 10.
    OPJ_OFF_T target = std::clamp<OPJ_OFF_T>(r->pos + bytes, 0, size);
    const OPJ_OFF_T moved = target - r->pos;
    r->pos = target;
    return moved;
}

OPJ_BOOL memSeek(OPJ_OFF_T pos, void* user)
{
    auto* r = static_cast<MemoryReader*>(user);
    // The position just after the last byte is allowed; the next read then reports the end.
    if (pos < 0 || pos > OPJ_OFF_T(r->data->size()))
        return OPJ_FALSE;
    r->pos = pos;
    return OPJ_TRUE;
}

struct MemoryWriter {
    QByteArray data;
    // Can lie before the end of data, because the JP2 writer goes back to fill in box lengths it
    // learns late.
    OPJ_OFF_T pos = 0;
};

OPJ_SIZE_T memWrite(void* buffer, OPJ_SIZE_T bytes, void* user)
{
    auto* w = static_cast<MemoryWriter*>(user);
    const OPJ_OFF_T end = w->pos + OPJ_OFF_T(bytes);
    // Grows only when the write passes the end, so overwriting earlier bytes keeps what follows
    // them. With 100 bytes and pos 90, writing 20 makes the size 110.
    if (end > OPJ_OFF_T(w->data.size()))
        w->data.resize(qsizetype(end));
    std::memcpy(w->data.data() + w->pos, buffer, bytes);
    w->pos = end;
    return bytes;
}

OPJ_OFF_T memWriteSkip(OPJ_OFF_T bytes, void* user)
{
    auto* w = static_cast<MemoryWriter*>(user);
    const OPJ_OFF_T target = w->pos + bytes;
    if (target < 0)
        return -1;
    // Moving past the end fills the gap with zeros, so that pos does not exceed the size and
    // memWrite has no undefined bytes in front of it.
    if (target > OPJ_OFF_T(w->data.size()))
        w->data.resize(qsizetype(target), '\0');
    w->pos = target;
    return bytes;
}

OPJ_BOOL memWriteSeek(OPJ_OFF_T pos, void* user)
{
    auto* w = static_cast<MemoryWriter*>(user);
    if (pos < 0)
        return OPJ_FALSE;
    if (pos > OPJ_OFF_T(w->data.size()))
        w->data.resize(qsizetype(pos), '\0');
    w->pos = pos;
    return OPJ_TRUE;
}

// Success is judged from the return values of the codec calls, so the library's messages are
// dropped.
void quietHandler(const char*, void*) {}

void setQuiet(opj_codec_t* codec)
{
    opj_set_info_handler(codec, quietHandler, nullptr);
    opj_set_warning_handler(codec, quietHandler, nullptr);
    opj_set_error_handler(codec, quietHandler, nullptr);
}

std::uint8_t to8(int v, const opj_image_comp_t& c)
{
    // Signed samples are moved up by half their range: with 8 bits, −128 becomes 0 and 127 becomes
    // 255.
    if (c.sgnd)
        v += 1 << (c.prec - 1);
    // Deep samples lose their low bits (12-bit 4095 >> 4 = 255). Shallow ones are stretched so
    // that their maximum reaches 255: the 4-bit value 7 becomes 7 × 255 / 15 = 119.
    if (c.prec > 8)
        v >>= (c.prec - 8);
    else if (c.prec < 8 && c.prec > 0)
        v = v * 255 / ((1 << c.prec) - 1);
    return std::uint8_t(std::clamp(v, 0, 255));
}

} // namespace

namespace ImageIO {

ImageFormat sniffFormat(const QByteArray& d)
{
    if (startsWith(d, "\x00\x00\x00\x0C\x6A\x50\x20\x20\x0D\x0A\x87\x0A", 12))
        return ImageFormat::JPEG2000;
    // A bare JPEG 2000 codestream without the JP2 boxes; readJPEG2000 needs another codec for it.
    if (startsWith(d, "\xFF\x4F\xFF\x51", 4))
        return ImageFormat::JPEG2000;
    if (startsWith(d, "\x89PNG\r\n\x1A\n", 8))
        return ImageFormat::PNG;
    if (startsWith(d, "\xFF\xD8\xFF", 3))
        return ImageFormat::JPEG;
    if (startsWith(d, "GIF87a", 6) || startsWith(d, "GIF89a", 6))
        return ImageFormat::GIF;
    // Two letters alone match too easily, so a minimum length is required as well.
    if (startsWith(d, "BM", 2) && d.size() >= 26)
        return ImageFormat::BMP;
    if (startsWith(d, "II*\0", 4) || startsWith(d, "MM\0*", 4))
        return ImageFormat::TIFF;
    // RIFF is a container for other kinds of data too, so the type at byte 8 decides; the four
    // bytes between hold a length.
    if (startsWith(d, "RIFF", 4) && startsWith(d, "WEBP", 4, 8))
        return ImageFormat::WebP;
    return ImageFormat::Unknown;
}

bool structureFits(const QByteArray& data)
{
    // Formats other than PNG pass without being looked at.
    if (sniffFormat(data) != ImageFormat::PNG)
        return true;
    const auto* d = reinterpret_cast<const std::uint8_t*>(data.constData());
    const qint64 size = data.size();
    // Chunks: a 4-byte length, a 4-byte type, the data, a 4-byte checksum. The
    // picture data and what follows it are read as a stream, so the walk ends there.
    for (qint64 at = 8; at + 8 <= size;) {
        // Big-endian. The top byte is widened first, so a length of 0x80000000 or more stays
        // positive.
        const qint64 length = (qint64(d[at]) << 24) | (d[at + 1] << 16) | (d[at + 2] << 8) | d[at + 3];
        if (std::memcmp(d + at + 4, "IDAT", 4) == 0 || std::memcmp(d + at + 4, "IEND", 4) == 0)
            return true;
        // 12 is the length, type and checksum together. With 100 bytes and a chunk at 33, up to 55
        // data bytes fit. A tail shorter than 12 bytes makes the right side negative and is
        // refused even for an empty chunk.
        if (length > size - at - 12)
            return false;
        at += 12 + length;
    }
    // Running out of chunks before the picture data is not refused here; only a chunk longer than
    // the file is.
    return true;
}

bool isCutShort(const QByteArray& data)
{
    switch (sniffFormat(data)) {
    case ImageFormat::JPEG: {
        // Inside a scan's coded data a 0xFF byte is always followed by 0x00 or a
        // restart marker, so the last start-of-scan and end-of-image are markers.
        const qsizetype scan = data.lastIndexOf(QByteArrayLiteral("\xFF\xDA"));
        const qsizetype end = data.lastIndexOf(QByteArrayLiteral("\xFF\xD9"));
        // An end marker before the last scan, such as that of an embedded thumbnail, does not
        // count. With no end marker at all, end is −1 and lies before the scan too.
        return scan < 0 || end < scan;
    }
    case ImageFormat::PNG: return data.indexOf(QByteArrayLiteral("IEND"), 8) < 0;
    // For the other formats false means that nothing was checked, not that the data is complete.
    default: return false;
    }
}

namespace {
// Whether the picture's header claims more pixels than a picture may have. Qt's
// reader answers the first frame's size; a GIF's decoder also fills its whole
// logical screen (bytes 6 to 9), which can be far larger.
bool claimsTooManyPixels(const QByteArray& data, ImageFormat format, QImageReader& reader)
{
    const QSize claimed = reader.size();
    // Multiplied in 64 bits, since 100000 × 100000 does not fit an int. A reader that cannot tell
    // the size is let through here, which is why read checks the decoded picture again.
    if (claimed.isValid() && qint64(claimed.width()) * qint64(claimed.height()) > kMaxPixels)
        return true;
    if (format == ImageFormat::GIF && data.size() >= 10) {
        const auto* d = reinterpret_cast<const std::uint8_t*>(data.constData());
        // Two little-endian 16-bit numbers: the bytes 0x80 0x02 make 640.
        const qint64 w = d[6] | (d[7] << 8), h = d[8] | (d[9] << 8);
        return w * h > kMaxPixels;
    }
    return false;
}
} // namespace

ImagePtr read(const QByteArray& data, double scale)
{
    const ImageFormat f = sniffFormat(data);
    if (f == ImageFormat::JPEG2000)
        return readJPEG2000(data, scale);
    const char* name = qtFormatName(f);
    if (!name || !structureFits(data))
        return nullptr;
    raiseAllocationLimit();
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, name);
    // The orientation stored in the file is applied to the pixels while reading, so the resulting
    // image can be Up.
    reader.setAutoTransform(true);
    // The size the header claims is checked before any pixel is allocated.
    if (claimsTooManyPixels(data, f, reader))
        return nullptr;
    const QImage img = reader.read();
    if (img.isNull() || qint64(img.width()) * qint64(img.height()) > kMaxPixels)
        return nullptr;
    return Image::fromQImage(img, scale);
}

ImagePtr readFile(const QString& path, double scale)
{
    if (!Paths::isRegularFile(path))
        return nullptr;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    // The whole file is loaded before its format is examined.
    return read(file.readAll(), scale);
}

QSize pixelSize(const QByteArray& data)
{
    const ImageFormat f = sniffFormat(data);
    if (f == ImageFormat::JPEG2000) {
        // The full picture is decoded just to learn its size, so this costs as much as reading it.
        auto img = readJPEG2000(data);
        return img ? QSize(img->pixelWidth(), img->pixelHeight()) : QSize();
    }
    const char* name = qtFormatName(f);
    if (!name || !structureFits(data))
        return QSize();
    raiseAllocationLimit();
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, name);
    reader.setAutoTransform(true);
    QSize s = reader.size();
    // reader.size() is the size before the file's orientation is applied. A quarter turn makes
    // 4000 × 3000 into 3000 × 4000, which matches what read returns. The tested bit is also set
    // for 270° and for the mirrored quarter turns.
    if (s.isValid() && (reader.transformation() & QImageIOHandler::TransformationRotate90))
        s.transpose();
    return s;
}

ImagePtr readThumbnail(const QByteArray& data, int maxPixelSize)
{
    if (maxPixelSize < 1)
        return nullptr;
    const ImageFormat f = sniffFormat(data);
    QImage img;
    if (f == ImageFormat::JPEG2000) {
        auto full = readJPEG2000(data);
        if (!full)
            return nullptr;
        // A deep copy, because qimage only borrows the bytes and full is destroyed at the end of
        // this block.
        img = full->qimage().copy();
    } else {
        const char* name = qtFormatName(f);
        if (!name || !structureFits(data))
            return nullptr;
        raiseAllocationLimit();
        QBuffer buffer;
        buffer.setData(data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, name);
        reader.setAutoTransform(true);
        if (claimsTooManyPixels(data, f, reader))
            return nullptr;
        QSize s = reader.size();
        // Pictures within the limit keep their size; nothing is enlarged.
        if (s.isValid() && std::max(s.width(), s.height()) > maxPixelSize) {
            const bool rotated = reader.transformation() & QImageIOHandler::TransformationRotate90;
            QSize target = s.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio);
            // A very long picture can round to nothing: 10000 × 20 with limit 100 scales to 100 ×
            // 0 and is raised to 100 × 1.
            target = target.expandedTo(QSize(1, 1));
            (void)rotated; // the scaled size applies before the orientation transform
            // The limit is a square, so the fit is the same whether the picture is turned
            // afterwards or not. Decoders that can scale while decoding avoid building the
            // full-size picture.
            reader.setScaledSize(target);
        }
        img = reader.read();
    }
    if (img.isNull())
        return nullptr;
    // Catches what was not reduced while reading: JPEG 2000 pictures and those whose size the
    // reader could not tell in advance.
    if (std::max(img.width(), img.height()) > maxPixelSize)
        img = img.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return Image::fromQImage(img);
}

QByteArray pngData(const Image& image)
{
    if (image.isNull())
        return {};
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // A failed write discards whatever the buffer already holds, so callers do not get part of a
    // PNG.
    if (!writer.write(image.uprightQImage()))
        return {};
    return out;
}

QByteArray jpegData(const Image& image, double quality)
{
    if (image.isNull())
        return {};
    // clamp would pass NaN through and lround has no defined result for it, so NaN counts as full
    // quality.
    const double q = std::isnan(quality) ? 1.0 : std::clamp(quality, 0.0, 1.0);
    // The picture's own rows go to the encoder, without a converted copy.
    QString error;
    QByteArray out = JpegWriter::encode(image.uprightQImage(), int(std::lround(q * 100)), &error);
    if (out.isEmpty())
        qWarning("JPEG encoding failed: %s", qPrintable(error));
    return out;
}

namespace {
// OpenJPEG's own worker threads for one encode or decode: the cores, at most 8
// (the program's limit for one piece of work).
int codecThreads()
{
    // hardware_concurrency may answer 0 when the count is unknown; the clamp turns that into one
    // thread.
    static const int n = int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    return n;
}
} // namespace

QByteArray jpeg2000Data(const Image& image, double quality)
{
    if (image.isNull())
        return {};
    const QImage src = image.uprightQImage();
    const int w = src.width(), h = src.height();
    // Opaque pictures are written with three components. The search stops at the first pixel whose
    // alpha is not 255.
    bool hasAlpha = false;
    for (int y = 0; y < h && !hasAlpha; ++y) {
        const std::uint8_t* row = src.constScanLine(y);
        for (int x = 0; x < w; ++x)
            if (row[x * 4 + 3] != 255) {
                hasAlpha = true;
                break;
            }
    }
    const int ncomp = hasAlpha ? 4 : 3;
    opj_image_cmptparm_t params[4];
    std::memset(params, 0, sizeof(params));
    for (int i = 0; i < ncomp; ++i) {
        params[i].dx = 1;
        params[i].dy = 1;
        params[i].w = OPJ_UINT32(w);
        params[i].h = OPJ_UINT32(h);
        params[i].prec = 8;
        params[i].sgnd = 0;
    }
    opj_image_t* img = opj_image_create(OPJ_UINT32(ncomp), params, OPJ_CLRSPC_SRGB);
    if (!img)
        return {};
    // OpenJPEG takes the picture's area from these corners; opj_image_create sets up only the
    // components.
    img->x0 = 0;
    img->y0 = 0;
    img->x1 = OPJ_UINT32(w);
    img->y1 = OPJ_UINT32(h);
    // Marks the fourth component as opacity, the flag readJPEG2000 looks for first.
    if (hasAlpha)
        img->comps[3].alpha = 1;
    // Un-premultiplying by table: one lookup per channel instead of a division.
    static const std::vector<std::uint8_t> unpremultiplied = [] {
        // Indexed by alpha × 256 + colour. The row for alpha 0 stays zero, so fully transparent
        // pixels come out black and nothing is divided by zero. Alpha 128 with colour 64 gives (64
        // × 255 + 64) / 128 = 128; a colour above its alpha is capped at 255.
        std::vector<std::uint8_t> t(256 * 256);
        for (int a = 1; a < 256; ++a)
            for (int c = 0; c < 256; ++c)
                t[std::size_t(a) * 256 + c] = std::uint8_t(std::min(255, (c * 255 + a / 2) / a));
        return t;
    }();
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = src.constScanLine(y);
        const std::size_t at = std::size_t(y) * w;
        OPJ_INT32* rs = img->comps[0].data + at;
        OPJ_INT32* gs = img->comps[1].data + at;
        OPJ_INT32* bs = img->comps[2].data + at;
        OPJ_INT32* as = hasAlpha ? img->comps[3].data + at : nullptr;
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* p = row + x * 4; // B G R A, premultiplied
            const int a = p[3];
            const std::uint8_t* un = unpremultiplied.data() + std::size_t(a) * 256;
            rs[x] = un[p[2]];
            gs[x] = un[p[1]];
            bs[x] = un[p[0]];
            if (as)
                as[x] = a;
        }
    }
    opj_cparameters_t cp;
    opj_set_default_encoder_parameters(&cp);
    // One quality layer, whose size is steered by the compression ratio in tcp_rates[0]; 0 sets no
    // limit.
    cp.tcp_numlayers = 1;
    cp.cp_disto_alloc = 1;
    const double q = std::isnan(quality) ? 1.0 : quality;
    if (q >= 1.0) {
        cp.irreversible = 0; // reversible 5/3 wavelet: lossless
        cp.tcp_rates[0] = 0;
    } else {
        const double qq = std::clamp(q, 0.0, 1.0);
        cp.irreversible = 1;
        // The ratio falls from 100 at quality 0 to about 36 at 0.5 and 13.4 at 0.75, nearing 1 at
        // the top.
        cp.tcp_rates[0] = float(1.0 + 99.0 * std::pow(1.0 - qq, 1.5));
    }
    int levels = 1;
    // Counts resolutions including the full size, stopping before the shorter side would halve to
    // nothing: a side of 5 gives 5, 2, 1, so 3 levels. From 32 pixels up the cap of 6 applies.
    while (levels < 6 && (std::min(w, h) >> levels) >= 1)
        ++levels;
    cp.numresolution = levels;
    cp.tcp_mct = ncomp >= 3 ? 1 : 0;

    QByteArray out;
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_JP2);
    // Later steps run only while ok holds, but the releases below are reached either way.
    bool ok = codec != nullptr;
    if (ok) {
        setQuiet(codec);
        ok = opj_setup_encoder(codec, &cp, img);
        if (ok)
            opj_codec_set_threads(codec, codecThreads());
    }
    MemoryWriter writer;
    opj_stream_t* stream = nullptr;
    if (ok) {
        stream = opj_stream_create(1 << 16, OPJ_FALSE);
        // No free function is given, because writer lives on the stack and is read after the
        // stream is destroyed.
        opj_stream_set_user_data(stream, &writer, nullptr);
        opj_stream_set_write_function(stream, memWrite);
        opj_stream_set_skip_function(stream, memWriteSkip);
        opj_stream_set_seek_function(stream, memWriteSeek);
        // The order is fixed by the library: start writes the headers, encode the picture data,
        // and end completes the file.
        ok = opj_start_compress(codec, img, stream) && opj_encode(codec, stream) && opj_end_compress(codec, stream);
    }
    if (stream)
        opj_stream_destroy(stream);
    if (codec)
        opj_destroy_codec(codec);
    opj_image_destroy(img);
    if (ok)
        out = writer.data;
    return out;
}

ImagePtr readJPEG2000(const QByteArray& data, double scale)
{
    if (data.size() < 4)
        return nullptr;
    const bool raw = startsWith(data, "\xFF\x4F\xFF\x51", 4);
    if (!raw && sniffFormat(data) != ImageFormat::JPEG2000)
        return nullptr;
    opj_codec_t* codec = opj_create_decompress(raw ? OPJ_CODEC_J2K : OPJ_CODEC_JP2);
    if (!codec)
        return nullptr;
    setQuiet(codec);
    opj_dparameters_t dp;
    opj_set_default_decoder_parameters(&dp);
    MemoryReader reader{&data, 0};
    opj_stream_t* stream = opj_stream_create(1 << 16, OPJ_TRUE);
    opj_stream_set_user_data(stream, &reader, nullptr);
    // The callbacks cannot tell the total length, and the decoder needs it to know how many bytes
    // remain.
    opj_stream_set_user_data_length(stream, OPJ_UINT64(data.size()));
    opj_stream_set_read_function(stream, memRead);
    opj_stream_set_skip_function(stream, memSkip);
    opj_stream_set_seek_function(stream, memSeek);
    opj_image_t* img = nullptr;
    bool ok = opj_setup_decoder(codec, &dp);
    if (ok)
        opj_codec_set_threads(codec, codecThreads());
    ok = ok && opj_read_header(stream, codec, &img);
    if (ok) {
        // Refuse absurd sizes before decoding: the picture's pixel budget, and the
        // decoder's own planes (four bytes a sample per component) within the
        // allocation budget of Qt's readers.
        const double pixels = double(img->x1 - img->x0) * double(img->y1 - img->y0);
        // Doubles keep the products from overflowing. Four components cost 16 bytes a pixel in the
        // decoder's planes, so the second limit can refuse a picture that the pixel budget
        // accepts.
        ok = img->numcomps >= 1 && img->numcomps <= 4 && pixels > 0 && pixels <= double(kMaxPixels) &&
             pixels * img->numcomps * 4 <= double(kAllocationLimitMB) * 1024 * 1024;
    }
    if (ok)
        ok = opj_decode(codec, stream, img) && opj_end_decompress(codec, stream);
    ImagePtr result;
    if (ok) {
        const int w = int(img->comps[0].w), h = int(img->comps[0].h);
        const int n = int(img->numcomps);
        bool valid = w > 0 && h > 0;
        for (int c = 0; c < n && valid; ++c)
            valid = img->comps[c].data != nullptr;
        auto storage = valid ? PixelStorage::allocate(w, h) : nullptr;
        if (storage) {
            // One component is grey; two are grey with alpha.
            const bool gray = n < 3;
            int alphaComp = -1;
            for (int c = 0; c < n; ++c)
                if (img->comps[c].alpha)
                    alphaComp = c;
            // Without a flagged component, the last of two or four is taken as alpha; three
            // components stay opaque.
            if (alphaComp < 0 && (n == 2 || n == 4))
                alphaComp = n - 1;
            const bool ycc = img->color_space == OPJ_CLRSPC_SYCC && n >= 3;
            // Reads a component that may be stored at reduced resolution: with dx = 2, columns 4
            // and 5 both read sample 2. The min keeps the index inside the plane at the right and
            // bottom edges.
            auto sample = [&](int c, int x, int y) -> std::uint8_t {
                const opj_image_comp_t& comp = img->comps[c];
                const int sx = std::min(int(comp.w) - 1, x / int(std::max<OPJ_UINT32>(1, comp.dx)) * 1);
                const int sy = std::min(int(comp.h) - 1, y / int(std::max<OPJ_UINT32>(1, comp.dy)) * 1);
                return to8(comp.data[std::size_t(sy) * comp.w + sx], comp);
            };
            // The common case (layers, textures, peer pictures): three or four
            // 8-bit components at full resolution, alpha last.
            bool plain = !gray && !ycc && (alphaComp < 0 ? n == 3 : alphaComp == 3 && n == 4);
            // One component that differs in depth, sign, spacing or size sends the whole picture
            // through the slower general loop.
            for (int c = 0; c < n && plain; ++c) {
                const opj_image_comp_t& comp = img->comps[c];
                plain = comp.prec == 8 && !comp.sgnd && comp.dx == 1 && comp.dy == 1 && int(comp.w) == w &&
                        int(comp.h) == h;
            }
            auto clamp8 = [](OPJ_INT32 v) { return v < 0 ? 0 : v > 255 ? 255 : int(v); };
            // plain is part of both loop conditions, so exactly one of the two loops fills the
            // storage.
            for (int y = 0; plain && y < h; ++y) {
                std::uint8_t* row = storage->row(y);
                const std::size_t at = std::size_t(y) * std::size_t(w);
                const OPJ_INT32* rs = img->comps[0].data + at;
                const OPJ_INT32* gs = img->comps[1].data + at;
                const OPJ_INT32* bs = img->comps[2].data + at;
                const OPJ_INT32* as = n == 4 ? img->comps[3].data + at : nullptr;
                for (int x = 0; x < w; ++x) {
                    const int a = as ? clamp8(as[x]) : 255;
                    // Premultiplies with rounding: 200 at alpha 128 gives (25600 + 127) / 255 =
                    // 100. At alpha 255 the colour is unchanged.
                    row[x * 4 + 0] = std::uint8_t((clamp8(bs[x]) * a + 127) / 255);
                    row[x * 4 + 1] = std::uint8_t((clamp8(gs[x]) * a + 127) / 255);
                    row[x * 4 + 2] = std::uint8_t((clamp8(rs[x]) * a + 127) / 255);
                    row[x * 4 + 3] = std::uint8_t(a);
                }
            }
            for (int y = 0; !plain && y < h; ++y) {
                std::uint8_t* row = storage->row(y);
                for (int x = 0; x < w; ++x) {
                    int r, g, b;
                    if (gray) {
                        r = g = b = sample(0, x, y);
                    } else if (ycc) {
                        // The colour differences are centred on 128. Y = 100, cb = 128, cr = 178
                        // gives r = 170, g = 64, b = 100.
                        const double Y = sample(0, x, y), cb = sample(1, x, y) - 128.0, cr = sample(2, x, y) - 128.0;
                        r = int(std::lround(Y + 1.402 * cr));
                        g = int(std::lround(Y - 0.344136 * cb - 0.714136 * cr));
                        b = int(std::lround(Y + 1.772 * cb));
                    } else {
                        r = sample(0, x, y);
                        g = sample(1, x, y);
                        b = sample(2, x, y);
                    }
                    const int a = alphaComp >= 0 ? sample(alphaComp, x, y) : 255;
                    // The conversion from YCC can leave 0 to 255, so values are clamped before
                    // they are multiplied and narrowed.
                    auto pm = [a](int c) { return std::uint8_t((std::clamp(c, 0, 255) * a + 127) / 255); };
                    row[x * 4 + 0] = pm(b);
                    row[x * 4 + 1] = pm(g);
                    row[x * 4 + 2] = pm(r);
                    row[x * 4 + 3] = std::uint8_t(a);
                }
            }
            result = Image::create(std::move(storage), scale);
        }
    }
    // Reached after failures too; a header that was read before a refusal has already allocated
    // img. The result has its own storage and keeps nothing of the decoder.
    if (img)
        opj_image_destroy(img);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    return result;
}

bool writeFile(const QString& path, const QByteArray& data)
{
    // QSaveFile writes to a temporary file and replaces the target on commit, so returning early
    // leaves an existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(data) != data.size())
        return false;
    return file.commit();
}

} // namespace ImageIO
} // namespace inkora::platform
