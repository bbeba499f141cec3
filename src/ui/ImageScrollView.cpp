/*
 * Zooms and scrolls one content view by resizing and moving a container widget inside this one.
 * The state is a zoom, a scroll offset and a centring origin; a container point p is drawn at
 * origin + p × zoom − offset, and layoutContainer turns that into widget geometry. Pinch, pan,
 * mouse drag and the tap handlers change the state through zoomAbout, zoomToRect or
 * setContentOffset, which clamp it and report to the host. Sizes must be known before limits, and
 * limits before padding and shadow, so displayView and frameChanged run these steps in a fixed
 * order.
 */
#include "ui/ImageScrollView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include "platform/device/DeviceProfile.h"
#include "platform/uikit/GestureRecognizer.h"
#include "base/DeviceHardware.h"

#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace inkora {

namespace {

// The picture shown by displayImage: paints its image at the zoom it is told.
class ScaledImageView : public QWidget, public platform::ContentScaledView {
public:
    explicit ScaledImageView(const QImage& image)
        : m_image(image)
    {
        resize(image.size());
    }
    double contentScale() const override { return m_scale; }
    void setContentScale(double s) override
    {
        m_scale = s;
        // Rounded up so that the last partial pixel still has room: a picture 101 wide at zoom 0.5
        // is painted 50.5 wide in a widget of 51.
        resize(int(std::ceil(m_image.width() * s)), int(std::ceil(m_image.height() * s)));
        update();
    }
    QSizeF contentSize() const override { return QSizeF(m_image.size()); }

protected:
    void paintEvent(QPaintEvent* e) override
    {
        QPainter p(this);
        // Smoothing applies to shrinking; from zoom 1 upwards the picture's pixels keep hard
        // edges.
        p.setRenderHint(QPainter::SmoothPixmapTransform, m_scale < 1.0);
        p.setClipRegion(e->region());
        p.drawImage(QRectF(0, 0, m_image.width() * m_scale, m_image.height() * m_scale), m_image);
    }

private:
    QImage m_image;
    double m_scale = 1.0;
};

bool usableFrame(const QRectF& r)
{
    const double v[4] = {r.x(), r.y(), r.width(), r.height()};
    // Written as a negated comparison so that NaN is refused along with zero and negative sizes.
    if (!(r.width() > 0) || !(r.height() > 0))
        return false;
    for (double x : v)
        if (!std::isfinite(x) || std::abs(x) > 2147483646.0)
            return false;
    return true;
}

} // namespace

// Moves the view by dragging, as desktop painting programs do: with the middle button,
// or with the left button while Space is held. Installed on the application ahead of
// the touch handling, so that such a drag never reaches the drawing.
class ImageScrollView::DragPan : public QObject {
public:
    explicit DragPan(ImageScrollView* view) : QObject(view), m_view(view) { qApp->installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            auto* key = static_cast<QKeyEvent*>(event);
            // Auto-repeat sends its own presses and releases while the key stays down, so they are
            // skipped. The key event itself is passed on, and typing a space still works.
            if (key->key() == Qt::Key_Space && !key->isAutoRepeat())
                m_spaceHeld = event->type() == QEvent::KeyPress;
            return false;
        }
        case QEvent::ApplicationDeactivate:
        case QEvent::WindowDeactivate:
            // Once the window loses focus the release of Space may go elsewhere, which would leave
            // the flag set.
            m_spaceHeld = false;
            return false;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            auto* me = static_cast<QMouseEvent*>(event);
            // A second button cannot take over a running drag. Objects that are not widgets are
            // passed over because Qt offers a mouse event to the window object before the widget
            // under the pointer.
            if (m_button != Qt::NoButton || !watched->isWidgetType() || !m_view->m_scrollEnabled)
                return false;
            auto* w = static_cast<QWidget*>(watched);
            if (w != m_view && !m_view->isAncestorOf(w))
                return false;
            const bool middle = me->button() == Qt::MiddleButton;
            const bool spaceLeft = me->button() == Qt::LeftButton && m_spaceHeld;
            if (!middle && !spaceLeft)
                return false;
            m_button = me->button();
            m_pressGlobal = me->globalPosition();
            m_startOffset = m_view->m_contentOffset;
            m_view->setCursor(Qt::ClosedHandCursor);
            return true;
        }
        case QEvent::MouseMove: {
            if (m_button == Qt::NoButton)
                return false;
            auto* me = static_cast<QMouseEvent*>(event);
            if (!(me->buttons() & m_button))
                return false;
            // The offset is worked out from the start of the drag, not step by step, so moving
            // past an edge and back builds up no error. From offset 100, a move of 30 to the left
            // gives 130.
            m_view->setContentOffset(m_startOffset - (me->globalPosition() - m_pressGlobal));
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto* me = static_cast<QMouseEvent*>(event);
            if (m_button == Qt::NoButton || me->button() != m_button)
                return false;
            m_button = Qt::NoButton;
            m_view->unsetCursor();
            m_view->report(2);
            return true;
        }
        default:
            return false;
        }
    }

