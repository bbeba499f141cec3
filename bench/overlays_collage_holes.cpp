// Hole finding in a 4096 × 4096 collage frame whose one hole (a disc) covers about
// 60 % of it, next to OpenCV's cv::floodFill (4-connected, mask only, fixed range
// 0 to 254) and libvips' draw_flood (bounded by alpha 255) over the frame's alpha
// bytes (both fill 1- or 3-band pictures, so they get the alpha plane, made outside
// the timing; libvips fills in place, so it gets a fresh copy each round, also made
// outside the timing). Runs interleave; the output prints each and the ratios.
// libvips (through GLib) before Qt, whose "signals" keyword GLib's headers use as a name.
#if INKORA_HAVE_VIPS
#include <vips/vips.h>
#endif

#include "overlays/CollageHoles.h"

#include <benchmark/benchmark.h>

#if INKORA_HAVE_OPENCV
#include <opencv2/imgproc.hpp>
#endif

#include <chrono>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

constexpr int kSide = 4096;

const std::vector<std::uint8_t>& frame()
{
    static const std::vector<std::uint8_t> px = [] {
        std::vector<std::uint8_t> v(std::size_t(kSide) * kSide * 4, 255);
        // A disc of radius r with π r² ≈ 0.6 × side².
        const double r = kSide * 0.437, c = kSide / 2.0;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                const double dx = x - c, dy = y - c;
                if (dx * dx + dy * dy < r * r) {
                    std::uint8_t* p = v.data() + (std::size_t(y) * kSide + x) * 4;
                    p[0] = p[1] = p[2] = p[3] = 0;
                }
            }
        return v;
    }();
    return px;
}

double ours()
{
    const auto t0 = std::chrono::steady_clock::now();
    inkora::CollageHoleRegion r =
        inkora::findCollageHoleRegion(frame().data(), kSide, kSide, kSide * 4, QPointF(kSide / 2, kSide / 2));
    const inkora::CollageHoleMask m = inkora::collageHoleMask(std::move(r));
    benchmark::DoNotOptimize(m.alpha.data());
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

#if INKORA_HAVE_OPENCV
double reference()
{
    static const cv::Mat img = [] {
        cv::Mat a(kSide, kSide, CV_8UC1);
        for (std::size_t i = 0; i < std::size_t(kSide) * kSide; ++i)
            a.data[i] = frame()[i * 4 + 3];
        return a;
    }();
    const auto t0 = std::chrono::steady_clock::now();
    cv::Mat mask = cv::Mat::zeros(kSide + 2, kSide + 2, CV_8UC1);
    cv::floodFill(const_cast<cv::Mat&>(img), mask, cv::Point(kSide / 2, kSide / 2), cv::Scalar(), nullptr, cv::Scalar(0), cv::Scalar(254), 4 | cv::FLOODFILL_MASK_ONLY | cv::FLOODFILL_FIXED_RANGE | (255 << 8));
    benchmark::DoNotOptimize(mask.data);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}
#endif

#if INKORA_HAVE_VIPS
const std::vector<std::uint8_t>& alphaPlane()
{
    static const std::vector<std::uint8_t> a = [] {
        std::vector<std::uint8_t> v(std::size_t(kSide) * kSide);
        for (std::size_t i = 0; i < v.size(); ++i)
            v[i] = frame()[i * 4 + 3];
        return v;
    }();
    return a;
}

double vipsReference()
{
    VipsImage* img = vips_image_new_from_memory_copy(alphaPlane().data(), alphaPlane().size(), kSide, kSide, 1,
                                                     VIPS_FORMAT_UCHAR);
    const auto t0 = std::chrono::steady_clock::now();
    vips_draw_flood1(img, 255.0, kSide / 2, kSide / 2, nullptr);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    g_object_unref(img);
    return ms;
}
#endif

void BM_CollageHoles(benchmark::State& state)
{
    frame();
#if INKORA_HAVE_VIPS
    alphaPlane();
#endif
    double sumOurs = 0, sumRef = 0, sumVips = 0;
    int n = 0;
    for (auto _ : state) {
        sumOurs += ours();
#if INKORA_HAVE_OPENCV
        sumRef += reference();
#endif
#if INKORA_HAVE_VIPS
        sumVips += vipsReference();
#endif
        ++n;
    }
#if INKORA_HAVE_VIPS
    state.counters["vips_ms"] = sumVips / n;
    std::printf("hole finding 4096², 60 %% hole: ours %.2f ms, libvips draw_flood %.2f ms, ratio %.2f\n", sumOurs / n,
                sumVips / n, sumOurs / sumVips);
#else
    (void)sumVips;
#endif
    state.counters["ours_ms"] = sumOurs / n;
#if INKORA_HAVE_OPENCV
    state.counters["opencv_ms"] = sumRef / n;
    state.counters["ratio"] = sumOurs / sumRef;
    std::printf("hole finding 4096², 60 %% hole: ours %.2f ms, OpenCV floodFill %.2f ms, ratio %.2f\n", sumOurs / n,
                sumRef / n, sumOurs / sumRef);
#else
    std::printf("hole finding 4096², 60 %% hole: ours %.2f ms (OpenCV not installed)\n", sumOurs / n);
#endif
}
BENCHMARK(BM_CollageHoles)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
#if INKORA_HAVE_VIPS
    if (VIPS_INIT(argv[0]))
        return 1;
    vips_concurrency_set(1); // one thread, like the others
#endif
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
