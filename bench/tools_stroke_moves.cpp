// Hot paths of live strokes that no library does alike, each as its time against the
// 16 ms frame budget (bench/Fair.h, absolute rows; one thread):
//   the canvas's live redraw of a buffered (translucent) pen stroke with glow over a
//   1024 × 1024 box of a 2048² drawing at 100 %;
//   a calligraphy pen move (the pieces it adds and flushes) on a 2048² layer, widths 10
//   and 40;
//   a clone stamp, smudge and blur move (width 60) on a 2048² layer;
//   a recolour move once the stroke spans a 1024² layer (its tolerance mask covers the
//   stroke's bounds).
#include "Fair.h"
#include "LayerCanvas.h"
#include "canvas/DrawableImageView.h"
#include "canvas/DrawingInfo.h"
#include "base/MutableUIImage.h"
#include "platform/foundation/Paths.h"
#include "platform/graphics/Image.h"
#include "tools/BlurDrawTool.h"
#include "tools/CalligraphyStrokeDrawTool.h"
#include "tools/CloneStampDrawTool.h"
#include "tools/PenDrawTool.h"
#include "tools/RecolorDrawTool.h"
#include "tools/SmudgeDrawTool.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace inkora;

namespace {

// Points `step` apart on a wandering loop inside the square (x0, y0, side, side).
std::vector<QPointF> loop(double x0, double y0, double side, double step, int n)
{
    std::vector<QPointF> p;
    const double r = side * 0.42, c = side / 2;
    for (int i = 0; i < n; ++i) {
        const double t = i * step / r;
        p.emplace_back(x0 + c + r * std::sin(t) * std::cos(t * 0.21), y0 + c + r * std::cos(t * 1.13));
    }
    return p;
}

// A layer with something to clone, smudge, blur and recolour: bands of colour and noise.
void paintPattern(MutableUIImage& layer)
{
    std::mt19937 rng(7);
    const int w = layer.width(), h = layer.height();
    std::uint8_t* bytes = layer.rawData();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* px = bytes + std::size_t(y) * layer.bytesPerRow() + std::size_t(x) * 4;
            const int band = ((x / 97) + (y / 61)) % 3;
            const std::uint8_t noise = std::uint8_t(rng() & 31);
            px[0] = std::uint8_t(band == 0 ? 200 + noise : 40 + noise);
            px[1] = std::uint8_t(band == 1 ? 180 + noise : 30 + noise);
            px[2] = std::uint8_t(band == 2 ? 220 + noise : 50 + noise);
            px[3] = 255;
        }
    layer.getContext().markDirty();
}

// Times one move of `tool` a call, walking the loop (begun once, ended at the close).
void strokeMoves(const char* name, const std::string& sizes, BaseDrawTool& tool, const std::vector<QPointF>& pts)
{
    namespace fb = inkora::bench;
    tool.beginAtPoint(pts[0], false);
    std::size_t i = 1;
    fb::absolute({name, "", 1, sizes, "< 16 ms"}, [&] {
        tool.moved(pts[i]);
        i = i + 1 < pts.size() ? i + 1 : 1;
    });
    tool.moveEnded();
}

void liveRedrawWithGlow()
{
    namespace fb = inkora::bench;
    const int side = 2048;
    QImage white(side, side, QImage::Format_ARGB32_Premultiplied);
    white.fill(Qt::white);
    auto info = DrawingInfo::create(platform::Image::fromQImage(white), nullptr, QStringLiteral("live.img"),
                                    QDir(platform::Paths::documents()).filePath(QStringLiteral("live.img")));
    DrawableImageView view(info);
    view.setContentScale(1.0);
    auto pen = view.penDrawTool();
    view.setCurrentDrawTool(pen);
    pen->setColor(platform::Color::rgb(0.1, 0.3, 0.8, 0.5)); // translucent: drawn live, buffered
    pen->setWidth(24);
    pen->setAdjustedWidth(24);
    pen->setGlowAmount(12);
    pen->setGlowColor(platform::Color::rgb(1, 0.8, 0.1, 1));
    const QRect box(512, 512, 1024, 1024);
    const auto pts = loop(box.x(), box.y(), box.width(), 6, 400);
    pen->beginAtPoint(pts[0], false);
    for (const QPointF& p : pts)
        pen->moved(p);
    if (!pen->isBuffered())
        std::printf("live redraw: the stroke is not buffered, the row measures the plain repaint\n");
    QImage target(box.size(), QImage::Format_ARGB32_Premultiplied);
    fb::absolute({"live redraw buffered pen with glow", "", 1, "1024x1024 box of 2048^2 at 100%, 400 moves",
                  "< 16 ms"},
                 [&] {
                     QPainter p(&target);
                     p.translate(-box.topLeft());
                     view.paintRegion(p, box);
                 });
    pen->moveEnded();
}

