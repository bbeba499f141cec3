// The disc blur of the pixel buffer (a running-sum box filter over the square,
// rows then columns, kept inside the inscribed disc).
//
// Rows (interleaved, bench/Fair.h): squares of 64² … 2048² at windows 5 … 101 against
// OpenCV's cv::blur of the same square with the same window on the same bytes, with
// cv::setNumThreads set to our worker count; and the window-101 / window-5 flatness of ours per size.
// Detailed runs (Google Benchmark): ours against libvips' gaussblur (sigma of a box of
// that window, a / √12) at 256² and 2048².
// glib's headers come before Qt's, whose "signals" keyword they would trip over.
#ifdef INKORA_HAVE_VIPS
#include <vips/vips.h>
#endif

#ifdef INKORA_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include "Fair.h"
#include "base/MutableUIImage.h"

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

// Measures how long the disc blur takes as the square and the window grow, and whether its time
// stays flat over the window. The interleaved rows run first with their own list of sides and
// windows; the detailed benchmarks then use the two lists here. Both draw their squares from one
// cache in bitmapOfSide(). The detailed times pass through the reporter by name, so registerAll()
// and runName() must build names alike for main to find them.
const int kSides[] = {256, 2048};
const int kWindows[] = {5, 11, 21, 51, 101};

