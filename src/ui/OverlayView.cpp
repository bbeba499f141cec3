// Part of the popup manager.
#include "ui/OverlayView.h"

#include "platform/uikit/Animation.h"
#include "platform/uikit/ViewHelpers.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>

#include <functional>

namespace inkora {

namespace {

// Keeps the overlay host the size of the view it lies over.
class FollowParentSize : public QObject {
public:
    // The child owns this filter, so the plain pointer stays valid as long as the filter lives.
    explicit FollowParentSize(QWidget* child) : QObject(child), m_child(child) {}
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        // Compared with the present parent, so a resize of an earlier host has no effect. Raising
        // keeps the overlay above its siblings.
        if (e->type() == QEvent::Resize && m_child && watched == m_child->parentWidget()) {
            m_child->setGeometry(m_child->parentWidget()->rect());
            m_child->raise();
        }
        return false;
    }

private:
    QWidget* m_child;
};

// Fades a view from one opacity to another over half a second, then runs `done`.
void fade(QWidget* v, double from, double to, std::function<void()> done)
{
    // Setting the effect deletes any earlier one on the view, so the callback asks the view for
    // its present effect. `done` runs even if the view has gone, so it has to check for itself.
    auto* effect = new QGraphicsOpacityEffect(v);
    effect->setOpacity(from);
    v->setGraphicsEffect(effect);
    QPointer<QWidget> guard(v);
    platform::Animation::animateValue(
        0.5, from, to,
        [guard](double a) {
            if (guard)
                if (auto* e = qobject_cast<QGraphicsOpacityEffect*>(guard->graphicsEffect()))
                    e->setOpacity(a);
        },
        [done = std::move(done)](bool) { done(); });
}

} // namespace

OverlayView::OverlayView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    m_follower = new FollowParentSize(this);
    updatePassThrough();
}

void OverlayView::attachTo(QWidget* host)
{
    // Must come before setParent, after which the old host can no longer be reached from here.
    if (parentWidget())
        parentWidget()->removeEventFilter(m_follower);
    setParent(host);
    if (!host)
        return;
    host->installEventFilter(m_follower);
    setGeometry(host->rect());
    raise();
    // Changing the parent hides a widget, so it has to be shown again.
    show();
}

void OverlayView::updatePassThrough()
{
    // With no current view every press passes through.
    setAttribute(Qt::WA_TransparentForMouseEvents, !m_current);
    QPointer<OverlayView> self(this);
    // Asking whether a point is inside runs hitTest, so a miss here also closes the current view.
    platform::view::setPointInside(this, [self](const QPointF& p) { return self && self->hitTest(p) != nullptr; });
}

void OverlayView::addCurrentView(QWidget* v, bool animated)
{
    // A replaced view goes at once, without a fade. Passing the current view again keeps it, and
    // null just clears the overlay.
    if (m_current && m_current != v) {
        m_current->hide();
        m_current->setParent(nullptr);
        m_current->deleteLater();
    }
    m_current = v;
    if (v) {
        v->setParent(this);
        v->show();
        if (animated && !platform::Animation::isImmediate()) {
            QPointer<QWidget> guard(v);
            fade(v, 0, 1, [guard] {
                if (guard)
                    guard->setGraphicsEffect(nullptr);
            });
        }
    }
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    raise();
    show();
    updatePassThrough();
}

void OverlayView::removeCurrentViewAnimated(bool animated)
{
    QPointer<QWidget> v = m_current;
    // Cleared before the fade, so presses pass through while the old view is still disappearing
    // and a second call finds nothing to remove.
    m_current = nullptr;
    updatePassThrough();
    if (!v)
        return;
    auto finish = [v] {
        if (v) {
            v->hide();
            v->setParent(nullptr);
            v->deleteLater();
        }
    };
    if (!animated || platform::Animation::isImmediate()) {
        finish();
        return;
    }
    fade(v, 1, 0, finish);
}

// More than a query: with a view at (100, 100) sized 200 by 50, the point (150, 120) returns the
// view, while (10, 10) starts closing it and returns null.
QWidget* OverlayView::hitTest(const QPointF& p)
{
    if (!m_current)
        return nullptr;
    if (QRectF(m_current->geometry()).contains(p))
        return m_current;
    removeCurrentViewAnimated(true);
    return nullptr;
}

} // namespace inkora
