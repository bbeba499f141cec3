#pragma once
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/ViewController.h"
#include "ui/BaseViewController.h"
#include "ui/ScrollViewController.h"

#include <QLabel>
#include <QPointer>
#include <QRectF>

#include <functional>
#include <memory>

namespace inkora {

// The window's root: the main area (a navigation controller whose root is the
// drawing screen) and, beside it, the side panel in which the text, stamp,
// shape and effect panels open. On a tablet, and on a phone of 4 inches or more
// held in landscape, the panel is docked 320 points wide; otherwise it covers
// the whole width when shown. At launch a splash image covers everything until
// the root view is on screen.
class RootViewController : public platform::ViewController {
    Q_OBJECT
public:
    using MainViewControllerBlock = std::function<std::shared_ptr<ScrollViewController>(RootViewController&)>;
    using Completion = std::function<void()>;

    static constexpr double kDockedSideWidth = 320;
    static constexpr double kPanelAnimationDuration = 0.4;
    static constexpr double kSplashDelay = 0.1;
    static constexpr double kSplashDuration = 0.3;
    static constexpr double kSplashScale = 6;

    // The root view controller made last.
    static RootViewController* sharedInstance();

    // No block (a plain scroll screen), no splash.
    RootViewController();
    RootViewController(MainViewControllerBlock block, bool disableSplash, bool disableSplashZoom);
    ~RootViewController() override;

    std::shared_ptr<platform::NavigationController> mainNavigationController() const { return m_mainNav; }
    std::shared_ptr<ScrollViewController> mainViewController() const { return m_main; }
    // Makes the screen the main area's only screen (null empties it).
    void setMainViewController(std::shared_ptr<ScrollViewController> vc);
    std::shared_ptr<SideViewController> sideViewController() const { return m_side; }
    std::shared_ptr<platform::NavigationController> sideNavigationController() const { return m_sideNav; }
    bool sideViewControllerShowing() const { return m_showing; }
    bool started() const { return m_started; }
    double topOffset() const { return m_topOffset; }
    double sideWidth() const { return m_sideWidth; }
    QWidget* mainView() const { return m_mainView; }
    QWidget* sideView() const { return m_sideView; }
    QLabel* imageView() const { return m_imageView; }
    bool disableSplashScreen() const { return m_disableSplash; }
    bool disableSplashZoom() const { return m_disableSplashZoom; }
    // The splash image's file name for the device and the view's shape.
    QString splashImageName() const;
    // The opacity of the side panel's shadow (0.6 shown, 0 hidden).
    double sideShadowOpacity() const { return m_shadowOpacity; }

    bool useAttachedSideView() const;

    void showSideViewController(const platform::ViewController::Ptr& vc, bool animated, Completion completion = {});
    void showSideViewControllerAnimated(bool animated, Completion completion = {});
    void hideSideViewControllerAnimated(bool animated, Completion completion = {});
    void toggleSideViewControllerAnimated(bool animated, Completion completion = {});

    void updateFrames();
    void removeSplashScreen();
    void themeChanged();

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidLayoutSubviews() override;

private:
    void createViewsWithBlock(const MainViewControllerBlock& block);
    void createImageView();
    void applyShadow();
    void animateFrames(Completion completion);
    QRectF targetSideFrame() const;
    QRectF targetMainFrame() const;

    std::shared_ptr<platform::NavigationController> m_mainNav;
    std::shared_ptr<ScrollViewController> m_main;
    std::shared_ptr<SideViewController> m_side;
    std::shared_ptr<platform::NavigationController> m_sideNav;
    bool m_showing = false;
    bool m_started = false;
    bool m_observing = false;
    double m_topOffset = 0;
    double m_sideWidth = kDockedSideWidth;
    QPointer<QWidget> m_mainView;
    QPointer<QWidget> m_sideView;
    QPointer<QLabel> m_imageView;
    bool m_disableSplash = true;
    bool m_disableSplashZoom = true;
    double m_shadowOpacity = 0;
};

} // namespace inkora