void calligraphyPieces()
{
    for (int width : {10, 40}) {
        bench::LayerCanvas canvas(2048);
        canvas.layer->clear();
        auto pen = BaseDrawTool::create<CalligraphyStrokeDrawTool>(&canvas);
        pen->setColor(platform::Color::rgb(0.1, 0.2, 0.7, 1));
        pen->setWidth(width);
        pen->setAdjustedWidth(width);
        strokeMoves(("calligraphy move width " + std::to_string(width)).c_str(), "2048^2 layer, points 6 apart",
                    *pen, loop(0, 0, 2048, 6, 4000));
    }
}

void cloneSmudgeBlurMoves()
{
    const auto pts = loop(0, 0, 2048, 4, 4000);
    {
        bench::LayerCanvas canvas(2048);
        paintPattern(*canvas.layer);
        auto clone = BaseDrawTool::create<CloneStampDrawTool>(&canvas);
        clone->setWidth(60);
        clone->setAdjustedWidth(60);
        clone->setSoftness(0.5);
        clone->setCloneStampMode(CloneStampDrawTool::Normal);
        clone->longTapped(QPointF(300, 300), 1); // the source
        clone->longTapped(QPointF(300, 300), 3);
        strokeMoves("clone stamp move width 60", "2048^2 layer, points 4 apart", *clone, pts);
    }
    {
        bench::LayerCanvas canvas(2048);
        paintPattern(*canvas.layer);
        auto smudge = BaseDrawTool::create<SmudgeDrawTool>(&canvas);
        smudge->setWidth(60);
        smudge->setAdjustedWidth(60);
        strokeMoves("smudge move width 60", "2048^2 layer, points 4 apart", *smudge, pts);
    }
    {
        bench::LayerCanvas canvas(2048);
        paintPattern(*canvas.layer);
        auto blur = BaseDrawTool::create<BlurDrawTool>(&canvas);
        blur->setWidth(60);
        blur->setAdjustedWidth(60);
        blur->setBlurIntensity(0.5);
        strokeMoves("blur move width 60", "2048^2 layer, points 4 apart", *blur, pts);
    }
}

void recolourMask()
{
    // The mask covers the stroke's bounds: a stroke over the whole 1024² layer, then
    // each move rebuilds it.
    bench::LayerCanvas canvas(1024);
    paintPattern(*canvas.layer);
    auto tool = BaseDrawTool::create<RecolorDrawTool>(&canvas);
    tool->setColor(platform::Color::rgb(0, 0, 1, 1));
    tool->setWidth(20);
    tool->setAdjustedWidth(20);
    tool->setRecolorTolerance(0.3);
    const auto pts = loop(0, 0, 1024, 6, 2000);
    tool->beginAtPoint(pts[0], false);
    for (std::size_t i = 1; i < 600; ++i)
        tool->moved(pts[i]);
    std::size_t i = 600;
    inkora::bench::absolute({"recolour move with its mask", "", 1, "1024^2 layer, stroke over the layer", "< 16 ms"},
                            [&] {
                                tool->moved(pts[i]);
                                i = i + 1 < pts.size() ? i + 1 : 600;
                            });
    tool->moveEnded();
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("INKORA_HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    QDir().mkpath(platform::Paths::documents());
    inkora::bench::rowsOnly(argc, argv); // every row is an interleaved-style row already
    liveRedrawWithGlow();
    calligraphyPieces();
    cloneSmudgeBlurMoves();
    recolourMask();
    return 0;
}
