#include "platform/graphics/JpegWriter.h"

#include <QRgb>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <limits>
#include <vector>

#include <jpeglib.h>
// (after jpeglib.h, which it needs)
#include <jerror.h>

namespace inkora::platform::JpegWriter {

namespace {

// libjpeg reports a fatal error through error_exit, which must not return: it
// jumps back to the encode call, whose frame owns everything still alive.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void errorExit(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    err->pub.format_message(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

void quietMessage(j_common_ptr) {}

// The compressed bytes go into one QByteArray, doubled when full.
struct Destination {
    jpeg_destination_mgr pub;
    QByteArray* out;
    qsizetype initial;
};

void initDestination(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
    dest->out->resize(dest->initial);
    dest->pub.next_output_byte = reinterpret_cast<JOCTET*>(dest->out->data());
    dest->pub.free_in_buffer = std::size_t(dest->out->size());
}

boolean emptyOutputBuffer(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
    // libjpeg calls this only when the whole buffer is used.
    const qsizetype used = dest->out->size();
    if (used > std::numeric_limits<qsizetype>::max() / 2)
        ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
    dest->out->resize(used * 2);
    dest->pub.next_output_byte = reinterpret_cast<JOCTET*>(dest->out->data() + used);
    dest->pub.free_in_buffer = std::size_t(dest->out->size() - used);
    return TRUE;
}

void termDestination(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
    dest->out->resize(dest->out->size() - qsizetype(dest->pub.free_in_buffer));
}

// How the rows of a format go to the encoder: as they are (with the colour space
// naming their byte order) or, for any other format, after a conversion to RGB888.
struct Layout {
    J_COLOR_SPACE space = JCS_RGB;
    int components = 3;
    bool premultiplied = false;
};

bool directLayout(QImage::Format format, Layout& layout)
{
#if defined(JCS_EXTENSIONS)
    // QImage's 32-bit formats hold 0xAARRGGBB words: B G R A in memory on a
    // little-endian machine.
    const J_COLOR_SPACE argbWords = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRX : JCS_EXT_XRGB;
    switch (format) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
        layout = {argbWords, 4, false};
        return true;
    case QImage::Format_ARGB32_Premultiplied:
        layout = {argbWords, 4, true};
        return true;
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888:
        layout = {JCS_EXT_RGBX, 4, false};
        return true;
    default:
        break;
    }
#endif
    if (format == QImage::Format_RGB888) {
        layout = {JCS_RGB, 3, false};
        return true;
    }
    return false;
}

// A premultiplied row with a pixel that is not opaque goes to the encoder through
// `scratch` with its colours unpremultiplied (as QImage's own conversion does).
const JSAMPLE* unpremultipliedRow(const uchar* row, int width, quint32* scratch)
{
    const auto* px = reinterpret_cast<const quint32*>(row);
    int x = 0;
    while (x < width && qAlpha(px[x]) == 0xff)
        ++x;
    if (x == width)
        return row;
    std::copy(px, px + x, scratch);
    for (; x < width; ++x)
        scratch[x] = qUnpremultiply(px[x]);
    return reinterpret_cast<const JSAMPLE*>(scratch);
}

// The encode proper. Everything it owns that has a destructor is made before
// setjmp, so a jump back from libjpeg skips nothing.
bool compress(const QImage& img, const Layout& layout, int quality, const std::vector<QByteArray>& comments,
              QByteArray& out, QString* error)
{
    jpeg_compress_struct cinfo{};
    ErrorManager err{};
    Destination dest{};
    const int width = img.width(), height = img.height();
    constexpr int kBatch = 16;
    std::vector<quint32> scratch(layout.premultiplied ? std::size_t(width) * kBatch : 0);

    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = errorExit;
    err.pub.output_message = quietMessage;
    if (setjmp(err.jump)) {
        if (error)
            *error = QString::fromLocal8Bit(err.message);
        jpeg_destroy_compress(&cinfo);
        out.clear();
        return false;
    }
    jpeg_create_compress(&cinfo);
    dest.pub.init_destination = initDestination;
    dest.pub.empty_output_buffer = emptyOutputBuffer;
    dest.pub.term_destination = termDestination;
    dest.out = &out;
    // About what a drawing at high quality needs, so the buffer seldom grows.
    dest.initial = std::clamp<qsizetype>(qsizetype(width) * height / 3, 16 * 1024, 64 * 1024 * 1024);
    cinfo.dest = &dest.pub;

    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = layout.components;
    cinfo.in_color_space = layout.space;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    cinfo.density_unit = 1; // dots per inch
    cinfo.X_density = UINT16(std::clamp(qRound(img.dotsPerMeterX() * 0.0254), 1, 65535));
    cinfo.Y_density = UINT16(std::clamp(qRound(img.dotsPerMeterY() * 0.0254), 1, 65535));
    jpeg_start_compress(&cinfo, TRUE);
    for (const QByteArray& c : comments)
        jpeg_write_marker(&cinfo, JPEG_COM, reinterpret_cast<const JOCTET*>(c.constData()), unsigned(c.size()));

    JSAMPROW rows[kBatch];
    while (cinfo.next_scanline < cinfo.image_height) {
        const int first = int(cinfo.next_scanline);
        const int n = std::min(kBatch, height - first);
        for (int i = 0; i < n; ++i) {
            const uchar* row = img.constScanLine(first + i);
            if (layout.premultiplied)
                row = unpremultipliedRow(row, width, scratch.data() + std::size_t(i) * std::size_t(width));
            rows[i] = const_cast<JSAMPROW>(row); // the encoder only reads its input rows
        }
        // The encoder may take fewer rows than offered.
        if (jpeg_write_scanlines(&cinfo, rows, JDIMENSION(n)) == 0)
            ERREXIT(&cinfo, JERR_CANT_SUSPEND);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

} // namespace

QByteArray encode(const QImage& image, int quality, QString* error)
{
    if (image.isNull()) {
        if (error)
            *error = QStringLiteral("no picture");
        return {};
    }
    Layout layout;
    QImage img = image;
    if (!directLayout(img.format(), layout)) {
        img = img.convertToFormat(QImage::Format_RGB888);
        if (img.isNull()) {
            if (error)
                *error = QStringLiteral("the picture could not be converted");
            return {};
        }
        layout = {JCS_RGB, 3, false};
    }
    // The image's texts, as comments ("key: text").
    std::vector<QByteArray> comments;
    for (const QString& key : img.textKeys()) {
        QByteArray c = key.isEmpty() ? img.text(key).toUtf8() : (key + QStringLiteral(": ") + img.text(key)).toUtf8();
        if (!c.isEmpty() && c.size() <= 65533)
            comments.push_back(std::move(c));
    }
    QByteArray out;
    if (!compress(img, layout, std::clamp(quality, 0, 100), comments, out, error))
        return {};
    return out;
}

} // namespace inkora::platform::JpegWriter
