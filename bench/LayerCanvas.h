#pragma once
// The canvas the tool benchmarks draw on: one square layer, each flushed piece
// drawn into it the way the real canvas draws a tool's piece, at zoom 1.
#include "canvas/MutableUIImage.h"
#include "platform/graphics/GraphicsContext.h"
#include "tools/BaseDrawTool.h"
#include "tools/DrawToolDelegate.h"

namespace inkora::bench {

class LayerCanvas : public DrawToolDelegate {
public:
    explicit LayerCanvas(int side) : layer(MutableUIImage::create(side, side)), m_side(side) {}
    QSizeF size() const override { return QSizeF(m_side, m_side); }
    void drawToolDidUpdateRect(BaseDrawTool& tool, const QRectF&, bool flush) override
    {
        if (!flush)
            return;
        platform::GraphicsContext& ctx = layer->getContext();
        ctx.saveGState();
        tool.drawToContext(ctx);
        ctx.restoreGState();
    }
    void drawToolDidFinish(BaseDrawTool&) override {}
    std::uint8_t* pixelAtX(int x, int y) override { return layer->getPixelAt(x, y); }
    platform::ImageMask newMaskFromPoint(QPointF, double, bool, QRectF*, bool) override { return {}; }
    platform::GraphicsContext* getContext() override { return &layer->getContext(); }
    std::shared_ptr<MutableUIImage> getContextImage() override { return layer; }
    std::shared_ptr<MutableUIImage> getContextBackgroundImage() override { return nullptr; }
    double zoomScaleForDrawTool(BaseDrawTool&) override { return 1.0; }

    MutableUIImagePtr layer;

private:
    int m_side;
};

} // namespace inkora::bench