private:
    ImageScrollView* m_view;
    bool m_spaceHeld = false;
    Qt::MouseButton m_button = Qt::NoButton;
    QPointF m_pressGlobal;
    QPointF m_startOffset;
};

ImageScrollView::ImageScrollView(const QRectF& frame, QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_AcceptTouchEvents, true);
    m_container = new QWidget(this);
    m_container->setGeometry(0, 0, 1, 1);
    m_container->hide();
    if (usableFrame(frame))
        setGeometry(frame.toRect());
    // Recorded after the initial geometry, so a first resize event with this same size is taken as
    // no change by frameChanged.
    m_lastSize = size();

    m_pan = new platform::PanGestureRecognizer([this](platform::GestureRecognizer& g) {
        auto& pan = static_cast<platform::PanGestureRecognizer&>(g);
        if (!m_scrollEnabled)
            return;
        if (g.state() == platform::GestureRecognizerState::Began ||
            g.state() == platform::GestureRecognizerState::Changed) {
            const QPointF t = pan.translationInView(this);
            // Resetting the translation makes the next callback report just the movement since
            // this one; otherwise earlier movement would be subtracted again.
            pan.setTranslation(QPointF(), this);
            setContentOffset(m_contentOffset - t);
        } else if (g.state() == platform::GestureRecognizerState::Ended ||
                   g.state() == platform::GestureRecognizerState::Cancelled) {
            report(2);
        }
    });
    m_pan->minimumNumberOfTouches = 2;
    m_pan->maximumNumberOfTouches = 2;
    m_pan->acceptsWheel = true;
    m_pinch = new platform::PinchGestureRecognizer([this](platform::GestureRecognizer& g) {
        auto& pinch = static_cast<platform::PinchGestureRecognizer&>(g);
        if (!m_scrollEnabled || !m_imageView)
            return;
        switch (g.state()) {
        case platform::GestureRecognizerState::Began:
            // The gesture may begin with a scale other than 1, and dividing it out prevents a
            // jump. At zoom 2 with a first scale of 1.25 the base is 1.6, which gives 2 again; a
            // later scale of 2.5 gives 4.
            m_pinchStartZoom = m_zoomScale / pinch.scale();
            report(0);
            zoomAbout(m_pinchStartZoom * pinch.scale(), pinch.locationInView(this));
            break;
        case platform::GestureRecognizerState::Changed:
            zoomAbout(m_pinchStartZoom * pinch.scale(), pinch.locationInView(this));
            break;
        case platform::GestureRecognizerState::Ended:
        case platform::GestureRecognizerState::Cancelled:
            report(2);
            break;
        default:
            break;
        }
    });
    // Lets the pan and the pinch run together, so two fingers can move and zoom the content in one
    // gesture.
    auto together = [](platform::GestureRecognizer&, platform::GestureRecognizer& other) {
        return qobject_cast<platform::PanGestureRecognizer*>(&other) ||
               qobject_cast<platform::PinchGestureRecognizer*>(&other);
    };
    m_pan->shouldRecognizeSimultaneously = together;
    m_pinch->shouldRecognizeSimultaneously = together;
    platform::addGestureRecognizer(this, m_pan);
    platform::addGestureRecognizer(this, m_pinch);
    // Owned by this view as a QObject child, so it is destroyed, and its application filter
    // removed, along with the view.
    if (qApp)
        new DragPan(this);
}

