/*
 * Builds a path as a list of move, line, curve and close elements, then measures it, tests points
 * against it and hands it to Qt or cairo. Rectangles, ellipses and arcs are broken down into the
 * basic move, line, curve and close calls, which extend the list and keep the current point in
 * step with it. Transforms are applied as points are added, so the elements and the current point
 * are held in transformed coordinates. A line or curve is dropped until a move, or a shape that
 * makes its own, has set a current point.
 */
#include "platform/graphics/Path.h"

#include "platform/graphics/Geometry.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace inkora::platform {

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kKappa = 0.5522847498307936; // 4/3 (√2 − 1): a quarter circle as one cubic
} // namespace

// Callers pass m_current, which is already transformed, so the point is pushed without another
// mapping. m_subpathStart needs no update: closing has just set m_current to it.
void Path::ensureStart(const QPointF& p)
{
    // After a close, a new segment starts a new subpath at the closed subpath's start.
    if (!m_elements.empty() && m_elements.back().type == ElementType::Close) {
        Element e{ElementType::MoveTo, {p, {}, {}}};
        m_elements.push_back(e);
    }
}

void Path::moveToPoint(double x, double y, const QTransform* t)
{
    const QPointF p = map(t, x, y);
    // Consecutive moves collapse into the last one, as in Core Graphics.
    if (!m_elements.empty() && m_elements.back().type == ElementType::MoveTo)
        m_elements.back().points[0] = p;
    else
        m_elements.push_back({ElementType::MoveTo, {p, {}, {}}});
    // Later segments move m_current on, while m_subpathStart stays here so that closeSubpath can
    // return to it.
    m_current = m_subpathStart = p;
    m_hasCurrent = true;
}

void Path::addLineToPoint(double x, double y, const QTransform* t)
{
    if (!m_hasCurrent)
        return; // no current point: ignored, as Core Graphics does
    // This has to come before the push, because it looks at the last element to see whether a
    // subpath was just closed.
    ensureStart(m_current);
    const QPointF p = map(t, x, y);
    m_elements.push_back({ElementType::LineTo, {p, {}, {}}});
    m_current = p;
}

void Path::addQuadCurveToPoint(double cpx, double cpy, double x, double y, const QTransform* t)
{
    if (!m_hasCurrent)
        return;
    ensureStart(m_current);
    const QPointF c = map(t, cpx, cpy), p = map(t, x, y);
    // The control point goes in slot 0 and the end point in slot 1, the order the bounds and the
    // conversions read them in. Slot 2 stays zero, which lets operator== compare all three slots.
    m_elements.push_back({ElementType::QuadCurveTo, {c, p, {}}});
    m_current = p;
}

void Path::addCurveToPoint(double cp1x, double cp1y, double cp2x, double cp2y, double x, double y,
                           const QTransform* t)
{
    if (!m_hasCurrent)
        return;
    ensureStart(m_current);
    const QPointF c1 = map(t, cp1x, cp1y), c2 = map(t, cp2x, cp2y), p = map(t, x, y);
    m_elements.push_back({ElementType::CurveTo, {c1, c2, p}});
    m_current = p;
}

