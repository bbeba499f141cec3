// The image editor's Done: a 4000 × 3000 photo brought down to 2048 × 1536 at high
// quality, and a quarter turn with a flip of a 4096² picture, through the same call
// the editor makes (Helpers::editImage). Each runs interleaved next to libvips
// (resize / rot + flip) and OpenCV (resize INTER_AREA / transpose) on the same
// bytes at the same thread count (1: our drawing context renders on one thread).
// Prints the ratios and the PSNR of our result against OpenCV's.
// glib's headers come before Qt's, whose "signals" keyword they would trip over.
#ifdef INKORA_HAVE_VIPS
#include "VipsImages.h"
#endif

#include "Fair.h"
#include "platform/graphics/Image.h"
#include "ui/Helpers.h"

#include <QGuiApplication>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <string>

using namespace inkora;
using platform::Image;
using platform::ImagePtr;
using platform::PixelStorage;

namespace {

ImagePtr photo(int w, int h)
{
    auto px = PixelStorage::allocate(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = px->row(y) + x * 4;
            const double u = double(x) / w, v = double(y) / h;
            p[2] = std::uint8_t(127 + 120 * std::sin(u * 40 + v * 13));
            p[1] = std::uint8_t(127 + 120 * std::sin(v * 31 + 1));
            p[0] = std::uint8_t(127 + 120 * std::cos((u - v) * 23));
            p[3] = 255;
            if (((x / 37) + (y / 53)) % 7 == 0)
                p[0] = p[1] = p[2] = std::uint8_t((x * 13 + y * 7) & 0xff);
        }
    return Image::create(px);
}

cv::Mat wrap(const Image& image)
{
    return cv::Mat(image.pixelHeight(), image.pixelWidth(), CV_8UC4, const_cast<std::uint8_t*>(image.bytes()),
                   std::size_t(image.bytesPerRow()));
}

double psnr(const ImagePtr& ours, const cv::Mat& theirs)
{
    if (!ours || ours->pixelWidth() != theirs.cols || ours->pixelHeight() != theirs.rows)
        return 0;
    return cv::PSNR(wrap(*ours), theirs);
}

// OpenCV reports 361 dB for identical pictures.
std::string decibels(double p)
{
    return p > 300 ? std::string("identical") : std::to_string(p).substr(0, 5) + " dB";
}

std::string size(const ImagePtr& i)
{
    return i ? std::to_string(i->pixelWidth()) + "x" + std::to_string(i->pixelHeight()) : "none";
}

// The goal's reading: ours against whichever reference was faster.
[[maybe_unused]] void fasterLine(const char* what, const inkora::bench::Result& opencv,
                                 const inkora::bench::Result& vips)
{
    const bool cvFaster = opencv.referenceMs <= vips.referenceMs;
    std::printf("%s against the faster reference (%s): ratio %.2f\n", what, cvFaster ? "OpenCV" : "libvips",
                cvFaster ? opencv.ratio : vips.ratio);
}

#ifdef INKORA_HAVE_VIPS
// The picture's bytes as a libvips image; every call renders into memory.
struct Vips {
    VipsImage* in = nullptr;
    explicit Vips(const Image& image)
    {
        in = vips_image_new_from_memory(image.bytes(), std::size_t(image.bytesPerRow()) * image.pixelHeight(),
                                        image.pixelWidth(), image.pixelHeight(), 4, VIPS_FORMAT_UCHAR);
    }
    ~Vips() { g_object_unref(in); }
    static void sink(VipsImage* out)
    {
        if (!out)
            return;
        std::size_t len = 0;
        g_free(vips_image_write_to_memory(out, &len));
        g_object_unref(out);
    }
    void resize(double scale)
    {
        VipsImage* out = nullptr;
        vips_resize(in, &out, scale, nullptr);
        sink(out);
    }
    void turnAndFlip(VipsAngle angle)
    {
        VipsImage *turned = nullptr, *out = nullptr;
        if (vips_rot(in, &turned, angle, nullptr) == 0) {
            vips_flip(turned, &out, VIPS_DIRECTION_HORIZONTAL, nullptr);
            g_object_unref(turned);
        }
        sink(out);
    }
};
#endif

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    inkora::bench::rowsOnly(argc, argv);
    QGuiApplication app(argc, argv);
    cv::setNumThreads(1);
#ifdef INKORA_HAVE_VIPS
    if (!inkora::bench::startVips(argv[0], 1))
        return 1;
#endif
    namespace fb = inkora::bench;
    fb::Options opt;
    opt.maxBatch = 3;

    // Done on a photo: no crop or turn, only the size limit.
    {
        const ImagePtr big = photo(4000, 3000);
        const cv::Mat src = wrap(*big);
        cv::Mat ref;
        ImagePtr ours;
        const auto done = [&] {
            ours = Helpers::editImage(big, false, false, 0, QRectF(), QSizeF(1, 1), QSizeF(2048, 2048), QSizeF(0, 0),
                                      false);
        };
        // Each call makes a new picture, as the editor does (no output buffer reused).
        const auto opencv = [&] {
            ref.release();
            cv::resize(src, ref, cv::Size(2048, 1536), 0, 0, cv::INTER_AREA);
        };
        done();
        opencv();
        const std::string sizes = "4000x3000 -> " + size(ours) + ", PSNR vs OpenCV " + decibels(psnr(ours, ref));
        const fb::Result a =
            fb::compare({"editor Done resize", "OpenCV resize INTER_AREA", 1, sizes, "<= 1.5 of the faster"}, done,
                        opencv, opt);
#ifdef INKORA_HAVE_VIPS
        Vips vips(*big);
        const fb::Result b = fb::compare({"editor Done resize", "libvips resize", 1, sizes, "<= 1.5 of the faster"},
                                         done, [&] { vips.resize(2048.0 / 4000.0); }, opt);
        fasterLine("editor Done resize", a, b);
#endif
    }

    // A quarter turn and a flip of a square layer-sized picture.
    {
        const ImagePtr square = photo(4096, 4096);
        const cv::Mat src = wrap(*square);
        ImagePtr ours;
        const auto done = [&] {
            ours = Helpers::editImage(square, true, false, 90, QRectF(), QSizeF(1, 1), QSizeF(4096, 4096),
                                      QSizeF(0, 0), false);
        };
        done();
        // A clockwise quarter turn followed by a horizontal flip is a transpose: OpenCV's
        // fastest form of the same rearrangement, one pass into a new picture.
        cv::Mat ref;
        const auto opencv = [&] {
            ref.release();
            cv::transpose(src, ref);
        };
        opencv();
        const std::string sizes = "4096^2 -> " + size(ours) + ", PSNR vs OpenCV " + decibels(psnr(ours, ref));
        const fb::Result a = fb::compare(
            {"editor Done quarter turn + flip", "OpenCV transpose (rotate 90 + flip)", 1, sizes, "<= 1.5 of the faster"}, done, opencv,
            opt);
#ifdef INKORA_HAVE_VIPS
        Vips vips(*square);
        const fb::Result b =
            fb::compare({"editor Done quarter turn + flip", "libvips rot+flip", 1, sizes, "<= 1.5 of the faster"},
                        done, [&] { vips.turnAndFlip(VIPS_ANGLE_D90); }, opt);
        fasterLine("editor Done quarter turn + flip", a, b);
#endif
    }
    return 0;
}
