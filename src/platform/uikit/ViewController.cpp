/*
 * Runs the life of a screen: it creates the view on first use, keeps the tree of child screens,
 * passes appearance changes down that tree and shows another screen above this one in a window
 * overlay. Presenting stores the screen in m_presented and gives the window a PresentationLayer,
 * whose fade callback ends the appearance transitions begun before it. Dismissing begins the
 * opposite transitions, fades the layer out and then takes the view out of it, because the view
 * belongs to the screen and not to the layer.
 */
#include "platform/uikit/ViewController.h"

#include "platform/foundation/Log.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Popover.h"
#include "platform/uikit/ViewHelpers.h"
#include "platform/uikit/Window.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <typeinfo>

namespace inkora::platform {

namespace {

// What Escape does on a presented screen: what its Cancel button does, else its
// Done button; in a navigation stack the front screen's first, then the ones
// below it. False when no such button is there.
bool pressCloseButton(ViewController* vc)
{
    QList<ViewController*> screens{vc};
    if (auto* nav = dynamic_cast<NavigationController*>(vc)) {
        screens.clear();
        const auto stack = nav->viewControllers();
        for (auto it = stack.rbegin(); it != stack.rend(); ++it)
            screens.append(it->get());
    }
    for (ViewController* screen : screens) {
        if (screen->escapeAction) {
            auto action = screen->escapeAction; // may release the screen
            action();
            return true;
        }
        const NavigationItem& item = screen->navigationItem();
        const BarButtonItems buttons = item.leftBarButtonItems() + item.rightBarButtonItems();
        // The kind is the outer loop, so Cancel is looked for among all buttons of a screen before
        // Done, whatever their order in the bar. Disabled buttons are passed over.
        for (const auto kind : {BarButtonItem::SystemItem::Cancel, BarButtonItem::SystemItem::Done})
            for (const BarButtonItem::Ptr& button : buttons)
                if (button && button->systemItem() == kind && button->isEnabled()) {
                    button->trigger();
                    return true;
                }
    }
    return false;
}

} // namespace

// The layer that shows one presented screen in its window.
class PresentationLayer : public OverlayLayer {
public:
    PresentationLayer(ViewController* presenter, ViewController* presented)
        : m_presenter(presenter), m_presented(presented), m_style(presented->modalPresentationStyle())
    {
        // Loads the view if it is not there yet, so viewDidLoad() has run before the layer is
        // added to the window.
        QWidget* v = presented->view();
        switch (m_style) {
        case ModalPresentationStyle::FormSheet:
        case ModalPresentationStyle::PageSheet:
            setDimColor(QColor(0, 0, 0, 90));
            m_sheet = new SheetFrame();
            m_sheet->setContent(v);
            setContent(m_sheet);
            break;
        case ModalPresentationStyle::Popover:
            m_popover = new PopoverFrame();
            if (auto* pc = presented->popoverPresentationController())
                m_popover->setBackgroundColor(pc->backgroundColor());
            m_popover->setContent(v);
            setContent(m_popover);
            break;
        case ModalPresentationStyle::CurrentContext:
        case ModalPresentationStyle::OverCurrentContext:
            // Only the presenter's part of the window is covered; the rest stays usable.
            setContent(v);
            setCatchesOutsidePresses(false);
            break;
        default:
            setContent(v);
            break;
        }
        layoutContent = [this](OverlayLayer& l) { place(l); };
        // Escape closes the screen as its Cancel button would (popovers close
        // as on a press outside, set when presented).
        std::weak_ptr<ViewController> weak = presented->weak_from_this();
        // The screen is held weakly because this callback lives in the screen's own layer. lock()
        // then keeps it alive while the button's action runs, which may dismiss it.
        escapePressed = [weak] {
            if (auto vc = weak.lock())
                pressCloseButton(vc.get());
        };
    }

    ModalPresentationStyle style() const { return m_style; }
    // Only a full-screen presentation makes the presenter disappear and reappear. Under the other
    // styles the presenter gets no appearance calls.
    bool coversPresenter() const { return m_style == ModalPresentationStyle::FullScreen; }

