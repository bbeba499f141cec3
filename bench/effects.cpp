// Every effect of the table on one 2048² photo-like picture, each next to its closest
// reference operation run interleaved in the same process at the same thread count
// (our worker count, at most 8): both read the same premultiplied BGRA bytes and
// write a BGRA picture of the same size (the grey references expand back to four
// channels). OpenCV (cv::transform, cv::LUT, cvtColor, GaussianBlur, Sobel, filter2D, remap)
// and, per family, libvips (linear, colourspace, gaussblur, mapim). Prints the
// median times and ours ÷ reference. The rows whose nearest operation does only
// part of our work (cv::remap on a map made beforehand, cv::LUT without a colour
// cube) are followed by a "(same work)" row: the swirl, bulge, sphere and stretch
// maps, the pixelate and polka dot cell patterns and the vignette's weights made by
// OpenCV operations inside the timing, and the looks' trilinear cube lookup
// composed of OpenCV operations, each with the worst
// difference of its output from ours. The distortions' goals stand on the single
// cv::remap pass, their many-pass same-work rows being for information. Then the preview sizes: every effect at
// 1024 × 768 and at 512², with the ratio to the same nearest OpenCV operation.
// Arguments after the options pick effects by a part of their caption.
// glib's headers come before Qt's, whose "signals" keyword they would trip over.
#ifdef INKORA_HAVE_VIPS
#include <vips/vips.h>
#endif

#include "Fair.h"
#include "SyntheticPhoto.h"
#include "effects/CoreImageFilterWrapper.h"
#include "effects/EffectKernels.h"
#include "effects/GpuFilterWrapper.h"
#include "effects/ImageFilterInfo.h"
#include "platform/foundation/Dispatch.h"

#include <QGuiApplication>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/foundation/Paths.h"

#include <QImage>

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
    ImagePtr last; // the latest output
    void run()
    {
        if (auto gpu = std::dynamic_pointer_cast<GpuFilterWrapper>(model)) {
            gpu->setOutputSize(picture->size());
            GpuImagePicture source(picture);
            source.addTarget(gpu->filter());
            source.processImage();
            last = gpu->getFinalImage();
        } else if (auto ci = std::dynamic_pointer_cast<CoreImageFilterWrapper>(model)) {
            last = ci->getFinalImage();
        }
    }
};

Runner makeRunner(const ImageFilterInfo& info, const ImagePtr& picture)
{
    Runner r{info.createFilter(), picture, nullptr};
    if (auto ci = std::dynamic_pointer_cast<CoreImageFilterWrapper>(r.model)) {
        ci->setOriginalImage(picture);
        ci->setImage(picture);
        ci->setImageSize(picture->size());
    }
    return r;
}

enum class Ref {
    Transform, Lut, LutLook, Gray, Gauss, Sobel, Filter2D, Remap, RemapSwirl, Copy, Scale,
    // The same work as ours in OpenCV operations (the map or weights made inside the
    // timing), in row stripes over the same thread count.
    SwirlOps, BulgeOps, SphereOps, VignetteOps, LookupOps, StretchOps, PixelateOps, PolkaDotOps
};

const char* refName(Ref r)
{
    switch (r) {
    case Ref::Transform: return "cv::transform 4x4, in stripes";
    case Ref::Lut: return "cv::LUT";
    case Ref::LutLook: return "cv::LUT, no cube";
    case Ref::Gray: return "cvtColor";
    case Ref::Gauss: return "GaussianBlur 9";
    case Ref::Sobel: return "cvtColor+Sobel";
    case Ref::Filter2D: return "filter2D 3x3, in stripes";
    case Ref::Remap: return "cv::remap, map ready";
    case Ref::RemapSwirl: return "cv::remap swirl, map ready";
    case Ref::Copy: return "Mat::copyTo, in stripes";
    case Ref::Scale: return "Mat::convertTo, in stripes";
    case Ref::SwirlOps: return "cv ops swirl map + remap";
    case Ref::BulgeOps: return "cv ops bulge map + remap";
    case Ref::SphereOps: return "cv ops sphere map + remap";
    case Ref::VignetteOps: return "cv ops weights + blendLinear";
    case Ref::LookupOps: return "cv ops trilinear (LUT, 2 remaps, blendLinear)";
    case Ref::StretchOps: return "cv ops stretch axes + repeat + remap";
    case Ref::PixelateOps: return "cv ops cell maps + circle + remap nearest";
    case Ref::PolkaDotOps: return "cv ops cell maps + dots + remap nearest";
    }
    return "";
}

