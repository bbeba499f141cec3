// The disc blur of the pixel buffer on 256² and 2048² squares at windows 5 … 101,
// against libvips' gaussblur of the same region (sigma of a box of that window,
// a / √12) run in the same process. The blur is a running sum: its time must not
// grow with the window, while a Gaussian convolution's does. Prints ours / vips per
// case, and ours at window 101 / ours at window 5 per size.
// glib's headers come before Qt's, whose "signals" keyword they would trip over.
#ifdef INKORA_HAVE_VIPS
#include <vips/vips.h>
#endif

#include "canvas/MutableUIImage.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

using inkora::MutableUIImage;
using inkora::MutableUIImagePtr;

namespace {

const int kSides[] = {256, 2048};
const int kWindows[] = {5, 11, 21, 51, 101};

MutableUIImagePtr bitmapOfSide(int side)
{
    static std::map<int, MutableUIImagePtr> cache;
    auto& b = cache[side];
    if (!b) {
        b = MutableUIImage::create(side, side);
        std::mt19937 rng(side);
        for (std::uint32_t i = 0; i < b->length(); i += 4) {
            const std::uint32_t v = rng() | 0xFF000000u;
            std::memcpy(b->rawData() + i, &v, 4);
        }
    }
    return b;
}

void BM_Blur_Ours(benchmark::State& state, int side, int window)
{
    auto b = bitmapOfSide(side);
    for (auto _ : state) {
        b->blurRect(QRectF(0, 0, side, side), window);
        benchmark::ClobberMemory();
    }
}

#ifdef INKORA_HAVE_VIPS
void BM_Blur_Vips(benchmark::State& state, int side, int window)
{
    auto b = bitmapOfSide(side);
    const double sigma = window / std::sqrt(12.0);
    for (auto _ : state) {
        VipsImage* in = vips_image_new_from_memory(b->rawData(), b->length(), side, side, 4, VIPS_FORMAT_UCHAR);
        VipsImage* out = nullptr;
        if (vips_gaussblur(in, &out, sigma, nullptr) != 0) {
            g_object_unref(in);
            state.SkipWithError("vips_gaussblur failed");
            break;
        }
        size_t size = 0;
        void* mem = vips_image_write_to_memory(out, &size);
        benchmark::DoNotOptimize(mem);
        g_free(mem);
        g_object_unref(out);
        g_object_unref(in);
    }
}
#endif

void registerAll()
{
    for (int side : kSides)
        for (int window : kWindows) {
            const std::string suffix = "/" + std::to_string(side) + "/" + std::to_string(window);
            benchmark::RegisterBenchmark(("blur/ours" + suffix).c_str(), BM_Blur_Ours, side, window)
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
#ifdef INKORA_HAVE_VIPS
            benchmark::RegisterBenchmark(("blur/vips" + suffix).c_str(), BM_Blur_Vips, side, window)
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
#endif
        }
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                times[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    double time(const std::string& name) const
    {
        auto it = times.find(name);
        return it == times.end() ? -1 : it->second;
    }
    std::map<std::string, double> times;
};

std::string runName(const char* who, int side, int window)
{
    return std::string("blur/") + who + "/" + std::to_string(side) + "/" + std::to_string(window) + "/real_time";
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
#ifdef INKORA_HAVE_VIPS
    if (VIPS_INIT(argv[0]))
        std::printf("vips did not start\n");
#endif
    registerAll();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("workers: %d\n", MutableUIImage::workerCount());
    for (int side : kSides) {
        for (int window : kWindows) {
            const double ours = reporter.time(runName("ours", side, window));
#ifdef INKORA_HAVE_VIPS
            const double vips = reporter.time(runName("vips", side, window));
            if (ours > 0 && vips > 0)
                std::printf("ratio blur %d² window %d: ours / vips gaussblur = %.3f\n", side, window, ours / vips);
#else
            (void)ours;
#endif
        }
        const double first = reporter.time(runName("ours", side, kWindows[0]));
        const double last = reporter.time(runName("ours", side, kWindows[std::size(kWindows) - 1]));
        if (first > 0 && last > 0)
            std::printf("ratio blur %d²: ours window %d / ours window %d = %.2f (flat is the goal)\n", side,
                        kWindows[std::size(kWindows) - 1], kWindows[0], last / first);
    }
#ifndef INKORA_HAVE_VIPS
    std::printf("libvips not found at build time: its references were skipped\n");
#endif
    benchmark::Shutdown();
#ifdef INKORA_HAVE_VIPS
    vips_shutdown();
#endif
    return 0;
}
