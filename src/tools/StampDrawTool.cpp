/*
 * Cuts a finger's path into evenly spaced stamps, however unevenly the touch points arrive. A
 * begin derives the spacing from the width and marks a segment as pending; a move makes the
 * stretch from the previous point the current segment and reports its rectangle to the delegate
 * with flush set. doStampsFrom walks a segment and hands each stamp position to a block, while the
 * leftover distance carries the rhythm into the next segment.
 */
#include "tools/StampDrawTool.h"

#include "platform/graphics/Geometry.h"
#include "tools/DrawToolDelegate.h"
#include "base/DeviceHardware.h"

#include <algorithm>
#include <cmath>

namespace inkora {

// Truncates first, then moves an odd number one away from zero: 5.6 becomes 5 and then 6, -3
// becomes -4. A width that fails the integral check gives 0.
double StampDrawTool::evenWidth(double width)
{
    long long w = platform::isIntegralSafe(width) ? static_cast<long long>(width) : 0;
    if (w % 2 != 0)
        w += (w > 0 ? 1 : -1);
    return static_cast<double>(w);
}

void StampDrawTool::setupDefaults()
{
    BaseDrawTool::setupDefaults();
    m_spacing = 1.0;
    m_spacingModifier = static_cast<double>(0.025f);
    m_maxSpacing = 4.0;
}

void StampDrawTool::setWidth(double width)
{
    BaseDrawTool::setWidth(evenWidth(width));
}

void StampDrawTool::setAdjustedWidth(double width)
{
    BaseDrawTool::setAdjustedWidth(evenWidth(width));
}

void StampDrawTool::setSpacing(double spacing)
{
    if (spacing == m_spacing)
        return;
    m_spacing = spacing;
    // A leftover above the new spacing would make the next first step negative: 3 left over at a
    // spacing of 2 would step back by 1.
    m_leftOverDistance = std::min(spacing, m_leftOverDistance);
}

void StampDrawTool::beginAtPoint(QPointF point, bool isTap)
{
    BaseDrawTool::beginAtPoint(point, isTap);
    setLastPoint(point);
    m_currentPoint = point;
    m_leftOverDistance = 0;
    m_lastRenderPoint = QPointF(0, 0);
    m_segmentPending = true;
    // With the defaults, a width of 20 gives 1 (raised from 0.5), 100 gives 2.5 and 200 gives 4
    // (cut from 5).
    setSpacing(std::max(1.0, std::min(m_maxSpacing, adjustedWidth() * m_spacingModifier)));
}

void StampDrawTool::moved(QPointF point)
{
    BaseDrawTool::moved(point);
    setLastPoint(m_currentPoint);
    m_currentPoint = point;
    fireUpdateRect();
    m_segmentPending = false;
}

void StampDrawTool::tapped(QPointF point)
{
    // The base's tap begins the stroke through the whole subclass chain (and reports
    // one begin and the tap); a second begin would only report another begin.
    BaseDrawTool::tapped(point);
    m_lastRenderPoint = point;
    // A full spacing left over makes the walk's first step 0, so the zero-length segment gets one
    // stamp on the point itself. The begin inside the base's tap zeroes this value, so it is set
    // afterwards.
    m_leftOverDistance = m_spacing;
    finish();
}

void StampDrawTool::finish()
{
    // Only a segment that no move has stamped: a drag's last segment was stamped by
    // its move, and walking it again would double translucent paint, smudge and blur
    // it twice and push the clone source on by one segment too many.
    if (m_segmentPending) {
        m_segmentPending = false;
        fireUpdateRect();
    }
    BaseDrawTool::finish();
}

void StampDrawTool::fireUpdateRect()
{
    DrawToolDelegate* canvas = delegate();
    if (!canvas)
        return;
    const double w = adjustedWidth();
    const QPointF a = lastPoint(), b = m_currentPoint;
    const QRectF ra(a.x() - w / 2, a.y() - w / 2, w, w);
    const QRectF rb(b.x() - w / 2, b.y() - w / 2, w, w);
    const QRectF r = platform::rectUnion(ra, rb).adjusted(-1, -1, 1, 1);
    canvas->drawToolDidUpdateRect(*this, r, true);
}

long long StampDrawTool::maxIterations() const
{
    const double w = adjustedWidth();
    if (w < 64)
        return 500;
    const double q = 128.0 / w;
    const long long k = q > 1 ? static_cast<long long>(std::floor(q)) : 1;
    return k * deviceStampLimit(150);
}

long long StampDrawTool::deviceStampLimit(long long recentPad)
{
    const long major = DeviceHardware::getMajorVersion();
    if (DeviceHardware::isIPad())
        return major > 1 ? recentPad : 50;
    if (DeviceHardware::isIPod())
        return major > 5 ? 100 : 50;
    return major > 4 ? 100 : 50;
}

void StampDrawTool::doStampsFrom(QPointF from, QPointF to, const StampBlock& block)
{
    setSpacing(std::max(m_spacing, 1.0));
    const double dx = to.x() - from.x(), dy = to.y() - from.y();
    const double d = std::sqrt(dx * dx + dy * dy);
    const double ux = d > 0 ? dx / d : 0, uy = d > 0 ? dy / d : 0;
    const long long n = maxIterations();
    double remaining = d + m_leftOverDistance;
    QPointF previous = from;
    double walkedX = 0, walkedY = 0;
    long long placed = 0;
    while (true) {
        if (m_leftOverDistance != m_spacing && remaining < m_spacing)
            break;
        if (placed >= n)
            break;
        double step;
        // The first stamp uses up the leftover, which drops to 0 or below, so later steps are
        // full. With spacing 4, a segment of 10 gets stamps at 4 and 8 and leaves 2; the next
        // segment's first stamp then comes after 2.
        if (m_leftOverDistance > 0) {
            step = m_spacing - m_leftOverDistance;
            m_leftOverDistance -= m_spacing;
        } else {
            step = m_spacing;
        }
        walkedX += step * ux;
        walkedY += step * uy;
        const QPointF p(from.x() + walkedX, from.y() + walkedY);
        if (block)
            block(p.x(), p.y(), p.x() - previous.x(), p.y() - previous.y());
        previous = p;
        ++placed;
        remaining -= m_spacing;
    }
    // At the cap the rest of the segment is dropped, end stamp included, and nothing is carried
    // over.
    if (placed >= n) {
        m_leftOverDistance = 0;
        return;
    }
    if (m_stampAtEndPoint && block)
        block(to.x(), to.y(), to.x() - previous.x(), to.y() - previous.y());
    m_leftOverDistance = remaining;
}

} // namespace inkora
