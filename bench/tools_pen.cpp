// Direct pen pieces on a 4096 × 4096 layer: the time of one piece (one move of a direct
// stroke: a quadratic piece drawn into the bitmap at once) at widths 10 and 50, next to
// bare Cairo stroking the very same quadratic pieces on a surface of the same size.
#include "base/MutableUIImage.h"
#include "FairGBench.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/UIGraphics.h"
#include "LayerCanvas.h"
#include "tools/PenDrawTool.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace inkora;

namespace {

constexpr int kSide = 4096;

// Points 6 units apart on a wandering loop over the whole layer.
const std::vector<QPointF>& strokePoints()
{
    static const std::vector<QPointF> points = [] {
        std::vector<QPointF> p;
        const int n = 20000;
        for (int i = 0; i < n; ++i) {
            const double t = i * 6.0 / 1500.0;
            p.emplace_back(2048 + 1700 * std::sin(t) * std::cos(t * 0.13), 2048 + 1700 * std::cos(t * 1.07));
        }
        return p;
    }();
    return points;
}

// The canvas's side of a direct stroke: a flush draws the tool into the layer.
class LayerCanvas : public bench::LayerCanvas {
public:
    LayerCanvas() : bench::LayerCanvas(kSide)
    {
        layer->clear(); // touch every page now, as the reference's buffer is, not while timing
    }
};

std::map<std::string, double>& results()
{
    static std::map<std::string, double> r;
    return r;
}

void BM_PenPiece(benchmark::State& state)
{
    LayerCanvas canvas;
    auto pen = BaseDrawTool::create<PenDrawTool>(&canvas);
    pen->setColor(platform::Color::rgb(0.1, 0.2, 0.7, 1));
    pen->setWidth(static_cast<double>(state.range(0)));
    const auto& pts = strokePoints();
    pen->beginAtPoint(pts[0], false);
    std::size_t i = 0;
    for (auto _ : state) {
        pen->moved(pts[i]);
        i = (i + 1) % pts.size();
    }
    pen->moveEnded();
}

void BM_CairoPiece(benchmark::State& state)
{
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kSide) * kSide * 4, 0);
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(bytes.data(), CAIRO_FORMAT_ARGB32, kSide, kSide, kSide * 4);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgba(cr, 0.1, 0.2, 0.7, 1);
    cairo_set_line_width(cr, static_cast<double>(state.range(0)));
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    const auto& pts = strokePoints();
    std::size_t i = 2;
    for (auto _ : state) {
        // The pen's piece: from the midpoint of the two older points to that of the two
        // newer ones, the middle point as control (raised to a cubic for Cairo).
        const QPointF p2 = pts[(i + pts.size() - 2) % pts.size()], p1 = pts[(i + pts.size() - 1) % pts.size()],
                      p0 = pts[i];
        const QPointF s = (p1 + p2) / 2, e = (p0 + p1) / 2;
        const QPointF c1 = s + (p1 - s) * (2.0 / 3.0), c2 = e + (p1 - e) * (2.0 / 3.0);
        cairo_move_to(cr, s.x(), s.y());
        cairo_curve_to(cr, c1.x(), c1.y(), c2.x(), c2.y(), e.x(), e.y());
        cairo_stroke(cr);
        cairo_surface_flush(surface);
        i = (i + 1) % pts.size();
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            results()[run.benchmark_name()] = run.GetAdjustedCPUTime(); // CPU time: steadier on a shared machine
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

BENCHMARK(BM_PenPiece)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CairoPiece)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    if (inkora::bench::rowsOnly(argc, argv)) {
        inkora::bench::initializeForRows(argv[0]);
        for (int w : {10, 50})
            inkora::bench::compareRegistered({"pen piece width " + std::to_string(w), "cairo_stroke same pieces", 1,
                                              "4096^2 layer", "<= 1.2"},
                                             "BM_PenPiece/" + std::to_string(w), "BM_CairoPiece/" + std::to_string(w));
        benchmark::Shutdown();
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (int w : {10, 50}) {
        const double ours = results()["BM_PenPiece/" + std::to_string(w)];
        const double cairo = results()["BM_CairoPiece/" + std::to_string(w)];
        if (ours > 0 && cairo > 0)
            std::printf("direct pen piece on 4096^2, width %d: ours/bare Cairo = %.3f\n", w, ours / cairo);
    }
    return 0;
}
