#pragma once
// The canvas the tool benchmarks draw on: one square layer, each flushed piece
// drawn into it the way the real canvas draws a tool's piece, at zoom 1.
// PainterLayers: what the shown canvas paints, done by QPainter (the reference of the
// repaint rows).
#include "canvas/DrawingInfo.h"
#include "base/MutableUIImage.h"
#include "platform/graphics/GraphicsContext.h"
#include "tools/BaseDrawTool.h"
#include "tools/DrawToolDelegate.h"

#include <QBrush>
#include <QImage>
#include <QPainter>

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

// A drawing's layers as QPainter paints what the canvas shows: the checkerboard (a
// tiled 16 × 16 brush), then the background layer (on its own bytes) and the
// foreground layer (copied once with its rows top-down) over it, scaled with nearest
// sampling as the canvas is.
class PainterLayers {
public:
    explicit PainterLayers(const DrawingInfo& info)
    {
        const auto& bg = info.background();
        background = QImage(bg->rawData(), bg->width(), bg->height(), int(bg->bytesPerRow()),
                            QImage::Format_ARGB32_Premultiplied);
        foreground =
            info.foreground()->qimage().mirrored(false, true).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        checkerTile = QImage(16, 16, QImage::Format_ARGB32_Premultiplied);
        checkerTile.fill(QColor(0xff, 0xff, 0xff));
        QPainter t(&checkerTile);
        t.fillRect(8, 0, 8, 8, QColor(0xd6, 0xd6, 0xd6));
        t.fillRect(0, 8, 8, 8, QColor(0xd6, 0xd6, 0xd6));
    }

    // What the canvas shows in `dirty` (widget pixels at `zoom`); `p` paints in widget
    // pixels.
    void paint(QPainter& p, const QRect& dirty, double zoom) const
    {
        p.save();
        p.scale(zoom, zoom);
        const QRectF doc(dirty.x() / zoom, dirty.y() / zoom, dirty.width() / zoom, dirty.height() / zoom);
        p.fillRect(doc, QBrush(checkerTile));
        p.drawImage(doc, background, doc);
        p.drawImage(doc, foreground, doc);
        p.restore();
    }

    QImage background;
    QImage foreground;
    QImage checkerTile;
};

} // namespace inkora::bench
