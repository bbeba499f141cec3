// Every effect of the table on one 2048² photo-like picture, each next to its closest
// reference operation run interleaved in the same process at the same thread count
// (our worker count, at most 8): both read the same premultiplied BGRA bytes and
// write a BGRA picture of the same size (the grey references expand back to four
// channels). OpenCV (cv::transform, cv::LUT, cvtColor, GaussianBlur, Sobel, filter2D, remap)
// and, per family, libvips (linear, colourspace, gaussblur, mapim). Prints the
// median times and ours ÷ reference. Then the preview sizes: every effect at
// 1024 × 768 and at 512², with the ratio to the same nearest OpenCV operation.
// glib's headers come before Qt's, whose "signals" keyword they would trip over.
#ifdef INKORA_HAVE_VIPS
#include <vips/vips.h>
#endif

#include "Fair.h"
#include "SyntheticPhoto.h"
#include "effects/CoreImageFilterWrapper.h"
#include "effects/GpuFilterWrapper.h"
#include "effects/ImageFilterInfo.h"
#include "platform/foundation/Dispatch.h"

#include <QGuiApplication>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace inkora;
using platform::Image;
using platform::ImagePtr;
using platform::PixelStorage;

namespace {

ImagePtr photo(int w, int h)
{
    return bench::syntheticPhoto(w, h);
}

double now()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Runner {
    ImageFilterPtr model;
    ImagePtr picture;
    void run()
    {
        if (auto gpu = std::dynamic_pointer_cast<GpuFilterWrapper>(model)) {
            gpu->setOutputSize(picture->size());
            GpuImagePicture source(picture);
            source.addTarget(gpu->filter());
            source.processImage();
            gpu->getFinalImage();
        } else if (auto ci = std::dynamic_pointer_cast<CoreImageFilterWrapper>(model)) {
            ci->getFinalImage();
        }
    }
};

Runner makeRunner(const ImageFilterInfo& info, const ImagePtr& picture)
{
    Runner r{info.createFilter(), picture};
    if (auto ci = std::dynamic_pointer_cast<CoreImageFilterWrapper>(r.model)) {
        ci->setOriginalImage(picture);
        ci->setImage(picture);
        ci->setImageSize(picture->size());
    }
    return r;
}

enum class Ref { Transform, Lut, Gray, Gauss, Sobel, Filter2D, Remap, RemapSwirl, Copy, Scale };

const char* refName(Ref r)
{
    switch (r) {
    case Ref::Transform: return "cv::transform";
    case Ref::Lut: return "cv::LUT";
    case Ref::Gray: return "cvtColor";
    case Ref::Gauss: return "GaussianBlur 9";
    case Ref::Sobel: return "cvtColor+Sobel";
    case Ref::Filter2D: return "filter2D 3x3";
    case Ref::Remap: return "cv::remap";
    case Ref::RemapSwirl: return "cv::remap swirl";
    case Ref::Copy: return "Mat::copyTo";
    case Ref::Scale: return "Mat::convertTo";
    }
    return "";
}

Ref refFor(int record)
{
    switch (record) {
    case 0: return Ref::Copy;
    case 3: return Ref::Scale;
    case 1: case 2: case 4: case 5: case 15: case 18: case 20: case 27: return Ref::Transform;
    case 9: return Ref::Gauss;
    case 7: case 13: case 14: return Ref::Sobel;
    case 10: case 12: case 32: return Ref::Filter2D;
    case 6: return Ref::RemapSwirl;
    case 8: case 28: case 29: case 30: case 31: case 33: return Ref::Remap;
    default: return Ref::Lut;
    }
}

struct OpenCvRef {
    cv::Mat src, dst, gray, gx, gy, lut, mapX, mapY, swirlX, swirlY, tmp;
    cv::Matx34f m{0.3f, 0.5f, 0.2f, 0, 0.3f, 0.6f, 0.1f, 0, 0.2f, 0.4f, 0.1f, 0};
    cv::Mat k3 = (cv::Mat_<float>(3, 3) << 0, -1, 0, -1, 5, -1, 0, -1, 0);
    explicit OpenCvRef(const Image& image)
    {
        src = cv::Mat(image.pixelHeight(), image.pixelWidth(), CV_8UC4, const_cast<std::uint8_t*>(image.bytes()),
                      std::size_t(image.bytesPerRow()));
        lut = cv::Mat(1, 256, CV_8U);
        for (int i = 0; i < 256; ++i)
            lut.at<uchar>(i) = cv::saturate_cast<uchar>(std::pow(i / 255.0, 1.4) * 255);
        mapX.create(src.size(), CV_32F);
        mapY.create(src.size(), CV_32F);
        // The swirl effect's own mapping at its start values (radius 0.5 around the
        // middle, angle −0.33): the same source reads as ours.
        swirlX.create(src.size(), CV_32F);
        swirlY.create(src.size(), CV_32F);
        const double ar = double(src.rows) / src.cols;
        for (int y = 0; y < src.rows; ++y)
            for (int x = 0; x < src.cols; ++x) {
                const double tx = (x + 0.5) / src.cols, ty = (y + 0.5) / src.rows;
                const double dx = tx - 0.5, dy = (ty - 0.5) * ar, d = std::hypot(dx, dy);
                double sx = tx, sy = ty;
                if (d < 0.5) {
                    const double t = std::pow((0.5 - d) / 0.5, 2) * -0.33 * 8;
                    sx = 0.5 + dx * std::cos(t) - dy * std::sin(t);
                    sy = 0.5 + (dx * std::sin(t) + dy * std::cos(t)) / ar;
                }
                swirlX.at<float>(y, x) = float(sx * src.cols - 0.5);
                swirlY.at<float>(y, x) = float(sy * src.rows - 0.5);
            }
        for (int y = 0; y < src.rows; ++y)
            for (int x = 0; x < src.cols; ++x) {
                const double dx = x - src.cols / 2.0, dy = y - src.rows / 2.0, a = 0.3 * std::exp(-std::hypot(dx, dy) / 400);
                mapX.at<float>(y, x) = float(src.cols / 2.0 + dx * std::cos(a) - dy * std::sin(a));
                mapY.at<float>(y, x) = float(src.rows / 2.0 + dx * std::sin(a) + dy * std::cos(a));
            }
    }
    void run(Ref r)
    {
        switch (r) {
        case Ref::Transform: {
            cv::Mat bgr;
            cv::transform(src, dst, cv::Matx44f(0.3f, 0.5f, 0.2f, 0, 0.3f, 0.6f, 0.1f, 0, 0.2f, 0.4f, 0.1f, 0, 0, 0, 0, 1));
            break;
        }
        case Ref::Lut: cv::LUT(src, lut, dst); break;
        case Ref::Gray:
        cv::cvtColor(src, gray, cv::COLOR_BGRA2GRAY);
        cv::cvtColor(gray, dst, cv::COLOR_GRAY2BGRA);
        break;
        case Ref::Gauss: cv::GaussianBlur(src, dst, cv::Size(9, 9), 2.0); break;
        case Ref::Sobel:
            cv::cvtColor(src, gray, cv::COLOR_BGRA2GRAY);
            cv::Sobel(gray, gx, CV_32F, 1, 0);
            cv::Sobel(gray, gy, CV_32F, 0, 1);
            cv::magnitude(gx, gy, tmp);
            tmp.convertTo(gray, CV_8U);
            cv::cvtColor(gray, dst, cv::COLOR_GRAY2BGRA);
            break;
        case Ref::Filter2D: cv::filter2D(src, dst, -1, k3); break;
        case Ref::Remap: cv::remap(src, dst, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE); break;
        case Ref::RemapSwirl: cv::remap(src, dst, swirlX, swirlY, cv::INTER_LINEAR, cv::BORDER_REPLICATE); break;
        case Ref::Copy: src.copyTo(dst); break;
        case Ref::Scale: src.convertTo(dst, -1, 0.5); break;
        }
    }
};

#ifdef INKORA_HAVE_VIPS
struct VipsRef {
    VipsImage* in = nullptr;
    VipsImage* srgb = nullptr;
    VipsImage* index = nullptr;
    std::vector<float> map;
    explicit VipsRef(const Image& image)
    {
        in = vips_image_new_from_memory(image.bytes(), image.pixels()->byteCount(), image.pixelWidth(),
                                        image.pixelHeight(), 4, VIPS_FORMAT_UCHAR);
        vips_copy(in, &srgb, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr);
        const int w = image.pixelWidth(), h = image.pixelHeight();
        map.resize(std::size_t(w) * h * 2);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double dx = x - w / 2.0, dy = y - h / 2.0, a = 0.3 * std::exp(-std::hypot(dx, dy) / 400);
                map[(std::size_t(y) * w + x) * 2] = float(w / 2.0 + dx * std::cos(a) - dy * std::sin(a));
                map[(std::size_t(y) * w + x) * 2 + 1] = float(h / 2.0 + dx * std::sin(a) + dy * std::cos(a));
            }
        index = vips_image_new_from_memory(map.data(), map.size() * sizeof(float), w, h, 2, VIPS_FORMAT_FLOAT);
    }
    ~VipsRef()
    {
        g_object_unref(index);
        g_object_unref(srgb);
        g_object_unref(in);
    }
    static void sink(VipsImage* out)
    {
        std::size_t len = 0;
        void* mem = vips_image_write_to_memory(out, &len);
        g_free(mem);
        g_object_unref(out);
    }
    // "linear", "colourspace", "gaussblur", "mapim"
    void run(int which)
    {
        VipsImage* out = nullptr;
        if (which == 0) {
            vips_linear1(in, &out, 1.4, -20.0, "uchar", TRUE, nullptr);
        } else if (which == 1) {
            VipsImage* grey = nullptr;
            if (vips_colourspace(srgb, &grey, VIPS_INTERPRETATION_B_W, nullptr) == 0) {
                vips_colourspace(grey, &out, VIPS_INTERPRETATION_sRGB, nullptr);
                g_object_unref(grey);
            }
        } else if (which == 2) {
            vips_gaussblur(in, &out, 2.0, "precision", VIPS_PRECISION_INTEGER, nullptr);
        } else {
            vips_mapim(in, &out, index, nullptr);
        }
        if (out)
            sink(out);
    }
};
#endif

