// Burning a shape with a glow of radius 50 on a 2048² overlay: the shape's picture
// with its shadow (what the burn renders) drawn into a 2048² foreground, against
// OpenCV's GaussianBlur and libvips' gaussblur of the same shape's alpha (sigma =
// radius / 2) in the same run, one thread each. The cases alternate within every
// repetition. Prints ours / OpenCV and ours / vips.
// glib's headers come before Qt's, whose "signals" keyword they would trip over.
#ifdef INKORA_HAVE_VIPS
#include <vips/vips.h>
#endif
#ifdef INKORA_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include "FairGBench.h"
#include "overlays/CAShapeLayerWithType.h"
#include "platform/foundation/Dispatch.h"
#include "overlays/OverlayContentRenderer.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>

#include <cstdio>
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

// The shape's alpha without its glow: what the references blur.
const QImage& shapeAlpha()
{
    static QImage alpha;
    if (alpha.isNull()) {
        ShapeLayerView* v = shapeView(false);
        alpha = renderOverlayContent(v, QSizeF(kSide, kSide), 1).image.convertToFormat(QImage::Format_Alpha8);
        delete v;
    }
    return alpha;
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
    const QImage& a = shapeAlpha();
    cv::Mat in(a.height(), a.width(), CV_8UC1, const_cast<uchar*>(a.constBits()), size_t(a.bytesPerLine()));
    cv::Mat out;
    for (auto _ : state) {
        cv::GaussianBlur(in, out, cv::Size(0, 0), kRadius / 2);
        benchmark::DoNotOptimize(out.data);
    }
}
#endif

#ifdef INKORA_HAVE_VIPS
void BM_Vips(benchmark::State& state)
{
    const QImage& a = shapeAlpha();
    for (auto _ : state) {
        VipsImage* in = vips_image_new_from_memory(a.constBits(), size_t(a.sizeInBytes()), a.bytesPerLine(),
                                                   a.height(), 1, VIPS_FORMAT_UCHAR);
        VipsImage* out = nullptr;
        if (vips_gaussblur(in, &out, kRadius / 2, nullptr) != 0) {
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
    vips_concurrency_set(1);
#endif
#ifdef INKORA_HAVE_OPENCV
    cv::setNumThreads(1);
#endif
    shapeAlpha();
    if (inkora::bench::rowsOnly(argc, argv)) {
        benchmark::RegisterBenchmark("glow/ours", BM_Ours)->UseRealTime()->Unit(benchmark::kMillisecond);
#ifdef INKORA_HAVE_OPENCV
        benchmark::RegisterBenchmark("glow/opencv", BM_OpenCV)->UseRealTime()->Unit(benchmark::kMillisecond);
#endif
#ifdef INKORA_HAVE_VIPS
        benchmark::RegisterBenchmark("glow/vips", BM_Vips)->UseRealTime()->Unit(benchmark::kMillisecond);
#endif
        inkora::bench::initializeForRows(argv[0]);
        // Our shadow blur splits its rows over up to 8 workers: the references get as many.
        const int threads = int(inkora::platform::Dispatch::workerCount(8));
#ifdef INKORA_HAVE_OPENCV
        cv::setNumThreads(threads);
#endif
#ifdef INKORA_HAVE_VIPS
        vips_concurrency_set(threads);
#endif
        const std::string sizes = "2048^2 radius 50";
#ifdef INKORA_HAVE_OPENCV
        inkora::bench::compareRegistered({"shape glow burn", "cv::GaussianBlur alpha", threads, sizes, "<= 1.0"}, "glow/ours",
                                         "glow/opencv");
#endif
#ifdef INKORA_HAVE_VIPS
        inkora::bench::compareRegistered({"shape glow burn", "vips_gaussblur alpha", threads, sizes, ""}, "glow/ours",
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
        std::printf("ratio ours / OpenCV GaussianBlur(sigma %g) = %.3f (goal: at most 1)\n", kRadius / 2, ours / cv);
#endif
#ifdef INKORA_HAVE_VIPS
    const double vips = reporter.mean("glow/vips");
    if (ours > 0 && vips > 0)
        std::printf("ratio ours / vips gaussblur(sigma %g) = %.3f\n", kRadius / 2, ours / vips);
#endif
    benchmark::Shutdown();
    return 0;
}
