// Rectangle copies of the pixel buffer against references run in the same process:
//  - a full 4096 × 4096 layer copied with copyRect against memcpy of the same bytes
//    and pixman_blt;
//  - a 1024 × 1024 masked copy against pixman's SRC operator with an a8 mask.
// Prints ours / reference for each pair (below 1 means faster than the reference).
// Rows (interleaved, bench/Fair.h): the same copies with the references split into
// the same row bands on the same number of workers as ours.
#include "Fair.h"
#include "base/MutableUIImage.h"
#include "platform/foundation/Dispatch.h"

#include <benchmark/benchmark.h>

#ifdef INKORA_HAVE_PIXMAN
#include <pixman.h>
#endif

#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

using inkora::MutableUIImage;
using inkora::MutableUIImagePtr;

namespace {

// Times rectangle copies in two passes over one shared set of pixel buffers. The interleaved rows
// come first, with the memcpy and pixman references cut into row bands over as many workers as our
// side has. Unless the command line stops there, the registered benchmarks follow, where each
// reference is one call on the calling thread. Their reporter keeps the times by name, and main
// divides them in pairs. The buffers are built on the first call of layers(), which stays outside
// the timed code in both passes.
constexpr int kLayer = 4096;
constexpr int kMasked = 1024;

// The full-size pair serves the plain copy and the smaller pair the masked one. The mask is held
// twice with the same coverage: in the alpha bytes of `mask` for our copy, and in `a8`, one byte
// per pixel, for pixman. Both must change together, or the two sides would no longer do the same
// work.
struct Layers {
    MutableUIImagePtr source, target, mask;
    MutableUIImagePtr maskedSource, maskedTarget;
    std::vector<std::uint8_t> a8;
};

// Built once and kept until the program ends, so callers may hold the reference. The fixed seed
// gives the same pixels and mask on every run.
Layers& layers()
{
    static Layers l = [] {
        Layers l;
        l.source = MutableUIImage::create(kLayer, kLayer);
        l.target = MutableUIImage::create(kLayer, kLayer);
        std::mt19937 rng(1);
        // The length is in bytes and each step writes one four-byte pixel. At 4096 × 4096 that is
        // 67,108,864 bytes, which still fits the 32-bit index.
        for (std::uint32_t i = 0; i < l.source->length(); i += 4) {
            const std::uint32_t v = rng();
            std::memcpy(l.source->rawData() + i, &v, 4);
        }
        l.target->clearWithWhite();
        l.maskedSource = MutableUIImage::create(kMasked, kMasked);
        l.maskedTarget = MutableUIImage::create(kMasked, kMasked);
        l.mask = MutableUIImage::create(kMasked, kMasked);
        // Takes the leading bytes of the large layer, not a square cut out of it: 1024 × 1024 × 4
        // = 4,194,304 bytes, which is its first 256 rows of 16,384 bytes. The large layer must
        // therefore never be the shorter of the two.
        std::memcpy(l.maskedSource->rawData(), l.source->rawData(), l.maskedSource->length());
        l.a8.resize(std::size_t(kMasked) * kMasked);
        for (std::size_t i = 0; i < l.a8.size(); ++i) {
            const std::uint8_t m = std::uint8_t(rng());
            l.a8[i] = m;
            // Byte 3 of each pixel is its alpha: for pixel 5 the value goes to a8[5] and to byte 5
            // * 4 + 3 = 23 of the mask.
            l.mask->rawData()[i * 4 + 3] = m;
        }
        return l;
    }();
    return l;
}

void BM_FullLayer_Ours(benchmark::State& state)
{
    auto& l = layers();
    const QRectF all(0, 0, kLayer, kLayer);
    for (auto _ : state) {
        l.source->copyRect(all, *l.target, all);
        // Makes the compiler treat the written pixels as read, so that it cannot drop or merge
        // copies whose result nobody uses.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(l.source->length()));
}
// Wall time is needed because our copy may spread over workers, whose effort the main thread's CPU
// time would miss. UseRealTime() also appends "/real_time" to the name, and main looks the times
// up with that ending.
BENCHMARK(BM_FullLayer_Ours)->Name("full_layer/ours")->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_FullLayer_Memcpy(benchmark::State& state)
{
    auto& l = layers();
    for (auto _ : state) {
        std::memcpy(l.target->rawData(), l.source->rawData(), l.source->length());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(l.source->length()));
}
BENCHMARK(BM_FullLayer_Memcpy)->Name("full_layer/memcpy")->UseRealTime()->Unit(benchmark::kMillisecond);

#ifdef INKORA_HAVE_PIXMAN
void BM_FullLayer_PixmanBlt(benchmark::State& state)
{
    auto& l = layers();
    // pixman_blt counts strides in 32-bit words, so a row of 4096 pixels has stride 4096 here,
    // while pixman_image_create_bits below takes bytes.
    const int strideWords = kLayer; // in uint32_t
    for (auto _ : state) {
        pixman_blt(reinterpret_cast<uint32_t*>(l.source->rawData()), reinterpret_cast<uint32_t*>(l.target->rawData()),
                   strideWords, strideWords, 32, 32, 0, 0, 0, 0, kLayer, kLayer);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(l.source->length()));
}
BENCHMARK(BM_FullLayer_PixmanBlt)->Name("full_layer/pixman_blt")->UseRealTime()->Unit(benchmark::kMillisecond);
#endif

void BM_Masked_Ours(benchmark::State& state)
{
    auto& l = layers();
    const QRectF all(0, 0, kMasked, kMasked);
    for (auto _ : state) {
        l.maskedSource->copyRect(all, *l.maskedTarget, all, *l.mask);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Masked_Ours)->Name("masked/ours")->UseRealTime()->Unit(benchmark::kMillisecond);

#ifdef INKORA_HAVE_PIXMAN
void BM_Masked_PixmanSrcA8(benchmark::State& state)
{
    auto& l = layers();
    // These images only wrap the buffers of layers() without copying them, so the unrefs after the
    // loop free the wrappers and leave the pixels alone. The a8 stride is 1024 bytes, one per
    // pixel, which meets pixman's rule that strides are multiples of four.
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kMasked, kMasked,
                                                   reinterpret_cast<uint32_t*>(l.maskedSource->rawData()), kMasked * 4);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kMasked, kMasked,
                                                   reinterpret_cast<uint32_t*>(l.maskedTarget->rawData()), kMasked * 4);
    pixman_image_t* mask = pixman_image_create_bits(PIXMAN_a8, kMasked, kMasked,
                                                    reinterpret_cast<uint32_t*>(l.a8.data()), kMasked);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, src, mask, dst, 0, 0, 0, 0, 0, 0, kMasked, kMasked);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
    pixman_image_unref(mask);
}
BENCHMARK(BM_Masked_PixmanSrcA8)->Name("masked/pixman_src_a8")->UseRealTime()->Unit(benchmark::kMillisecond);
#endif

