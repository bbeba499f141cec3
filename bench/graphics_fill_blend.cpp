// Fills and blends through GraphicsContext against the same work done with plain Cairo
// calls on the same bytes. Prints, for each case, our time ÷ the reference time.
// Rows (interleaved, bench/Fair.h, one thread on both sides): the fills of each
// blend mode and the full-layer copy.
#include "Fair.h"
#include "platform/graphics/GraphicsContext.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace inkora::platform;

namespace {

// The square's side leaves room for the moving fill: the rightmost plain rectangle starts at 100 +
// 301.5 and ends at 657.5, so no case is cut by the edge.
constexpr int kSize = 1024;

// Pixels on which both sides draw, each on its own copy. 0x80 in all four bytes is a valid
// premultiplied pixel, since no colour byte exceeds alpha, and it is half transparent, so a blend
// has both colour and alpha to work on.
struct Target {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(std::size_t(kSize) * kSize * 4, 0x80);
};

void ours(benchmark::State& state, int mode, bool shadow)
{
    // Declared before the context, which draws through a raw pointer into these bytes, so that the
    // bytes are destroyed after it.
    Target t;
    GraphicsContext ctx(t.bytes.data(), kSize, kSize, kSize * 4);
    ctx.setBlendMode(mode);
    if (shadow)
        ctx.setShadowWithColor(QSizeF(4, -4), 8, Color::blackColor());
    double x = 0;
    for (auto _ : state) {
        ctx.setRGBFillColor(0.8, 0.3, 0.2, 0.7);
        ctx.fillRect(QRectF(100 + x, 100, 256, 256));
        // Steps of 1.5 put every second rectangle on a half pixel, so aligned and partly covered
        // edges both get timed. After 300 comes 301.5, then 0 again.
        x = x > 300 ? 0 : x + 1.5;
    }
}

// Mirrors ours() step for step: same start bytes, colour, rectangle and movement. Keep the two
// loops alike, or the ratio no longer compares equal work.
void reference(benchmark::State& state, cairo_operator_t op, bool shadow)
{
    Target t;
    cairo_surface_t* s =
        cairo_image_surface_create_for_data(t.bytes.data(), CAIRO_FORMAT_ARGB32, kSize, kSize, kSize * 4);
    cairo_t* cr = cairo_create(s);
    cairo_set_operator(cr, op);
    double x = 0;
    for (auto _ : state) {
        cairo_set_source_rgba(cr, 0.8, 0.3, 0.2, 0.7);
        // The extra rectangle lies 4 pixels right and down, in the same colour and without a blur,
        // so the shadow case is measured against two plain fills.
        if (shadow) {
            // The reference for a shadowed fill: the fill drawn twice (shadow and shape).
            cairo_rectangle(cr, 104 + x, 104, 256, 256);
            cairo_fill(cr);
        }
        cairo_rectangle(cr, 100 + x, 100, 256, 256);
        cairo_fill(cr);
        // Completes any pending drawing into the wrapped bytes, so that its cost falls inside the
        // timed iteration.
        cairo_surface_flush(s);
        x = x > 300 ? 0 : x + 1.5;
    }
    cairo_destroy(cr);
    // The surface only borrows the target's bytes, so it has to go before they do at the end of
    // the function.
    cairo_surface_destroy(s);
}

// A brush stamp on a large canvas: clip to a 64 × 64 shape, draw a 64 × 64 image.
constexpr int kCanvas = 4096;

void oursStamp(benchmark::State& state)
{
    // 64 MiB of canvas for a stamp of 64 × 64, which is 1/4096 of the pixels. Any work that grew
    // with the canvas instead of the stamp would show up plainly in the time.
    std::vector<std::uint8_t> bytes(std::size_t(kCanvas) * kCanvas * 4, 0);
    GraphicsContext ctx(bytes.data(), kCanvas, kCanvas, kCanvas * 4);
    auto shape = GraphicsContext::create(64, 64);
    shape->fillEllipseInRect(QRectF(0, 0, 64, 64));
    auto shapeImage = shape->makeImage();
    auto stamp = GraphicsContext::create(64, 64);
    stamp->setRGBFillColor(0.2, 0.5, 0.9, 1);
    stamp->fillRect(QRectF(0, 0, 64, 64));
    auto stampImage = stamp->makeImage();
    ctx.setInterpolationQuality(InterpolationQuality::None);
    ctx.setAlpha(0.8);
    double x = 100;
    for (auto _ : state) {
        // Save and restore bracket each stamp, so the clip set for one position does not carry
        // over to the next.
        ctx.saveGState();
        ctx.clipToMask(QRectF(x, 200, 64, 64), *shapeImage);
        ctx.drawImage(QRectF(x, 200, 64, 64), *stampImage);
        ctx.restoreGState();
        // x runs from 100 in whole steps of 3 up to 3001 and then starts over, so stamps stay on
        // the pixel grid and end by 3065, inside the canvas.
        x = x > 3000 ? 100 : x + 3;
    }
}

void referenceStamp(benchmark::State& state)
{
    std::vector<std::uint8_t> bytes(std::size_t(kCanvas) * kCanvas * 4, 0);
    cairo_surface_t* s = cairo_image_surface_create_for_data(bytes.data(), CAIRO_FORMAT_ARGB32, kCanvas, kCanvas,
                                                             kCanvas * 4);
    cairo_t* cr = cairo_create(s);
    cairo_surface_t* shape = cairo_image_surface_create(CAIRO_FORMAT_A8, 64, 64);
    cairo_surface_t* stamp = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 64);
    double x = 100;
    for (auto _ : state) {
        cairo_save(cr);
        // The group collects the stamp at 0.8 alpha and then becomes the source that is painted
        // through the shape. No clip is set, so Cairo sizes the group to the whole canvas, and
        // that cost is part of the reference time.
        cairo_push_group(cr);
        cairo_set_source_surface(cr, stamp, x, 200);
        cairo_paint_with_alpha(cr, 0.8);
        cairo_pop_group_to_source(cr);
        cairo_mask_surface(cr, shape, x, 200);
        cairo_restore(cr);
        cairo_surface_flush(s);
        x = x > 3000 ? 100 : x + 3;
    }
    cairo_surface_destroy(shape);
    cairo_surface_destroy(stamp);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}

