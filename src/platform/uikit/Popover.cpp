/*
 * Places, draws and runs a bubble that points at an anchor rectangle. Presenting converts the
 * anchor to the window host's coordinates and puts a frame holding the content's view into an
 * overlay layer; whenever the layer lays out its content, placePopover() works out body and arrow
 * tip, and the frame applies and paints them. The controller holds itself while showing and gives
 * that hold to the closing fade. A press outside or Escape asks the delegate first, while a direct
 * dismiss() does not.
 */
#include "platform/uikit/Popover.h"

#include "platform/uikit/Animation.h"
#include "platform/uikit/ViewHelpers.h"
#include "platform/uikit/Window.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace inkora::platform {

namespace {
constexpr double kMargin = 8;

struct Candidate {
    unsigned dir;
    QRectF room; // where the body may go
};
} // namespace

// The direction is the way the arrow points, so Up puts the body below the anchor. Sides are tried
// in the order up, down, left, right, and the first with room for the whole content wins; failing
// that, the one that can show the largest part of it.
PopoverPlacement placePopover(const QRectF& anchorIn, const QSizeF& contentIn, const QRectF& boundsIn,
                              unsigned permitted)
{
    const QRectF bounds = boundsIn.adjusted(kMargin, kMargin, -kMargin, -kMargin);
    QRectF anchor = anchorIn.normalized();
    // An anchor outside the window still points from the nearest edge.
    anchor.moveLeft(std::clamp(anchor.left(), boundsIn.left() - anchor.width(), boundsIn.right()));
    anchor.moveTop(std::clamp(anchor.top(), boundsIn.top() - anchor.height(), boundsIn.bottom()));
    const QSizeF content(std::max(1.0, contentIn.width()), std::max(1.0, contentIn.height()));
    const double a = PopoverFrame::kArrowLength;
    // A mask without a known direction counts as permitting any.
    if ((permitted & PopoverArrowAny) == 0)
        permitted = PopoverArrowAny;

    QList<Candidate> candidates;
    if (permitted & PopoverArrowUp)
        candidates.append({PopoverArrowUp, QRectF(QPointF(bounds.left(), anchor.bottom() + a), bounds.bottomRight())});
    if (permitted & PopoverArrowDown)
        candidates.append({PopoverArrowDown, QRectF(bounds.topLeft(), QPointF(bounds.right(), anchor.top() - a))});
    if (permitted & PopoverArrowLeft)
        candidates.append({PopoverArrowLeft, QRectF(QPointF(anchor.right() + a, bounds.top()), bounds.bottomRight())});
    if (permitted & PopoverArrowRight)
        candidates.append({PopoverArrowRight, QRectF(bounds.topLeft(), QPointF(anchor.left() - a, bounds.bottom()))});

    const Candidate* chosen = nullptr;
    double bestArea = -1;
    for (const auto& c : candidates) {
        const double w = std::max(0.0, c.room.width()), h = std::max(0.0, c.room.height());
        if (w >= content.width() && h >= content.height()) {
            chosen = &c;
            break;
        }
        // Room beyond the content's size does not count. For content of 320 by 480, a room of 1000
        // by 100 scores 32000 and one of 200 by 600 scores 96000, so the narrow one wins. On a tie
        // the earlier side stays.
        const double area = std::min(w, content.width()) * std::min(h, content.height());
        if (area > bestArea) {
            bestArea = area;
            chosen = &c;
        }
    }
    PopoverPlacement out;
    if (!chosen) {
        out.body = QRectF(bounds.center() - QPointF(content.width() / 2, content.height() / 2), content);
        out.arrow = PopoverArrowUnknown;
        out.tip = anchor.center();
        return out;
    }
    const QRectF room = chosen->room;
    // The body shrinks to its room but not below 40, unless the content is smaller: content 320
    // wide in a room of 20 gets 40.
    const double w = std::min(content.width(), std::max(40.0, room.width()));
    const double h = std::min(content.height(), std::max(40.0, room.height()));
    // Keeps the base of the arrow clear of the rounded corners.
    const double inset = PopoverFrame::kCornerRadius + PopoverFrame::kArrowHalfWidth;
    QRectF body;
    out.arrow = chosen->dir;
    if (chosen->dir == PopoverArrowUp || chosen->dir == PopoverArrowDown) {
        // The body is centred on the anchor, then pushed inside the bounds: a centre at 50 with w
        // = 320 and a left bound of 8 gives 8 instead of -110. The inner max keeps the upper limit
        // from falling below the lower one, which std::clamp does not allow.
        double x = std::clamp(anchor.center().x() - w / 2, bounds.left(), std::max(bounds.left(), bounds.right() - w));
        double y = chosen->dir == PopoverArrowUp ? room.top() : room.bottom() - h;
        body = QRectF(x, y, w, h);
        // The tip follows the anchor's centre even when the body was pushed aside, as far as the
        // inset permits.
        double tipX = std::clamp(anchor.center().x(), body.left() + inset, std::max(body.left() + inset, body.right() - inset));
        out.tip = QPointF(tipX, chosen->dir == PopoverArrowUp ? anchor.bottom() : anchor.top());
    } else {
        double y = std::clamp(anchor.center().y() - h / 2, bounds.top(), std::max(bounds.top(), bounds.bottom() - h));
        double x = chosen->dir == PopoverArrowLeft ? room.left() : room.right() - w;
        body = QRectF(x, y, w, h);
        double tipY = std::clamp(anchor.center().y(), body.top() + inset, std::max(body.top() + inset, body.bottom() - inset));
        out.tip = QPointF(chosen->dir == PopoverArrowLeft ? anchor.right() : anchor.left(), tipY);
    }
    out.body = body;
    return out;
}

