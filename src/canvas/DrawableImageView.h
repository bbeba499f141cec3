#pragma once
// DrawableImageView: the canvas on the drawing screen. It shows one drawing document
// and is the only way to change it: every change of the foreground becomes one undo
// step of its rectangle (merges, swaps and geometric edits clear the history instead;
// background changes are never recorded), and every change is reported to one
// delegate. It routes the drawing gesture to the current tool, handles taps and long
// presses handed to it, samples the eye dropper's colour and performs the layer
// operations.
#include "canvas/DrawableImageViewDelegate.h"
#include "canvas/PaintingViewUIKit.h"

#include <QImage>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <vector>

namespace inkora {

class DrawGestureRecognizer;
class DrawTapGestureRecognizer;
class DrawUndoManager;
class DrawingInfo;
class RotateScaleMoveView;

class DrawableImageView : public PaintingViewUIKit {
    Q_OBJECT
public:
    explicit DrawableImageView(std::shared_ptr<DrawingInfo> info, QWidget* parent = nullptr);
    ~DrawableImageView() override;

    DrawableImageViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(DrawableImageViewDelegate* d) { m_delegate = d; }
    bool enableDrawing() const;
    void setEnableDrawing(bool on);
    bool disableUndo() const { return m_disableUndo; }
    void setDisableUndo(bool on) { m_disableUndo = on; }
    bool canUndo() const;
    bool canRedo() const;
    bool canAttemptUndoOrRedo() const;
    const std::shared_ptr<DrawingInfo>& info() const { return m_info; }
    int gridMode() const { return m_gridMode; }
    // Stores a changed mode and redraws the grid.
    void setGridMode(int mode);
    // The grid follows the zoom (constant line widths on screen).
    void didZoom() { updateGrid(); }
    void updateGrid();
    QWidget* gridView() const { return m_gridView; }
    // The grid's cell (canvas units), line widths and tile, as last drawn.
    int gridCellSize() const { return m_gridCell; }
    double gridWhiteLineWidth() const { return m_gridWhiteWidth; }
    double gridBlackLineWidth() const { return m_gridBlackWidth; }
    const QImage& gridTile() const { return m_gridTile; }
    DrawGestureRecognizer* drawGesture() const { return m_drawGesture; }
    DrawUndoManager* drawUndoManager() const { return m_drawUndoManager.get(); }
    // Overlays being burned are hosted here (the burn-in hangs off addBurnableView).
    QWidget* renderView() const { return m_renderView; }
    bool adjustSizeWithZoomScale() const override;

    void syncToDrawInfo();
    void refreshViews();

    // --- drawing input ---
    void drawGestureAction(DrawGestureRecognizer& gesture);
    void applyGesture(DrawGestureRecognizer& gesture, BaseDrawTool& tool);
    void tapped(DrawTapGestureRecognizer& recognizer);
    // A tap at a canvas point (what the screen's tap recogniser hands on).
    void tapped(const QPointF& location, bool isStylus, double pressure);
    void longTap(const QPointF& location, int state);
    void selectColorAtPoint(const QPointF& point);

    // --- undo ---
    void drawToolDidFinish(BaseDrawTool& tool, const QRectF& changeRect) override;
    bool saveUndoImage(const QRectF& rect) { return saveUndoImage(rect, false); }
    bool saveUndoImage(const QRectF& rect, bool notifyDelegate);
    bool undo();
    bool redo();
    void resetUndoState();
    QVariantMap getUndoState() const;

    // --- layers ---
    void setForegroundImage(const platform::ImagePtr& image);
    void setBackgroundImage(const platform::ImagePtr& image);
    void drawImage(const platform::ImagePtr& image, const QRectF& rect, int blendMode, bool useCoreGraphics);
    void flattenToForeground();
    void flattenToBackground();
    void swapForegroundAndBackground();
    void maskToForeground();
    void setBackgroundOnTop(bool onTop) override;
    bool willFlip(bool flipHorizontal, bool flipVertical, double rotateDegrees, const QRectF& crop,
                  const QSizeF& minSize, const QSizeF& maxSize, const QSizeF& resize) const;
    bool flip(bool flipHorizontal, bool flipVertical, double rotateDegrees, const QRectF& crop, const QSizeF& minSize,
              const QSizeF& maxSize, const QSizeF& resize);

