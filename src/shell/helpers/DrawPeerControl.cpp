// The part of the drawing helper that makes the drawing screen follow the
// session's control state, asks the host's user about requests for control, and
// shows the peer button that opens the chat screen.
#include "shell/helpers/DrawPeerHelper.h"

#include "canvas/DrawableImageView.h"
#include "peer/MessagesViewController.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Strings.h"
#include "platform/uikit/Animation.h"
#include "platform/uikit/Bars.h"
#include "platform/uikit/NavigationController.h"
#include "settings/Theme.h"
#include "shell/MainViewController.h"
#include "ui/RootViewController.h"
#include "shell/helpers/DrawHelper.h"
#include "shell/helpers/ToolHelper.h"
#include "tools/BaseDrawTool.h"
#include "ui/PopupManager.h"
#include "ui/UIToolbarWrapper.h"

#include <QGraphicsOpacityEffect>

namespace inkora {

using platform::localized;

namespace {

// The side also sets the icon, 64 - 8 = 56 pixels, and, through the button's height, how far the
// button hops when a chat message arrives.
constexpr double kButtonSide = 64;
constexpr double kHiddenX = -100;
constexpr double kSlideSeconds = 0.5;
constexpr double kButtonAlpha = 0.85;

QColor lockedTint() { return QColor::fromRgbF(0.8f, 0.2f, 0.2f, 0.4f); }

} // namespace

// Each value is a share of the button's height in 128ths, and handleTextMessage spaces them evenly
// over the bounce. The three peaks 128, 64 and 32 make hops of the full, half and quarter height.
// The first and last values are 0, so the button starts from its resting place and ends on it.
const std::array<int, 32>& DrawPeerHelper::bounceValues()
{
    // Three hops of falling height.
    static const std::array<int, 32> values{0,  32, 60, 83, 100, 114, 124, 128, 128, 124, 114,
                                            100, 83, 60, 32, 0,   24,  42,  54,  62,  64,  62,
                                            54, 42, 24, 0,  18,  28,  32,  28,  18,  0};
    return values;
}

// Works in two parts. The first sets the bars, buttons and canvas to inControl and can be repeated
// at will; the second closes popups and shows a toast, and runs only when the two flags differ.
// Callers that merely want the screen brought up to date pass the same value twice, as cleanup
// does with (true, true).
void DrawPeerHelper::handlePeerInControl(bool inControl, bool wasInControl)
{
    MainViewController* vc = m_vc;
    if (vc) {
        ToolHelper* tools = vc->toolHelper();
        platform::Toolbar* bar = tools && tools->toolbar() ? tools->toolbar()->toolbar() : nullptr;
        if (bar) {
            platform::BarAppearance look = bar->barAppearance();
            if (inControl) {
                // Gaining control puts back the shared toolbar appearance instead of a remembered
                // look, so nothing has to be saved when the lock tint is applied.
                look.barTintColor = platform::Toolbar::appearance().barTintColor;
                look.backgroundColor.reset();
                look.backgroundImage = platform::Toolbar::appearance().backgroundImage;
            } else {
                look.barTintColor = lockedTint();
                look.backgroundColor = lockedTint();
                // A theme's bar picture would hide the tint.
                look.backgroundImage = QImage();
            }
            bar->setBarAppearance(look);
            bar->setEnabled(inControl);
            bar->update();
        }
        platform::NavigationItem& item = vc->navigationItem();
        for (const auto& b : item.leftBarButtonItems() + item.rightBarButtonItems())
            if (b) {
                b->setEnabled(inControl);
                // Items grouped in a bar of their own are reached through it.
                if (QWidget* custom = b->customView())
                    custom->setEnabled(inControl);
            }
    }
    DrawableImageView* canvas = m_canvas;
    // The helper may have no canvas of its own; the main screen's canvas is then the one to lock
    // or unlock.
    if (!canvas && vc && vc->drawHelper())
        canvas = vc->drawHelper()->drawableImage();
    if (canvas)
        canvas->setEnableDrawing(inControl);
    // A replay writes the other peer's colour, width and opacity into the same tool objects this
    // user draws with. Whoever gains control therefore needs the tools set up again from the local
    // settings.
    if (inControl && vc && vc->drawHelper())
        vc->drawHelper()->updateDrawToolsFromSettings();
    // From here on there are visible side effects, so a plain refresh must stop before them, or
    // each refresh would close popups and show a toast.
    if (inControl == wasInControl)
        return;
    PopupManager& popups = PopupManager::sharedInstance();
    QWidget* inView = vc ? vc->view() : nullptr;
    if (!inControl) {
        popups.dismissViewControllers();
        popups.dismissPopupsAnimated(true);
        if (RootViewController* root = vc ? vc->rootViewController() : nullptr)
            root->hideSideViewControllerAnimated(true);
        popups.showToast(localized(QStringLiteral("Text_YouLostControl")), false, kToastSeconds,
                         QStringLiteral("top"), inView);
    } else {
        popups.showToast(localized(QStringLiteral("Text_YouHaveControl")), false, kToastSeconds,
                         QStringLiteral("top"), inView);
    }
}

void DrawPeerHelper::handlePeerWantsControl(const MultiPeerPeerPtr& peer)
{
    // Requests are answered by the host alone; on a guest this returns without asking anything.
    if (!m_interface || !m_interface->isHost() || !peer)
        return;
    // One question per peer at a time; a peer already drawing is not asked about.
    const auto holder = m_interface->peerInControl();
    if (holder && holder->isEqual(peer.get()))
        return;
    // A question closed without an answer (popups dismissed) no longer counts.
    std::erase_if(m_askingPeers, [](const auto& a) {
        const auto alert = a.second.lock();
        return !alert || !alert->isVisible();
    });
    for (const auto& asking : m_askingPeers)
        if (asking.first->isEqual(peer.get()))
            return;
    // A peer just refused is not asked about again at once, however many requests
    // it sends: they wait for the pause to end and are one question then.
    std::weak_ptr<bool> alive = m_alive;
    const double now = platform::Dispatch::now();
    // Expired refusals go first, so what stays in the list is still inside its pause. This also
    // lets the deferred call below get through: by the time it runs, the entry has normally
    // expired and the question is shown.
    std::erase_if(m_refusedPeers, [&](const Refused& r) { return now - r.at >= kRefusedPauseSeconds; });
    for (Refused& refused : m_refusedPeers)
        if (refused.peer->isEqual(peer.get())) {
            // One timer per refused peer is enough; further requests during the pause are absorbed
            // by the one already waiting.
            if (refused.deferred)
                return;
            refused.deferred = true;
            // The delay is what is left of the pause. If the pause were 10 seconds, a refusal at
            // 100 and a new request at 104 would give 100 + 10 - 104 = 6 seconds.
            platform::Dispatch::mainAfter(refused.at + kRefusedPauseSeconds - now, [this, alive, peer] {
                if (!alive.lock() || !m_interface)
                    return;
                // The mark is cleared before asking again. Should the entry still be there because
                // the timer ran slightly early, the call can then set a new timer instead of
                // returning as already deferred.
                for (Refused& r : m_refusedPeers)
                    if (r.peer->isEqual(peer.get()))
                        r.deferred = false;
                // The peer is looked up afresh among the connected ones, so one that left during
                // the pause raises no question.
                for (const auto& p : m_interface->connectedPeers())
                    if (p->isEqual(peer.get()))
                        return handlePeerWantsControl(p);
            });
            return;
        }
    const QString question =
        localized(QStringLiteral("Text_XWantsControl")).replace(QStringLiteral("%@"), peer->displayName());
    auto alert = PopupManager::sharedInstance().showAlert(
        QString(), question, {localized(QStringLiteral("No")), localized(QStringLiteral("Yes"))},
        [this, alive, peer](platform::AlertView&, int index) {
            if (!alive.lock() || !m_interface)
                return;
            // The question is settled whichever button was pressed, so the peer may be asked about
            // again, subject to the refusal pause.
            std::erase_if(m_askingPeers, [&](const auto& a) { return a.first->isEqual(peer.get()); });
            // The index follows the order of the button list, No as 0 and Yes as 1. Anything but 1
            // counts as a refusal.
            if (index != 1) {
                // An older entry of the same peer is removed first, which keeps one entry per peer
                // and starts the pause anew from this answer.
                std::erase_if(m_refusedPeers, [&](const Refused& r) { return r.peer->isEqual(peer.get()); });
                m_refusedPeers.push_back({peer, platform::Dispatch::now(), false});
                return;
            }
            // A peer that has left meanwhile is not given control.
            for (const auto& p : m_interface->connectedPeers())
                if (p->isEqual(peer.get())) {
                    m_interface->sendPeerInControl(p);
                    return;
                }
        },
        true);
    // The alert is held weakly here: the list must not keep a closed alert alive, since a lapsed
    // or hidden one is how an unanswered question is recognised above.
    m_askingPeers.emplace_back(peer, alert);
}

void DrawPeerHelper::createPeerButton()
{
    // Set at the session's start and cleared by cleanup. The session-ended message, the refresh
    // after a new drawing and the unlocking in cleanup all depend on it.
    m_sessionRunning = true;
    if (m_peerButton)
        m_peerButton->deleteLater();
    m_peerButton.clear();
    QWidget* host = m_vc ? m_vc->view() : nullptr;
    if (host) {
        auto* button = new QPushButton(host);
        button->setObjectName(QStringLiteral("peerButton"));
        button->setGeometry(int(kHiddenX), int(peerButtonYOffset()), int(kButtonSide), int(kButtonSide));
        button->setStyleSheet(QStringLiteral("QPushButton#peerButton { background-color: rgba(0, 0, 0, 84);"
                                             " border: none; border-radius: 10px; }"));
        if (const auto image = GetThemeImage(69))
            button->setIcon(QIcon(QPixmap::fromImage(image->uprightQImage())));
        button->setIconSize(QSize(int(kButtonSide) - 8, int(kButtonSide) - 8));
        auto* opacity = new QGraphicsOpacityEffect(button);
        opacity->setOpacity(1.0);
        button->setGraphicsEffect(opacity);
        std::weak_ptr<bool> alive = m_alive;
        // The button as context ends the connection together with the button, while the alive
        // check covers a helper that goes first, because the button belongs to the main view.
        QObject::connect(button, &QPushButton::clicked, button, [this, alive] {
            if (alive.lock())
                peerButtonTapped();
        });
        button->show();
        button->raise();
        m_peerButton = button;
        // The animation may outlast both button and helper, so it captures a guarded pointer to
        // the button and nothing of the helper.
        QPointer<QPushButton> weak(button);
        platform::Animation::animateValue(kSlideSeconds, 0, 1, [weak](double t) {
            if (!weak)
                return;
            const double x = kHiddenX + (peerButtonYOffset() - kHiddenX) * t;
            weak->move(int(std::lround(x)), int(peerButtonYOffset()));
            // Opacity runs from 1.0 to 0.85 along with the slide; halfway, at t = 0.5, it is 1.0 -
            // 0.15 * 0.5 = 0.925.
            if (auto* e = qobject_cast<QGraphicsOpacityEffect*>(weak->graphicsEffect()))
                e->setOpacity(1.0 + (kButtonAlpha - 1.0) * t);
        });
    }

    // A chat screen left from an earlier session is detached before its pointer is replaced, as
    // afterwards there is no handle to detach it by.
    if (m_messagesVC)
        m_messagesVC->detachMultiPeerInterface();
    m_messagesVC = platform::ViewController::create<MessagesViewController>();
    m_messagesVC->attachMultiPeerInterface(m_interface);
    m_messagesNavigationController = platform::ViewController::create<platform::NavigationController>(m_messagesVC);
    armMessagesDismissBlock();

    // cleanup takes the observer off the tools when a session ends, so a later session on the same
    // canvas has to put it back.
    if (m_canvas)
        for (const auto& tool : m_canvas->allDrawTools())
            if (tool)
                tool->setDrawDelegate(toolObserver());
}

void DrawPeerHelper::armMessagesDismissBlock()
{
    // A re-arming queued before cleanup may arrive after it; the chat screen is gone by then and
    // nothing is armed.
    if (!m_messagesVC)
        return;
    std::weak_ptr<bool> alive = m_alive;
    m_messagesVC->setDismissed([this, alive](BaseTableViewController& screen, bool) {
        if (!alive.lock())
            return;
        PopupManager& popups = PopupManager::sharedInstance();
        // The screen drops its block once it has run: arm it again afterwards.
        const auto rearm = [this, alive] {
            platform::Dispatch::main([this, alive] {
                if (alive.lock())
                    armMessagesDismissBlock();
            });
        };
        // When the screen is not shown as a modal there is nothing to close, but the block has
        // still been used up and must be armed again.
        if (!popups.isModal(&screen)) {
            rearm();
            return;
        }
        popups.dismissViewController(m_messagesNavigationController.get(), true, [this, alive, rearm] {
            if (!alive.lock())
                return;
            // With no interface or no connected peers the user counts as in control, so closing
            // the chat cannot leave the drawing locked. The value is passed twice to refresh the
            // screen without a toast.
            const bool inControl = !m_interface || m_interface->connectedPeerCount() == 0 || m_interface->isInControl();
            handlePeerInControl(inControl, inControl);
            rearm();
        });
    });
}

void DrawPeerHelper::peerButtonTapped()
{
    if (m_messagesNavigationController)
        PopupManager::sharedInstance().presentViewController(m_messagesNavigationController, true);
}

void DrawPeerHelper::handleTextMessage()
{
    if (!m_peerButton)
        return;
    QList<QPair<double, double>> keys;
    const auto& values = bounceValues();
    const double height = m_peerButton->height();
    // Times run from 0 to 1 in steps of 1/31, and offsets are negative because y grows downwards.
    // For a 64 pixel button, i = 7 gives time 7/31 and -(128 / 128 * 64) = -64, and the second
    // peak, i = 20, gives -32.
    for (std::size_t i = 0; i < values.size(); ++i)
        keys.append({double(i) / double(values.size() - 1), -(values[i] / 128.0 * height)});
    QPointer<QPushButton> weak(m_peerButton);
    platform::Animation::keyframes(kBounceDuration, keys, [weak](double dy) {
        if (weak)
            weak->move(weak->x(), int(std::lround(peerButtonYOffset() + dy)));
    });
}

void DrawPeerHelper::showHUDWithText(const QString& text)
{
    if (m_interface)
        m_interface->showHUDWithText(text);
}

void DrawPeerHelper::hideHUD()
{
    if (m_interface)
        m_interface->hideHUD();
}

// Runs at the session's end and again from the destructor, so each part copes with things already
// gone. It returns the tools and the screen to the local user and lets the button slide out by
// itself.
void DrawPeerHelper::cleanup()
{
    // Forgetting the pattern also means that the next session sends it again, since sending is
    // skipped for an image equal to this one.
    m_tempImage.reset();
    // Must come before the loop below: it gives the canvas back the tool the user had before the
    // replay.
    finishAutomationForDrawTool();
    if (m_canvas)
        for (const auto& tool : m_canvas->allDrawTools()) {
            if (!tool)
                continue;
            tool->setIsAutomated(false);
            // An observer that someone else has set since is left in place.
            if (tool->drawDelegate() == toolObserver())
                tool->setDrawDelegate({});
            tool->reset();
        }
    if (m_peerButton) {
        QPointer<QPushButton> weak(m_peerButton);
        // The member is cleared at once, so a session started during the slide makes its own
        // button while the old one finishes and deletes itself. The slide starts from the current
        // x, which may be partway through sliding in.
        m_peerButton.clear();
        const double from = weak->x();
        platform::Animation::animateValue(
            kSlideSeconds, from, kHiddenX,
            [weak](double x) {
                if (weak)
                    weak->move(int(std::lround(x)), int(peerButtonYOffset()));
            },
            [weak](bool) {
                if (weak)
                    weak->deleteLater();
            });
    }
    if (m_messagesVC) {
        m_messagesVC->detachMultiPeerInterface();
        // The block is removed before the screen is closed, so that this closing does not run it
        // and arm it again.
        m_messagesVC->setDismissed({});
        // A chat screen left open would have nothing to close it with.
        if (m_messagesNavigationController && PopupManager::sharedInstance().isModal(m_messagesNavigationController.get()))
            PopupManager::sharedInstance().dismissViewController(m_messagesNavigationController.get(), true);
    }
    m_messagesVC.reset();
    m_messagesNavigationController.reset();
    // The drawing screen is touched only when a session ran: at the program's end
    // the screen may already be going.
    if (m_sessionRunning)
        handlePeerInControl(true, true);
    m_sessionRunning = false;
    hideHUD();
}

} // namespace inkora