    // Must run before the layer is deleted: a QWidget deletes its children, and the screen still
    // needs its view. The mask is cleared too, or a sheet's rounded clip would stay on the view
    // wherever it is shown next.
    void detachContent()
    {
        if (QWidget* v = m_presented->viewIfLoaded()) {
            v->hide();
            v->setParent(nullptr);
            v->clearMask();
        }
    }

private:
    // A sheet: a rounded, shadowed panel in the middle of the window.
    class SheetFrame : public QWidget {
    public:
        void setContent(QWidget* w)
        {
            m_content = w;
            w->setParent(this);
            w->show();
        }
        void resizeEvent(QResizeEvent*) override { layoutContent(); }
        // Also called straight after a new geometry: a layer not shown yet
        // gets its resize events only when it shows.
        void layoutContent()
        {
            if (!m_content)
                return;
            const QRect inner = rect().adjusted(kShadow, kShadow, -kShadow, -kShadow);
            m_content->setGeometry(inner);
            // A mask is in the widget's own coordinates, so the path starts at 0, 0 and not at the
            // corner of the inner rectangle.
            QPainterPath clip;
            clip.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(inner.size())), 8, 8);
            m_content->setMask(QRegion(clip.toFillPolygon().toPolygon()));
        }
        void paintEvent(QPaintEvent*) override
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            const QRectF inner = QRectF(rect()).adjusted(kShadow, kShadow, -kShadow, -kShadow);
            // Five faint outlines, 3 to 15 wide and moved down by 3, add up to a shadow that is
            // darkest near the edge. The widest reaches 7.5 + 3 = 10.5 below the panel, within the
            // margin of 14. The panel is painted last and hides what falls inside it.
            for (int i = 1; i <= 5; ++i) {
                p.setPen(QPen(QColor(0, 0, 0, 16), i * 3.0));
                p.drawRoundedRect(inner.translated(0, 3), 8, 8);
            }
            p.setPen(Qt::NoPen);
            p.setBrush(palette().color(QPalette::Window));
            p.drawRoundedRect(inner, 8, 8);
        }
        static constexpr int kShadow = 14;

    private:
        QPointer<QWidget> m_content;
    };

    void place(OverlayLayer& l)
    {
        const QRect all = l.rect();
        switch (m_style) {
        case ModalPresentationStyle::FormSheet:
        case ModalPresentationStyle::PageSheet: {
            QSizeF want = m_presented->preferredContentSize();
            if (!(want.width() > 0 && want.height() > 0))
                want = m_style == ModalPresentationStyle::PageSheet ? QSizeF(768, all.height() - 40) : QSizeF(540, 620);
            // Leaves at least 20 free on each side of the content: in a layer 500 wide, the
            // default width of 540 shrinks to 460.
            const int w = std::min<int>(std::lround(want.width()), all.width() - 40);
            const int h = std::min<int>(std::lround(want.height()), all.height() - 40);
            // The frame is larger than the content by the shadow margin on every side, so content
            // of 540 by 620 gets a frame of 568 by 648. layoutContent() takes the margin off
            // again.
            QRect r(0, 0, w + 2 * SheetFrame::kShadow, h + 2 * SheetFrame::kShadow);
            r.moveCenter(all.center());
            m_sheet->setGeometry(r);
            m_sheet->layoutContent();
            break;
        }
        case ModalPresentationStyle::Popover: {
            auto* pc = m_presented->popoverPresentationController();
            QSizeF size = m_presented->preferredContentSize();
            if (!(size.width() > 0 && size.height() > 0))
                size = QSizeF(320, 480);
            std::optional<QRectF> anchor = pc ? pc->anchorRectIn(&l) : std::nullopt;
            PopoverPlacement placement;
            if (anchor) {
                placement = placePopover(*anchor, size, QRectF(all), pc->permittedArrowDirections());
            } else {
                // With nothing to point at, the popover is centred in the layer and its tip lies
                // in the middle of the body.
                placement.body = QRectF(QPointF(all.center()) - QPointF(size.width() / 2, size.height() / 2), size);
                placement.arrow = PopoverArrowUnknown;
                placement.tip = placement.body.center();
            }
            if (pc)
                pc->setPlacement(placement);
            m_popover->applyPlacement(placement);
            break;
        }
        case ModalPresentationStyle::CurrentContext:
        case ModalPresentationStyle::OverCurrentContext: {
            QWidget* pv = m_presenter ? m_presenter->viewIfLoaded() : nullptr;
            // The whole layer is the fallback when the presenter has no view to measure.
            QRect r = all;
            if (pv && parentWidget())
                r = view::convertRect(QRectF(pv->rect()), pv, &l).toRect();
            if (content())
                content()->setGeometry(r);
            break;
        }
        default:
            if (content())
                content()->setGeometry(all);
            break;
        }
    }

    ViewController* m_presenter;
    ViewController* m_presented;
    ModalPresentationStyle m_style;
    SheetFrame* m_sheet = nullptr;
    PopoverFrame* m_popover = nullptr;
};

