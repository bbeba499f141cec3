/*
 * Stacks screens' views as panels inside the visible screen's view, each panel in a container that
 * dims what lies behind it. Containers, views, anchors and screens sit in four parallel lists
 * whose last entries belong to the top panel. addOverlayViewController records the screen and its
 * anchor first, then addOverlayViewInternal builds the container, lays the panel out and animates
 * it in. Removal animates the top panel out, and finishRemoveWithBlock then takes the last entry
 * off each list, so the lists still name a panel while it is leaving. Containers report presses
 * and host resizes back through the shared instance.
 */
#include "ui/OverlayController.h"

#include "platform/uikit/Animation.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Popover.h"
#include "platform/uikit/ViewHelpers.h"
#include "platform/uikit/Window.h"
#include "ui/BaseViewController.h"
#include "base/DeviceHardware.h"
#include "ui/ViewControllerExtensions.h"

#include <QGraphicsOpacityEffect>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>

namespace inkora {

using platform::Animation;
using platform::ViewController;

namespace {

constexpr double kDuration = 0.35;
// The size a panel grows from or shrinks to at its anchor: 2 percent of a 540 by 620 panel is
// about 11 by 12 pixels.
constexpr double kStartScale = 0.02;
constexpr double kDimAlpha = 0.6;
const QSize kPadPanel(540, 620);

class OverlayContainer;

// A panel's container: the dimming colour behind the panel. It keeps the size
// of the view it lies in (less its top inset) and keeps its panel laid out:
// filling it, or a 540 by 620 panel in the middle, cut to fit.
class OverlayContainer : public QWidget {
public:
    explicit OverlayContainer(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_NoSystemBackground);
        setObjectName(QStringLiteral("overlayContainer"));
        // The filter is what lets the container follow its host, as no layout manages it. Without
        // a parent there is nothing to follow.
        if (parent)
            parent->installEventFilter(this);
    }
    void setDim(double alpha)
    {
        m_dim = alpha;
        update();
    }
    double dim() const { return m_dim; }
    void setPanel(QWidget* panel, bool fixedSize)
    {
        m_panel = panel;
        m_fixedSize = fixedSize;
    }
    // The fixed size is cut to the container before it is centred, so a small container gets a
    // smaller panel, not one hanging over its edges. In a 1024 by 768 container the panel's
    // top-left lands at (242, 74); in one 400 wide the panel is 400 wide.
    QRect panelFrame() const
    {
        QRect r = m_fixedSize ? QRect(QPoint(0, 0), kPadPanel) : rect();
        r = r.intersected(rect());
        r.moveCenter(rect().center());
        return r;
    }

protected:
    // The container's own top serves as the inset, so it survives the resize without being stored:
    // at top 64 in a host that becomes 800 high, the container becomes 736 high. Setting the
    // geometry comes before rotated(), which activates layouts that need the new size. Returning
    // false leaves the event to the host as well.
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched == parentWidget() && e->type() == QEvent::Resize) {
            const int inset = geometry().top();
            setGeometry(parentWidget()->rect().adjusted(0, inset, 0, 0));
            OverlayController::sharedInstance().rotated();
        }
        return false;
    }
    void resizeEvent(QResizeEvent*) override
    {
        // Children other than the panel, such as the press-outside view, cover the whole
        // container.
        for (QObject* o : children())
            if (auto* w = qobject_cast<QWidget*>(o); w && w != m_panel)
                w->setGeometry(rect());
        // A panel already handed back to its screen has another parent and must not be moved from
        // here.
        if (m_panel && m_panel->parentWidget() == this)
            m_panel->setGeometry(panelFrame());
    }
    void paintEvent(QPaintEvent*) override
    {
        if (m_dim <= 0)
            return;
        QPainter p(this);
        // A full dim of 0.6 gives an alpha of 153 out of 255.
        p.fillRect(rect(), QColor(0, 0, 0, int(std::lround(m_dim * 255))));
    }

private:
    double m_dim = 0;
    QPointer<QWidget> m_panel;
    bool m_fixedSize = false;
};