// --- PopoverFrame ---

PopoverFrame::PopoverFrame(QWidget* parent) : QWidget(parent)
{
    setObjectName(QString::fromLatin1(style::popover));
    setAttribute(Qt::WA_TranslucentBackground);
    setPalette(style::popupPalette());
}

void PopoverFrame::setContent(QWidget* w)
{
    m_content = w;
    if (w) {
        w->setParent(this);
        w->show();
    }
}

void PopoverFrame::setBackgroundColor(std::optional<QColor> c)
{
    m_background = c;
    update();
}

void PopoverFrame::applyPlacement(const PopoverPlacement& p)
{
    m_placement = p;
    // The frame covers body, arrow and shadow; the content fills the body.
    QRectF outer = p.body;
    // The tip gets a size of 1 by 1 because united() ignores a null rectangle.
    if (p.arrow != PopoverArrowUnknown)
        outer = outer.united(QRectF(p.tip, QSizeF(1, 1)));
    outer.adjust(-kShadow, -kShadow, kShadow, kShadow);
    // Rounds outward so that no edge is cut off. The placement stays in the layer's coordinates,
    // so this corner is subtracted here and again when painting.
    const QRect frameRect = outer.toAlignedRect();
    setGeometry(frameRect);
    if (m_content) {
        const QRectF inner = p.body.translated(-QPointF(frameRect.topLeft()));
        m_content->setGeometry(inner.toRect());
        const double r = std::max(kCornerRadius, view::cornerRadius(m_content));
        QPainterPath clip;
        clip.addRoundedRect(QRectF(QPointF(0, 0), inner.size()), r, r);
        // A child widget paints over its parent, so without the mask the content's square corners
        // would cover the rounded ones of the bubble.
        m_content->setMask(QRegion(clip.toFillPolygon().toPolygon()));
    }
    update();
}