// A whole 2048 × 2048 layer drawn over another with blend mode copy (the canvas's
// redraw and layer composites), against memcpy of the same bytes.
constexpr int kLayer = 2048;

// Source and target have the same size, so the draw is one to one and copy mode makes it a plain
// replacement of 16 MiB. That is why memcpy can serve as the yardstick for either interpolation
// setting.
void oursLayerCopy(benchmark::State& state, int interpolation)
{
    auto src = PixelStorage::allocate(kLayer, kLayer);
    std::memset(src->data(), 0x7F, src->byteCount());
    const Image image(src);
    auto ctx = GraphicsContext::create(kLayer, kLayer);
    ctx->setBlendMode(BlendMode::Copy);
    ctx->setInterpolationQuality(interpolation);
    for (auto _ : state)
        ctx->drawImage(QRectF(0, 0, kLayer, kLayer), image);
}

void referenceMemcpy(benchmark::State& state)
{
    std::vector<std::uint8_t> a(std::size_t(kLayer) * kLayer * 4, 0x7F), b(a.size());
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        // Nothing reads b afterwards; without this the compiler could drop the copy and time an
        // empty loop.
        benchmark::DoNotOptimize(b.data());
    }
}

// Prints the usual console table and also keeps each time by name, so that main can divide pairs
// once all the benchmarks have run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            times[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    // Real time per iteration, in the run's time unit. No case sets a unit of its own, so two
    // entries can be divided directly. A later run of the same name replaces the earlier one.
    std::map<std::string, double> times;
};

// Each side has its own target and its own position, x or y, so neither side's work depends on how
// often the other has run. Both lambdas capture by reference, and the Cairo objects are released
// only after the comparison.
void fairFill(const char* name, int mode, cairo_operator_t op)
{
    Target a, b;
    GraphicsContext ctx(a.bytes.data(), kSize, kSize, kSize * 4);
    ctx.setBlendMode(mode);
    cairo_surface_t* s =
        cairo_image_surface_create_for_data(b.bytes.data(), CAIRO_FORMAT_ARGB32, kSize, kSize, kSize * 4);
    cairo_t* cr = cairo_create(s);
    cairo_set_operator(cr, op);
    double x = 0, y = 0;
    inkora::bench::compare({std::string("fill 256x256 ") + name, "cairo_fill", 1, "256^2 on 1024^2", "<= 1.2"},
                           [&] {
                               ctx.setRGBFillColor(0.8, 0.3, 0.2, 0.7);
                               ctx.fillRect(QRectF(100 + x, 100, 256, 256));
                               x = x > 300 ? 0 : x + 1.5;
                           },
                           [&] {
                               cairo_set_source_rgba(cr, 0.8, 0.3, 0.2, 0.7);
                               cairo_rectangle(cr, 100 + y, 100, 256, 256);
                               cairo_fill(cr);
                               cairo_surface_flush(s);
                               y = y > 300 ? 0 : y + 1.5;
                           });
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}