// Approximates a circular arc with cubics of at most a quarter turn each. Angles are in radians
// and grow from the x axis towards the y axis; `clockwise` means decreasing angles. A value that
// is not finite leaves the path untouched.
void Path::addArc(double x, double y, double radius, double startAngle, double endAngle, bool clockwise,
                  const QTransform* t)
{
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(radius) || !std::isfinite(startAngle) ||
        !std::isfinite(endAngle))
        return;
    radius = std::fabs(radius);
    double sweep = endAngle - startAngle;
    const double full = 2 * kPi;
    if (clockwise) {
        // A sweep against the asked direction is wrapped to go the other way round: clockwise from
        // 0 to π/2 becomes π/2 − 2π = −3π/2. A sweep already in that direction is kept, up to one
        // full turn.
        if (sweep > 0)
            sweep = std::fmod(sweep, full) - full;
        if (sweep < -full)
            sweep = -full;
        if (sweep > 0)
            sweep = 0;
    } else {
        if (sweep < 0)
            sweep = std::fmod(sweep, full) + full;
        if (sweep > full)
            sweep = full;
    }
    auto pointAt = [&](double a) { return QPointF(x + radius * std::cos(a), y + radius * std::sin(a)); };
    const QPointF start = pointAt(startAngle);
    // An arc joins onto an open path with a straight line from the current point. With no sweep or
    // no radius, this one point is all that is added.
    if (m_hasCurrent)
        addLineToPoint(start.x(), start.y(), t);
    else
        moveToPoint(start.x(), start.y(), t);
    if (sweep == 0 || radius == 0)
        return;
    // The small subtraction keeps rounding from adding a piece: a quarter turn that comes out a
    // hair above 1 still gives one segment. A sweep of 3π/2 gives three.
    const int segments = std::max(1, int(std::ceil(std::fabs(sweep) / (kPi / 2) - 1e-9)));
    const double step = sweep / segments;
    // Handle length for one piece, as a fraction of the radius. A quarter turn gives 4/3 ·
    // tan(π/8) ≈ 0.5523, the same as kKappa. It takes the sign of the step, so the handles below
    // point the right way for both directions.
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    double a = startAngle;
    for (int i = 0; i < segments; ++i) {
        const double b = a + step;
        const QPointF p0 = pointAt(a), p3 = pointAt(b);
        const QPointF c1(p0.x() - k * radius * std::sin(a), p0.y() + k * radius * std::cos(a));
        const QPointF c2(p3.x() + k * radius * std::sin(b), p3.y() - k * radius * std::cos(b));
        addCurveToPoint(c1.x(), c1.y(), c2.x(), c2.y(), p3.x(), p3.y(), t);
        a = b;
    }
}

// Rounds the corner at (x1, y1) between the line from the current point and the line towards (x2,
// y2). From (0, 0) with corner (10, 0), end (10, 10) and radius 2, the arc touches at (8, 0) and
// (10, 2) around the centre (8, 2). The path ends at the second touching point, not at (x2, y2).
void Path::addArcToPoint(double x1, double y1, double x2, double y2, double radius, const QTransform* t)
{
    if (!m_hasCurrent) {
        moveToPoint(x1, y1, t);
        return;
    }
    // The tangent construction happens in the caller's coordinates; the current point
    // is stored transformed, so map it back when a transform is given.
    QPointF p0 = m_current;
    if (t) {
        bool ok = false;
        const QTransform inv = t->inverted(&ok);
        if (ok)
            p0 = inv.map(p0);
    }
    // Both vectors point away from the corner, so the angle between them is the corner's inner
    // angle.
    const double ux = p0.x() - x1, uy = p0.y() - y1;
    const double vx = x2 - x1, vy = y2 - y1;
    const double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
    const double cross = ux * vy - uy * vx;
    // Without a real corner there is no circle to fit: on a straight line the tangent or the
    // bisector length below would be near zero and be divided by. The threshold is scaled by both
    // lengths, so it depends on the angle and not on the size of the drawing.
    if (radius <= 0 || lu == 0 || lv == 0 || std::fabs(cross) < 1e-12 * lu * lv) {
        addLineToPoint(x1, y1, t);
        return;
    }
    const double nux = ux / lu, nuy = uy / lu, nvx = vx / lv, nvy = vy / lv;
    const double cosTheta = std::clamp(nux * nvx + nuy * nvy, -1.0, 1.0);
    const double theta = std::acos(cosTheta);
    // Distance from the corner to each touching point. At a right angle tan(45°) is 1, so it
    // equals the radius.
    const double d = radius / std::tan(theta / 2);
    const QPointF t1(x1 + nux * d, y1 + nuy * d);
    const QPointF t2(x1 + nvx * d, y1 + nvy * d);
    double bx = nux + nvx, by = nuy + nvy;
    const double lb = std::hypot(bx, by);
    bx /= lb;
    by /= lb;
    // The centre lies on the bisector, further out than the touching points: 2.83 for radius 2 at
    // a right angle.
    const double cd = radius / std::sin(theta / 2);
    const double cx = x1 + bx * cd, cy = y1 + by * cd;
    const double a0 = std::atan2(t1.y() - cy, t1.x() - cx);
    const double a1 = std::atan2(t2.y() - cy, t2.x() - cx);
    double sweep = a1 - a0;
    // atan2 jumps at ±π, so the difference may go the long way round. From 170° to −170° it is
    // −340°, which becomes 20°, the short arc inside the corner.
    while (sweep > kPi)
        sweep -= 2 * kPi;
    while (sweep < -kPi)
        sweep += 2 * kPi;
    addArc(cx, cy, radius, a0, a0 + sweep, sweep < 0, t);
}

