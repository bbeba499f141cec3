// Soft-brush dabs on a 1024 × 1024 layer: dabs per second of the soft brush at widths
// 40 and 64 (softness 0.5) and of the soft eraser (width 40, softness 0.5, half
// strength), each move of a stroke stamping 16 dabs the way the canvas drives it, next
// to libmypaint (when installed) rendering dabs of the same radius and hardness at the
// same positions on a surface of the same size (for information: it stamps 16 dabs a
// move where ours stamps fewer). The same-work rows set each move of ours against
// bare Cairo stamping the very dabs ours stamped (their origins recorded from a
// stroke of the same tool beforehand, the same shape image's bytes, the same operator
// and alpha, no interpolation; each dab painted as a pattern at its origin, which
// Cairo bounds by the image without a clip of its own) on a layer of the same size. Also the blur of one
// brush square.
#include "base/MutableUIImage.h"
#include "platform/graphics/GraphicsContext.h"
#include "LayerCanvas.h"
#include "tools/EraserDrawTool.h"
#include "tools/SmudgeDrawTool.h"
#include "tools/SoftDrawTool.h"

#include <benchmark/benchmark.h>
#include "FairGBench.h"

#include <cairo.h>

#ifdef INKORA_HAVE_MYPAINT
extern "C" {
#include <mypaint-fixed-tiled-surface.h>
#include <mypaint-surface.h>
}
#endif

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace inkora;

