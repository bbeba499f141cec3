#pragma once
#include "tools/BaseDrawTool.h"

#include <functional>

namespace inkora {

// The base of the brushes that paint by repeating a stamp along the finger's path: the
// spacing between stamps (from the brush width at each begin), the walk that places
// stamps at that spacing along each new segment, carrying the rest of the distance into
// the next, and the rectangle report that makes the canvas draw each segment at once.
// What a stamp is belongs to the subclasses. Widths are even whole numbers.
//
// Every move stamps its segment at once; the end of a stroke stamps only what no move
// did (the single stamp of a tap), so no segment is ever stamped twice.
class StampDrawTool : public BaseDrawTool {
public:
    using StampBlock = std::function<void(double x, double y, double dx, double dy)>;

    void setupDefaults() override;
    void beginAtPoint(QPointF point, bool isTap) override;
    void moved(QPointF point) override;
    void tapped(QPointF point) override;
    void finish() override;
    void setWidth(double width) override;
    void setAdjustedWidth(double width) override;

    // The largest number of stamps one segment may place: 500 below a width of 64,
    // else ⌊128 / width⌋ (at least 1) times the device's figure (deviceStampLimit(150)).
    virtual long long maxIterations() const;
    // The device's stamp figure: `recentPad` on a tablet whose model number is above 1;
    // 100 on an iPod above 5 and on other devices above 4; 50 otherwise.
    static long long deviceStampLimit(long long recentPad);
    // Reports the pending segment's rectangle with flush.
    void fireUpdateRect();
    // Places stamps from `from` to `to` at the spacing (see the walk); `block` may be empty.
    void doStampsFrom(QPointF from, QPointF to, const StampBlock& block);

    double spacing() const { return m_spacing; }
    void setSpacing(double spacing);
    double spacingModifier() const { return m_spacingModifier; }
    void setSpacingModifier(double m) { m_spacingModifier = m; }
    double maxSpacing() const { return m_maxSpacing; }
    void setMaxSpacing(double m) { m_maxSpacing = m; }
    double leftOverDistance() const { return m_leftOverDistance; }
    void setLeftOverDistance(double d) { m_leftOverDistance = d; }
    bool stampAtEndPoint() const { return m_stampAtEndPoint; }
    void setStampAtEndPoint(bool on) { m_stampAtEndPoint = on; }
    QPointF currentPoint() const { return m_currentPoint; }
    void setCurrentPoint(QPointF p) { m_currentPoint = p; }
    QPointF lastRenderPoint() const { return m_lastRenderPoint; }
    void setLastRenderPoint(QPointF p) { m_lastRenderPoint = p; }
    // The begin's segment has not been stamped by a move yet (finish stamps it then).
    bool hasPendingSegment() const { return m_segmentPending; }

    // A width truncated to a whole number and made even (7.9 and 7 give 8).
    static double evenWidth(double width);

private:
    double m_spacing = 1.0;
    double m_spacingModifier = static_cast<double>(0.025f);
    double m_maxSpacing = 4.0;
    double m_leftOverDistance = 0;
    bool m_stampAtEndPoint = false;
    QPointF m_currentPoint{0, 0};
    QPointF m_lastRenderPoint{0, 0};
    bool m_segmentPending = false;
};

} // namespace inkora