ImageScrollView::~ImageScrollView() = default;

void ImageScrollView::report(int phase)
{
    if (m_didZoomBlock)
        m_didZoomBlock(phase);
}

double ImageScrollView::padding() const
{
    if (!m_padEdges || !(m_fitScale > 0))
        return 0;
    // Dividing by the fit scale turns screen points into content units: 12 points at a fit of 0.5
    // are 24 units, which the zoom brings back to 12.
    return (DeviceHardware::isIPad() ? 12.0 : 6.0) / m_fitScale;
}

void ImageScrollView::setPadEdges(bool on)
{
    if (on == m_padEdges)
        return;
    m_padEdges = on;
    updatePadding();
}

void ImageScrollView::setScrollEnabled(bool on)
{
    m_scrollEnabled = on;
}

QSizeF ImageScrollView::contentSize() const
{
    return m_containerBounds.size() * m_zoomScale;
}

void ImageScrollView::displayImage(const QImage& image)
{
    auto* view = new ScaledImageView(image);
    QWidget* old = m_ownImageView;
    m_ownImageView = view;
    displayView(view);
    // Deleted after displayView has taken it out of the container. It is also deleted here if
    // another view had replaced it in the meantime.
    if (old && old != view)
        old->deleteLater();
}

void ImageScrollView::displayView(QWidget* view)
{
    if (m_imageView && m_imageView != view) {
        m_imageView->hide();
        m_imageView->setParent(nullptr);
    }
    m_imageView = view;
    if (!view) {
        m_container->hide();
        return;
    }
    QSizeF size;
    // A view that paints at a given zoom changes its widget size with that zoom, so its unscaled
    // content size is asked for instead.
    if (auto* scaled = dynamic_cast<platform::ContentScaledView*>(view))
        size = scaled->contentSize();
    else
        size = QSizeF(view->size());
    m_contentBounds = QRectF(QPointF(0, 0), size);
    m_containerBounds = m_contentBounds;
    view->setParent(m_container);
    m_container->show();
    // Needed because setParent hides a widget.
    view->show();
    // A new view starts fitted and centred, whatever the zoom and scroll of the last.
    m_contentOffset = QPointF();
    // Run before updatePadding because the padding is divided by the fit scale, which until now
    // belongs to the previous content.
    setMaxMinZoomScalesForBounds();
    updatePadding();
    updateShadow();
}

void ImageScrollView::setMaxMinZoomScalesForBounds()
{
    const QSizeF b = boundsSize();
    const QSizeF c = m_containerBounds.size();
    if (!(c.width() > 0) || !(c.height() > 0) || !(b.width() > 0) || !(b.height() > 0))
        return;
    // The smaller ratio lets both sides fit: content of 800 × 400 in a view of 400 × 400 gives
    // 0.5, not 1.
    const double ratio = std::min(b.width() / c.width(), b.height() / c.height());
    const double deviceLimit = DeviceHardware::isPhone() ? 40.0 : 80.0;
    // Very small content can have a fit above the device limit, and the maximum is raised to it.
    // Content of 4 × 4 in a view of 400 × 400 has a fit of 100.
    m_maximumZoomScale = std::max(ratio, deviceLimit);
    // The floor of 0.05 means that content more than twenty times the view's size does not show
    // whole at the fit.
    m_fitScale = std::max(std::min(ratio, m_maximumZoomScale), 0.05);
    if (m_allowZoomingOut) {
        const double screenScale = platform::DeviceProfile::current().screenScale;
        // With a fit of 0.5 and a screen scale of 2 this is the smaller of 0.5 and 0.325, so the
        // content can shrink to 0.325.
        m_minimumZoomScale = std::min(1.0 / (screenScale > 0 ? screenScale : 1.0), 0.65 * m_fitScale);
    } else {
        m_minimumZoomScale = m_fitScale;
    }
}