// The corners run from +x to +y, the same way round as the ellipse and the rounded rectangle.
// Overlapping shapes added with the same transform therefore add up under the winding rule instead
// of cancelling.
void Path::addRect(const QRectF& rect, const QTransform* t)
{
    const QRectF r = rectStandardize(rect);
    if (rectIsNull(r))
        return;
    moveToPoint(r.left(), r.top(), t);
    addLineToPoint(r.left() + r.width(), r.top(), t);
    addLineToPoint(r.left() + r.width(), r.top() + r.height(), t);
    addLineToPoint(r.left(), r.top() + r.height(), t);
    closeSubpath();
}

void Path::addRects(const std::vector<QRectF>& rects, const QTransform* t)
{
    for (const QRectF& r : rects)
        addRect(r, t);
}

void Path::addEllipseInRect(const QRectF& rect, const QTransform* t)
{
    const QRectF r = rectStandardize(rect);
    if (rectIsNull(r))
        return;
    const double cx = r.left() + r.width() / 2, cy = r.top() + r.height() / 2;
    const double rx = r.width() / 2, ry = r.height() / 2;
    // Each quarter is one cubic, its handles scaled separately by the two radii so that the
    // ellipse fits a rectangle that is not square.
    const double kx = kKappa * rx, ky = kKappa * ry;
    moveToPoint(cx + rx, cy, t);
    addCurveToPoint(cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry, t);
    addCurveToPoint(cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy, t);
    addCurveToPoint(cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry, t);
    addCurveToPoint(cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy, t);
    closeSubpath();
}

void Path::addRoundedRect(const QRectF& rect, double cw, double ch, const QTransform* t)
{
    const QRectF r = rectStandardize(rect);
    if (rectIsNull(r))
        return;
    // Corners may take at most half of each side, or opposite ones would overlap. A 10 by 4
    // rectangle with 3 by 3 corners gets 3 by 2, and its vertical edges shrink to zero length.
    cw = std::clamp(cw, 0.0, r.width() / 2);
    ch = std::clamp(ch, 0.0, r.height() / 2);
    if (cw == 0 || ch == 0) {
        addRect(r, t);
        return;
    }
    const double x0 = r.left(), y0 = r.top(), x1 = x0 + r.width(), y1 = y0 + r.height();
    const double kx = kKappa * cw, ky = kKappa * ch;
    moveToPoint(x1, y0 + ch, t);
    addLineToPoint(x1, y1 - ch, t);
    addCurveToPoint(x1, y1 - ch + ky, x1 - cw + kx, y1, x1 - cw, y1, t);
    addLineToPoint(x0 + cw, y1, t);
    addCurveToPoint(x0 + cw - kx, y1, x0, y1 - ch + ky, x0, y1 - ch, t);
    addLineToPoint(x0, y0 + ch, t);
    addCurveToPoint(x0, y0 + ch - ky, x0 + cw - kx, y0, x0 + cw, y0, t);
    addLineToPoint(x1 - cw, y0, t);
    addCurveToPoint(x1 - cw + kx, y0, x1, y0 + ch - ky, x1, y0 + ch, t);
    closeSubpath();
}

