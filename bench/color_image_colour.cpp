// An image colour from a 3000 × 1000 picture (fit to 1024, JPEG 2000 at 0.9 and
// back, MD5, round thumbnail), and the decode of a 512² JPEG 2000 texture, each
// next to the command-line tools doing the same work on the same picture in the
// same run (vipsthumbnail --size 1024 + opj_compress; opj_decompress), single
// threaded, interleaved. Prints both times and the ratio.
#include "color/VMColorPickerColor.h"
#include "color/VMColorPickerStore.h"
#include "platform/graphics/ImageIO.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

using namespace inkora;

namespace {

QImage picture(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, QColor(0xff, 0x66, 0x00));
    g.setColorAt(1, QColor(0x22, 0x44, 0xaa));
    p.fillRect(img.rect(), g);
    for (int i = 0; i < 200; ++i) {
        p.setPen(QPen(QColor::fromHsv((i * 37) % 360, 200, 230), 3));
        p.drawEllipse(QPoint((i * 151) % w, (i * 97) % h), 20 + i % 60, 10 + i % 40);
    }
    return img;
}

double run(const QString& program, const QStringList& args)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return p.exitCode() == 0 ? t.nsecsElapsed() / 1e6 : -1;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("INKORA_HOME", dir.path().toUtf8());
    const QImage source = picture(3000, 1000);
    const QString png = dir.filePath("source.png"), ppm = dir.filePath("source.ppm");
    source.save(png);
    source.convertToFormat(QImage::Format_RGB888).save(ppm);
    auto image = platform::Image::fromQImage(source);
    const QString vips = QStandardPaths::findExecutable("vipsthumbnail");
    const QString opjc = QStandardPaths::findExecutable("opj_compress");
    const QString opjd = QStandardPaths::findExecutable("opj_decompress");

    const int rounds = 5;
    double ours = 1e9, ref = 1e9, oursDecode = 1e9, refDecode = 1e9;
    // The 512² texture both sides decode.
    const QByteArray texture = platform::ImageIO::jpeg2000Data(*platform::Image::fromQImage(picture(512, 512)), 0.9);
    const QString j2k = dir.filePath("texture.jp2");
    {
        QFile f(j2k);
        f.open(QIODevice::WriteOnly);
        f.write(texture);
    }
    for (int r = 0; r < rounds; ++r) {
        {
            QElapsedTimer t;
            t.start();
            auto c = VMColorPickerColor::initWithImage(image);
            VMColorPickerStore::prepareImageColor(*c);
            ours = std::min(ours, t.nsecsElapsed() / 1e6);
            QFile::remove(VMColorPickerStore::fullPathForHash(c->fullImageHash()));
            QFile::remove(VMColorPickerStore::thumbnailPathForHash(c->fullImageHash()));
        }
        if (!vips.isEmpty() && !opjc.isEmpty()) {
            // Fit, then encode at a comparable ratio (quality 0.9 is about 10:1), then
            // decode again as our round trip does.
            const QString small = dir.filePath("small.ppm"), out = dir.filePath("small.jp2"), back = dir.filePath("back.ppm");
            QElapsedTimer t;
            t.start();
            const bool ok = run(vips, {png, "--size", "1024", "-o", small}) >= 0 &&
                            run(opjc, {"-i", small, "-o", out, "-r", "10", "-threads", "1"}) >= 0 &&
                            run(opjd, {"-i", out, "-o", back, "-threads", "1"}) >= 0;
            if (ok)
                ref = std::min(ref, t.nsecsElapsed() / 1e6);
        }
        {
            QElapsedTimer t;
            t.start();
            auto decoded = platform::ImageIO::readJPEG2000(texture);
            oursDecode = std::min(oursDecode, t.nsecsElapsed() / 1e6);
            if (!decoded)
                std::fprintf(stderr, "texture decode failed\n");
        }
        if (!opjd.isEmpty()) {
            const double ms = run(opjd, {"-i", j2k, "-o", dir.filePath("texture.ppm"), "-threads", "1"});
            if (ms >= 0)
                refDecode = std::min(refDecode, ms);
        }
    }
    std::printf("image colour 3000x1000: ours %.1f ms", ours);
    if (ref < 1e9)
        std::printf(", vipsthumbnail+opj_compress+opj_decompress %.1f ms, ratio %.2f", ref, ours / ref);
    else
        std::printf(", reference tools not installed");
    std::printf("\ntexture 512x512 j2k decode: ours %.2f ms", oursDecode);
    if (refDecode < 1e9)
        std::printf(", opj_decompress %.2f ms (process start included), ratio %.2f", refDecode, oursDecode / refDecode);
    std::printf("\n");
    return 0;
}