// The mode numbers and Cairo operators are paired by hand here and again in main's table; a
// changed pair needs changing in both places.
void fairRows()
{
    fairFill("normal", 0, CAIRO_OPERATOR_OVER);
    fairFill("multiply", 1, CAIRO_OPERATOR_MULTIPLY);
    fairFill("color", 14, CAIRO_OPERATOR_HSL_COLOR);
    fairFill("copy", 17, CAIRO_OPERATOR_SOURCE);
    auto src = PixelStorage::allocate(kLayer, kLayer);
    std::memset(src->data(), 0x7F, src->byteCount());
    const Image image(src);
    auto ctx = GraphicsContext::create(kLayer, kLayer);
    ctx->setBlendMode(BlendMode::Copy);
    ctx->setInterpolationQuality(InterpolationQuality::None);
    std::vector<std::uint8_t> b(std::size_t(kLayer) * kLayer * 4);
    inkora::bench::compare({"layer draw blend copy", "memcpy", 1, "2048^2", "<= 1.2"},
                           [&] { ctx->drawImage(QRectF(0, 0, kLayer, kLayer), image); },
                           [&] {
                               // Reads the storage from which the image was made, so it must hold
                               // at least 2048 × 2048 × 4 bytes.
                               std::memcpy(b.data(), src->data(), b.size());
                               benchmark::DoNotOptimize(b.data());
                           });
}

} // namespace

int main(int argc, char** argv)
{
    if (inkora::bench::rowsOnly(argc, argv)) {
        fairRows();
        return 0;
    }
    fairRows();
    struct Case {
        // Forms the benchmark names, such as "ours/multiply" and "cairo/multiply", and finds their
        // times again later, so it must be unique in the table.
        const char* name;
        int mode;
        cairo_operator_t op;
        bool shadow;
    };
    // Cairo has no plus-darker operator, so that case is timed against ADD and compares cost, not
    // pixels. DEST_IN is unbounded in Cairo: its fill also clears everything outside the
    // rectangle, so it touches the whole target.
    const Case cases[] = {
        {"normal", 0, CAIRO_OPERATOR_OVER, false},
        {"multiply", 1, CAIRO_OPERATOR_MULTIPLY, false},
        {"color", 14, CAIRO_OPERATOR_HSL_COLOR, false},
        {"copy", 17, CAIRO_OPERATOR_SOURCE, false},
        {"destination-in", 22, CAIRO_OPERATOR_DEST_IN, false},
        {"plus-darker", 26, CAIRO_OPERATOR_ADD, false},
        {"normal+shadow", 0, CAIRO_OPERATOR_OVER, true},
    };
    for (const Case& c : cases) {
        benchmark::RegisterBenchmark((std::string("ours/") + c.name).c_str(), ours, c.mode, c.shadow);
        benchmark::RegisterBenchmark((std::string("cairo/") + c.name).c_str(), reference, c.op, c.shadow);
    }
    benchmark::RegisterBenchmark("ours/stamp", oursStamp);
    benchmark::RegisterBenchmark("ours/layer-copy-none", oursLayerCopy, 1);
    benchmark::RegisterBenchmark("ours/layer-copy-default", oursLayerCopy, 0);
    benchmark::RegisterBenchmark("memcpy/layer", referenceMemcpy);
    benchmark::RegisterBenchmark("cairo/stamp", referenceStamp);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nGraphicsContext fill of 256 x 256 ÷ plain Cairo (same bytes):\n");
    for (const Case& c : cases) {
        const auto a = reporter.times.find(std::string("ours/") + c.name);
        const auto b = reporter.times.find(std::string("cairo/") + c.name);
        // A benchmark left out by a command line filter has no entry, so its ratio is skipped.
        // With 120 for ours and 100 for Cairo the line shows 1.20, meaning 20 % slower.
        if (a != reporter.times.end() && b != reporter.times.end() && b->second > 0)
            std::printf("  %-16s %6.2f\n", c.name, a->second / b->second);
    }
    const auto a = reporter.times.find("ours/stamp");
    const auto b = reporter.times.find("cairo/stamp");
    if (a != reporter.times.end() && b != reporter.times.end() && b->second > 0)
        std::printf("Masked 64 x 64 stamp on 4096 x 4096 ÷ Cairo group + mask: %6.2f\n", a->second / b->second);
    const auto m = reporter.times.find("memcpy/layer");
    // Both interpolation settings are divided by the same memcpy time, so their two ratios can
    // also be compared with each other.
    for (const char* name : {"ours/layer-copy-none", "ours/layer-copy-default"}) {
        const auto o = reporter.times.find(name);
        if (o != reporter.times.end() && m != reporter.times.end() && m->second > 0)
            std::printf("%s (2048 x 2048) ÷ memcpy: %6.2f\n", name, o->second / m->second);
    }
    benchmark::Shutdown();
    return 0;
}