namespace {

constexpr int kSide = 1024;
constexpr int kDabsPerMove = 16;

// Positions one unit apart along a wandering loop inside the layer.
const std::vector<QPointF>& pathPoints()
{
    static const std::vector<QPointF> points = [] {
        auto curve = [](double t) {
            return QPointF(512 + 380 * std::sin(t) * std::cos(t * 0.13), 512 + 380 * std::cos(t * 1.07));
        };
        std::vector<QPointF> p{curve(0)};
        double walked = 0;
        QPointF last = p.front();
        for (double t = 0; p.size() < 100000; t += 1e-4) {
            const QPointF q = curve(t);
            walked += std::hypot(q.x() - last.x(), q.y() - last.y());
            last = q;
            if (walked >= 1) {
                p.push_back(q);
                walked = 0;
            }
        }
        return p;
    }();
    return points;
}

QPointF pathPoint(long long i)
{
    const auto& p = pathPoints();
    return p[static_cast<std::size_t>(i) % p.size()];
}

// A tool that counts the dabs it draws.
template <class Tool>
class Counting : public Tool {
public:
    void renderInContext(platform::GraphicsContext& context, QPointF point) override
    {
        ++dabs;
        Tool::renderInContext(context, point);
    }
    long long dabs = 0;
};

// A tool that records the origin of every dab it draws, move by move.
template <class Tool>
class Recording : public Tool {
public:
    void renderInContext(platform::GraphicsContext& context, QPointF point) override
    {
        const auto& shape = this->shapeImage();
        if (shape && this->lastRenderPoint() != QPointF(0, 0))
            origins.push_back(SoftDrawTool::stampOrigin(point, shape->width(), shape->height()));
        Tool::renderInContext(context, point);
    }
    std::vector<QPointF> origins;
};

class LayerCanvas : public bench::LayerCanvas {
public:
    LayerCanvas() : bench::LayerCanvas(kSide) { layer->clearWithWhite(); }
};

std::map<std::string, double>& results()
{
    static std::map<std::string, double> r;
    return r;
}

// Dabs a move of our tools placed (a chord of 16 units of the curve), by benchmark.
std::map<std::string, double>& dabsPerMove()
{
    static std::map<std::string, double> r;
    return r;
}

// A stroke of moves, each kDabsPerMove units long (spacing 1 at these widths).
template <class Tool>
void runStroke(benchmark::State& state, Counting<Tool>& tool)
{
    long long i = 0;
    tool.beginAtPoint(pathPoint(0), false);
    for (auto _ : state) {
        i += kDabsPerMove;
        tool.moved(pathPoint(i));
    }
    tool.moveEnded();
    state.SetItemsProcessed(tool.dabs);
    state.counters["dabs_per_move"] = static_cast<double>(tool.dabs) / static_cast<double>(state.iterations());
}

void BM_SoftBrush(benchmark::State& state)
{
    LayerCanvas canvas;
    auto brush = BaseDrawTool::create<Counting<SoftDrawTool>>(&canvas);
    brush->setColor(platform::Color::rgb(0.2, 0.3, 0.9, 1));
    brush->setWidth(static_cast<double>(state.range(0)));
    brush->setSoftness(0.5);
    brush->setOpacity(0.5);
    runStroke(state, *brush);
}

void BM_SoftEraser(benchmark::State& state)
{
    LayerCanvas canvas;
    auto eraser = BaseDrawTool::create<Counting<EraserDrawTool>>(&canvas);
    eraser->setWidth(static_cast<double>(state.range(0)));
    eraser->setSoftness(0.5);
    eraser->setOpacity(0.5);
    runStroke(state, *eraser);
}

// One blur stamp: the square of the brush width blurred in place.
void BM_BlurSquare(benchmark::State& state)
{
    LayerCanvas canvas;
    const int side = static_cast<int>(state.range(0));
    long long i = 0;
    for (auto _ : state) {
        const QPointF p = pathPoint(i += 5);
        canvas.layer->blurRect(QRectF(p.x() - side / 2, p.y() - side / 2, side, side), 9);
    }
}

#ifdef INKORA_HAVE_MYPAINT
// libmypaint's dabs: the same radius, hardness 1 − softness, half opacity, the same
// positions; one atomic operation a move, as its brush engine does.
void mypaintDabs(benchmark::State& state, float eraser)
{
    MyPaintFixedTiledSurface* fixed = mypaint_fixed_tiled_surface_new(kSide, kSide);
    MyPaintSurface* surface = reinterpret_cast<MyPaintSurface*>(mypaint_fixed_tiled_surface_interface(fixed));
    const float radius = static_cast<float>(state.range(0)) / 2;
    if (eraser == 0.0f) { // something to erase
        mypaint_surface_begin_atomic(surface);
        for (int y = 0; y < kSide; y += 32)
            for (int x = 0; x < kSide; x += 32)
                mypaint_surface_draw_dab(surface, x, y, 32, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0);
        MyPaintRectangle roi;
        mypaint_surface_end_atomic(surface, &roi);
    }
    long long i = 0;
    for (auto _ : state) {
        mypaint_surface_begin_atomic(surface);
        for (int k = 0; k < kDabsPerMove; ++k) {
            const QPointF p = pathPoint(++i);
            mypaint_surface_draw_dab(surface, static_cast<float>(p.x()), static_cast<float>(p.y()), radius, 0.2f,
                                     0.3f, 0.9f, 0.5f, 0.5f, eraser, 1.0f, 0.0f, 0.0f, 0.0f);
        }
        MyPaintRectangle roi;
        mypaint_surface_end_atomic(surface, &roi);
    }
    state.SetItemsProcessed(state.iterations() * kDabsPerMove);
    mypaint_surface_unref(surface);
}

void BM_MyPaintDab(benchmark::State& state)
{
    mypaintDabs(state, 1.0f);
}
void BM_MyPaintEraserDab(benchmark::State& state)
{
    mypaintDabs(state, 0.0f);
}
#endif

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            results()[run.benchmark_name()] = run.GetAdjustedCPUTime(); // per move
            const auto counter = run.counters.find("dabs_per_move");
            if (counter != run.counters.end())
                dabsPerMove()[run.benchmark_name()] = counter->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

BENCHMARK(BM_SoftBrush)->Arg(40)->Arg(64)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SoftEraser)->Arg(40)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlurSquare)->Arg(16)->Arg(40)->Arg(128)->Unit(benchmark::kMicrosecond);
#ifdef INKORA_HAVE_MYPAINT
BENCHMARK(BM_MyPaintDab)->Arg(40)->Arg(64)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MyPaintEraserDab)->Arg(40)->Unit(benchmark::kMicrosecond);
#endif

