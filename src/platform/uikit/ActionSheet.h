#pragma once
#include "platform/uikit/BarButtonItem.h"
#include "platform/uikit/Popover.h"

#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QStringList>

#include <functional>
#include <memory>

namespace inkora::platform {

class OverlayLayer;
class Toolbar;

// A list of choices. On a tablet-class screen it is a popover at its anchor
// without the cancel button (a press outside answers the cancel index); on a
// phone-class screen it rises from the bottom of the view with every button.
class ActionSheet : public QObject, public std::enable_shared_from_this<ActionSheet> {
    Q_OBJECT
public:
    using Ptr = std::shared_ptr<ActionSheet>;
    using ButtonBlock = std::function<void(ActionSheet& sheet, int buttonIndex)>;

    static Ptr create(const QString& title = QString());
    explicit ActionSheet(QString title);
    ~ActionSheet() override;

    QString title() const { return m_title; }
    int addButtonWithTitle(const QString& title);
    int numberOfButtons() const { return int(m_buttons.size()); }
    QString buttonTitleAtIndex(int i) const { return i >= 0 && i < m_buttons.size() ? m_buttons[i] : QString(); }
    int cancelButtonIndex() const { return m_cancel; }
    void setCancelButtonIndex(int i) { m_cancel = i; }
    int destructiveButtonIndex() const { return m_destructive; }
    void setDestructiveButtonIndex(int i) { m_destructive = i; }

    void setClickedBlock(ButtonBlock b) { m_clicked = std::move(b); }
    void setDidDismissBlock(ButtonBlock b) { m_didDismiss = std::move(b); }

    // Each answers false (and shows nothing) when the anchor is in no window.
    bool showFromRect(const QRectF& rect, QWidget* view, bool animated = true);
    bool showFromBarButtonItem(const BarButtonItem::Ptr& item, bool animated = true);
    bool showFromToolbar(Toolbar* toolbar, bool animated = true);
    bool showInView(QWidget* view, bool animated = true);

    bool isVisible() const;
    void dismissWithClickedButtonIndex(int index, bool animated);
    // While shown: the popover frame (tablet form) and the button widgets.
    PopoverFrame* popoverFrame() const { return m_frame; }
    QPushButton* buttonAtIndex(int index) const;
    const PopoverPlacement& placement() const { return m_placement; }

private:
    bool showAsPopover(const QRectF& anchorInHost, class Window* w, bool animated);
    bool showAsSheet(const QRectF& areaInHost, class Window* w, bool animated);
    QWidget* buildList(bool includeCancel);

    QString m_title;
    QStringList m_buttons;
    int m_cancel = -1;
    int m_destructive = -1;
    ButtonBlock m_clicked, m_didDismiss;
    QPointer<OverlayLayer> m_layer;
    QPointer<PopoverFrame> m_frame;
    QList<QPointer<QPushButton>> m_buttonWidgets;
    PopoverPlacement m_placement{QRectF(), PopoverArrowUnknown, QPointF()};
    Ptr m_selfHold;
};

} // namespace inkora::platform
