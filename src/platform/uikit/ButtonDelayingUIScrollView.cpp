/*
 * Scrolls a child widget sideways by moving it against a content offset, and brings it to rest on
 * whole pages when paging is on. Left-button presses arrive by two routes, the event filter on
 * watched buttons and the view's own mouse handlers, and both fill the same press fields before
 * they call beginDrag, dragTo and endDrag in that order. endDrag and the wheel hand a target to
 * settle, which animates the offset and then reports the rest. One animation handle serves every
 * animated move, so each new move stops the one before.
 */
#include "platform/uikit/ButtonDelayingUIScrollView.h"

#include "platform/foundation/Dispatch.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace inkora {

namespace {

// Distance from the press point at which a press turns into a drag. A move by (6, 8) measures
// exactly 10 and already counts.
constexpr double kDragThreshold = 10;
constexpr double kSettleDuration = 0.25;
constexpr double kFlickVelocity = 300; // points a second

int truncated(double v)
{
    // clamp lets NaN through, and casting NaN to int is undefined, so such values become 0.
    if (!std::isfinite(v))
        return 0;
    // The limits lie inside the int range, so the cast is defined and applyOffset can negate the
    // result.
    return static_cast<int>(std::clamp(v, -2147483646.0, 2147483646.0));
}

} // namespace

ButtonDelayingUIScrollView::ButtonDelayingUIScrollView(QWidget* parent) : QWidget(parent), m_content(new QWidget(this))
{
    m_content->setGeometry(0, 0, 0, 0);
}

void ButtonDelayingUIScrollView::setContentSize(const QSizeF& size)
{
    m_contentSize = size;
    m_content->resize(std::max(0, truncated(size.width())), std::max(0, truncated(size.height())));
    // Smaller content may leave the offset past its end: at offset 600 in a view 300 wide, a new
    // width of 500 pulls it back to 200.
    if (m_offset.x() > maxOffsetX())
        m_offset.setX(maxOffsetX());
    applyOffset();
}

double ButtonDelayingUIScrollView::maxOffsetX() const
{
    // Never below 0, even when the content is narrower than the view, so the clamps in dragTo and
    // settle get a valid range.
    return std::max(0.0, m_contentSize.width() - width());
}

void ButtonDelayingUIScrollView::setContentOffset(const QPointF& offset, bool animated)
{
    // A running animation would overwrite the new offset at its next step.
    m_animation.stop(false);
    if (!animated) {
        m_offset = offset;
        applyOffset();
        return;
    }
    const double from = m_offset.x();
    QPointer<ButtonDelayingUIScrollView> self(this);
    const double y = offset.y();
    // Only x is animated; y takes its final value at the first step. The guarded pointer covers a
    // view destroyed before the animation ends.
    m_animation = platform::Animation::animateValue(kSettleDuration, from, offset.x(), [self, y](double x) {
        if (!self)
            return;
        self->m_offset = QPointF(x, y);
        self->applyOffset();
    });
}

void ButtonDelayingUIScrollView::applyOffset()
{
    m_content->move(-truncated(m_offset.x()), -truncated(m_offset.y()));
}

void ButtonDelayingUIScrollView::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    applyOffset();
}

void ButtonDelayingUIScrollView::watch(QWidget* tree)
{
    if (!tree)
        return;
    // Only buttons below the tree at this moment are found, so ones added later need another call.
    // Qt keeps a filter installed twice as one.
    for (QAbstractButton* b : tree->findChildren<QAbstractButton*>())
        b->installEventFilter(this);
}

void ButtonDelayingUIScrollView::cancelPress()
{
    // The release passes through eventFilter on its way to the button, which is why m_dragging
    // must still be false here.
    if (auto* button = qobject_cast<QAbstractButton*>(m_pressTarget.data())) {
        // Released outside itself, the button lets go without a click.
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(-1e6, -1e6), QPointF(-1e6, -1e6), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(button, &release);
    }
    m_pressTarget = nullptr;
    m_pressed = false;
}

bool ButtonDelayingUIScrollView::eventFilter(QObject* watched, QEvent* event)
{
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() != Qt::LeftButton)
            return false;
        m_pressed = true;
        m_dragging = false;
        m_pressTarget = w;
        m_pressGlobal = me->globalPosition();
        m_lastGlobal = m_pressGlobal;
        return false; // the button highlights at once
    }
    case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(event);
        if (!m_pressed && !m_dragging)
            return false;
        if (!m_dragging) {
            const QPointF d = me->globalPosition() - m_pressGlobal;
            if (std::hypot(d.x(), d.y()) < kDragThreshold)
                return false;
            // Must come before beginDrag: with m_dragging set, eventFilter would take the made-up
            // release for the end of the drag and keep it from the button.
            cancelPress();
            beginDrag(m_pressGlobal);
        }
        dragTo(me->globalPosition());
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() != Qt::LeftButton)
            return false;
        // The button was released when the drag began, so this release is kept from it.
        if (m_dragging) {
            endDrag(me->globalPosition());
            return true;
        }
        m_pressed = false;
        m_pressTarget = nullptr;
        return false;
    }
    default:
        return false;
    }
}

