/*
 * Shows a content widget in a box that can be placed, scaled, turned and tilted within its
 * superview. Scales and angles are stored first, updateTransform() turns them into the layer
 * matrix, and relayout() derives geometry, handles, mask and frame lines from box and matrix.
 * Three coordinate systems meet: the superview's content units, the overlay's units counted from
 * the box's top left, and widget pixels, which are superview units times superviewScale().
 * paintEvent() draws a cached picture that other methods drop by setting m_cacheScale to 0, while
 * hitTest() decides what a touch means.
 */
#include "overlays/RotateScaleMoveView.h"

#include "overlays/IconImageView.h"
#include "overlays/OneFingerRotationGestureRecognizer.h"
#include "overlays/OverlayContentRenderer.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Dispatch.h"
#include "platform/uikit/GestureRecognizer.h"
#include "settings/Theme.h"
#include "ui/OutlineLabel.h"
#include "base/DeviceHardware.h"

#include <QEvent>
#include <QPainter>
#include <QPolygonF>
#include <QRegion>

#include <algorithm>
#include <cmath>

namespace inkora {

using platform::GestureRecognizerState;

namespace {

constexpr double kRadiansToDegrees = 57.29577951308232;

// Gate for box and content sizes: NaN, infinity, a value above the coordinate limit or an empty
// side fails, so a caller can keep its old geometry instead.
bool usableRect(const QRectF& r)
{
    for (double v : {r.x(), r.y(), r.width(), r.height()})
        if (!std::isfinite(v) || v > RotateScaleMoveView::kMaxCoordinate)
            return false;
    return r.width() > 0 && r.height() > 0;
}

// The limit holds for both signs, and NaN fails the finite test before the comparison.
bool sane(double v, double limit = 1e7)
{
    return std::isfinite(v) && std::abs(v) <= limit;
}

IconImageView* makeHandle(qint64 imageId, QWidget* parent)
{
    auto* h = new IconImageView(GetThemeImage(imageId), parent);
    h->setAlpha(0.7);
    h->setBackgroundColor(QColor(0, 0, 0, 153));
    return h;
}

// The content is painted antialiased: its edge pixels lie partly outside the polygon
// rounded to whole pixels. Two pixels more on every side let them show; what a pointer
// there means is still answered by the hit test through the inverse transform.
QRegion antialiasedEdgeReach(const QRegion& r)
{
    constexpr int kReach = 2;
    QRegion wide = r;
    for (int d = 1; d <= kReach; ++d)
        wide += r.translated(d, 0) + r.translated(-d, 0);
    // Shifting the already widened region, not r, fills the corners too: a single pixel becomes a
    // row of 5, then a block of 5 × 5.
    QRegion out = wide;
    for (int d = 1; d <= kReach; ++d)
        out += wide.translated(0, d) + wide.translated(0, -d);
    return out;
}

} // namespace

RotateScaleMoveView::RotateScaleMoveView(const QRectF& frame, QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // An unusable frame leaves the default size and centre in place; didMoveToSuperview() replaces
    // a box that is still unusable.
    if (frame.isValid() && usableRect(frame)) {
        m_size = frame.size();
        m_center = frame.center();
    }
    m_rotateIcon = makeHandle(50, this);
    m_rotateIcon->setObjectName(QStringLiteral("rotateIcon"));
    m_resizeIcon = makeHandle(49, this);
    m_resizeIcon->setObjectName(QStringLiteral("resizeIcon"));
    m_moreIcon = makeHandle(112, this);
    m_moreIcon->setObjectName(QStringLiteral("moreIcon"));
    m_moreIcon->hide();
    m_maxScale = 10;
    // The current X scale becomes the floor, so applyDeltaScaleX() and applyDeltaScaleY() refuse
    // anything smaller until setMinScale() changes it.
    m_minScale = m_scaleX;
    m_uiScale = 1;
    // A parent passed to the constructor is watched from here, because the changeEvent() override
    // cannot run while the base class is being constructed.
    if (parent)
        parent->installEventFilter(this);
}

RotateScaleMoveView::~RotateScaleMoveView()
{
    *m_alive = false;
    detachRecognizers();
}

// --- geometry -------------------------------------------------------------------

void RotateScaleMoveView::setBounds(const QRectF& b)
{
    // Only the size of the rectangle counts; the box keeps its centre, and a position passed in is
    // ignored.
    if (!usableRect(QRectF(QPointF(0, 0), b.size())))
        return;
    const QSizeF old = m_size;
    m_size = b.size();
    // The content follows the box (flexible width and height).
    if (m_hasContent && old.width() > 0 && old.height() > 0) {
        // The content gains the same amount as the box, not the same ratio: a box going from 150
        // to 170 wide takes content of 100 to 120, with its top left unchanged.
        const double dw = m_size.width() - old.width(), dh = m_size.height() - old.height();
        m_contentFrame = QRectF(m_contentFrame.topLeft(), m_contentFrame.size() + QSizeF(dw, dh));
    }
    relayout();
}

void RotateScaleMoveView::setCenter(const QPointF& c)
{
    if (!sane(c.x(), kMaxCoordinate) || !sane(c.y(), kMaxCoordinate))
        return;
    m_center = c;
    relayout();
}

void RotateScaleMoveView::setContentFrame(const QRectF& f)
{
    if (!std::isfinite(f.x()) || !std::isfinite(f.y()) || !std::isfinite(f.width()) || !std::isfinite(f.height()))
        return;
    m_contentFrame = f;
    // Widget sizes are whole pixels, so the view gets the rounded size and at least 1 × 1, while
    // m_contentFrame keeps the exact fractions.
    if (m_contentView)
        m_contentView->resize(std::max(1, int(std::lround(f.width()))), std::max(1, int(std::lround(f.height()))));
    // Zero marks the cached picture as stale: cachePixelScale() is above zero, so the next paint
    // sees a difference and renders again.
    m_cacheScale = 0;
    relayout();
}

void RotateScaleMoveView::setContentCenter(const QPointF& c)
{
    if (!sane(c.x(), kMaxCoordinate) || !sane(c.y(), kMaxCoordinate))
        return;
    // Moving keeps the cached picture, which depends on the content's size and pixel scale but not
    // on its position.
    m_contentFrame.moveCenter(c);
    relayout();
}

void RotateScaleMoveView::setContentTransform(const Matrix4& m)
{
    if (!m.isFinite())
        return;
    // This replaces the matrix without touching the stored scales and angles, so the next
    // updateTransform() overwrites it with one built from those.
    m_layerTransform = m;
    m_cacheScale = 0;
    relayout();
}

QTransform RotateScaleMoveView::contentToSuperview() const
{
    const QPointF o = frame().topLeft();
    return contentToOverlay() * QTransform::fromTranslate(o.x(), o.y());
}

// The plain setters from here on only store a value, and ignore one that is out of range; the
// matrix and the screen follow at the next updateTransform(). Scales are not clamped to the
// minimum and maximum here, as those limits are checked in the applyDeltaScale methods.
void RotateScaleMoveView::setScaleX(double v)
{
    if (sane(v) && v >= 0)
        m_scaleX = v;
}
void RotateScaleMoveView::setScaleY(double v)
{
    if (sane(v) && v >= 0)
        m_scaleY = v;
}
void RotateScaleMoveView::setMinScale(double v)
{
    if (sane(v) && v >= 0)
        m_minScale = v;
}
void RotateScaleMoveView::setMaxScale(double v)
{
    if (sane(v) && v > 0)
        m_maxScale = v;
}
void RotateScaleMoveView::setRotationX(double v)
{
    if (sane(v))
        m_rotationX = v;
}
void RotateScaleMoveView::setRotationY(double v)
{
    if (sane(v))
        m_rotationY = v;
}
void RotateScaleMoveView::setRotationZ(double v)
{
    if (sane(v))
        m_rotationZ = v;
}
void RotateScaleMoveView::setPerspectiveModifier(double v)
{
    if (std::isfinite(v))
        m_perspectiveModifier = v;
}
void RotateScaleMoveView::setUiScale(double v)
{
    // Zero is accepted, and didMoveToSuperview() turns it into 1.
    if (std::isfinite(v) && v >= 0 && v <= 1e4)
        m_uiScale = v;
}

// --- content --------------------------------------------------------------------

void RotateScaleMoveView::setContentView(QWidget* view)
{
    // An overlay takes one content view in its life; a second call changes nothing.
    if (m_hasContent || !view)
        return;
    m_hasContent = true;
    m_contentView = view;
    m_scaleY = m_scaleX = 1;
    // The content is drawn by the overlay through its transform, never as a plain child.
    // Only the widget is hidden: a label's own hidden state (which stops it drawing) stays.
    view->setParent(this);
    view->QWidget::setVisible(false);
    m_contentFrame = bounds();
    // The centre is rounded down to whole units, so a box of 151 puts it at 75 and the content's
    // left edge at 75 − 75.5 = −0.5.
    m_contentFrame.moveCenter(QPointF(std::floor(m_size.width() / 2), std::floor(m_size.height() / 2)));
    setupBorderView();
    // This is the content's size at scale 1, which applyBoundsScale() multiplies and reset()
    // restores, so it must be taken after the content frame is set.
    m_referenceBounds = contentBounds();
    createRecognizers();
    m_cacheScale = 0;
    relayout();
}

void RotateScaleMoveView::refreshContent()
{
    // A change inside the content view does not alter the pixel scale, so the cache has to be
    // dropped by hand.
    m_cacheScale = 0;
    update();
}

void RotateScaleMoveView::contentEnabled(bool on)
{
    if (auto* label = dynamic_cast<OutlineLabel*>(m_contentView.data()))
        label->setEnabled(on);
    // Turning the content off keeps the cached picture; only turning it on forces a new rendering.
    if (on)
        m_cacheScale = 0;
    update();
}

// --- placement --------------------------------------------------------------------

void RotateScaleMoveView::didMoveToSuperview()
{
    QWidget* sup = parentWidget();
    if (!sup || m_removed)
        return;
    sup->removeEventFilter(this);
    sup->installEventFilter(this);
    if (m_uiScale == 0)
        m_uiScale = 1;
    // A box without a usable size becomes a square of 200 units on an iPad and 150 elsewhere,
    // times the UI scale: 150 at UI scale 2 gives 300, with the content centred at (150, 150).
    if (!usableRect(QRectF(frame().topLeft(), m_size))) {
        const double l = DeviceHardware::isIPad() ? 200 : 150;
        const double w = l * m_uiScale;
        const QRectF contentB = contentBounds();
        const QPointF contentC = contentCenter();
        m_size = QSizeF(w, w);
        m_contentFrame = QRectF(QPointF(0, 0), contentB.size());
        m_contentFrame.moveCenter(contentC);
        // Content that has no usable size either fills the new box, and that size also becomes its
        // scale 1 reference.
        if (!usableRect(m_contentFrame)) {
            m_contentFrame = bounds();
            m_referenceBounds = bounds();
        }
        m_contentFrame.moveCenter(QPointF(std::floor(w / 2), std::floor(w / 2)));
        if (!std::isfinite(m_center.x()) || !std::isfinite(m_center.y()))
            m_center = QPointF();
    }
    // Centring happens once. The flag is set here, so a later move to another superview keeps the
    // position.
    if (!disableAutoCentering) {
        disableAutoCentering = true;
        QSizeF s = sup->size();
        // m_center is in content units, so a scaled superview must be asked for its content size;
        // its widget size would include the zoom.
        if (auto* scaled = dynamic_cast<platform::ContentScaledView*>(sup))
            s = scaled->contentSize();
        m_center = QPointF(std::floor(s.width() / 2), std::floor(s.height() / 2));
    }
    // Zero means not placed yet. The first placement records the scale that reset() returns to,
    // with 1 standing in for a zero scale, and lays out the handles now that the box size is
    // settled.
    if (m_initialScale == 0) {
        m_initialScale = m_scaleX != 0 ? m_scaleX : 1;
        layoutHandles();
        setupBorderView();
    }
    arbitrateWithSuperview();
    relayout();
}

void RotateScaleMoveView::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    // Reparenting runs the placement by itself; once removed, the overlay ignores a new parent.
    if (e->type() == QEvent::ParentChange && parentWidget() && !m_removed)
        didMoveToSuperview();
}