ViewController::ViewController() = default;

ViewController::~ViewController()
{
    // Others may still own the presented screen, so its view is taken out of the layer and its
    // back pointer cleared before this reference is dropped.
    if (m_presented) {
        if (m_presented->m_layer) {
            static_cast<PresentationLayer*>(m_presented->m_layer.data())->detachContent();
            delete m_presented->m_layer.data();
        }
        m_presented->m_presenting = nullptr;
        m_presented.reset();
    }
    if (m_layer) {
        static_cast<PresentationLayer*>(m_layer.data())->detachContent();
        delete m_layer.data();
    }
    if (m_presenting && m_presenting->m_presented.get() == this)
        m_presenting->m_presented.reset();
    for (const auto& c : m_children) {
        c->m_parent = nullptr;
        // A child may outlive this screen through another owner. Its view is unparented so that
        // deleting m_view below does not delete it as well.
        if (QWidget* v = c->viewIfLoaded())
            if (m_view && m_view->isAncestorOf(v))
                v->setParent(nullptr);
    }
    m_children.clear();
    if (m_view) {
        // The filter goes first, so events sent while the view is being deleted no longer reach
        // this object.
        m_view->removeEventFilter(this);
        delete m_view.data();
    }
}

// Calls willRelease() while the object is still whole; by the time ~ViewController() runs, the
// derived parts are already destroyed.
void ViewController::release(ViewController* vc)
{
    vc->willRelease();
    delete vc;
}

QWidget* ViewController::view()
{
    // m_loadingView stops recursion: a loadView() that calls view() gets whatever is set so far,
    // possibly null, instead of loading again. The flag is cleared before viewDidLoad(), which can
    // therefore use view() as usual.
    if (!m_view && !m_loadingView) {
        m_loadingView = true;
        loadView();
        // Covers a loadView() that sets no view, so viewDidLoad() still finds one.
        if (!m_view)
            setView(new QWidget());
        m_loadingView = false;
        viewDidLoad();
    }
    return m_view;
}

void ViewController::loadView()
{
    setView(new QWidget());
}

// The replaced view is neither deleted nor unparented here; the screen only stops watching it.
void ViewController::setView(QWidget* v)
{
    if (m_view == v)
        return;
    if (m_view)
        m_view->removeEventFilter(this);
    m_view = v;
    if (v) {
        v->installEventFilter(this);
        v->setAutoFillBackground(true);
    }
}

bool ViewController::eventFilter(QObject* watched, QEvent* event)
{
    // Qt calls event filters before the widget's own handler, so viewDidLayoutSubviews() sees the
    // new size but runs ahead of the view's resizeEvent().
    if (watched == m_view && event->type() == QEvent::Resize)
        viewDidLayoutSubviews();
    return QObject::eventFilter(watched, event);
}

bool ViewController::isViewInWindow() const
{
    return m_view && Window::windowOf(m_view) != nullptr;
}

void ViewController::setTitle(const QString& title)
{
    if (title == m_title)
        return;
    m_title = title;
    emit titleChanged();
}

void ViewController::setToolbarItems(const BarButtonItems& items, bool animated)
{
    m_toolbarItems = items;
    emit toolbarItemsChanged(animated);
}

void ViewController::setPreferredContentSize(const QSizeF& size)
{
    if (size == m_preferredContentSize)
        return;
    m_preferredContentSize = size;
    emit preferredContentSizeChanged();
    // m_layer is set only while the screen is presented, when a new preferred size can change the
    // place of its sheet or popover.
    if (m_layer)
        m_layer->relayout();
}

// Null unless the style is Popover, so set the style before asking. The controller is made on the
// first call and kept for later ones.
PopoverPresentationController* ViewController::popoverPresentationController()
{
    if (m_style != ModalPresentationStyle::Popover)
        return nullptr;
    if (!m_popover)
        m_popover = std::make_unique<PopoverPresentationController>(this);
    return m_popover.get();
}