void ImageScrollView::updatePadding()
{
    if (!m_imageView)
        return;
    // Read before the limits change, so it rests on the fit held so far. For a view of 400 and
    // content of 800, both square, the pad is 24, the container grows to 848 and the fit drops
    // from 0.5 to about 0.47.
    const double pad = padding();
    m_containerBounds = m_contentBounds.adjusted(-pad, -pad, pad, pad);
    m_containerBounds.moveTopLeft(QPointF(0, 0));
    setMaxMinZoomScalesForBounds();
    // Any earlier zoom is given up here, so switching the edge padding returns the content to the
    // fit.
    m_zoomScale = m_fitScale;
    layoutContainer();
    centerViewIfNecessary();
}

void ImageScrollView::updateShadow()
{
    if (!(m_minimumZoomScale > 0.01) || m_disableShadow)
        return;
    m_shadow = true;
    // Kept in content units, so the drawn shadow widens with the zoom and has its nominal radius
    // at the fit.
    m_shadowRadius = (DeviceHardware::isIPad() ? 2.0 : 1.0) / m_fitScale;
    update();
}

void ImageScrollView::centerViewIfNecessary()
{
    const QSizeF b = boundsSize();
    const QSizeF f = contentSize();
    // Each axis is centred on its own: content 300 wide in a view of 400 starts at 50, while
    // content larger than the view starts at 0 and is moved by the offset.
    m_containerOrigin = QPointF(b.width() > f.width() ? (b.width() - f.width()) / 2 : 0,
                                b.height() > f.height() ? (b.height() - f.height()) / 2 : 0);
    layoutContainer();
}

void ImageScrollView::layoutContainer()
{
    const double z = m_zoomScale;
    const QSizeF f = contentSize();
    const QPointF origin = m_containerOrigin - m_contentOffset;
    m_container->setGeometry(QRectF(origin, f).toAlignedRect());
    if (QWidget* v = m_imageView) {
        // The padding is equal on all sides, so half the difference in widths serves for both
        // axes.
        const double pad = (m_containerBounds.width() - m_contentBounds.width()) / 2;
        if (auto* scaled = dynamic_cast<platform::ContentScaledView*>(v)) {
            scaled->setContentScale(z);
            v->move(QPointF(pad * z, pad * z).toPoint());
        } else {
            v->setGeometry(QRectF(QPointF(pad * z, pad * z), m_contentBounds.size() * z).toAlignedRect());
        }
    }
    update();
}

void ImageScrollView::setContentOffset(const QPointF& offset, bool)
{
    // The maximum is negative where the content is smaller than the view. Raising it to 0 keeps
    // the clamp's bounds in order and pins that axis at 0.
    const QPointF maxOff = maximumContentOffset();
    const QPointF o(std::clamp(offset.x(), 0.0, std::max(0.0, maxOff.x())),
                    std::clamp(offset.y(), 0.0, std::max(0.0, maxOff.y())));
    // An unchanged offset is not reported, so pushing against an edge sends the host nothing.
    if (o == m_contentOffset)
        return;
    m_contentOffset = o;
    layoutContainer();
    report(1);
}

QPointF ImageScrollView::maximumContentOffset() const
{
    const QSizeF c = contentSize();
    return QPointF(c.width() - width(), c.height() - height());
}

QPointF ImageScrollView::convertFromContainer(const QPointF& p) const
{
    return m_containerOrigin + p * m_zoomScale - m_contentOffset;
}

QPointF ImageScrollView::convertToContainer(const QPointF& p) const
{
    // The exact inverse of convertFromContainer, which is why the zoom must not be 0.
    return (p - m_containerOrigin + m_contentOffset) / m_zoomScale;
}

