/*
 * Keeps a stack of screens and shows the last one between a navigation bar and a toolbar. Pushes,
 * pops and setViewControllers() first change m_stack and then call show(), which swaps the two
 * views, refills the bars and slides the views when asked to animate on screen. Its completion
 * detaches the old view, closes the appearance calls and runs the caller's callback, which takes a
 * dropped screen from its parent. Until the view is loaded no widget is touched, and loadView()
 * later attaches whatever is on top.
 */
#include "platform/uikit/NavigationController.h"

#include "platform/foundation/Strings.h"
#include "platform/uikit/ViewHelpers.h"

#include <QEvent>
#include <QVBoxLayout>

namespace inkora::platform {

NavigationController::NavigationController(const ViewController::Ptr& root, BarFactory navigationBar)
    : m_barFactory(std::move(navigationBar))
{
    // The root's view is not loaded here; loadView() attaches it. Without a root the stack starts
    // empty.
    if (root) {
        addChildViewController(root);
        m_stack.append(root);
        watch(root.get());
    }
}

NavigationController::~NavigationController()
{
    // The body runs before the members are destroyed, so the slide is stopped while the state its
    // completion refers to still exists.
    m_transition.stop(true);
}

NavigationBar* NavigationController::navigationBar()
{
    // The bars are created in loadView(), so asking for one loads the view first.
    loadViewIfNeeded();
    return m_bar;
}

Toolbar* NavigationController::toolbar()
{
    loadViewIfNeeded();
    return m_toolbar;
}

void NavigationController::loadView()
{
    auto* v = new QWidget();
    auto* col = new QVBoxLayout(v);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    m_bar = m_barFactory ? m_barFactory() : nullptr;
    if (!m_bar)
        m_bar = new NavigationBar();
    // This area has no layout of its own: the slide moves its children freely, and layoutContent()
    // sizes the top view by hand. The stretch of 1 below gives it the height the bars leave.
    m_content = new QWidget();
    m_content->setObjectName(QStringLiteral("inkoraNavigationContent"));
    m_toolbar = new Toolbar();
    col->addWidget(m_bar);
    col->addWidget(m_content, 1);
    col->addWidget(m_toolbar);
    // The flags may have been set before the bars existed, so they are applied here.
    m_bar->setVisible(!m_barHidden);
    m_toolbar->setVisible(!m_toolbarHidden);
    m_content->installEventFilter(this);
    setView(v);
    if (ViewController* top = topViewController()) {
        QWidget* tv = top->view();
        tv->setParent(m_content);
        tv->show();
    }
    refreshBars();
}

void NavigationController::viewDidLayoutSubviews()
{
    layoutContent();
}

bool NavigationController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_content && event->type() == QEvent::Resize)
        layoutContent();
    return ViewController::eventFilter(watched, event);
}

void NavigationController::layoutContent()
{
    if (!m_content)
        return;
    // A slide positions both views itself, and setting the geometry midway would make the incoming
    // one jump to its final place. A resize skipped here is made good by the completion in show(),
    // which reads the content rectangle afresh.
    if (m_transition.isRunning())
        return;
    if (ViewController* top = topViewController())
        if (QWidget* tv = top->viewIfLoaded())
            tv->setGeometry(m_content->rect());
}

QList<ViewController*> NavigationController::appearanceChildren() const
{
    // Covered screens are left out, and an empty stack gives an empty list.
    if (ViewController* top = topViewController())
        return {top};
    return {};
}

ViewController* NavigationController::visibleViewController() const
{
    if (presentedViewController())
        return presentedViewController();
    return topViewController();
}

bool NavigationController::disablesAutomaticKeyboardDismissal() const
{
    if (ViewController* top = topViewController())
        return top->disablesAutomaticKeyboardDismissal();
    return ViewController::disablesAutomaticKeyboardDismissal();
}

// Connects a screen's changes to the bars. The handlers first check that the screen is on top, so
// one that is covered or already popped cannot overwrite the bars of another.
void NavigationController::watch(ViewController* vc)
{
    m_watched.removeAll(nullptr);
    // The connections outlast a pop, so a screen pushed again still has them. A second set would
    // refresh the bars twice for one title change.
    if (m_watched.contains(vc))
        return;
    m_watched.append(vc);
    QPointer<NavigationController> self(this);
    // A title or navigation item change touches only the navigation bar: what
    // else was put on the toolbar (an editing mode's tools) stays.
    auto onChange = [self, vc] {
        if (self && self->topViewController() == vc)
            self->refreshBars(false);
    };
    auto onToolbar = [self, vc](bool animated) {
        if (self && self->topViewController() == vc && self->m_toolbar)
            self->m_toolbar->setItems(vc->toolbarItems(), animated);
    };
    connect(vc, &ViewController::titleChanged, this, onChange);
    connect(&vc->navigationItem(), &NavigationItem::changed, this, onChange);
    connect(vc, &ViewController::toolbarItemsChanged, this, onToolbar);
}

