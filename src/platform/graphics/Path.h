#pragma once
// A Core Graphics path (CGPath / CGMutablePath): subpaths of lines, quadratic and
// cubic curves, in the coordinates they were added in. Value type (copying is cheap
// enough for the sizes the program builds).
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QTransform>

#include <vector>

typedef struct _cairo cairo_t;

namespace inkora::platform {

enum class FillRule { Winding, EvenOdd };

class Path {
public:
    enum class ElementType { MoveTo, LineTo, QuadCurveTo, CurveTo, Close };
    struct Element {
        ElementType type;
        QPointF points[3]; // MoveTo/LineTo: 1, QuadCurveTo: 2 (control, end), CurveTo: 3
    };

    Path() = default;

    // CGPathMoveToPoint etc. A transform (optional) is applied to the points first,
    // as the CGAffineTransform* argument of the Core Graphics calls.
    void moveToPoint(double x, double y, const QTransform* t = nullptr);
    void addLineToPoint(double x, double y, const QTransform* t = nullptr);
    void addQuadCurveToPoint(double cpx, double cpy, double x, double y, const QTransform* t = nullptr);
    void addCurveToPoint(double cp1x, double cp1y, double cp2x, double cp2y, double x, double y,
                         const QTransform* t = nullptr);
    // Arc about (x, y) from startAngle to endAngle (radians, measured from +x towards +y);
    // clockwise true runs towards decreasing angles. A line joins the current point
    // to the arc's start; with no current point the arc starts a subpath.
    void addArc(double x, double y, double radius, double startAngle, double endAngle, bool clockwise,
                const QTransform* t = nullptr);
    // CGPathAddArcToPoint: a line towards (x1, y1) rounded by an arc tangent to both
    // lines (current point → (x1, y1) → (x2, y2)).
    void addArcToPoint(double x1, double y1, double x2, double y2, double radius, const QTransform* t = nullptr);
    // A closed subpath: move to the origin, lines around, close.
    void addRect(const QRectF& rect, const QTransform* t = nullptr);
    void addRects(const std::vector<QRectF>& rects, const QTransform* t = nullptr);
    // A closed ellipse of four cubic curves, starting at its right-most point.
    void addEllipseInRect(const QRectF& rect, const QTransform* t = nullptr);
    // CGPathAddRoundedRect.
    void addRoundedRect(const QRectF& rect, double cornerWidth, double cornerHeight, const QTransform* t = nullptr);
    // CGPathAddLines: move to the first point, lines to the others.
    void addLines(const std::vector<QPointF>& points, const QTransform* t = nullptr);
    void addPath(const Path& other, const QTransform* t = nullptr);
    void closeSubpath();

    bool isEmpty() const { return m_elements.empty(); }
    // The current point (the last point added; after a close the subpath's start).
    QPointF currentPoint() const;
    bool hasCurrentPoint() const { return m_hasCurrent; }
    // CGPathGetBoundingBox: the box of every point, control points included
    // (rectNull() when empty).
    QRectF boundingBox() const;
    // CGPathGetPathBoundingBox: the box of the curves themselves.
    QRectF pathBoundingBox() const;
    // CGPathContainsPoint.
    bool containsPoint(const QPointF& p, FillRule rule = FillRule::Winding, const QTransform* t = nullptr) const;
    // CGPathCreateCopyByTransformingPath.
    Path transformed(const QTransform& t) const;
    bool operator==(const Path& other) const;

    const std::vector<Element>& elements() const { return m_elements; }

    QPainterPath toQPainterPath(FillRule rule = FillRule::Winding) const;
    static Path fromQPainterPath(const QPainterPath& p);
    // Appends the path to a Cairo context's current path (quadratic curves raised to cubic).
    void appendToCairo(cairo_t* cr) const;

private:
    QPointF map(const QTransform* t, double x, double y) const { return t ? t->map(QPointF(x, y)) : QPointF(x, y); }
    void ensureStart(const QPointF& p);

    std::vector<Element> m_elements;
    QPointF m_current;
    QPointF m_subpathStart;
    bool m_hasCurrent = false;
};

} // namespace inkora::platform
