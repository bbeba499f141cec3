#pragma once
// RotateScaleMoveView: the movable overlay of the drawing screen. It carries one
// content view above the canvas and lets the user move it, scale it along X and Y,
// tilt it about X and Y and turn it about Z (with perspective), reset it, send it
// under the other overlays and delete it, until the editing mode burns it in.
//
// The overlay is a child widget of the canvas. Its geometry (frame, centre, bounds)
// is kept in the canvas's own units (drawing pixels); the widget covers the
// projected content and the box at the canvas's zoom, paints the content through
// contentToSuperview() and hit-tests through its inverse. The burn uses the same
// transform, so what is burned is what was shown.
#include "overlays/OverlayTransform.h"
#include "ui/CustomSlider.h"
#include "ui/Balloonet.h"

#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <set>

namespace inkora {

namespace platform {
class GestureRecognizer;
class PanGestureRecognizer;
class PinchGestureRecognizer;
class RotationGestureRecognizer;
class LongPressGestureRecognizer;
class TapGestureRecognizer;
struct Touch;
} // namespace platform
class IconImageView;
class OneFingerRotationGestureRecognizer;
class CustomSlider;

// A content view that wants another view drawn in its place when burned, and that
// redraws its own parts sharp when the overlay scales it (the mean of X and Y scale).
class RotateScaleMoveViewProtocol {
public:
    virtual ~RotateScaleMoveViewProtocol() = default;
    virtual QWidget* viewForDrawing() { return nullptr; }
    virtual void handleScaling(double /*scale*/) {}
};

// One of an overlay's two frame lines: a child view over the whole overlay widget that
// draws its rectangle's outline through the overlay's transform. The negative tag
// ("tag" property: −1 the outer black line, −2 the inner white one) keeps it out of
// every burn; it lets the mouse through to the overlay.
class OverlayFrameLineView : public QWidget {
    Q_OBJECT
public:
    OverlayFrameLineView(int tag, QWidget* parent);
    int tag() const { return property("tag").toInt(); }
    QColor color() const { return m_color; }
    double lineWidth() const { return m_width; }
    // The outline: `rect` drawn through `transform` (its units → widget pixels).
    void setLine(const QRectF& rect, const QTransform& transform, const QColor& color, double width);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QRectF m_rect;
    QTransform m_transform;
    QColor m_color;
    double m_width = 1;
};

class RotateScaleMoveView : public QWidget, public BalloonetDelegate {
    Q_OBJECT
public:
    explicit RotateScaleMoveView(const QRectF& frame = QRectF(), QWidget* parent = nullptr);
    ~RotateScaleMoveView() override;

    static constexpr double kMaxCoordinate = 2147483646.0;

    // --- geometry, in the superview's units ---
    QRectF frame() const { return QRectF(m_center - QPointF(m_size.width() / 2, m_size.height() / 2), m_size); }
    QRectF bounds() const { return QRectF(QPointF(0, 0), m_size); }
    void setBounds(const QRectF& b);
    QPointF center() const { return m_center; }
    // Non-finite or absurd centres are refused.
    void setCenter(const QPointF& c);

    // --- content ---
    QWidget* contentView() const { return m_contentView; }
    void setContentView(QWidget* view);
    QRectF contentFrame() const { return m_contentFrame; }
    void setContentFrame(const QRectF& f);
    QPointF contentCenter() const { return m_contentFrame.center(); }
    void setContentCenter(const QPointF& c);
    QRectF contentBounds() const { return QRectF(QPointF(0, 0), m_contentFrame.size()); }
    const Matrix4& contentTransform() const { return m_layerTransform; }
    void setContentTransform(const Matrix4& m);
    // Content coordinates → overlay coordinates, and → superview coordinates.
    QTransform contentToOverlay() const { return aboutCentre(m_layerTransform, m_contentFrame); }
    QTransform contentToSuperview() const;

    // --- model ---
    double scaleX() const { return m_scaleX; }
    double scaleY() const { return m_scaleY; }
    void setScaleX(double v);
    void setScaleY(double v);
    double minScale() const { return m_minScale; }
    void setMinScale(double v);
    double maxScale() const { return m_maxScale; }
    void setMaxScale(double v);
    double rotationX() const { return m_rotationX; }
    double rotationY() const { return m_rotationY; }
    double rotationZ() const { return m_rotationZ; }
    void setRotationX(double v);
    void setRotationY(double v);
    void setRotationZ(double v);
    double perspectiveModifier() const { return m_perspectiveModifier; }
    void setPerspectiveModifier(double v);
    bool useBoundsForScale() const { return m_useBoundsForScale; }
    void setUseBoundsForScale(bool on) { m_useBoundsForScale = on; }
    double uiScale() const { return m_uiScale; }
    void setUiScale(double v);
    bool anchorUI = false;
    bool disableAutoCentering = false;
    // How far the handles of a large box sit from its centre, in the overlay's units.
    static constexpr double kHandleOffset = 140;
    double handleOffset = kHandleOffset;
    bool disableTapRotation = false;
    bool disableTapScale = false;
    bool borderExpands = false;
    QStringList customOptions;
    double scaleStartX = 1, scaleStartY = 1, rotationStartZ = 0;
    QPointF panStart, centerStart;
    QRectF referenceBounds() const { return m_referenceBounds; }
    double initialScale() const { return m_initialScale; }
    bool gestureInProgress() const { return m_gestureInProgress; }
    bool isTilted() const { return !isFlatAngle(m_rotationX) || !isFlatAngle(m_rotationY); }

