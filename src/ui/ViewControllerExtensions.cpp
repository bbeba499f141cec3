/*
 * Gives screens shared behaviour through static functions that take the screen as an argument.
 * What a screen answers for itself is reached through hooks(), a cast to ScreenHooks; a screen
 * without that interface gets a fallback value or no call at all. setupTheme reads the shared
 * background brush at the moment it runs, so a brush set later does not reach a screen that is
 * already themed.
 */
#include "ui/ViewControllerExtensions.h"

#include "settings/AppearanceProxies.h"

#include "platform/device/DeviceProfile.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/ViewHelpers.h"

#include <QAbstractScrollArea>
#include <QWidget>

namespace inkora {

using platform::BarButtonItem;
using platform::ViewController;

namespace {

// Hands out a reference to the stored brush, so the setter and the getter work on the same value
// as the appearance proxies.
std::optional<QBrush>& background()
{
    return appearanceProxies().screenBackground;
}

bool systemAtLeast8()
{
    // Only the part before the first dot counts: "8.1" gives 8 and passes, "7.1.2" gives 7 and
    // does not. An empty or non-numeric version converts to 0 and fails too.
    const QString v = platform::DeviceProfile::current().systemVersion;
    return v.section(QLatin1Char('.'), 0, 0).toInt() >= 8;
}

} // namespace

// ScreenHooks is not a base of ViewController, so this is a cast across the object's bases that
// needs its run-time type. It gives null when the screen does not implement the hooks, and callers
// have to test for that.
ScreenHooks* ViewControllerExtensions::hooks(ViewController& vc)
{
    return dynamic_cast<ScreenHooks*>(&vc);
}

const ScreenHooks* ViewControllerExtensions::hooks(const ViewController& vc)
{
    return dynamic_cast<const ScreenHooks*>(&vc);
}

void ViewControllerExtensions::addCancelButton(ViewController& vc)
{
    // The handler is stored in an item that the screen's navigation item holds. A guarded pointer
    // does not own the screen, and a tap that arrives after the screen is gone does nothing.
    QPointer<ViewController> weak(&vc);
    auto item = BarButtonItem::withSystemItem(BarButtonItem::SystemItem::Cancel, [weak](BarButtonItem&) {
        if (weak)
            if (auto* h = hooks(*weak))
                h->cancelTapped();
    });
    vc.navigationItem().setLeftBarButtonItem(item);
}

BarButtonItem::Ptr ViewControllerExtensions::addDoneButton(ViewController& vc)
{
    QPointer<ViewController> weak(&vc);
    auto item = BarButtonItem::withSystemItem(BarButtonItem::SystemItem::Done, [weak](BarButtonItem&) {
        if (weak)
            if (auto* h = hooks(*weak))
                h->doneTapped();
    });
    vc.navigationItem().setRightBarButtonItem(item);
    return item;
}

BarButtonItem::Ptr ViewControllerExtensions::addDoneButtonWithTitle(ViewController& vc, const QString& title)
{
    QPointer<ViewController> weak(&vc);
    auto item = BarButtonItem::withTitle(title, BarButtonItem::Style::Done, [weak](BarButtonItem&) {
        if (weak)
            if (auto* h = hooks(*weak))
                h->doneTapped();
    });
    vc.navigationItem().setRightBarButtonItem(item);
    return item;
}

void ViewControllerExtensions::setScreenBackground(std::optional<QBrush> brush)
{
    background() = std::move(brush);
}

std::optional<QBrush> ViewControllerExtensions::screenBackground()
{
    return background();
}

void ViewControllerExtensions::setupTheme(ViewController& vc)
{
    // The table and the view's palette are changed below, so the screen's view has to be loaded
    // first.
    vc.loadViewIfNeeded();
    ScreenHooks* h = hooks(vc);
    if (QAbstractScrollArea* table = h ? h->themedTableView() : nullptr) {
        // A plain background in place of the table's own, no scroll indicators.
        if (QWidget* vp = table->viewport())
            vp->setAutoFillBackground(false);
        if (h->isPlainTableStyle())
            h->setTableFooterSpacer(QSize(1, 20));
        table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    // A view that is not opaque is left alone, so what lies behind it stays visible. For an opaque
    // one, auto-fill goes with the palette change, because a child widget does not paint its
    // Window brush without it.
    if (QWidget* v = vc.view(); v && platform::view::isOpaque(v)) {
        QPalette p = v->palette();
        p.setBrush(QPalette::Window, background().value_or(QBrush(Qt::black)));
        v->setPalette(p);
        v->setAutoFillBackground(true);
    }
    vc.setEdgesForExtendedLayout(0);
    vc.setExtendedLayoutIncludesOpaqueBars(false);
    vc.setAutomaticallyAdjustsScrollViewInsets(false);
}

QString ViewControllerExtensions::analyticsDescription(const ViewController& vc)
{
    if (const ScreenHooks* h = hooks(vc)) {
        QString d = h->analyticsDescription();
        if (!d.isEmpty())
            return d;
    }
    return vc.className();
}

void ViewControllerExtensions::trackPageView(ViewController& vc)
{
    platform::NotificationCenter::defaultCenter().post(QString::fromLatin1(kPageViewNotification), &vc,
                                                       {{QStringLiteral("object"), analyticsDescription(vc)}});
}

void ViewControllerExtensions::dismissKeyboard(ViewController& vc)
{
    // Uses viewIfLoaded so that dismissing the keyboard does not load a view just to search it; a
    // null view ends the search at once.
    findFirstResponderAndResign(vc.viewIfLoaded());
}

// Searches depth first and tests a view before its children, so a parent wins over its descendants
// and an earlier child over a later one.
QWidget* ViewControllerExtensions::findFirstResponder(QWidget* view)
{
    if (!view)
        return nullptr;
    if (platform::view::isFirstResponder(view))
        return view;
    for (QObject* c : view->children())
        if (auto* w = qobject_cast<QWidget*>(c))
            if (QWidget* found = findFirstResponder(w))
                return found;
    return nullptr;
}

void ViewControllerExtensions::findFirstResponderAndResign(QWidget* view)
{
    // A web view is skipped together with everything inside it, so focus within a page is left as
    // it is. findFirstResponder has no such exception and does descend into web views.
    if (!view || platform::view::isWebView(view))
        return;
    if (platform::view::isFirstResponder(view)) {
        platform::view::resignFirstResponder(view);
        return;
    }
    // There is no result to stop on, so the siblings after a view that has resigned are still
    // visited.
    for (QObject* c : view->children())
        if (auto* w = qobject_cast<QWidget*>(c))
            findFirstResponderAndResign(w);
}

bool ViewControllerExtensions::cancelByDefault(const ViewController& vc)
{
    const ScreenHooks* h = hooks(vc);
    return h && h->cancelByDefault();
}

void ViewControllerExtensions::firstWillAppear(ViewController& vc)
{
    if (ScreenHooks* h = hooks(vc))
        h->firstWillAppear();
}

void ViewControllerExtensions::firstDidAppear(ViewController& vc)
{
    if (ScreenHooks* h = hooks(vc))
        h->firstDidAppear();
}

// Being presented means that the presenter names exactly this controller as the one it presents. A
// screen inside a navigation controller also counts as modal when that controller was presented,
// even if the screen is not the first on its stack.
bool ViewControllerExtensions::isModal(const ViewController& vc)
{
    if (ViewController* p = vc.presentingViewController(); p && p->presentedViewController() == &vc)
        return true;
    if (platform::NavigationController* nav = vc.navigationController())
        if (ViewController* p = nav->presentingViewController(); p && p->presentedViewController() == nav)
            return true;
    // There are no tab bar controllers in this program.
    return false;
}

void ViewControllerExtensions::setPreferredSize(ViewController& vc, const QSizeF& size)
{
    vc.setPreferredContentSize(size);
}

QSizeF ViewControllerExtensions::preferredSize(const ViewController& vc)
{
    return vc.preferredContentSize();
}

void ViewControllerExtensions::applyPopoverWithAnchor(ViewController& vc, const platform::Anchor& anchor,
                                                      platform::PopoverPresentationDelegate* delegate)
{
    if (!systemAtLeast8() || vc.modalPresentationStyle() != platform::ModalPresentationStyle::Popover)
        return;
    QWidget* v = vc.view();
    platform::view::setBorder(v, 1, Qt::gray);
    platform::view::setCornerRadius(v, 12);
    platform::PopoverPresentationController* pc = vc.popoverPresentationController();
    pc->setDelegate(delegate);
    pc->setBackgroundColor(QColor(Qt::transparent));
    switch (anchor.kind()) {
    case platform::Anchor::Kind::BarButtonItem:
        pc->setBarButtonItem(anchor.barButtonItem());
        break;
    case platform::Anchor::Kind::Dictionary:
        // A dictionary without a rectangle gives an empty one at the source view's origin.
        pc->setSourceRect(anchor.dictionaryRect().value_or(QRectF()));
        pc->setSourceView(anchor.dictionaryView());
        break;
    case platform::Anchor::Kind::View:
        // geometry() is measured in the parent's coordinates, so the parent has to be the source
        // view. A view at (40, 10) in its parent gives a source rectangle at (40, 10) there; with
        // the view itself as source, its position would be counted twice.
        pc->setSourceRect(QRectF(anchor.view()->geometry()));
        pc->setSourceView(anchor.view()->parentWidget());
        break;
    // Any other kind sets no source, but the border, corners, delegate and background above have
    // been applied by then.
    default:
        break;
    }
}

bool ViewControllerExtensions::disablesAutomaticKeyboardDismissal(const platform::NavigationController& nav)
{
    return nav.disablesAutomaticKeyboardDismissal();
}

} // namespace inkora
