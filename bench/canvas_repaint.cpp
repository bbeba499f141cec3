// Repaint cost of the canvas: a 64 × 64 dirty rectangle on a 4096 × 4096 drawing at
// 100 % and 25 % zoom, and a full 2048 × 2048 repaint, each against a bare
// QPainter::drawImage of the same region in the same process (ratio printed).
#include "canvas/DrawableImageView.h"
#include "canvas/DrawingInfo.h"
#include "canvas/MutableUIImage.h"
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
    }
    std::shared_ptr<DrawingInfo> info;
    std::unique_ptr<DrawableImageView> view;
    QImage reference;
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
    const int at = int(side * zoom / 2);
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
    const QRect src(side / 2, side / 2, region, region);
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