bool RotateScaleMoveView::eventFilter(QObject* watched, QEvent* event)
{
    // The superview's size limits the widget's geometry, so a resize needs a new layout even when
    // the box has not moved.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        relayout();
    return QWidget::eventFilter(watched, event);
}

void RotateScaleMoveView::layoutHandles()
{
    const double s = (DeviceHardware::isIPad() ? 44 : 40) * m_uiScale;
    const double w = m_size.width(), h = m_size.height(), hw = w / 2, hh = h / 2;
    const double o = handleOffset;
    // Handles sit handleOffset away from the middle but are held inside the box. With a size of
    // 40, an offset of 50 and a box of 150, the rotate handle would start at 75 − 50 − 40 = −15
    // and is held at 0, while the resize handle would start at 125 and is held at 110.
    m_rotateIcon->setFrame(QRectF(std::max(hw - o - s, 0.0), std::max(hh - o - s, 0.0), s, s));
    m_moreIcon->setFrame(QRectF(std::min(w - s, hw + o), std::max(hh - o - s, 0.0), s, s));
    m_resizeIcon->setFrame(QRectF(std::min(w - s, hw + o), std::min(h - s, hh + o), s, s));
    relayout();
}

OverlayFrameLineView::OverlayFrameLineView(int tag, QWidget* parent)
    : QWidget(parent)
{
    setProperty("tag", tag);
    setObjectName(tag == -1 ? QStringLiteral("borderView") : QStringLiteral("borderView2"));
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
}

