#pragma once
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"

#include <QPointF>
#include <QSizeF>

#include <memory>
#include <optional>

namespace inkora {

namespace platform {
class GraphicsContext;
}

class DrawToolActionDelegate;
class DrawToolDelegate;

// The base of every drawing tool: the link to the canvas (DrawToolDelegate) and to an
// observer of the tool's input (DrawToolActionDelegate), the colour, width, opacity,
// blend mode, tint and stylus state of the current stroke, and the life cycle of one
// gesture (begin, move, end, tap, long press).
//
// Tools are made with create<T>(delegate), which runs initWithDelegate (and with it
// the subclass's defaults through its own setters) after construction.
class BaseDrawTool : public std::enable_shared_from_this<BaseDrawTool> {
public:
    virtual ~BaseDrawTool();
    BaseDrawTool(const BaseDrawTool&) = delete;
    BaseDrawTool& operator=(const BaseDrawTool&) = delete;

    template <class T>
    static std::shared_ptr<T> create(DrawToolDelegate* delegate = nullptr)
    {
        std::shared_ptr<T> tool(new T());
        tool->initWithDelegate(delegate);
        return tool;
    }

    // --- life cycle ---
    // Keeps the canvas (not owned) and applies the tool's defaults.
    virtual void initWithDelegate(DrawToolDelegate* delegate);
    // White, width 10, pressure 1, blend mode 0, opacity 1, each through its setter.
    virtual void setupDefaults();
    // Drops an unfinished state (sent when another tool becomes current).
    virtual void reset() {}
    // Rebuilds cached brush state after the settings changed.
    virtual void refresh() {}
    virtual bool usesLongTap() const { return false; }

    virtual void beginAtPoint(QPointF point, bool isTap);
    virtual void moved(QPointF point);
    virtual void moveEnded();
    virtual void tapped(QPointF point);
    // state: 1 began, 2 changed, 3 ended, 4 cancelled.
    virtual void longTapped(QPointF point, int state);
    // Tells the canvas the stroke ended, then pressure 1 and stylus up.
    virtual void finish();
    // Draws the pending stroke into the context; nothing in the base.
    virtual void drawToContext(platform::GraphicsContext& context) {}

    // adjustedWidth = width ÷ the canvas zoom (unless automated), at least 1.
    void calculateAdjustedWidth();
    // Tints a texture colour: see changeColorTinted.
    virtual void setTintColor(const std::optional<platform::Color>& tint);
    void changeColorTinted();

    // --- properties ---
    DrawToolDelegate* delegate() const { return m_delegate; }
    virtual void setDelegate(DrawToolDelegate* delegate) { m_delegate = delegate; }
    std::shared_ptr<DrawToolActionDelegate> drawDelegate() const { return m_drawDelegate.lock(); }
    void setDrawDelegate(std::weak_ptr<DrawToolActionDelegate> observer) { m_drawDelegate = std::move(observer); }

    const platform::Color& color() const { return m_color; }
    virtual void setColor(const platform::Color& color) { m_color = color; }
    QSizeF colorSize() const { return m_colorSize; }
    void setColorSize(QSizeF size) { m_colorSize = size; }
    const platform::ImagePtr& colorImage() const { return m_colorImage; }
    void setColorImage(platform::ImagePtr image) { m_colorImage = std::move(image); }
    double opacity() const { return m_opacity; }
    virtual void setOpacity(double opacity) { m_opacity = opacity; }
    double width() const { return m_width; }
    virtual void setWidth(double width) { m_width = width; }
    double adjustedWidth() const { return m_adjustedWidth; }
    virtual void setAdjustedWidth(double width) { m_adjustedWidth = width; }
    virtual int blendMode() const { return m_blendMode; }
    void setBlendMode(int mode) { m_blendMode = mode; }
    const std::optional<platform::Color>& tintColor() const { return m_tintColor; }
    bool isAutomated() const { return m_isAutomated; }
    virtual void setIsAutomated(bool automated) { m_isAutomated = automated; }
    double pressure() const { return m_pressure; }
    virtual void setPressure(double pressure) { m_pressure = pressure; }
    bool isBuffered() const { return m_isBuffered; }
    void setIsBuffered(bool buffered) { m_isBuffered = buffered; }
    bool stylusIsDown() const { return m_stylusIsDown; }
    virtual void setStylusIsDown(bool down) { m_stylusIsDown = down; }
    bool isTemporary() const { return m_isTemporary; }
    void setIsTemporary(bool temporary) { m_isTemporary = temporary; }
    QPointF firstPoint() const { return m_firstPoint; }
    void setFirstPoint(QPointF p) { m_firstPoint = p; }
    QPointF lastPoint() const { return m_lastPoint; }
    void setLastPoint(QPointF p) { m_lastPoint = p; }

    // Settings of particular tools, accepted (and ignored) by every tool so that the
    // canvas helper can push settings without knowing the tool.
    virtual void setSoftness(double) {}
    virtual void setFillTolerance(double) {}
    virtual void setColorReplace(bool) {}
    virtual void setBlurIntensity(double) {}
    virtual void setCloneStampMode(int) {}
    virtual void setRecolorTolerance(double) {}

protected:
    BaseDrawTool() = default;

    // Queues one report to the observer on the main thread, unless automated or
    // without an observer. The tool is kept alive until it is delivered.
    enum class Report { Begin, Move, End, Tap };
    void report(Report kind, QPointF point = {});

private:
    DrawToolDelegate* m_delegate = nullptr;
    std::weak_ptr<DrawToolActionDelegate> m_drawDelegate;
    platform::Color m_color = platform::Color::whiteColor();
    QSizeF m_colorSize{0, 0};
    platform::ImagePtr m_colorImage;
    double m_opacity = 1.0;
    double m_width = 10.0;
    double m_adjustedWidth = 0.0;
    int m_blendMode = 0;
    std::optional<platform::Color> m_tintColor;
    bool m_isAutomated = false;
    double m_pressure = 1.0;
    bool m_isBuffered = false;
    bool m_stylusIsDown = false;
    bool m_isTemporary = false;
    QPointF m_firstPoint{0, 0};
    QPointF m_lastPoint{0, 0};
};

} // namespace inkora
