// Repaint cost of the canvas.
//
// Rows (interleaved, bench/Fair.h), each against QPainter drawing the same thing
// into an image of the same size: the checkerboard (a tiled 16 × 16 brush), then the
// background layer and the foreground layer (the same pixels, its rows already the
// right way up) over it, unscaled or scaled with nearest sampling as the canvas is:
//   a 64 × 64 dirty rectangle on 4096² at 100 % and 25 %;
//   the full 2048² canvas at 100 % (every one of its 2048² pixels);
//   the full 4096² drawing zoomed out to 50 % and 25 % (2048², 1024² on screen).
// Detailed runs (Google Benchmark): the same regions against a bare drawImage and a
// graphics scene.
#include "Fair.h"
#include "LayerCanvas.h"
#include "canvas/DrawableImageView.h"
#include "canvas/DrawingInfo.h"
#include "base/MutableUIImage.h"
#include "platform/foundation/Paths.h"
#include "platform/graphics/Image.h"

#include <QApplication>
#include <QDir>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>

using namespace inkora;

namespace {

struct Fixture {
    explicit Fixture(int side)
    {
        QImage white(side, side, QImage::Format_ARGB32_Premultiplied);
        white.fill(Qt::white);
        info = DrawingInfo::create(platform::Image::fromQImage(white), nullptr, QStringLiteral("bench.img"),
                                   QDir(platform::Paths::documents()).filePath(QStringLiteral("bench%1.img").arg(side)));
        // Some paint in the foreground, so that the layers are really blended.
        std::uint8_t* p = info->foreground()->rawData();
        for (std::size_t i = 0; i < info->foreground()->length(); i += 4 * 7)
            p[i + 3] = p[i + 2] = 128;
        view = std::make_unique<DrawableImageView>(info);
        reference = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
        reference.fill(Qt::gray);
        layers = std::make_unique<inkora::bench::PainterLayers>(*info);
    }
    std::shared_ptr<DrawingInfo> info;
    std::unique_ptr<DrawableImageView> view;
    QImage reference;
    std::unique_ptr<inkora::bench::PainterLayers> layers;
};

std::map<int, std::unique_ptr<Fixture>> g_fixtures;

Fixture& fixture(int side)
{
    auto& f = g_fixtures[side];
    if (!f)
        f = std::make_unique<Fixture>(side);
    return *f;
}

std::map<std::string, double> g_times;

void canvasRepaint(benchmark::State& state, int side, double zoom, int region)
{
    Fixture& f = fixture(side);
    f.view->setContentScale(zoom);
    QImage target(region, region, QImage::Format_ARGB32_Premultiplied);
    // A dirty rectangle in the middle of the drawing, in widget pixels.
    // The whole canvas when the region covers it, else a rectangle in its middle.
    const int at = region >= int(side * zoom) ? 0 : int(side * zoom / 2);
    const QRect dirty(at, at, int(region), int(region));
    for (auto _ : state) {
        QPainter p(&target);
        p.translate(-dirty.topLeft());
        f.view->paintRegion(p, dirty);
        benchmark::DoNotOptimize(target.constBits());
    }
}

void bareDrawImage(benchmark::State& state, int side, int region)
{
    Fixture& f = fixture(side);
    QImage target(region, region, QImage::Format_ARGB32_Premultiplied);
    const int at = region >= side ? 0 : side / 2;
    const QRect src(at, at, region, region);
    for (auto _ : state) {
        QPainter p(&target);
        p.drawImage(QPoint(0, 0), f.reference, src);
        benchmark::DoNotOptimize(target.constBits());
    }
}

// The same 64 × 64 region through a graphics scene holding the drawing as two pixmap
// items (the foreground flipped, as its rows are stored), as a QGraphicsView would
// paint an exposed region.
void graphicsScene(benchmark::State& state, int side, int region)
{
    Fixture& f = fixture(side);
    static std::unique_ptr<QGraphicsScene> scene;
    if (!scene) {
        scene = std::make_unique<QGraphicsScene>(0, 0, side, side);
        scene->addItem(new QGraphicsPixmapItem(QPixmap::fromImage(f.reference)));
        auto* fg = new QGraphicsPixmapItem(QPixmap::fromImage(f.info->foreground()->qimage()));
        fg->setTransform(QTransform(1, 0, 0, -1, 0, side));
        scene->addItem(fg);
    }
    QImage target(region, region, QImage::Format_ARGB32_Premultiplied);
    const QRectF src(side / 2, side / 2, region, region);
    for (auto _ : state) {
        QPainter p(&target);
        scene->render(&p, QRectF(0, 0, region, region), src);
        benchmark::DoNotOptimize(target.constBits());
    }
}

// QPainter painting what the canvas shows in `dirty` (widget pixels at `zoom`).
void qpainterLayers(Fixture& f, QImage& target, const QRect& dirty, double zoom)
{
    QPainter p(&target);
    p.translate(-dirty.topLeft());
    f.layers->paint(p, dirty, zoom);
}

void fairRows()
{
    namespace fb = inkora::bench;
    struct Case {
        const char* name;
        int side;
        double zoom;
        bool full; // the whole canvas, else a 64 × 64 rectangle in its middle
    };
    const Case cases[] = {{"canvas repaint 64x64", 4096, 1.0, false},
                          {"canvas repaint 64x64", 4096, 0.25, false},
                          {"canvas repaint full", 2048, 1.0, true},
                          {"canvas repaint full zoomed out", 4096, 0.5, true},
                          {"canvas repaint full zoomed out", 4096, 0.25, true}};
    for (const Case& c : cases) {
        Fixture& f = fixture(c.side);
        f.view->setContentScale(c.zoom);
        const int shown = int(c.side * c.zoom);
        const QRect dirty = c.full ? QRect(0, 0, shown, shown) : QRect(shown / 2, shown / 2, 64, 64);
        QImage ours(dirty.size(), QImage::Format_ARGB32_Premultiplied);
        QImage theirs(dirty.size(), QImage::Format_ARGB32_Premultiplied);
        const std::string sizes = std::to_string(dirty.width()) + "x" + std::to_string(dirty.height()) + " of " +
                                  std::to_string(c.side) + "^2 at " + std::to_string(int(c.zoom * 100)) + "%";
        fb::compare({c.name, "QPainter same layers+checker", 1, sizes, c.full ? "<= 1.0" : "< 1 ms"},
                    [&] {
                        QPainter p(&ours);
                        p.translate(-dirty.topLeft());
                        f.view->paintRegion(p, dirty);
                    },
                    [&] { qpainterLayers(f, theirs, dirty, c.zoom); });
    }
}

class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            g_times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("INKORA_HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    QDir().mkpath(platform::Paths::documents());
    const bool rowsOnly = inkora::bench::rowsOnly(argc, argv);
    fairRows();
    if (rowsOnly) {
        g_fixtures.clear();
        return 0;
    }

    benchmark::RegisterBenchmark("canvas_64_on_4096_zoom100", canvasRepaint, 4096, 1.0, 64)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("bare_64_on_4096", bareDrawImage, 4096, 64)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("graphicsscene_64_on_4096", graphicsScene, 4096, 64)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("canvas_64_on_4096_zoom25", canvasRepaint, 4096, 0.25, 64)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("canvas_full_2048_zoom100", canvasRepaint, 2048, 1.0, 2048)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("bare_full_2048", bareDrawImage, 2048, 2048)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [](const char* a, const char* b) {
        if (g_times.count(a) && g_times.count(b) && g_times[b] > 0)
            std::printf("%s / %s = %.2f\n", a, b, g_times[a] / g_times[b]);
    };
    ratio("canvas_64_on_4096_zoom100", "bare_64_on_4096");
    ratio("canvas_64_on_4096_zoom25", "bare_64_on_4096");
    ratio("graphicsscene_64_on_4096", "bare_64_on_4096");
    ratio("canvas_full_2048_zoom100", "bare_full_2048");
    if (g_times.count("canvas_64_on_4096_zoom100"))
        std::printf("64x64 update on 4096x4096 at 100%%: %.1f us (goal: under 1000 us)\n",
                    g_times["canvas_64_on_4096_zoom100"]);
    std::fflush(stdout);
    g_fixtures.clear(); // the canvases go before the application object
    return 0;
}