void OverlayFrameLineView::setLine(const QRectF& rect, const QTransform& transform, const QColor& color, double width)
{
    // relayout() passes the line on each run, so unchanged values return early and cost no
    // repaint.
    if (rect == m_rect && transform == m_transform && color == m_color && width == m_width)
        return;
    m_rect = rect;
    m_transform = transform;
    m_color = color;
    m_width = width;
    update();
}

void OverlayFrameLineView::paintEvent(QPaintEvent*)
{
    if (!m_rect.isValid() || !(m_width > 0))
        return;
    QPainter p(this);
    p.setTransform(m_transform);
    QPen pen(m_color, m_width);
    // A pen that is not cosmetic goes through the transform, so the line thickens with the zoom
    // and tilts with the content.
    pen.setCosmetic(false);
    p.setPen(pen);
    // A stroke is centred on its path; moving the path in by half the width keeps the whole line
    // inside the rectangle.
    const double hw = m_width / 2;
    p.drawRect(m_rect.adjusted(hw, hw, -hw, -hw));
}

void RotateScaleMoveView::setupBorderView()
{
    // The two frame lines as tagged child views (made once), below the handles.
    if (!m_borderView) {
        m_borderView = new OverlayFrameLineView(-1, this);
        m_borderView2 = new OverlayFrameLineView(-2, this);
        m_borderView->show();
        m_borderView2->show();
    }
    // New children stack on top, so the handles are raised again to stay above the lines.
    for (IconImageView* h : {m_rotateIcon, m_resizeIcon, m_moreIcon})
        if (h)
            h->raise();
    placeBorderViews();
}

