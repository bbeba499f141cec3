// What sharing does with a 3072² drawing before it leaves: flatten the two layers,
// scan for a non-opaque pixel (PNG or JPEG), then encode. Flatten + scan is timed
// against the frame budget (goal under 80 ms). The PNG encode is compared in process
// with libvips' vips_pngsave_buffer on the same straight RGBA pixels at zlib level 6
// with every filter tried per row (libpng's default, as ours), one thread each; the
// process-started tools (`vips pngsave`, `cjpeg -quality 90`) reading a raw file stay
// as rows for information. Interleaved (ours, reference, …), one thread.
#ifdef INKORA_HAVE_VIPS
#include "VipsImages.h"
#endif

#include "Fair.h"
#include "canvas/DrawingInfo.h"
#include "base/MutableUIImage.h"
#include "platform/graphics/ImageIO.h"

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
#include <vector>

using namespace inkora;
using inkora::bench::median;

namespace {

constexpr int kSide = 3072;

platform::ImagePtr picture(bool background)
{
    QImage img(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    img.fill(background ? QColor(250, 248, 240) : QColor(Qt::transparent));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 300; ++i) {
        p.setPen(QPen(QColor::fromHsv((i * 37) % 360, 200, 220, background ? 60 : 255), 4 + i % 24, Qt::SolidLine,
                      Qt::RoundCap));
        p.drawLine(QPoint((i * 151) % kSide, (i * 97) % kSide), QPoint((i * 313) % kSide, (i * 211) % kSide));
    }
    return platform::Image::fromQImage(img);
}

double runMs(const QString& program, const QStringList& args)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return -1;
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // "--rows-only" changes nothing here: the program prints only its rows.
    inkora::bench::rowsOnly(argc, argv);
    QGuiApplication app(argc, argv);
#ifdef INKORA_HAVE_VIPS
    if (!inkora::bench::startVips(argv[0], 1))
        return 1;
#endif
    QTemporaryDir dir;
    qputenv("INKORA_HOME", dir.path().toUtf8());
    auto doc = DrawingInfo::createWithPictures(picture(true), picture(false), QString(), QString());
    if (!doc) {
        std::fprintf(stderr, "no drawing\n");
        return 1;
    }
    // The flattened pixels, as the references get them: a PPM for cjpeg and a
    // 4-band raw vips file for vips.
    const auto flat = doc->compositedImage();
    const QImage upright = flat->uprightQImage().convertToFormat(QImage::Format_RGB888);
    const QString ppm = dir.filePath("flat.ppm"), source = dir.filePath("flat.png"), raw = dir.filePath("flat.v");
    upright.save(ppm, "PPM");
    flat->uprightQImage().save(source, "PNG");
    const QString vips = QStandardPaths::findExecutable("vips");
    // vips' own uncompressed format, so that its run reads the pixels without decoding.
    if (!vips.isEmpty())
        runMs(vips, {QStringLiteral("copy"), source, raw});
    const QString cjpeg = QStandardPaths::findExecutable("cjpeg");

    std::vector<double> flattenScan, png, jpeg, vipsPng, cjpegJpeg;
    for (int round = 0; round <= inkora::bench::rounds(); ++round) { // round 0 warms up
        QElapsedTimer t;
        t.start();
        auto composite = doc->compositedImage();
        const bool nonOpaque = composite->hasNonOpaquePixel();
        const double a = t.nsecsElapsed() / 1e6;
        t.restart();
        const QByteArray pngBytes = platform::ImageIO::pngData(*composite);
        const double b = t.nsecsElapsed() / 1e6;
        const double c = vips.isEmpty() ? -1
                                        : runMs(vips, {QStringLiteral("pngsave"), raw, dir.filePath("v.png"),
                                                       QStringLiteral("--compression"), QStringLiteral("6")});
        t.restart();
        const QByteArray jpegBytes = platform::ImageIO::jpegData(*composite, 0.9);
        const double d = t.nsecsElapsed() / 1e6;
        const double e = cjpeg.isEmpty() ? -1
                                         : runMs(cjpeg, {QStringLiteral("-quality"), QStringLiteral("90"),
                                                         QStringLiteral("-outfile"), dir.filePath("c.jpg"), ppm});
        if (pngBytes.isEmpty() || jpegBytes.isEmpty() || nonOpaque) {
            std::fprintf(stderr, "an export step failed\n");
            return 1;
        }
        if (round == 0)
            continue;
        flattenScan.push_back(a);
        png.push_back(b);
        vipsPng.push_back(c);
        jpeg.push_back(d);
        cjpegJpeg.push_back(e);
    }
    namespace fb = inkora::bench;
    const std::string sizes = std::to_string(kSide) + "^2";
    fb::printRow({"sharing flatten + scan", "", 1, sizes, "< 80 ms"},
                 {median(flattenScan), 80, median(flattenScan) / 80}, false);
    fb::reportRounds({"sharing png (vips pngsave process: start and file read included)", "vips pngsave (process)", 1,
                      sizes, ""},
                     png, vips.isEmpty() ? std::vector<double>{} : vipsPng);
    fb::reportRounds({"sharing jpeg 90 (cjpeg process: start and file read included)", "cjpeg -quality 90 (process)", 1,
                      sizes, ""},
                     jpeg, cjpeg.isEmpty() ? std::vector<double>{} : cjpegJpeg);
#ifdef INKORA_HAVE_VIPS
    {
        // The same straight RGBA bytes libpng gets from ours.
        QImage rgba = flat->uprightQImage().convertToFormat(QImage::Format_RGBA8888);
        VipsImage* in = inkora::bench::vipsWrap(rgba.constBits(), rgba.width(), rgba.height(), 4);
        fb::Options opt;
        opt.maxBatch = 3;
        opt.batchMs = 1;
        fb::compare({"sharing png", "vips_pngsave_buffer level 6, all filters", 1, sizes, "<= 1.3"},
                    [&] {
                        if (platform::ImageIO::pngData(*flat).isEmpty())
                            std::fprintf(stderr, "the PNG encode failed\n");
                    },
                    [&] {
                        void* buf = nullptr;
                        std::size_t len = 0;
                        vips_pngsave_buffer(in, &buf, &len, "compression", 6, "filter", VIPS_FOREIGN_PNG_FILTER_ALL,
                                            nullptr);
                        g_free(buf);
                    },
                    opt);
        g_object_unref(in);
    }
#else
    std::printf("libvips not found: the in-process PNG row is skipped\n");
#endif
    std::printf("sharing export %d x %d, one thread, median of %d interleaved rounds\n", kSide, kSide, inkora::bench::rounds());
    std::printf("  flatten + scan: ours %.1f ms (goal under 80 ms)\n", median(flattenScan));
    if (median(vipsPng) > 0)
        std::printf("  png: ours %.1f ms, vips pngsave %.1f ms, ratio %.2f (goal 1.3)\n", median(png), median(vipsPng),
                    median(png) / median(vipsPng));
    else
        std::printf("  png: ours %.1f ms (vips not installed)\n", median(png));
    if (median(cjpegJpeg) > 0)
        std::printf("  jpeg 90: ours %.1f ms, cjpeg %.1f ms, ratio %.2f (goal 1.2)\n", median(jpeg), median(cjpegJpeg),
                    median(jpeg) / median(cjpegJpeg));
    else
        std::printf("  jpeg 90: ours %.1f ms (cjpeg not installed)\n", median(jpeg));
    return 0;
}