void Path::addLines(const std::vector<QPointF>& points, const QTransform* t)
{
    if (points.empty())
        return;
    moveToPoint(points[0].x(), points[0].y(), t);
    for (std::size_t i = 1; i < points.size(); ++i)
        addLineToPoint(points[i].x(), points[i].y(), t);
}

// Replays the other path through the public adders, so its points are transformed and the current
// point follows. Its first move replaces a trailing move here.
void Path::addPath(const Path& other, const QTransform* t)
{
    for (const Element& e : other.m_elements) {
        switch (e.type) {
        case ElementType::MoveTo: moveToPoint(e.points[0].x(), e.points[0].y(), t); break;
        case ElementType::LineTo: addLineToPoint(e.points[0].x(), e.points[0].y(), t); break;
        case ElementType::QuadCurveTo:
            addQuadCurveToPoint(e.points[0].x(), e.points[0].y(), e.points[1].x(), e.points[1].y(), t);
            break;
        case ElementType::CurveTo:
            addCurveToPoint(e.points[0].x(), e.points[0].y(), e.points[1].x(), e.points[1].y(), e.points[2].x(),
                            e.points[2].y(), t);
            break;
        case ElementType::Close: closeSubpath(); break;
        }
    }
}

void Path::closeSubpath()
{
    // Closing again directly after a close adds nothing.
    if (!m_hasCurrent || m_elements.empty() || m_elements.back().type == ElementType::Close)
        return;
    m_elements.push_back({ElementType::Close, {}});
    m_current = m_subpathStart;
}

QPointF Path::currentPoint() const
{
    return m_hasCurrent ? m_current : QPointF();
}

// Counts control points too, so the box can be larger than the drawn curve. A quad from (0, 0)
// through control (5, 10) to (10, 0) gives height 10, though the curve only reaches 5.
QRectF Path::boundingBox() const
{
    bool any = false;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    auto add = [&](const QPointF& p) {
        if (!any) {
            x0 = x1 = p.x();
            y0 = y1 = p.y();
            any = true;
        } else {
            x0 = std::min(x0, p.x());
            x1 = std::max(x1, p.x());
            y0 = std::min(y0, p.y());
            y1 = std::max(y1, p.y());
        }
    };
    for (const Element& e : m_elements) {
        const int n = e.type == ElementType::Close ? 0
            : e.type == ElementType::QuadCurveTo   ? 2
            : e.type == ElementType::CurveTo       ? 3
                                                   : 1;
        for (int i = 0; i < n; ++i)
            add(e.points[i]);
    }
    return any ? QRectF(x0, y0, x1 - x0, y1 - y0) : rectNull();
}

// The tight box, taken from the curves themselves: height 5 for the quad that gives 10 in
// boundingBox.
QRectF Path::pathBoundingBox() const
{
    if (m_elements.empty())
        return rectNull();
    const QPainterPath p = toQPainterPath();
    if (p.elementCount() == 1) {
        const QPointF q = p.elementAt(0);
        return QRectF(q, QSizeF(0, 0));
    }
    return p.boundingRect();
}

bool Path::containsPoint(const QPointF& point, FillRule rule, const QTransform* t) const
{
    QPointF p = point;
    // Moving the point back through the inverse gives the same answer as transforming the whole
    // path. A transform without an inverse flattens the path, so no point counts as inside.
    if (t) {
        bool ok = false;
        const QTransform inv = t->inverted(&ok);
        if (!ok)
            return false;
        p = inv.map(point);
    }
    return toQPainterPath(rule).contains(p);
}

Path Path::transformed(const QTransform& t) const
{
    Path out;
    out.addPath(*this, &t);
    return out;
}