void NavigationController::refreshBars(bool toolbarToo)
{
    if (!m_bar)
        return;
    ViewController* top = topViewController();
    // An empty stack clears the navigation bar, so nothing of the last screen stays on it.
    if (!top) {
        m_bar->setContents(QString(), nullptr, {}, {}, nullptr);
        if (toolbarToo)
            m_toolbar->setItems({});
        return;
    }
    const NavigationItem& item = top->navigationItem();
    BarButtonItem::Ptr back;
    if (m_stack.size() > 1 && !item.hidesBackButton()) {
        ViewController* prev = m_stack[m_stack.size() - 2].get();
        QString t = prev->navigationItem().backButtonTitle();
        // The back button is named by the previous screen: its back title, else its item's title,
        // else its own title. An empty name or one over 14 characters becomes "Back"; "Settings"
        // with 8 stays.
        if (t.isEmpty())
            t = prev->navigationItem().title().isEmpty() ? prev->title() : prev->navigationItem().title();
        if (t.isEmpty() || t.size() > 14)
            t = localized(QStringLiteral("Back"));
        QPointer<NavigationController> self(this);
        m_backItem = BarButtonItem::withTitle(t, BarButtonItem::Style::Plain, [self](BarButtonItem&) {
            // A tap during a slide is ignored, so quick double taps do not pop two screens.
            if (self && !self->isTransitioning())
                self->popViewController(true);
        });
        m_backItem->setImage(themeIcon(QStringLiteral("go-previous")));
        back = m_backItem;
    }
    const QString title = item.title().isEmpty() ? top->title() : item.title();
    m_bar->setContents(title, item.titleView(), item.leftBarButtonItems(), item.rightBarButtonItems(), back);
    if (toolbarToo)
        m_toolbar->setItems(top->toolbarItems());
}

void NavigationController::setNavigationBarHidden(bool hidden, bool)
{
    m_barHidden = hidden;
    if (m_bar)
        m_bar->setVisible(!hidden);
}

void NavigationController::setToolbarHidden(bool hidden, bool)
{
    m_toolbarHidden = hidden;
    if (m_toolbar)
        m_toolbar->setVisible(!hidden);
}

// Replaces outgoing with incoming, either of which may be null. The caller has already updated
// m_stack, because refreshBars() reads the new top from it. The after callback runs once the swap
// is complete, or at once when there is no view yet.
void NavigationController::show(ViewController* incoming, ViewController* outgoing, bool animated, bool forward,
                                std::function<void()> after)
{
    // Read once and kept for the completion, so that each begin call below is matched by an end
    // call even if this controller's own appearance changes during the slide.
    const bool visible = appearanceState() == AppearanceState::Appeared;
    if (!isViewLoaded()) {
        if (after)
            after();
        return;
    }
    // A slide still running is stopped before the views are moved again for the new one.
    m_transition.stop(true);
    QWidget* in = incoming ? incoming->view() : nullptr;
    QWidget* out = outgoing ? outgoing->viewIfLoaded() : nullptr;
    if (visible) {
        if (outgoing)
            outgoing->beginAppearanceTransition(false, animated);
        if (incoming)
            incoming->beginAppearanceTransition(true, animated);
    }
    const QRect area = m_content->rect();
    if (in) {
        in->setParent(m_content);
        in->setGeometry(area);
        in->show();
        in->raise();
    }
    refreshBars();
    QPointer<QWidget> inP(in), outP(out);
    QPointer<NavigationController> self(this);
    auto finish = [self, incoming, outgoing, visible, inP, outP, after = std::move(after)](bool) {
        if (!self)
            return;
        // The outgoing view leaves the content area, unless both screens share one view, which
        // must stay shown.
        if (outP && outP != inP) {
            outP->hide();
            outP->setParent(nullptr);
        }
        if (inP)
            inP->setGeometry(self->m_content->rect());
        if (visible) {
            if (outgoing)
                outgoing->endAppearanceTransition();
            if (incoming)
                incoming->endAppearanceTransition();
        }
        if (after)
            after();
    };
    // A slide needs two views and a controller on screen; otherwise the swap is completed
    // immediately.
    if (!animated || !in || !out || !visible) {
        finish(true);
        return;
    }
    // Slide: a push comes in from the right, a pop uncovers the screen below.
    if (!forward)
        out->raise();
    // The covered view travels 0.3 of the width for depth. With w = 400 and t = 0.5, a push has
    // the new view at x = 200 and the old at -60; a pop has the old at 200 and the new at -60,
    // ending at 0.
    const int w = area.width();
    m_transition = Animation::animateValue(
        0.3, 0.0, 1.0,
        [inP, outP, w, forward](double t) {
            if (forward) {
                if (inP)
                    inP->move(int((1.0 - t) * w), 0);
                if (outP)
                    outP->move(int(-0.3 * t * w), 0);
            } else {
                if (outP)
                    outP->move(int(t * w), 0);
                if (inP)
                    inP->move(int(-0.3 * (1.0 - t) * w), 0);
            }
        },
        std::move(finish));
}