    // A drawing received whole (from a peer or a file) replaces this one only after
    // the current one was kept as the previous drawing by the hook (the canvas
    // helper's saveRecentImage). The hook answers whether it kept it; when it could
    // not, nothing is replaced. Answers whether the drawing was replaced.
    using KeepPreviousDrawingHook = std::function<bool(DrawableImageView&)>;
    void setKeepPreviousDrawingHook(KeepPreviousDrawingHook hook) { m_keepPrevious = std::move(hook); }
    bool replaceDrawing(const platform::ImagePtr& foreground, const platform::ImagePtr& background);

    // --- overlays and burning them in ---
    void addBurnableView(RotateScaleMoveView* view);
    std::vector<RotateScaleMoveView*> burnableViews() const;
    void removeBurnableViews();
    // Burns the overlays into the foreground as one undo step and removes them.
    // Answers false (keeping every overlay, recording nothing, telling the user)
    // when they cannot be drawn.
    bool burnBurnableViews();
    bool burnBurnableViews(const std::vector<RotateScaleMoveView*>& views);
    static bool shouldUseDrawViewHierarchy(const std::vector<RotateScaleMoveView*>& views, bool hasMask);
    QWidget* viewForBurning(RotateScaleMoveView* view);
    QRectF burnView(RotateScaleMoveView* view);
    QRectF drawView(QWidget* view) { return drawView(view, nullptr, QRectF(), false); }
    // Draws one view as the canvas shows it into the foreground; with a mask (alpha as
    // coverage) it is drawn into `maskRect` clipped by the mask. Answers the changed
    // rectangle (an empty one when nothing could be drawn).
    QRectF drawView(QWidget* view, const platform::ImagePtr& mask, const QRectF& maskRect, bool notifyDelegate);
    // Views drawn each into its rectangle clipped by its mask, a later one over an
    // earlier one, as one drawView call each would draw them (views that cannot be
    // drawn are left out); answers the union of the changed rectangles.
    struct MaskedView {
        QWidget* view = nullptr;
        platform::ImagePtr mask;
        QRectF maskRect;
    };
    QRectF drawMaskedViews(const std::vector<MaskedView>& views, bool notifyDelegate);
    // The rectangle the snapshot route records for an overlay (frame, integral, grown
    // by 2 and by its shadow).
    static QRectF snapshotChangeRect(const RotateScaleMoveView& overlay);
    // Messages of a burn that could not draw go here (the alert by default).
    std::function<void(const QString&)> burnFailed;

    // --- life cycle and export ---
    void pause();
    void resume();
    MutableUIImagePtr compositedImage() { return compositedImage(false); }
    MutableUIImagePtr compositedImage(bool changeWhiteBackgroundToTransparent);

protected:
    QRegion coveredByChildren() const override;

private:
    void setupWithDrawingInfo(std::shared_ptr<DrawingInfo> info);
    template <class F>
    void tell(F&& f)
    {
        if (m_delegate)
            f(*m_delegate);
    }

    DrawableImageViewDelegate* m_delegate = nullptr;
    bool m_disableUndo = false;
    std::shared_ptr<DrawingInfo> m_info;
    int m_gridMode = 0;
    QWidget* m_renderView = nullptr;
    DrawGestureRecognizer* m_drawGesture = nullptr;
    std::unique_ptr<DrawUndoManager> m_drawUndoManager;
    std::vector<QPointer<RotateScaleMoveView>> m_burnable;
    QWidget* m_gridView = nullptr;
    int m_gridCell = 0;
    double m_gridWhiteWidth = 0, m_gridBlackWidth = 0;
    QImage m_gridTile;
    KeepPreviousDrawingHook m_keepPrevious;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace inkora