void RotateScaleMoveView::placeBorderViews()
{
    if (!m_borderView || !m_borderView2)
        return;
    const double s = superviewScale();
    const QTransform toWidget =
        QTransform::fromScale(s, s) * QTransform::fromTranslate(-geometry().x(), -geometry().y());
    const QPointF o = frame().topLeft();
    // With borderExpands the lines follow the content's scale, rotation and perspective; otherwise
    // they stay upright around the box.
    const QTransform t = (borderExpands ? contentToSuperview() : QTransform::fromTranslate(o.x(), o.y())) * toWidget;
    const double a = borderAlpha();
    // Both line views cover the whole widget, so relayout() must set the widget's geometry before
    // it calls this method.
    m_borderView->setGeometry(rect());
    m_borderView2->setGeometry(rect());
    m_borderView->setLine(borderRect(), t, QColor::fromRgbF(0, 0, 0, a), m_uiScale);
    m_borderView2->setLine(border2Rect(), t, QColor::fromRgbF(1, 1, 1, a), m_uiScale);
}

QRectF RotateScaleMoveView::borderRect() const
{
    return borderExpands ? contentBounds() : bounds();
}

QRectF RotateScaleMoveView::border2Rect() const
{
    // The white line starts one line width inside the black one, so the two lie side by side and
    // the frame shows on light and dark content.
    return borderRect().adjusted(m_uiScale, m_uiScale, -m_uiScale, -m_uiScale);
}

double RotateScaleMoveView::superviewScale() const
{
    // A scale of zero or less reads as 1, which lets overlayPointFromWidget() divide by the
    // result.
    if (auto* scaled = dynamic_cast<const platform::ContentScaledView*>(parentWidget()))
        return scaled->contentScale() > 0 ? scaled->contentScale() : 1.0;
    return 1.0;
}

