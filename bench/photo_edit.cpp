// The photo-editing program's two costs, each next to a reference tool on the
// same file, interleaved run by run:
//
//   open   a 12-megapixel JPEG with an EXIF quarter turn, from the program's start
//          to its canvas (2048-pixel limit), vs. `vipsthumbnail --size 2048`
//          (both whole processes; goal: under 0.8 s and within 1.5×)
//   bake   flattening a 2048 × 1536 drawing and encoding it as JPEG at quality
//          1.0, vs. `cjpeg -quality 100` of the same pixels (goal: under 250 ms
//          and within 1.5×)
#include "Fair.h"
#include "canvas/DrawableImageView.h"
#include "canvas/DrawingInfo.h"
#include "base/MutableUIImage.h"
#include "platform/graphics/ImageIO.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace inkora;
using Clock = std::chrono::steady_clock;

namespace {

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Sorts its own copy, so the caller's rounds keep their order. An even count gives the upper of
// the two middle values: {1, 2, 3, 4} gives 3. An empty list gives 0, which the printed lines take
// as "no reference" and show as "-".
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A photo-like picture: smooth gradients with noise, so JPEG has real work.
QImage photoLike(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, QColor(30, 90, 160));
    g.setColorAt(0.5, QColor(200, 160, 60));
    g.setColorAt(1, QColor(40, 120, 50));
    p.fillRect(img.rect(), g);
    // The painter has to release the image before its rows are changed directly below.
    p.end();
    // A fixed seed, so the picture and the JPEG made from it are the same in each run.
    QRandomGenerator rng(7);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // -12 to 11, added alike to all three channels, so the noise changes brightness more
            // than hue. The clamp below keeps a dark or bright pixel from wrapping round.
            const int n = int(rng.bounded(24)) - 12;
            const QRgb c = row[x];
            row[x] = qRgb(std::clamp(qRed(c) + n, 0, 255), std::clamp(qGreen(c) + n, 0, 255),
                          std::clamp(qBlue(c) + n, 0, 255));
        }
    }
    return img;
}

// JPEG with an EXIF orientation 6 segment after the start marker.
QByteArray rotatedJpeg(const QImage& img)
{
    QByteArray jpeg;
    QBuffer b(&jpeg);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "JPEG", 92);
    // The length is given because the data contains zero bytes, at the first of which a plain C
    // string would end. The same holds for the "Exif" prefix below.
    const QByteArray tiff = QByteArray("II*\x00\x08\x00\x00\x00\x01\x00\x12\x01\x03\x00\x01\x00\x00\x00\x06\x00\x00\x00"
                                       "\x00\x00\x00\x00",
                                       26);
    const QByteArray app1 = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray seg("\xFF\xE1", 2);
    // The segment's length is stored high byte first and counts its own two bytes but not the
    // marker: 6 + 26 + 2 = 34, stored as 00 22.
    seg += char((app1.size() + 2) >> 8);
    seg += char((app1.size() + 2) & 0xFF);
    // The first two bytes are the start marker, which must stay in front; the new segment goes
    // right behind it and the rest of the JPEG follows unchanged.
    return jpeg.left(2) + seg + app1 + jpeg.mid(2);
}

