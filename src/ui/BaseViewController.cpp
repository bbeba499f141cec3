#include "ui/BaseViewController.h"

#include "platform/foundation/NotificationCenter.h"

namespace inkora {

BaseViewController::BaseViewController() = default;

BaseViewController::~BaseViewController()
{
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

void BaseViewController::setBackgroundColorForAppearanceProxy(std::optional<QBrush> brush)
{
    ViewControllerExtensions::setScreenBackground(std::move(brush));
}

void BaseViewController::viewWillAppear(bool animated)
{
    platform::ViewController::viewWillAppear(animated);
    ViewControllerExtensions::setupTheme(*this);
    if (!m_appeared)
        firstWillAppear();
}

void BaseViewController::viewDidAppear(bool animated)
{
    platform::ViewController::viewDidAppear(animated);
    ViewControllerExtensions::trackPageView(*this);
    if (!m_appeared) {
        m_appeared = true;
        firstDidAppear();
    }
}

void BaseViewController::viewWillDisappear(bool animated)
{
    platform::ViewController::viewWillDisappear(animated);
    ViewControllerExtensions::findFirstResponderAndResign(viewIfLoaded());
}

void BaseViewController::report(bool cancelled)
{
    // The block may close the screen and drop its last owner: stay alive to the end.
    auto keep = weak_from_this().lock();
    m_dismissBlockExecuted = true;
    if (m_dismissed) {
        // The block may replace itself or release the screen's owner; run a copy.
        DismissedBlock block = m_dismissed;
        block(*this, cancelled);
    }
    didDismiss();
    m_dismissed = nullptr;
}

void BaseViewController::doneTapped()
{
    report(false);
}

void BaseViewController::cancelTapped()
{
    report(true);
}

void BaseViewController::willRelease()
{
    if (!m_dismissBlockExecuted && isViewLoaded()) {
        m_dismissBlockExecuted = true;
        DismissedBlock block = std::move(m_dismissed);
        if (block)
            block(*this, cancelByDefault());
        didDismiss();
    }
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    m_dismissed = nullptr;
}

} // namespace inkora