    std::function<void(RotateScaleMoveView&, QPointF)> tappedBlock;
    std::function<void(RotateScaleMoveView&, QPointF)> longTapBlock;
    std::function<void(RotateScaleMoveView&)> broughtToFrontBlock;
    std::function<void(RotateScaleMoveView&)> sentToBackBlock;
    std::function<void(RotateScaleMoveView&)> deletedBlock;
    std::function<void(RotateScaleMoveView&, const QString&)> customOptionBlock;

    // --- operations ---
    void updateTransform();
    void rotateX(double degrees);
    void rotateY(double degrees);
    void rotateZ(double degrees);
    bool applyDeltaScaleX(double factor);
    bool applyDeltaScaleY(double factor);
    void applyBoundsScale(double x, double y);
    void sendToBack();
    void reset();
    void addDefaultLongTapBlockInView(QWidget* view);
    // The content drew itself anew (a label's text or style changed): redraw it.
    void refreshContent();
    virtual void handleLongTapInParentView(QWidget* parentView, RotateScaleMoveView* view, const QRectF& rect);
    // Detaches the recognisers and handles, then leaves the superview.
    void removeFromSuperview();
    bool removed() const { return m_removed; }
    // The first placement (runs once the overlay is in a superview).
    void didMoveToSuperview();

    // What a touch at a point of the overlay's coordinates reaches.
    enum class Hit { None, Content, RotateHandle, ResizeHandle, MoreHandle };
    virtual Hit hitTest(const QPointF& point);
    // Pure geometry, without the half-second window.
    bool contentContains(const QPointF& pointInOverlay) const;

    // --- handles and frame lines ---
    IconImageView* rotateIcon() const { return m_rotateIcon; }
    IconImageView* resizeIcon() const { return m_resizeIcon; }
    IconImageView* moreIcon() const { return m_moreIcon; }
    void layoutHandles();
    // The frame lines' rectangles (black outer, white inner) in the host's coordinates.
    QRectF borderRect() const;
    QRectF border2Rect() const;
    double borderAlpha() const { return borderExpands ? 1.0 : 0.4; }
    OverlayFrameLineView* borderView() const { return m_borderView; }
    OverlayFrameLineView* borderView2() const { return m_borderView2; }

    // --- recognisers ---
    platform::PinchGestureRecognizer* pinchGesture() const { return m_pinch; }
    platform::RotationGestureRecognizer* rotateGesture() const { return m_rotate; }
    platform::PanGestureRecognizer* panGesture() const { return m_pan; }
    OneFingerRotationGestureRecognizer* iconGestureRotate() const { return m_iconRotate; }
    platform::PanGestureRecognizer* iconPanGestureScale() const { return m_iconPan; }
    platform::LongPressGestureRecognizer* longPressGesture() const { return m_longPress; }
    platform::TapGestureRecognizer* tapRotateGesture() const { return m_tapRotate; }
    platform::TapGestureRecognizer* tapResizeGesture() const { return m_tapResize; }
    platform::TapGestureRecognizer* tapMoreIconGesture() const { return m_tapMore; }
    platform::TapGestureRecognizer* resetGesture() const { return m_reset; }
    platform::TapGestureRecognizer* tapGesture() const { return m_tap; }
    std::vector<platform::GestureRecognizer*> allRecognizers() const;
    bool shouldRecognizeSimultaneously(platform::GestureRecognizer& a, platform::GestureRecognizer& b) const;
    bool shouldBeRequiredToFailBy(platform::GestureRecognizer& a, platform::GestureRecognizer& b) const;
    // Gesture actions (public so that tests can drive them with synthetic states).
    void twoFingerGesture(platform::GestureRecognizer& r);
    void panned(platform::GestureRecognizer& r);
    void handleDragged(platform::GestureRecognizer& r);

