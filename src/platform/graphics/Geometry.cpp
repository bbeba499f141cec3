/*
 * Works out rectangle, number and transform rules on Qt's value types for code that expects Core
 * Graphics behaviour. Many of the rectangle functions first answer for the null rectangle, whose
 * origin is infinite, and then standardize their input, so that negative sizes do not upset the
 * edge arithmetic. Results are built from edges, with the far edge taken as origin plus size. The
 * transform helpers rely on QTransform applying the left factor of a product first.
 */
#include "platform/graphics/Geometry.h"

#include <cmath>
#include <limits>

namespace inkora::platform {

bool isIntegralSafe(double v)
{
    return std::isfinite(v) && v <= kMaxPixelCoordinate && v >= -kMaxPixelCoordinate;
}

std::optional<int> checkedInt(double v)
{
    if (!isIntegralSafe(v))
        return std::nullopt;
    // The range test above has to come first, as converting a double that does not fit in an int
    // is undefined. The cast drops the fraction: -3.7 gives -3.
    return static_cast<int>(v);
}

int truncatedInt(double v, int fallback)
{
    const auto i = checkedInt(v);
    return i ? *i : fallback;
}

bool isValidRect(const QRectF& r)
{
    const double values[4] = {r.x(), r.y(), r.width(), r.height()};
    for (double v : values) {
        if (!std::isfinite(v) || v > kMaxPixelCoordinate)
            return false;
    }
    // A negative width is refused even when it describes a real area, so callers that may hold one
    // standardize first.
    return r.width() > 0 && r.height() > 0;
}

QRectF rectNull()
{
    const double inf = std::numeric_limits<double>::infinity();
    return QRectF(inf, inf, 0, 0);
}

QRectF rectInfinite()
{
    // Huge but finite, so that rectIsNull, which looks for an infinite origin, does not take it
    // for the null rectangle.
    const double big = std::numeric_limits<double>::max();
    return QRectF(-big / 2, -big / 2, big, big);
}

bool rectIsNull(const QRectF& r)
{
    return std::isinf(r.x()) || std::isinf(r.y());
}

bool rectIsEmpty(const QRectF& r)
{
    return rectIsNull(r) || r.width() == 0 || r.height() == 0 || std::isnan(r.width()) || std::isnan(r.height());
}

bool rectIsInfinite(const QRectF& r)
{
    const QRectF inf = rectInfinite();
    return r.x() == inf.x() && r.y() == inf.y() && r.width() == inf.width() && r.height() == inf.height();
}

QRectF rectStandardize(const QRectF& r)
{
    if (rectIsNull(r))
        return r;
    double x = r.x(), y = r.y(), w = r.width(), h = r.height();
    // A negative size extends to the left or downwards in value, so the origin moves to the other
    // edge: x = 10 with width -4 becomes x = 6 with width 4.
    if (w < 0) {
        x += w;
        w = -w;
    }
    if (h < 0) {
        y += h;
        h = -h;
    }
    const QRectF s(x, y, w, h);
    return s;
}

QRectF rectIntegral(const QRectF& r)
{
    if (rectIsNull(r))
        return r;
    const QRectF s = rectStandardize(r);
    // Edges are rounded, not the size: x = 0.5 with width 2 spans 0.5 to 2.5, which grows to 0 to
    // 3, a width of 3.
    const double x0 = std::floor(s.left());
    const double y0 = std::floor(s.top());
    const double x1 = std::ceil(s.left() + s.width());
    const double y1 = std::ceil(s.top() + s.height());
    return QRectF(x0, y0, x1 - x0, y1 - y0);
}

QRectF rectUnion(const QRectF& a, const QRectF& b)
{
    if (rectIsNull(a))
        return rectStandardize(b);
    if (rectIsNull(b))
        return rectStandardize(a);
    const QRectF s = rectStandardize(a);
    const QRectF t = rectStandardize(b);
    const double x0 = std::min(s.left(), t.left());
    const double y0 = std::min(s.top(), t.top());
    const double x1 = std::max(s.left() + s.width(), t.left() + t.width());
    const double y1 = std::max(s.top() + s.height(), t.top() + t.height());
    return QRectF(x0, y0, x1 - x0, y1 - y0);
}

QRectF rectIntersection(const QRectF& a, const QRectF& b)
{
    if (rectIsNull(a) || rectIsNull(b))
        return rectNull();
    const QRectF s = rectStandardize(a);
    const QRectF t = rectStandardize(b);
    const double x0 = std::max(s.left(), t.left());
    const double y0 = std::max(s.top(), t.top());
    const double x1 = std::min(s.left() + s.width(), t.left() + t.width());
    const double y1 = std::min(s.top() + s.height(), t.top() + t.height());
    // The comparison is strict, so rectangles that only share an edge give a zero-sized rectangle
    // and not the null one: 0 to 10 and 10 to 15 meet at x = 10 with width 0. rectIntersectsRect
    // still answers false for them, as it asks rectIsEmpty.
    if (x1 < x0 || y1 < y0)
        return rectNull();
    return QRectF(x0, y0, x1 - x0, y1 - y0);
}

bool rectIntersectsRect(const QRectF& a, const QRectF& b)
{
    const QRectF i = rectIntersection(a, b);
    return !rectIsEmpty(i);
}

bool rectContainsPoint(const QRectF& r, const QPointF& p)
{
    if (rectIsNull(r))
        return false;
    const QRectF s = rectStandardize(r);
    return p.x() >= s.left() && p.x() < s.left() + s.width() && p.y() >= s.top() && p.y() < s.top() + s.height();
}

bool rectContainsRect(const QRectF& outer, const QRectF& inner)
{
    if (rectIsNull(outer) || rectIsNull(inner))
        return false;
    // The inner rectangle lies inside when adding it does not make the outer one grow.
    const QRectF u = rectUnion(outer, inner);
    return rectEqualToRect(u, outer);
}

QRectF rectInset(const QRectF& r, double dx, double dy)
{
    if (rectIsNull(r))
        return r;
    const QRectF s = rectStandardize(r);
    // Both sides move, hence twice the inset. A width of 10 inset by 5 leaves a zero-width
    // rectangle, by 6 the null one; negative insets enlarge.
    const double w = s.width() - 2 * dx;
    const double h = s.height() - 2 * dy;
    if (w < 0 || h < 0)
        return rectNull();
    return QRectF(s.left() + dx, s.top() + dy, w, h);
}

QRectF rectOffset(const QRectF& r, double dx, double dy)
{
    if (rectIsNull(r))
        return r;
    // The size is passed on as it is, so a negative width stays negative.
    return QRectF(r.x() + dx, r.y() + dy, r.width(), r.height());
}

bool rectEqualToRect(const QRectF& a, const QRectF& b)
{
    if (rectIsNull(a) || rectIsNull(b))
        return rectIsNull(a) && rectIsNull(b);
    const QRectF s = rectStandardize(a);
    const QRectF t = rectStandardize(b);
    return s.x() == t.x() && s.y() == t.y() && s.width() == t.width() && s.height() == t.height();
}

QRectF rectApplyAffineTransform(const QRectF& r, const QTransform& t)
{
    if (rectIsNull(r))
        return r;
    const QRectF s = rectStandardize(r);
    // All four corners are needed, since a rotation can make any of them the extreme one. A 2 by 1
    // rectangle at the origin turned by 90 degrees spans x from -1 to 0 and y from 0 to 2.
    const QPointF corners[4] = {t.map(s.topLeft()), t.map(QPointF(s.left() + s.width(), s.top())),
                                t.map(QPointF(s.left(), s.top() + s.height())),
                                t.map(QPointF(s.left() + s.width(), s.top() + s.height()))};
    double x0 = corners[0].x(), x1 = x0, y0 = corners[0].y(), y1 = y0;
    for (const QPointF& c : corners) {
        x0 = std::min(x0, c.x());
        x1 = std::max(x1, c.x());
        y0 = std::min(y0, c.y());
        y1 = std::max(y1, c.y());
    }
    return QRectF(x0, y0, x1 - x0, y1 - y0);
}

QTransform affineTransformMake(double a, double b, double c, double d, double tx, double ty)
{
    return QTransform(a, b, c, d, tx, ty);
}

QTransform affineTransformMakeTranslation(double tx, double ty)
{
    return QTransform(1, 0, 0, 1, tx, ty);
}

QTransform affineTransformMakeScale(double sx, double sy)
{
    return QTransform(sx, 0, 0, sy, 0, 0);
}

QTransform affineTransformMakeRotation(double radians)
{
    const double c = std::cos(radians), s = std::sin(radians);
    return QTransform(c, s, -s, c, 0, 0);
}

QTransform affineTransformTranslate(const QTransform& t, double tx, double ty)
{
    // The new step is the left factor, so points meet it before t: with t a scale by 2 and a
    // translation of 10, x = 1 goes to (1 + 10) * 2 = 22.
    return affineTransformMakeTranslation(tx, ty) * t;
}

QTransform affineTransformScale(const QTransform& t, double sx, double sy)
{
    return affineTransformMakeScale(sx, sy) * t;
}

QTransform affineTransformRotate(const QTransform& t, double radians)
{
    return affineTransformMakeRotation(radians) * t;
}

} // namespace inkora::platform
