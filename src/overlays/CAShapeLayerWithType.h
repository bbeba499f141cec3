#pragma once
// The shape layer: one path stroked and filled with a style, drawn in its own
// coordinates (its bounds at its position, anchor in the middle), with an optional
// inner line layer on top. While a shape is drawn the layer lies on the canvas
// (through a ShapeLayerView over it); once finished it moves into an overlay's
// content view, which draws and burns it with the layer's glow.
#include "overlays/OverlayContentRenderer.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Path.h"
#include "ui/LayerShadow.h"
#include "ui/TransparentViews.h"

#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>

#include <memory>
#include <optional>
#include <vector>

namespace inkora {

class RotateScaleMoveView;

// The shape types, as stored under "SelectedShapeType".
enum ShapeType { ShapeLine = 0, ShapeCircle = 1, ShapeArrow = 2, ShapeSquare = 3, ShapeTriangle = 4, ShapePolygon = 5 };
constexpr int kShapeTypeCount = 6;

class CAShapeLayer {
public:
    virtual ~CAShapeLayer() = default;

    platform::Path path;
    std::optional<platform::Color> strokeColor = platform::Color::blackColor();
    std::optional<platform::Color> fillColor = platform::Color::blackColor();
    double lineWidth = 1;
    platform::LineCap lineCap = platform::LineCap::Butt;
    platform::LineJoin lineJoin = platform::LineJoin::Miter;
    double opacity = 1;
    // The layer's shadow (the glow); none while the colour is clear.
    std::optional<platform::Color> shadowColor;
    QSizeF shadowOffset{0, -3};
    double shadowRadius = 3;
    double shadowOpacity = 0;
    QRectF bounds;
    QPointF position;

    CAShapeLayer* superlayer() const { return m_superlayer; }
    const std::vector<std::unique_ptr<CAShapeLayer>>& sublayers() const { return m_sublayers; }
    CAShapeLayer* addSublayer(std::unique_ptr<CAShapeLayer> layer);

    // Where the layer's own origin lies in its superlayer's coordinates.
    QPointF originInSuperlayer() const;
    // Draws the layer and its sublayers (not its shadow) in the superlayer's space.
    void render(platform::GraphicsContext& context) const;
    // The glow as a view's layer shadow (no colour while it casts none).
    LayerShadow layerShadow() const;

private:
    CAShapeLayer* m_superlayer = nullptr;
    std::vector<std::unique_ptr<CAShapeLayer>> m_sublayers;
};

class CAShapeLayerWithType : public CAShapeLayer {
public:
    int shapeType = ShapeLine;
    QPointF shapeStart;
    QPointF shapeEnd;
    double shapeFillWidth = 0;
    double shapeBorderWidth = 0;
    QPointer<RotateScaleMoveView> container;
};

// The geometries, in canvas coordinates (y down).
namespace ShapeGeometry {
// Head length, barb and half shaft of an arrow at a width scale.
struct ArrowSizes {
    double k = 0, t = 0, h = 0;
};
ArrowSizes arrowSizes(double borderWidth, double fillWidth, double scale, bool pad);
// The eight-vertex outline from a to b (closed); empty when a equals b.
platform::Path arrowPath(const QPointF& a, const QPointF& b, const ArrowSizes& sizes);
// The rectangle of a drag (circle and square).
QRectF dragRect(const QPointF& s, const QPointF& e);
platform::Path linePath(const QPointF& s, const QPointF& e);
platform::Path circlePath(const QPointF& s, const QPointF& e);
platform::Path squarePath(const QPointF& s, const QPointF& e);
// Base-down isosceles triangle of base and height |SE|, base on max(S.y, E.y).
platform::Path trianglePath(const QPointF& s, const QPointF& e);
// The layer's drawn extent: its path (and its sublayers') grown by the stroke margin
// (doubled for an arrow). A null rectangle when there is no path.
QRectF shapeFrame(const CAShapeLayer& layer, bool arrow);
// Whether a frame can become an overlay (finite, not degenerate).
bool usableFrame(const QRectF& frame);
} // namespace ShapeGeometry

// A view that draws one shape layer. On the canvas it covers the layer's frame
// (in canvas units, `origin` its top-left); as an overlay's content it owns the layer
// and draws it from its own origin. The glow is the view's layer shadow, so the
// overlay shows and burns it through the shadow route.
class ShapeLayerView : public TransparentHitTestContentView, public OverlayDrawableContent {
    Q_OBJECT
public:
    explicit ShapeLayerView(QWidget* parent = nullptr);
    ~ShapeLayerView() override;

    CAShapeLayerWithType* layer() const { return m_owned ? m_owned.get() : m_layer; }
    // Shows a layer owned elsewhere (while it is drawn).
    void showLayer(CAShapeLayerWithType* layer) { m_layer = layer; refresh(); }
    // Takes the layer over (as the overlay's content).
    void adoptLayer(std::unique_ptr<CAShapeLayerWithType> layer);
    std::unique_ptr<CAShapeLayerWithType> releaseLayer();
    // The canvas point of the view's top-left (canvas host only).
    QPointF origin() const { return m_origin; }
    // Re-places a canvas host on the layer's frame and repaints; takes the glow over.
    void refresh();

    void drawContent(platform::GraphicsContext& context, const QSizeF& size, double pixelScale) const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    std::unique_ptr<CAShapeLayerWithType> m_owned;
    CAShapeLayerWithType* m_layer = nullptr;
    QPointF m_origin;
    QSizeF m_size;
};

} // namespace inkora