MutableUIImagePtr bitmapOfSide(int side)
{
    // One square per side is made on first use and shared by all windows and both passes. Callers
    // get the same image, not a copy, so what a blur leaves in it is the input of the next call.
    static std::map<int, MutableUIImagePtr> cache;
    auto& b = cache[side];
    if (!b) {
        b = MutableUIImage::create(side, side);
        std::mt19937 rng(side);
        for (std::uint32_t i = 0; i < b->length(); i += 4) {
            // Setting the top byte makes each pixel opaque, as that byte is the alpha on a
            // little-endian machine. Random colours are then valid premultiplied values too.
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
    // A box of width a has the variance a² / 12, so this Gaussian spreads as far as our window:
    // about 1.44 for window 5 and 29.2 for window 101.
    const double sigma = window / std::sqrt(12.0);
    for (auto _ : state) {
        VipsImage* in = vips_image_new_from_memory(b->rawData(), b->length(), side, side, 4, VIPS_FORMAT_UCHAR);
        VipsImage* out = nullptr;
        // On failure there is no output image to release, only the input. The run is marked as
        // failed, which keeps it out of the reporter's times.
        if (vips_gaussblur(in, &out, sigma, nullptr) != 0) {
            g_object_unref(in);
            state.SkipWithError("vips_gaussblur failed");
            break;
        }
        size_t size = 0;
        // libvips computes lazily: vips_gaussblur only sets up the pipeline, and the pixels are
        // made when they are written here. Without this call the loop would time little more than
        // the setup. The buffer belongs to the caller, hence the g_free.
        void* mem = vips_image_write_to_memory(out, &size);
        benchmark::DoNotOptimize(mem);
        g_free(mem);
        g_object_unref(out);
        g_object_unref(in);
    }
}
#endif

// Must run before RunSpecifiedBenchmarks(), which sees only what is registered by then. Two sides
// and five windows give ten benchmarks for ours, and ten more when libvips is built in.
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
    // Answers -1 for a name without a time, so callers test for a value above 0 before dividing.
    double time(const std::string& name) const
    {
        auto it = times.find(name);
        return it == times.end() ? -1 : it->second;
    }
    std::map<std::string, double> times;
};

// Follows the names of registerAll() plus the "/real_time" that UseRealTime() appends, as in
// "blur/ours/256/5/real_time".
std::string runName(const char* who, int side, int window)
{
    return std::string("blur/") + who + "/" + std::to_string(side) + "/" + std::to_string(window) + "/real_time";
}

void fairRows()
{
    namespace fb = inkora::bench;
    const int workers = MutableUIImage::workerCount();
    for (int side : {64, 128, 256, 512, 1024, 2048}) {
        auto b = bitmapOfSide(side);
        std::vector<double> oursByWindow;
        for (int window : {5, 21, 101}) {
            // The window must be smaller than the square: side 64 runs windows 5 and 21 only,
            // while 128 and up run all three.
            if (window >= side)
                continue;
            const std::string sizes = std::to_string(side) + "^2 window " + std::to_string(window);
#ifdef INKORA_HAVE_OPENCV
            // Wraps the bitmap's own bytes without a copy, so cv::blur reads the very square our
            // side blurs. Its result goes to a separate `dst`.
            cv::Mat src(side, side, CV_8UC4, b->rawData());
            cv::Mat dst(side, side, CV_8UC4);
            cv::setNumThreads(workers);
            // cv::blur runs on one thread here: it runs in row stripes over our
            // workers (each stripe reads its neighbours' rows, as the whole does).
            // The threads each side really uses: ours splits a square only where each
            // worker gets enough of it.
            const auto r = fb::compare({"disc blur", "cv::blur in stripes", MutableUIImage::blurWorkers(side), sizes,
                                        "<= 1.0", workers},
                                       [&] { b->blurRect(QRectF(0, 0, side, side), window); },
                                       [&] {
                                           cv::parallel_for_(cv::Range(0, workers), [&](const cv::Range& part) {
                                               for (int i = part.start; i < part.end; ++i) {
                                                   // Integer division makes the stripes meet without
                                                   // gap or overlap: 64 rows over 6 workers begin at 0,
                                                   // 10, 21, 32, 42 and 53, and the last one ends at
                                                   // 64.
                                                   const cv::Range rows(side * i / workers, side * (i + 1) / workers);
                                                   // A view into `dst`, not a new image. Its size and
                                                   // type already match the result, so cv::blur writes
                                                   // into these rows instead of allocating.
                                                   cv::Mat out = dst.rowRange(rows);
                                                   cv::blur(src.rowRange(rows), out, cv::Size(window, window));
                                               }
                                           }, workers);
                                       });
            oursByWindow.push_back(r.oursMs);
#else
            // Without OpenCV the row is set against the 16 ms frame budget: a blur of 4 ms shows
            // the ratio 0.25.
            const auto r = fb::absolute({"disc blur", "", MutableUIImage::blurWorkers(side), sizes, ""},
                                        [&] { b->blurRect(QRectF(0, 0, side, side), window); });
            oursByWindow.push_back(r.oursMs);
#endif
        }
        if (oursByWindow.size() >= 2)
            std::printf("disc blur %d^2: window 101 / window 5 = %.2f (flat is the goal)\n", side,
                        oursByWindow.back() / oursByWindow.front());
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool rowsOnly = inkora::bench::rowsOnly(argc, argv);
#ifdef INKORA_HAVE_VIPS
    // VIPS_INIT answers non-zero on failure. This is only reported, since the interleaved rows do
    // not use libvips.
    if (VIPS_INIT(argv[0]))
        std::printf("vips did not start\n");
#endif
    fairRows();
    if (rowsOnly)
        return 0;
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
        // Compares the widest window with the narrowest: 3.0 ms at 101 and 2.5 ms at 5 print 1.20.
        // Nothing is printed when a filter left out either run.
        if (first > 0 && last > 0)
            std::printf("ratio blur %d²: ours window %d / ours window %d = %.2f (flat is the goal)\n", side,
                        kWindows[std::size(kWindows) - 1], kWindows[0], last / first);
    }
#ifndef INKORA_HAVE_VIPS
    std::printf("libvips not found at build time: its references were skipped\n");
#endif
    benchmark::Shutdown();
#ifdef INKORA_HAVE_VIPS
    // Comes last, when no benchmark can call libvips any more.
    vips_shutdown();
#endif
    return 0;
}
