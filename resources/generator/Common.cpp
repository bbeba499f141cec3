/*
 * Turns drawn pictures and text into files on disk, and holds the drawing helpers they can be made
 * with. A picture is first encoded in memory as PNG, JPEG or a JPEG 2000 codestream. The finished
 * bytes then go through one writer, which makes the folder, skips a file whose content is the same
 * and replaces others as a whole. A failed encoding or write ends the program through qFatal.
 */
#include "Generator.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>
#include <QSvgRenderer>

#include <openjpeg.h>

#include <cmath>
#include <cstring>

namespace gen {

namespace {

void ensureFolder(const QString& path)
{
    // The result is not looked at: without the folder, the open in writeBytes fails and ends the
    // run there.
    QDir().mkpath(QFileInfo(path).absolutePath());
}

void writeBytes(const QByteArray& bytes, const QString& path)
{
    ensureFolder(path);
    // Unchanged files are left alone, so that their times stay as they are.
    QFile old(path);
    if (old.open(QIODevice::ReadOnly) && old.readAll() == bytes)
        return;
    // Closed before commit() renames the new file over this one, which an open handle can block on
    // Windows.
    old.close();
    QSaveFile f(path);
    // The old file stays in place until commit() renames the temporary one over it. A short write
    // counts as a failure, so a cut-off file never replaces a whole one.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        qFatal("cannot write %s", qPrintable(path));
}

// Does not own the array. The position is kept apart from the size because the encoder may go back
// and overwrite earlier bytes.
struct MemStream {
    QByteArray* out;
    qint64 pos = 0;
};

// Grows the array only when the write ends past it: with 100 bytes and pos 90, writing 20 gives
// 110 bytes, while writing 5 leaves the size at 100.
OPJ_SIZE_T memWrite(void* buffer, OPJ_SIZE_T bytes, void* user)
{
    auto* s = static_cast<MemStream*>(user);
    if (s->pos + qint64(bytes) > s->out->size())
        s->out->resize(s->pos + qint64(bytes));
    std::memcpy(s->out->data() + s->pos, buffer, bytes);
    s->pos += qint64(bytes);
    return bytes;
}

OPJ_OFF_T memSkip(OPJ_OFF_T bytes, void* user)
{
    auto* s = static_cast<MemStream*>(user);
    s->pos += bytes;
    if (s->pos > s->out->size())
        s->out->resize(s->pos);
    return bytes;
}

OPJ_BOOL memSeek(OPJ_OFF_T to, void* user)
{
    auto* s = static_cast<MemStream*>(user);
    s->pos = to;
    if (s->pos > s->out->size())
        s->out->resize(s->pos);
    return OPJ_TRUE;
}

// Drops the encoder's messages; failures still show in the return values that saveJ2k checks.
void quiet(const char*, void*) {}

} // namespace

void Jobs::addScaled(const QString& path, std::function<QImage(int)> draw)
{
    const QFileInfo info(path);
    const QString doubled = (info.path() == QLatin1String(".") ? QString() : info.path() + QLatin1Char('/')) +
                            info.completeBaseName() + QStringLiteral("@2x.") + info.suffix();
    add(path, [draw](const QString& abs) { savePng(draw(1), abs); });
    add(doubled, [draw](const QString& abs) { savePng(draw(2), abs); });
}

void Jobs::addPng(const QString& path, std::function<QImage()> draw)
{
    add(path, [draw](const QString& abs) { savePng(draw(), abs); });
}

void savePng(const QImage& image, const QString& path)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter w(&buffer, "png");
    w.setQuality(20); // zlib level 7: small files, quick enough
    // Premultiplied pictures become straight alpha, as PNG stores it; opaque ones are written
    // without an alpha channel.
    if (!w.write(image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32)))
        qFatal("cannot encode %s", qPrintable(path));
    writeBytes(bytes, path);
}

void saveJpeg(const QImage& image, const QString& path, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter w(&buffer, "jpeg");
    w.setQuality(quality);
    if (!w.write(image.convertToFormat(QImage::Format_RGB32)))
        qFatal("cannot encode %s", qPrintable(path));
    writeBytes(bytes, path);
}

