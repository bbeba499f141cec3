/*
 * Declares a container that owns a stack of screens and shares one navigation bar, content area
 * and toolbar among them. The last entry of m_stack is the screen shown; the public calls edit
 * that list and leave the change of views to show(). The three widgets exist once loadView() has
 * run, so the private helpers and the hidden setters allow for null before then.
 */
#pragma once
#include "platform/uikit/Animation.h"
#include "platform/uikit/Bars.h"
#include "platform/uikit/ViewController.h"

#include <functional>

namespace inkora::platform {

// A stack of screens under a navigation bar, with an optional toolbar that
// shows the top screen's toolbar items.
class NavigationController : public ViewController {
    Q_OBJECT
public:
    using BarFactory = std::function<NavigationBar*()>;

    // When the factory is empty or returns null, a plain NavigationBar is made.
    explicit NavigationController(const ViewController::Ptr& root = {}, BarFactory navigationBar = {});
    ~NavigationController() override;

    void pushViewController(const ViewController::Ptr& vc, bool animated);
    // Returns null when fewer than two screens are stacked.
    ViewController::Ptr popViewController(bool animated);
    QList<ViewController::Ptr> popToRootViewController(bool animated);
    // Returns the removed screens from bottom to top.
    QList<ViewController::Ptr> popToViewController(ViewController* vc, bool animated);
    void setViewControllers(const QList<ViewController::Ptr>& vcs, bool animated = false);
    QList<ViewController::Ptr> viewControllers() const { return m_stack; }
    ViewController* topViewController() const { return m_stack.isEmpty() ? nullptr : m_stack.last().get(); }
    // The top screen, or what it presents.
    ViewController* visibleViewController() const;

    // Both accessors load the view when needed.
    NavigationBar* navigationBar();
    Toolbar* toolbar();
    bool isNavigationBarHidden() const { return m_barHidden; }
    void setNavigationBarHidden(bool hidden, bool animated = false);
    bool isToolbarHidden() const { return m_toolbarHidden; }
    void setToolbarHidden(bool hidden, bool animated = false);

    // The keyboard rule follows the top screen.
    bool disablesAutomaticKeyboardDismissal() const override;

    // Whether a push or pop animation is running.
    bool isTransitioning() const { return m_transition.isRunning(); }

protected:
    void loadView() override;
    QList<ViewController*> appearanceChildren() const override;
    void viewDidLayoutSubviews() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void show(ViewController* incoming, ViewController* outgoing, bool animated, bool forward,
              std::function<void()> after);
    // False leaves the toolbar's present items alone.
    void refreshBars(bool toolbarToo = true);
    void watch(ViewController* vc);
    void layoutContent();

    BarFactory m_barFactory;
    QList<ViewController::Ptr> m_stack;
    NavigationBar* m_bar = nullptr;
    // The widgets belong to the loaded view as its children.
    Toolbar* m_toolbar = nullptr;
    QWidget* m_content = nullptr;
    bool m_barHidden = false;
    bool m_toolbarHidden = true;
    Animation::Handle m_transition;
    BarButtonItem::Ptr m_backItem;
    // Screens already connected by watch(); entries turn null when a screen is destroyed and are
    // purged on the next call.
    QList<QPointer<ViewController>> m_watched;
};

} // namespace inkora::platform