// The transparent view under a panel that closes it when pressed.
class TapOutsideView : public QWidget {
public:
    explicit TapOutsideView(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_NoSystemBackground);
        setObjectName(QStringLiteral("overlayTapOutside"));
    }

protected:
    // Accepting the press makes this view the one that gets the release, and keeps the press from
    // going on to the container and the host below.
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // Only a finished tap counts.
        if (rect().contains(e->position().toPoint()))
            OverlayController::sharedInstance().overlayTapped();
    }
};

// Scales a rectangle's size and puts it around a new centre. Each side stays at least one pixel,
// so the animated panel does not get an empty geometry from a tiny start size.
QRect centredRect(const QRect& r, const QPointF& centre, double scale)
{
    const QSizeF s(std::max(1.0, r.width() * scale), std::max(1.0, r.height() * scale));
    return QRectF(centre.x() - s.width() / 2, centre.y() - s.height() / 2, s.width(), s.height()).toRect();
}

// Mixes position and size separately, rounding each: x going from 500 to 242 is 371 at t = 0.5. At
// t = 0 and t = 1 the result is exactly a and b.
QRect lerp(const QRect& a, const QRect& b, double t)
{
    auto mix = [t](int x, int y) { return int(std::lround(x + (y - x) * t)); };
    return QRect(mix(a.x(), b.x()), mix(a.y(), b.y()), mix(a.width(), b.width()), mix(a.height(), b.height()));
}

} // namespace

namespace {
// Lets resetForTesting see whether an instance exists without creating one.
OverlayController* g_sharedOverlayController = nullptr;
} // namespace

OverlayController& OverlayController::sharedInstance()
{
    static OverlayController* instance = g_sharedOverlayController = new OverlayController();
    return *instance;
}

// Does nothing if the controller was never asked for. Deleting a container also deletes the panel
// view still parented to it; no appearance calls are made and no completion runs.
void OverlayController::resetForTesting()
{
    OverlayController* oc = g_sharedOverlayController;
    if (!oc)
        return;
    for (const QPointer<QWidget>& container : std::as_const(oc->m_containers))
        delete container.data();
    oc->m_containers.clear();
    oc->m_views.clear();
    oc->m_anchors.clear();
    oc->m_vcs.clear();
    oc->m_root.reset();
    oc->m_topOffset = 0;
}

// The lists hold guarded pointers, so a widget destroyed elsewhere shows up here as null and the
// positions still match those of the other lists.
QList<QWidget*> OverlayController::overlayViewContainers() const
{
    QList<QWidget*> out;
    for (const auto& c : m_containers)
        out.append(c.data());
    return out;
}

QList<QWidget*> OverlayController::overlayViews() const
{
    QList<QWidget*> out;
    for (const auto& v : m_views)
        out.append(v.data());
    return out;
}

bool OverlayController::isFullScreen(const VC& vc)
{
    return !DeviceHardware::isIPad() || vc.modalPresentationStyle() == platform::ModalPresentationStyle::CurrentContext;
}

// Starts at the set root, or at the main window's root when none is set or it has gone, and may
// return null. The pointer does not keep the screen alive.
OverlayController::VC* OverlayController::visibleViewController() const
{
    VC* s = m_root.lock().get();
    if (!s)
        if (platform::Window* w = platform::Window::mainWindow())
            s = w->rootViewController().get();
    while (s) {
        VC* p = s->presentedViewController();
        // A presented screen that is leaving or not in a window is no host for a panel, so the
        // walk stops at the screen presenting it.
        if (!p || p->isBeingDismissed() || !p->isViewLoaded() || !p->isViewInWindow())
            break;
        // The surrounding navigation controller is taken rather than its inner screen, so that the
        // panel covers its bar too.
        VC* nav = p->navigationController();
        s = nav ? nav : p;
    }
    return s;
}