// The goal of a row: point filters and the Gaussian and Sobel families at most 1.5×
// their reference, distortions at most 2× cv::remap; none for the oil (Kuwahara)
// look, which no library does alike.
const char* goalFor(int record, Ref ref)
{
    if (record == 12)
        return "";
    return ref == Ref::Remap || ref == Ref::RemapSwirl ? "<= 2.0" : "<= 1.5";
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const bool rowsOnly = inkora::bench::rowsOnly(argc, argv);
    // Further arguments pick the effects to run by a part of their caption (all by default).
    std::vector<std::string> only(argv + 1, argv + argc);
    auto picked = [&](const char* caption) {
        return only.empty() || std::any_of(only.begin(), only.end(), [&](const std::string& o) {
                   return std::string(caption).find(o) != std::string::npos;
               });
    };
    QGuiApplication app(argc, argv);
    const int threads = int(platform::Dispatch::workerCount(8));
    cv::setNumThreads(threads);
#ifdef INKORA_HAVE_VIPS
    if (VIPS_INIT(argv[0]))
        return 1;
    vips_concurrency_set(threads);
    vips_cache_set_max(0);
#endif
    const auto records = ImageFilterInfo::allFilters();
    const int reps = 5;

    std::printf("2048 x 2048, interleaved rows, %d threads\n", threads);
    const ImagePtr big = photo(2048, 2048);
    OpenCvRef cvBig(*big);
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (!picked(records[i].caption))
            continue;
        Runner r = makeRunner(records[i], big);
        const Ref ref = refFor(int(i));
        inkora::bench::compare({std::string("effect ") + records[i].caption, refName(ref), threads, "2048^2",
                                goalFor(int(i), ref)},
                               [&] { r.run(); }, [&] { cvBig.run(ref); });
    }
