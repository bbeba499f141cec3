// Every effect of the table on a small fixture (alpha ramp, sharp edges) against a
// reference: OpenCV where it does the same operation (Sobel, filter2D), else
// the formula written out here in double precision. Prints the worst difference per
// effect.
#include "effects/CoreImageFilterWrapper.h"
#include "effects/EffectKernels.h"
#include "effects/EffectKernelsGaussian.h"
#include "effects/EffectKernelsParts.h"
#include "effects/GpuFilterWrapper.h"
#include "effects/ImageFilterInfo.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Strings.h"

#include <QFont>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <functional>

using namespace inkora;
using platform::Color;
using platform::Image;
using platform::ImagePtr;
using platform::PixelStorage;

namespace {

// Renders the records of the effect table on one generated picture and compares the resulting
// bytes with expectations computed here. The main path runs from fixture() through render() to
// worst(), with cases() pairing a record number with a function that builds the expected value of
// a pixel. W and H are shared by the fixture, the references and the comparison, so an output of
// another size cannot be compared. The references keep pointing at the fixture's storage, so the
// picture has to outlive them. The later tests check neutral values, non-finite values, the blur
// at other steps and the agreement of alternative loops, and the last one can write a sheet of
// results for the eye.
constexpr int W = 96, H = 64;

// Colour gradients, a hard-edged block, a transparent corner and an alpha ramp.
ImagePtr fixture()
{
    auto px = PixelStorage::allocate(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            double r = x / double(W - 1), g = y / double(H - 1), b = 0.5 + 0.5 * std::sin(x * 0.3 + y * 0.2);
            // The block covers columns 20 to 43 and rows 16 to 39, inside the opaque part, so its
            // edges are pure colour steps with no change of alpha.
            if (x >= 20 && x < 44 && y >= 16 && y < 40)
                r = 0.95, g = 0.1, b = 0.2; // sharp block
            if ((x / 8 + y / 8) % 2 == 0 && y >= 48)
                r = g = b = 0.05;
            // Column 56 is still opaque, column 74 gets 1 - 18/36 = 0.5, and from column 92 on the
            // result is 0, so the picture also has a fully transparent right rim.
            double a = x < 56 ? 1.0 : std::max(0.0, 1.0 - (x - 56) / 36.0); // ramp to 0
            if (x >= 88 && y < 8)
                a = 0;
            std::uint8_t* p = px->row(y) + x * 4;
            // Alpha is rounded to a byte first and the colours are scaled by that byte, so no
            // colour byte can exceed its alpha. In column 74 alpha becomes 128 and a red of 74/95
            // is stored as 100.
            const int a8 = int(std::lround(a * 255));
            p[3] = std::uint8_t(a8);
            p[2] = std::uint8_t(std::lround(r * a8));
            p[1] = std::uint8_t(std::lround(g * a8));
            p[0] = std::uint8_t(std::lround(b * a8));
        }
    return Image::create(px);
}

struct RGBA {
    double r, g, b, a;
};

// Reads one premultiplied B, G, R, A pixel and divides the colour by alpha. Coordinates outside
// the picture are clamped, so neighbourhood references may ask for x - 3 and get the edge pixel.
// Zero alpha returns all zeros before the division.
RGBA straight(const PixelStorage& s, int x, int y)
{
    x = std::clamp(x, 0, s.width() - 1);
    y = std::clamp(y, 0, s.height() - 1);
    const std::uint8_t* p = s.row(y) + x * 4;
    if (!p[3])
        return {0, 0, 0, 0};
    const double a = p[3];
    return {std::min(1.0, p[2] / a), std::min(1.0, p[1] / a), std::min(1.0, p[0] / a), a / 255.0};
}

// The weights add up to 1, so a grey keeps its value: (0.5, 0.5, 0.5) gives 0.5.
double lum(const RGBA& c)
{
    return 0.2125 * c.r + 0.7154 * c.g + 0.0721 * c.b;
}

double cl(double v)
{
    return std::clamp(v, 0.0, 1.0);
}

// Premultiplied B, G, R, A in 0 … 1 of a straight colour.
std::array<double, 4> premul(const RGBA& c)
{
    // Clamping comes before the multiplication. A reference may therefore return a value beyond 1,
    // such as a brightened 0.9 + 0.4, and still get a colour no greater than its alpha.
    const double a = cl(c.a);
    return {cl(c.b) * a, cl(c.g) * a, cl(c.r) * a, a};
}

// Per-pixel expectation in premultiplied B, G, R, A (0 … 1); NaN components are not
// compared (a pixel on a decision boundary).
using Expect = std::function<std::array<double, 4>(int x, int y)>;

// Builds a fresh model from the record, lets the caller change its values, then takes one of two
// routes. A GPU model gets the output size and is fed by a picture source whose processing must
// run before the final image is read; the other model is given the picture directly.
ImagePtr render(const ImageFilterInfo& info, const ImagePtr& picture, const std::function<void(ImageFilter&)>& set = {})
{
    const ImageFilterPtr model = info.createFilter();
    // Calling an empty std::function throws, and the default argument is an empty one, so the
    // start values are kept by skipping the call.
    if (set)
        set(*model);
    if (auto gpu = std::dynamic_pointer_cast<GpuFilterWrapper>(model)) {
        gpu->setOutputSize(picture->size());
        GpuImagePicture source(picture);
        source.addTarget(gpu->filter());
        source.processImage();
        return gpu->getFinalImage();
    }
    auto ci = std::dynamic_pointer_cast<CoreImageFilterWrapper>(model);
    ci->setOriginalImage(picture);
    ci->setImage(picture);
    ci->setImageSize(picture->size());
    return ci->getFinalImage();
}

// Returns the largest difference of one component on a 0 to 1 scale, leaving out a rim of the
// given width. It walks W by H pixels, so callers must have checked the output's size first.
double worst(const ImagePtr& out, const Expect& expect, int border)
{
    double w = 0;
    for (int y = border; y < H - border; ++y)
        for (int x = border; x < W - border; ++x) {
            const auto e = expect(x, y);
            const std::uint8_t* p = out->pixels()->row(y) + x * 4;
            for (int c = 0; c < 4; ++c)
                if (!std::isnan(e[c]))
                    w = std::max(w, std::fabs(p[c] / 255.0 - e[c]));
        }
    return w;
}

// The fixture's premultiplied bytes as an OpenCV matrix (shares the bytes).
cv::Mat asMat(const PixelStorage& s)
{
    // The row stride is passed on, so rows longer than width × 4 bytes are read correctly. The
    // cast is there because cv::Mat takes a mutable pointer; the matrix must only be read and must
    // not outlive the storage.
    return cv::Mat(s.height(), s.width(), CV_8UC4, const_cast<std::uint8_t*>(s.data()), std::size_t(s.bytesPerRow()));
}

// Straight colour planes as float (B, G, R, A).
cv::Mat straightMat(const PixelStorage& s)
{
    cv::Mat m(s.height(), s.width(), CV_32FC4);
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x) {
            // Fully transparent pixels enter as black with zero alpha, so a kernel reaching over
            // the end of the alpha ramp sees a step to black.
            const RGBA c = straight(s, x, y);
            m.at<cv::Vec4f>(y, x) = cv::Vec4f(float(c.b), float(c.g), float(c.r), float(c.a));
        }
    return m;
}