// A null screen is ignored and its completion is not run. The list keeps the screen alive until
// its panel is removed. The anchor has to be appended before addOverlayViewInternal, which reads
// the last anchor to choose the animation. When not animated, the completion runs before the
// screen hears of its appearance.
void OverlayController::addOverlayViewController(const VC::Ptr& vc, bool tapOutsideToDismiss,
                                                 const PanelAnchor& anchor, bool animated, Completion completion)
{
    if (!vc)
        return;
    m_vcs.append(vc);
    m_anchors.append(anchor);
    addOverlayViewInternal(vc->view(), tapOutsideToDismiss, isFullScreen(*vc), animated, std::move(completion));
    // The panel screen is no child of any screen; it hears of its appearance here.
    vc->beginAppearanceTransition(true, animated);
    vc->endAppearanceTransition();
}

// The empty anchor is still appended to the list, which keeps the four lists the same length.
void OverlayController::addOverlayViewController(const VC::Ptr& vc, bool tapOutsideToDismiss, bool animated,
                                                 Completion completion)
{
    addOverlayViewController(vc, tapOutsideToDismiss, PanelAnchor{}, animated, std::move(completion));
}

void OverlayController::addOverlayViewController(const VC::Ptr& vc, bool animated, Completion completion)
{
    addOverlayViewController(vc, false, PanelAnchor{}, animated, std::move(completion));
}

// Builds the container over the visible screen and puts the panel in its final frame, then moves
// it to a start state and animates back. With an anchor the panel grows out of it, full-screen it
// slides up from below, and otherwise it fades in.
void OverlayController::addOverlayViewInternal(QWidget* v, bool tapOutside, bool fullScreen, bool animated,
                                               Completion completion)
{
    VC* screen = visibleViewController();
    QWidget* host = screen ? screen->view() : nullptr;
    auto* c = new OverlayContainer(host);
    m_containers.append(c);
    ViewControllerExtensions::findFirstResponderAndResign(host ? host->window() : nullptr);
    QRect frame = host ? host->rect() : QRect(QPoint(0, 0), kPadPanel);
    if (fullScreen) {
        // Only the top edge moves, so the height shrinks: an offset of 64 in a host 800 high
        // leaves a container from 64 down, 736 high.
        frame.setTop(frame.top() + int(std::lround(m_topOffset)));
    }
    m_views.append(v);
    if (tapOutside) {
        // Created before the panel is parented to the container, so it lies under the panel and
        // gets just the presses that miss it. The container's resizeEvent later stretches it to
        // the final size.
        auto* tap = new TapOutsideView(c);
        tap->setGeometry(c->rect());
    }
    c->setGeometry(frame);
    c->setPanel(v, DeviceHardware::isIPad() && !fullScreen);
    // Depends on both the container's geometry and the setPanel call, so it has to follow them.
    const QRect vf = c->panelFrame();
    v->setParent(c);
    v->setGeometry(vf);
    v->show();
    // Showing delivers the container's pending resize, which puts the panel in its final frame.
    // The animations below set their start geometry after this, or it would be overwritten.
    c->show();
    c->raise();

    // The animation callbacks run later, when the widgets may be gone, so they hold guarded
    // pointers and skip what no longer exists.
    QPointer<OverlayContainer> cp(c);
    QPointer<QWidget> vp(v);

    // The panel already has its final frame. The background is left undimmed and the completion
    // runs before this call returns.
    if (!animated) {
        c->setDim(0);
        if (completion)
            completion();
        return;
    }
    const PanelAnchor anchor = m_anchors.isEmpty() ? PanelAnchor{} : m_anchors.last();
    QWidget* anchorView = anchor.anchorView();
    if (anchorView) {
        // The anchor lies in another view, so its centre is converted into the container's
        // coordinates, the ones the panel's geometry uses.
        const QPointF centre =
            platform::view::convertRect(QRectF(anchorView->rect()), anchorView, c).center();
        const QRect from = centredRect(vf, centre, kStartScale);
        v->setGeometry(from);
        c->setDim(0);
        Animation::animateValue(
            kDuration, 0, 1,
            [cp, vp, from, vf](double t) {
                if (vp)
                    vp->setGeometry(lerp(from, vf, t));
                if (cp)
                    cp->setDim(kDimAlpha * t);
            },
            [completion](bool) {
                if (completion)
                    completion();
            });
    } else if (fullScreen) {
        // One container height down puts the panel wholly below the visible part of the container.
        const QRect from = vf.translated(0, c->height());
        v->setGeometry(from);
        c->setDim(0);
        Animation::animateValue(
            kDuration, 0, 1,
            [cp, vp, from, vf](double t) {
                if (vp)
                    vp->setGeometry(lerp(from, vf, t));
                if (cp)
                    cp->setDim(kDimAlpha * t);
            },
            [completion](bool) {
                if (completion)
                    completion();
            });
    } else {
        // The dim is at full strength from the start, because the effect fades the container as a
        // whole, dimming and panel together.
        c->setDim(kDimAlpha);
        auto* effect = new QGraphicsOpacityEffect(c);
        effect->setOpacity(0);
        c->setGraphicsEffect(effect);
        Animation::animateValue(
            kDuration, 0, 1,
            [cp](double a) {
                // The effect is looked up for each frame and not captured, since setting another
                // effect on the container deletes this one.
                if (cp)
                    if (auto* e = qobject_cast<QGraphicsOpacityEffect*>(cp->graphicsEffect()))
                        e->setOpacity(a);
            },
            [cp, completion](bool) {
                if (cp)
                    cp->setGraphicsEffect(nullptr);
                if (completion)
                    completion();
            });
    }
}

