// Recording an undo step of a 512 × 512 and a 2048 × 2048 rectangle on a 4096 × 4096
// drawing, until the record is on disk, next to the same work done directly: copy the
// rectangle's rows, bring the temporary buffer up to date, compress the rows with
// liblz4, write the file. "ratio" = ours ÷ that.
//
// Rows (interleaved, bench/Fair.h; the rows copied in bands over the same worker
// threads on both sides, each record a new file): the record as above, and
// an undo followed by its redo of the same rectangle against the same work done
// directly twice: record the current rows (copy, compress, write) and put the saved
// rows back (read the file, decompress, copy into the layer and the temporary buffer).
#include "FairGBench.h"
#include "canvas/CompressionHelper.h"
#include "canvas/DrawUndoManager.h"
#include "base/MutableUIImage.h"
#include "platform/foundation/Dispatch.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <lz4.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <unistd.h>

using namespace inkora;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kSide = 4096;
QString g_dir;

double seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

void scribble(MutableUIImage& img, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    auto* p = reinterpret_cast<std::uint32_t*>(img.rawData());
    for (int s = 0; s < 300; ++s) {
        const int x0 = int(rng() % kSide), y0 = int(rng() % kSide);
        const std::uint32_t c = 0xFF000000u | (rng() & 0xFFFFFF);
        for (int t = 0; t < 1500; ++t)
            for (int d = 0; d < 5; ++d)
                p[std::size_t((y0 + t / 2) % kSide) * kSide + (x0 + t + d) % kSide] = c;
    }
}

