// Brush shapes and stroke moves no library does alike, each against the 16 ms frame
// budget (bench/Fair.h absolute rows, the tools' own thread use):
//   the soft brush's shape build at width 1024 (softness 0.5);
//   the spray's and the chalk's pattern builds (every random pattern) at 128 and 512;
//   smudge and blur stroke moves of 16 units at width 40 on a 1024² layer.
#include "Fair.h"
#include "base/MutableUIImage.h"
#include "platform/foundation/Dispatch.h"
#include "platform/graphics/GraphicsContext.h"
#include "tools/BlurDrawTool.h"
#include "LayerCanvas.h"
#include "tools/SmudgeDrawTool.h"
#include "tools/SoftDrawTool.h"
#include "tools/SprayDrawTool.h"

#include <QCoreApplication>

#include <cmath>
#include <string>

using namespace inkora;

namespace {

constexpr int kSide = 1024;

class LayerCanvas : public bench::LayerCanvas {
public:
    LayerCanvas() : bench::LayerCanvas(kSide)
    {
        layer->clearWithWhite();
        // Some colour to smudge and blur.
        auto* p = reinterpret_cast<std::uint32_t*>(layer->rawData());
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                if (((x / 32) + (y / 32)) & 1)
                    p[std::size_t(y) * kSide + x] = 0xFF2050C0u;
    }
};

QPointF pathPoint(long long i)
{
    const double t = double(i) / 400.0;
    return QPointF(512 + 380 * std::sin(t) * std::cos(t * 0.13), 512 + 380 * std::cos(t * 1.07));
}

template <class Tool>
void strokeRow(const char* name, LayerCanvas& canvas)
{
    auto tool = BaseDrawTool::create<Tool>(&canvas);
    tool->setWidth(40);
    long long i = 0;
    tool->beginAtPoint(pathPoint(0), false);
    inkora::bench::absolute({name, "", 1, "width 40, 16-unit move on 1024^2", "< 16 ms"}, [&] {
        i += 16;
        tool->moved(pathPoint(i));
    });
    tool->moveEnded();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    inkora::bench::rowsOnly(argc, argv); // these are all rows
    namespace fb = inkora::bench;
    LayerCanvas canvas;
    fb::Options once;
    once.maxBatch = 3;
    {
        auto soft = BaseDrawTool::create<SoftDrawTool>(&canvas);
        fb::absolute({"soft shape build", "", MutableUIImage::workerCount(), "width 1024 softness 0.5", "< 16 ms"},
                     [&] { soft->createShapeImage(1024, 0.5); }, once);
    }
    for (int w : {128, 512}) {
        // Patterns of 256 and wider are made over the worker threads.
        const int threads = w >= 256 ? int(platform::Dispatch::workerCount(8)) : 1;
        auto spray = BaseDrawTool::create<SprayDrawTool>(&canvas);
        fb::absolute({"spray pattern build", "", threads, "width " + std::to_string(w) + ", every pattern", "< 16 ms"},
                     [&] { spray->createShapeImage(w, 0.5); }, once);
        auto chalk = BaseDrawTool::create<ChalkDrawTool>(&canvas);
        fb::absolute({"chalk pattern build", "", threads, "width " + std::to_string(w) + ", every pattern", "< 16 ms"},
                     [&] { chalk->createShapeImage(w, 0.5); }, once);
    }
    strokeRow<SmudgeDrawTool>("smudge stroke move", canvas);
    strokeRow<BlurDrawTool>("blur stroke move", canvas);
    return 0;
}
