// Burning a shape with a glow of radius 50 on a 2048² overlay: the shape's picture
// with its shadow (what the burn renders) drawn into a 2048² foreground. The
// references do the same work: the same shape drawn without its glow into the same
// plane (the shape plus the glow's reach), its alpha blurred by OpenCV's GaussianBlur
// or libvips' gaussblur (sigma = the glow radius, zeros beyond the plane), the glow
// colour laid through the blurred alpha with the shape over it, and that drawn into
// the same foreground, with as many threads as our blur uses. The cases alternate
// within every repetition. Prints ours / OpenCV and ours / vips.
// glib's headers come before Qt's, whose "signals" keyword they would trip over.
#ifdef INKORA_HAVE_VIPS
#include <vips/vips.h>
#endif
#ifdef INKORA_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include "FairGBench.h"
#include "overlays/OverlayContentRenderer.h"
#include "overlays/CAShapeLayerWithType.h"
#include "platform/foundation/Dispatch.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <QApplication>
#include <QPainter>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace inkora;

namespace {

constexpr int kSide = 2048;
constexpr double kRadius = 50;

// A ring of 1900 points with a 20-point border and a green glow, fitted to the view.
ShapeLayerView* shapeView(bool glow)
{
    auto layer = std::make_unique<CAShapeLayerWithType>();
    layer->shapeType = ShapeCircle;
    layer->path = ShapeGeometry::circlePath(QPointF(74, 74), QPointF(kSide - 74, kSide - 74));
    layer->lineWidth = 20;
    layer->strokeColor = platform::Color::rgb(0.1, 0.2, 0.9);
    layer->fillColor = platform::Color::rgb(1, 1, 1, 0.5);
    layer->lineCap = platform::LineCap::Round;
    layer->lineJoin = platform::LineJoin::Round;
    layer->bounds = QRectF(0, 0, kSide, kSide);
    layer->path = layer->path.transformed(QTransform::fromTranslate(kSide / 2.0, kSide / 2.0));
    if (glow) {
        layer->shadowColor = platform::Color::rgb(0, 1, 0);
        layer->shadowRadius = kRadius;
        layer->shadowOpacity = 0.8;
        layer->shadowOffset = QSizeF(0, 0);
    }
    auto* view = new ShapeLayerView;
    view->resize(kSide, kSide);
    view->adoptLayer(std::move(layer));
    return view;
}

QImage& foreground()
{
    static QImage fg(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    return fg;
}

// The plane the glow is blurred in: the shape plus the glow's reach on every side.
constexpr int kReach = int(2 * kRadius);
constexpr int kPlane = kSide + 2 * kReach;

ShapeLayerView* plainView()
{
    static ShapeLayerView* v = shapeView(false);
    return v;
}

// The reference burn: the shape drawn without its glow, its alpha in the glow plane,
// `blur` (into a plane of the same size), the glow colour through the blurred alpha
// with the shape over it, and that drawn into the foreground.
template<typename Blur>
void referenceBurn(std::vector<std::uint8_t>& alpha, std::vector<std::uint8_t>& blurred, Blur&& blur)
{
    const RenderedOverlayContent shape = renderOverlayContent(plainView(), QSizeF(kSide, kSide), 1);
    alpha.assign(std::size_t(kPlane) * kPlane, 0);
    for (int y = 0; y < shape.image.height(); ++y) {
        const auto* in = reinterpret_cast<const std::uint32_t*>(shape.image.constScanLine(y));
        std::uint8_t* out = alpha.data() + std::size_t(y + kReach) * kPlane + kReach;
        for (int x = 0; x < shape.image.width(); ++x)
            out[x] = std::uint8_t(in[x] >> 24);
    }
    blurred.resize(alpha.size());
    blur(alpha.data(), blurred.data());

    QImage burned(kPlane, kPlane, QImage::Format_ARGB32_Premultiplied);
    burned.fill(Qt::transparent);
    cairo_surface_t* target = cairo_image_surface_create_for_data(burned.bits(), CAIRO_FORMAT_ARGB32, kPlane, kPlane,
                                                                  int(burned.bytesPerLine()));
    cairo_surface_t* mask = cairo_image_surface_create_for_data(
        blurred.data(), CAIRO_FORMAT_A8, kPlane, kPlane, cairo_format_stride_for_width(CAIRO_FORMAT_A8, kPlane));
    cairo_surface_t* shapeSurface = cairo_image_surface_create_for_data(
        const_cast<uchar*>(shape.image.constBits()), CAIRO_FORMAT_ARGB32, shape.image.width(), shape.image.height(),
        int(shape.image.bytesPerLine()));
    cairo_t* c = cairo_create(target);
    cairo_set_source_rgba(c, 0, 1, 0, 0.8);
    cairo_mask_surface(c, mask, 0, 0);
    cairo_set_source_surface(c, shapeSurface, kReach, kReach);
    cairo_paint(c);
    cairo_destroy(c);
    cairo_surface_destroy(shapeSurface);
    cairo_surface_destroy(mask);
    cairo_surface_destroy(target);

    QPainter p(&foreground());
    p.drawImage(QRectF(-kReach, -kReach, kPlane, kPlane), burned);
    p.end();
    benchmark::DoNotOptimize(foreground().constBits());
}

void BM_Ours(benchmark::State& state)
{
    ShapeLayerView* v = shapeView(true);
    for (auto _ : state) {
        const RenderedOverlayContent r = renderOverlayContent(v, QSizeF(kSide, kSide), 1);
        QPainter p(&foreground());
        p.drawImage(r.rect, r.image);
        p.end();
        benchmark::DoNotOptimize(foreground().constBits());
    }
    delete v;
}

#ifdef INKORA_HAVE_OPENCV
void BM_OpenCV(benchmark::State& state)
{
    static_assert(kPlane % 4 == 0, "the A8 plane is tightly packed");
    std::vector<std::uint8_t> alpha, blurred;
    for (auto _ : state)
        referenceBurn(alpha, blurred, [](std::uint8_t* in, std::uint8_t* out) {
            cv::Mat src(kPlane, kPlane, CV_8UC1, in);
            cv::Mat dst(kPlane, kPlane, CV_8UC1, out);
            cv::GaussianBlur(src, dst, cv::Size(0, 0), kRadius, kRadius, cv::BORDER_CONSTANT);
        });
}
#endif

#ifdef INKORA_HAVE_VIPS
void BM_Vips(benchmark::State& state)
{
    std::vector<std::uint8_t> alpha, blurred;
    bool failed = false;
    for (auto _ : state) {
        // The plane's outer rows and columns are empty, so vips' edge copying adds zeros.
        referenceBurn(alpha, blurred, [&](std::uint8_t* in, std::uint8_t* out) {
            VipsImage* src = vips_image_new_from_memory(in, alpha.size(), kPlane, kPlane, 1, VIPS_FORMAT_UCHAR);
            VipsImage* dst = nullptr;
            if (vips_gaussblur(src, &dst, kRadius, nullptr) != 0) {
                failed = true;
                g_object_unref(src);
                return;
            }
            size_t size = 0;
            void* mem = vips_image_write_to_memory(dst, &size);
            if (mem && size == alpha.size())
                std::memcpy(out, mem, size);
            g_free(mem);
            g_object_unref(dst);
            g_object_unref(src);
        });
        if (failed) {
            state.SkipWithError("vips_gaussblur failed");
            break;
        }
    }
}
#endif

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred) {
                auto& t = times[r.run_name.function_name];
                t.first += r.GetAdjustedRealTime();
                ++t.second;
            }
    }
    double mean(const std::string& name) const
    {
        auto it = times.find(name);
        return it == times.end() || it->second.second == 0 ? -1 : it->second.first / it->second.second;
    }
    std::map<std::string, std::pair<double, int>> times;
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
#ifdef INKORA_HAVE_VIPS
    if (VIPS_INIT(argv[0]))
        std::printf("vips did not start\n");