// One same-work row: moves of a fresh tool on a fresh layer against Cairo stamping
// the dabs a recording stroke of the same tool drew, move for move.
template <class Tool>
void sameWorkRow(const std::string& name, int width, bool eraser)
{
    auto setUp = [&](Tool& t) {
        if (!eraser)
            t.setColor(platform::Color::rgb(0.2, 0.3, 0.9, 1));
        t.setWidth(width);
        t.setSoftness(0.5);
        t.setOpacity(0.5);
    };
    constexpr int kMoves = 6000; // the path holds 100000 points, 16 a move
    LayerCanvas recordCanvas;
    auto recorder = BaseDrawTool::create<Recording<Tool>>(&recordCanvas);
    setUp(*recorder);
    std::vector<std::size_t> ends; // where each move's dabs end in `origins`
    recorder->beginAtPoint(pathPoint(0), false);
    for (int m = 1; m <= kMoves; ++m) {
        recorder->moved(pathPoint(static_cast<long long>(m) * kDabsPerMove));
        ends.push_back(recorder->origins.size());
    }
    recorder->moveEnded();
    const auto& shape = recorder->shapeImage();
    if (!shape)
        return;
    shape->getContext().flush();
    cairo_surface_t* dab = cairo_image_surface_create_for_data(shape->rawData(), CAIRO_FORMAT_ARGB32, shape->width(),
                                                               shape->height(), int(shape->bytesPerRow()));
    cairo_surface_t* layer = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSide, kSide);
    cairo_t* cr = cairo_create(layer);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_operator(cr, eraser ? CAIRO_OPERATOR_DEST_OUT : CAIRO_OPERATOR_OVER);
    const double alpha = recorder->opacity();

    LayerCanvas canvas;
    auto tool = BaseDrawTool::create<Tool>(&canvas);
    setUp(*tool);
    tool->beginAtPoint(pathPoint(0), false);
    int oursMove = 0, refMove = 0;
    inkora::bench::Options opt;
    opt.maxBatch = 400; // at most 8 × 400 + 2 moves a side: within the recorded ones
    inkora::bench::compare({name, "cairo stamping the same dabs", 1, "1024^2 layer", "<= 1.0"},
                           [&] { tool->moved(pathPoint(static_cast<long long>(++oursMove % kMoves) * kDabsPerMove)); },
                           [&] {
                               const int m = refMove++ % kMoves;
                               for (std::size_t k = m ? ends[std::size_t(m - 1)] : 0; k < ends[std::size_t(m)]; ++k) {
                                   const QPointF o = recorder->origins[k];
                                   cairo_set_source_surface(cr, dab, o.x(), o.y());
                                   cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
                                   cairo_paint_with_alpha(cr, alpha);
                               }
                           },
                           opt);
    tool->moveEnded();
    cairo_destroy(cr);
    cairo_surface_destroy(layer);
    cairo_surface_destroy(dab);
}

int main(int argc, char** argv)
{
    if (inkora::bench::rowsOnly(argc, argv)) {
        sameWorkRow<SoftDrawTool>("soft brush move width 40", 40, false);
        sameWorkRow<SoftDrawTool>("soft brush move width 64", 64, false);
        sameWorkRow<EraserDrawTool>("soft eraser move width 40", 40, true);
        inkora::bench::initializeForRows(argv[0]);
#ifdef INKORA_HAVE_MYPAINT
        inkora::bench::compareRegistered({"soft brush move width 40 (libmypaint stamps 16 dabs, ours fewer)", "libmypaint 16 dabs", 1,
                                          "1024^2 layer", ""},
                                         "BM_SoftBrush/40", "BM_MyPaintDab/40");
        inkora::bench::compareRegistered({"soft brush move width 64 (libmypaint stamps 16 dabs, ours fewer)", "libmypaint 16 dabs", 1,
                                          "1024^2 layer", ""},
                                         "BM_SoftBrush/64", "BM_MyPaintDab/64");
        inkora::bench::compareRegistered({"soft eraser move width 40 (libmypaint stamps 16 dabs, ours fewer)",
                                          "libmypaint 16 dabs", 1, "1024^2 layer", ""},
                                         "BM_SoftEraser/40", "BM_MyPaintEraserDab/40");
#endif
        for (int w : {16, 40, 128})
            inkora::bench::compareRegistered({"blur stamp " + std::to_string(w), "", 1,
                                              std::to_string(w) + "^2 square", "< 16 ms"},
                                             "BM_BlurSquare/" + std::to_string(w), "");
        benchmark::Shutdown();
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    auto report = [](const char* what, const std::string& ours, const std::string& theirs) {
        // Times are per move, in microseconds.
        const double a = results()[ours], b = results()[theirs], n = dabsPerMove()[ours];
        const double ourRate = a > 0 ? n * 1e6 / a : 0, theirRate = b > 0 ? kDabsPerMove * 1e6 / b : 0;
        if (ourRate > 0)
            std::printf("%s: %.0f dabs/s", what, ourRate);
        if (ourRate > 0 && theirRate > 0)
            std::printf(", libmypaint %.0f dabs/s, ours/libmypaint rate = %.3f", theirRate, ourRate / theirRate);
        std::printf("\n");
    };
    report("soft brush, width 40", "BM_SoftBrush/40", "BM_MyPaintDab/40");
    report("soft brush, width 64", "BM_SoftBrush/64", "BM_MyPaintDab/64");
    report("soft eraser, width 40", "BM_SoftEraser/40", "BM_MyPaintEraserDab/40");
    return 0;
}