void ImageScrollView::zoomAbout(double scale, const QPointF& ownPoint)
{
    const double z = std::clamp(scale, m_minimumZoomScale, m_maximumZoomScale);
    if (!(z > 0) || !std::isfinite(z))
        return;
    // Taken before the zoom changes, as the conversion uses the current zoom, origin and offset.
    const QPointF anchor = convertToContainer(ownPoint);
    m_zoomScale = z;
    m_contentOffset = QPointF();
    centerViewIfNecessary();
    // Keep the content point under the pointer where it was.
    const QPointF now = convertFromContainer(anchor);
    // With the offset at 0, the anchor's new position less the pointer's is the scroll needed. In
    // a view and content both 400 wide, going from zoom 1 to 2 at x = 100 puts the anchor at 200,
    // so the offset becomes 100.
    const QPointF maxOff = maximumContentOffset();
    m_contentOffset = QPointF(std::clamp(now.x() - ownPoint.x(), 0.0, std::max(0.0, maxOff.x())),
                              std::clamp(now.y() - ownPoint.y(), 0.0, std::max(0.0, maxOff.y())));
    layoutContainer();
    report(1);
}

void ImageScrollView::setZoomScale(double scale, bool)
{
    const QPointF centre(width() / 2.0, height() / 2.0);
    zoomAbout(scale, centre);
}

void ImageScrollView::zoomToRect(const QRectF& rect, bool)
{
    if (!(rect.width() > 0) || !(rect.height() > 0))
        return;
    // The smaller ratio keeps the whole rectangle visible: 100 × 50 in a view of 400 × 400 gives
    // 4, not 8.
    const double z = std::clamp(std::min(width() / rect.width(), height() / rect.height()), m_minimumZoomScale,
                                m_maximumZoomScale);
    m_zoomScale = z;
    m_contentOffset = QPointF();
    centerViewIfNecessary();
    // Scrolls the rectangle's centre to the middle of the view. At zoom 4 a centre of x = 150 lies
    // at 600, so a view 400 wide is scrolled to 400, if the content reaches that far.
    const QPointF c = rect.center() * z;
    const QPointF maxOff = maximumContentOffset();
    m_contentOffset = QPointF(std::clamp(c.x() - width() / 2.0, 0.0, std::max(0.0, maxOff.x())),
                              std::clamp(c.y() - height() / 2.0, 0.0, std::max(0.0, maxOff.y())));
    layoutContainer();
    report(1);
    report(2);
}

QRectF ImageScrollView::zoomRectForScale(double scale, const QPointF& center) const
{
    // The lower bound is the fit, not the minimum zoom, so the rectangle never stands for a zoom
    // below the fit unless the maximum itself is lower.
    const double s = std::min(m_maximumZoomScale, std::max(m_fitScale, scale));
    const QSizeF size(width() / s, height() / s);
    return QRectF(center.x() - size.width() / 2, center.y() - size.height() / 2, size.width(), size.height());
}

void ImageScrollView::handleDoubleTap(const QPointF& location)
{
    // With almost no range above the fit, a double tap would have no visible effect.
    if (m_maximumZoomScale - m_fitScale < 0.25)
        return;
    double target;
    // A band round the fit counts as being at it. Outside the band the tap returns to the fit;
    // inside it zooms a quarter of the way up the range, so limits of 1 and 40 give 10.75.
    if (m_zoomScale < 0.95 * m_fitScale || m_zoomScale > 1.1 * m_fitScale)
        target = m_fitScale;
    else
        target = m_minimumZoomScale + 0.25 * (m_maximumZoomScale - m_minimumZoomScale);
    zoomToRect(zoomRectForScale(target, location), true);
}

void ImageScrollView::handleTripleTap()
{
    const double screenScale = platform::DeviceProfile::current().screenScale;
    setZoomScale(1.0 / (screenScale > 0 ? screenScale : 1.0), true);
    // setZoomScale reports phase 1 alone, so the end of the movement is reported here.
    report(2);
}