// Returns false, without running the completion, when the screen is not in the list. The named
// screen decides whether the exit counts as full-screen.
bool OverlayController::removeOverlayViewController(VC* vc, bool animated, Completion completion)
{
    int found = -1;
    for (int i = 0; i < m_vcs.size(); ++i)
        if (m_vcs[i].get() == vc)
            found = i;
    if (found < 0)
        return false;
    return removeOverlayView(vc->view(), isFullScreen(*vc), animated, std::move(completion));
}

// The view is checked only for null. True means that a removal has begun; when animated, the lists
// change and the completion runs at the end of the animation.
bool OverlayController::removeOverlayView(QWidget* v, bool fullScreen, bool animated, Completion completion)
{
    if (m_views.isEmpty() || !v)
        return false;
    if (!animated) {
        finishRemoveWithBlock(completion);
        return true;
    }
    // Whichever panel was named, the top one goes.
    QPointer<QWidget> top = m_views.last();
    auto* c = static_cast<OverlayContainer*>(m_containers.last().data());
    QPointer<OverlayContainer> cp(c);
    const PanelAnchor anchor = m_anchors.last();
    QWidget* anchorView = anchor.anchorView();
    auto done = [this, completion](bool) { finishRemoveWithBlock(completion); };
    // With the widgets already destroyed there is nothing to animate, but the list entries still
    // have to go.
    if (!top || !c) {
        finishRemoveWithBlock(completion);
        return true;
    }
    // The exit starts from the present frame and dim, so a panel added without animation, with dim
    // 0, does not darken as it leaves. From 0.6 the dim is 0.45 at t = 0.25.
    const QRect from = top->geometry();
    const double dim = c->dim();
    if (anchorView) {
        const QPointF centre = platform::view::convertRect(QRectF(anchorView->rect()), anchorView, c).center();
        const QRect to = centredRect(from, centre, kStartScale);
        Animation::animateValue(
            kDuration, 0, 1,
            [top, cp, from, to, dim](double t) {
                if (top)
                    top->setGeometry(lerp(from, to, t));
                if (cp)
                    cp->setDim(dim * (1 - t));
            },
            done);
    } else if (fullScreen) {
        const QRect to = from.translated(0, c->height());
        Animation::animateValue(
            kDuration, 0, 1,
            [top, cp, from, to, dim](double t) {
                if (top)
                    top->setGeometry(lerp(from, to, t));
                if (cp)
                    cp->setDim(dim * (1 - t));
            },
            done);
    } else {
        // Replaces any effect still on the container. It is not taken off afterwards, as the
        // container itself is deleted at the end.
        auto* effect = new QGraphicsOpacityEffect(c);
        effect->setOpacity(1);
        c->setGraphicsEffect(effect);
        Animation::animateValue(
            kDuration, 1, 0,
            [cp](double a) {
                if (cp)
                    if (auto* e = qobject_cast<QGraphicsOpacityEffect*>(cp->graphicsEffect()))
                        e->setOpacity(a);
            },
            done);
    }
    return true;
}

