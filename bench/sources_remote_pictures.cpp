// The picture work of the remote folders: 200 thumbnails (150 × 150 JPEG)
// decoded on 4 threads through our ImageIO next to djpeg (libjpeg-turbo) on the
// same files with 4 processes at once, and page 1 of a PDF rendered with its
// longer side 2048 next to pdftoppm -scale-to 2048. Interleaved rounds (ours,
// reference, …); prints the median of each and their ratio. The references run
// as programs, so their times include starting them.
#include "Fair.h"
#include "platform/graphics/ImageIO.h"
#include "sources/ImageListViewController.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

using namespace inkora;

namespace {

constexpr int kFiles = 200;
constexpr int kThreads = 4;
// Odd, so the median is a time that was really measured.
constexpr int kRounds = 5;

// Sorts its own copy and needs at least one value; the reference lists are passed in only when
// their tool was found, which guarantees that.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Four threads draw file indices from one shared counter, so a slow file does not hold up the
// others. The time includes starting and joining the threads.
double oursThumbnails(const QStringList& files)
{
    QElapsedTimer t;
    t.start();
    std::atomic<int> next{0}, decoded{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kThreads; ++w)
        workers.emplace_back([&] {
            // next++ hands out the old value, so no two threads get the same index. Once 200 files
            // are taken, each thread draws an index of 200 or more and stops.
            for (int i = next++; i < files.size(); i = next++)
                if (auto img = platform::ImageIO::readFile(files[i]); img && !img->isNull())
                    ++decoded;
        });
    // The workers use this function's locals by reference, so they must be joined before the time
    // and the count are read and before it returns.
    for (auto& w : workers)
        w.join();
    const double ms = t.nsecsElapsed() / 1e6;
    if (decoded != files.size())
        std::fprintf(stderr, "decoded %d of %lld\n", decoded.load(), static_cast<long long>(files.size()));
    return ms;
}

// The same counter scheme as oursThumbnails, with a process in place of the in-process decode.
double djpegThumbnails(const QStringList& files)
{
    QElapsedTimer t;
    t.start();
    std::atomic<int> next{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kThreads; ++w)
        workers.emplace_back([&] {
            // execute() blocks its thread until djpeg exits, so at most four processes run at
            // once. The decoded pixels go to /dev/null.
            for (int i = next++; i < files.size(); i = next++)
                QProcess::execute(QStringLiteral("djpeg"), {QStringLiteral("-outfile"), QStringLiteral("/dev/null"), files[i]});
        });
    for (auto& w : workers)
        w.join();
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    // Set before the application object is made, because Qt picks its platform plugin in that
    // constructor.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // "--rows-only" changes nothing here: the program prints only its rows.
    inkora::bench::rowsOnly(argc, argv);
    // Needed before the drawing below: text painting uses fonts, which require a running Qt GUI
    // application.
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QStringList files;
    for (int i = 0; i < kFiles; ++i) {
        QImage img(150, 150, QImage::Format_RGB32);
        QPainter p(&img);
        // A new QImage holds uninitialised pixels, so the fill has to cover the whole picture
        // first.
        p.fillRect(img.rect(), QColor::fromHsv((i * 17) % 360, 120, 200));
        p.setBrush(QColor::fromHsv((i * 53) % 360, 200, 120));
        // The radii stay between 20 and 69 across and 30 and 69 down, so the ellipse always fits
        // around the centre of the 150-pixel square.
        p.drawEllipse(QPoint(75, 75), 20 + i % 50, 30 + i % 40);
        p.end();
        const QString path = dir.filePath(QStringLiteral("t%1.jpg").arg(i));
        img.save(path, "JPEG", 85);
        files << path;
    }
    const QString pdf = dir.filePath(QStringLiteral("page.pdf"));
    {
        // The block's end matters: the painter is destroyed before the writer, which completes the
        // PDF before anything reads it.
        QPdfWriter writer(pdf);
        // In points, 8.5 x 11 inches. With the longer side at 2048, the shorter one comes to about
        // 1583 pixels.
        writer.setPageSize(QPageSize(QSizeF(612, 792), QPageSize::Point));
        QPainter p(&writer);
        // The multipliers scatter the lines: i = 100 starts at (100, 3200).
        for (int i = 0; i < 200; ++i) {
            p.setPen(QPen(QColor::fromHsv((i * 37) % 360, 200, 200), 4));
            p.drawLine(QPoint((i * 151) % 5000, (i * 97) % 6500), QPoint((i * 313) % 5000, (i * 211) % 6500));
        }
        p.drawText(QRect(200, 200, 3000, 400), QStringLiteral("Inkora page one"));
    }
    // Looked up once; these flags decide both whether a reference runs and whether its median is
    // taken.
    const bool haveDjpeg = !QStandardPaths::findExecutable(QStringLiteral("djpeg")).isEmpty();
    const bool havePdftoppm = !QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty();

    std::vector<double> ours, ref, oursPdf, refPdf;
    for (int r = 0; r < kRounds; ++r) {
        ours.push_back(oursThumbnails(files));
        if (haveDjpeg)
            ref.push_back(djpegThumbnails(files));
        QElapsedTimer t;
        t.start();
        // The clock covers the whole call, from the file's path to the finished image; the null
        // check comes after the time is taken.
        const QImage page = ImageListViewController::imageFromPdfDocument(pdf);
        oursPdf.push_back(t.nsecsElapsed() / 1e6);
        if (page.isNull())
            std::fprintf(stderr, "the PDF page did not render (built without Poppler?)\n");
        if (havePdftoppm) {
            // Restarted so that our render and its check are not counted against the tool.
            t.restart();
            // -f 1 and -l 1 limit the run to the first page, and the last argument is the prefix
            // of the output file's name.
            QProcess::execute(QStringLiteral("pdftoppm"), {QStringLiteral("-scale-to"), QStringLiteral("2048"),
                                                           QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                                           QStringLiteral("1"), pdf, dir.filePath(QStringLiteral("out"))});
            refPdf.push_back(t.nsecsElapsed() / 1e6);
        }
    }
    std::printf("thumbnails: %d JPEG 150x150 on %d threads\n", kFiles, kThreads);
    std::printf("  ours   %.1f ms\n", median(ours));
    if (haveDjpeg)
        std::printf("  djpeg  %.1f ms   ratio ours/reference %.2f (goal <= 1.5)\n", median(ref), median(ours) / median(ref));
    else
        std::printf("  djpeg not installed (libjpeg-turbo-progs)\n");
    std::printf("PDF page 1 at 2048 on the longer side\n");
    std::printf("  ours      %.1f ms\n", median(oursPdf));
    if (havePdftoppm)
        std::printf("  pdftoppm  %.1f ms   ratio ours/reference %.2f (goal <= 1.5)\n", median(refPdf),
                    median(oursPdf) / median(refPdf));
    else
        std::printf("  pdftoppm not installed (poppler-utils)\n");
    // Both tools start a process per file or page and write files: for information,
    // without a goal.
    inkora::bench::reportRounds({"remote thumbnails decode (djpeg does other work: process starts, file writes)",
                                 "djpeg (4 processes at once)", kThreads, "200 x 150^2", ""},
                                ours, haveDjpeg ? ref : std::vector<double>{});
    inkora::bench::reportRounds({"remote PDF page 1 (pdftoppm does other work: process start, file write)",
                                 "pdftoppm -scale-to 2048", 1, "2048 longer side", ""},
                                oursPdf, havePdftoppm ? refPdf : std::vector<double>{});
    return 0;
}
