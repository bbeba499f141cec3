#pragma once
// PaintingViewUIKit: the view in which drawing happens. It shows two bitmap layers at
// any zoom, owns the thirteen drawing tools and is the party a tool talks to while it
// draws (DrawToolDelegate). The drawable canvas (DrawableImageView) derives from it and
// adds the document, undo, gestures and layer operations.
//
// Coordinates are document pixels: bounds() is (0, 0, width, height) of the drawing,
// and the zoom lives in the enclosing ImageScrollView, which sets contentScale(). The
// widget itself is bounds × contentScale pixels large and paints, for the exposed
// region only, the two layers' bytes (the foreground's rows run bottom-up, as its
// drawing context addresses them; the background's top-down), the live stroke of a
// buffered tool above the foreground, and a checkerboard under transparent pixels. A
// repaint costs in proportion to the exposed rectangle, never to the drawing.
#include "base/MutableUIImage.h"
#include "platform/uikit/GestureRecognizer.h"
#include "tools/DrawToolDelegate.h"
#include "tools/ToolTable.h"

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <array>
#include <memory>
#include <vector>

namespace inkora {

class BaseDrawTool;
class EraserDrawTool;
class EyeDropperDrawTool;
class FillDrawTool;
class PenDrawTool;
class RecolorDrawTool;
class SoftDrawTool;
class CalligraphyStrokeDrawTool;

class PaintingViewUIKit : public QWidget, public DrawToolDelegate, public platform::ContentScaledView {
    Q_OBJECT
public:
    explicit PaintingViewUIKit(const QRectF& frame = QRectF(), QWidget* parent = nullptr);
    ~PaintingViewUIKit() override;

    // --- geometry ---
    QRectF bounds() const { return QRectF(QPointF(0, 0), m_boundsSize); }
    // The frame's size becomes the bounds (the document's pixel size).
    void setFrame(const QRectF& frame);
    double contentScale() const override { return m_scale; }
    void setContentScale(double scale) override;
    QSizeF contentSize() const override { return m_boundsSize; }

    // --- layers ---
    const MutableUIImagePtr& foreground() const { return m_foreground; }
    const MutableUIImagePtr& background() const { return m_background; }
    // The very bitmap the tools draw into; redisplays the whole view.
    void setForeground(const MutableUIImagePtr& image);
    // A shallow copy (same bytes) is shown, from its first memory row down.
    void setBackground(const MutableUIImagePtr& image);
    void refreshRect();
    void refreshRect(const QRectF& rect);
    void refreshBackgroundRect();
    bool backgroundOnTop() const { return m_backgroundOnTop; }
    virtual void setBackgroundOnTop(bool onTop);
    void handleBackgroundOnTop() { refreshRect(); }
    void hideDrawingViews();
    void showDrawingViews();
    bool drawingViewsHidden() const { return m_layersHidden; }

    bool paused() const { return m_paused; }
    void setPaused(bool paused) { m_paused = paused; }
    // The screen showing the canvas.
    void setViewController(QObject* controller) { m_viewController = controller; }
    QObject* viewController() const { return m_viewController.data(); }
    virtual bool adjustSizeWithZoomScale() const { return false; }
    QRectF changeBounds() const { return m_changeBounds; }

    // --- tools ---
    BaseDrawTool* currentDrawTool() const { return m_currentDrawTool.get(); }
    std::shared_ptr<BaseDrawTool> currentDrawToolPtr() const { return m_currentDrawTool; }
    void setCurrentDrawTool(const std::shared_ptr<BaseDrawTool>& tool);
    // No tool current (drawing gestures do nothing until one is set).
    void clearCurrentDrawTool();
    // The thirteen tools at their canvas indexes (the peer protocol's tool numbers).
    const std::array<std::shared_ptr<BaseDrawTool>, kToolCount>& allDrawTools() const { return m_allDrawTools; }
    std::shared_ptr<BaseDrawTool> toolAtIndex(int index) const;
    // The tool of a tool number.
    std::shared_ptr<BaseDrawTool> drawToolFor(ToolNumber number) const { return toolAtIndex(toolRow(number).canvasIndex); }
    const std::shared_ptr<PenDrawTool>& penDrawTool() const { return m_penDrawTool; }
    const std::shared_ptr<EraserDrawTool>& eraserDrawTool() const { return m_eraserDrawTool; }
    const std::shared_ptr<EyeDropperDrawTool>& eyeDropperDrawTool() const { return m_eyeDropperDrawTool; }
    const std::shared_ptr<FillDrawTool>& fillDrawTool() const { return m_fillDrawTool; }
    const std::shared_ptr<RecolorDrawTool>& recolorDrawTool() const { return m_recolorDrawTool; }
    const std::shared_ptr<SoftDrawTool>& softDrawTool() const { return m_softDrawTool; }
    const std::shared_ptr<CalligraphyStrokeDrawTool>& calligraphyPenDrawTool() const { return m_calligraphyPenDrawTool; }
    std::shared_ptr<BaseDrawTool> sprayDrawTool() const { return drawToolFor(ToolNumber::Spray); }
    std::shared_ptr<BaseDrawTool> chalkDrawTool() const { return drawToolFor(ToolNumber::Chalk); }
    std::shared_ptr<BaseDrawTool> blurDrawTool() const { return drawToolFor(ToolNumber::Blur); }
    std::shared_ptr<BaseDrawTool> smudgeDrawTool() const { return drawToolFor(ToolNumber::Smudge); }
    std::shared_ptr<BaseDrawTool> scissorsDrawTool() const { return drawToolFor(ToolNumber::Scissors); }
    std::shared_ptr<BaseDrawTool> cloneStampDrawTool() const { return drawToolFor(ToolNumber::CloneStamp); }

