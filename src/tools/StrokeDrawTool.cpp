/*
 * Builds a path from touch points piece by piece and tells the delegate which rectangle each piece
 * touches. A move goes through addPoint to the regular or the calligraphy builder, and both end in
 * addDirtyRect, which asks for a flush at once for a direct stroke or gathers pieces for a
 * buffered one. drawToContext then strokes or fills the path and, for a direct stroke, releases it
 * so that no piece is painted twice. The buffered flag chosen at the begin therefore governs both
 * the reporting and the life of the path.
 */
#include "tools/StrokeDrawTool.h"

#include "platform/graphics/Geometry.h"
#include "platform/graphics/GraphicsContext.h"
#include "tools/DrawToolDelegate.h"

#include <algorithm>
#include <cmath>

namespace inkora {

using platform::Color;
using platform::GraphicsContext;

namespace {

QPointF midpoint(QPointF a, QPointF b)
{
    return QPointF((a.x() + b.x()) * 0.5, (a.y() + b.y()) * 0.5);
}

// Exact comparison works because the reset value is stored and never computed; x alone is
// compared.
bool isResetPoint(QPointF p)
{
    return p.x() == StrokeDrawTool::kResetCoordinate;
}

} // namespace

void StrokeDrawTool::setupDefaults()
{
    BaseDrawTool::setupDefaults();
    m_maxPathCount = 500;
    m_smoothEdge = true;
    resetPoints();
}

void StrokeDrawTool::reset()
{
    BaseDrawTool::reset();
    freePath();
    m_isFirstTouchPoint = false;
}

void StrokeDrawTool::ensurePath()
{
    if (!m_path)
        m_path.emplace();
}

void StrokeDrawTool::freePath()
{
    m_path.reset();
}

void StrokeDrawTool::resetPoints()
{
    m_point0 = m_point1 = m_point2 = QPointF(kResetCoordinate, kResetCoordinate);
    m_bufferedRect = QRectF();
}

bool StrokeDrawTool::hasGlow() const
{
    return m_glowAmount > 0 && m_glowColor && m_glowColor->alpha() > 0;
}

// The order of the tests matters: a temporary tool, another blend mode or a glow buffers even with
// the stylus down, while a stylus makes a translucent colour direct. Buffering keeps overlapping
// pieces in one path; drawn one by one at alpha 0.5, they would reach 0.75 where they overlap.
bool StrokeDrawTool::shouldBuffer() const
{
    if (isTemporary())
        return true;
    const int mode = blendMode();
    if (mode != 0 && mode != 14 && mode != 17)
        return true;
    if (hasGlow())
        return true;
    if (stylusIsDown())
        return false;
    const double alpha = color().alpha();
    if (alpha == 0)
        return false;
    return alpha != 1;
}

void StrokeDrawTool::beginAtPoint(QPointF point, bool isTap)
{
    BaseDrawTool::beginAtPoint(point, isTap);
    m_pathCount = 0;
    setIsBuffered(shouldBuffer());
    ensurePath();
    m_counter = 0;
    m_bufferIndex = 0;
    // The counter is raised before a point is stored, so the first move fills slot 1 and this one
    // stays the start of the ribbon.
    m_points[0] = point;
    m_isFirstTouchPoint = true;
    // The ring starts on the touch-down point, so that the first piece runs from where
    // the touch went down however far the first move jumps.
    if (!isTap)
        m_point0 = m_point1 = point;
}

void StrokeDrawTool::moved(QPointF point)
{
    BaseDrawTool::moved(point);
    ensurePath();
    addPoint(point);
}

void StrokeDrawTool::addPoint(QPointF point)
{
    if (calligraphyMode())
        addCalligraphyPoint(point);
    else
        addRegularPoint(point);
}

void StrokeDrawTool::moveEnded()
{
    if (calligraphyMode()) {
        ensurePath();
        // Repeats the last point until the group of five is full, as an incomplete group adds
        // nothing to the path. The counter is between 0 and 3 here, so this ends after at most
        // four calls.
        while (addCalligraphyPoint(lastPoint())) {
        }
    }
    BaseDrawTool::moveEnded();
    // From here on the next drawToContext releases the path; a temporary tool keeps its own.
    if (!isTemporary())
        setIsBuffered(false);
}

void StrokeDrawTool::finish()
{
    BaseDrawTool::finish();
    if (!isTemporary())
        freePath();
    resetPoints();
}

void StrokeDrawTool::tapped(QPointF point)
{
    BaseDrawTool::tapped(point);
    setIsBuffered(false);
    ensurePath();
    // A circle of radius 1 stroked at the tool's width makes a filled dot: at width 10 the stroke
    // reaches 5 to either side of the circle, giving a disc of radius 6.
    addCircleCenteredAt(point, 1.0, adjustedWidth() * 0.5);
    finish();
}

void StrokeDrawTool::addRegularPoint(QPointF p)
{
    m_point2 = m_point1;
    m_point1 = m_point0;
    m_point0 = p;
    // Nothing to draw until the ring holds three points of this stroke. Only the reset
    // value counts: points left of the drawing's edge are drawn like any other.
    if (isResetPoint(m_point0) || isResetPoint(m_point1) || isResetPoint(m_point2))
        return;

    const double w = adjustedWidth();
    const double g = m_glowAmount;
    // The curve stays within the box of its three points, so the margin needs only half the
    // stroke, the glow and some slack: width 40 and glow 5 give 4 + 25 = 29.
    const double m = std::max(static_cast<double>(0.1f) * w, 2.0) + (w + 2 * g) / 2;
    // Each piece runs between midpoints with the middle point as control. For (0,0), (10,0),
    // (10,10) it goes from (5,0) to (10,5), where the next piece starts in the same direction, so
    // the joint shows no corner.
    const QPointF s = midpoint(m_point1, m_point2);
    const QPointF e = midpoint(m_point0, m_point1);

    const double minX = std::min({m_point0.x(), m_point1.x(), m_point2.x()});
    const double maxX = std::max({m_point0.x(), m_point1.x(), m_point2.x()});
    const double minY = std::min({m_point0.y(), m_point1.y(), m_point2.y()});
    const double maxY = std::max({m_point0.y(), m_point1.y(), m_point2.y()});
    const double x0 = std::floor(static_cast<float>(minX - m));
    const double x1 = std::ceil(static_cast<float>(maxX + m));
    const double y0 = std::floor(static_cast<float>(minY - m));
    const double y1 = std::ceil(static_cast<float>(maxY + m));

    ensurePath();
    if (isTemporary())
        m_path->addLineToPoint(s.x(), s.y()); // the lasso stays one figure
    else
        m_path->moveToPoint(s.x(), s.y());
    m_path->addQuadCurveToPoint(m_point1.x(), m_point1.y(), e.x(), e.y());
    addDirtyRect(QRectF(x0, y0, x1 - x0, y1 - y0));
}

bool StrokeDrawTool::addCalligraphyPoint(QPointF p)
{
    ++m_counter;
    m_points[m_counter] = p;
    if (m_counter != 4)
        return true;

    // The fourth point is replaced by the midpoint of its neighbours, so that this cubic and the
    // next share a tangent there: x values 20, 26, 40 become 20, 30, 40. The midpoint and the
    // fifth point then open the next group, which needs just three more points.
    m_points[3] = midpoint(m_points[2], m_points[4]);
    for (int i = 0; i < 4; ++i)
        m_pointsBuffer[m_bufferIndex + i] = m_points[i];
    m_bufferIndex += 4;

    ensurePath();
    for (long long base = 0; base + 3 < m_bufferIndex; base += 4) {
        const QPointF* P = &m_pointsBuffer[base];
        QPointF first[4], second[4];
        if (m_isFirstTouchPoint) {
            first[0] = second[0] = P[0];
            m_path->moveToPoint(P[0].x(), P[0].y());
            m_isFirstTouchPoint = false;
        } else {
            first[0] = m_lastSegmentFirst;
            second[0] = m_lastSegmentSecond;
        }
        for (int i = 1; i <= 3; ++i) {
            const double dx = P[i].x() - P[i - 1].x();
            const double dy = P[i].y() - P[i - 1].y();
            const float fdx = static_cast<float>(dx), fdy = static_cast<float>(dy);
            const float d2 = fdx * fdx + fdy * fdy;
            const double t = std::min(d2, 1.0f);
            // Half of this factor times the step length is the offset to each side. A step of 10
            // gives 0.2, so 1 to each side; a step of 0.5 gives 0.2 / 0.25 = 0.8, so 0.2 to each
            // side. The fixed 20 avoids dividing by zero when points coincide, where the offset is
            // 0 anyway.
            double f = t > 0.01 ? 0.2 / t : 20.0;
            if (stylusIsDown())
                f += pressure();
            const double k = static_cast<double>(static_cast<float>(f)) * 0.5;
            first[i] = QPointF(P[i].x() + k * dy, P[i].y() - k * dx);
            second[i] = QPointF(P[i].x() - k * dy, P[i].y() + k * dx);
        }
        // The outline runs along one edge, across the end and back along the other. Starting from
        // the saved end of the last piece leaves no gap between pieces.
        m_path->moveToPoint(first[0].x(), first[0].y());
        m_path->addCurveToPoint(first[1].x(), first[1].y(), first[2].x(), first[2].y(), first[3].x(), first[3].y());
        m_path->addLineToPoint(second[3].x(), second[3].y());
        m_path->addCurveToPoint(second[2].x(), second[2].y(), second[1].x(), second[1].y(), second[0].x(),
                                second[0].y());
        m_lastSegmentFirst = first[3];
        m_lastSegmentSecond = second[3];
    }
    m_bufferIndex = 0;
    m_points[0] = m_points[3];
    m_points[1] = m_points[4];
    m_counter = 1;

    const double grow = 4 + m_glowAmount;
    const QRectF box = m_path->boundingBox();
    addDirtyRect(box.adjusted(-grow, -grow, grow, grow));
    return false;
}

void StrokeDrawTool::addCircleCenteredAt(QPointF c, double r, double u)
{
    const bool wasCalligraphy = calligraphyMode();
    // Calligraphy mode is off during the report so that a draw made within it strokes the circle
    // instead of filling it.
    setCalligraphyMode(false);
    ensurePath();
    m_path->addArc(c.x(), c.y(), r, 0, 2 * M_PI, false);
    if (stylusIsDown())
        u *= pressure();
    const double e = u + m_glowAmount + std::max(u * static_cast<double>(0.2f), 2.0);
    if (delegate())
        delegate()->drawToolDidUpdateRect(*this, QRectF(c.x() - e, c.y() - e, 2 * e, 2 * e), true);
    setCalligraphyMode(wasCalligraphy);
}

void StrokeDrawTool::addDirtyRect(const QRectF& r)
{
    DrawToolDelegate* canvas = delegate();
    if (!isBuffered()) {
        if (canvas)
            canvas->drawToolDidUpdateRect(*this, r, true);
        return;
    }
    if (!platform::isValidRect(m_bufferedRect))
        m_bufferedRect = r;
    else
        m_bufferedRect = platform::rectUnion(m_bufferedRect, r);
    ++m_pathCount;
    if (m_pathCount >= m_maxPathCount) {
        m_pathCount = 0;
        const QRectF flushRect = m_bufferedRect;
        if (canvas)
            canvas->drawToolDidUpdateRect(*this, flushRect, true);
        m_bufferedRect = QRectF();
        // The path goes right after the flush call, so the canvas has to draw it during that call.
        // The ring and the saved ribbon ends survive, so the next piece continues the line in a
        // new path.
        freePath();
    } else if (canvas) {
        canvas->drawToolDidUpdateRect(*this, r, false);
    }
}

void StrokeDrawTool::drawToContext(GraphicsContext& context)
{
    drawToContext(context, color(), adjustedWidth());
}

void StrokeDrawTool::drawToContext(GraphicsContext& context, const Color& c, double w)
{
    if (!m_path || !context.isValid())
        return;
    const Color& own = color();
    // The tool's own colour decides this, not the one passed in. Blended normally, a fully
    // transparent colour would leave the bitmap unchanged.
    const bool clears = !own.isPattern() && own.alpha() == 0;
    context.setBlendMode(clears ? 17 : blendMode());
    context.setLineCap(platform::LineCap::Round);
    context.setLineJoin(platform::LineJoin::Round);
    context.setInterpolationQuality(platform::InterpolationQuality::None);
    context.setShouldAntialias(m_smoothEdge);
    context.addPath(*m_path);
    if (!calligraphyMode())
        context.setLineWidth(w);
    context.setStrokeColorWithColor(c);
    context.setFillColorWithColor(c);
    if (hasGlow())
        context.setShadowWithColor(QSizeF(0, 0), m_glowAmount, m_glowColor);
    if (calligraphyMode()) {
        context.setLineWidth(0);
        context.fillPath();
    } else {
        context.strokePath();
    }
    if (!isBuffered())
        freePath();
    context.setInterpolationQuality(platform::InterpolationQuality::Default);
}

} // namespace inkora