void PopoverFrame::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF origin = QPointF(geometry().topLeft());
    const QRectF body = m_placement.body.translated(-origin);
    const QPointF tip = m_placement.tip - origin;
    const double r = kCornerRadius;
    QPainterPath path;
    path.addRoundedRect(body, r, r);
    if (m_placement.arrow != PopoverArrowUnknown) {
        QPolygonF tri;
        const double hw = kArrowHalfWidth;
        switch (m_placement.arrow) {
        case PopoverArrowUp:
            // The base of the arrow lies 1 inside the body, so that the two shapes overlap and
            // unite into one outline without a seam.
            tri << QPointF(tip.x() - hw, body.top() + 1) << tip << QPointF(tip.x() + hw, body.top() + 1);
            break;
        case PopoverArrowDown:
            tri << QPointF(tip.x() - hw, body.bottom() - 1) << tip << QPointF(tip.x() + hw, body.bottom() - 1);
            break;
        case PopoverArrowLeft:
            tri << QPointF(body.left() + 1, tip.y() - hw) << tip << QPointF(body.left() + 1, tip.y() + hw);
            break;
        default:
            tri << QPointF(body.right() - 1, tip.y() - hw) << tip << QPointF(body.right() - 1, tip.y() + hw);
            break;
        }
        QPainterPath arrow;
        arrow.addPolygon(tri);
        arrow.closeSubpath();
        path = path.united(arrow);
    }
    // A soft shadow: a few widening translucent outlines.
    for (int i = 1; i <= 4; ++i) {
        // The widths are 2.5, 5, 7.5 and 10. The strokes overlap near the outline, so the shadow
        // is darkest there and fades outward.
        p.setPen(QPen(QColor(0, 0, 0, 14), i * 2.5));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path.translated(0, 2));
    }
    // The theme's popup colour: the window brush may be a texture, whose colour()
    // is black whatever the texture shows.
    QColor bg = m_background.value_or(style::popupBackgroundColor());
    // A fully transparent colour counts as none set; the bubble would otherwise have no ground.
    if (bg.alpha() == 0)
        bg = style::popupBackgroundColor();
    // An edge that shows on a dark bubble over dark screens too.
    p.setPen(QPen(bg.lightnessF() < 0.5 ? QColor(255, 255, 255, 80) : QColor(0, 0, 0, 60), 1));
    p.setBrush(bg);
    p.drawPath(path);
}

// --- PopoverPresentationController ---

std::optional<QRectF> PopoverPresentationController::anchorRectIn(const QWidget* host) const
{
    // A bar button item takes precedence over a source view. If the item has no view there is no
    // anchor, even when a source view is set.
    if (auto item = m_item.lock()) {
        if (QWidget* v = item->view())
            return view::convertRect(QRectF(v->rect()), v, host);
        return std::nullopt;
    }
    if (m_sourceView)
        return view::convertRect(m_sourceRect, m_sourceView, host);
    return std::nullopt;
}

// --- PopoverController ---

PopoverController::Ptr PopoverController::create(const ViewController::Ptr& content)
{
    return std::make_shared<PopoverController>(content);
}

PopoverController::PopoverController(ViewController::Ptr content) : m_content(std::move(content)) {}

PopoverController::~PopoverController()
{
    // Taken out of the frame first, since deleting the layer would delete the content's view along
    // with it.
    if (m_frame && m_content && m_content->viewIfLoaded())
        m_content->viewIfLoaded()->setParent(nullptr);
    delete m_layer.data();
}

void PopoverController::setContentViewController(const ViewController::Ptr& vc)
{
    // Ignored while showing, because dismiss() must end the appearance of the same content that
    // presentAt() began.
    if (isPopoverVisible())
        return;
    m_content = vc;
}

// An explicit size comes first, then the content's preferred size, then 320 by 480. A size counts
// only if both sides are above zero, so 300 by 0 is passed over.
QSizeF PopoverController::popoverContentSize() const
{
    if (m_size.width() > 0 && m_size.height() > 0)
        return m_size;
    if (m_content) {
        QSizeF p = m_content->preferredContentSize();
        if (p.width() > 0 && p.height() > 0)
            return p;
    }
    return {320, 480};
}