// Compares the elements in order, not the drawn shape: the same rectangle begun at another corner
// is unequal. QPointF compares with a small tolerance.
bool Path::operator==(const Path& other) const
{
    if (m_elements.size() != other.m_elements.size())
        return false;
    for (std::size_t i = 0; i < m_elements.size(); ++i) {
        const Element& a = m_elements[i];
        const Element& b = other.m_elements[i];
        if (a.type != b.type || a.points[0] != b.points[0] || a.points[1] != b.points[1] || a.points[2] != b.points[2])
            return false;
    }
    return true;
}

QPainterPath Path::toQPainterPath(FillRule rule) const
{
    QPainterPath p;
    p.setFillRule(rule == FillRule::EvenOdd ? Qt::OddEvenFill : Qt::WindingFill);
    for (const Element& e : m_elements) {
        switch (e.type) {
        case ElementType::MoveTo: p.moveTo(e.points[0]); break;
        case ElementType::LineTo: p.lineTo(e.points[0]); break;
        case ElementType::QuadCurveTo: p.quadTo(e.points[0], e.points[1]); break;
        case ElementType::CurveTo: p.cubicTo(e.points[0], e.points[1], e.points[2]); break;
        case ElementType::Close: p.closeSubpath(); break;
        }
    }
    return p;
}

// Qt keeps quads as cubics and closes a subpath with a line, so a path sent through Qt and back
// has CurveTo in place of QuadCurveTo and no Close elements. The fill rule is not carried over.
Path Path::fromQPainterPath(const QPainterPath& qp)
{
    Path out;
    for (int i = 0; i < qp.elementCount(); ++i) {
        const QPainterPath::Element e = qp.elementAt(i);
        switch (e.type) {
        case QPainterPath::MoveToElement: out.moveToPoint(e.x, e.y); break;
        case QPainterPath::LineToElement: out.addLineToPoint(e.x, e.y); break;
        case QPainterPath::CurveToElement:
            // Qt spreads a cubic over three entries: first control point, second control point,
            // end. The index skips the two already read.
            if (i + 2 < qp.elementCount()) {
                const QPainterPath::Element c2 = qp.elementAt(i + 1);
                const QPainterPath::Element p = qp.elementAt(i + 2);
                out.addCurveToPoint(e.x, e.y, c2.x, c2.y, p.x, p.y);
                i += 2;
            }
            break;
        case QPainterPath::CurveToDataElement: break;
        }
    }
    return out;
}

// Adds to whatever path the context already holds; starting a new one, filling and stroking are
// left to the caller.
void Path::appendToCairo(cairo_t* cr) const
{
    QPointF current;
    for (const Element& e : m_elements) {
        switch (e.type) {
        case ElementType::MoveTo:
            cairo_move_to(cr, e.points[0].x(), e.points[0].y());
            current = e.points[0];
            break;
        case ElementType::LineTo:
            cairo_line_to(cr, e.points[0].x(), e.points[0].y());
            current = e.points[0];
            break;
        case ElementType::QuadCurveTo: {
            const QPointF c = e.points[0], p = e.points[1];
            // Cairo has no quadratic curves, so the quad is raised to an identical cubic, each
            // handle two thirds of the way to the control point. From (0, 0) with control (3, 6)
            // and end (6, 0), the handles are (2, 4) and (4, 4).
            const QPointF c1 = current + (c - current) * (2.0 / 3.0);
            const QPointF c2 = p + (c - p) * (2.0 / 3.0);
            cairo_curve_to(cr, c1.x(), c1.y(), c2.x(), c2.y(), p.x(), p.y());
            current = p;
            break;
        }
        case ElementType::CurveTo:
            cairo_curve_to(cr, e.points[0].x(), e.points[0].y(), e.points[1].x(), e.points[1].y(), e.points[2].x(),
                           e.points[2].y());
            current = e.points[2];
            break;
        case ElementType::Close: {
            cairo_close_path(cr);
            double x, y;
            // Closing moves cairo's current point to the subpath's start, so it is read back to
            // keep `current` in step.
            cairo_get_current_point(cr, &x, &y);
            current = QPointF(x, y);
            break;
        }
        }
    }
}

} // namespace inkora::platform
