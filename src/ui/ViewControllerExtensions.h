#pragma once
#include "platform/uikit/Anchor.h"
#include "platform/uikit/BarButtonItem.h"
#include "platform/uikit/Popover.h"
#include "platform/uikit/ViewController.h"

#include <QBrush>
#include <QSize>
#include <QString>

#include <optional>

class QAbstractScrollArea;
class QWidget;

namespace inkora {

namespace platform {
class NavigationController;
}

// What the screen bases answer for the behaviours every screen shares; a
// screen that is not one of them gets the defaults.
class ScreenHooks {
public:
    virtual ~ScreenHooks() = default;
    // The screen's own Done and Cancel actions (the standard buttons send them).
    virtual void doneTapped() {}
    virtual void cancelTapped() {}
    // The cancelled flag reported when the screen goes away without Done or Cancel.
    virtual bool cancelByDefault() const { return false; }
    virtual void firstWillAppear() {}
    virtual void firstDidAppear() {}
    // The name of page-view reports; empty means the class name.
    virtual QString analyticsDescription() const { return {}; }
    // Table screens: their table, whether it is of the plain style, and the
    // empty footer the theme gives a plain table.
    virtual QAbstractScrollArea* themedTableView() const { return nullptr; }
    virtual bool isPlainTableStyle() const { return false; }
    virtual void setTableFooterSpacer(const QSize&) {}
};

// The small set of behaviours every screen of the program shares: the standard
// Done and Cancel buttons, the theme set-up, page-view reports, keyboard
// dismissal, the preferred size and the popover look.
class ViewControllerExtensions {
public:
    static constexpr const char* kPageViewNotification = "kPageViewNotification";

    static ScreenHooks* hooks(platform::ViewController& vc);
    static const ScreenHooks* hooks(const platform::ViewController& vc);

    // The left bar button becomes a system Cancel item sending cancelTapped.
    static void addCancelButton(platform::ViewController& vc);
    // The right bar button becomes a system Done item sending doneTapped.
    static platform::BarButtonItem::Ptr addDoneButton(platform::ViewController& vc);
    static platform::BarButtonItem::Ptr addDoneButtonWithTitle(platform::ViewController& vc, const QString& title);

    static void setupTheme(platform::ViewController& vc);
    // The class-wide background of screen views (black while none is set).
    static void setScreenBackground(std::optional<QBrush> brush);
    static std::optional<QBrush> screenBackground();

    static QString analyticsDescription(const platform::ViewController& vc);
    // Posts "kPageViewNotification" with the screen as sender and its
    // description under "object" of the user info.
    static void trackPageView(platform::ViewController& vc);

    static void dismissKeyboard(platform::ViewController& vc);
    static QWidget* findFirstResponder(QWidget* view);
    static void findFirstResponderAndResign(QWidget* view);

    static bool cancelByDefault(const platform::ViewController& vc);
    static void firstWillAppear(platform::ViewController& vc);
    static void firstDidAppear(platform::ViewController& vc);

    static bool isModal(const platform::ViewController& vc);

    static void setPreferredSize(platform::ViewController& vc, const QSizeF& size);
    static QSizeF preferredSize(const platform::ViewController& vc);

    // The popover look and source, on system version 8 and later, for a screen
    // whose presentation style is the popover style.
    static void applyPopoverWithAnchor(platform::ViewController& vc, const platform::Anchor& anchor,
                                       platform::PopoverPresentationDelegate* delegate);

    static bool disablesAutomaticKeyboardDismissal(const platform::NavigationController& nav);
};

} // namespace inkora