// Keeps each run's real time per iteration so that ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // Aggregates and failed runs are left out, so a failed benchmark has no entry and
        // printRatio() reports it as not run. If a benchmark is repeated, its last run stays.
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                times[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    std::map<std::string, double> times;
};

void printRatio(const RatioReporter& r, const std::string& ours, const std::string& reference)
{
    auto a = r.times.find(ours);
    auto b = r.times.find(reference);
    // A benchmark filter can leave either name without a time. That case, and a reference time of
    // zero, must end here before the division.
    if (a == r.times.end() || b == r.times.end() || b->second <= 0) {
        std::printf("ratio %s / %s: reference not run\n", ours.c_str(), reference.c_str());
        return;
    }
    std::printf("ratio %s / %s = %.2f\n", ours.c_str(), reference.c_str(), a->second / b->second);
}

void fairRows()
{
    namespace fb = inkora::bench;
    auto& l = layers();
    const int workers = MutableUIImage::workerCount();
    // Splits the rows as MutableUIImage itself does and runs `fn(first row, row count)` for each
    // part on up to `workers` threads. It returns to compare()'s timer, so the cost of handing out
    // the parts counts for the reference too.
    auto bands = [&](int rows, const std::function<void(int, int)>& fn) {
        const auto parts = MutableUIImage::splitRows(rows, workers);
        inkora::platform::Dispatch::apply(
            parts.size(), [&](std::size_t i) { fn(parts[i].first, parts[i].second); }, std::size_t(workers));
    };
    const QRectF all(0, 0, kLayer, kLayer);
    const std::size_t rowBytes = std::size_t(kLayer) * 4;
    fb::compare({"copy rect full layer", "memcpy in row bands", workers, "4096^2", "<= 1.0"},
                [&] { l.source->copyRect(all, *l.target, all); },
                [&] {
                    bands(kLayer, [&](int first, int count) {
                        // Each band starts at its first row times 16,384 bytes: a band from row
                        // 1024 begins at byte 16,777,216. The bands do not overlap, so the threads
                        // write separate memory.
                        std::memcpy(l.target->rawData() + first * rowBytes, l.source->rawData() + first * rowBytes,
                                    std::size_t(count) * rowBytes);
                    });
                });
#ifdef INKORA_HAVE_PIXMAN
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kMasked, kMasked,
                                                   reinterpret_cast<uint32_t*>(l.maskedSource->rawData()), kMasked * 4);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kMasked, kMasked,
                                                   reinterpret_cast<uint32_t*>(l.maskedTarget->rawData()), kMasked * 4);
    pixman_image_t* mask =
        pixman_image_create_bits(PIXMAN_a8, kMasked, kMasked, reinterpret_cast<uint32_t*>(l.a8.data()), kMasked);
    const QRectF masked(0, 0, kMasked, kMasked);
    fb::compare({"copy rect masked", "pixman SRC a8 mask in row bands", workers, "1024^2", "<= 1.0"},
                [&] { l.maskedSource->copyRect(masked, *l.maskedTarget, masked, *l.mask); },
                [&] {
                    bands(kMasked, [&](int first, int count) {
                        // The same row offset goes to source, mask and target, which keeps each
                        // pixel paired with its own mask byte when the band does not start at row
                        // 0.
                        pixman_image_composite32(PIXMAN_OP_SRC, src, mask, dst, 0, first, 0, first, 0, first, kMasked,
                                                 count);
                    });
                });
    pixman_image_unref(src);
    pixman_image_unref(dst);
    pixman_image_unref(mask);
#endif
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool rowsOnly = inkora::bench::rowsOnly(argc, argv);
    // Runs before Google Benchmark is initialized, as compare() does its own timing and needs
    // nothing from it.
    fairRows();
    if (rowsOnly)
        return 0;
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("workers: %d\n", MutableUIImage::workerCount());
    printRatio(reporter, "full_layer/ours/real_time", "full_layer/memcpy/real_time");
#ifdef INKORA_HAVE_PIXMAN
    printRatio(reporter, "full_layer/ours/real_time", "full_layer/pixman_blt/real_time");
    printRatio(reporter, "masked/ours/real_time", "masked/pixman_src_a8/real_time");
#else
    std::printf("pixman not found at build time: its references were skipped\n");
#endif
    benchmark::Shutdown();
    return 0;
}