Ref refFor(int record)
{
    switch (record) {
    case 0: return Ref::Copy;
    case 3: return Ref::Scale;
    // Colour and RGB set each channel from its own value alone: a table per channel
    // does their work, as cv::LUT does.
    case 1: case 27: return Ref::Lut;
    case 2: case 4: case 5: case 15: case 18: case 20: return Ref::Transform;
    case 9: return Ref::Gauss;
    case 7: case 13: case 14: return Ref::Sobel;
    case 10: case 12: case 32: return Ref::Filter2D;
    case 6: return Ref::RemapSwirl;
    case 8: case 28: case 29: case 30: case 31: case 33: return Ref::Remap;
    case 23: case 24: case 25: return Ref::LutLook;
    default: return Ref::Lut;
    }
}

struct OpenCvRef {
    cv::Mat src, dst, gray, gx, gy, lut, mapX, mapY, swirlX, swirlY, tmp;
    int threads = 1;
    cv::Matx34f m{0.3f, 0.5f, 0.2f, 0, 0.3f, 0.6f, 0.1f, 0, 0.2f, 0.4f, 0.1f, 0};
    cv::Mat k3 = (cv::Mat_<float>(3, 3) << 0, -1, 0, -1, 5, -1, 0, -1, 0);
    OpenCvRef(const Image& image, int threadCount) : threads(threadCount)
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
    // cv::transform, copyTo, convertTo and filter2D run on one thread whatever
    // cv::setNumThreads says: they run in row stripes over our thread count (filter2D
    // on a stripe reads its neighbours' rows, as on the whole).
    template <class F>
    void stripes(F fn)
    {
        dst.create(src.size(), src.type());
        cv::parallel_for_(cv::Range(0, threads), [&](const cv::Range& r) {
            for (int i = r.start; i < r.end; ++i) {
                const cv::Range rows(src.rows * i / threads, src.rows * (i + 1) / threads);
                cv::Mat out = dst.rowRange(rows);
                fn(src.rowRange(rows), out);
            }
        }, threads);
    }
    void run(Ref r)
    {
        switch (r) {
        case Ref::Transform:
            stripes([](const cv::Mat& in, cv::Mat& out) {
                cv::transform(in, out,
                              cv::Matx44f(0.3f, 0.5f, 0.2f, 0, 0.3f, 0.6f, 0.1f, 0, 0.2f, 0.4f, 0.1f, 0, 0, 0, 0, 1));
            });
            break;
        case Ref::Lut:
        case Ref::LutLook: cv::LUT(src, lut, dst); break;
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
        case Ref::Filter2D:
            stripes([this](const cv::Mat& in, cv::Mat& out) { cv::filter2D(in, out, -1, k3); });
            break;
        case Ref::Remap: cv::remap(src, dst, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE); break;
        case Ref::RemapSwirl: cv::remap(src, dst, swirlX, swirlY, cv::INTER_LINEAR, cv::BORDER_REPLICATE); break;
        case Ref::Copy:
            stripes([](const cv::Mat& in, cv::Mat& out) { in.copyTo(out); });
            break;
        case Ref::Scale:
            stripes([](const cv::Mat& in, cv::Mat& out) { in.convertTo(out, -1, 0.5); });
            break;
        default: break;
        }
    }
};

