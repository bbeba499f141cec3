// Hole finding in a 4096 × 4096 BGRA collage frame whose one hole (a disc) covers
// about 60 % of it: our region and hole mask from the frame, next to references that
// do the same work on the same bytes at the same thread count, timed from the BGRA
// frame on: OpenCV takes the alpha channel out (cv::extractChannel, in row bands over
// cv::parallel_for_ with cv::setNumThreads at our worker count) and floods it
// (cv::floodFill, 4-connected, mask only, fixed range 0 to 254, which has no
// threads of its own); libvips takes the band out (extract_band written to memory,
// its own threads set to our worker count) and floods it (draw_flood bounded by
// alpha 255). A row at one thread on both sides, and the earlier setup (OpenCV
// handed the alpha plane made outside its timing) labelled as such.
// Interleaved rounds (bench/Fair.h); each side makes and frees its own output (OpenCV
// keeps its alpha plane between calls).
// libvips (through GLib) before Qt, whose "signals" keyword GLib's headers use as a name.
#if INKORA_HAVE_VIPS
#include "VipsImages.h"
#endif

#include "Fair.h"

#include "overlays/CollageHoles.h"
#include "platform/foundation/Dispatch.h"

#include <benchmark/benchmark.h>

#if INKORA_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

namespace fb = inkora::bench;

constexpr int kSide = 4096;
const std::string kSizes = "4096^2 BGRA, 60 % hole";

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

// Our region and its mask; the pixels in the hole (mask 255) are counted once for the check.
std::size_t ours(std::size_t workers, bool count = false)
{
    const inkora::CollageHoleMask m = inkora::collageHoleMask(
        inkora::findCollageHoleRegion(frame().data(), kSide, kSide, kSide * 4, QPointF(kSide / 2, kSide / 2), workers),
        workers);
    benchmark::DoNotOptimize(m.alpha.data());
    return count ? std::size_t(std::count(m.alpha.begin(), m.alpha.end(), std::uint8_t(255))) : 0;
}

#if INKORA_HAVE_OPENCV
int flood(cv::Mat& alpha)
{
    cv::Mat mask = cv::Mat::zeros(kSide + 2, kSide + 2, CV_8UC1);
    const int area = cv::floodFill(alpha, mask, cv::Point(kSide / 2, kSide / 2), cv::Scalar(), nullptr, cv::Scalar(0),
                                   cv::Scalar(254), 4 | cv::FLOODFILL_MASK_ONLY | cv::FLOODFILL_FIXED_RANGE | (255 << 8));
    benchmark::DoNotOptimize(mask.data);
    return area;
}

// The alpha channel out of the BGRA frame in row bands over OpenCV's threads, then the
// flood. The alpha plane is allocated once and kept between calls (its pages are
// not faulted in again each call, which favours the reference).
int opencvFromFrame()
{
    const cv::Mat bgra(kSide, kSide, CV_8UC4, const_cast<std::uint8_t*>(frame().data()));
    static cv::Mat alpha(kSide, kSide, CV_8UC1);
    constexpr int kBand = 64;
    cv::parallel_for_(cv::Range(0, kSide / kBand), [&](const cv::Range& r) {
        const cv::Range rows(r.start * kBand, r.end * kBand);
        cv::Mat out = alpha.rowRange(rows);
        cv::extractChannel(bgra.rowRange(rows), out, 3);
    });
    return flood(alpha);
}

const cv::Mat& alphaPlane()
{
    static const cv::Mat a = [] {
        cv::Mat m;
        cv::extractChannel(cv::Mat(kSide, kSide, CV_8UC4, const_cast<std::uint8_t*>(frame().data())), m, 3);
        return m;
    }();
    return a;
}
#endif

#if INKORA_HAVE_VIPS
// The alpha band out of the BGRA frame into memory (libvips' threads), then the flood in place.
void vipsFromFrame()
{
    VipsImage* in =
        vips_image_new_from_memory(frame().data(), frame().size(), kSide, kSide, 4, VIPS_FORMAT_UCHAR);
    VipsImage* band = nullptr;
    vips_extract_band(in, &band, 3, nullptr);
    VipsImage* alpha = band ? vips_image_copy_memory(band) : nullptr;
    if (alpha)
        vips_draw_flood1(alpha, 255.0, kSide / 2, kSide / 2, nullptr);
    for (VipsImage* im : {in, band, alpha})
        if (im)
            g_object_unref(im);
}
#endif

} // namespace

int main(int argc, char** argv)
{
    fb::rowsOnly(argc, argv); // every run is the rows
    const int workers = int(inkora::platform::Dispatch::workerCount());
    frame();
    std::printf("hole finding: %d workers for ours; the references' threads set to match\n", workers);
    std::printf("pixels in the hole: ours %zu", ours(std::size_t(workers), true));
#if INKORA_HAVE_OPENCV
    cv::Mat check = alphaPlane().clone();
    std::printf(", OpenCV %d", flood(check));
#endif
    std::printf("\n");

#if INKORA_HAVE_OPENCV
    cv::setNumThreads(workers);
    // floodFill itself runs on one thread.
    fb::compare({"hole finding from the frame", "OpenCV extractChannel (parallel bands) + floodFill", workers, kSizes,
                 "< 1.0", 1},
                [&] { ours(std::size_t(workers)); }, [] { opencvFromFrame(); });
    cv::setNumThreads(1);
    fb::compare({"hole finding from the frame, one thread", "OpenCV extractChannel + floodFill", 1, kSizes, "< 1.0"},
                [] { ours(1); }, [] { opencvFromFrame(); });
    cv::setNumThreads(workers);
    cv::Mat plane = alphaPlane().clone();
    fb::compare({"hole finding (old setup: the reference is handed the alpha plane)",
                 "OpenCV floodFill alone, alpha made outside its timing", workers, kSizes, ""},
                [&] { ours(std::size_t(workers)); }, [&] { flood(plane); });
#else
    fb::absolute({"hole finding from the frame", "", workers, kSizes, ""}, [&] { ours(std::size_t(workers)); });
#endif
#if INKORA_HAVE_VIPS
    if (!inkora::bench::startVips(argv[0], workers))
        return 1;
    fb::compare({"hole finding from the frame", "libvips extract_band + draw_flood", workers, kSizes, ""},
                [&] { ours(std::size_t(workers)); }, [] { vipsFromFrame(); });
#endif
    return 0;
}