QRectF RotateScaleMoveView::paintedRect() const
{
    const QPointF o = frame().topLeft();
    QRectF r = frame();
    if (m_hasContent) {
        const ShadowReach reach = shadowReachOf(m_contentView);
        const QRectF c(-reach.left, -reach.top, m_contentFrame.width() + reach.left + reach.right,
                       m_contentFrame.height() + reach.top + reach.bottom);
        // The rectangle includes the shadow's reach and is mapped as a polygon, since a turned or
        // tilted rectangle needs the bounding box of its projected corners. Without this the
        // widget would cut off content that leaves the box.
        r = r.united(contentToSuperview().map(QPolygonF(c)).boundingRect());
    }
    for (IconImageView* h : {m_rotateIcon, m_resizeIcon, m_moreIcon})
        if (h && !h->isHidden())
            r = r.united(h->frame().translated(o));
    return r;
}

void RotateScaleMoveView::relayout()
{
    QWidget* sup = parentWidget();
    if (!sup)
        return;
    const double s = superviewScale();
    QRectF area = paintedRect();
    QRectF px(area.x() * s, area.y() * s, area.width() * s, area.height() * s);
    // A strong tilt can throw the projection far away: the widget never exceeds its
    // superview (plus a margin).
    const QRectF limit = QRectF(sup->rect()).adjusted(-64, -64, 64, 64);
    px = px.intersected(limit);
    // When nothing lies within the limit, a single pixel keeps the widget's geometry valid.
    if (!px.isValid() || !usableRect(px))
        px = QRectF(0, 0, 1, 1);
    const QRect g = px.toAlignedRect();
    if (g != geometry())
        setGeometry(g);
    // Handles: child widgets at their frames.
    const QPointF o = frame().topLeft();
    // Children are placed relative to the widget, so g must be final first. At scale 2, a box at x
    // = 100, a handle at 10 and a widget at 200 give (100 + 10) × 2 − 200 = 20.
    for (IconImageView* h : {m_rotateIcon, m_resizeIcon, m_moreIcon}) {
        if (!h)
            continue;
        const QRectF f = h->frame().translated(o);
        h->setGeometry(QRectF(f.x() * s - g.x(), f.y() * s - g.y(), f.width() * s, f.height() * s).toAlignedRect());
    }
    // Only the box, the projected content (with its antialiased edge) and the handles
    // show and take the mouse; elsewhere the canvas below gets it.
    auto toWidget = [&](const QPolygonF& poly) {
        QPolygonF out;
        for (const QPointF& p : poly)
            out << QPointF(p.x() * s - g.x(), p.y() * s - g.y());
        return out;
    };
    QRegion region(toWidget(QPolygonF(frame())).toPolygon());
    if (m_hasContent)
        region += antialiasedEdgeReach(
            QRegion(toWidget(contentToSuperview().map(QPolygonF(contentBounds()))).toPolygon()));
    for (IconImageView* h : {m_rotateIcon, m_resizeIcon, m_moreIcon})
        if (h && !h->isHidden())
            region += h->geometry();
    setMask(inputRegion(region, s));
    // The lines need both the new geometry and the new matrix, so they come after the steps above.
    placeBorderViews();
    update();
}

QPointF RotateScaleMoveView::overlayPointFromWidget(const QPointF& w) const
{
    const double s = superviewScale();
    // This undoes the mapping in relayout(): at scale 2, pixel 20 in a widget at 200 with the box
    // at 100 gives 220 ÷ 2 − 100 = 10.
    return QPointF((w.x() + geometry().x()) / s, (w.y() + geometry().y()) / s) - frame().topLeft();
}

// --- transform ----------------------------------------------------------------------

void RotateScaleMoveView::updateTransform()
{
    OverlayTransformInput in;
    in.scaleX = m_scaleX;
    in.scaleY = m_scaleY;
    in.rotationX = m_rotationX;
    in.rotationY = m_rotationY;
    in.rotationZ = m_rotationZ;
    in.perspectiveModifier = m_perspectiveModifier;
    in.contentSize = m_contentFrame.size();
    in.useBoundsForScale = m_useBoundsForScale;
    const Matrix4 m = overlayLayerTransform(in);
    // A matrix with NaN or infinity is dropped and the last good one stays on screen, though the
    // stored scales and angles keep their new values.
    if (!m.isFinite())
        return;
    m_layerTransform = m;
    // The content is told its mean scale, 3 for scales of 2 and 4, so it can adapt its own
    // drawing. A label also receives the angles and the perspective.
    if (auto* label = dynamic_cast<OutlineLabel*>(m_contentView.data())) {
        label->setRotationX(m_rotationX);
        label->setRotationY(m_rotationY);
        label->setRotationZ(m_rotationZ);
        label->setPerspectiveModifier(m_perspectiveModifier);
        label->handleScaling((m_scaleX + m_scaleY) / 2);
    } else if (auto* scaled = dynamic_cast<RotateScaleMoveViewProtocol*>(m_contentView.data())) {
        scaled->handleScaling((m_scaleX + m_scaleY) / 2);
    }
    m_cacheScale = 0;
    relayout();
}