QPointF ImageScrollView::pointToCenterAfterRotation() const
{
    return convertToContainer(QPointF(width() / 2.0, height() / 2.0));
}

double ImageScrollView::scaleToRestoreAfterRotation() const
{
    // Zero stands for "at the fit or below". restoreCenterPoint raises it to the fit of the new
    // size, so fitted content stays fitted after a resize.
    if (m_zoomScale <= m_fitScale + FLT_EPSILON)
        return 0;
    return m_zoomScale;
}

void ImageScrollView::restoreCenterPoint(const QPointF& point, double scale)
{
    const double z = std::min(m_maximumZoomScale, std::max(m_fitScale, scale));
    if (!(z > 0) || !std::isfinite(z))
        return;
    m_zoomScale = z;
    m_contentOffset = QPointF();
    centerViewIfNecessary();
    // The offset was just set to 0, so this is where the point lies before scrolling; taking off
    // half the view gives the offset that centres it.
    const QPointF own = convertFromContainer(point) + m_contentOffset;
    QPointF offset = own - QPointF(width() / 2.0, height() / 2.0);
    const QPointF maxOff = maximumContentOffset();
    offset.setX(std::max(std::min(offset.x(), maxOff.x()), 0.0));
    offset.setY(std::max(std::min(offset.y(), maxOff.y()), 0.0));
    // At the fit the whole content shows: what scroll range there is comes from
    // rounding its size up to whole pixels, and is not taken.
    if (z <= m_fitScale)
        offset = QPointF();
    m_contentOffset = offset;
    layoutContainer();
}

void ImageScrollView::setFrame(const QRectF& frame)
{
    // An unchanged frame is dropped. If setGeometry does deliver a resize event at once, the
    // direct call to frameChanged below finds the size already recorded and returns.
    if (!usableFrame(frame) || frame.toRect() == geometry())
        return;
    setGeometry(frame.toRect());
    frameChanged(); // a hidden view gets its resize event only when shown
}

void ImageScrollView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    frameChanged();
}

void ImageScrollView::frameChanged()
{
    const QSize old = m_lastSize;
    const QSize now = size();
    // An empty size is not recorded, so the next usable one is still compared with the last size
    // that had an area.
    if (now.width() <= 0 || now.height() <= 0 || old == now)
        return;
    m_lastSize = now;
    // The centre and the zoom are taken as they were at the old size.
    const QPointF centre =
        (QPointF(old.width() / 2.0, old.height() / 2.0) - m_containerOrigin + m_contentOffset) / m_zoomScale;
    // Must come before the limits are recomputed, because it compares the zoom with the fit of the
    // old size.
    const double scale = scaleToRestoreAfterRotation();
    setMaxMinZoomScalesForBounds();
    restoreCenterPoint(centre, scale);
    updateShadow();
    centerViewIfNecessary();
    report(2);
}

void ImageScrollView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    if (m_shadow && m_imageView && m_container->isVisible()) {
        // A thin grey shadow round the content: radius 2 (1 on a phone) points at the fit.
        const double pad = (m_containerBounds.width() - m_contentBounds.width()) / 2;
        const QRectF content(m_container->pos() + QPointF(pad, pad) * m_zoomScale, m_contentBounds.size() * m_zoomScale);
        // At least one pixel, so the shadow does not vanish when the content is zoomed far out.
        const int r = std::max(1, int(std::lround(m_shadowRadius * m_zoomScale)));
        // Drawn from the outside in, with the translucent fills adding up towards the content. For
        // a radius of 2 the outer rectangle has alpha 68 and the inner one 136; the container,
        // being a child widget, is painted over the middle.
        for (int i = r; i >= 1; --i) {
            QColor c(128, 128, 128, int(204.0 * (r - i + 1) / (r + 1)));
            p.fillRect(content.adjusted(-i, -i, i, i), c);
        }
    }
}

} // namespace inkora
