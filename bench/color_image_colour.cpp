// An image colour from a 3000 × 1000 picture (fit to 1024, JPEG 2000 at 0.9 and
// back, MD5, round thumbnail), and the decode of a 512² JPEG 2000 texture, each
// next to the command-line tools doing the same work on the same picture in the
// same run (vipsthumbnail --size 1024 + opj_compress; opj_decompress) at our codec's
// thread count, interleaved (bench/Fair.h). Prints both times and the median ratio.
#include "Fair.h"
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

#include <algorithm>
#include <cstdio>
#include <thread>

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

    namespace fb = inkora::bench;
    // The 512² texture both sides decode.
    const QByteArray texture = platform::ImageIO::jpeg2000Data(*platform::Image::fromQImage(picture(512, 512)), 0.9);
    const QString j2k = dir.filePath("texture.jp2");
    {
        QFile f(j2k);
        f.open(QIODevice::WriteOnly);
        f.write(texture);
    }
    fb::Options opt;
    opt.maxBatch = 3;
    // Our codec uses up to 8 threads: the tools get the same count.
    const int threads = int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    const QString t = QString::number(threads);
    auto oursColour = [&] {
        auto c = VMColorPickerColor::initWithImage(image);
        VMColorPickerStore::prepareImageColor(*c);
        QFile::remove(VMColorPickerStore::fullPathForHash(c->fullImageHash()));
        QFile::remove(VMColorPickerStore::thumbnailPathForHash(c->fullImageHash()));
    };
    if (!vips.isEmpty() && !opjc.isEmpty() && !opjd.isEmpty()) {
        // Fit, then encode at a comparable ratio (quality 0.9 is about 10:1), then
        // decode again as our round trip does.
        const QString small = dir.filePath("small.ppm"), out = dir.filePath("small.jp2"), back = dir.filePath("back.ppm");
        fb::compare({"image colour", "vipsthumbnail+opj_compress+opj_decompress (processes)", threads, "3000x1000 -> 1024",
                     ""},
                    oursColour,
                    [&] {
                        run(vips, {png, "--size", "1024", "-o", small});
                        run(opjc, {"-i", small, "-o", out, "-r", "10", "-threads", t});
                        run(opjd, {"-i", out, "-o", back, "-threads", t});
                    },
                    opt);
        fb::compare({"texture j2k decode", "opj_decompress (process start included)", threads, "512^2", ""},
                    [&] {
                        if (!platform::ImageIO::readJPEG2000(texture))
                            std::fprintf(stderr, "texture decode failed\n");
                    },
                    [&] { run(opjd, {"-i", j2k, "-o", dir.filePath("texture.ppm"), "-threads", t}); }, opt);
    } else {
        std::printf("reference tools not installed\n");
        fb::absolute({"image colour", "", 1, "3000x1000 -> 1024", ""}, oursColour, opt);
    }
    return 0;
}
