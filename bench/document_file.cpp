// The drawing document's file costs on a 4096 × 4096 drawing, each next to the same
// work done by liblz4 / zlib (or plain writes) directly on the same bytes; the
// "ratio" counter is ours ÷ reference.
//
//   save/lz4, save/zlib9   compressed save vs. compressing both layers directly and
//                          writing them to a synced file
//   load/lz4               compressed load vs. decompressing both layers directly
//   mapped_open/<side>     opening the mapped working document at 1024 … 4096; its cost
//                          must not grow with the side ("ratio" is against 1024)
//   flush_512_stroke       flush after a 512 × 512 stroke vs. writing and syncing the
//                          stroke's bytes
//
// Rows (interleaved, bench/Fair.h, one thread on both sides):
//   document save lz4: the save above, as a row;
//   document load lz4, warm and cold (the file dropped from the page cache before
//   every call of either side): opening the 4096² document against reading the same
//   file and decompressing every layer it holds into fresh memory with liblz4;
//   document flush after a 512² stroke: the flush of the mapped document against
//   writing the same 512 rows of 2 KiB at the same offsets of a file of the same size
//   and syncing it.
#include "FairGBench.h"
#include "canvas/CompressionHelper.h"
#include "canvas/DrawingInfo.h"
#include "base/MutableUIImage.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <lz4.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <map>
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

// A drawing-like foreground (transparent, with strokes) and a photo-like background.
std::shared_ptr<MutableUIImage> foregroundLayer(int side)
{
    auto img = MutableUIImage::create(side, side);
    std::mt19937 rng(1);
    auto* p = reinterpret_cast<std::uint32_t*>(img->rawData());
    for (int s = 0; s < 400; ++s) {
        const int x0 = int(rng() % side), y0 = int(rng() % side);
        const std::uint32_t c = 0xFF000000u | (rng() & 0xFFFFFF);
        for (int t = 0; t < side / 2; ++t) {
            const int x = (x0 + t) % side, y = (y0 + t / 3) % side;
            for (int d = 0; d < 6; ++d)
                p[std::size_t(y) * side + (x + d) % side] = c;
        }
    }
    return img;
}

std::shared_ptr<MutableUIImage> backgroundLayer(int side)
{
    auto img = MutableUIImage::create(side, side);
    std::mt19937 rng(2);
    std::uint8_t* b = img->rawData();
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x, b += 4) {
            const int n = int(rng() % 9);
            b[0] = std::uint8_t((x / 16 + n) & 0xFF);
            b[1] = std::uint8_t((y / 16 + n) & 0xFF);
            b[2] = std::uint8_t(((x + y) / 32 + n) & 0xFF);
            b[3] = 0xFF;
        }
    return img;
}

std::shared_ptr<DrawingInfo> memoryDocument(int side)
{
    static std::map<int, std::shared_ptr<DrawingInfo>> docs;
    auto& d = docs[side];
    if (!d)
        d = DrawingInfo::create(backgroundLayer(side), foregroundLayer(side), QStringLiteral("bench"), QString());
    return d;
}

// A zlib document is only made by reading one: write the layers by hand.
QString zlibDocumentPath()
{
    const QString path = g_dir + QStringLiteral("/zlib.img");
    if (QFile::exists(path))
        return path;
    auto doc = memoryDocument(kSide);
    QByteArray out(36, '\0');
    auto put = [&](qsizetype at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out[at + i] = char(v >> (8 * i));
    };
    put(0, 1);
    put(8, kSide);
    put(12, kSide);
    put(16, 4);
    put(20, 8194);
    put(24, 3);
    out.append(QByteArray("\x02\0\0\0{}", 6));
    for (const auto& layer : {doc->foreground(), doc->background()}) {
        uLongf len = compressBound(layer->length());
        QByteArray packed(qsizetype(len), '\0');
        compress2(reinterpret_cast<Bytef*>(packed.data()), &len, layer->rawData(), layer->length(), 9);
        QByteArray n(4, '\0');
        for (int i = 0; i < 4; ++i)
            n[i] = char(std::uint32_t(len) >> (8 * i));
        out.append(n).append(packed.left(qsizetype(len)));
    }
    put(4, std::uint32_t(out.size()));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(out);
    return path;
}

