// Recording an undo step of a 512 × 512 and a 2048 × 2048 rectangle on a 4096 × 4096
// drawing, until the record is on disk, next to the same work done directly: copy the
// rectangle's rows, bring the temporary buffer up to date, compress the rows with
// liblz4, write the file. "ratio" = ours ÷ that.
#include "canvas/CompressionHelper.h"
#include "canvas/DrawUndoManager.h"
#include "canvas/MutableUIImage.h"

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

double referenceRecord(const MutableUIImage& image, MutableUIImage& temp, const QRect& r, const QString& path)
{
    const auto t0 = Clock::now();
    const std::size_t rowBytes = std::size_t(r.width()) * 4;
    std::vector<char> rows(rowBytes * std::size_t(r.height()));
    for (int y = 0; y < r.height(); ++y)
        std::memcpy(rows.data() + rowBytes * std::size_t(y),
                    temp.rawData() + (std::size_t(kSide - r.y() - r.height() + y) * kSide + std::size_t(r.x())) * 4,
                    rowBytes);
    for (int y = 0; y < r.height(); ++y) { // the temporary buffer catches up
        const std::size_t at = (std::size_t(kSide - r.y() - r.height() + y) * kSide + std::size_t(r.x())) * 4;
        std::memcpy(temp.rawData() + at, image.rawData() + at, rowBytes);
    }
    const int cap = LZ4_compressBound(int(rows.size()));
    std::vector<char> out(std::size_t(cap) + 32);
    const int packed = LZ4_compress_default(rows.data(), out.data() + 32, int(rows.size()), cap);
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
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

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    g_dir = dir.path();
    qputenv("INKORA_HOME", g_dir.toUtf8());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
