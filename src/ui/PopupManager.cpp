/*
 * Puts up and takes down modal screens, popovers, action sheets, alerts, toasts and one overlay
 * view through a single shared manager. Popovers, sheets and alerts have a record in m_containers
 * that pairs the popup with its answer block; a reported dismissal takes the record out and runs
 * the block. Modal screens sit on the m_modals stack, and requests made during an animated change
 * wait in m_modalBlocks until finishTransition starts the next. dismissPopupsAnimated clears the
 * way before a new modal, popover, sheet or overlay appears. Messages and errors raised on another
 * thread are passed to the main thread, where the alert is made.
 */
#include "ui/PopupManager.h"

#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/media/ExternalOpener.h"
#include "platform/media/LocalNotifications.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/ViewHelpers.h"
#include "platform/uikit/Window.h"
#include "base/Analytics.h"
#ifndef INKORA_EXTENSION
#include "ui/InternetRequired.h"
#endif
#include "settings/AppConstants.h"
#include "settings/EditionSettings.h"
#include "base/DeviceHardware.h"
#include "ui/ToastView.h"
#include "ui/TransparentViews.h"
#include "ui/ViewControllerExtensions.h"

#include <QApplication>

#include <algorithm>
#include <mutex>

namespace inkora {

namespace {

// The application's constants table is the application's own; the photo-editing
// program reads the address from the edition settings.
QString appSupportEmail()
{
#ifdef INKORA_EXTENSION
    return EditionSettings::current().product.supportEmail;
#else
    return AppConstants::appSupportEmail();
#endif
}

} // namespace

using platform::ActionSheet;
using platform::AlertView;
using platform::Dispatch;
using platform::PopoverController;
using platform::ViewController;

namespace {

// Keys are read as Latin-1, so they must not hold UTF-8 text. Button titles are compared with the
// result of this call, which means a caller has to pass the localized "Cancel" or "Delete" for it
// to be recognised.
QString L(const char* key)
{
    return platform::localized(QString::fromLatin1(key));
}

// The popups' own delay before they appear and before their blocks run.
constexpr double kPopupDelay = 0.1;

// Guards m_supportEmail and m_formatError, which error reporting may read on a thread other than
// the main one. The mutex is not recursive: code holding it must not call supportEmail() or run a
// caller's block.
std::mutex& settingsLock()
{
    static std::mutex m;
    return m;
}

// An empty factory is the starting state; playYoutubeVideo then hands the address to the external
// opener. The function-local static is built on first use, so a factory may be set at any point of
// start-up.
PopupManager::VideoScreenFactory& videoFactory()
{
    static PopupManager::VideoScreenFactory f;
    return f;
}

// The widget under which showPopover looks for the focused field. Without a main window the first
// top-level widget stands in, and with no widgets the result is null.
QWidget* firstWindowHost()
{
    if (platform::Window* w = platform::Window::mainWindow())
        return w->host();
    const auto tops = QApplication::topLevelWidgets();
    return tops.isEmpty() ? nullptr : tops.first();
}

} // namespace

// --- the manager ---------------------------------------------------------------

const QString PopupManager::kLoginFailureReasonKey = QStringLiteral("com.facebook.sdk:ErrorLoginFailedReason");
// The two texts that isCancelError accepts under kLoginFailureReasonKey as a login the user gave
// up; other reasons are reported as errors.
const QString PopupManager::kInlineLoginCancelled = QStringLiteral("com.facebook.sdk:InlineLoginCancelled");
const QString PopupManager::kSystemLoginCancelled = QStringLiteral("com.facebook.sdk:SystemLoginCancelled");

namespace {
// Set once the manager exists, so that resetForTesting can tell whether there is anything to reset
// without creating the manager by asking.
PopupManager* g_sharedPopupManager = nullptr;
} // namespace

// The first call builds a widget in the constructor, so it has to come on the main thread after
// the QApplication exists. The manager is allocated once and not deleted here; the static's
// initialiser runs a single time even when threads race for it.
PopupManager& PopupManager::sharedInstance()
{
    // The mail delegate's shared object is created before the manager, on the same first call.
    static PopupManager* instance = [] {
        (void)MFMailDelegate::sharedInstance();
        return g_sharedPopupManager = new PopupManager();
    }();
    return *instance;
}

// The overlay starts hidden and without a parent. It is attached to a screen by
// setRootViewController, or by addOverlayWithView when the first view is added.
PopupManager::PopupManager()
{
    m_overlay = new OverlayView();
    m_overlay->hide();
}

// Does nothing when no manager was made yet, so a test that never touched popups does not create
// one here.
void PopupManager::resetForTesting()
{
    PopupManager* pm = g_sharedPopupManager;
    if (!pm)
        return;
    pm->reset();
}

// Drops state without closing anything: screens and popups are released, not dismissed, and their
// blocks do not run. A delayed presentation still pending finds its screen missing from m_modals
// and gives up.
void PopupManager::reset()
{
    m_rootStrong.reset();
    m_modals.clear();
    m_modalBlocks.clear();
    m_transition = false;
    m_containers.clear();
    m_docMenu.reset();
    // The overlay goes with a window that was closed; a new one is made as at
    // the start.
    if (!m_overlay)
        m_overlay = new OverlayView();
    m_overlay->hide();
    m_supportEmail.clear();
    m_disableLocalNotifications = false;
    m_showSupport = nullptr;
    m_formatError = nullptr;
}

// A root set by setRootViewController wins over the main window's. The result is null when there
// is neither, and callers here check for that.
ViewController::Ptr PopupManager::rootViewController() const
{
    if (m_rootStrong)
        return m_rootStrong;
    if (platform::Window* w = platform::Window::mainWindow())
        return w->rootViewController();
    return nullptr;
}

// Holds the root strongly and moves the overlay onto its view. Passing null detaches the overlay
// and makes rootViewController() fall back to the main window's root.
void PopupManager::setRootViewController(const VC::Ptr& vc)
{
    m_rootStrong = vc;
    if (!m_overlay)
        m_overlay = new OverlayView();
    m_overlay->attachTo(vc ? vc->view() : nullptr);
}

// True for a screen on the stack and for one inside a navigation controller on the stack. The
// second case matters because runPresentation wraps titled screens, so m_modals holds the wrapper
// and not the screen the caller passed.
bool PopupManager::isModal(const VC* vc) const
{
    if (!vc)
        return false;
    for (const auto& m : m_modals) {
        if (m.get() == vc)
            return true;
        if (auto* nav = dynamic_cast<platform::NavigationController*>(m.get()))
            for (const auto& c : nav->viewControllers())
                if (c.get() == vc)
                    return true;
    }
    return false;
}

// Turns a popover request into a form sheet where a popover cannot be used; other styles pass
// through unchanged. The anchor is checked first, since a popover without one has nothing to point
// at.
PopupManager::Style PopupManager::adjustedStyle(const VC& vc, Style style, const Anchor& anchor,
                                                const VC* presenter) const
{
    if (style != Style::Popover)
        return style;
    if (anchor.isNull() || !DeviceHardware::isIOS8())
        return Style::FormSheet;
    if (DeviceHardware::isIPad() || DeviceHardware::isPhone4_7Inch())
        return style;
    if (DeviceHardware::isPhone4Inch()) {
        // A popover on a 4-inch phone only while it fits the presenter upright.
        QSizeF bounds = platform::DeviceProfile::current().screenBounds;
        if (presenter)
            if (QWidget* pv = const_cast<VC*>(presenter)->viewIfLoaded(); pv && pv->width() > 0)
                bounds = pv->size();
        // The preferred size is measured against the longer side in both directions. With an
        // upright presenter of 320 × 568, a preferred 320 × 480 stays a popover, while a height of
        // 600 exceeds 568 and gives a form sheet. A presenter of 568 × 320 is wider than high and
        // gives a form sheet whatever the size.
        const double longer = std::max(bounds.width(), bounds.height());
        const QSizeF preferred = ViewControllerExtensions::preferredSize(vc);
        if (bounds.width() > bounds.height() || preferred.width() > longer || preferred.height() > longer)
            return Style::FormSheet;
        return style;
    }
    return Style::FormSheet;
}

// Uses the screen's own title. A null title leaves the screen unwrapped, while a title that is
// set, even an empty one, puts it in a navigation controller.
void PopupManager::presentViewController(const VC::Ptr& vc, bool animated)
{
    presentViewController(vc, vc ? vc->title() : QString(), Style::CurrentContext, Anchor(), animated);
}

void PopupManager::presentViewController(const VC::Ptr& vc, const QString& title, bool animated)
{
    presentViewController(vc, title, Style::CurrentContext, Anchor(), animated);
}

void PopupManager::presentViewController(const VC::Ptr& vc, const QString& title, Style style, bool animated)
{
    presentViewController(vc, title, style, Anchor(), animated);
}

// Entry point of the other overloads. It settles the style now, then either runs the presentation
// or queues it behind the change in progress. A null screen is ignored, and open popups stay as
// they are in that case.
void PopupManager::presentViewController(const VC::Ptr& vc, const QString& title, Style style, const Anchor& anchor,
                                         bool animated)
{
    if (!vc)
        return;
    // Comes before the presenter is looked up: closing popups can take a popover screen off the
    // top of m_modals, and the style must be judged against what remains.
    dismissPopupsAnimated(false);
    VC::Ptr presenter = m_modals.isEmpty() ? rootViewController() : m_modals.last();
    const Style adjusted = adjustedStyle(*vc, style, anchor, presenter.get());
    QPointer<PopupManager> self(this);
    ModalBlock op = [self, vc, title, adjusted, anchor, animated] {
        if (self)
            self->runPresentation(vc, title, adjusted, anchor, animated);
    };
    // The queue is read from its end, so putting presentations at the front keeps them in the
    // order asked. With A then B queued the list is [B, A] and A runs first. Dismissals are
    // appended at the end and so go ahead of waiting presentations.
    if (m_transition)
        m_modalBlocks.prepend(std::move(op));
    else
        op();
}

// Pushes the screen on the stack, then shows it from the screen that was on top. Each way out of
// the delayed step either leaves the screen shown or takes care that it is not left on the stack.
void PopupManager::runPresentation(const VC::Ptr& vc, const QString& title, Style style,
                                   const Anchor& anchor, bool animated)
{
    // Only an animated change makes later requests wait; an unanimated one leaves the flag down,
    // and they run directly.
    m_transition = animated;
    // The presenter is whoever is on top now, not when the request was made:
    // a queued request may have waited behind the dismissal of its presenter.
    const std::weak_ptr<VC> presenter = m_modals.isEmpty() ? rootViewController() : m_modals.last();
    VC::Ptr presented = vc;
    // Applies to the first modal alone. One presented on top of another keeps CurrentContext, as
    // does the first one on a device that is not an iPad.
    if (style == Style::CurrentContext && m_modals.isEmpty() && DeviceHardware::isIPad())
        style = Style::FormSheet;
    // isNull, not isEmpty: an empty title still asks for a navigation bar. A screen that already
    // is a navigation controller takes the title but is not wrapped a second time.
    if (!title.isNull()) {
        vc->setTitle(title);
        if (!dynamic_cast<platform::NavigationController*>(vc.get())) {
            presented = ViewController::create<platform::NavigationController>(
                vc, [] { return static_cast<platform::NavigationBar*>(new NoExtraHitTestNavigationBar()); });
            // Sheets and popovers take their size from what is presented: the wrapper.
            presented->setPreferredContentSize(vc->preferredContentSize());
        }
    }
    presented->setModalPresentationStyle(style);
    // Entered before it is shown, so a request arriving during the delay below sees this screen as
    // the top. It also lets a removal in that time be noticed, because the delayed step looks for
    // the screen here.
    m_modals.append(presented);

    QPointer<PopupManager> self(this);
    auto completion = [self] {
        if (self)
            self->finishTransition();
    };
    auto present = [self, presenter, presented, anchor, animated, completion] {
        if (!self)
            return;
        if (!self->m_modals.contains(presented)) {
            // Taken off the stack before it could be shown.
            if (animated)
                self->finishTransition();
            return;
        }
        // The presenter is held weakly across the delay. It must still be alive, be the root or on
        // the stack, and be in a window; otherwise the presentation is treated as failed.
        VC::Ptr from = presenter.lock();
        const bool fromStillShown =
            from && (from == self->rootViewController() || self->m_modals.contains(from)) && from->isViewInWindow();
        if (fromStillShown)
            ViewControllerExtensions::applyPopoverWithAnchor(*presented, anchor, self.data());
        // A failed presentation gets no completion call, so both effects are undone here: the
        // screen leaves the stack and the transition ends. Without the second, an animated request
        // would leave m_transition set and everything queued behind it would stay there.
        if (!fromStillShown || !from->presentViewController(presented, animated, completion)) {
            INKORA_LOG(QStringLiteral("%1 could not be presented").arg(presented->className()));
            self->removeFromStack(presented.get());
            self->finishTransition();
        }
    };
    if (DeviceHardware::isIOS8())
        Dispatch::mainAfter(kPopupDelay, present);
    else
        present();
}

// The flag goes down before the next block starts, because that block may begin an animated change
// of its own and raise it again. In the other order that new transition would be marked as
// finished.
void PopupManager::finishTransition()
{
    m_transition = false;
    popModalBlock();
}

// Compares addresses and removes the first match; a screen that is not on the stack is ignored, so
// calling it twice does no harm.
void PopupManager::removeFromStack(const VC* vc)
{
    for (int i = 0; i < m_modals.size(); ++i)
        if (m_modals[i].get() == vc) {
            m_modals.removeAt(i);
            return;
        }
}

// Dismisses the top modal. A null vc means whichever is on top; otherwise vc must be the top
// itself or sit in the navigation controller that is the top. For an empty stack or a screen
// further down it returns without running the completion, even with callIfAlready.
void PopupManager::dismissViewController(VC* vc, bool animated, Completion completion, bool callIfAlready)
{
    if (m_modals.isEmpty())
        return;
    VC::Ptr top = m_modals.last();
    if (vc && vc != top.get() && static_cast<VC*>(vc->navigationController()) != top.get())
        return;
    QPointer<PopupManager> self(this);
    ModalBlock op = [self, top, animated, completion = std::move(completion), callIfAlready] {
        if (self)
            self->runDismissal(top, animated, completion, callIfAlready);
    };
    // Appended, and so the next to run when the current transition ends. Two waiting dismissals
    // run newest first, both before any waiting presentation.
    if (m_transition)
        m_modalBlocks.append(std::move(op));
    else
        op();
}

// The screen leaves the stack before it leaves the display, so requests made while it animates
// away no longer count it as the top.
void PopupManager::runDismissal(const VC::Ptr& top, bool animated, Completion completion, bool callIfAlready)
{
    m_transition = animated;
    removeFromStack(top.get());
    // Already off screen, on its way out, or never presented: there is nothing to animate and no
    // callback to wait for. The transition is closed by hand and the completion runs only when
    // callIfAlready asks for it.
    const bool gone = !top->isViewInWindow() || top->isBeingDismissed() || !top->presentingViewController();
    if (gone) {
        finishTransition();
        if (callIfAlready && completion)
            completion();
        return;
    }
    QPointer<PopupManager> self(this);
    // A queued request starts before the completion runs, so the completion may find another
    // change in progress. It runs even if the manager is gone by then.
    top->dismissViewController(animated, [self, completion] {
        if (self)
            self->finishTransition();
        if (completion)
            completion();
    });
}

// Closes from the top down, without animation, working on a copy in case a dismissal alters the
// stack. A screen still waiting for its delayed presentation has no presenter yet and is only
// dropped; runPresentation's delayed step then finds it missing and does not show it.
void PopupManager::dismissViewControllers()
{
    const auto stack = m_modals;
    for (int i = stack.size() - 1; i >= 0; --i)
        if (stack[i]->presentingViewController())
            stack[i]->dismissViewController(false);
    m_modals.clear();
}

// Starts at most one block; the following one waits for the finishTransition that this one leads
// to. The block is taken out before it runs because it may add to the queue or pop from it.
void PopupManager::popModalBlock()
{
    if (m_modalBlocks.isEmpty())
        return;
    ModalBlock op = m_modalBlocks.takeLast();
    op();
}

// Brings the stack in line after a popover screen was closed from outside this class. The screen
// is already going, so it is only forgotten here, not dismissed again.
void PopupManager::popoverPresentationControllerDidDismissPopover(platform::PopoverPresentationController& pc)
{
    for (int i = 0; i < m_modals.size(); ++i)
        if (m_modals[i]->modalPresentationStyle() == Style::Popover
            && m_modals[i]->popoverPresentationController() == &pc) {
            m_modals.removeAt(i);
            return;
        }
}

// --- overlay host ------------------------------------------------------------

void PopupManager::addOverlayWithView(QWidget* v, bool animated)
{
    dismissPopupsAnimated(animated);
    if (m_overlay && !m_overlay->parentWidget())
        if (VC::Ptr root = rootViewController())
            setRootViewController(root);
    m_overlay->addCurrentView(v, animated);
}

void PopupManager::removeOverlayAnimated(bool animated)
{
    if (m_overlay)
        m_overlay->removeCurrentViewAnimated(animated);
}

// The custom view takes precedence over the item's ordinary view. Null for a null item, an item
// without a view, or a view not yet placed in a bar.
QWidget* PopupManager::barButtonItemSuperview(const platform::BarButtonItem::Ptr& item)
{
    QWidget* v = item ? (item->customView() ? item->customView() : item->view()) : nullptr;
    return v ? v->parentWidget() : nullptr;
}

// The item's rectangle converted to inView's coordinates. A null QRectF means the item is not
// placed anywhere, so callers should test for it before using the position.
QRectF PopupManager::barButtonItemFrame(const platform::BarButtonItem::Ptr& item, QWidget* inView)
{
    QWidget* v = item ? (item->customView() ? item->customView() : item->view()) : nullptr;
    if (!v || !v->parentWidget() || !inView)
        return QRectF();
    return platform::view::convertRect(QRectF(v->rect()), v, inView);
}

// --- popovers ------------------------------------------------------------------

bool PopupManager::anchorUsableForPopover(const Anchor& anchor)
{
    // A view needs a parent because the popover is placed by geometry(), which is in the parent's
    // coordinates. A dictionary needs a rectangle and a view that is in a window. Toolbars fall to
    // the default and cannot carry a popover, though showActionSheet accepts them.
    switch (anchor.kind()) {
    case Anchor::Kind::BarButtonItem:
        return true;
    case Anchor::Kind::View:
        return anchor.view()->parentWidget() != nullptr;
    case Anchor::Kind::Dictionary:
        return anchor.dictionaryRect() && anchor.dictionaryView()
               && platform::Window::windowOf(anchor.dictionaryView());
    default:
        return false;
    }
}

// Records the popover, then shows it, after a delay on some systems. A null popover or unusable
// anchor returns null and drops the block without running it. The returned popover may therefore
// not be visible yet, and may still fail to show.
PopoverController::Ptr PopupManager::showPopover(const PopoverController::Ptr& popover, const Anchor& anchor,
                                                 PopupDelegateContainer::PopoverBlock block, bool animated)
{
    if (!popover || !anchorUsableForPopover(anchor))
        return nullptr;
    ViewControllerExtensions::findFirstResponderAndResign(firstWindowHost());
    auto record = std::make_shared<PopupDelegateContainer>();
    record->popover = popover;
    record->popoverBlock = std::move(block);
    // Recorded before it is shown, so that closing popups during the delay reaches this one too.
    // That clears record->popover, which the delayed step checks before showing.
    m_containers.append(record);
    popover->setDelegate(this);
    const bool ios8 = DeviceHardware::isIOS8();
    const bool anim = animated && !ios8;
    if (ios8) {
        QPointer<PopupManager> self(this);
        Dispatch::mainAfter(kPopupDelay, [self, record, anchor, anim] {
            if (self && record->popover)
                self->showPopoverNow(record, anchor, anim);
        });
    } else {
        showPopoverNow(record, anchor, anim);
    }
    return popover;
}

// Checks the anchor again, since its view may have lost its parent or window during the delay. The
// local pointer keeps the popover alive while the failure path below takes its record out.
bool PopupManager::showPopoverNow(const PopupDelegateContainer::Ptr& record, const Anchor& anchor, bool animated)
{
    PopoverController::Ptr popover = record->popover;
    bool shown = false;
    switch (anchor.kind()) {
    case Anchor::Kind::BarButtonItem:
        shown = popover->presentFromBarButtonItem(anchor.barButtonItem(), platform::PopoverArrowAny, animated);
        break;
    case Anchor::Kind::View:
        if (anchor.view() && anchor.view()->parentWidget())
            shown = popover->presentFromRect(QRectF(anchor.view()->geometry()), anchor.view()->parentWidget(),
                                             platform::PopoverArrowAny, animated);
        break;
    case Anchor::Kind::Dictionary:
        if (anchorUsableForPopover(anchor))
            shown = popover->presentFromRect(*anchor.dictionaryRect(), anchor.dictionaryView(),
                                             platform::PopoverArrowAny, animated);
        break;
    default:
        break;
    }
    if (!shown) // the anchor went away meanwhile: answered as closed
        popoverControllerDidDismissPopover(*popover);
    return shown;
}

PopoverController::Ptr PopupManager::showPopoverWithViewController(const VC::Ptr& vc, const Anchor& anchor,
                                                                   PopupDelegateContainer::PopoverBlock block,
                                                                   bool animated)
{
    return showPopoverWithViewController(vc, anchor, 0, 0, std::move(block), animated);
}

// Wraps a screen in a popover of its own. Other popups are closed even when a null screen or
// anchor means nothing is shown afterwards.
PopoverController::Ptr PopupManager::showPopoverWithViewController(const VC::Ptr& vc, const Anchor& anchor,
                                                                   double width, double height,
                                                                   PopupDelegateContainer::PopoverBlock block,
                                                                   bool animated)
{
    dismissPopupsAnimated(false);
    if (!vc || anchor.isNull())
        return nullptr;
    auto popover = PopoverController::create(vc);
    // Both sides must be positive for the size to count: 300 × 200 is applied to the screen and
    // the popover alike, while 300 × 0 is ignored and the screen's own size stands. The overload
    // without a size passes 0 × 0.
    if (width > 0 && height > 0) {
        ViewControllerExtensions::setPreferredSize(*vc, QSizeF(width, height));
        popover->setPopoverContentSize(QSizeF(width, height));
    }
    // The bubble and its arrow take the screen's own background, so the arrow
    // reads as part of the content.
    // A textured background has no single colour (its brush's colour() is black):
    // the bubble then takes the theme's popup colour.
    const QBrush screenBrush = vc->view()->palette().brush(QPalette::Window);
    if (screenBrush.style() == Qt::SolidPattern)
        popover->setBackgroundColor(screenBrush.color());
    else
        popover->setBackgroundColor(std::nullopt);
    platform::view::setBorder(vc->view(), 1, Qt::gray);
    platform::view::setCornerRadius(vc->view(), 12);
    return showPopover(popover, anchor, std::move(block), animated);
}

// Finds the record by the popup's address and removes it in the same step. Whoever takes the
// record owns the answer: a second report for the same popup gets null, which is what keeps a
// block from running twice.
PopupDelegateContainer::Ptr PopupManager::takeContainer(const void* popup)
{
    for (int i = 0; i < m_containers.size(); ++i) {
        const auto& r = m_containers[i];
        if (r->popover.get() == popup || r->actionSheet.get() == popup || r->alertView.get() == popup)
            return m_containers.takeAt(i);
    }
    return nullptr;
}

// Reached when the popover closes, when it could not be shown, and from dismissPopover. The record
// goes at once, but the block runs after kPopupDelay.
void PopupManager::popoverControllerDidDismissPopover(PopoverController& popover)
{
    PopupDelegateContainer::Ptr record = takeContainer(&popover);
    if (!record)
        return;
    // The record's own pointer may be cleared before the delay ends, as dismissPopover does. This
    // second reference keeps the popover valid for the block.
    PopoverController::Ptr keep = popover.shared_from_this();
    Dispatch::mainAfter(kPopupDelay, [record, keep] {
        if (record->popoverBlock)
            record->popoverBlock(*keep);
        record->cleanup();
    });
}

// Closes the popovers showing vc, directly or inside a navigation controller; null matches them
// all. Unlike dismissPopupsAnimated, this one does answer the blocks. It walks a copy because the
// dismissal report removes records from m_containers.
void PopupManager::dismissPopover(VC* vc, bool animated)
{
    const auto records = m_containers;
    for (const auto& r : records) {
        PopoverController::Ptr p = r->popover;
        if (!p)
            continue;
        ViewController* content = p->contentViewController().get();
        bool match = !vc || content == vc;
        if (!match)
            if (auto* nav = dynamic_cast<platform::NavigationController*>(content))
                for (const auto& c : nav->viewControllers())
                    match = match || c.get() == vc;
        if (!match)
            continue;
        p->dismiss(animated && !DeviceHardware::isIOS8());
        // Called by hand so the block is answered in any case. If dismiss() has already reported
        // the closing, the record is out of the list and this call does nothing.
        popoverControllerDidDismissPopover(*p);
        // Stops a popover still waiting for its delayed showing. The block is not affected, as the
        // report above holds its own reference.
        r->popover.reset();
    }
}

// Counts a popover or sheet from the moment it is requested, including the delay before it shows.
// Modal screens, overlays and toasts do not count.
bool PopupManager::isPopupVisible() const
{
    return !m_containers.isEmpty() || m_docMenu;
}

// --- action sheets -------------------------------------------------------------

ActionSheet::Ptr PopupManager::showActionSheet(const Anchor& anchor, const QString& caption, const QStringList& titles,
                                               PopupDelegateContainer::ActionSheetBlock block, bool animated)
{
    // Tested before other popups are closed, so a request without titles or anchor changes nothing
    // on screen.
    if (titles.isEmpty() || anchor.isNull())
        return nullptr;
    const bool ios8 = DeviceHardware::isIOS8();
    dismissPopupsAnimated(false);
    const bool anim = animated && !ios8;

    // Which way the sheet shows, decided now; an unusable anchor shows nothing.
    std::function<bool(ActionSheet&)> show;
    bool atOnce = false;
    switch (anchor.kind()) {
    case Anchor::Kind::Dictionary:
        if (anchor.dictionaryRect() && anchor.dictionaryView())
            show = [anchor, anim](ActionSheet& s) {
                return anchor.dictionaryView() && s.showFromRect(*anchor.dictionaryRect(), anchor.dictionaryView(), anim);
            };
        break;
    case Anchor::Kind::BarButtonItem:
        show = [anchor, anim](ActionSheet& s) { return s.showFromBarButtonItem(anchor.barButtonItem(), anim); };
        break;
    case Anchor::Kind::Toolbar:
        show = [anchor, anim](ActionSheet& s) { return anchor.toolbar() && s.showFromToolbar(anchor.toolbar(), anim); };
        break;
    case Anchor::Kind::View:
        if (DeviceHardware::isIPad()) {
            show = [anchor](ActionSheet& s) {
                QWidget* v = anchor.view();
                return v && v->parentWidget() && s.showFromRect(QRectF(v->geometry()), v->parentWidget(), true);
            };
        } else {
            // This case skips the delay: the sheet is shown in the view itself, within this call.
            atOnce = true;
            show = [anchor, anim](ActionSheet& s) { return anchor.view() && s.showInView(anchor.view(), anim); };
        }
        break;
    default:
        break;
    }
    if (!show)
        return nullptr;

    auto sheet = ActionSheet::create(caption);
    const QString del = L("Delete");
    const QString cancel = L("Cancel");
    int cancelIndex = -1;
    // For "Delete", "Share" the indexes are 0 and 1, Delete is marked destructive, and an added
    // Cancel gets 2. If the caller passes Cancel, its first occurrence is used and none is added.
    // The answer block receives these indexes, so an added Cancel reports an index equal to the
    // number of titles passed.
    for (const QString& t : titles) {
        const int i = sheet->addButtonWithTitle(t);
        if (t == del)
            sheet->setDestructiveButtonIndex(i);
        if (t == cancel && cancelIndex < 0)
            cancelIndex = i;
    }
    if (cancelIndex < 0)
        cancelIndex = sheet->addButtonWithTitle(cancel);
    sheet->setCancelButtonIndex(cancelIndex);
    QPointer<PopupManager> self(this);
    sheet->setDidDismissBlock([self](ActionSheet& s, int index) {
        if (self)
            self->actionSheetDidDismiss(s, index);
    });

    auto record = std::make_shared<PopupDelegateContainer>();
    record->actionSheet = sheet;
    record->actionSheetBlock = std::move(block);
    // As with popovers, recorded before it is shown, so the sheet can be withdrawn during the
    // delay.
    m_containers.append(record);

    auto run = [self, record, show] {
        if (!self || !record->actionSheet)
            return;
        ActionSheet::Ptr s = record->actionSheet;
        // Reported with the cancel index, so the caller's block is answered just as if the user
        // had cancelled.
        if (!show(*s)) // the anchor went away meanwhile: answered as cancelled
            self->actionSheetDidDismiss(*s, s->cancelButtonIndex());
    };
    if (ios8 && !atOnce)
        Dispatch::mainAfter(kPopupDelay, run);
    else
        run();
    return sheet;
}

ActionSheet::Ptr PopupManager::showActionSheet(const Anchor& anchor, const QStringList& titles,
                                               PopupDelegateContainer::ActionSheetBlock block, bool animated)
{
    return showActionSheet(anchor, QString(), titles, std::move(block), animated);
}

ActionSheet::Ptr PopupManager::showActionSheetFromRect(const QRectF& rect, QWidget* view, const QString& caption,
                                                       const QStringList& titles,
                                                       PopupDelegateContainer::ActionSheetBlock block, bool animated)
{
    return showActionSheet(Anchor::fromRect(rect, view), caption, titles, std::move(block), animated);
}

// The same order as for popovers: take the record, keep the sheet alive, answer after kPopupDelay.
// The index is copied into the delayed step as the user chose it.
void PopupManager::actionSheetDidDismiss(ActionSheet& sheet, int index)
{
    PopupDelegateContainer::Ptr record = takeContainer(&sheet);
    if (!record)
        return;
    ActionSheet::Ptr keep = sheet.shared_from_this();
    Dispatch::mainAfter(kPopupDelay, [record, keep, index] {
        if (record->actionSheetBlock)
            record->actionSheetBlock(*keep, index);
        record->cleanup();
    });
}

// --- alerts ----------------------------------------------------------------------

AlertView::Ptr PopupManager::showAlert(const QString& title, const QString& message, const QStringList& buttons,
                                       AlertView::Style style, const QString& text,
                                       PopupDelegateContainer::AlertViewBlock block, bool)
{
    auto alert = AlertView::create(title.isNull() ? QStringLiteral("") : title, message);
    alert->setAlertViewStyle(style);
    if (style == AlertView::Style::PlainTextInput)
        if (QLineEdit* field = alert->textFieldAtIndex(0))
            field->setText(text);
    const QString cancel = L("Cancel");
    // Unlike a sheet, an alert gets no Cancel of its own; a cancel index is set only if a given
    // title matches the localized one.
    for (const QString& b : buttons) {
        const int i = alert->addButtonWithTitle(b);
        if (b == cancel)
            alert->setCancelButtonIndex(i);
    }
    QPointer<PopupManager> self(this);
    alert->setDidDismissBlock([self](AlertView& a, int index) {
        if (self)
            self->alertDidDismiss(a, index);
    });
    auto record = std::make_shared<PopupDelegateContainer>();
    record->alertView = alert;
    record->alertViewBlock = std::move(block);
    m_containers.append(record);
    alert->show();
    return alert;
}

AlertView::Ptr PopupManager::showAlert(const QString& title, const QString& message, const QStringList& buttons,
                                       PopupDelegateContainer::AlertViewBlock block, bool animated)
{
    return showAlert(title, message, buttons, AlertView::Style::Default, QString(), std::move(block), animated);
}

AlertView::Ptr PopupManager::showAlert(const QString& title, const QString& message)
{
    return showAlert(title, message, {L("OK")}, {}, true);
}

// The question comes first here, while showAlert takes the title first, hence the swap. No is
// button 0 and Yes is button 1; any index but 1 ends without a callback.
AlertView::Ptr PopupManager::showAlertWithConfirm(const QString& question, const QString& title,
                                                  std::function<void()> yes, bool animated)
{
    return showAlert(
        title, question, {L("No"), L("Yes")},
        [yes = std::move(yes)](AlertView&, int index) {
            if (index == 1 && yes)
                yes();
        },
        animated);
}

AlertView::Ptr PopupManager::showAlertWithConfirm(const QString& question, std::function<void()> yes, bool animated)
{
    return showAlertWithConfirm(question, QString(), std::move(yes), animated);
}

// The block runs immediately, not after a delay, and the record is still in the list meanwhile, so
// isPopupVisible() is true inside it.
void PopupManager::alertDidDismiss(AlertView& alert, int index)
{
    for (int i = 0; i < m_containers.size(); ++i) {
        PopupDelegateContainer::Ptr r = m_containers[i];
        if (r->alertView.get() != &alert)
            continue;
        if (r->alertViewBlock)
            r->alertViewBlock(alert, index);
        // Removed by value and not by i: the block may have shown another alert or closed some,
        // and the position found earlier may then belong to a different record.
        m_containers.removeOne(r);
        r->cleanup();
        return;
    }
}

// --- "Open in" -------------------------------------------------------------------

bool PopupManager::showDocumentController(const platform::BarButtonItem::Ptr& anchor, const QString&,
                                          const QUrl& url, const QVariant&, bool animated)
{
    dismissPopupsAnimated(false);
    if (!anchor || !url.isLocalFile()
        || (!platform::ExternalOpener::hasCustomLauncher()
            && platform::ExternalOpener::findProgram(QStringLiteral("xdg-open")).isEmpty()))
        return false;
    auto menu = ActionSheet::create();
    menu->addButtonWithTitle(L("Text_OpenWithDefaultApplication"));
    // Cancel is added second, so with Open at index 0 it has index 1. The block below treats every
    // other index as a request to open.
    menu->setCancelButtonIndex(menu->addButtonWithTitle(L("Cancel")));
    QPointer<PopupManager> self(this);
    menu->setDidDismissBlock([self, url](ActionSheet& s, int index) {
        if (index != s.cancelButtonIndex())
            platform::ExternalOpener::openUrl(url, platform::UrlSchemeFilter::localFiles());
        // The menu's controller is let go a moment after the menu closed.
        Dispatch::mainAfter(1.0, [self] {
            if (self)
                self->m_docMenu.reset();
        });
    });
    if (!menu->showFromBarButtonItem(anchor, animated && !DeviceHardware::isIOS8()))
        return false;
    // Kept only once the menu is really up, so a menu that failed to show does not make
    // isPopupVisible() true.
    m_docMenu = menu;
    return true;
}

// --- closing ---------------------------------------------------------------------

void PopupManager::dismissPopupsAnimated(bool animated)
{
    const bool anim = animated && !DeviceHardware::isIOS8();
    if (m_docMenu) {
        // Moved out before closing, which leaves m_docMenu empty at once. The block is cleared
        // because closing the menu must not open the file.
        ActionSheet::Ptr menu = std::move(m_docMenu);
        menu->setDidDismissBlock({});
        // The lower bound of 0 is for a popup without a cancel button, whose cancel index may be
        // negative: -1 becomes 0, the first button.
        menu->dismissWithClickedButtonIndex(std::max(0, menu->cancelButtonIndex()), anim);
    }
    // Popups closed this way answer no block: for an alert without a cancel
    // button that would read as a press of its first button.
    const auto records = m_containers;
    for (const auto& r : records) {
        // Out of the list before it is closed. If closing reports a dismissal synchronously,
        // takeContainer finds nothing and the answer block stays unrun.
        m_containers.removeOne(r);
        if (r->popover) {
            if (r->popover->isPopoverVisible())
                r->popover->dismiss(anim);
            r->popover->setDelegate(nullptr);
            r->popover.reset();
        }
        if (r->actionSheet) {
            r->actionSheet->setDidDismissBlock({});
            r->actionSheet->setClickedBlock({});
            r->actionSheet->dismissWithClickedButtonIndex(std::max(0, r->actionSheet->cancelButtonIndex()), anim);
        }
        if (r->alertView) {
            r->alertView->setDidDismissBlock({});
            r->alertView->setWillDismissBlock({});
            r->alertView->setClickedBlock({});
            r->alertView->dismissWithClickedButtonIndex(std::max(0, r->alertView->cancelButtonIndex()), anim);
        }
        // Also empties the popup pointers, which is what a delayed showing in showPopover or
        // showActionSheet tests before it goes on.
        r->cleanup();
    }
    const auto stack = m_modals;
    // From the top down, since dismissViewController refuses a screen that is not on top. With
    // [sheet, popover] the popover goes; with [popover, sheet] both stay. During a transition the
    // dismissal is queued instead.
    for (int i = stack.size() - 1; i >= 0; --i)
        if (stack[i]->modalPresentationStyle() == Style::Popover)
            dismissViewController(stack[i].get(), false);
    // Takes the caller's own animated flag, not the reduced one used for the popups above.
    removeOverlayAnimated(animated);
}

// --- messages, toasts, notifications -------------------------------------------

bool PopupManager::isApplicationNotActive()
{
    return platform::Application::sharedApplication().applicationState() != platform::Application::State::Active;
}

void PopupManager::addLocalNotificationWithMessage(const QString& message)
{
    if (m_disableLocalNotifications)
        return;
    platform::LocalNotifications::post(message, 1);
}

// Can be called from any thread. While the application is not active the text is also posted as a
// notification, on the calling thread; the alert is queued in addition, not instead.
void PopupManager::showMessage(const QString& message, bool showLocalNotification, bool showCancelButton,
                               PopupDelegateContainer::AlertViewBlock completion)
{
    MessageInfo info{message, showLocalNotification, showCancelButton, std::move(completion)};
    if (info.showLocalNotification && isApplicationNotActive())
        addLocalNotificationWithMessage(info.message);
    // Never waits for the main thread, whichever thread asks.
    Dispatch::main([info] { PopupManager::sharedInstance().showMessageOnMainThread(info); });
}

void PopupManager::showMessageOnMainThread(const MessageInfo& info)
{
    // The completion's index depends on the flag: OK is 1 when Cancel is shown and 0 when it
    // stands alone.
    const QStringList buttons = info.showCancelButton ? QStringList{L("Cancel"), L("OK")} : QStringList{L("OK")};
    showAlert(QStringLiteral(""), info.message, buttons, info.completion, true);
}

// Without a view the toast goes over the root screen. If there is no root either, the toast is
// skipped but the notification may still be posted.
void PopupManager::showToast(const QString& text, bool showLocalNotification, double interval,
                             const QString& position, QWidget* inView)
{
    if (!inView)
        if (VC::Ptr root = rootViewController())
            inView = root->view();
    if (inView)
        ToastView::showToast(inView, text, interval, position);
    if (showLocalNotification && isApplicationNotActive())
        addLocalNotificationWithMessage(text);
}

// --- errors ------------------------------------------------------------------------

bool PopupManager::isCancelError(const platform::OptionalError& error)
{
    if (!error)
        return true;
    if (error->code == -999)
        return true;
    const QVariant reason = error->userInfo.value(kLoginFailureReasonKey);
    // A reason stored as anything other than a string is not compared, and the error is then
    // treated as a real one.
    if (reason.typeId() == QMetaType::QString) {
        const QString r = reason.toString();
        return r == kInlineLoginCancelled || r == kSystemLoginCancelled;
    }
    return false;
}

// The address set with setSupportEmail, or the configured one while that is empty. The lock covers
// only the member and is released before the configuration is read.
QString PopupManager::supportEmail() const
{
    {
        std::lock_guard<std::mutex> lock(settingsLock());
        if (!m_supportEmail.isEmpty())
            return m_supportEmail;
    }
    return appSupportEmail();
}

void PopupManager::setSupportEmail(const QString& s)
{
    std::lock_guard<std::mutex> lock(settingsLock());
    m_supportEmail = s;
}

void PopupManager::setFormatErrorBlock(std::function<QString(const platform::Error&)> b)
{
    std::lock_guard<std::mutex> lock(settingsLock());
    m_formatError = std::move(b);
}

// Puts the description and the support address into the localized format. With the description
// "Timed out" the inserted text is that, an empty line and the address; with none it is a line
// break and the address. Only the first %@ is filled, and a format without one is returned as it
// is.
QString PopupManager::formatErrorMessage(const QString& description) const
{
    const QString arg = (description.isEmpty() ? QString() : description + QLatin1Char('\n')) + QLatin1Char('\n')
                        + supportEmail();
    QString format = L("Error_RequestFailed");
    const int at = format.indexOf(QLatin1String("%@"));
    if (at >= 0)
        format.replace(at, 2, arg);
    return format;
}

// Cancels and missing errors are dropped silently. An installed formatter has the first word; an
// empty result from it means the standard message is used.
void PopupManager::showError(const platform::OptionalError& error)
{
    if (isCancelError(error))
        return;
    std::function<QString(const platform::Error&)> formatter;
    {
        // Copied under the lock and called after it is released. A formatter that asks for
        // supportEmail() takes the same mutex and would otherwise block for good.
        std::lock_guard<std::mutex> lock(settingsLock());
        formatter = m_formatError;
    }
    QString text = formatter ? formatter(*error) : QString();
    if (text.isEmpty())
        text = formatErrorMessage(error->description);
    showErrorMessageFinal(text);
}

void PopupManager::showErrorMessage(const QString& description)
{
    showErrorMessageFinal(formatErrorMessage(description));
}

void PopupManager::showErrorMessageFinal(const QString& text)
{
    // The notification comes in addition to the alert, which is still shown below. An error while
    // inactive is therefore logged twice, under two different types.
    if (isApplicationNotActive()) {
        addLocalNotificationWithMessage(text);
        Analytics::logEvent(QStringLiteral("Error"),
                            QVariantMap{{QStringLiteral("Type"), QStringLiteral("LocalNotification")}});
    }
    // On the main thread the alert goes up at once. Another thread does not wait
    // for it: the main thread may itself be waiting for that thread.
    if (Dispatch::isMainThread())
        showErrorOnMainThread(text);
    else
        Dispatch::main([text] { PopupManager::sharedInstance().showErrorOnMainThread(text); });
}

// Must run on the main thread, as it builds the alert. Closing it with OK does nothing further.
void PopupManager::showErrorOnMainThread(const QString& text)
{
    QPointer<PopupManager> self(this);
    showAlert(L("Error"), text, {L("OK"), L("Support")}, [self, text](AlertView&, int index) {
        if (index != 1 || !self)
            return;
        // Read when Support is pressed, not when the alert goes up, so a handler set in between is
        // used. The local copy lets the handler replace m_showSupport while it runs.
        std::function<void(const QString&)> support = self->m_showSupport;
        if (support)
            support(text);
    });
    Analytics::logEvent(QStringLiteral("Error"), QVariantMap{{QStringLiteral("Type"), QStringLiteral("UIAlertView")},
                                                             {QStringLiteral("Message"), text}});
}

// --- mail and help ---------------------------------------------------------------

platform::MailComposer::Ptr PopupManager::newEmailController(const QString& to, const QString& subject,
                                                             const QString& body, const QByteArray& attachment,
                                                             const QString& attachmentType,
                                                             const QString& attachmentFile,
                                                             platform::MailComposer::Finished delegate)
{
    // The user is told here, so a caller receiving null need not show a message of its own. The
    // delegate is not called in that case.
    if (!platform::MailComposer::canSendMail()) {
        showAlert(L("Error"), L("Error_CantSendEmail"));
        return nullptr;
    }
    auto mail = platform::MailComposer::create();
    if (!to.isEmpty())
        mail->setToRecipients({to});
    if (!subject.isEmpty())
        mail->setSubject(subject);
    // The body is handed over with line breaks already turned into <br/>, as supportMailBody does.
    if (!body.isEmpty())
        mail->setMessageBody(body, true);
    // An attachment needs both data and a file name; with either missing the mail goes without it.
    if (!attachment.isEmpty() && !attachmentFile.isEmpty())
        mail->addAttachmentData(attachment, attachmentType, attachmentFile);
    mail->setFinished(std::move(delegate));
    return mail;
}

QString PopupManager::supportMailBody()
{
    // The blank lines come first, leaving room to write above the rule and the diagnostics. The
    // replacement runs over the joined text, so line breaks inside the diagnostics are converted
    // too.
    QString body = QStringLiteral("\n\n\n\n\n-------------------------\n") + DeviceHardware::diagnosticsInfo();
    return body.replace(QLatin1String("\n"), QLatin1String("<br/>"));
}

void PopupManager::showSupportViewController()
{
    auto mail = sharedInstance().newEmailController(
        appSupportEmail(), L("Support"), supportMailBody(), {}, {}, {},
        [](platform::MailComposer& c, platform::MailComposer::Result r, const platform::OptionalError& e) {
            MFMailDelegate::sharedInstance().mailComposeControllerDidFinish(c, r, e);
        });
    // A null composer has already been explained to the user by newEmailController; only the event
    // is logged here.
    if (mail)
        mail->send(); // the desktop's mail client is the composer
    else
        Analytics::logEvent(QStringLiteral("SupportFailed"), QVariantMap{{QStringLiteral("Type"), QStringLiteral("Email")}});
}

// The host is read from the edition files on each call. A missing host or id gives an empty QUrl,
// which playYoutubeVideo takes as not configured.
QUrl PopupManager::helpVideoUrl(const QString& videoId)
{
    const QString host = EditionSettings::readFiles().value(QStringLiteral("videoEmbedHost")).toString();
    if (host.isEmpty() || videoId.isEmpty())
        return QUrl();
    // The id is percent-encoded so it stays one path segment: "a/b" becomes a%2Fb and cannot alter
    // the path or the query after it.
    return QUrl(QStringLiteral("http://") + host + QStringLiteral("/embed/")
                + QString::fromLatin1(QUrl::toPercentEncoding(videoId)) + QStringLiteral("?rel=0&allownetworking=0"));
}

void PopupManager::setVideoScreenFactory(VideoScreenFactory f)
{
    videoFactory() = std::move(f);
}

// Tries the in-app screen first and the external opener only when no factory is set. Nothing is
// attempted unless the connection check passes.
void PopupManager::playYoutubeVideo(const QString& videoId)
{
#ifdef INKORA_EXTENSION
    // The photo-editing program has no network: no help videos.
    (void)videoId;
    return;
#else
    if (!InternetRequired::check(true))
        return;
    const QUrl url = helpVideoUrl(videoId);
    if (!url.isValid() || url.isEmpty()) {
        INKORA_LOG(QStringLiteral("no video host configured"));
        return;
    }
    if (videoFactory()) {
        // A factory that returns null ends the matter; the external opener is not used as a
        // fallback. The title given here makes presentViewController wrap the screen in a
        // navigation controller.
        if (VC::Ptr screen = videoFactory()(url))
            sharedInstance().presentViewController(screen, L("Help"), Style::FullScreen, true);
        return;
    }
    platform::ExternalOpener::openUrl(url);
#endif
}

} // namespace inkora