bool PopoverController::presentFromRect(const QRectF& rect, QWidget* view, unsigned arrows, bool animated)
{
    Window* w = Window::windowOf(view);
    if (!w || !m_content)
        return false;
    return presentAt(view::convertRect(rect, view, w->host()), w, arrows, animated);
}

bool PopoverController::presentFromBarButtonItem(const BarButtonItem::Ptr& item, unsigned arrows, bool animated)
{
    QWidget* v = item ? item->view() : nullptr;
    Window* w = Window::windowOf(v);
    if (!w || !m_content)
        return false;
    return presentAt(view::convertRect(QRectF(v->rect()), v, w->host()), w, arrows, animated);
}

bool PopoverController::presentAt(const QRectF& anchor, Window* window, unsigned arrows, bool animated)
{
    // One controller shows one popover at a time, so an open one is closed without animation
    // first.
    if (isPopoverVisible())
        dismiss(false);
    auto* layer = new OverlayLayer();
    auto* frame = new PopoverFrame();
    frame->setBackgroundColor(m_background);
    frame->setContent(m_content->view());
    layer->setContent(frame);
    m_layer = layer;
    m_frame = frame;
    const QSizeF size = popoverContentSize();
    QPointer<PopoverController> guard(this);
    // The anchor and size are fixed at presentation: a new layout fits them to the layer's current
    // rectangle but does not follow the anchor view if it moves.
    layer->layoutContent = [guard, anchor, size, arrows](OverlayLayer& l) {
        if (!guard || !guard->m_frame)
            return;
        guard->m_placement = placePopover(anchor, size, QRectF(l.rect()), arrows);
        guard->m_frame->applyPlacement(guard->m_placement);
    };
    layer->outsidePressed = [guard] {
        if (guard)
            guard->userDismiss();
    };
    layer->escapePressed = layer->outsidePressed;
    // Keeps the controller alive while showing, even if the caller lets go of it.
    // shared_from_this() needs an owning shared pointer, which create() provides.
    m_selfHold = shared_from_this();
    m_content->beginAppearanceTransition(true, animated);
    window->addOverlay(layer);
    layer->setFocus();
    auto content = m_content;
    // The fade's completion ends the appearance begun above, and holds the content itself so that
    // it does not depend on the controller.
    layer->fade(true, animated, [content] { content->endAppearanceTransition(); }, 0.2);
    return true;
}

void PopoverController::userDismiss()
{
    if (m_delegate && !m_delegate->popoverControllerShouldDismissPopover(*this))
        return;
    // dismiss() gives up the controller's hold on itself, so this one keeps it alive for the
    // delegate call after it.
    auto keep = shared_from_this();
    dismiss(true);
    if (m_delegate)
        m_delegate->popoverControllerDidDismissPopover(*this);
}

void PopoverController::dismiss(bool animated)
{
    if (!m_layer)
        return;
    QPointer<OverlayLayer> layer = m_layer;
    // Cleared before the fade, so isPopoverVisible() turns false at once and a second dismiss()
    // does nothing.
    m_layer = nullptr;
    auto content = m_content;
    // The hold moves into the fade's completion, so the controller lives at least until dismiss()
    // is done with it.
    auto hold = std::move(m_selfHold);
    content->beginAppearanceTransition(false, animated);
    layer->fade(false, animated, [layer, content, hold] {
        // The view is detached before the layer retires, so that the content keeps it and can be
        // presented again.
        if (QWidget* v = content->viewIfLoaded()) {
            v->hide();
            v->setParent(nullptr);
        }
        if (layer)
            layer->retire();
        content->endAppearanceTransition();
    }, 0.2);
}

bool PopoverController::isPopoverVisible() const
{
    return !m_layer.isNull();
}

} // namespace inkora::platform