// Unlike setRotationX(), this and the two methods below take effect at once by rebuilding the
// matrix.
void RotateScaleMoveView::rotateX(double degrees)
{
    if (!sane(degrees))
        return;
    m_rotationX = degrees;
    updateTransform();
}

void RotateScaleMoveView::rotateY(double degrees)
{
    if (!sane(degrees))
        return;
    m_rotationY = degrees;
    updateTransform();
}

void RotateScaleMoveView::rotateZ(double degrees)
{
    if (!sane(degrees))
        return;
    m_rotationZ = degrees;
    updateTransform();
}

bool RotateScaleMoveView::applyDeltaScaleX(double factor)
{
    // The factor is relative to the scale in scaleStartX, not to the last step, so repeated calls
    // do not compound: from 2, a factor of 1.5 gives 3 however often it arrives. A result outside
    // the limits is refused, not clamped, and the old scale stays. The caller still has to run
    // updateTransform() for the matrix.
    const double v = scaleStartX * factor;
    if (!std::isfinite(v) || v > m_maxScale || v < m_minScale || !(v > 0))
        return false;
    m_scaleX = v;
    if (m_useBoundsForScale)
        applyBoundsScale(v, m_scaleY);
    return true;
}

bool RotateScaleMoveView::applyDeltaScaleY(double factor)
{
    const double v = scaleStartY * factor;
    if (!std::isfinite(v) || v > m_maxScale || v < m_minScale || !(v > 0))
        return false;
    m_scaleY = v;
    if (m_useBoundsForScale)
        applyBoundsScale(m_scaleX, v);
    return true;
}

void RotateScaleMoveView::applyBoundsScale(double x, double y)
{
    const QRectF r = m_referenceBounds;
    const QSizeF p = m_size;
    // The scaled reference size is centred in the box and then rounded outward to whole units. A
    // box of 150, a reference of 100 and a scale of 1.25 give 12.5 to 137.5, which becomes 12 to
    // 138.
    const QRectF f((p.width() - r.width() * x) / 2, (p.height() - r.height() * y) / 2, r.width() * x, r.height() * y);
    if (!usableRect(QRectF(0, 0, f.width(), f.height())))
        return;
    const QRectF integral(std::floor(f.left()), std::floor(f.top()), std::ceil(f.right()) - std::floor(f.left()),
                          std::ceil(f.bottom()) - std::floor(f.top()));
    setContentFrame(integral);
}

void RotateScaleMoveView::sendToBack()
{
    QWidget* sup = parentWidget();
    if (!sup)
        return;
    RotateScaleMoveView* rearmost = nullptr;
    // Qt keeps children in stacking order from the bottom up, so the first overlay found is the
    // rearmost. Going under that one leaves siblings of other types further down where they are.
    for (QObject* o : sup->children())
        if (auto* v = qobject_cast<RotateScaleMoveView*>(o)) {
            rearmost = v;
            break;
        }
    if (!rearmost || rearmost == this)
        return;
    stackUnder(rearmost);
    // Keep the children order in step with the stacking (stackUnder reorders both).
    if (sentToBackBlock)
        sentToBackBlock(*this);
}

void RotateScaleMoveView::reset()
{
    m_rotationZ = m_rotationY = m_rotationX = 0;
    // The content shrinks or grows back to its reference size around its present centre, so a
    // reset does not move it.
    m_contentFrame = QRectF(m_contentFrame.center() - QPointF(m_referenceBounds.width() / 2,
                                                                m_referenceBounds.height() / 2),
                            m_referenceBounds.size());
    m_layerTransform = Matrix4::identity();
    m_scaleY = m_scaleX = m_initialScale;
    m_cacheScale = 0;
    relayout();
}

