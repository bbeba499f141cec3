#pragma once
#include "platform/uikit/BarButtonItem.h"
#include "platform/uikit/ViewController.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>

namespace inkora {

// Shows a screen's view as a floating panel inside the window, above whatever
// screen is visible, without a modal presentation. A panel can grow out of the
// control that opened it and shrink back into it, can close on a press outside
// it, and fills the window below the top bars on phones, while on a tablet it
// is a 540 by 620 panel in the middle (or full-screen when its screen's style
// is "current context"). Panels stack: the last added is on top and is the
// one removed. Main thread only.
class OverlayController : public QObject {
    Q_OBJECT
public:
    using VC = platform::ViewController;
    using Completion = std::function<void()>;
    // A bar button item (its view) or a view; anything else is no anchor.
    struct PanelAnchor {
        platform::BarButtonItem::Ptr item;
        QPointer<QWidget> view;
        bool isNull() const { return !item && !view; }
        QWidget* anchorView() const { return item ? item->view() : view.data(); }
    };

    static OverlayController& sharedInstance();
    // Drops every panel kept so far, as at the start of the program (tests: one
    // process runs many).
    static void resetForTesting();

    VC::Ptr rootViewController() const { return m_root.lock(); }
    void setRootViewController(const VC::Ptr& vc) { m_root = vc; }
    double topOffset() const { return m_topOffset; }
    void setTopOffset(double offset);

    QList<QWidget*> overlayViewContainers() const;
    QList<QWidget*> overlayViews() const;
    QList<PanelAnchor> overlayViewAnchors() const { return m_anchors; }
    QList<VC::Ptr> overlayViewVCs() const { return m_vcs; }

    void addOverlayViewController(const VC::Ptr& vc, bool tapOutsideToDismiss, const PanelAnchor& anchor,
                                  bool animated, Completion completion = {});
    void addOverlayViewController(const VC::Ptr& vc, bool tapOutsideToDismiss, bool animated,
                                  Completion completion = {});
    void addOverlayViewController(const VC::Ptr& vc, bool animated, Completion completion = {});
    // False when `vc` is no panel; otherwise takes the TOP panel away.
    bool removeOverlayViewController(VC* vc, bool animated, Completion completion = {});

    void addOverlayViewInternal(QWidget* view, bool tapOutsideToDismiss, bool fullScreen, bool animated,
                                Completion completion);
    bool removeOverlayView(QWidget* view, bool fullScreen, bool animated, Completion completion);
    void finishRemoveWithBlock(const Completion& completion);
    // The press-outside handler: takes the top panel away.
    void overlayTapped();
    // Lays every panel out again (the window's frame changed).
    void rotated();

    // Whether a panel of `vc` fills the window (every phone; a tablet only for
    // the "current context" style).
    static bool isFullScreen(const VC& vc);
    // The visible screen, from the root down through what it presents.
    VC* visibleViewController() const;

    // Presents a screen as a popover at a bar item when it has a preferred
    // size and an anchor is given, else modally; always animated. A set
    // dismissed block closes the presentation first.
    static void presentViewController(const VC::Ptr& vc, VC* from, const platform::BarButtonItem::Ptr& anchor,
                                      std::function<void(VC*, bool)> completion);

private:
    OverlayController() = default;

    std::weak_ptr<VC> m_root;
    double m_topOffset = 0;
    QList<QPointer<QWidget>> m_containers;
    QList<QPointer<QWidget>> m_views;
    QList<PanelAnchor> m_anchors;
    QList<VC::Ptr> m_vcs;
};

} // namespace inkora