void ButtonDelayingUIScrollView::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(e);
    m_pressed = true;
    m_dragging = false;
    // No button lies under this press, so the drag can begin without cancelPress.
    m_pressTarget = nullptr;
    m_pressGlobal = e->globalPosition();
    m_lastGlobal = m_pressGlobal;
    e->accept();
}

void ButtonDelayingUIScrollView::mouseMoveEvent(QMouseEvent* e)
{
    if (!m_pressed && !m_dragging)
        return;
    if (!m_dragging) {
        const QPointF d = e->globalPosition() - m_pressGlobal;
        if (std::hypot(d.x(), d.y()) < kDragThreshold)
            return;
        beginDrag(m_pressGlobal);
    }
    dragTo(e->globalPosition());
}

void ButtonDelayingUIScrollView::mouseReleaseEvent(QMouseEvent* e)
{
    if (m_dragging)
        endDrag(e->globalPosition());
    m_pressed = false;
}

void ButtonDelayingUIScrollView::beginDrag(const QPointF& globalPos)
{
    m_animation.stop(false);
    m_dragging = true;
    m_pressed = false;
    // Stays fixed for the whole drag: dragTo measures from it and endDrag derives the starting
    // page from it.
    m_pressOffsetX = m_offset.x();
    m_lastGlobal = globalPos;
    m_velocity = 0;
    m_lastMoveTime = platform::Dispatch::now();
}

void ButtonDelayingUIScrollView::dragTo(const QPointF& globalPos)
{
    const double now = platform::Dispatch::now();
    const double dt = now - m_lastMoveTime;
    // Without elapsed time the old velocity stays, which avoids dividing by zero. Moving left
    // gives a positive value: 20 points left in 0.05 seconds is 400.
    if (dt > 0)
        m_velocity = -(globalPos.x() - m_lastGlobal.x()) / dt;
    m_lastMoveTime = now;
    m_lastGlobal = globalPos;
    // Measured from the press, not from the last move, so content dragged past an edge meets the
    // pointer again on the way back. Pressed at x 500 with offset 300, a pointer at 440 gives 360.
    const double x = std::clamp(m_pressOffsetX - (globalPos.x() - m_pressGlobal.x()), 0.0, maxOffsetX());
    m_offset = QPointF(x, 0);
    applyOffset();
}

void ButtonDelayingUIScrollView::endDrag(const QPointF& globalPos)
{
    dragTo(globalPos);
    m_dragging = false;
    m_pressed = false;
    m_pressTarget = nullptr;
    // With no page to go to, the offset stays where it is and the end is reported at once.
    if (!m_paging || width() <= 0) {
        if (didEndDecelerating)
            didEndDecelerating();
        return;
    }
    const double w = width();
    const double start = std::round(m_pressOffsetX / w);
    // A flick moves at least one page from the start. With width 300, a drag from 300 to 360
    // rounds to page 1, but a velocity above 300 raises it to 2, target 600.
    double page = std::round(m_offset.x() / w);
    if (m_velocity > kFlickVelocity)
        page = std::max(page, start + 1);
    else if (m_velocity < -kFlickVelocity)
        page = std::min(page, start - 1);
    settle(page * w);
}

void ButtonDelayingUIScrollView::settle(double targetX)
{
    // Keeps a page before the first at 0, and a last page narrower than the view at the largest
    // offset.
    targetX = std::clamp(targetX, 0.0, maxOffsetX());
    QPointer<ButtonDelayingUIScrollView> self(this);
    m_animation.stop(false);
    m_animation = platform::Animation::animateValue(
        kSettleDuration, m_offset.x(), targetX,
        [self](double x) {
            if (!self)
                return;
            self->m_offset = QPointF(x, 0);
            self->applyOffset();
        },
        [self](bool) {
            if (self && self->didEndDecelerating)
                self->didEndDecelerating();
        },
        platform::Animation::Curve::EaseOut);
}

void ButtonDelayingUIScrollView::wheelEvent(QWheelEvent* e)
{
    if (width() <= 0)
        return;
    const QPoint d = e->angleDelta();
    // The stronger axis counts, and small turns add up: two events of -60 reach -120 and go one
    // page forward. A positive sum goes back.
    m_wheelAccumulated += std::abs(d.x()) > std::abs(d.y()) ? d.x() : d.y();
    if (std::abs(m_wheelAccumulated) < 120) {
        e->accept();
        return;
    }
    const double w = width();
    const double page = std::round(m_offset.x() / w) + (m_wheelAccumulated > 0 ? -1 : 1);
    m_wheelAccumulated = 0;
    settle(page * w);
    e->accept();
}

} // namespace inkora