// Takes the top entry off all four lists, and does nothing, not even the completion, when no panel
// is left. The completion comes last, so it finds the lists consistent and may add another panel.
void OverlayController::finishRemoveWithBlock(const Completion& completion)
{
    if (m_views.isEmpty())
        return;
    QPointer<QWidget> v = m_views.takeLast();
    VC::Ptr vc = m_vcs.isEmpty() ? nullptr : m_vcs.takeLast();
    if (vc) {
        // The screen hears of its disappearance while its view is still in place.
        vc->beginAppearanceTransition(false, false);
        vc->endAppearanceTransition();
    }
    if (v) {
        v->hide();
        // Detached before the container goes, which would otherwise delete the screen's view along
        // with its other children.
        v->setParent(nullptr);
    }
    if (!m_containers.isEmpty()) {
        QPointer<QWidget> c = m_containers.takeLast();
        if (c) {
            c->hide();
            // Deferred to the event loop, so a container or child still handling an event is not
            // destroyed under it.
            c->deleteLater();
        }
    }
    if (!m_anchors.isEmpty())
        m_anchors.removeLast();
    if (completion)
        completion();
}

// Closes the top panel, whichever container was pressed.
void OverlayController::overlayTapped()
{
    if (m_vcs.isEmpty())
        return;
    removeOverlayViewController(m_vcs.last().get(), true);
}

// Runs once for every container that follows a resize, and goes over all panels each time. A view
// not loaded yet is left alone and not created.
void OverlayController::rotated()
{
    for (const auto& vc : m_vcs) {
        if (QWidget* v = vc->viewIfLoaded())
            if (v->layout())
                v->layout()->activate();
        if (auto* nav = dynamic_cast<platform::NavigationController*>(vc.get()))
            if (QWidget* bar = nav->navigationBar())
                bar->adjustSize();
    }
}

void OverlayController::setTopOffset(double offset)
{
    if (offset == m_topOffset)
        return;
    m_topOffset = offset;
    for (const auto& c : m_containers) {
        if (!c || !c->parentWidget())
            continue;
        // Computed from the host's full rectangle and not from the present frame, so successive
        // offsets replace each other and do not add up.
        QRect r = c->parentWidget()->rect();
        r.setTop(r.top() + int(std::lround(offset)));
        c->setGeometry(r);
    }
}

// Without a screen or a presenter nothing happens. The completion is called only through the
// dismissed block, so only for a BaseViewController.
void OverlayController::presentViewController(const VC::Ptr& vc, VC* from, const platform::BarButtonItem::Ptr& anchor,
                                              std::function<void(VC*, bool)> completion)
{
    if (!vc || !from)
        return;
    const QSizeF preferred = ViewControllerExtensions::preferredSize(*vc);
    auto nav = ViewController::create<platform::NavigationController>(vc);
    // The navigation controller is what gets presented, so it has to carry the screen's preferred
    // size.
    ViewControllerExtensions::setPreferredSize(*nav, preferred);
    if (auto* base = dynamic_cast<BaseViewController*>(vc.get())) {
        // The screen stores this block, and a weak reference keeps the block from holding the
        // navigation controller alive.
        std::weak_ptr<VC> weakNav = nav;
        base->setDismissed([weakNav, completion](BaseViewController& screen, bool cancelled) {
            if (VC::Ptr n = weakNav.lock())
                n->dismissViewController(true);
            if (completion)
                completion(&screen, cancelled);
        });
    }
    // Both sides must be above zero; otherwise the presentation style is left as it is.
    if (anchor && preferred.width() > 0 && preferred.height() > 0) {
        nav->setModalPresentationStyle(platform::ModalPresentationStyle::Popover);
        if (auto* pc = nav->popoverPresentationController()) {
            pc->setBarButtonItem(anchor);
            pc->setSourceView(from->view());
        }
    }
    from->presentViewController(nav, true);
}

} // namespace inkora
