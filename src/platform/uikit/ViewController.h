#pragma once
#include "platform/uikit/BarButtonItem.h"

#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace inkora::platform {

class NavigationController;
class PopoverPresentationController;
class PresentationLayer;

// The platform's modal presentation styles, by their numbers.
enum class ModalPresentationStyle : int {
    None = -1,
    FullScreen = 0,
    PageSheet = 1,
    FormSheet = 2,
    CurrentContext = 3,
    Custom = 4,
    OverFullScreen = 5,
    OverCurrentContext = 6,
    Popover = 7,
};

// A screen: owns one view (a QWidget made on first use) and gets the
// appearance life cycle from the containers and presentations that show it.
//
// Screens are shared objects. Make them with ViewController::create<T>(...):
// the last owner letting go runs willRelease() on the complete object (where
// a screen reports that it went away) before it is deleted.
class ViewController : public QObject, public std::enable_shared_from_this<ViewController> {
    Q_OBJECT
public:
    using Ptr = std::shared_ptr<ViewController>;
    using Completion = std::function<void()>;
    enum class AppearanceState { Disappeared, Appearing, Appeared, Disappearing };

    template <class T, class... Args>
    static std::shared_ptr<T> create(Args&&... args)
    {
        return std::shared_ptr<T>(new T(std::forward<Args>(args)...), [](T* p) { ViewController::release(p); });
    }

    ViewController();
    ~ViewController() override;

    // --- the view ---
    QWidget* view();
    QWidget* viewIfLoaded() const { return m_view; }
    bool isViewLoaded() const { return m_view != nullptr; }
    void loadViewIfNeeded() { (void)view(); }
    // Whether the view is shown in a window right now.
    bool isViewInWindow() const;

    // --- what bars show for the screen ---
    QString title() const { return m_title; }
    void setTitle(const QString& title);
    NavigationItem& navigationItem() { return m_navigationItem; }
    const NavigationItem& navigationItem() const { return m_navigationItem; }
    BarButtonItems toolbarItems() const { return m_toolbarItems; }
    void setToolbarItems(const BarButtonItems& items, bool animated = false);

    QSizeF preferredContentSize() const { return m_preferredContentSize; }
    void setPreferredContentSize(const QSizeF& size);

    ModalPresentationStyle modalPresentationStyle() const { return m_style; }
    void setModalPresentationStyle(ModalPresentationStyle style) { m_style = style; }
    // The popover settings of a screen presented with the popover style (made on
    // first use; null for any other style).
    PopoverPresentationController* popoverPresentationController();

    // Layout flags screens set for full-bleed layouts; a desktop window has no
    // bars to extend under, so they are kept but change nothing.
    int edgesForExtendedLayout() const { return m_edges; }
    void setEdgesForExtendedLayout(int edges) { m_edges = edges; }
    bool extendedLayoutIncludesOpaqueBars() const { return m_includesOpaqueBars; }
    void setExtendedLayoutIncludesOpaqueBars(bool on) { m_includesOpaqueBars = on; }
    bool automaticallyAdjustsScrollViewInsets() const { return m_adjustsInsets; }
    void setAutomaticallyAdjustsScrollViewInsets(bool on) { m_adjustsInsets = on; }

    // --- containment ---
    ViewController* parentViewController() const { return m_parent; }
    // The nearest navigation controller among the screen's ancestors.
    NavigationController* navigationController() const;
    QList<Ptr> childViewControllers() const { return m_children; }
    void addChildViewController(const Ptr& child);
    void removeFromParentViewController();

    // --- modal presentation (inside the window the screen is shown in) ---
    // Presents `vc` over this screen. A screen that already presents one, or
    // whose view is in no window, refuses; the completion then does not run.
    bool presentViewController(const Ptr& vc, bool animated, Completion completion = {});
    // Dismisses the screen this one presents, or else this screen itself.
    void dismissViewController(bool animated, Completion completion = {});
    ViewController* presentingViewController() const { return m_presenting; }
    ViewController* presentedViewController() const { return m_presented.get(); }
    Ptr presentedViewControllerPtr() const { return m_presented; }
    bool isBeingPresented() const { return m_beingPresented; }
    bool isBeingDismissed() const { return m_beingDismissed; }

    // --- appearance ---
    AppearanceState appearanceState() const { return m_appearance; }
    // Containers call these around showing or hiding a screen's view; the calls
    // reach the screen's own appearance children.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();

    // Whether the keyboard stays up when this screen, shown as a form sheet,
    // goes away.
    virtual bool disablesAutomaticKeyboardDismissal() const;

    // The screen's class name without namespace (for reports and logs).
    QString className() const;

    // What Escape does while the screen is presented (or on top of a presented
    // navigation stack); unset, Escape presses its Cancel or else Done bar button.
    // For screens whose way out is a button of their own.
    std::function<void()> escapeAction;

signals:
    void titleChanged();
    void toolbarItemsChanged(bool animated);
    void preferredContentSizeChanged();

protected:
    // Makes the view; the default is an empty widget. Overrides call setView.
    virtual void loadView();
    void setView(QWidget* view);
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated) {}
    virtual void viewDidAppear(bool animated) {}
    virtual void viewWillDisappear(bool animated) {}
    virtual void viewDidDisappear(bool animated) {}
    // The view changed size.
    virtual void viewDidLayoutSubviews() {}
    // The children that appear and disappear with this screen (default: all).
    virtual QList<ViewController*> appearanceChildren() const;
    // The last owner let go; the object is still complete here.
    virtual void willRelease() {}

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class PresentationLayer;
    static void release(ViewController* vc);
    void dismissPresented(bool animated, Completion completion);

    QPointer<QWidget> m_view;
    bool m_loadingView = false;
    QString m_title;
    NavigationItem m_navigationItem;
    BarButtonItems m_toolbarItems;
    QSizeF m_preferredContentSize;
    ModalPresentationStyle m_style = ModalPresentationStyle::FullScreen;
    std::unique_ptr<PopoverPresentationController> m_popover;
    int m_edges = 15;
    bool m_includesOpaqueBars = false;
    bool m_adjustsInsets = true;

    ViewController* m_parent = nullptr;
    QList<Ptr> m_children;

    ViewController* m_presenting = nullptr;
    Ptr m_presented;
    QPointer<PresentationLayer> m_layer; // the layer that shows this screen when presented
    bool m_beingPresented = false;
    bool m_beingDismissed = false;

    AppearanceState m_appearance = AppearanceState::Disappeared;
    bool m_pendingAppearing = false;
    bool m_pendingAnimated = false;
};

} // namespace inkora::platform