#ifdef INKORA_HAVE_VIPS
    {
        VipsRef vips(*big);
        struct Family {
            const char* name;
            int record;
            int op;
            const char* ref;
            const char* goal;
        } families[] = {{"point (contrast)", 17, 0, "vips_linear", "<= 1.5"},
                        {"grey", 15, 1, "vips_colourspace", "<= 1.5"},
                        {"Gaussian (blur)", 9, 2, "vips_gaussblur", "<= 1.5"},
                        {"distortion (swirl)", 6, 3, "vips_mapim", "<= 2.0"}};
        std::printf("\nper family against libvips\n");
        for (const Family& f : families) {
            if (!picked(records[std::size_t(f.record)].caption))
                continue;
            Runner r = makeRunner(records[std::size_t(f.record)], big);
            inkora::bench::compare({std::string("effect ") + f.name, f.ref, threads, "2048^2", f.goal}, [&] { r.run(); },
                                   [&] { vips.run(f.op); });
        }
    }
#else
    std::printf("\nlibvips not found: its rows are skipped\n");
#endif
    if (rowsOnly)
        return 0;

    for (QSize size : {QSize(1024, 768), QSize(512, 512)}) {
        const double goal = size.width() == 1024 ? 30 : 10;
        std::printf("\npreview %d x %d (goal under %.0f ms)\n", size.width(), size.height(), goal);
        const ImagePtr small = photo(size.width(), size.height());
        OpenCvRef cvSmall(*small);
        int over = 0;
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (!picked(records[i].caption))
                continue;
            Runner r = makeRunner(records[i], small);
            const Ref ref = refFor(int(i));
            std::vector<double> ours, theirs;
            r.run();
            for (int k = 0; k < reps; ++k) {
                double t = now();
                r.run();
                ours.push_back(now() - t);
                t = now();
                cvSmall.run(ref);
                theirs.push_back(now() - t);
            }
            const bool ok = median(ours) < goal;
            over += !ok;
            std::printf("%-22s %9.2f  %-16s %9.2f %7.2f %s\n", records[i].caption, median(ours), refName(ref),
                        median(theirs), median(ours) / median(theirs), ok ? "" : "over");
        }
        std::printf("%d effects over the goal\n", over);
    }
    return 0;
}