// The reference doing the same work as one of our kernels in OpenCV operations: the
// distortion's map or the vignette's weights made inside the timing (from the
// pixels' texture coordinates, which no parameter changes and so are made once),
// and the look's trilinear lookup in the cube of the same lookup picture: per
// channel tables (cv::LUT) give the positions in the picture's two blue tiles, two
// bilinear cv::remap reads and a cv::blendLinear between them. OpenCV runs most of
// these element-wise operations on one thread, so the work runs in row stripes over
// the same thread count as ours. Parameters: each effect's start values.
struct SameWorkRef {
    cv::Mat src, dst, tx, ty, px, py, mapX, mapY, s0, s1, colour;
    cv::Mat f[10];
    cv::Mat planes[4];
    cv::Mat look[3];
    cv::Mat lutAxis, lutTile[4], lutUpper, lutLower;
    int threads;
    SameWorkRef(const Image& image, int threadCount) : threads(threadCount)
    {
        src = cv::Mat(image.pixelHeight(), image.pixelWidth(), CV_8UC4, const_cast<std::uint8_t*>(image.bytes()),
                      std::size_t(image.bytesPerRow()));
        dst.create(src.size(), CV_8UC4);
        s0.create(src.size(), CV_8UC4);
        s1.create(src.size(), CV_8UC4);
        colour.create(src.size(), CV_8UC4);
        for (cv::Mat* m : {&tx, &ty, &px, &py, &mapX, &mapY})
            m->create(src.size(), CV_32F);
        for (cv::Mat& m : f)
            m.create(src.size(), CV_32F);
        for (cv::Mat& m : planes)
            m.create(src.size(), CV_8U);
        for (int y = 0; y < src.rows; ++y)
            for (int x = 0; x < src.cols; ++x) {
                tx.at<float>(y, x) = float((x + 0.5) / src.cols);
                ty.at<float>(y, x) = float((y + 0.5) / src.rows);
                px.at<float>(y, x) = float(x);
                py.at<float>(y, x) = float(y);
            }
        const GpuFilterKind kinds[3] = {GpuFilterKind::LookupBrisolde, GpuFilterKind::LookupNovelune,
                                        GpuFilterKind::LookupElegance};
        for (int i = 0; i < 3; ++i) {
            QImage img(platform::Paths::join(platform::Paths::resources(), EffectKernels::lookupFileName(kinds[i])));
            img = img.convertToFormat(QImage::Format_RGB32); // B, G, R, 255 in memory
            look[i] = cv::Mat(img.height(), img.width(), CV_8UC4, img.bits(), std::size_t(img.bytesPerLine())).clone();
        }
        // Per channel byte: the position along the cube's axis (red across a tile,
        // green down it), and for blue the corners of its lower and upper tile and
        // their weights.
        lutAxis.create(1, 256, CV_32F);
        for (cv::Mat& m : lutTile)
            m.create(1, 256, CV_32F);
        lutUpper.create(1, 256, CV_32F);
        lutLower.create(1, 256, CV_32F);
        for (int v = 0; v < 256; ++v) {
            const float fv = std::min(1.f, v / 255.f) * 63.f;
            const int i0 = std::min(int(fv), 62);
            lutAxis.at<float>(v) = fv;
            lutTile[0].at<float>(v) = float((i0 % 8) * 64);
            lutTile[1].at<float>(v) = float((i0 / 8) * 64);
            lutTile[2].at<float>(v) = float(((i0 + 1) % 8) * 64);
            lutTile[3].at<float>(v) = float(((i0 + 1) / 8) * 64);
            lutUpper.at<float>(v) = fv - float(i0);
            lutLower.at<float>(v) = 1.f - (fv - float(i0));
        }
    }
    template <class F>
    void stripes(F fn)
    {
        cv::parallel_for_(cv::Range(0, threads), [&](const cv::Range& r) {
            for (int i = r.start; i < r.end; ++i)
                fn(cv::Range(src.rows * i / threads, src.rows * (i + 1) / threads));
        }, threads);
    }
    // The offsets from the centre (0.5, 0.5), down aspect-corrected when asked.
    void offsets(const cv::Range& R, cv::Mat& dx, cv::Mat& dy, bool aspect) const
    {
        const double ar = aspect ? double(src.rows) / src.cols : 1.0;
        cv::subtract(tx.rowRange(R), cv::Scalar(0.5), dx);
        ty.rowRange(R).convertTo(dy, CV_32F, ar, -0.5 * ar);
    }
    // The stretch's mapping of one axis (centre 0.5) over texture coordinates t, in
    // pixel positions of an axis of n texels: m = 2t − 1, m × (½ + ½ smoothstep(¼, ½, |m|)).
    static void stretchAxis(const cv::Mat& t, cv::Mat& pos, double n)
    {
        cv::Mat m, a, k, b;
        t.convertTo(m, CV_32F, 2.0, -1.0);
        a = cv::abs(m);
        a.convertTo(a, CV_32F, 4.0, -1.0);
        cv::max(a, 0.0, a);
        cv::min(a, 1.0, a);
        a.convertTo(b, CV_32F, -2.0, 3.0);
        cv::multiply(a, a, k);
        cv::multiply(k, b, k);
        k.convertTo(k, CV_32F, 0.5, 0.5);
        cv::multiply(m, k, pos, 0.5 * n);
        pos.convertTo(pos, CV_32F, 1.0, 0.5 * n - 0.5);
    }
    // The cells of width `cell` (texture units) over texture coordinates t: the index
    // of the texel at each cell's centre, as whole-number positions, and the offset of
    // t from that centre.
    static void cellAxis(const cv::Mat& t, double cell, double n, cv::Mat& index, cv::Mat& offset)
    {
        cv::Mat q, k, centre;
        t.convertTo(q, CV_32F, 1.0 / cell, -0.5);
        q.convertTo(k, CV_32S); // rounded: the cell's number
        k.convertTo(centre, CV_32F, cell, 0.5 * cell);
        cv::subtract(t, centre, offset);
        centre.convertTo(q, CV_32F, n, -0.5);
        q.convertTo(k, CV_32S);
        cv::min(k, int(n) - 1, k);
        k.convertTo(index, CV_32F);
    }
    // Source texture offsets (ox, oy) → the maps, then the bilinear read.
    void toMapsAndRemap(const cv::Range& R, const cv::Mat& ox, const cv::Mat& oy)
    {
        const double w = src.cols, h = src.rows, ar = h / w;
        cv::Mat mx = mapX.rowRange(R), my = mapY.rowRange(R), out = dst.rowRange(R);
        ox.convertTo(mx, CV_32F, w, 0.5 * w - 0.5);
        oy.convertTo(my, CV_32F, h / ar, 0.5 * h - 0.5);
        cv::remap(src, out, mx, my, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    }
    void run(Ref ref, int record)
    {
        stripes([&](const cv::Range& R) {
            cv::Mat t[10];
            for (int i = 0; i < 10; ++i)
                t[i] = f[i].rowRange(R);
            cv::Mat &dx = t[0], &dy = t[1], &d = t[2], &a = t[3], &b = t[4], &k = t[5];
            switch (ref) {
            case Ref::SwirlOps: {
                // turn = (max(radius − dist, 0) / radius)² × angle × 8, radius 0.5, angle −0.33
                offsets(R, dx, dy, true);
                cv::magnitude(dx, dy, d);
                d.convertTo(k, CV_32F, -1.0 / 0.5, 1.0);
                cv::max(k, 0.0, k);
                cv::multiply(k, k, k, -0.33 * 8);
                cv::Mat &c = t[6], &sn = t[7];
                cv::polarToCart(cv::Mat(), k, c, sn);
                cv::multiply(dx, c, a);
                cv::multiply(dy, sn, b);
                cv::subtract(a, b, a);
                cv::multiply(dx, sn, b);
                cv::multiply(dy, c, t[8]);
                cv::add(b, t[8], b);
                toMapsAndRemap(R, a, b);
                break;
            }
            case Ref::BulgeOps: {
                // percent = (1 − max(radius − dist, 0) / radius × scale)², radius 0.25, scale 0.5
                offsets(R, dx, dy, true);
                cv::magnitude(dx, dy, d);
                d.convertTo(k, CV_32F, -1.0 / 0.25, 1.0);
                cv::max(k, 0.0, k);
                k.convertTo(k, CV_32F, -0.5, 1.0);
                cv::multiply(k, k, k);
                cv::multiply(dx, k, a);
                cv::multiply(dy, k, b);
                toMapsAndRemap(R, a, b);
                break;
            }
            case Ref::SphereOps: {
                // radius 0.25, refractive index 0.71: depth = r √(1 − (d / r)²),
                // n = (dx, dy, depth) / len, refract((0, 0, −1), n, eta), outside the
                // circle the pixel itself
                const double r = 0.25, eta = 0.71;
                offsets(R, dx, dy, true);
                cv::magnitude(dx, dy, d);
                cv::multiply(d, d, a);                     // d²
                a.convertTo(k, CV_32F, -1.0 / (r * r), 1.0);
                cv::max(k, 0.0, k);
                cv::sqrt(k, k);
                k.convertTo(k, CV_32F, r);                 // depth
                cv::multiply(k, k, b);
                cv::add(a, b, b);
                cv::sqrt(b, b);                            // len
                cv::divide(k, b, k);                       // nz
                cv::multiply(k, k, a);
                a.convertTo(a, CV_32F, eta * eta, 1.0 - eta * eta);
                cv::max(a, 0.0, a);
                cv::sqrt(a, a);
                cv::scaleAdd(k, -eta, a, a);               // f = eta × (−nz) + √k
                cv::divide(a, b, a);                       // f / len
                cv::Mat mx = mapX.rowRange(R), my = mapY.rowRange(R), out = dst.rowRange(R), mask;
                const double w = src.cols, h = src.rows;
                cv::multiply(dx, a, b);
                b.convertTo(mx, CV_32F, -0.5 * w, 0.5 * w - 0.5);
                cv::multiply(dy, a, b);
                b.convertTo(my, CV_32F, -0.5 * h, 0.5 * h - 0.5);
                cv::compare(d, r, mask, cv::CMP_GE);
                px.rowRange(R).copyTo(mx, mask);
                py.rowRange(R).copyTo(my, mask);
                cv::remap(src, out, mx, my, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
                break;
            }
            case Ref::VignetteOps: {
                // k = smoothstep(0.3, 0.75, dist), the colour black mixed in by k
                offsets(R, dx, dy, false);
                cv::magnitude(dx, dy, d);
                d.convertTo(a, CV_32F, 1.0 / 0.45, -0.3 / 0.45);
                cv::max(a, 0.0, a);
                cv::min(a, 1.0, a);
                a.convertTo(b, CV_32F, -2.0, 3.0);
                cv::multiply(a, a, k);
                cv::multiply(k, b, k);
                k.convertTo(b, CV_32F, -1.0, 1.0);
                cv::Mat c = colour.rowRange(R), out = dst.rowRange(R);
                c.setTo(cv::Scalar(0, 0, 0, 255));
                cv::blendLinear(src.rowRange(R), c, b, k, out);
                break;
            }
            case Ref::LookupOps: {
                cv::Mat pl[4] = {planes[0].rowRange(R), planes[1].rowRange(R), planes[2].rowRange(R),
                                 planes[3].rowRange(R)};
                const cv::Mat in = src.rowRange(R);
                cv::split(in, pl);
                cv::Mat &xr = t[0], &yg = t[1], &x0 = t[2], &y0 = t[3], &x1 = t[4], &y1 = t[5];
                cv::LUT(pl[2], lutAxis, xr);
                cv::LUT(pl[1], lutAxis, yg);
                cv::LUT(pl[0], lutTile[0], x0);
                cv::add(x0, xr, x0);
                cv::LUT(pl[0], lutTile[1], y0);
                cv::add(y0, yg, y0);
                cv::LUT(pl[0], lutTile[2], x1);
                cv::add(x1, xr, x1);
                cv::LUT(pl[0], lutTile[3], y1);
                cv::add(y1, yg, y1);
                const cv::Mat& cube = look[record - 23];
                cv::Mat lower = s0.rowRange(R), upper = s1.rowRange(R), out = dst.rowRange(R);
                cv::remap(cube, lower, x0, y0, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
                cv::remap(cube, upper, x1, y1, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
                cv::LUT(pl[0], lutLower, t[6]);
                cv::LUT(pl[0], lutUpper, t[7]);
                cv::blendLinear(lower, upper, t[6], t[7], out);
                const int alpha[2] = {3, 3};
                cv::mixChannels(&in, 1, &out, 1, alpha, 1);
                break;
            }
            case Ref::StretchOps: {
                // each axis on its own (centre 0.5): a row of column positions and a
                // column of row positions, repeated into the maps
                cv::Mat across, down, mx = mapX.rowRange(R), my = mapY.rowRange(R), out = dst.rowRange(R);
                stretchAxis(tx.row(0), across, src.cols);
                stretchAxis(ty.col(0).rowRange(R), down, src.rows);
                cv::repeat(across, R.size(), 1, mx);
                cv::repeat(down, 1, src.cols, my);
                cv::remap(src, out, mx, my, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
                break;
            }
            case Ref::PixelateOps: {
                // cells 0.05 wide, inside the circle of radius 0.25 around the middle the
                // texel at the cell's centre, outside it the pixel itself
                const double cell = 0.05, ar = double(src.rows) / src.cols;
                cv::Mat ix, iy, ox, oy, mask, mx = mapX.rowRange(R), my = mapY.rowRange(R), out = dst.rowRange(R);
                cellAxis(tx.row(0), cell, src.cols, ix, ox);
                cellAxis(ty.col(0).rowRange(R), cell / ar, src.rows, iy, oy);
                cv::repeat(ix, R.size(), 1, mx);
                cv::repeat(iy, 1, src.cols, my);
                offsets(R, dx, dy, true);
                cv::magnitude(dx, dy, d);
                cv::compare(d, 0.25, mask, cv::CMP_GE);
                px.rowRange(R).copyTo(mx, mask);
                py.rowRange(R).copyTo(my, mask);
                cv::remap(src, out, mx, my, cv::INTER_NEAREST, cv::BORDER_REPLICATE);
                break;
            }
            case Ref::PolkaDotOps: {
                // cells 0.05 wide, dots of radius 0.05 × 0.5 × 0.9 around their centres
                // in the colour of the texel there, black between them, each pixel's
                // own alpha (the photo is opaque, so its straight colour is its bytes)
                const double cell = 0.05, ar = double(src.rows) / src.cols, dot = cell * 0.5 * 0.9;
                cv::Mat ix, iy, ox, oy, mask, mx = mapX.rowRange(R), my = mapY.rowRange(R), out = dst.rowRange(R);
                cellAxis(tx.row(0), cell, src.cols, ix, ox);
                cellAxis(ty.col(0).rowRange(R), cell / ar, src.rows, iy, oy);
                cv::repeat(ix, R.size(), 1, mx);
                cv::repeat(iy, 1, src.cols, my);
                cv::multiply(ox, ox, ox);
                cv::multiply(oy, oy, oy, ar * ar);
                cv::repeat(ox, R.size(), 1, a);
                cv::repeat(oy, 1, src.cols, b);
                cv::add(a, b, d);
                cv::sqrt(d, d);
                cv::compare(d, dot, mask, cv::CMP_GT);
                cv::remap(src, out, mx, my, cv::INTER_NEAREST, cv::BORDER_REPLICATE);
                out.setTo(cv::Scalar(0, 0, 0, 0), mask);
                const cv::Mat in = src.rowRange(R);
                const int alpha[2] = {3, 3};
                cv::mixChannels(&in, 1, &out, 1, alpha, 1);
                break;
            }
            default: break;
            }
        });
    }
};

// The same-work reference of a record, if it has one.
bool sameWorkFor(int record, Ref& ref)
{
    switch (record) {
    case 6: ref = Ref::SwirlOps; return true;
    case 8: ref = Ref::VignetteOps; return true;
    case 28: ref = Ref::BulgeOps; return true;
    case 29: ref = Ref::SphereOps; return true;
    case 23: case 24: case 25: ref = Ref::LookupOps; return true;
    case 15: ref = Ref::Gray; return true;
    case 30: ref = Ref::StretchOps; return true;
    case 31: ref = Ref::PixelateOps; return true;
    case 33: ref = Ref::PolkaDotOps; return true;
    default: return false;
    }
}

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
    return ref == Ref::Remap || ref == Ref::RemapSwirl || ref == Ref::SwirlOps || ref == Ref::BulgeOps ||
                   ref == Ref::SphereOps || ref == Ref::VignetteOps || ref == Ref::StretchOps ||
                   ref == Ref::PixelateOps || ref == Ref::PolkaDotOps
               ? "<= 2.0"
               : "<= 1.5";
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

    std::printf("2048 x 2048, interleaved rows, %d threads (OpenCV %d threads, cv::getNumThreads)\n", threads,
                cv::getNumThreads());
    const ImagePtr big = photo(2048, 2048);
    OpenCvRef cvBig(*big, threads);
    SameWorkRef sameBig(*big, threads);
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (!picked(records[i].caption))
            continue;
        Runner r = makeRunner(records[i], big);
        const Ref ref = refFor(int(i));
        Ref same;
        const bool hasSame = sameWorkFor(int(i), same);
        // The distortions' goal stands on the one cv::remap pass (its map made
        // beforehand, so it does less than ours); their same-work rows, many OpenCV
        // passes over float maps, are for information. The looks' and the grey's
        // goals stay on their same-work rows (cvtColor is one library call; no library
        // call does a cube lookup), and their nearest rows are for information.
        const bool goalOnNearest = hasSame && (ref == Ref::Remap || ref == Ref::RemapSwirl);
        inkora::bench::compare({std::string("effect ") + records[i].caption +
                                    (hasSame && !goalOnNearest ? " (reference does other work)"
                                     : goalOnNearest       ? " (reference: one pass, map made beforehand)"
                                                           : ""),
                                refName(ref), threads, "2048^2",
                                !hasSame || goalOnNearest ? goalFor(int(i), ref) : ""},
                               [&] { r.run(); }, [&] { cvBig.run(ref); });
        if (hasSame)
            inkora::bench::compare({std::string("effect ") + records[i].caption +
                                        (goalOnNearest ? " (same work, many OpenCV passes)" : " (same work)"),
                                    refName(same), threads, "2048^2", goalOnNearest ? "" : goalFor(int(i), same)},
                                   [&] { r.run(); }, [&] {
                                       if (same == Ref::Gray)
                                           cvBig.run(same);
                                       else
                                           sameBig.run(same, int(i));
                                   });
        if (sameWorkFor(int(i), same) && r.last) {
            // That it is the same work: the two outputs side by side (OpenCV reads its
            // bilinear samples at 1/32 pixel).
            const cv::Mat ours(r.last->pixelHeight(), r.last->pixelWidth(), CV_8UC4,
                               const_cast<std::uint8_t*>(r.last->bytes()), std::size_t(r.last->bytesPerRow()));
            cv::Mat diff;
            cv::absdiff(ours, same == Ref::Gray ? cvBig.dst : sameBig.dst, diff);
            double worst = 0;
            cv::minMaxLoc(diff.reshape(1), nullptr, &worst);
            std::printf("  worst difference from the same-work reference: %.0f/255, mean %.3f/255\n", worst,
                        cv::mean(diff.reshape(1))[0]);
        }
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
        } families[] = {
            // libvips goes through floats for these and through a colour space for
            // the grey: for information, without a goal.
            {"point (contrast; libvips float path)", 17, 0, "vips_linear", ""},
            {"grey (libvips converts colour spaces)", 15, 1, "vips_colourspace", ""},
            {"Gaussian (blur; libvips float path)", 9, 2, "vips_gaussblur", ""},
            {"distortion (swirl; libvips map differs)", 6, 3, "vips_mapim", ""}};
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
        OpenCvRef cvSmall(*small, threads);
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
            std::printf("%-22s %9.2f  %-28s %9.2f %7.2f %s\n", records[i].caption, median(ours), refName(ref),
                        median(theirs), median(ours) / median(theirs), ok ? "" : "over");
        }
        std::printf("%d effects over the goal\n", over);
    }
    return 0;
}