// Finds the nearest navigation controller above this screen. The walk follows m_parent and not
// m_presenting, so it does not cross from a presented screen to its presenter.
NavigationController* ViewController::navigationController() const
{
    for (ViewController* p = m_parent; p; p = p->m_parent)
        if (auto* nav = dynamic_cast<NavigationController*>(p))
            return nav;
    return nullptr;
}

// Links the screens only: placing the child's view and sending appearance calls is left to the
// caller. A child of another parent leaves that one first, so it is never in two lists.
void ViewController::addChildViewController(const Ptr& child)
{
    if (!child || child.get() == this || child->m_parent == this)
        return;
    if (child->m_parent)
        child->removeFromParentViewController();
    child->m_parent = this;
    m_children.append(child);
}

void ViewController::removeFromParentViewController()
{
    ViewController* p = m_parent;
    if (!p)
        return;
    m_parent = nullptr;
    Ptr keep; // released after the list no longer holds it
    for (int i = 0; i < p->m_children.size(); ++i)
        if (p->m_children[i].get() == this) {
            keep = p->m_children.takeAt(i);
            break;
        }
}

QList<ViewController*> ViewController::appearanceChildren() const
{
    QList<ViewController*> out;
    for (const auto& c : m_children)
        out.append(c.get());
    return out;
}

// A repeated call in the same direction is dropped, so the will-callbacks run once per change. The
// opposite direction is accepted halfway: Appearing can turn into Disappearing, and the end call
// then reports only viewDidDisappear().
void ViewController::beginAppearanceTransition(bool appearing, bool animated)
{
    if (appearing) {
        if (m_appearance == AppearanceState::Appeared || m_appearance == AppearanceState::Appearing)
            return;
        loadViewIfNeeded();
        m_appearance = AppearanceState::Appearing;
        m_pendingAnimated = animated;
        viewWillAppear(animated);
    } else {
        if (m_appearance == AppearanceState::Disappeared || m_appearance == AppearanceState::Disappearing)
            return;
        m_appearance = AppearanceState::Disappearing;
        m_pendingAnimated = animated;
        viewWillDisappear(animated);
    }
    // Children follow after this screen's own callback, and each checks its own state, so one that
    // is already there is skipped.
    for (ViewController* c : appearanceChildren())
        c->beginAppearanceTransition(appearing, animated);
}

// Finishes whichever transition is open, with the animated flag that the begin call stored. With
// none open it returns before reaching the children.
void ViewController::endAppearanceTransition()
{
    if (m_appearance == AppearanceState::Appearing) {
        m_appearance = AppearanceState::Appeared;
        viewDidAppear(m_pendingAnimated);
    } else if (m_appearance == AppearanceState::Disappearing) {
        m_appearance = AppearanceState::Disappeared;
        viewDidDisappear(m_pendingAnimated);
    } else {
        return;
    }
    for (ViewController* c : appearanceChildren())
        c->endAppearanceTransition();
}

bool ViewController::disablesAutomaticKeyboardDismissal() const
{
    return m_style == ModalPresentationStyle::FormSheet;
}

// Uses the runtime type, so a derived screen reports its own class. Only the part after the last
// "::" is kept: inkora::platform::ViewController becomes ViewController. If demangling fails, the
// mangled name is used.
QString ViewController::className() const
{
    const char* mangled = typeid(*this).name();
    int status = 0;
    char* dem = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    QString name = QString::fromLatin1(status == 0 && dem ? dem : mangled);
    // __cxa_demangle allocates its result with malloc, so it is the caller's to free; free()
    // accepts null after a failure.
    std::free(dem);
    const int cut = name.lastIndexOf(QLatin1String("::"));
    return cut >= 0 ? name.mid(cut + 2) : name;
}

