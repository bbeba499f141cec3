/*
 * Draws vector shapes as a small layer tree, computes their outlines, and hosts a layer in a
 * widget. ShapeGeometry turns a drag's two end points into a path and the finished layer into a
 * frame. ShapeLayerView works in two modes: with a borrowed layer it places itself over that frame
 * on the canvas, and with an owned one it leaves its geometry alone and draws from its own origin.
 * Either way refresh() must follow a change to the layer, since it updates the glow and requests
 * the repaint.
 */
#include "overlays/CAShapeLayerWithType.h"

#include "platform/graphics/Geometry.h"
#include "platform/uikit/GestureRecognizer.h"
#include "ui/LayerShadow.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace inkora {

using platform::Path;

// --- layer ---------------------------------------------------------------------------

CAShapeLayer* CAShapeLayer::addSublayer(std::unique_ptr<CAShapeLayer> layer)
{
    // The parent owns the sublayer. The returned pointer survives later additions, because the
    // vector moves only the owning pointers, not the layers.
    if (!layer)
        return nullptr;
    layer->m_superlayer = this;
    m_sublayers.push_back(std::move(layer));
    return m_sublayers.back().get();
}

QPointF CAShapeLayer::originInSuperlayer() const
{
    // Bounds (10, 20, 100 × 50) at position (60, 45) give (0, 0): path coordinates then equal the
    // superlayer's. Layers whose bounds are centred on their position this way draw where their
    // path says.
    return position - QPointF(bounds.width() / 2, bounds.height() / 2) - bounds.topLeft();
}

void CAShapeLayer::render(platform::GraphicsContext& ctx) const
{
    // Written as a negation so that a NaN opacity also draws nothing.
    if (!(opacity > 0))
        return;
    ctx.saveGState();
    const QPointF o = originInSuperlayer();
    ctx.translateCTM(o.x(), o.y());
    // A translucent layer is composed as one picture and faded once. Fading fill, stroke and
    // sublayers separately would let them show through each other where they overlap.
    const bool group = opacity < 1;
    if (group) {
        ctx.setAlpha(std::min(opacity, 1.0));
        ctx.beginTransparencyLayer();
    }
    if (!path.isEmpty()) {
        if (fillColor && fillColor->alpha() > 0) {
            ctx.beginPath();
            ctx.addPath(path);
            ctx.setFillColorWithColor(*fillColor);
            ctx.fillPath();
        }
        if (strokeColor && strokeColor->alpha() > 0 && lineWidth > 0 && std::isfinite(lineWidth)) {
            ctx.beginPath();
            ctx.addPath(path);
            ctx.setLineWidth(lineWidth);
            ctx.setLineCap(lineCap);
            ctx.setLineJoin(lineJoin);
            ctx.setStrokeColorWithColor(*strokeColor);
            ctx.strokePath();
        }
    }
    // Sublayers come after the layer's own fill and stroke, in the order added, and inside its
    // transparency group, so they fade with it.
    for (const auto& sub : m_sublayers)
        sub->render(ctx);
    if (group)
        ctx.endTransparencyLayer();
    ctx.restoreGState();
}

LayerShadow CAShapeLayer::layerShadow() const
{
    LayerShadow s;
    if (shadowColor && shadowColor->alpha() > 0 && shadowOpacity > 0) {
        s.color = shadowColor;
        s.offset = shadowOffset;
        s.radius = shadowRadius;
        s.opacity = shadowOpacity;
    }
    return s;
}

// --- geometry --------------------------------------------------------------------------