double referenceRecord(const MutableUIImage& image, MutableUIImage& temp, const QRect& r, const QString& path,
                       bool newFile = true)
{
    const auto t0 = Clock::now();
    const std::size_t rowBytes = std::size_t(r.width()) * 4;
    // Buffers kept between calls, as a record loop would keep them.
    static std::vector<char> rows, out;
    static int serial = 0;
    rows.resize(rowBytes * std::size_t(r.height()));
    // The rows copied in bands of 32 over the worker threads, as ours copies them:
    // the old row out, then the temporary buffer catches up.
    constexpr int kBand = 32;
    const int bands = (r.height() + kBand - 1) / kBand;
    platform::Dispatch::apply(std::size_t(bands), [&](std::size_t band) {
        const int first = int(band) * kBand, last = std::min(r.height(), first + kBand);
        for (int y = first; y < last; ++y) {
            const std::size_t at = (std::size_t(kSide - r.y() - r.height() + y) * kSide + std::size_t(r.x())) * 4;
            std::memcpy(rows.data() + rowBytes * std::size_t(y), temp.rawData() + at, rowBytes);
            std::memcpy(temp.rawData() + at, image.rawData() + at, rowBytes);
        }
    });
    const int cap = LZ4_compressBound(int(rows.size()));
    out.resize(std::size_t(cap) + 32);
    const int packed = LZ4_compress_default(rows.data(), out.data() + 32, int(rows.size()), cap);
    // A new file per record, as ours writes one; the one from two records ago goes.
    QString target = path;
    if (newFile) {
        target = path + QStringLiteral(".%1").arg(++serial);
        ::unlink(QFile::encodeName(path + QStringLiteral(".%1").arg(serial - 2)).constData());
    }
    const int fd = ::open(QFile::encodeName(target).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    benchmark::DoNotOptimize(::write(fd, out.data(), std::size_t(packed) + 32));
    ::close(fd);
    return seconds(t0, Clock::now());
}

void BM_UndoRecord(benchmark::State& state)
{
    const int side = int(state.range(0));
    static std::shared_ptr<MutableUIImage> image, temp;
    if (!image) {
        image = MutableUIImage::create(kSide, kSide);
        temp = MutableUIImage::create(kSide, kSide);
        scribble(*image, 1);
        temp->setRawData(image->rawData());
    }
    DrawUndoManager undo(QRectF(0, 0, kSide, kSide));
    const QRect r(700, 900, side, side);
    const QString refPath = g_dir + QStringLiteral("/reference.raw");
    double ours = 0, ref = 0;
    std::uint32_t seed = 2;
    for (auto _ : state) {
        state.PauseTiming();
        for (int y = 0; y < side; y += 7) // the stroke changes the rectangle
            std::memset(image->getPixelAt(r.x(), r.y() + y), int(seed++ & 0xFF), std::size_t(side) * 4);
        state.ResumeTiming();
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(undo.saveUndoImage(*image, *temp, r));
        undo.waitUntilIdle();
        ours += seconds(t0, Clock::now());
        state.PauseTiming();
        ref += referenceRecord(*image, *temp, r, refPath);
        state.ResumeTiming();
    }
    state.counters["ratio"] = ours / ref;
}
BENCHMARK(BM_UndoRecord)->Name("undo_record")->Arg(512)->Arg(2048)->Unit(benchmark::kMillisecond)->Iterations(20);

// Puts a record written by referenceRecord back into the layer and the temporary buffer.
void referenceApply(MutableUIImage& image, MutableUIImage& temp, const QRect& r, const QString& path)
{
    static std::vector<char> packed, rows;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    const off_t size = ::lseek(fd, 0, SEEK_END);
    packed.resize(std::size_t(size));
    benchmark::DoNotOptimize(::pread(fd, packed.data(), packed.size(), 0));
    ::close(fd);
    const std::size_t rowBytes = std::size_t(r.width()) * 4;
    rows.resize(rowBytes * std::size_t(r.height()));
    benchmark::DoNotOptimize(LZ4_decompress_safe(packed.data() + 32, rows.data(), int(packed.size() - 32),
                                                 int(rows.size())));
    for (int y = 0; y < r.height(); ++y) {
        const std::size_t at = (std::size_t(kSide - r.y() - r.height() + y) * kSide + std::size_t(r.x())) * 4;
        std::memcpy(image.rawData() + at, rows.data() + rowBytes * std::size_t(y), rowBytes);
        std::memcpy(temp.rawData() + at, rows.data() + rowBytes * std::size_t(y), rowBytes);
    }
}

void fairRows()
{
    namespace fb = inkora::bench;
    auto image = MutableUIImage::create(kSide, kSide);
    auto temp = MutableUIImage::create(kSide, kSide);
    scribble(*image, 1);
    temp->setRawData(image->rawData());
    const QString refPath = g_dir + QStringLiteral("/rows-reference.raw");
    const int threads = int(platform::Dispatch::workerCount(8));
    for (int side : {512, 2048}) {
        const QRect r(700, 900, side, side);
        const std::string sizes = std::to_string(side) + "^2 of 4096^2";
        std::uint32_t seed = 2;
        fb::Options opt;
        opt.maxBatch = 20;
        opt.prepare = [&] {
            for (int y = 0; y < side; y += 7)
                std::memset(image->getPixelAt(r.x(), r.y() + y), int(seed++ & 0xFF), std::size_t(side) * 4);
        };
        {
            DrawUndoManager undo(QRectF(0, 0, kSide, kSide));
            fb::compare({"undo record", "copy rows in bands + LZ4 + write a new file", threads, sizes, "<= 1.2"},
                        [&] {
                            undo.saveUndoImage(*image, *temp, r);
                            undo.waitUntilIdle();
                        },
                        [&] { referenceRecord(*image, *temp, r, refPath); }, opt);
        }
        DrawUndoManager undo(QRectF(0, 0, kSide, kSide));
        opt.prepare();
        undo.saveUndoImage(*image, *temp, r);
        undo.waitUntilIdle();
        referenceRecord(*image, *temp, r, refPath + QStringLiteral(".0"), false);
        fb::Options apply;
        apply.maxBatch = 20;
        fb::compare({"undo + redo apply", "2 x (record + read + LZ4 + copy rows)", threads, sizes, "<= 1.2"},
                    [&] {
                        undo.undoWithImage(*image, *temp);
                        undo.waitUntilIdle();
                        undo.redoWithImage(*image, *temp);
                        undo.waitUntilIdle();
                    },
                    [&] {
                        for (int k = 0; k < 2; ++k) {
                            referenceRecord(*image, *temp, r, refPath + QStringLiteral(".redo"));
                            referenceApply(*image, *temp, r, refPath + QStringLiteral(".0"));
                        }
                    },
                    apply);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    g_dir = dir.path();
    qputenv("INKORA_HOME", g_dir.toUtf8());
    const bool rowsOnly = inkora::bench::rowsOnly(argc, argv);
    fairRows();
    return inkora::bench::runDetailedUnlessRowsOnly(rowsOnly, argc, argv);
}