// True means that the presentation has started; completion runs later, when the fade is done. On
// false no link or state has been changed and completion is not called.
bool ViewController::presentViewController(const Ptr& vc, bool animated, Completion completion)
{
    if (!vc || vc.get() == this)
        return false;
    if (m_presented) {
        INKORA_LOG(QStringLiteral("%1 already presents %2; %3 not presented")
                       .arg(className(), m_presented->className(), vc->className()));
        return false;
    }
    // A screen can be in one place at a time: one that is already presented or is a child of
    // another screen is refused.
    if (vc->m_presenting || vc->m_parent || vc->m_layer)
        return false;
    Window* window = Window::windowOf(m_view);
    if (!window) {
        INKORA_LOG(QStringLiteral("%1 is in no window; %2 not presented").arg(className(), vc->className()));
        return false;
    }
    m_presented = vc;
    vc->m_presenting = this;
    vc->m_beingPresented = true;
    auto* layer = new PresentationLayer(this, vc.get());
    vc->m_layer = layer;
    const bool covers = layer->coversPresenter();
    QPointer<ViewController> self(this);
    if (layer->style() == ModalPresentationStyle::Popover) {
        std::weak_ptr<ViewController> weak = vc;
        // A press outside asks the delegate first and tells it once the popover is gone; a plain
        // dismissViewController() does neither. The weak pointer keeps the layer's callback from
        // owning the screen it shows.
        layer->outsidePressed = [self, weak] {
            Ptr vc = weak.lock();
            if (!vc)
                return;
            auto* pc = vc->popoverPresentationController();
            auto* d = pc ? pc->delegate() : nullptr;
            if (d && !d->popoverPresentationControllerShouldDismissPopover(*pc))
                return;
            // The delegate's answer runs other code, after which the presenter may be gone or may
            // present something else.
            if (!self || self->m_presented != vc)
                return;
            self->dismissPresented(true, [vc, d] {
                if (auto* pc2 = vc->popoverPresentationController())
                    if (d)
                        d->popoverPresentationControllerDidDismissPopover(*pc2);
            });
        };
        // Replaces the Cancel button handler that the layer's constructor installed.
        layer->escapePressed = layer->outsidePressed;
    }
    // The screen gets its final size first: what it builds on appearing is
    // built once, at that size.
    window->fitOverlay(layer);
    vc->beginAppearanceTransition(true, animated);
    if (covers)
        beginAppearanceTransition(false, animated);
    window->addOverlay(layer);
    layer->setFocus();
    // The callback owns vc, so the screen lasts until the fade is done. The presenter is only
    // watched, since it may be destroyed in the meantime.
    layer->fade(true, animated, [self, vc, covers, completion = std::move(completion)] {
        vc->m_beingPresented = false;
        vc->endAppearanceTransition();
        if (covers && self)
            self->endAppearanceTransition();
        if (completion)
            completion();
    });
    return true;
}

// The order decides which screen closes. One that presents another dismisses that one and stays; a
// presented one asks its presenter to close it; a child passes the call up, so a screen inside a
// presented container closes the whole container. If none applies, nothing happens and completion
// is not called.
void ViewController::dismissViewController(bool animated, Completion completion)
{
    auto keep = weak_from_this().lock(); // the dismissal may release this screen
    if (m_presented) {
        dismissPresented(animated, std::move(completion));
        return;
    }
    if (m_presenting) {
        m_presenting->dismissPresented(animated, std::move(completion));
        return;
    }
    if (m_parent)
        m_parent->dismissViewController(animated, std::move(completion));
}

void ViewController::dismissPresented(bool animated, Completion completion)
{
    Ptr vc = m_presented;
    // A second call during the fade is dropped together with its completion.
    if (!vc || vc->m_beingDismissed)
        return;
    // Screens stacked higher go first and without animation: if A presents B and B presents C,
    // dismissing B from A starts with C.
    if (vc->m_presented)
        vc->dismissPresented(false, {});
    vc->m_beingDismissed = true;
    auto* layer = static_cast<PresentationLayer*>(vc->m_layer.data());
    const bool covers = layer && layer->coversPresenter();
    vc->beginAppearanceTransition(false, animated);
    if (covers)
        beginAppearanceTransition(true, animated);
    QPointer<ViewController> self(this);
    auto finish = [self, vc, covers, completion = std::move(completion)]() mutable {
        if (auto* l = static_cast<PresentationLayer*>(vc->m_layer.data())) {
            l->detachContent();
            l->retire();
        }
        // The links are cleared before the appearance callbacks and the completion, so code in
        // those can already present again; presentViewController() refuses while any of them is
        // set.
        vc->m_layer = nullptr;
        vc->m_beingDismissed = false;
        vc->m_presenting = nullptr;
        if (self && self->m_presented == vc)
            self->m_presented.reset();
        vc->endAppearanceTransition();
        if (covers && self)
            self->endAppearanceTransition();
        if (completion)
            completion();
        vc.reset(); // may be the last owner: the screen reports its release here
    };
    // With no layer left there is nothing to fade, but the same steps must still run to clear the
    // links and end the transition.
    if (layer)
        layer->fade(false, animated, std::move(finish));
    else
        finish();
}

} // namespace inkora::platform