// Compressing both layers with the library and writing them to a file, synced.
double referenceCompress(const DrawingInfo& doc, std::uint32_t type)
{
    const std::uint64_t n = doc.foreground()->length();
    const std::uint64_t cap = CompressionHelper::maxCompressionLengthForLength(n, type);
    std::unique_ptr<char[]> out(new char[cap]);
    const QString path = g_dir + QStringLiteral("/reference.raw");
    const auto t0 = Clock::now();
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (const auto& layer : {doc.foreground(), doc.background()}) {
        std::size_t packed = 0;
        if (type == 2) {
            packed = std::size_t(LZ4_compress_default(reinterpret_cast<const char*>(layer->rawData()), out.get(),
                                                      int(n), int(cap)));
        } else {
            uLongf len = cap;
            compress2(reinterpret_cast<Bytef*>(out.get()), &len, layer->rawData(), n, 9);
            packed = len;
        }
        benchmark::DoNotOptimize(::write(fd, out.get(), packed));
    }
    ::fsync(fd);
    ::close(fd);
    return seconds(t0, Clock::now());
}

void BM_SaveLZ4(benchmark::State& state)
{
    auto doc = memoryDocument(kSide);
    const QString path = g_dir + QStringLiteral("/lz4.img");
    double ours = 0, ref = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        doc->saveToFile(path, 0, QVariantMap(), nullptr);
        ours += seconds(t0, Clock::now());
        state.PauseTiming();
        ref += referenceCompress(*doc, 2);
        state.ResumeTiming();
    }
    state.counters["ratio"] = ours / ref;
    state.counters["file_MB"] = double(QFile(path).size()) / 1e6;
}
BENCHMARK(BM_SaveLZ4)->Name("save/lz4")->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SaveZlib(benchmark::State& state)
{
    auto doc = DrawingInfo::createWithBackingFile(zlibDocumentPath());
    const QString path = g_dir + QStringLiteral("/zlib-out.img");
    double ours = 0, ref = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        doc->saveToFile(path, 0, QVariantMap(), nullptr);
        ours += seconds(t0, Clock::now());
        state.PauseTiming();
        ref += referenceCompress(*doc, 3);
        state.ResumeTiming();
    }
    state.counters["ratio"] = ours / ref;
    state.counters["file_MB"] = double(QFile(path).size()) / 1e6;
}
BENCHMARK(BM_SaveZlib)->Name("save/zlib9")->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_LoadLZ4(benchmark::State& state)
{
    auto doc = memoryDocument(kSide);
    const QString path = g_dir + QStringLiteral("/load.img");
    doc->saveToFile(path, 0, QVariantMap(), nullptr);
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    const QByteArray file = f.readAll();
    const std::uint32_t n = doc->foreground()->length();
    std::unique_ptr<char[]> out(new char[n]);
    double ours = 0, ref = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto loaded = DrawingInfo::createWithBackingFile(path);
        benchmark::DoNotOptimize(loaded.get());
        ours += seconds(t0, Clock::now());
        state.PauseTiming();
        loaded.reset();
        // The reference reads the same file and decompresses both layers.
        const auto r0 = Clock::now();
        QFile g(path);
        g.open(QIODevice::ReadOnly);
        const QByteArray bytes = g.readAll();
        qsizetype at = 36;
        auto u32 = [&](qsizetype i) {
            std::uint32_t v;
            std::memcpy(&v, bytes.constData() + i, 4);
            return v;
        };
        at += 4 + u32(at);
        for (int layer = 0; layer < 2; ++layer) {
            const std::uint32_t packed = u32(at);
            benchmark::DoNotOptimize(LZ4_decompress_safe(bytes.constData() + at + 4, out.get(), int(packed), int(n)));
            at += 4 + packed;
        }
        ref += seconds(r0, Clock::now());
        state.ResumeTiming();
    }
    state.counters["ratio"] = ours / ref;
}
BENCHMARK(BM_LoadLZ4)->Name("load/lz4")->Unit(benchmark::kMillisecond)->Iterations(5);