    // Flush: draws the tool's pending drawing into the foreground (not for a temporary tool).
    void drawTool(BaseDrawTool& tool);
    // Hook of a finished, non-temporary stroke with its accumulated rectangle.
    virtual void drawToolDidFinish(BaseDrawTool& tool, const QRectF& changeRect);

    // --- DrawToolDelegate ---
    QSizeF size() const override;
    void drawToolDidUpdateRect(BaseDrawTool& tool, const QRectF& rect, bool shouldFlush) override;
    // A reported rectangle widened to whole pixels and cut to the drawing; the whole
    // drawing for an invalid one; empty when it lies outside the drawing.
    QRectF wholePixelsOfChange(const QRectF& rect) const;
    void drawToolDidFinish(BaseDrawTool& tool) override;
    // The topmost visible pixel: the top layer's, or the other one's where the top one
    // is fully transparent.
    std::uint8_t* pixelAtX(int x, int y) override;
    platform::ImageMask newMaskFromPoint(QPointF point, double tolerance, bool colorReplace, QRectF* rect,
                                         bool alphaOnly) override;
    platform::GraphicsContext* getContext() override;
    std::shared_ptr<MutableUIImage> getContextImage() override { return m_foreground; }
    std::shared_ptr<MutableUIImage> getContextBackgroundImage() override { return m_background; }
    double zoomScaleForDrawTool(BaseDrawTool& tool) override;

    // Paints the canvas region `rect` (widget pixels) into `painter` as paintEvent does.
    void paintRegion(QPainter& painter, const QRect& rect);

protected:
    virtual void createDrawTools();
    virtual void createPinger() {}
    void paintEvent(QPaintEvent* event) override;
    // Pixels that a child paints over opaquely in the same repaint: not composed here.
    virtual QRegion coveredByChildren() const { return {}; }
    bool m_flushing = false;

private:
    void finishStroke(BaseDrawTool& tool);
    QRect widgetRectForBounds(const QRectF& r) const;
    // The exposed document rectangle composed into m_scratch (doc resolution rows,
    // top-down) when a buffered tool must be drawn over the foreground.
    const std::uint8_t* liveForegroundRows(const QRect& docRect);
    // The first pixel of `rect` in the painter's own image when the canvas can compose
    // into it directly, else nullptr.
    static std::uint32_t* directTarget(QPainter& painter, const QRect& rect);

    QSizeF m_boundsSize;
    double m_scale = 1.0;
    MutableUIImagePtr m_foreground;
    MutableUIImagePtr m_background;
    bool m_backgroundOnTop = false;
    bool m_layersHidden = false;
    bool m_paused = false;
    QPointer<QObject> m_viewController;
    QRectF m_changeBounds;
    std::shared_ptr<BaseDrawTool> m_currentDrawTool;
    std::array<std::shared_ptr<BaseDrawTool>, kToolCount> m_allDrawTools;
    std::shared_ptr<PenDrawTool> m_penDrawTool;
    std::shared_ptr<EraserDrawTool> m_eraserDrawTool;
    std::shared_ptr<EyeDropperDrawTool> m_eyeDropperDrawTool;
    std::shared_ptr<FillDrawTool> m_fillDrawTool;
    std::shared_ptr<RecolorDrawTool> m_recolorDrawTool;
    std::shared_ptr<SoftDrawTool> m_softDrawTool;
    std::shared_ptr<CalligraphyStrokeDrawTool> m_calligraphyPenDrawTool;
    std::vector<BaseDrawTool*> m_finishedDuringFlush;
    std::vector<BaseDrawTool*> m_finishing;
    std::vector<std::uint8_t> m_scratch;
    QImage m_out;
    std::vector<int> m_columns;
};

} // namespace inkora
