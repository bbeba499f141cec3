#pragma once
#include "platform/graphics/Path.h"
#include "tools/BaseDrawTool.h"

#include <QRectF>

#include <optional>

namespace inkora {

// The base of the tools that draw the finger's track as a path: a smoothed line of
// quadratic pieces stroked at the tool's width (regular mode), or a filled ribbon of
// cubic pieces whose thickness follows the speed (calligraphy mode). At every begin it
// decides whether the stroke is direct (each piece drawn into the bitmap at once) or
// buffered (one live path shown over the bitmap, drawn into it at a flush and at the
// end), and reports dirty rectangles to the canvas.
class StrokeDrawTool : public BaseDrawTool {
public:
    // The value the ring of regular-mode points holds between strokes.
    static constexpr double kResetCoordinate = -999999.0;

    void setupDefaults() override;
    void reset() override;
    void beginAtPoint(QPointF point, bool isTap) override;
    void moved(QPointF point) override;
    void moveEnded() override;
    void tapped(QPointF point) override;
    void finish() override;
    void drawToContext(platform::GraphicsContext& context) override;
    // Draws the path with the colour and width (released afterwards unless buffered).
    virtual void drawToContext(platform::GraphicsContext& context, const platform::Color& color, double width);

    // The buffered-or-direct decision of a begin (true: buffered).
    bool shouldBuffer() const;

    void ensurePath();
    void freePath();
    void resetPoints();
    bool hasPath() const { return m_path.has_value(); }
    const platform::Path* path() const { return m_path ? &*m_path : nullptr; }

    void addPoint(QPointF point);
    void addRegularPoint(QPointF point);
    // Answers true while the group of points is still incomplete.
    bool addCalligraphyPoint(QPointF point);
    virtual void addCircleCenteredAt(QPointF center, double circleRadius, double updateRadius);
    void addDirtyRect(const QRectF& rect);

    long long maxPathCount() const { return m_maxPathCount; }
    void setMaxPathCount(long long n) { m_maxPathCount = n; }
    double glowAmount() const { return m_glowAmount; }
    void setGlowAmount(double g) { m_glowAmount = g; }
    const std::optional<platform::Color>& glowColor() const { return m_glowColor; }
    void setGlowColor(const std::optional<platform::Color>& c) { m_glowColor = c; }
    bool smoothEdge() const { return m_smoothEdge; }
    void setSmoothEdge(bool on) { m_smoothEdge = on; }
    virtual bool calligraphyMode() const { return m_calligraphyMode; }
    virtual void setCalligraphyMode(bool on) { m_calligraphyMode = on; }
    long long pathCount() const { return m_pathCount; }
    QRectF bufferedRect() const { return m_bufferedRect; }
    QPointF point0() const { return m_point0; }
    QPointF point1() const { return m_point1; }
    QPointF point2() const { return m_point2; }

protected:
    // The path itself, made when there is none (for tools that shape it by hand).
    platform::Path& editablePath()
    {
        ensurePath();
        return *m_path;
    }
    // A glow is drawn: an amount above 0 and a glow colour that is not transparent.
    bool hasGlow() const;

private:
    std::optional<platform::Path> m_path;
    long long m_maxPathCount = 500;
    double m_glowAmount = 0;
    std::optional<platform::Color> m_glowColor;
    bool m_smoothEdge = true;
    bool m_calligraphyMode = false;
    QPointF m_point0{kResetCoordinate, kResetCoordinate};
    QPointF m_point1{kResetCoordinate, kResetCoordinate};
    QPointF m_point2{kResetCoordinate, kResetCoordinate};
    long long m_pathCount = 0;
    QRectF m_bufferedRect;

    // Calligraphy state, fixed storage.
    QPointF m_points[5];
    long long m_counter = 0;
    QPointF m_pointsBuffer[100];
    long long m_bufferIndex = 0;
    bool m_isFirstTouchPoint = false;
    QPointF m_lastSegmentFirst;
    QPointF m_lastSegmentSecond;
};

} // namespace inkora