void saveJ2k(const QImage& source, const QString& path)
{
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const int w = image.width(), h = image.height();
    // Asked of the source, because the ARGB32 copy has an alpha channel in any case.
    const bool alpha = source.hasAlphaChannel();
    const int n = alpha ? 4 : 3;
    opj_image_cmptparm_t params[4];
    std::memset(params, 0, sizeof(params));
    for (int i = 0; i < n; ++i) {
        params[i].dx = params[i].dy = 1;
        params[i].w = OPJ_UINT32(w);
        params[i].h = OPJ_UINT32(h);
        params[i].prec = 8;
        params[i].sgnd = 0;
    }
    opj_image_t* img = opj_image_create(OPJ_UINT32(n), params, OPJ_CLRSPC_SRGB);
    img->x0 = img->y0 = 0;
    img->x1 = OPJ_UINT32(w);
    img->y1 = OPJ_UINT32(h);
    if (alpha)
        img->comps[3].alpha = 1;
    for (int y = 0; y < h; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            // The encoder wants one plane for each channel instead of packed pixels, with rows
            // following each other without padding.
            const int i = y * w + x;
            img->comps[0].data[i] = qRed(row[x]);
            img->comps[1].data[i] = qGreen(row[x]);
            img->comps[2].data[i] = qBlue(row[x]);
            if (alpha)
                img->comps[3].data[i] = qAlpha(row[x]);
        }
    }
    opj_cparameters_t cp;
    // Fills the whole struct, so it has to come before the settings below.
    opj_set_default_encoder_parameters(&cp);
    cp.tcp_numlayers = 1;
    cp.tcp_rates[0] = 8.0f; // 8:1, plenty for textures
    // Makes the encoder go by tcp_rates. The next two settings choose the lossy wavelet and the
    // colour transform, which mixes only the first three channels and leaves alpha alone.
    cp.cp_disto_alloc = 1;
    cp.irreversible = 1;
    cp.tcp_mct = 1;
    // Each further resolution halves the picture, so small ones get fewer: 8 by 100 gives log2(8)
    // = 3, and 64 by 64 gives 5 rather than 6.
    cp.numresolution = std::min(5, int(std::floor(std::log2(std::min(w, h)))) );
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);
    opj_set_info_handler(codec, quiet, nullptr);
    opj_set_warning_handler(codec, quiet, nullptr);
    opj_set_error_handler(codec, quiet, nullptr);
    QByteArray bytes;
    // Lives on the stack past the stream's end, so the stream is given no function to free it.
    MemStream ms{&bytes};
    bool ok = opj_setup_encoder(codec, &cp, img);
    opj_stream_t* stream = opj_stream_create(1 << 16, OPJ_FALSE);
    opj_stream_set_user_data(stream, &ms, nullptr);
    opj_stream_set_write_function(stream, memWrite);
    opj_stream_set_skip_function(stream, memSkip);
    opj_stream_set_seek_function(stream, memSeek);
    // Stops at the first step that fails; the three calls must run in this order.
    ok = ok && opj_start_compress(codec, img, stream) && opj_encode(codec, stream) && opj_end_compress(codec, stream);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(img);
    if (!ok)
        qFatal("cannot encode %s", qPrintable(path));
    writeBytes(bytes, path);
}

void saveText(const QByteArray& text, const QString& path)
{
    writeBytes(text, path);
}

// Sizes below 1 are raised to 1, since a QImage without area is null and cannot be painted on.
QImage blank(int w, int h, const QColor& fill)
{
    QImage image(std::max(1, w), std::max(1, h), QImage::Format_ARGB32_Premultiplied);
    image.fill(fill);
    return image;
}

// Stretches the drawing to fill w by h; its own proportions are not kept.
QImage renderSvg(const QByteArray& svg, int w, int h)
{
    QImage image = blank(w, h);
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        qFatal("bad drawing: %s", svg.constData());
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p, QRectF(0, 0, w, h));
    return image;
}

namespace {

// Hashes a grid point to a fixed value from 0 to 1. The arithmetic is unsigned, so that overflow
// wraps in a defined way.
double lattice(int x, int y, std::uint32_t seed)
{
    std::uint32_t h = std::uint32_t(x) * 374761393u + std::uint32_t(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return double(h & 0xffffff) / double(0xffffff);
}

// The slope is 0 at both ends, so neighbouring noise cells join without a crease; 0.25 gives
// 0.15625.
double smooth(double t)
{
    return t * t * (3 - 2 * t);
}

} // namespace

// A tile spans 0 to 1 in x and y. Each octave doubles the grid and halves the weight, and dividing
// by the summed weights keeps the result within 0 to 1. There must be at least one octave, or this
// divides 0 by 0.
double tileNoise(double x, double y, int period, int octaves, std::uint32_t seed)
{
    double sum = 0, amp = 1, norm = 0;
    int p = std::max(1, period);
    for (int o = 0; o < octaves; ++o) {
        const double fx = x * p, fy = y * p;
        const int ix = int(std::floor(fx)), iy = int(std::floor(fy));
        const double tx = smooth(fx - ix), ty = smooth(fy - iy);
        // Wraps the grid so opposite edges match, also for negative points: with p = 4, both -1
        // and 3 give 3, and 4 gives 0. The seed shift gives each octave its own pattern.
        auto at = [&](int a, int b) { return lattice(((a % p) + p) % p, ((b % p) + p) % p, seed + std::uint32_t(o) * 101u); };
        const double v = (at(ix, iy) * (1 - tx) + at(ix + 1, iy) * tx) * (1 - ty) +
                         (at(ix, iy + 1) * (1 - tx) + at(ix + 1, iy + 1) * tx) * ty;
        sum += v * amp;
        norm += amp;
        amp *= 0.5;
        p *= 2;
    }
    return sum / norm;
}

QPainterPath starPath(double cx, double cy, double outer, double inner, int points)
{
    QPainterPath p;
    for (int i = 0; i < points * 2; ++i) {
        // Starts at the top, as y grows downwards, and alternates outer and inner corners: 5
        // points make 10 corners, 36 degrees apart.
        const double a = -M_PI / 2 + i * M_PI / points;
        const double r = (i % 2) ? inner : outer;
        const QPointF q(cx + r * std::cos(a), cy + r * std::sin(a));
        if (i == 0)
            p.moveTo(q);
        else
            p.lineTo(q);
    }
    p.closeSubpath();
    return p;
}

} // namespace gen