void NavigationController::pushViewController(const ViewController::Ptr& vc, bool animated)
{
    // A screen can have one place only: a null one, one already stacked, one with a parent or one
    // being presented is ignored.
    if (!vc || m_stack.contains(vc) || vc->parentViewController() || vc->presentingViewController())
        return;
    ViewController* outgoing = topViewController();
    addChildViewController(vc);
    m_stack.append(vc);
    watch(vc.get());
    show(vc.get(), outgoing, animated, true, {});
}

ViewController::Ptr NavigationController::popViewController(bool animated)
{
    // The root cannot be popped.
    if (m_stack.size() < 2)
        return nullptr;
    ViewController::Ptr popped = m_stack.takeLast();
    ViewController* incoming = topViewController();
    // The callback's copy of popped keeps the screen alive through the slide, even if the caller
    // drops the returned pointer.
    show(incoming, popped.get(), animated, false, [popped] { popped->removeFromParentViewController(); });
    return popped;
}

QList<ViewController::Ptr> NavigationController::popToViewController(ViewController* target, bool animated)
{
    int idx = -1;
    for (int i = 0; i < m_stack.size(); ++i)
        if (m_stack[i].get() == target)
            idx = i;
    // Nothing to do when the target is not stacked or is already on top.
    if (idx < 0 || idx == m_stack.size() - 1)
        return {};
    QList<ViewController::Ptr> popped = m_stack.mid(idx + 1);
    m_stack = m_stack.mid(0, idx + 1);
    ViewController::Ptr outgoing = popped.last();
    // With A, B, C, D stacked and B the target, C and D are popped. C is not on show and leaves
    // its parent at once; D slides out first and leaves in the callback.
    for (int i = 0; i < popped.size() - 1; ++i)
        popped[i]->removeFromParentViewController();
    show(target, outgoing.get(), animated, false, [outgoing] { outgoing->removeFromParentViewController(); });
    return popped;
}

QList<ViewController::Ptr> NavigationController::popToRootViewController(bool animated)
{
    if (m_stack.isEmpty())
        return {};
    return popToViewController(m_stack.first().get(), animated);
}

// Null entries and repeats are skipped, and screens kept from the old stack are not added or
// watched again. Going from A, B, C to A, D adds D, drops B at once and drops C after the swap.
// The slide is always that of a push.
void NavigationController::setViewControllers(const QList<ViewController::Ptr>& vcs, bool animated)
{
    ViewController::Ptr outgoing = m_stack.isEmpty() ? nullptr : m_stack.last();
    QList<ViewController::Ptr> old = m_stack;
    m_stack.clear();
    for (const auto& vc : vcs) {
        if (!vc || m_stack.contains(vc))
            continue;
        if (!old.contains(vc)) {
            addChildViewController(vc);
            watch(vc.get());
        }
        m_stack.append(vc);
    }
    ViewController* incoming = topViewController();
    for (const auto& vc : old)
        if (!m_stack.contains(vc) && vc != outgoing)
            vc->removeFromParentViewController();
    // The same screen stays on top, so no views are swapped, but the back button may have changed.
    // The toolbar keeps what was put on it.
    if (incoming == outgoing.get()) {
        refreshBars(false);
        return;
    }
    // The old top may still be in the new stack further down, and must then keep its parent.
    const bool outgoingGone = outgoing && !m_stack.contains(outgoing);
    show(incoming, outgoing.get(), animated, true, [outgoing, outgoingGone] {
        if (outgoingGone)
            outgoing->removeFromParentViewController();
    });
}

} // namespace inkora::platform