std::map<int, double> g_openMicros;

void BM_MappedOpen(benchmark::State& state)
{
    const int side = int(state.range(0));
    const QString path = g_dir + QStringLiteral("/mapped%1.img").arg(side);
    if (!QFile::exists(path))
        memoryDocument(side)->saveToFile(path, 3, QVariantMap(), nullptr);
    double ours = 0;
    std::int64_t n = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto doc = DrawingInfo::createWithBackingFile(path, false, true);
        benchmark::DoNotOptimize(doc->foreground()->rawData());
        ours += seconds(t0, Clock::now());
        ++n;
        state.PauseTiming();
        doc.reset();
        state.ResumeTiming();
    }
    g_openMicros[side] = ours / double(n) * 1e6;
    if (g_openMicros.count(1024))
        state.counters["ratio"] = g_openMicros[side] / g_openMicros[1024];
}
BENCHMARK(BM_MappedOpen)->Name("mapped_open")->Arg(1024)->Arg(2048)->Arg(4096)->Unit(benchmark::kMicrosecond);

void BM_FlushAfterStroke(benchmark::State& state)
{
    const QString path = g_dir + QStringLiteral("/working.img");
    memoryDocument(kSide)->saveToFile(path, 3, QVariantMap(), nullptr);
    auto doc = DrawingInfo::createWithBackingFile(path, false, true);
    const QString refPath = g_dir + QStringLiteral("/stroke.raw");
    std::vector<std::uint8_t> stroke(512 * 512 * 4, 0x7F);
    double ours = 0, ref = 0;
    std::uint8_t shade = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++shade;
        // A 512 × 512 stroke: 512 rows of 2 KiB in the mapped foreground.
        for (int y = 0; y < 512; ++y)
            std::memset(doc->foreground()->rawData() + (std::size_t(1000 + y) * kSide + 1000) * 4, shade, 512 * 4);
        state.ResumeTiming();
        const auto t0 = Clock::now();
        doc->flush();
        ours += seconds(t0, Clock::now());
        state.PauseTiming();
        const auto r0 = Clock::now();
        const int fd = ::open(QFile::encodeName(refPath).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        benchmark::DoNotOptimize(::write(fd, stroke.data(), stroke.size()));
        ::fsync(fd);
        ::close(fd);
        ref += seconds(r0, Clock::now());
        state.ResumeTiming();
    }
    state.counters["ratio"] = ours / ref;
}
BENCHMARK(BM_FlushAfterStroke)->Name("flush_512_stroke")->Unit(benchmark::kMillisecond)->Iterations(20);