namespace ShapeGeometry {

ArrowSizes arrowSizes(double borderWidth, double fillWidth, double scale, bool pad)
{
    // A zero, negative or non-finite scale counts as 1, which keeps the divisions below finite.
    const double s = scale > 0 && std::isfinite(scale) ? scale : 1.0;
    ArrowSizes a;
    a.k = (pad ? 50.0 : 25.0) / s;
    a.t = (pad ? 4.0 : 2.0) / s;
    // Border 5, fill 9, scale 2 without `pad` give k = 12.5, t = 1 and h = (9 + 1) × 0.5 / 2 =
    // 2.5.
    a.h = (std::max(borderWidth, fillWidth) + 1) * 0.5 / s;
    return a;
}

Path arrowPath(const QPointF& a, const QPointF& b, const ArrowSizes& z)
{
    Path p;
    // Without a length there is no direction to point in, so the path stays empty and shapeFrame()
    // skips it.
    if (a == b)
        return p;
    const double angle = std::atan2(b.y() - a.y(), b.x() - a.x());
    const double n = std::hypot(b.x() - a.x(), b.y() - a.y());
    // The outline is laid out along the x axis from (0, 0); the transform turns each point first
    // and then moves it to `a`.
    QTransform t;
    t.translate(a.x(), a.y());
    t.rotateRadians(angle);
    // The head starts at `b` and its tip lies k beyond it. From (0, 0) to (100, 0) with k = 25, t
    // = 2, h = 5, the tip is at (125, 0) and the barbs at y = -7 and 7.
    const std::vector<QPointF> v = {{0, 0},         {0, -z.h}, {n, -z.h}, {n, -z.t - z.h}, {n + z.k, 0},
                                    {n, z.t + z.h}, {n, z.h},  {0, z.h}};
    p.moveToPoint(v[0].x(), v[0].y(), &t);
    for (size_t i = 1; i < v.size(); ++i)
        p.addLineToPoint(v[i].x(), v[i].y(), &t);
    p.addLineToPoint(0, 0, &t);
    p.closeSubpath();
    return p;
}

QRectF dragRect(const QPointF& s, const QPointF& e)
{
    // Dragging up or to the left still yields a positive width and height.
    return QRectF(std::min(s.x(), e.x()), std::min(s.y(), e.y()), std::abs(e.x() - s.x()), std::abs(e.y() - s.y()));
}

Path linePath(const QPointF& s, const QPointF& e)
{
    Path p;
    p.moveToPoint(s.x(), s.y());
    p.addLineToPoint(e.x(), e.y());
    return p;
}

Path circlePath(const QPointF& s, const QPointF& e)
{
    Path p;
    p.addEllipseInRect(dragRect(s, e));
    return p;
}

Path squarePath(const QPointF& s, const QPointF& e)
{
    Path p;
    p.addRect(dragRect(s, e));
    return p;
}

Path trianglePath(const QPointF& s, const QPointF& e)
{
    // The side is the drag's length, so the triangle can leave the drag's rectangle. From (0, 0)
    // to (30, 40) it is 50: the base runs from (-10, 40) to (40, 40) and the apex is at (15, -10).
    const double a = std::hypot(e.x() - s.x(), e.y() - s.y());
    QTransform t;
    t.translate(s.x() + (e.x() - s.x()) / 2, std::max(s.y(), e.y()));
    Path p;
    p.moveToPoint(0, 0, &t);
    p.addLineToPoint(-a / 2, 0, &t);
    p.addLineToPoint(0, -a, &t);
    p.addLineToPoint(a / 2, 0, &t);
    p.addLineToPoint(0, 0, &t);
    return p;
}

QRectF shapeFrame(const CAShapeLayer& layer, bool arrow)
{
    double l = 0, t = 0, r = 0, b = 0;
    bool any = false;
    // By hand: a box without width or height (a straight line) still counts.
    auto unite = [&](const Path& p) {
        if (p.isEmpty())
            return;
        const QRectF x = p.boundingBox();
        l = any ? std::min(l, x.left()) : x.left();
        t = any ? std::min(t, x.top()) : x.top();
        r = any ? std::max(r, x.right()) : x.right();
        b = any ? std::max(b, x.bottom()) : x.bottom();
        any = true;
    };
    unite(layer.path);
    // The full line width, not the half a stroke covers on each side. A line from (10, 10) to
    // (110, 10) of width 4 gets the frame (6, 6, 108 × 8), so a flat path still has height.
    double margin = layer.lineWidth * (arrow ? 2 : 1);
    for (const auto& sub : layer.sublayers()) {
        unite(sub->path);
        margin = std::max(margin, sub->lineWidth);
    }
    if (!any)
        return QRectF();
    return QRectF(l - margin, t - margin, r - l + 2 * margin, b - t + 2 * margin);
}

bool usableFrame(const QRectF& f)
{
    // A straight horizontal or vertical line of width 0 fails here, as its frame has no area.
    return std::isfinite(f.x()) && std::isfinite(f.y()) && std::isfinite(f.width()) && std::isfinite(f.height()) &&
           f.width() > 0 && f.height() > 0 && f.width() < 1e7 && f.height() < 1e7;
}

} // namespace ShapeGeometry