void RotateScaleMoveView::addDefaultLongTapBlockInView(QWidget* view)
{
    m_moreIcon->show();
    m_longTapParentView = view;
    m_hasDefaultLongTap = true;
    longTapBlock = [this](RotateScaleMoveView& v, QPointF p) {
        QWidget* parent = m_longTapParentView;
        QRectF r(p, QSizeF(1, 1));
        if (parent) {
            const double s = superviewScale();
            // The point goes from overlay units to superview pixels, then through global
            // coordinates into the chosen view, which need not be an ancestor of this overlay.
            const QPointF sp = (p + frame().topLeft()) * s;
            const QPointF inParent = parent->mapFromGlobal(parentWidget() ? parentWidget()->mapToGlobal(sp) : sp);
            r = QRectF(inParent, QSizeF(1, 1));
        }
        handleLongTapInParentView(parent, &v, r);
    };
    relayout();
}

void RotateScaleMoveView::handleLongTapInParentView(QWidget*, RotateScaleMoveView*, const QRectF&)
{
    showActionsPopover();
}

void RotateScaleMoveView::removeFromSuperview()
{
    // Deletion is deferred because this may run inside an event of one of the handles. The
    // pointers are cleared at once, and the loops and the hit test skip null handles from then on.
    for (auto* h : {m_rotateIcon, m_resizeIcon, m_moreIcon})
        if (h)
            h->deleteLater();
    m_rotateIcon = m_resizeIcon = m_moreIcon = nullptr;
    detachRecognizers();
    // Set before the parent is taken away, so that a later ParentChange cannot place the overlay
    // again.
    m_removed = true;
    if (QWidget* sup = parentWidget())
        sup->removeEventFilter(this);
    hide();
    setParent(nullptr);
    // Nobody owns a removed overlay any more; it goes once the current event is done.
    deleteLater();
}

// --- hit testing ------------------------------------------------------------------

bool RotateScaleMoveView::contentContains(const QPointF& point) const
{
    if (!m_hasContent)
        return false;
    bool invertible = false;
    // Content flattened to a line or a point, as at scale 0, has no inverse and cannot be hit.
    const QTransform inv = contentToOverlay().inverted(&invertible);
    if (!invertible)
        return false;
    // A point behind the eye (w ≤ 0) has no content under it.
    const QTransform& t = contentToOverlay();
    const QPointF c = inv.map(point);
    const double w = c.x() * t.m13() + c.y() * t.m23() + t.m33();
    return w > 0 && contentBounds().contains(c);
}

RotateScaleMoveView::Hit RotateScaleMoveView::hitTest(const QPointF& point)
{
    // Handles are tested only outside the half-second window, so a touch arriving just after one
    // on the content cannot switch to a handle. In a small box where handles overlap, resize wins
    // over rotate, and rotate over more.
    if (!m_gestureInProgress) {
        const std::pair<IconImageView*, Hit> order[] = {
            {m_resizeIcon, Hit::ResizeHandle}, {m_rotateIcon, Hit::RotateHandle}, {m_moreIcon, Hit::MoreHandle}};
        for (auto [h, hit] : order)
            if (h && !h->isHidden() && h->userInteractionEnabled() && h->frame().contains(point))
                return hit;
    }
    m_gestureInProgress = true;
    std::weak_ptr<bool> alive = m_alive;
    QPointer<RotateScaleMoveView> self(this);
    // The delayed block holds only weak references, so an overlay deleted within the half second
    // is left alone.
    platform::Dispatch::mainAfter(0.5, [alive, self] {
        if (alive.lock() && self)
            self->m_gestureInProgress = false;
    });
    if (contentContains(point))
        return Hit::Content;
    // Empty space in the box counts as content, so small or thin content can still be grabbed.
    if (m_hasContent && bounds().contains(point))
        return Hit::Content;
    return Hit::None;
}

// The event and position are compared along with the touch's address, because an address can recur
// for a later touch. A touch without an event is tested anew each time.
RotateScaleMoveView::Hit RotateScaleMoveView::hitForTouch(const platform::Touch& touch)
{
    // Every recogniser of the chain asks for the same new touch while one input event
    // is delivered: answer it once (the hit test opens the half-second window).
    if (&touch == m_lastTouch && touch.event && touch.event == m_lastEvent && touch.globalPosition == m_lastGlobal)
        return m_lastHit;
    m_lastTouch = &touch;
    m_lastEvent = touch.event;
    m_lastGlobal = touch.globalPosition;
    m_lastHit = hitTest(overlayPointFromWidget(mapFromGlobal(touch.globalPosition)));
    return m_lastHit;
}

// --- painting -------------------------------------------------------------------------