void dropFromPageCache(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd >= 0) {
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

// Reads the whole compressed file and decompresses each layer it holds into fresh
// memory, as a loader without our file layer would.
void referenceLoad(const QString& path, std::uint32_t layerBytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return;
    struct stat st {};
    ::fstat(fd, &st);
    std::unique_ptr<char[]> bytes(new char[std::size_t(st.st_size)]);
    std::size_t got = 0;
    while (got < std::size_t(st.st_size)) {
        const ssize_t r = ::read(fd, bytes.get() + got, std::size_t(st.st_size) - got);
        if (r <= 0)
            break;
        got += std::size_t(r);
    }
    ::close(fd);
    auto u32 = [&](std::size_t i) {
        std::uint32_t v;
        std::memcpy(&v, bytes.get() + i, 4);
        return v;
    };
    std::size_t at = 36;
    at += 4 + u32(at);
    while (at + 4 <= got) {
        const std::uint32_t packed = u32(at);
        std::unique_ptr<char[]> layer(new char[layerBytes]);
        benchmark::DoNotOptimize(LZ4_decompress_safe(bytes.get() + at + 4, layer.get(), int(packed), int(layerBytes)));
        at += 4 + packed;
    }
}

void fairRows()
{
    namespace fb = inkora::bench;
    auto doc = memoryDocument(kSide);
    const QString path = g_dir + QStringLiteral("/rows-load.img");
    doc->saveToFile(path, 0, QVariantMap(), nullptr);
    const std::uint32_t n = std::uint32_t(doc->foreground()->length());
    const std::string sizes = "4096^2, " + std::to_string(QFile(path).size() / 1000000) + " MB lz4 file";
    auto ours = [&] {
        auto loaded = DrawingInfo::createWithBackingFile(path);
        benchmark::DoNotOptimize(loaded.get());
    };
    auto ref = [&] { referenceLoad(path, n); };
    fb::compare({"document load warm", "read + LZ4_decompress_safe", 1, sizes, "<= 1.2"}, ours, ref);
    fb::Options cold;
    cold.prepare = [&] { dropFromPageCache(path); };
    cold.maxBatch = 3;
    fb::compare({"document load cold", "read + LZ4_decompress_safe", 1, sizes, "<= 1.2"}, ours, ref, cold);

    // Saving the 4096² document (LZ4, written to a temporary file, synced, renamed
    // over the old one) against compressing both layers with liblz4 and writing them
    // to a synced file.
    const QString saved = g_dir + QStringLiteral("/rows-save.img");
    fb::Options save;
    save.maxBatch = 3;
    fb::compare({"document save lz4", "LZ4_compress_default + write + fsync", 1, "4096^2, 2 layers", "<= 1.2"},
                [&] { doc->saveToFile(saved, 0, QVariantMap(), nullptr); }, [&] { referenceCompress(*doc, 2); }, save);

    // The flush of a 512² stroke on the mapped working document.
    const QString working = g_dir + QStringLiteral("/rows-working.img");
    doc->saveToFile(working, 3, QVariantMap(), nullptr);
    auto mapped = DrawingInfo::createWithBackingFile(working, false, true);
    const QString copy = g_dir + QStringLiteral("/rows-copy.raw");
    QFile::remove(copy);
    QFile::copy(working, copy);
    // Where the foreground's pixels start in the file: after the 56-byte region table
    // and its padding.
    std::uint32_t dataOffset = 0;
    {
        QFile f(working);
        f.open(QIODevice::ReadOnly);
        const QByteArray head = f.read(64);
        std::uint32_t padding = 0;
        std::memcpy(&padding, head.constData() + 52, 4);
        dataOffset = 56 + padding;
    }
    std::vector<std::uint8_t> row(512 * 4, 0x5A);
    std::uint8_t shade = 0;
    const std::size_t rowBytes = std::size_t(kSide) * 4;
    fb::Options flush;
    flush.maxBatch = 20;
    flush.prepare = [&] {
        ++shade;
        for (int y = 0; y < 512; ++y)
            std::memset(mapped->foreground()->rawData() + (std::size_t(1000 + y) * kSide + 1000) * 4, shade, 512 * 4);
    };
    flush.prepareRef = [] {};
    fb::compare({"document flush 512^2 stroke", "pwrite same rows + fsync", 1, "512 rows x 2 KiB in 4096^2", "<= 1.2"},
                [&] { mapped->flush(); },
                [&] {
                    const int fd = ::open(QFile::encodeName(copy).constData(), O_WRONLY);
                    for (int y = 0; y < 512; ++y)
                        benchmark::DoNotOptimize(
                            ::pwrite(fd, row.data(), row.size(),
                                     off_t(dataOffset + std::size_t(1000 + y) * rowBytes + 1000 * 4)));
                    ::fsync(fd);
                    ::close(fd);
                },
                flush);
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
