// The Pictures folder grid's first screen: 200 thumbnails (longest side 160) from
// 12-megapixel JPEGs, decoded at thumbnail size on 4 threads with the grid's own
// reader, next to `vipsthumbnail` on the same files (4 processes of 50 files,
// one libvips thread each), run interleaved. Prints the median times and ours ÷
// reference. The files are made once in a temporary folder and removed after.
#include "Fair.h"
#include "sources/CustomImagePickerViewController.h"
#include "sources/PictureReader.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace inkora;

namespace {

// Also the number that both warnings in main compare the thumbnails made against.
constexpr int kFiles = 200;
// Used twice: as the size of our thread pool and as the number of vipsthumbnail processes, so both
// sides get the same parallelism. 200 files over 4 gives 50 per process.
constexpr int kThreads = 4;
// Taken from the grid's own constant, so a change there changes the size asked of both readers
// here.
constexpr int kSide = CustomImagePickerViewController::kThumbnailSide;

// A photo-like 4000 × 3000 picture, different for each seed.
QByteArray photoJpeg(int seed)
{
    QImage img(4000, 3000, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const double u = double(x) / img.width(), v = double(y) / img.height();
            // Each channel is a slow wave between 7 and 247, shifted by the seed so that the files
            // differ.
            const int r = int(127 + 120 * std::sin(u * 9 + v * 3 + seed));
            const int g = int(127 + 120 * std::sin(v * 7 + 1 + seed * 0.3));
            const int b = int(127 + 120 * std::cos((u - v) * 11 + seed * 0.7));
            // The remainder is 0 to 22, so the grain is -11 to 11. For x = 1, y = 0, seed 0: 7919
            // % 23 = 7, giving -4. The largest sum is about 346 million, which still fits an int.
            const int n = ((x * 7919 + y * 104729 + seed * 31) % 23) - 11; // grain
            // Wave plus grain can reach -4 or 258, so each channel is clamped before it is packed.
            row[x] = qRgb(std::clamp(r + n, 0, 255), std::clamp(g + n, 0, 255), std::clamp(b + n, 0, 255));
        }
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPEG");
    writer.setQuality(90);
    writer.write(img);
    return buffer.data();
}

// Takes a copy, so sorting leaves the caller's round order alone. The list must not be empty; five
// values give the third smallest.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Returns milliseconds and sets made to the number of thumbnails that came out at the right size.
double runOurs(const QStringList& files, QThreadPool& pool, int* made)
{
    QElapsedTimer t;
    t.start();
    // Atomic because the pool's threads count into it at the same time.
    std::atomic<int> ok{0};
    // Blocks until each file is done, so the time covers the whole set and the captured counter
    // outlives its users.
    QtConcurrent::blockingMap(&pool, files, [&ok](const QString& path) {
        platform::ImagePtr thumb = PictureReader::readThumbnailFile(path, kSide);
        // A thumbnail counts only if its longest side is exactly kSide: 4000 x 3000 has to become
        // 160 wide.
        if (thumb && std::max(thumb->pixelWidth(), thumb->pixelHeight()) == kSide)
            ++ok;
    });
    *made = ok;
    return double(t.nsecsElapsed()) / 1e6;
}

double runVips(const QString& vips, const QStringList& files, const QString& outDir, int* made)
{
    // The folder is emptied before the clock starts, so the final count holds only this run's
    // files.
    QDir(outDir).removeRecursively();
    QDir().mkpath(outDir);
    QElapsedTimer t;
    t.start();
    std::vector<QProcess*> procs;
    const int per = int(files.size()) / kThreads;
    // start() does not wait for the work, so all four processes run side by side; waiting inside
    // this loop would run them one after another.
    for (int i = 0; i < kThreads; ++i) {
        auto* p = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VIPS_CONCURRENCY"), QStringLiteral("1"));
        p->setProcessEnvironment(env);
        // vipsthumbnail replaces %s with the input's base name, so the processes write to separate
        // files.
        QStringList args{QStringLiteral("--size"), QString::number(kSide), QStringLiteral("-o"),
                         outDir + QStringLiteral("/%s.jpg")};
        // The last process takes everything left (length -1), so a remainder is not lost: 203
        // files would split 50, 50, 50 and 53.
        args += files.mid(i * per, i == kThreads - 1 ? -1 : per);
        p->start(vips, args);
        procs.push_back(p);
    }
    // The order of waiting does not matter, since the time ends with the slowest process.
    for (QProcess* p : procs) {
        p->waitForFinished(-1);
        delete p;
    }
    // Read before the folder is listed, so that counting is not timed.
    const double ms = double(t.nsecsElapsed()) / 1e6;
    *made = int(QDir(outDir).entryList(QDir::Files).size());
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    // "--rows-only" changes nothing here: the program prints only its rows.
    inkora::bench::rowsOnly(argc, argv);
    QCoreApplication app(argc, argv);
    const QString vips = QStandardPaths::findExecutable(QStringLiteral("vipsthumbnail"));
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    std::printf("making %d JPEGs of 4000 x 3000 in %s ...\n", kFiles, qPrintable(dir.path()));
    std::fflush(stdout);
    std::vector<int> seeds(kFiles);
    for (int i = 0; i < kFiles; ++i)
        seeds[i] = i;
    // Each picture takes 48 MB uncompressed, so four threads hold about 192 MB of pixels at once.
    QThreadPool makePool;
    makePool.setMaxThreadCount(kThreads);
    const QString folder = dir.path() + QStringLiteral("/Pictures");
    QDir().mkpath(folder);
    QtConcurrent::blockingMap(&makePool, seeds, [&folder](int seed) {
        // The seed is padded to three digits, so 7 becomes photo007.jpg; distinct names let the
        // threads write without a lock.
        QFile f(folder + QStringLiteral("/photo%1.jpg").arg(seed, 3, 10, QLatin1Char('0')));
        if (f.open(QIODevice::WriteOnly))
            f.write(photoJpeg(seed));
    });
    // The grid's own listing.
    const QStringList files = CustomImagePickerViewController::pictureFiles(folder);
    std::printf("%lld files listed\n", static_cast<long long>(files.size()));

    QThreadPool pool;
    pool.setMaxThreadCount(kThreads);
    int made = 0;
    runOurs(files, pool, &made); // warm the page cache
    std::vector<double> ours, refs;
    const int rounds = 5;
    for (int r = 0; r < rounds; ++r) {
        // Even rounds run ours first and odd rounds run it second, so neither side has the same
        // place in each round.
        if (r % 2 == 0)
            ours.push_back(runOurs(files, pool, &made));
        if (!vips.isEmpty()) {
            int vipsMade = 0;
            refs.push_back(runVips(vips, files, dir.path() + QStringLiteral("/vips"), &vipsMade));
            if (vipsMade != kFiles)
                std::printf("warning: vipsthumbnail made %d of %d\n", vipsMade, kFiles);
        }
        if (r % 2 == 1)
            ours.push_back(runOurs(files, pool, &made));
        if (made != kFiles)
            std::printf("warning: %d of %d thumbnails made\n", made, kFiles);
    }
    // The tool starts four processes and writes its thumbnails as files: for
    // information, without a goal.
    inkora::bench::reportRounds({"library thumbnails (vipsthumbnail does other work: process starts, file writes)",
                                 "vipsthumbnail (4 processes)", kThreads, "200 x 4000x3000 -> 160", ""},
                                ours, refs);
    const double o = median(ours);
    std::printf("library thumbnails, %d files, %d threads, longest side %d\n", kFiles, kThreads, kSide);
    std::printf("  ours (PictureReader::readThumbnailFile): %8.1f ms median of %d\n", o, rounds);
    // Must return before the median below, which cannot take an empty list.
    if (refs.empty()) {
        std::printf("  vipsthumbnail not found (libvips-tools): no reference\n");
        return 0;
    }
    const double v = median(refs);
    std::printf("  vipsthumbnail (4 processes)            : %8.1f ms median of %d\n", v, rounds);
    // Below 1 means ours is faster.
    std::printf("  ours / vipsthumbnail = %.2f (goal at most 1.5)\n", o / v);
    return 0;
}
