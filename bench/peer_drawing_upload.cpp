// The new-drawing upload's encode: both layers of a 2048² drawing (a transparent
// foreground with strokes, an opaque background) to lossless JPEG 2000 through the
// path the upload takes (MutableUIImage::convertToJPEG2000), next to OpenJPEG's own
// `opj_compress` run on the same pixels (planar raw files, unpremultiplied) with the
// same settings: reversible 5/3 wavelet, one layer, 6 resolutions, colour transform,
// the same codec threads. Interleaved rounds; goal within 1.2×.
#include "Fair.h"
#include "StrokedLayer.h"
#include "base/MutableUIImage.h"

#include <QGuiApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

using namespace inkora;

namespace {

// Both layers, the raw files and the geometry given to opj_compress take their size from this. One
// plane is 2048 × 2048 = 4,194,304 bytes, so the foreground's four planes fill 16,777,216 bytes
// and the background's three 12,582,912.
constexpr int kSide = 2048;

int threads()
{
    // hardware_concurrency may return 0 when the count is unknown, and the lower bound turns that
    // into 1. A 4-core machine gives 4, a 16-core one 8.
    return int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
}

QImage background()
{
    QImage img(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < kSide; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < kSide; ++x) {
            const double u = double(x) / kSide, v = double(y) / kSide;
            // 127 ± 120 keeps the channels within 7 to 247, so no clamp is needed. qRgb sets alpha
            // to 255, which makes the premultiplied and straight values equal.
            row[x] = qRgb(int(127 + 120 * std::sin(u * 9 + v * 3)), int(127 + 120 * std::sin(v * 7 + 1)),
                          int(127 + 120 * std::cos((u - v) * 11)));
        }
    }
    return img;
}

// Planar 8-bit components, unpremultiplied, top row first: opj_compress's raw input.
bool writeRaw(const QImage& source, int components, const QString& path)
{
    // The premultiplied layer is divided by its alpha here, as the raw planes must hold straight
    // colour. Format_ARGB32 also lets a row be read as QRgb values.
    const QImage straight = source.convertToFormat(QImage::Format_ARGB32);
    QByteArray planes(qsizetype(kSide) * kSide * components, Qt::Uninitialized);
    for (int y = 0; y < kSide; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(straight.constScanLine(y));
        for (int x = 0; x < kSide; ++x) {
            // Index within one plane, then the plane's size as the step between components. Pixel
            // (5, 1) has i = 2053, so its green lies at 4,194,304 + 2053 = 4,196,357.
            const qsizetype i = qsizetype(y) * kSide + x, plane = qsizetype(kSide) * kSide;
            planes[i] = char(qRed(row[x]));
            planes[plane + i] = char(qGreen(row[x]));
            planes[2 * plane + i] = char(qBlue(row[x]));
            // With three components the buffer ends after the blue plane, so an alpha write would
            // run past it.
            if (components == 4)
                planes[3 * plane + i] = char(qAlpha(row[x]));
        }
    }
    QFile f(path);
    // A short write counts as a failure. The file closes when f leaves scope, which puts all its
    // bytes on disk before opj_compress opens it.
    return f.open(QIODevice::WriteOnly) && f.write(planes) == planes.size();
}

bool opjCompress(const QString& raw, int components, const QString& out)
{
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    // A raw file has no header, so -F has to describe it: "2048,2048,4,8,u" means width, height,
    // components, bits per component and unsigned samples. No rate or irreversible option is
    // passed, which leaves the tool at its lossless default.
    p.start(QStringLiteral("opj_compress"),
            {"-i", raw, "-o", out, "-F", QStringLiteral("%1,%1,%2,8,u").arg(kSide).arg(components), "-n", "6",
             "-mct", "1", "-threads", QString::number(threads())});
    // A process that could not start, or that is still running after two minutes, makes
    // waitForFinished return false and so counts as failed too.
    return p.waitForFinished(120000) && p.exitCode() == 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Has to be set before the application object exists, as Qt picks its platform plugin in that
    // constructor.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    inkora::bench::rowsOnly(argc, argv);
    QGuiApplication app(argc, argv);
    namespace fb = inkora::bench;
    // A missing tool ends with exit code 0, so a caller sees a skipped benchmark and not a failed
    // one.
    if (QStandardPaths::findExecutable(QStringLiteral("opj_compress")).isEmpty()) {
        std::printf("opj_compress not installed (libopenjp2-tools): skipped\n");
        return 0;
    }
    const QImage fgImage = inkora::bench::strokedLayer(kSide), bgImage = background();
    const auto fg = MutableUIImage::createWithImage(*platform::Image::fromQImage(fgImage));
    const auto bg = MutableUIImage::createWithImage(*platform::Image::fromQImage(bgImage));
    QTemporaryDir dir;
    const QString fgRaw = dir.filePath("fg.raw"), bgRaw = dir.filePath("bg.raw");
    const QString fgOut = dir.filePath("fg.jp2"), bgOut = dir.filePath("bg.jp2");
    // The raw files are written here, ahead of the rounds, so unpremultiplying and splitting into
    // planes is not charged to the reference.
    if (!fg || !bg || !writeRaw(fgImage, 4, fgRaw) || !writeRaw(bgImage, 3, bgRaw))
        return 1;
    QByteArray a, b;
    const auto ours = [&] {
        a = MutableUIImage::convertToJPEG2000(*fg, 1.0);
        b = MutableUIImage::convertToJPEG2000(*bg, 1.0);
    };
    bool refOk = true;
    // refOk stands last so that both compressions still run after an earlier failure. In front, it
    // would short-circuit the later rounds to almost no time. Once false it stays false.
    const auto reference = [&] { refOk = opjCompress(fgRaw, 4, fgOut) && opjCompress(bgRaw, 3, bgOut) && refOk; };
    // One run of each before the comparison proves that both encoders work and yields the output
    // sizes for the row's text.
    ours();
    reference();
    if (a.isEmpty() || b.isEmpty() || !refOk) {
        std::fprintf(stderr, "an encode failed\n");
        return 1;
    }
    const std::string sizes = "2 layers 2048^2 lossless, " + std::to_string((a.size() + b.size()) / 1000) + " / " +
                              std::to_string((QFile(fgOut).size() + QFile(bgOut).size()) / 1000) + " kB";
    fb::Options opt;
    opt.maxBatch = 2;
    fb::compare({"new drawing encode, both layers (opj_compress pays a process start and file reads)",
                 "opj_compress (process)", threads(), sizes, ""}, ours, reference, opt);
    // A reference run that failed during the comparison still turns the exit code to 1, although
    // its row has been printed.
    return refOk ? 0 : 1;
}