    // --- popovers ---
    void showRotationPopover();
    void showPixelPerfectPopover();
    void showResizePopover();
    void showActionsPopover();
    void showShadowPopover();
    Balloonet* rotationPopover() const { return m_rotationPopover; }
    Balloonet* pixelPerfectPopover() const { return m_pixelPerfectPopover; }
    Balloonet* resizePopover() const { return m_resizePopover; }
    Balloonet* actionsPopover() const { return m_actionsPopover; }
    Balloonet* shadowPopover() const { return m_shadowPopover; }
    CustomSlider* rotateXSlider() const { return m_rotateXSlider; }
    CustomSlider* rotateYSlider() const { return m_rotateYSlider; }
    CustomSlider* rotateZSlider() const { return m_rotateZSlider; }
    // One step of the resize pad (what its block does).
    void resizeStep(double dx, double dy);
    double resizeFactorX() const { return m_fx; }
    double resizeFactorY() const { return m_fy; }
    void balloonetDidSelectItem(Balloonet& popover, const QString& item) override;
    void balloonetWillDismiss(Balloonet& popover) override;

    // The overlay's area in the superview's units (box, projected content, shadow).
    QRectF paintedRect() const;
    // The superview's pixels that the overlay's next paint covers with opaque content
    // (whatever lies under them does not show); empty when that is not certain.
    QRegion opaqueCover() const;
    double cachePixelScale() const;
    // Re-places the widget for the superview's zoom and the current transform.
    void relayout();
    double superviewScale() const;

protected:
    void paintEvent(QPaintEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* e) override;
    // The widget's region that shows and takes the mouse (widget pixels, at
    // `scale` superview pixels a unit); a subclass may narrow it.
    virtual QRegion inputRegion(const QRegion& region, double scale) const
    {
        Q_UNUSED(scale);
        return region;
    }

private:
    void setupBorderView();
    void createRecognizers();
    void detachRecognizers();
    Hit hitForTouch(const platform::Touch& touch);
    QPointF overlayPointFromWidget(const QPointF& widgetPixel) const;
    QPointF anchorForHandle(IconImageView* handle) const;
    void contentEnabled(bool on);
    void arbitrateWithSuperview();

    QSizeF m_size;
    QPointF m_center;
    QPointer<QWidget> m_contentView;
    bool m_hasContent = false;
    bool m_removed = false;
    QRectF m_contentFrame;
    Matrix4 m_layerTransform;
    double m_scaleX = 0, m_scaleY = 0;
    double m_minScale = 0, m_maxScale = 10;
    double m_rotationX = 0, m_rotationY = 0, m_rotationZ = 0;
    double m_perspectiveModifier = 0;
    bool m_useBoundsForScale = false;
    double m_uiScale = 1;
    QRectF m_referenceBounds;
    double m_initialScale = 0;
    bool m_gestureInProgress = false;
    bool m_placedCentred = false;
    QPointer<QWidget> m_longTapParentView;
    bool m_hasDefaultLongTap = false;

    IconImageView* m_rotateIcon = nullptr;
    IconImageView* m_resizeIcon = nullptr;
    IconImageView* m_moreIcon = nullptr;

    platform::PinchGestureRecognizer* m_pinch = nullptr;
    platform::RotationGestureRecognizer* m_rotate = nullptr;
    platform::PanGestureRecognizer* m_pan = nullptr;
    OneFingerRotationGestureRecognizer* m_iconRotate = nullptr;
    platform::PanGestureRecognizer* m_iconPan = nullptr;
    platform::LongPressGestureRecognizer* m_longPress = nullptr;
    platform::TapGestureRecognizer* m_tapRotate = nullptr;
    platform::TapGestureRecognizer* m_tapResize = nullptr;
    platform::TapGestureRecognizer* m_tapMore = nullptr;
    platform::TapGestureRecognizer* m_reset = nullptr;
    platform::TapGestureRecognizer* m_tap = nullptr;
    std::set<platform::GestureRecognizer*> m_activeRecognizers;
    QPointF m_panLocationStart;
    const platform::Touch* m_lastTouch = nullptr;
    const QEvent* m_lastEvent = nullptr;
    QPointF m_lastGlobal;
    Hit m_lastHit = Hit::None;

    QPointer<Balloonet> m_rotationPopover, m_pixelPerfectPopover, m_resizePopover, m_actionsPopover,
        m_shadowPopover;
    QPointer<CustomSlider> m_rotateXSlider, m_rotateYSlider, m_rotateZSlider;
    double m_fx = 1, m_fy = 1;

    QPointer<OverlayFrameLineView> m_borderView;
    QPointer<OverlayFrameLineView> m_borderView2;
    void placeBorderViews();
    QImage m_cache;
    bool m_cacheOpaque = false;
    double m_cacheScale = 0;
    QRectF m_cacheRect;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace inkora
