/*
 * Runs a screen's appearance steps, calling the platform's own step first in each, and hands Done,
 * Cancel and the final release to the shared m_report.
 */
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
    // The flag turns true in viewDidAppear, so an appearance that is announced but not completed
    // leaves it false and this hook runs again next time.
    if (!m_appeared)
        firstWillAppear();
}

void BaseViewController::viewDidAppear(bool animated)
{
    platform::ViewController::viewDidAppear(animated);
    ViewControllerExtensions::trackPageView(*this);
    if (!m_appeared) {
        // Set before the hook, so appeared() already answers true inside firstDidAppear.
        m_appeared = true;
        firstDidAppear();
    }
}

void BaseViewController::viewWillDisappear(bool animated)
{
    platform::ViewController::viewWillDisappear(animated);
    ViewControllerExtensions::findFirstResponderAndResign(viewIfLoaded());
}

void BaseViewController::doneTapped()
{
    m_report.report(*this, false);
}

void BaseViewController::cancelTapped()
{
    m_report.report(*this, true);
}

void BaseViewController::willRelease()
{
    m_report.release(*this);
}

} // namespace inkora
