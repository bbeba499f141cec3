#pragma once
#include "platform/uikit/BarButtonItem.h"
#include "platform/uikit/ViewController.h"

#include <QColor>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace inkora::platform {

class OverlayLayer;

// Arrow directions, as the platform numbers them (a set of bits).
enum PopoverArrowDirection : unsigned {
    PopoverArrowUp = 1,
    PopoverArrowDown = 2,
    PopoverArrowLeft = 4,
    PopoverArrowRight = 8,
    PopoverArrowAny = 15,
    PopoverArrowUnknown = ~0u,
};

// Where a popover goes: its body, the side its arrow is on and the arrow's tip.
struct PopoverPlacement {
    QRectF body;
    unsigned arrow = PopoverArrowUp;
    QPointF tip;
};

// Places a popover of `content` size pointing at `anchor` within `bounds`
// (all in one coordinate space). Directions are tried in the order up (body
// below the anchor), down, left, right; the first that fits whole wins, else
// the one with the most room, the body shrunk to fit.
PopoverPlacement placePopover(const QRectF& anchor, const QSizeF& content, const QRectF& bounds,
                              unsigned permitted = PopoverArrowAny);

// The bubble: a rounded body with an arrow, holding one content widget.
class PopoverFrame : public QWidget {
    Q_OBJECT
public:
    explicit PopoverFrame(QWidget* parent = nullptr);
    static constexpr double kArrowLength = 12;
    static constexpr double kArrowHalfWidth = 12;
    static constexpr double kCornerRadius = 10;
    static constexpr double kShadow = 10;

    void setContent(QWidget* w);
    QWidget* content() const { return m_content; }
    void setBackgroundColor(std::optional<QColor> c);
    // Places the frame in its parent's coordinates.
    void applyPlacement(const PopoverPlacement& p);
    const PopoverPlacement& placement() const { return m_placement; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QPointer<QWidget> m_content;
    std::optional<QColor> m_background;
    PopoverPlacement m_placement;
};

class PopoverPresentationController;

class PopoverPresentationDelegate {
public:
    virtual ~PopoverPresentationDelegate() = default;
    virtual bool popoverPresentationControllerShouldDismissPopover(PopoverPresentationController&) { return true; }
    virtual void popoverPresentationControllerDidDismissPopover(PopoverPresentationController&) {}
    // The style a popover turns into on a small screen; None keeps it a popover.
    virtual ModalPresentationStyle adaptivePresentationStyleForPresentationController(PopoverPresentationController&)
    {
        return ModalPresentationStyle::None;
    }
};

// The popover settings of a screen presented with the popover style.
class PopoverPresentationController : public QObject {
    Q_OBJECT
public:
    explicit PopoverPresentationController(ViewController* presented) : m_presented(presented) {}

    ViewController* presentedViewController() const { return m_presented; }
    QWidget* sourceView() const { return m_sourceView; }
    void setSourceView(QWidget* v) { m_sourceView = v; }
    QRectF sourceRect() const { return m_sourceRect; }
    void setSourceRect(const QRectF& r) { m_sourceRect = r; }
    BarButtonItem::Ptr barButtonItem() const { return m_item.lock(); }
    void setBarButtonItem(const BarButtonItem::Ptr& item) { m_item = item; }
    unsigned permittedArrowDirections() const { return m_permitted; }
    void setPermittedArrowDirections(unsigned d) { m_permitted = d; }
    PopoverPresentationDelegate* delegate() const { return m_delegate; }
    void setDelegate(PopoverPresentationDelegate* d) { m_delegate = d; }
    std::optional<QColor> backgroundColor() const { return m_background; }
    void setBackgroundColor(std::optional<QColor> c) { m_background = c; }

    // The rectangle pointed at, in `host` coordinates; empty when no source is set.
    std::optional<QRectF> anchorRectIn(const QWidget* host) const;
    // After presentation: the side of the arrow and the frame's placement in the window host.
    unsigned arrowDirection() const { return m_placement.arrow; }
    const PopoverPlacement& placement() const { return m_placement; }
    void setPlacement(const PopoverPlacement& p) { m_placement = p; }

private:
    ViewController* m_presented;
    QPointer<QWidget> m_sourceView;
    QRectF m_sourceRect;
    std::weak_ptr<BarButtonItem> m_item;
    unsigned m_permitted = PopoverArrowAny;
    PopoverPresentationDelegate* m_delegate = nullptr;
    std::optional<QColor> m_background;
    PopoverPlacement m_placement{QRectF(), PopoverArrowUnknown, QPointF()};
};

class PopoverController;

class PopoverControllerDelegate {
public:
    virtual ~PopoverControllerDelegate() = default;
    virtual bool popoverControllerShouldDismissPopover(PopoverController&) { return true; }
    // Only when the user closed it (a press outside, Escape); not after dismiss().
    virtual void popoverControllerDidDismissPopover(PopoverController&) {}
};

// A screen shown in a popover at a rectangle or bar button item, without
// entering the modal stack. Keeps itself alive while shown.
class PopoverController : public QObject, public std::enable_shared_from_this<PopoverController> {
    Q_OBJECT
public:
    using Ptr = std::shared_ptr<PopoverController>;
    static Ptr create(const ViewController::Ptr& content);
    explicit PopoverController(ViewController::Ptr content);
    ~PopoverController() override;

    ViewController::Ptr contentViewController() const { return m_content; }
    void setContentViewController(const ViewController::Ptr& vc);
    // Content size; when empty the screen's preferred content size, else 320 by 480.
    QSizeF popoverContentSize() const;
    void setPopoverContentSize(const QSizeF& s) { m_size = s; }
    void setBackgroundColor(std::optional<QColor> c) { m_background = c; }
    std::optional<QColor> backgroundColor() const { return m_background; }
    void setDelegate(PopoverControllerDelegate* d) { m_delegate = d; }
    PopoverControllerDelegate* delegate() const { return m_delegate; }

    // Shows the popover pointing at `rect` of `view`; false when the view is in no window.
    bool presentFromRect(const QRectF& rect, QWidget* view, unsigned arrows = PopoverArrowAny, bool animated = true);
    // Shows the popover pointing at a bar item; false when the item is not shown.
    bool presentFromBarButtonItem(const BarButtonItem::Ptr& item, unsigned arrows = PopoverArrowAny,
                                  bool animated = true);
    void dismiss(bool animated = true);
    bool isPopoverVisible() const;
    const PopoverPlacement& placement() const { return m_placement; }
    unsigned arrowDirection() const { return m_placement.arrow; }
    PopoverFrame* frame() const { return m_frame; }

private:
    bool presentAt(const QRectF& anchorInHost, class Window* window, unsigned arrows, bool animated);
    void userDismiss();

    ViewController::Ptr m_content;
    QSizeF m_size;
    std::optional<QColor> m_background;
    PopoverControllerDelegate* m_delegate = nullptr;
    QPointer<OverlayLayer> m_layer;
    QPointer<PopoverFrame> m_frame;
    PopoverPlacement m_placement{QRectF(), PopoverArrowUnknown, QPointF()};
    Ptr m_selfHold;
};

} // namespace inkora::platform
