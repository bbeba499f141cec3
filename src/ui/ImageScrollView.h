#pragma once
// ImageScrollView: the zooming and panning surface that shows a picture or the whole
// canvas. It shows one content view inside a container that it zooms, keeps the
// content centred while it is smaller than the view, computes the fit scale and the
// zoom limits from the sizes, pads the edges when asked, draws a thin shadow round the
// content, answers double and triple taps, keeps the visible centre and zoom across
// size changes and tells its host of every zoom and scroll through didZoomBlock.
//
// The zoom is applied by sizing: a content view that is a platform::ContentScaledView
// (the canvas, the built-in image view) is told the zoom and paints itself at it; any
// other content view is resized to its bounds × zoom. Container coordinates are content
// units (the content's own coordinates, shifted by the padding).
//
// Input: two fingers pan and pinch (a single finger never pans), the mouse wheel
// scrolls, Ctrl+wheel and touchpad pinches zoom about the pointer.
#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>

namespace inkora {

namespace platform {
class PanGestureRecognizer;
class PinchGestureRecognizer;
} // namespace platform

class ImageScrollView : public QWidget {
    Q_OBJECT
public:
    // 0 zooming begins, 1 zoomed or scrolled, 2 a movement or a frame change ended.
    using DidZoomBlock = std::function<void(int phase)>;

    explicit ImageScrollView(const QRectF& frame = QRectF(), QWidget* parent = nullptr);
    ~ImageScrollView() override;

    unsigned index() const { return m_index; }
    void setIndex(unsigned i) { m_index = i; }
    QWidget* imageView() const { return m_imageView; }
    QWidget* containerView() const { return m_container; }
    bool disableShadow() const { return m_disableShadow; }
    void setDisableShadow(bool on) { m_disableShadow = on; }
    DidZoomBlock didZoomBlock() const { return m_didZoomBlock; }
    void setDidZoomBlock(DidZoomBlock block) { m_didZoomBlock = std::move(block); }
    double fitScale() const { return m_fitScale; }
    bool allowZoomingOut() const { return m_allowZoomingOut; }
    void setAllowZoomingOut(bool on) { m_allowZoomingOut = on; }
    bool padEdges() const { return m_padEdges; }
    void setPadEdges(bool on);
    bool isScrollEnabled() const { return m_scrollEnabled; }
    void setScrollEnabled(bool on);

    double zoomScale() const { return m_zoomScale; }
    void setZoomScale(double scale, bool animated = false);
    double minimumZoomScale() const { return m_minimumZoomScale; }
    double maximumZoomScale() const { return m_maximumZoomScale; }
    void setMinimumZoomScale(double s) { m_minimumZoomScale = s; }
    void setMaximumZoomScale(double s) { m_maximumZoomScale = s; }
    QPointF contentOffset() const { return m_contentOffset; }
    void setContentOffset(const QPointF& offset, bool animated = false);
    QSizeF contentSize() const;
    // Zooms so that the rectangle (container coordinates) fills the view.
    void zoomToRect(const QRectF& rect, bool animated = false);
    // The container's bounds (content units, padding included).
    QRectF containerBounds() const { return m_containerBounds; }
    bool hasShadow() const { return m_shadow; }
    double shadowRadius() const { return m_shadowRadius; }

    // The built-in recognisers (two-finger pan and the wheel; pinch, Ctrl+wheel).
    platform::PanGestureRecognizer* panGestureRecognizer() const { return m_pan; }
    platform::PinchGestureRecognizer* pinchGestureRecognizer() const { return m_pinch; }

    void displayImage(const QImage& image);
    // Shows a view (nullptr hides the container). The view becomes a child of the
    // container; the one shown before is taken out (not deleted).
    void displayView(QWidget* view);
    void setMaxMinZoomScalesForBounds();
    void updatePadding();
    void updateShadow();
    void centerViewIfNecessary();
    QRectF zoomRectForScale(double scale, const QPointF& center) const;
    // `location` in container coordinates.
    void handleDoubleTap(const QPointF& location);
    void handleTripleTap();
    QPointF pointToCenterAfterRotation() const;
    double scaleToRestoreAfterRotation() const;
    void restoreCenterPoint(const QPointF& point, double scale);
    QPointF maximumContentOffset() const;
    QPointF minimumContentOffset() const { return QPointF(0, 0); }
    // A new frame (the rotation case): see resizeEvent.
    void setFrame(const QRectF& frame);

    // Conversions between own coordinates and container coordinates.
    QPointF convertFromContainer(const QPointF& p) const;
    QPointF convertToContainer(const QPointF& p) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    class DragPan;
    void layoutContainer();
    void frameChanged();
    void report(int phase);
    void zoomAbout(double scale, const QPointF& ownPoint);
    QSizeF boundsSize() const { return QSizeF(width(), height()); }
    double padding() const;

    unsigned m_index = 0;
    QPointer<QWidget> m_imageView;
    QWidget* m_container = nullptr;
    QWidget* m_ownImageView = nullptr;
    bool m_disableShadow = false;
    DidZoomBlock m_didZoomBlock;
    double m_fitScale = 1.0;
    bool m_allowZoomingOut = false;
    bool m_padEdges = false;
    bool m_scrollEnabled = true;
    double m_zoomScale = 1.0;
    double m_minimumZoomScale = 1.0;
    double m_maximumZoomScale = 1.0;
    QPointF m_contentOffset;
    QPointF m_containerOrigin;
    QRectF m_containerBounds{0, 0, 1, 1};
    QRectF m_contentBounds;
    bool m_shadow = false;
    double m_shadowRadius = 0;
    QSize m_lastSize;
    platform::PanGestureRecognizer* m_pan = nullptr;
    platform::PinchGestureRecognizer* m_pinch = nullptr;
    double m_pinchStartZoom = 1.0;
};

} // namespace inkora