// --- view ----------------------------------------------------------------------------------

ShapeLayerView::ShapeLayerView(QWidget* parent) : TransparentHitTestContentView(parent)
{
    // The burn draws the layer itself rather than a snapshot of the view tree.
    setProperty("inkoraShapeLayer", true);
}

ShapeLayerView::~ShapeLayerView() = default;

void ShapeLayerView::adoptLayer(std::unique_ptr<CAShapeLayerWithType> layer)
{
    m_owned = std::move(layer);
    m_layer = nullptr;
    // An owned layer is drawn from its own origin, so the offset left from the canvas must go.
    m_origin = QPointF();
    refresh();
}

std::unique_ptr<CAShapeLayerWithType> ShapeLayerView::releaseLayer()
{
    // Afterwards layer() is null and the view paints nothing; the caller owns the layer.
    m_layer = nullptr;
    return std::move(m_owned);
}

void ShapeLayerView::refresh()
{
    CAShapeLayerWithType* l = layer();
    // Set before the frame is computed, because shadowReachOf() below is asked about this view.
    // Without a layer the glow is cleared.
    LayerShadow::setOnView(this, l ? l->layerShadow() : LayerShadow());
    if (!m_owned) {
        // On the canvas: cover the frame and the glow's reach, at the canvas's zoom.
        const QRectF frame = l ? ShapeGeometry::shapeFrame(*l, l->shapeType == ShapeArrow) : QRectF();
        if (!ShapeGeometry::usableFrame(frame)) {
            hide();
            return;
        }
        m_origin = frame.topLeft();
        m_size = frame.size();
        const ShadowReach r = shadowReachOf(this);
        double zoom = 1;
        if (auto* scaled = dynamic_cast<platform::ContentScaledView*>(parentWidget()))
            zoom = scaled->contentScale() > 0 ? scaled->contentScale() : 1.0;
        const QRectF area(frame.x() - r.left, frame.y() - r.top, frame.width() + r.left + r.right,
                          frame.height() + r.top + r.bottom);
        const QRectF px(area.topLeft() * zoom, area.size() * zoom);
        // Rounded outwards so no edge pixel is lost. At zoom 2 without a glow, x from 10.25 to
        // 50.25 becomes 20.5 to 100.5 and covers pixels 20 to 101, as QRect includes its last
        // point.
        setGeometry(QRect(QPoint(int(std::floor(px.left())), int(std::floor(px.top()))),
                          QPoint(int(std::ceil(px.right())), int(std::ceil(px.bottom())))));
        show();
        raise();
    }
    update();
}

void ShapeLayerView::drawContent(platform::GraphicsContext& ctx, const QSizeF&, double) const
{
    CAShapeLayerWithType* l = layer();
    if (!l)
        return;
    ctx.saveGState();
    // Brings the frame's top-left to (0, 0) on the canvas; for an owned layer the offset is zero.
    ctx.translateCTM(-m_origin.x(), -m_origin.y());
    l->render(ctx);
    ctx.restoreGState();
}

void ShapeLayerView::paintEvent(QPaintEvent*)
{
    if (!layer())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_owned) {
        // As an overlay's content (hidden; painted for hit tests): one pixel a point.
        const RenderedOverlayContent r = renderOverlayContent(this, QSizeF(size()), 1.0);
        if (!r.isNull())
            p.drawImage(r.rect, r.image);
        return;
    }
    const QPointF topLeft = QPointF(geometry().topLeft());
    double zoom = 1;
    if (auto* scaled = dynamic_cast<platform::ContentScaledView*>(parentWidget()))
        zoom = scaled->contentScale() > 0 ? scaled->contentScale() : 1.0;
    const double dpr = devicePixelRatioF() > 0 ? devicePixelRatioF() : 1.0;
    // Rendered at the zoom times the screen's pixel ratio, so the picture stays sharp when scaled
    // up below.
    const RenderedOverlayContent r = renderOverlayContent(this, m_size, zoom * dpr);
    if (r.isNull())
        return;
    // Read from the last call up: canvas offset, zoom, then the widget's corner. With origin
    // 10.25, zoom 2 and the widget at 20, drawing starts at 0.5, which restores the fraction lost
    // in rounding the geometry.
    p.translate(-topLeft);
    p.scale(zoom, zoom);
    p.translate(m_origin);
    p.drawImage(r.rect, r.image);
}

} // namespace inkora