#endif
    plainView();
    // Our shadow blur splits its rows over up to 8 workers: the references get as many.
    const int threads = int(inkora::platform::Dispatch::workerCount(8));
#ifdef INKORA_HAVE_OPENCV
    cv::setNumThreads(threads);
#endif
#ifdef INKORA_HAVE_VIPS
    vips_concurrency_set(threads);
#endif
    if (inkora::bench::rowsOnly(argc, argv)) {
        benchmark::RegisterBenchmark("glow/ours", BM_Ours)->UseRealTime()->Unit(benchmark::kMillisecond);
#ifdef INKORA_HAVE_OPENCV
        benchmark::RegisterBenchmark("glow/opencv", BM_OpenCV)->UseRealTime()->Unit(benchmark::kMillisecond);
#endif
#ifdef INKORA_HAVE_VIPS
        benchmark::RegisterBenchmark("glow/vips", BM_Vips)->UseRealTime()->Unit(benchmark::kMillisecond);
#endif
        inkora::bench::initializeForRows(argv[0]);
        const std::string sizes = "2048^2 radius 50";
#ifdef INKORA_HAVE_OPENCV
        inkora::bench::compareRegistered({"shape glow burn (reference does other work: one exact Gaussian, ours three box passes)",
                                          "shape + cv::GaussianBlur glow", threads, sizes, ""}, "glow/ours",
                                         "glow/opencv");
#endif
#ifdef INKORA_HAVE_VIPS
        inkora::bench::compareRegistered({"shape glow burn (reference does other work: one exact Gaussian)", "shape + vips_gaussblur glow",
                                          threads, sizes, ""}, "glow/ours",
                                         "glow/vips");
#endif
        benchmark::Shutdown();
        return 0;
    }
    // Interleaved: each round runs ours, then each reference.
    for (int round = 0; round < 3; ++round) {
        benchmark::RegisterBenchmark("glow/ours", BM_Ours)->UseRealTime()->Unit(benchmark::kMillisecond);
#ifdef INKORA_HAVE_OPENCV
        benchmark::RegisterBenchmark("glow/opencv", BM_OpenCV)->UseRealTime()->Unit(benchmark::kMillisecond);
#endif
#ifdef INKORA_HAVE_VIPS
        benchmark::RegisterBenchmark("glow/vips", BM_Vips)->UseRealTime()->Unit(benchmark::kMillisecond);
#endif
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.mean("glow/ours");
    std::printf("ours (shape + glow r=%g, %d², burned into a %d² foreground): %.2f ms\n", kRadius, kSide, kSide, ours);
#ifdef INKORA_HAVE_OPENCV
    const double cv = reporter.mean("glow/opencv");
    if (ours > 0 && cv > 0)
        std::printf("ratio ours / shape + OpenCV GaussianBlur(sigma %g) = %.3f (goal: at most 1)\n", kRadius, ours / cv);
#endif
#ifdef INKORA_HAVE_VIPS
    const double vips = reporter.mean("glow/vips");
    if (ours > 0 && vips > 0)
        std::printf("ratio ours / shape + vips gaussblur(sigma %g) = %.3f\n", kRadius, ours / vips);
#endif
    benchmark::Shutdown();
    return 0;
}
