#pragma once
// A small canvas for the tool tests: a real foreground (and background) bitmap, and a
// record of every report the tools make. It answers the tools as the drawing canvas
// does: a flush draws the tool into the foreground at once (state saved around it), the
// end of a buffered stroke draws it before the undo step, a temporary tool draws nothing.
#include "base/MutableUIImage.h"
#include "platform/graphics/UIGraphics.h"
#include "tools/BaseDrawTool.h"
#include "tools/DrawToolActionDelegate.h"
#include "tools/DrawToolDelegate.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cstring>
#include <vector>

namespace inkora::test {

class RecordingCanvas : public DrawToolDelegate {
public:
    struct Update {
        QRectF rect;
        bool flush;
        const BaseDrawTool* tool;
    };

    explicit RecordingCanvas(int width = 256, int height = 256)
        : foreground(MutableUIImage::create(width, height)), background(MutableUIImage::create(width, height))
    {
    }

    QSizeF size() const override { return QSizeF(foreground->width(), foreground->height()); }

    void drawToolDidUpdateRect(BaseDrawTool& tool, const QRectF& rect, bool shouldFlush) override
    {
        updates.push_back({rect, shouldFlush, &tool});
        if (shouldFlush && !tool.isTemporary())
            drawTool(tool);
    }

    void drawToolDidFinish(BaseDrawTool& tool) override
    {
        ++finishes;
        if (tool.isBuffered()) {
            drawTool(tool);
            tool.setIsBuffered(tool.isTemporary());
        }
        if (!tool.isTemporary())
            ++undoSteps;
    }

    std::uint8_t* pixelAtX(int x, int y) override { return foreground->getPixelAt(x, y); }

    platform::ImageMask newMaskFromPoint(QPointF point, double tolerance, bool colorReplace, QRectF* rect,
                                         bool alphaOnly) override
    {
        ++maskRequests;
        lastMaskTolerance = tolerance;
        return foreground->newMaskFromPoint(point, tolerance, colorReplace, rect, alphaOnly);
    }

    platform::GraphicsContext* getContext() override { return &foreground->getContext(); }
    std::shared_ptr<MutableUIImage> getContextImage() override { return foreground; }
    std::shared_ptr<MutableUIImage> getContextBackgroundImage() override { return background; }
    double zoomScaleForDrawTool(BaseDrawTool&) override { return zoom; }

    int flushCount() const
    {
        int n = 0;
        for (const Update& u : updates)
            n += u.flush ? 1 : 0;
        return n;
    }

    // The foreground pixel at (x, y) in the canvas's coordinates (y up from the bottom).
    std::uint32_t pixel(int x, int y) const
    {
        std::uint32_t v;
        std::memcpy(&v, foreground->getPixelAt(x, y), 4);
        return v;
    }
    int alpha(int x, int y) const { return foreground->getPixelAt(x, y)[3]; }

    MutableUIImagePtr foreground;
    MutableUIImagePtr background;
    double zoom = 1.0;
    std::vector<Update> updates;
    int finishes = 0;
    int undoSteps = 0;
    int draws = 0;
    int maskRequests = 0;
    double lastMaskTolerance = -1;

private:
    void drawTool(BaseDrawTool& tool)
    {
        if (tool.isTemporary())
            return;
        ++draws;
        platform::GraphicsContext& ctx = foreground->getContext();
        ctx.saveGState();
        platform::UIGraphics::PushContext pushed(&ctx);
        tool.drawToContext(ctx);
        ctx.restoreGState();
        ctx.flush();
    }
};

// An observer that keeps the reports it gets, in order.
class RecordingObserver : public DrawToolActionDelegate {
public:
    struct Event {
        char kind; // 'b' begin, 'm' move, 'e' end, 't' tap
        const BaseDrawTool* tool;
        QPointF point;
    };
    void drawToolBeginAtPoint(BaseDrawTool& tool, QPointF p) override { events.push_back({'b', &tool, p}); }
    void drawToolMoved(BaseDrawTool& tool, QPointF p) override { events.push_back({'m', &tool, p}); }
    void drawToolMoveEnded(BaseDrawTool& tool) override { events.push_back({'e', &tool, {}}); }
    void drawToolTapped(BaseDrawTool& tool, QPointF p) override { events.push_back({'t', &tool, p}); }
    std::string kinds() const
    {
        std::string s;
        for (const Event& e : events)
            s += e.kind;
        return s;
    }
    std::vector<Event> events;
};

// Drives a tool as the canvas does for a drag: begin at the first point, a move to
// every point (the first included, as the recogniser passes the current location).
inline void drag(BaseDrawTool& tool, const std::vector<QPointF>& points)
{
    if (points.empty())
        return;
    tool.beginAtPoint(points.front(), false);
    for (const QPointF& p : points)
        tool.moved(p);
    tool.moveEnded();
}

// Points of a recorded stroke (tests/tools/data/<name>: {"points": [[x, y], …]}).
inline std::vector<QPointF> loadStroke(const QString& path)
{
    QFile f(path);
    std::vector<QPointF> points;
    if (!f.open(QIODevice::ReadOnly))
        return points;
    const QJsonArray array = QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("points")).toArray();
    for (const QJsonValue& v : array) {
        const QJsonArray xy = v.toArray();
        points.emplace_back(xy.at(0).toDouble(), xy.at(1).toDouble());
    }
    return points;
}

} // namespace inkora::test