// Seconds from before the start of the process until its end, so loading the program is part of
// the figure. A process that cannot start, crashes or takes over 60 s gives -1.
double runProcess(const QString& program, const QStringList& args, const QProcessEnvironment& env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    const auto t = Clock::now();
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return -1;
    return since(t);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // "--rows-only" changes nothing here: the program prints only its rows.
    inkora::bench::rowsOnly(argc, argv);
    QApplication app(argc, argv);
    // An argument that is no number reads as 0 and is raised to 1, so there is at least one run.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : inkora::bench::rounds();
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("photo12mp.jpg"));
    {
        // The block closes the file before another process opens it.
        QFile f(photo);
        f.open(QIODevice::WriteOnly);
        f.write(rotatedJpeg(photoLike(4000, 3000)));
    }
    // Looked for next to this benchmark's own executable, not on the search path.
    const QString program = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("inkora-photo-edit"));
    const QString vips = QStandardPaths::findExecutable(QStringLiteral("vipsthumbnail"));
    const QString cjpeg = QStandardPaths::findExecutable(QStringLiteral("cjpeg"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("INKORA_HOME"), dir.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("INKORA_PHOTO_EDIT_SCRIPT"), QStringLiteral("memory=1800"));
    // Holds libvips to one worker thread. The variables go into a copy of the environment that the
    // child processes share; this process keeps its own.
    env.insert(QStringLiteral("VIPS_CONCURRENCY"), QStringLiteral("1"));

    // --- open ---
    std::vector<double> ours, ref;
    for (int i = 0; i < runs; ++i) {
        // Alternating which goes first.
        auto runOurs = [&] { ours.push_back(runProcess(program, {photo, QStringLiteral("--quit-after-start")}, env)); };
        // The reference sits between the two places where ours can run, so even runs go ours first
        // and odd runs go reference first.
        if (i % 2 == 0)
            runOurs();
        if (!vips.isEmpty())
            ref.push_back(runProcess(vips, {photo, QStringLiteral("--size"), QStringLiteral("2048"), QStringLiteral("-o"),
                                            dir.filePath(QStringLiteral("thumb.jpg"))},
                                     env));
        if (i % 2 == 1)
            runOurs();
    }
    const double o = median(ours), r = median(ref);
    std::printf("open  12 MP rotated JPEG to canvas: ours %.3f s   vipsthumbnail --size 2048 %s   ratio %s\n", o,
                vips.isEmpty() ? "(not installed)" : qPrintable(QString::number(r, 'f', 3) + QStringLiteral(" s")),
                r > 0 ? qPrintable(QString::number(o / r, 'f', 2)) : "-");
    // Works on a copy, so ours and ref stay in seconds for the printed line: 0.532 becomes 532 for
    // the report.
    auto toMs = [](std::vector<double> v) {
        for (double& x : v)
            x *= 1e3;
        return v;
    };
    inkora::bench::reportRounds({"photo-edit open 12 MP to canvas (whole process)", "vipsthumbnail --size 2048", 8,
                                 "4000x3000 -> 2048", "<= 1.5", 1},
                                toMs(ours), toMs(ref));

    // --- bake ---
    const QImage picture = photoLike(2048, 1536).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QString ppm = dir.filePath(QStringLiteral("bake.ppm"));
    // PPM holds no alpha, hence the conversion to three channels. Saved once before the loop, so
    // making the file is not in cjpeg's time.
    picture.convertToFormat(QImage::Format_RGB888).save(ppm, "PPM");
    // The vectors still hold the times of the open part, which would mix into the medians below.
    ours.clear();
    ref.clear();
    for (int i = 0; i < runs; ++i) {
        // A new drawing for each run, as flattening changes the background; a second run on the
        // same one would start from an already flattened picture.
        auto info = DrawingInfo::createWithPictures(platform::Image::fromQImage(picture), nullptr, QString(), QString());
        DrawableImageView canvas(info);
        // Fills rows 700 to 739 of the foreground so that flattening has something to blend. With
        // all bytes equal, the channel order does not matter and no colour exceeds its alpha, as
        // premultiplied pixels require: 192 of 255 is about 75 % opaque white.
        std::memset(info->foreground()->rawData() + 700 * info->foreground()->bytesPerRow(), 0xC0,
                    info->foreground()->bytesPerRow() * 40);
        // Started after the drawing is built and marked, so the time covers the flattening and the
        // JPEG encoding alone.
        const auto t = Clock::now();
        canvas.flattenToBackground();
        // Reads the background after the flattening, which is where the merged picture ends up.
        const QByteArray jpeg = platform::ImageJPEGRepresentation(*info->background(), 1.0);
        ours.push_back(since(t));
        if (jpeg.isEmpty())
            return 1;
        if (!cjpeg.isEmpty())
            ref.push_back(runProcess(cjpeg, {QStringLiteral("-quality"), QStringLiteral("100"), QStringLiteral("-outfile"),
                                             dir.filePath(QStringLiteral("ref.jpg")), ppm},
                                     env));
    }
    const double ob = median(ours), rb = median(ref);
    std::printf("bake  2048 x 1536 flatten + JPEG 1.0: ours %.3f s   cjpeg -quality 100 %s   ratio %s\n", ob,
                cjpeg.isEmpty() ? "(not installed)" : qPrintable(QString::number(rb, 'f', 3) + QStringLiteral(" s")),
                rb > 0 ? qPrintable(QString::number(ob / rb, 'f', 2)) : "-");
    // cjpeg pays a process start and reads a file; ours is in process.
    inkora::bench::reportRounds({"photo-edit bake flatten + JPEG 1.0 (cjpeg does less: no flatten)",
                                 "cjpeg -quality 100 (process start)", 1, "2048x1536", ""},
                                toMs(ours), toMs(ref));
    return 0;
}