cv::Mat lumMat(const PixelStorage& s)
{
    cv::Mat m(s.height(), s.width(), CV_32F);
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x)
            m.at<float>(y, x) = float(lum(straight(s, x, y)));
    return m;
}

// A distortion's reference: the source texture coordinate of each output pixel and
// a bilinear sample (edge clamped), both in double precision. (cv::remap would round
// the sample position to 1/32 pixel, up to 4/255 off at hard edges.)
cv::Mat remapReference(const PixelStorage& s, const std::function<bool(double, double, double&, double&)>& map)
{
    cv::Mat out(H, W, CV_8UC4);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Positions are texel centres. An unmoved pixel x = 10 has tx = 10.5/96, which the
            // line for fx turns back into exactly 10, so the identity samples one texel with no
            // blending.
            const double tx = (x + 0.5) / W, ty = (y + 0.5) / H;
            // The source starts as the pixel's own position because map() leaves sx and sy alone
            // outside its circle; its return value is not used here.
            double sx = tx, sy = ty;
            map(tx, ty, sx, sy);
            const double fx = std::clamp(sx * W - 0.5, 0.0, W - 1.0), fy = std::clamp(sy * H - 0.5, 0.0, H - 1.0);
            // The second neighbour is capped at the last column and row. At fx = 95 both
            // neighbours are column 95, so the read stays inside the row.
            const int x0 = int(fx), y0 = int(fy), x1 = std::min(x0 + 1, W - 1), y1 = std::min(y0 + 1, H - 1);
            const double ax = fx - x0, ay = fy - y0;
            cv::Vec4b& o = out.at<cv::Vec4b>(y, x);
            for (int c = 0; c < 4; ++c) {
                const double top = s.row(y0)[x0 * 4 + c] * (1 - ax) + s.row(y0)[x1 * 4 + c] * ax;
                const double bot = s.row(y1)[x0 * 4 + c] * (1 - ax) + s.row(y1)[x1 * 4 + c] * ax;
                o[c] = cv::saturate_cast<uchar>(top * (1 - ay) + bot * ay);
            }
        }
    return out;
}

// The lambda keeps its own cv::Mat header, which shares the counted pixel data. The matrix stays
// alive after the function that made it has returned.
Expect fromMat8(const cv::Mat& m)
{
    return [m](int x, int y) {
        const cv::Vec4b v = m.at<cv::Vec4b>(y, x);
        return std::array<double, 4>{v[0] / 255.0, v[1] / 255.0, v[2] / 255.0, v[3] / 255.0};
    };
}

// Applies f to the straight colour of a pixel and premultiplies the result. The storage is held by
// reference while f is copied, so the returned function may be used only as long as the picture
// exists.
Expect pointRef(const PixelStorage& s, const std::function<RGBA(RGBA)>& f)
{
    return [&s, f](int x, int y) {
        const RGBA c = straight(s, x, y);
        if (c.a == 0)
            return std::array<double, 4>{0, 0, 0, 0};
        return premul(f(c));
    };
}

// Height over width, here 2/3. Multiplying a vertical texture distance by it expresses the
// distance in picture widths, so a radius of 0.25 means 24 pixels in both directions; results are
// divided by it again before sampling.
const double kAr = double(H) / W;

// The record number indexes the effect table, and the family decides how strictly the result is
// compared. The reference is a function of the storage, so its matrices are computed only when the
// test reaches that case.
struct Case {
    int record;
    enum Family { Point, Neighbourhood, Distortion } family;
    std::function<Expect(const PixelStorage&)> reference;
};