double RotateScaleMoveView::cachePixelScale() const
{
    const double dpr = devicePixelRatioF() > 0 ? devicePixelRatioF() : 1.0;
    // Zoom 2, device ratio 2 and scale 1.5 ask for 6 picture pixels per content unit. The clamp
    // bounds the overlay's own share, which limits the picture's size and keeps the result above
    // zero.
    return superviewScale() * dpr * std::clamp(std::max(m_scaleX, m_scaleY), 0.01, 16.0);
}

// The result is in the superview's widget pixels and errs on the small side: whenever full cover
// cannot be shown, the region is empty.
QRegion RotateScaleMoveView::opaqueCover() const
{
    // Only the picture that the next paint draws as it is (same scale, opaque to its
    // edges), at full opacity.
    if (!m_hasContent || !isVisible() || graphicsEffect() || m_cache.isNull() || !m_cacheOpaque ||
        m_cacheScale != cachePixelScale() || !m_cacheRect.isValid())
        return {};
    // Two picture pixels in from its edges: the smoothing there reaches no further.
    const double inset = 2 * std::max(m_cacheRect.width() / m_cache.width(), m_cacheRect.height() / m_cache.height());
    // A picture of 200 pixels across 100 units has 0.5 units per pixel, so the inset is 1 unit; a
    // picture too small for its inset covers nothing.
    const QRectF inner = m_cacheRect.adjusted(inset, inset, -inset, -inset);
    if (!inner.isValid())
        return {};
    const double s = superviewScale();
    const QTransform t = contentToSuperview() * QTransform::fromScale(s, s);
    // Every corner in front of the eye, so the projection is the plain quadrilateral.
    const QPointF corners[] = {inner.topLeft(), inner.topRight(), inner.bottomRight(), inner.bottomLeft()};
    for (const QPointF& c : corners)
        if (!(c.x() * t.m13() + c.y() * t.m23() + t.m33() > 0))
            return {};
    const QPolygonF poly = t.map(QPolygonF(inner));
    for (const QPointF& p : poly)
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
            return {};
    const QRegion area(poly.toPolygon());
    // One pixel more, for the polygon's rounding to whole pixels.
    QRegion inside = area & area.translated(1, 0) & area.translated(-1, 0) & area.translated(0, 1) &
                     area.translated(0, -1);
    // Where the widget paints at all.
    const QRect g = geometry();
    // An empty mask means none is set, so the whole widget counts; otherwise the mask is moved
    // from widget to superview coordinates first.
    inside &= mask().isEmpty() ? QRegion(g) : mask().translated(g.topLeft()) & g;
    return inside;
}

void RotateScaleMoveView::paintEvent(QPaintEvent*)
{
    if (!m_hasContent)
        return;
    QPainter p(this);
    const double s = superviewScale();
    QTransform toWidget = QTransform::fromScale(s, s) * QTransform::fromTranslate(-geometry().x(), -geometry().y());
    // The content through its transform, from a picture at the screen's resolution.
    const double pixelScale = cachePixelScale();
    // Rendering is the costly step, so moving or turning at an unchanged pixel scale reuses the
    // picture unless it was dropped.
    if (m_cacheScale != pixelScale || m_cache.isNull()) {
        RenderedOverlayContent r = renderOverlayContent(m_contentView, m_contentFrame.size(), pixelScale);
        m_cache = r.image;
        m_cacheRect = r.rect;
        m_cacheScale = pixelScale;
        m_cacheOpaque = !m_cache.isNull();
        // Opacity is worked out once per rendering for opaqueCover(), and the scan stops at the
        // first pixel that is not fully opaque.
        for (int y = 0; m_cacheOpaque && y < m_cache.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(m_cache.constScanLine(y));
            for (int x = 0; x < m_cache.width(); ++x)
                if (qAlpha(row[x]) != 255) {
                    m_cacheOpaque = false;
                    break;
                }
        }
    }
    if (!m_cache.isNull()) {
        p.save();
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setRenderHint(QPainter::Antialiasing);
        // Row vector order: content units go to superview units, then to this widget's pixels.
        // m_cacheRect is in content units, so the picture's extra resolution does not change its
        // size on screen.
        p.setTransform(contentToSuperview() * toWidget);
        p.drawImage(m_cacheRect, m_cache);
        p.restore();
    }
    // The frame lines are the two tagged child views above (setupBorderView).
}

} // namespace inkora
