#pragma once
#include "platform/uikit/ViewController.h"
#include "ui/DismissReport.h"
#include "ui/ViewControllerExtensions.h"

#include <QBrush>

#include <functional>
#include <optional>

namespace inkora {

// The base of the plain screens. It gives a screen its result channel (the
// `dismissed` block, run at most once), one-time hooks for its first
// appearance, the theme set-up and a page-view report on every appearance, and
// keyboard dismissal when it disappears.
class BaseViewController : public platform::ViewController, public ScreenHooks {
    Q_OBJECT
public:
    using DismissedBlock = DismissReport<BaseViewController>::Block;

    BaseViewController();
    ~BaseViewController() override;

    DismissedBlock dismissed() const { return m_report.block(); }
    void setDismissed(DismissedBlock block) { m_report.setBlock(std::move(block)); }
    // True from the first appearance on.
    bool appeared() const { return m_appeared; }

    // The class-wide background of opaque screen views (black while none is set).
    static void setBackgroundColorForAppearanceProxy(std::optional<QBrush> brush);

    // Done and Cancel report through `dismissed` (not cancelled / cancelled);
    // they do not close the screen: the owner's block does that.
    void doneTapped() override;
    void cancelTapped() override;
    // Runs after the result has been reported.
    virtual void didDismiss() {}

    bool cancelByDefault() const override { return false; }
    void firstWillAppear() override {}
    void firstDidAppear() override {}

    bool shouldAutorotate() const { return true; }
    bool disablesAutomaticKeyboardDismissal() const override { return false; }

protected:
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    // The last owner let go: a screen closed without Done or Cancel reports
    // its cancelByDefault answer.
    void willRelease() override;

private:
    DismissReport<BaseViewController> m_report;
    bool m_appeared = false;
};

// The root screen of the side panel.
class SideViewController : public BaseViewController {
    Q_OBJECT
};

} // namespace inkora