double smooth(double e0, double e1, double x)
{
    const double t = cl((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}

// The lookup picture's cube, trilinear in double.
RGBA lookupRef(const QImage& lut, RGBA c)
{
    const double f[3] = {cl(c.r) * 63, cl(c.g) * 63, cl(c.b) * 63};
    int i0[3];
    double a[3];
    // The lower index stops at 62 so that the upper one never passes 63. A full channel has f =
    // 63, which gives index 62 with fraction 1, so all the weight falls on entry 63.
    for (int k = 0; k < 3; ++k)
        i0[k] = std::min(int(f[k]), 62), a[k] = f[k] - i0[k];
    double res[3] = {0, 0, 0};
    for (int db = 0; db < 2; ++db)
        for (int dg = 0; dg < 2; ++dg)
            for (int dr = 0; dr < 2; ++dr) {
                const int r = i0[0] + dr, g = i0[1] + dg, b = i0[2] + db;
                // Blue chooses one of 8 × 8 tiles of 64 × 64 pixels, red runs across the tile and
                // green down it. Blue 10 lies in tile column 2, row 1, so its pixels start at
                // (128, 64).
                const QRgb q = lut.pixel((b % 8) * 64 + r, (b / 8) * 64 + g);
                const double wgt = (dr ? a[0] : 1 - a[0]) * (dg ? a[1] : 1 - a[1]) * (db ? a[2] : 1 - a[2]);
                res[0] += qRed(q) / 255.0 * wgt, res[1] += qGreen(q) / 255.0 * wgt, res[2] += qBlue(q) / 255.0 * wgt;
            }
    return {res[0], res[1], res[2], c.a};
}

// Lists one reference for each record from 0 to 33. Except for records 3, 10 and 27, whose values
// the test sets, the numbers written here have to equal the effects' start values, because the
// model is rendered untouched.
std::vector<Case> cases()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Makes a reference factory for a named lookup picture. The file is loaded when the factory
    // runs, which is after the test has checked that the picture is available, and the loaded
    // image is copied into the per-pixel function.
    auto lookup = [](const char* name) {
        return [name](const PixelStorage& s) -> Expect {
            const QImage lut(platform::Paths::join(platform::Paths::resources(),
                                                   QStringLiteral("KRFR.bundle/images/Other/lookup_%1.png").arg(QLatin1String(name))));
            return pointRef(s, [lut](RGBA c) { return lookupRef(lut, c); });
        };
    };
    return {
        {0, Case::Point, [](const PixelStorage& s) { return pointRef(s, [](RGBA c) { return c; }); }},
        {1, Case::Point, [](const PixelStorage& s) { return pointRef(s, [](RGBA c) { return RGBA{0, 0, 0.5, c.a}; }); }},
        {2, Case::Point, [](const PixelStorage& s) {
             return pointRef(s, [](RGBA c) {
                 const double l = lum(c), f[3] = {0.6, 0.45, 0.3};
                 double o[3];
                 // Dark luminances scale the tint and light ones approach white: l = 0.25 gives a
                 // red of 0.3 and l = 1 gives 1. Both branches yield f[k] at l = 0.5, so no pixel
                 // needs leaving out at the switch.
                 for (int k = 0; k < 3; ++k)
                     o[k] = l < 0.5 ? 2 * l * f[k] : 1 - 2 * (1 - l) * (1 - f[k]);
                 return RGBA{o[0], o[1], o[2], c.a}; // intensity 1
             });
         }},
        {3, Case::Point, [](const PixelStorage& s) { return pointRef(s, [](RGBA c) { return RGBA{c.r, c.g, c.b, c.a * 0.5}; }); }},
        {4, Case::Point, [](const PixelStorage& s) {
             CoreImageAutoEnhanceFilter f;
             // The storage is only borrowed, so the shared pointer gets a deleter that does
             // nothing. The levels come from the effect's own measurement; this case therefore
             // checks how they are applied, not how they are found.
             const auto lv = f.levelsFor(Image(std::shared_ptr<PixelStorage>(const_cast<PixelStorage*>(&s), [](PixelStorage*) {})));
             return pointRef(s, [lv](RGBA c) {
                 auto st = [&](double v) { return cl((v - lv.low) / (lv.high - lv.low)); };
                 RGBA o{st(c.r), st(c.g), st(c.b), c.a};
                 // The luminance is taken after the stretch. The saturation lift then moves each
                 // channel away from that new grey, so the order of the two steps affects the
                 // result.
                 const double l = lum(o), k = CoreImageAutoEnhanceFilter::kSaturationLift;
                 return RGBA{l + (o.r - l) * k, l + (o.g - l) * k, l + (o.b - l) * k, c.a};
             });
         }},
        {5, Case::Point, [](const PixelStorage& s) {
             return pointRef(s, [](RGBA c) {
                 // The three rows are one grey weighting scaled by 1.2, 1.0 and 0.8. White thus
                 // becomes (1.2, 1, 0.8), and premul() clamps the red to 1.
                 return RGBA{0.3588 * c.r + 0.7044 * c.g + 0.1368 * c.b, 0.2990 * c.r + 0.5870 * c.g + 0.1140 * c.b,
                             0.2392 * c.r + 0.4696 * c.g + 0.0912 * c.b, c.a};
             });
         }},
        {6, Case::Distortion, [](const PixelStorage& s) {
             return fromMat8(remapReference(s, [](double tx, double ty, double& sx, double& sy) {
                 const double r = 0.5, angle = -0.33; // filter angle = −model angle
                 const double dx = tx - 0.5, dy = (ty - 0.5) * kAr, d = std::hypot(dx, dy);
                 if (d >= r)
                     return false;
                 // The turn fades with the square of the distance to the rim: -2.64 radians at the
                 // centre, -0.66 at d = 0.25 and 0 at d = 0.5, where it meets the unmoved outside
                 // without a jump.
                 const double t = std::pow((r - d) / r, 2) * angle * 8;
                 sx = 0.5 + dx * std::cos(t) - dy * std::sin(t);
                 sy = 0.5 + (dx * std::sin(t) + dy * std::cos(t)) / kAr;
                 return true;
             }));
         }},
        {7, Case::Neighbourhood, [nan](const PixelStorage& s) {
             cv::Mat L = lumMat(s), gx, gy;
             cv::Sobel(L, gx, CV_32F, 1, 0, 3, 1, 0, cv::BORDER_REPLICATE);
             cv::Sobel(L, gy, CV_32F, 0, 1, 3, 1, 0, cv::BORDER_REPLICATE);
             return Expect([&s, gx, gy, nan](int x, int y) {
                 const double mag = std::hypot(gx.at<float>(y, x), gy.at<float>(y, x));
                 // A magnitude this close to the threshold could fall on either side through
                 // rounding alone, so the pixel is marked NaN and worst() passes over it. For a
                 // straight ramp the Sobel sum is 8 times the slope, so 0.2 means a luminance
                 // change of 0.025 per pixel.
                 if (std::fabs(mag - 0.2) < 1e-3)
                     return std::array<double, 4>{nan, nan, nan, nan};
                 RGBA c = straight(s, x, y);
                 // Rounds to tenths: 0.34 becomes 0.3 and 0.36 becomes 0.4.
                 auto q = [](double v) { return std::floor(v * 10 + 0.5) / 10; };
                 const double keep = mag >= 0.2 ? 0 : 1;
                 return premul({q(c.r) * keep, q(c.g) * keep, q(c.b) * keep, c.a});
             });
         }},
        {8, Case::Point, [](const PixelStorage& s) {
             return Expect([&s](int x, int y) {
                 const RGBA c = straight(s, x, y);
                 // The distance is taken without kAr, so the darkening follows an ellipse with the
                 // picture's proportions. It begins at 0.3 and would be complete at 0.75; the
                 // corner pixels lie at about 0.70 and keep roughly 4% of their colour.
                 const double k = smooth(0.3, 0.75, std::hypot((x + 0.5) / W - 0.5, (y + 0.5) / H - 0.5));
                 return premul({c.r * (1 - k), c.g * (1 - k), c.b * (1 - k), c.a});
             });
         }},
        {9, Case::Neighbourhood, [](const PixelStorage& s) {
             // Blur size 1: whole-pixel taps, so a separable filter2D is the same blur.
             const cv::Mat k = (cv::Mat_<float>(1, 9) << 0.05f, 0.09f, 0.12f, 0.15f, 0.18f, 0.15f, 0.12f, 0.09f, 0.05f);
             cv::Mat src, blurred;
             asMat(s).convertTo(src, CV_32FC4);
             cv::sepFilter2D(src, blurred, CV_32F, k, k, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
             return Expect([&s, blurred](int x, int y) {
                 const std::uint8_t* p = s.row(y) + x * 4;
                 // The fixture's farthest pixel is about 0.6 from the centre, so at radius 1 the
                 // whole picture takes the blurred value. The blur runs on premultiplied bytes,
                 // alpha included.
                 if (std::hypot((x + 0.5) / W - 0.5, ((y + 0.5) / H - 0.5) * kAr) >= 1.0)
                     return std::array<double, 4>{p[0] / 255.0, p[1] / 255.0, p[2] / 255.0, p[3] / 255.0};
                 const cv::Vec4f v = blurred.at<cv::Vec4f>(y, x);
                 return std::array<double, 4>{v[0] / 255.0, v[1] / 255.0, v[2] / 255.0, v[3] / 255.0};
             });
         }},
        {10, Case::Neighbourhood, [](const PixelStorage& s) {
             // Sharpness set to 1.5 by the case below: centre × 7 − 4-neighbours × 1.5.
             const cv::Mat k = (cv::Mat_<float>(3, 3) << 0, -1.5f, 0, -1.5f, 7.f, -1.5f, 0, -1.5f, 0);
             cv::Mat out;
             // The kernel adds up to 7 - 6 = 1, so flat areas keep their colour. The filtered
             // alpha is ignored below and the pixel's own alpha is used instead.
             cv::filter2D(straightMat(s), out, CV_32F, k, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
             return Expect([&s, out](int x, int y) {
                 const cv::Vec4f v = out.at<cv::Vec4f>(y, x);
                 return premul({v[2], v[1], v[0], straight(s, x, y).a});
             });
         }},
        {11, Case::Point, [nan](const PixelStorage& s) {
             return Expect([&s, nan](int x, int y) {
                 const RGBA c = straight(s, x, y);
                 if (c.a == 0)
                     return std::array<double, 4>{0, 0, 0, 0};
                 // Leaves out pixels where a channel sits on a rounding step. The remainder is
                 // tested near 0 and near 1, since 0.25 gives 3.0 while a value just below it
                 // gives 2.999…, and both are equally close to the step.
                 for (double v : {c.r, c.g, c.b})
                     if (std::fabs(std::fmod(v * 10 + 0.5, 1.0)) < 1e-4 || std::fabs(std::fmod(v * 10 + 0.5, 1.0) - 1) < 1e-4)
                         return std::array<double, 4>{nan, nan, nan, nan};
                 auto q = [](double v) { return std::floor(v * 10 + 0.5) / 10; };
                 return premul({q(c.r), q(c.g), q(c.b), c.a});
             });
         }},
        {12, Case::Neighbourhood, [](const PixelStorage& s) {
             return Expect([&s](int x, int y) {
                 double best = 1e30;
                 RGBA res = straight(s, x, y);
                 for (int q = 0; q < 4; ++q) {
                     // The two bits of q choose the side in x and in y. This gives four 4 × 4
                     // squares that all contain the pixel itself; reads beyond the picture are
                     // clamped by straight().
                     const int sx = (q & 1) ? 1 : -1, sy = (q & 2) ? 1 : -1;
                     double m[3] = {0, 0, 0}, v[3] = {0, 0, 0};
                     for (int j = 0; j <= 3; ++j)
                         for (int i = 0; i <= 3; ++i) {
                             const RGBA c = straight(s, x + sx * i, y + sy * j);
                             const double ch[3] = {c.r, c.g, c.b};
                             for (int k = 0; k < 3; ++k)
                                 m[k] += ch[k], v[k] += ch[k] * ch[k];
                         }
                     double sigma = 0;
                     for (int k = 0; k < 3; ++k)
                         m[k] /= 16, sigma += std::fabs(v[k] / 16 - m[k] * m[k]);
                     // The square with the least summed variance supplies the colour, which
                     // smooths areas without averaging across an edge. The strict comparison keeps
                     // the first square on a tie, and res.a still carries the centre pixel's
                     // alpha.
                     if (sigma < best)
                         best = sigma, res = {m[0], m[1], m[2], res.a};
                 }
                 return premul(res);
             });
         }},
        {13, Case::Neighbourhood, [](const PixelStorage& s) {
             cv::Mat L = lumMat(s), gx, gy;
             cv::Sobel(L, gx, CV_32F, 1, 0, 3, 1, 0, cv::BORDER_REPLICATE);
             cv::Sobel(L, gy, CV_32F, 0, 1, 3, 1, 0, cv::BORDER_REPLICATE);
             return Expect([gx, gy](int x, int y) {
                 // The edge strength is written as an opaque grey, so the transparent parts of the
                 // fixture must come out with alpha 1 as well.
                 const double m = cl(std::hypot(gx.at<float>(y, x), gy.at<float>(y, x)));
                 return std::array<double, 4>{m, m, m, 1.0};
             });
         }},
        {14, Case::Neighbourhood, [](const PixelStorage& s) {
             // Prewitt kernels through filter2D (correlation) on the luminance.
             const cv::Mat kh = (cv::Mat_<float>(3, 3) << -1, -1, -1, 0, 0, 0, 1, 1, 1);
             const cv::Mat kv = (cv::Mat_<float>(3, 3) << -1, 0, 1, -1, 0, 1, -1, 0, 1);
             cv::Mat L = lumMat(s), h, v;
             cv::filter2D(L, h, CV_32F, kh, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
             cv::filter2D(L, v, CV_32F, kv, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
             return Expect([h, v](int x, int y) {
                 // Inverted, so a flat area is white and strong edges are black; alpha is again 1
                 // everywhere.
                 const double m = cl(1 - std::hypot(h.at<float>(y, x), v.at<float>(y, x)));
                 return std::array<double, 4>{m, m, m, 1.0};
             });
         }},
        {15, Case::Point, [](const PixelStorage& s) { return pointRef(s, [](RGBA c) { const double l = lum(c); return RGBA{l, l, l, c.a}; }); }},
        {16, Case::Point, [](const PixelStorage& s) { return pointRef(s, [](RGBA c) { const double b = 0.4f; return RGBA{c.r + b, c.g + b, c.b + b, c.a}; }); }},
        {17, Case::Point, [](const PixelStorage& s) {
             // Contrast pivots on 0.5: 0.7 becomes 0.5 + 0.2 × 1.4 = 0.78, while 0.5 itself stays
             // put. The float literal widened to double carries the same rounding as a float
             // parameter.
             return pointRef(s, [](RGBA c) { const double k = 1.4f; return RGBA{(c.r - 0.5) * k + 0.5, (c.g - 0.5) * k + 0.5, (c.b - 0.5) * k + 0.5, c.a}; });
         }},
        {18, Case::Point, [](const PixelStorage& s) {
             return pointRef(s, [](RGBA c) { const double l = lum(c), k = 1.4f; return RGBA{l + (c.r - l) * k, l + (c.g - l) * k, l + (c.b - l) * k, c.a}; });
         }},
        {19, Case::Point, [](const PixelStorage& s) {
             return pointRef(s, [](RGBA c) { const double g = 1.4f; return RGBA{std::pow(c.r, g), std::pow(c.g, g), std::pow(c.b, g), c.a}; });
         }},
        {20, Case::Point, [](const PixelStorage& s) {
             // 180°: the YIQ chroma turned half way round.
             return pointRef(s, [](RGBA c) {
                 const double Y = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
                 const double I = -(0.595716 * c.r - 0.274453 * c.g - 0.321263 * c.b);
                 const double Q = -(0.211456 * c.r - 0.522591 * c.g + 0.311135 * c.b);
                 return RGBA{Y + 0.9563 * I + 0.6210 * Q, Y - 0.2721 * I - 0.6474 * Q, Y - 1.1070 * I + 1.7046 * Q, c.a};
             });
         }},
        {21, Case::Point, [](const PixelStorage& s) {
             return pointRef(s, [](RGBA c) { const double k = std::pow(2.0, double(0.4f)); return RGBA{c.r * k, c.g * k, c.b * k, c.a}; });
         }},
        {22, Case::Point, [nan](const PixelStorage& s) {
             return Expect([&s, nan](int x, int y) {
                 const RGBA c = straight(s, x, y);
                 if (c.a == 0)
                     return std::array<double, 4>{0, 0, 0, 0};
                 // Around the threshold float and double arithmetic may decide differently and
                 // swing the pixel from black to white, so it is left out of the comparison.
                 if (std::fabs(lum(c) - 0.9) < 1e-4)
                     return std::array<double, 4>{nan, nan, nan, nan};
                 const double v = lum(c) >= double(0.9f) ? 1 : 0;
                 return premul({v, v, v, c.a});
             });
         }},
        {23, Case::Point, lookup("brisolde")},
        {24, Case::Point, lookup("novelune")},
        {25, Case::Point, lookup("elegance")},
        {26, Case::Point, [](const PixelStorage& s) { return pointRef(s, [](RGBA c) { return RGBA{1 - c.r, 1 - c.g, 1 - c.b, c.a}; }); }},
        {27, Case::Point, [](const PixelStorage& s) { return pointRef(s, [](RGBA c) { return RGBA{c.r * 2, c.g * 0.5, c.b, c.a}; }); }},
        {28, Case::Distortion, [](const PixelStorage& s) {
             return fromMat8(remapReference(s, [](double tx, double ty, double& sx, double& sy) {
                 const double r = 0.25, k = 0.5, dx = tx - 0.5, dy = (ty - 0.5) * kAr, d = std::hypot(dx, dy);
                 if (d >= r)
                     return false;
                 // The factor is 0.25 at the centre, 0.5625 halfway out and 1 at the rim. Sampling
                 // nearer the centre than the pixel lies magnifies the middle, and the value 1 at
                 // the rim joins the unmoved outside.
                 const double p = std::pow(1 - (r - d) / r * k, 2);
                 sx = 0.5 + dx * p, sy = 0.5 + dy * p / kAr;
                 return true;
             }));
         }},
        {29, Case::Distortion, [](const PixelStorage& s) {
             return fromMat8(remapReference(s, [](double tx, double ty, double& sx, double& sy) {
                 const double r = 0.25, eta = 0.71f, dx = tx - 0.5, dy = (ty - 0.5) * kAr, d = std::hypot(dx, dy);
                 if (d >= r)
                     return false;
                 // The pixel is lifted onto a sphere of radius r, so its normalised position is
                 // the surface normal. The length computed next equals r for any pixel inside the
                 // circle.
                 const double depth = r * std::sqrt(1 - (d / r) * (d / r));
                 const double len = std::sqrt(dx * dx + dy * dy + depth * depth);
                 const double nx = dx / len, ny = dy / len, nz = depth / len;
                 // refract(I, N, eta) with I = (0, 0, −1)
                 const double ni = -nz, k = 1 - eta * eta * (1 - ni * ni);
                 // With eta below 1 the square root always has a positive argument. The centre
                 // maps to itself, and near the right rim f is about 0.70, so sx is about 0.15:
                 // the picture appears turned over inside the sphere.
                 const double f = eta * ni + std::sqrt(k);
                 sx = (-f * nx + 1) / 2, sy = (-f * ny + 1) / 2;
                 return true;
             }));
         }},
        {30, Case::Distortion, [](const PixelStorage& s) {
             return fromMat8(remapReference(s, [](double tx, double ty, double& sx, double& sy) {
                 auto axis = [](double t) {
                     const double n = 2 * t - 1, a = std::fabs(n);
                     // Up to a quarter of the way from the centre the distance is halved, and from
                     // one half on it is kept, with a smooth change between. t = 0.6 gives a = 0.2
                     // and samples 0.55, while t = 0.9 stays at 0.9.
                     return std::copysign(0.5 * a + 0.5 * smooth(0.25, 0.5, a) * a, n) / 2 + 0.5;
                 };
                 sx = axis(tx), sy = axis(ty);
                 return true;
             }));
         }},
        {31, Case::Distortion, [](const PixelStorage& s) {
             return Expect([&s](int x, int y) {
                 const double tx = (x + 0.5) / W, ty = (y + 0.5) / H, fw = 0.05f, r = 0.25f;
                 int sx = x, sy = y;
                 if (std::hypot(tx - 0.5, (ty - 0.5) * kAr) < r) {
                     const double dx = fw, dy = fw / kAr;
                     // Takes the nearest texel at the cell's centre with no blending. Cells are
                     // 4.8 pixels wide, so inside the circle columns 48 to 52 share the cell
                     // centred at 0.525 × 96 = 50.4 and all read column 50.
                     sx = std::clamp(int(std::floor((tx - std::fmod(tx, dx) + dx / 2) * W)), 0, W - 1);
                     sy = std::clamp(int(std::floor((ty - std::fmod(ty, dy) + dy / 2) * H)), 0, H - 1);
                 }
                 const std::uint8_t* p = s.row(sy) + sx * 4;
                 return std::array<double, 4>{p[0] / 255.0, p[1] / 255.0, p[2] / 255.0, p[3] / 255.0};
             });
         }},
        {32, Case::Neighbourhood, [](const PixelStorage& s) {
             // The weights add up to 1, so flat areas are unchanged and only differences along the
             // diagonal show.
             const cv::Mat k = (cv::Mat_<float>(3, 3) << -2, -1, 0, -1, 1, 1, 0, 1, 2);
             cv::Mat out;
             cv::filter2D(straightMat(s), out, CV_32F, k, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
             return Expect([&s, out](int x, int y) {
                 const cv::Vec4f v = out.at<cv::Vec4f>(y, x);
                 return premul({v[2], v[1], v[0], straight(s, x, y).a});
             });
         }},
        {33, Case::Neighbourhood, [](const PixelStorage& s) {
             return Expect([&s](int x, int y) {
                 const double tx = (x + 0.5) / W, ty = (y + 0.5) / H, fw = 0.05, dots = 0.9f;
                 const double dx = fw, dy = fw / kAr;
                 const double px = tx - std::fmod(tx, dx) + dx / 2, py = ty - std::fmod(ty, dy) + dy / 2;
                 // Cells are 4.8 pixels square and a dot's radius is 0.05 × 0.5 × 0.9 = 0.0225 of
                 // the width, about 2.2 pixels. Colour comes from the cell's centre, but alpha
                 // comes from the pixel itself, also in the black between dots.
                 const bool inside = std::hypot(tx - px, (ty - py) * kAr) <= fw * 0.5 * dots;
                 const RGBA c = straight(s, std::clamp(int(std::floor(px * W)), 0, W - 1), std::clamp(int(std::floor(py * H)), 0, H - 1));
                 const double a = straight(s, x, y).a;
                 return premul({inside ? c.r : 0, inside ? c.g : 0, inside ? c.b : 0, a});
             });
         }},
    };
}

} // namespace

// Renders the records in turn and compares them with their references. A missing picture or a
// wrong size ends the test at once, whereas a difference above the tolerance is recorded and the
// loop goes on, so the remaining effects are still measured and printed.
TEST(EffectReference, EveryEffectMatchesItsReference)
{
    const ImagePtr picture = fixture();
    const auto records = ImageFilterInfo::allFilters();
    const auto all = cases();
    ASSERT_EQ(all.size(), 34u);
    std::printf("%-22s %-13s %s\n", "effect", "family", "worst difference (1/255)");
    for (const Case& c : all) {
        const ImageFilterInfo& info = records[std::size_t(c.record)];
        SCOPED_TRACE(info.caption);
        // The lookup records depend on picture files. Checking first gives a clear message and
        // stops before the reference tries to read pixels from an image that did not load.
        if (c.record >= 23 && c.record <= 25) {
            ASSERT_TRUE(EffectKernels::lookupAvailable(info.filterClass.stock)) << "lookup picture missing";
        }
        // These three values must agree with the constants in cases(): half opacity, a sharpness
        // of 1.5 and red and green factors of 2 and 0.5. Changing one side alone makes the
        // comparison fail.
        const ImagePtr out = render(info, picture, [&](ImageFilter& m) {
            if (c.record == 3)
                m.setFilterValue1(0.5f);
            if (c.record == 10)
                m.setFilterValue1(1.5f);
            if (c.record == 27)
                m.setFilterValue1(2.f), m.setFilterValue2(0.5f);
        });
        ASSERT_TRUE(out);
        ASSERT_EQ(out->pixelWidth(), W);
        ASSERT_EQ(out->pixelHeight(), H);
        const Expect expect = c.reference(*picture->pixels());
        // Point effects are compared on every pixel within 2/255. The others skip a rim of 2
        // pixels and may differ by 3/255, as their results combine or move several samples.
        const int border = c.family == Case::Point ? 0 : 2;
        const double tolerance = c.family == Case::Point ? 2.0 / 255 : 3.0 / 255;
        const double w = worst(out, expect, border);
        std::printf("%-22s %-13s %.2f\n", info.caption,
                    c.family == Case::Point ? "point" : c.family == Case::Neighbourhood ? "neighbourhood" : "distortion",
                    w * 255);
        EXPECT_LE(w, tolerance);
    }
}

// Covers two opposite rules for alpha: the fixed colour follows the picture's transparency, while
// the sketch replaces it with full opacity.
TEST(EffectReference, ColorKeepsTransparencyAndSketchOfAFlatPictureIsOpaqueWhite)
{
    const ImagePtr picture = fixture();
    const auto records = ImageFilterInfo::allFilters();
    const ImagePtr colour = render(records[1], picture);
    EXPECT_EQ(colour->pixels()->row(0)[95 * 4 + 3], 0);    // a transparent pixel stays transparent
    // This is the blue byte of column 1, an opaque pixel: 0.5 × 255 = 127.5, rounded up to 128.
    EXPECT_EQ(colour->pixels()->row(30)[4 + 0], 128);      // opaque: (0, 0, 0.5)

    auto flat = PixelStorage::allocate(20, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            std::uint8_t* p = flat->row(y) + x * 4;
            p[0] = 30, p[1] = 60, p[2] = 90, p[3] = 128;
        }
    const ImagePtr sketch = render(records[14], Image::create(flat));
    // A half-transparent flat picture has no edges, so 1 - 0 gives white and alpha must rise from
    // 128 to 255. The rim is included, which also requires the edge pixels to be repeated outward.
    for (std::size_t i = 0; i < sketch->pixels()->byteCount(); ++i)
        ASSERT_EQ(sketch->bytes()[i], 255);
}

// Checks that neutral settings return the input byte for byte. An exact comparison is used because
// the tolerance of the main test would hide a small shift from sampling or rounding.
TEST(EffectReference, ZeroRadiiAndPixelWidthLeaveThePictureUnchanged)
{
    const ImagePtr picture = fixture();
    const auto records = ImageFilterInfo::allFilters();
    for (int r : {6, 28, 29, 31}) {
        const ImagePtr out = render(records[std::size_t(r)], picture, [](ImageFilter& m) { m.setFilterValue1(0.f); });
        ASSERT_TRUE(out);
        EXPECT_EQ(std::memcmp(out->bytes(), picture->bytes(), picture->pixels()->byteCount()), 0) << r;
    }
    // The pixellate radius 0 and a posterize of 0 levels as well.
    EXPECT_EQ(std::memcmp(render(records[31], picture, [](ImageFilter& m) { m.setFilterValue2(0.f); })->bytes(),
                          picture->bytes(), picture->pixels()->byteCount()), 0);
    // The value is a fraction below one level rather than a plain 0, and it too has to leave the
    // picture as it was.
    EXPECT_EQ(std::memcmp(render(records[11], picture, [](ImageFilter& m) { m.setFilterValue1(0.5f); })->bytes(),
                          picture->bytes(), picture->pixels()->byteCount()), 0);
}

// Compares a render given NaN and an infinite centre with one whose values were never touched. The
// bytes must be equal, so falling back to 0 would not do: record 16, for example, starts at a
// brightness of 0.4.
TEST(EffectReference, NonFiniteValuesRenderAsTheStartValue)
{
    const ImagePtr picture = fixture();
    const auto records = ImageFilterInfo::allFilters();
    for (int r : {6, 16, 28, 33}) {
        const ImagePtr start = render(records[std::size_t(r)], picture);
        const ImagePtr odd = render(records[std::size_t(r)], picture, [](ImageFilter& m) {
            m.setFilterValue1(std::numeric_limits<float>::quiet_NaN());
            m.setCenterPercent(QPointF(std::numeric_limits<double>::infinity(), 0.5));
        });
        ASSERT_TRUE(start && odd);
        EXPECT_EQ(std::memcmp(start->bytes(), odd->bytes(), start->pixels()->byteCount()), 0) << r;
    }
}

// The positional blur at steps between texels, whole steps reaching past the edges
// (up to a step far beyond the picture) and a circle smaller than the picture: the
// formula in double precision (taps sampled bilinearly, edge clamped, across then
// down), the picture unchanged outside the circle.
TEST(EffectReference, BlurAtAnyStepMatchesTheFormula)
{
    const ImagePtr picture = fixture();
    const PixelStorage& s = *picture->pixels();
    const auto records = ImageFilterInfo::allFilters();
    static constexpr double kW[9] = {0.05, 0.09, 0.12, 0.15, 0.18, 0.15, 0.12, 0.09, 0.05};
    for (const double step : {0.35, 1.0, 2.5, 7.0, 1e6}) {
        SCOPED_TRACE(step);
        const double radius = 0.3;
        const ImagePtr out = render(records[9], picture, [&](ImageFilter& m) {
            m.setFilterValue1(float(step)), m.setFilterValue2(float(radius));
        });
        ASSERT_TRUE(out);
        // Across: per row and component.
        std::vector<double> across(std::size_t(W * H * 4));
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                for (int c = 0; c < 4; ++c) {
                    double acc = 0;
                    for (int k = 0; k < 9; ++k) {
                        // The taps sit at -4 to +4 steps and are clamped to the row. At step 0.35
                        // the tap after the middle one of x = 10 reads 65% of column 10 and 35% of
                        // column 11. At step 1e6 the side taps all land on the edge columns, 0.41
                        // of the weight on each side.
                        const double fx = std::clamp(x + (k - 4) * step, 0.0, W - 1.0);
                        const int x0 = int(fx), x1 = std::min(x0 + 1, W - 1);
                        acc += kW[k] * (s.row(y)[x0 * 4 + c] * (1 - (fx - x0)) + s.row(y)[x1 * 4 + c] * (fx - x0));
                    }
                    // The first pass is kept in doubles, so no rounding happens between the two
                    // passes.
                    across[std::size_t((y * W + x) * 4 + c)] = acc;
                }
        double worstInside = 0;
        int outsideChanged = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const std::uint8_t* got = out->pixels()->row(y) + x * 4;
                const std::uint8_t* was = s.row(y) + x * 4;
                const double d = std::hypot((x + 0.5) / W - 0.5, ((y + 0.5) / H - 0.5) * kAr);
                // A pixel practically on the circle may be counted in or out depending on
                // rounding, so neither rule is applied to it.
                if (std::fabs(d - radius) < 1e-6)
                    continue; // on the circle
                if (d > radius) {
                    // Outside the circle the four bytes must be identical, with no tolerance, so a
                    // blurred value written there is counted even if it is close.
                    outsideChanged += std::memcmp(got, was, 4) != 0;
                    continue;
                }
                double v[4];
                for (int c = 0; c < 4; ++c) {
                    v[c] = 0;
                    for (int k = 0; k < 9; ++k) {
                        const double fy = std::clamp(y + (k - 4) * step, 0.0, H - 1.0);
                        const int y0 = int(fy), y1 = std::min(y0 + 1, H - 1);
                        v[c] += kW[k] * (across[std::size_t((y0 * W + x) * 4 + c)] * (1 - (fy - y0)) +
                                         across[std::size_t((y1 * W + x) * 4 + c)] * (fy - y0));
                    }
                }
                const double alpha = std::clamp(v[3], 0.0, 255.0);
                // The expectation limits each component to the blurred alpha, as a premultiplied
                // colour must not exceed it.
                for (int c = 0; c < 4; ++c)
                    worstInside = std::max(worstInside, std::fabs(got[c] - std::clamp(v[c], 0.0, alpha)));
            }
        EXPECT_LE(worstInside, 1.0);
        EXPECT_EQ(outsideChanged, 0);
    }
}

// The blur's portable row loops and the processor's fastest give the same bytes,
// on widths and circles whose spans end inside the loops' groups of components.
TEST(EffectReference, BlurRowLoopsAgree)
{
    const ImagePtr picture = fixture();
    // This local type hides the outer Case for the rest of the test. Sizes may not exceed the
    // fixture's 96 × 64, because the input rows are copied from it.
    struct Case {
        int w, h;
        double step, radius, cx, cy;
    } cases[] = {{96, 64, 1.0, 1.0, 0.5, 0.5}, {75, 41, 0.35, 0.3, 0.3, 0.6}, {75, 41, 2.5, 0.45, 0.7, 0.4},
                 {37, 23, 7.0, 2.0, 0.5, 0.5}, {37, 23, -3.3, 0.2, 0.1, 0.9}, {5, 3, 1e6, 1.0, 0.5, 0.5},
                 {1, 64, 1.0, 1.0, 0.5, 0.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " step " << c.step);
        auto in = PixelStorage::allocate(c.w, c.h);
        // Copies the right-hand end of each fixture row, so the narrow inputs include the part
        // where alpha falls to 0.
        for (int y = 0; y < c.h; ++y)
            std::memcpy(in->row(y), picture->pixels()->row(y) + (W - c.w) * 4, std::size_t(c.w) * 4);
        GpuFilterParameters p;
        p.blurSize = c.step, p.blurRadius = c.radius, p.center = QPointF(c.cx, c.cy);
        auto fastest = PixelStorage::allocate(c.w, c.h), portable = PixelStorage::allocate(c.w, c.h);
        // Calls the kernel directly with its own parameters, since the choice of row loop is an
        // argument of the kernel and not a value of the filter model.
        EffectKernels::gaussianPosition(p, *in, *fastest, EffectKernels::BlurRows::Fastest);
        EffectKernels::gaussianPosition(p, *in, *portable, EffectKernels::BlurRows::Portable);
        int differing = 0;
        // Counts differing rows and looks only at the w × 4 bytes that hold pixels. Bytes after
        // the end of a row would not affect the result.
        for (int y = 0; y < c.h; ++y)
            differing += std::memcmp(fastest->row(y), portable->row(y), std::size_t(c.w) * 4) != 0;
        EXPECT_EQ(differing, 0);
    }
}

namespace {

// A photo-like picture: sky, sun, hills, a house, a figure and text.
QImage contactPhoto(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, h * 0.6);
    sky.setColorAt(0, QColor(0x2f6fb8));
    sky.setColorAt(1, QColor(0xf2c9a0));
    // A new QImage has undefined contents, so the sky must fill the whole area first. Below 60% of
    // the height the gradient goes on with its last colour, and the later shapes are painted over
    // it.
    p.fillRect(img.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xffe070));
    p.drawEllipse(QPointF(w * 0.75, h * 0.25), h * 0.1, h * 0.1);
    p.setBrush(QColor(0x4f8f3a));
    p.drawEllipse(QRectF(-w * 0.2, h * 0.55, w * 0.9, h * 0.8));
    p.setBrush(QColor(0x2f6a2a));
    p.drawEllipse(QRectF(w * 0.3, h * 0.6, w * 0.9, h * 0.7));
    p.setBrush(QColor(0xd8d0c0));
    p.drawRect(QRectF(w * 0.15, h * 0.5, w * 0.2, h * 0.2));
    p.setBrush(QColor(0xa03020));
    p.drawPolygon(QPolygonF({QPointF(w * 0.13, h * 0.5), QPointF(w * 0.25, h * 0.38), QPointF(w * 0.37, h * 0.5)}));
    p.setBrush(QColor(0x303040));
    p.drawRect(QRectF(w * 0.22, h * 0.6, w * 0.05, h * 0.1));
    // Text is drawn with the pen, which was switched off for the filled shapes, so a pen has to be
    // set again before the caption.
    p.setPen(QPen(QColor(0xffffff), 2));
    p.setFont(QFont(QStringLiteral("Liberation Sans"), h / 10, QFont::Bold));
    p.drawText(QRectF(0, h * 0.78, w, h * 0.2), Qt::AlignCenter, QStringLiteral("Inkora"));
    return img;
}

} // namespace

// The turning, refracting and stretching distortions, the vignette and the looks
// have a second build of their loops for AVX2 processors: both builds give the same
// picture (a rounding apart), at the start values and at moved ones (a turn of many
// radians).
TEST(EffectReference, BaselineAndAvx2LoopsAgree)
{
    const ImagePtr picture = fixture();
    const auto records = ImageFilterInfo::allFilters();
    for (int r : {6, 8, 23, 24, 25, 28, 29, 30}) {
        for (bool moved : {false, true}) {
            SCOPED_TRACE(testing::Message() << records[std::size_t(r)].caption << (moved ? " moved" : ""));
            auto set = [&](ImageFilter& m) {
                if (!moved)
                    return;
                m.setCenterPercent(QPointF(0.35, 0.6));
                // The swirl multiplies its angle by 8 at the centre, so 2.5 reaches 20 radians
                // there and takes the sine and cosine loops far outside a single turn.
                m.setAngle(2.5f);
                m.setFilterValue1(r == 8 ? 0.5f : 0.45f);
                m.setFilterValue2(r == 8 ? 0.1f : 0.9f);
            };
            const ImagePtr wide = render(records[std::size_t(r)], picture, set);
            // This switch is shared state that later renders would also see. It is turned back
            // right after the second render and before the assertion, because a failed ASSERT
            // leaves the test and would keep the baseline loops on for the tests that follow.
            EffectKernels::parts::setBaselineLoopsOnly(true);
            const ImagePtr base = render(records[std::size_t(r)], picture, set);
            EffectKernels::parts::setBaselineLoopsOnly(false);
            ASSERT_TRUE(wide && base);
            int worstByte = 0;
            for (std::size_t i = 0; i < wide->pixels()->byteCount(); ++i)
                worstByte = std::max(worstByte, std::abs(int(wide->bytes()[i]) - int(base->bytes()[i])));
            EXPECT_LE(worstByte, 1);
        }
    }
}

// Writes the contact sheet of all 34 effects when INKORA_CONTACT_SHEET names a file.
TEST(EffectReference, ContactSheet)
{
    const QByteArray target = qgetenv("INKORA_CONTACT_SHEET");
    if (target.isEmpty())
        GTEST_SKIP() << "set INKORA_CONTACT_SHEET to write the sheet";
    const int cw = 192, ch = 128, cols = 6, label = 18;
    const ImagePtr photo = Image::fromQImage(contactPhoto(cw, ch));
    const auto records = ImageFilterInfo::allFilters();
    // Each cell takes 8 pixels of gap besides its picture and label, and rows are rounded up: 34
    // records in 6 columns need 6 rows, which makes a sheet of 1208 × 932 pixels.
    QImage sheet(cols * (cw + 8) + 8, int((records.size() + cols - 1) / cols) * (ch + label + 8) + 8,
                 QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(0x505050));
    QPainter p(&sheet);
    QImage checker(16, 16, QImage::Format_ARGB32_Premultiplied);
    checker.fill(QColor(0xffffff));
    QPainter(&checker).fillRect(0, 0, 8, 8, QColor(0xd0d0d0)), QPainter(&checker).fillRect(8, 8, 8, 8, QColor(0xd0d0d0));
    for (std::size_t i = 0; i < records.size(); ++i) {
        const ImagePtr out = render(records[i], photo);
        ASSERT_TRUE(out);
        // Record 7 falls in column 1 of row 1, so its picture starts at x = 8 + 200 = 208 and y =
        // 8 + 154 = 162.
        const int x = 8 + int(i % cols) * (cw + 8), y = 8 + int(i / cols) * (ch + label + 8);
        // The background is painted before the result, so transparent parts of an effect let it
        // show through.
        p.fillRect(QRect(x, y, cw, ch), QBrush(checker));
        p.drawImage(x, y, out->qimage());
        p.setPen(Qt::white);
        p.setFont(QFont(QStringLiteral("Liberation Sans"), 9));
        p.drawText(QRect(x, y + ch, cw, label), Qt::AlignCenter,
                   QStringLiteral("%1 %2").arg(i).arg(platform::localized(QString::fromUtf8(records[i].caption))));
    }
    // The painter has to finish before the sheet is saved, so that all drawing has reached the
    // image. QImage::save then picks the file format from the name's suffix, so a name without a
    // known one fails the assertion.
    p.end();
    ASSERT_TRUE(sheet.save(QString::fromLocal8Bit(target)));
}
