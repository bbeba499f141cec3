#pragma once
#include "platform/foundation/Error.h"
#include "platform/media/MailComposer.h"
#include "platform/uikit/ActionSheet.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Anchor.h"
#include "platform/uikit/Popover.h"
#include "platform/uikit/ViewController.h"
#include "ui/MFMailDelegate.h"
#include "ui/OverlayView.h"
#include "ui/PopupDelegateContainer.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

namespace inkora {

// One message carried from the calling thread to the main thread.
struct MessageInfo {
    QString message;
    bool showLocalNotification = false;
    bool showCancelButton = false;
    PopupDelegateContainer::AlertViewBlock completion;
};

// The one place through which the program presents every modal screen,
// popover, action sheet, alert, message, toast and error.
//
// Presentation requests made while an animated transition runs wait in a
// queue: presentations go to its front, dismissals to its end, and the last
// entry runs first, so queued dismissals run (latest first) before queued
// presentations (in the order asked).
//
// Every operation is for the main thread, except showError, showErrorMessage,
// showErrorMessageFinal and the showMessage family, which any thread may call.
class PopupManager : public QObject,
                     public platform::PopoverPresentationDelegate,
                     public platform::PopoverControllerDelegate {
    Q_OBJECT
public:
    using VC = platform::ViewController;
    using Completion = std::function<void()>;
    using ModalBlock = std::function<void()>;
    using Style = platform::ModalPresentationStyle;
    using Anchor = platform::Anchor;

    static PopupManager& sharedInstance();
    // Forgets every screen, popup and setting kept so far, as at the start of the
    // program, without answering any (tests: one process runs many).
    static void resetForTesting();

    // --- the presentation stack ---
    // The screen that presents when the stack is empty (at first the main
    // window's root screen).
    VC::Ptr rootViewController() const;
    void setRootViewController(const VC::Ptr& vc);
    QList<VC::Ptr> modals() const { return m_modals; }
    int modalBlocksToProcessCount() const { return int(m_modalBlocks.size()); }
    bool modalTransitionInProgress() const { return m_transition; }

    // A null title means "no title": the screen is neither retitled nor wrapped
    // in a navigation controller. An empty title still wraps it.
    void presentViewController(const VC::Ptr& vc, bool animated);
    void presentViewController(const VC::Ptr& vc, const QString& title, bool animated);
    void presentViewController(const VC::Ptr& vc, const QString& title, Style style, bool animated);
    void presentViewController(const VC::Ptr& vc, const QString& title, Style style, const Anchor& anchor,
                               bool animated);
    // Null `vc` means the top screen.
    void dismissViewController(VC* vc, bool animated, Completion completion = {},
                               bool callCompletionIfAlreadyDismissed = false);
    void dismissViewControllers();
    bool isModalVisible() const { return !m_modals.isEmpty(); }
    bool isModal(const VC* vc) const;
    void popModalBlock();

    // The style a request ends up with on this device (the device rules).
    Style adjustedStyle(const VC& vc, Style style, const Anchor& anchor, const VC* presenter) const;

    // Popover presentations report a close by a press outside here.
    void popoverPresentationControllerDidDismissPopover(platform::PopoverPresentationController& pc) override;
    platform::ModalPresentationStyle
    adaptivePresentationStyleForPresentationController(platform::PopoverPresentationController&) override
    {
        return Style::None;
    }

    // --- the overlay host ---
    OverlayView* overlay() const { return m_overlay; }
    void addOverlayWithView(QWidget* view, bool animated);
    void removeOverlayAnimated(bool animated);
    static QWidget* barButtonItemSuperview(const platform::BarButtonItem::Ptr& item);
    static QRectF barButtonItemFrame(const platform::BarButtonItem::Ptr& item, QWidget* inView);

    // --- popovers ---
    QList<PopupDelegateContainer::Ptr> containers() const { return m_containers; }
    platform::PopoverController::Ptr showPopover(const platform::PopoverController::Ptr& popover, const Anchor& anchor,
                                                 PopupDelegateContainer::PopoverBlock block, bool animated);
    platform::PopoverController::Ptr showPopoverWithViewController(const VC::Ptr& vc, const Anchor& anchor,
                                                                   PopupDelegateContainer::PopoverBlock block,
                                                                   bool animated);
    platform::PopoverController::Ptr showPopoverWithViewController(const VC::Ptr& vc, const Anchor& anchor,
                                                                   double width, double height,
                                                                   PopupDelegateContainer::PopoverBlock block,
                                                                   bool animated);
    // Closes the popovers showing `vc` (null: every popover).
    void dismissPopover(VC* vc, bool animated);
    bool isPopupVisible() const;
    bool popoverControllerShouldDismissPopover(platform::PopoverController&) override { return true; }
    void popoverControllerDidDismissPopover(platform::PopoverController& popover) override;

    // --- action sheets and alerts ---
    platform::ActionSheet::Ptr showActionSheet(const Anchor& anchor, const QString& caption, const QStringList& titles,
                                               PopupDelegateContainer::ActionSheetBlock block, bool animated);
    platform::ActionSheet::Ptr showActionSheet(const Anchor& anchor, const QStringList& titles,
                                               PopupDelegateContainer::ActionSheetBlock block, bool animated);
    platform::ActionSheet::Ptr showActionSheetFromRect(const QRectF& rect, QWidget* view, const QString& caption,
                                                       const QStringList& titles,
                                                       PopupDelegateContainer::ActionSheetBlock block, bool animated);
    platform::AlertView::Ptr showAlert(const QString& title, const QString& message, const QStringList& buttons,
                                       platform::AlertView::Style style, const QString& text,
                                       PopupDelegateContainer::AlertViewBlock block, bool animated = true);
    platform::AlertView::Ptr showAlert(const QString& title, const QString& message, const QStringList& buttons,
                                       PopupDelegateContainer::AlertViewBlock block, bool animated = true);
    platform::AlertView::Ptr showAlert(const QString& title, const QString& message);
    // Yes/No question; `yes` runs only on "Yes".
    platform::AlertView::Ptr showAlertWithConfirm(const QString& question, const QString& title,
                                                  std::function<void()> yes, bool animated = true);
    platform::AlertView::Ptr showAlertWithConfirm(const QString& question, std::function<void()> yes,
                                                  bool animated = true);

    // --- "Open in" ---
    // Offers the file to the desktop's handler for it (an action sheet at the
    // item with the one choice); false when no handler can be started.
    bool showDocumentController(const platform::BarButtonItem::Ptr& anchor, const QString& uti, const QUrl& url,
                                const QVariant& annotation, bool animated);
    bool isDocumentMenuOpen() const { return bool(m_docMenu); }

    // --- closing ---
    void dismissPopupsAnimated(bool animated);

    // --- messages, toasts, notifications ---
    void showMessage(const QString& message, bool showLocalNotification = false, bool showCancelButton = false,
                     PopupDelegateContainer::AlertViewBlock completion = {});
    void showMessageOnMainThread(const MessageInfo& info);
    void showToast(const QString& text, bool showLocalNotification = false, double interval = 3.0,
                   const QString& position = QStringLiteral("top"), QWidget* inView = nullptr);
    void addLocalNotificationWithMessage(const QString& message);
    // Whether the program is not the active one (inactive or in the background).
    static bool isApplicationNotActive();

    // --- errors ---
    void showError(const platform::OptionalError& error);
    void showRequestError() { showError(std::nullopt); }
    void showErrorMessage(const QString& description);
    void showErrorMessageFinal(const QString& text);
    void showErrorOnMainThread(const QString& text);
    QString formatErrorMessage(const QString& description) const;
    static bool isCancelError(const platform::OptionalError& error);
    // The social-network SDK's user-info key of login failures and its two
    // cancelled values.
    static const QString kLoginFailureReasonKey;
    static const QString kInlineLoginCancelled;
    static const QString kSystemLoginCancelled;

    QString supportEmail() const;
    void setSupportEmail(const QString& s);
    bool disableLocalNotifications() const { return m_disableLocalNotifications; }
    void setDisableLocalNotifications(bool on) { m_disableLocalNotifications = on; }
    void setShowSupportBlock(std::function<void(const QString&)> b) { m_showSupport = std::move(b); }
    void setFormatErrorBlock(std::function<QString(const platform::Error&)> b);

    // --- mail and help ---
    // A filled mail, or null (after the "Error_CantSendEmail" alert) when mail
    // cannot be sent here.
    platform::MailComposer::Ptr newEmailController(const QString& to, const QString& subject, const QString& body,
                                                   const QByteArray& attachment, const QString& attachmentType,
                                                   const QString& attachmentFile,
                                                   platform::MailComposer::Finished delegate);
    static void showSupportViewController();
    static QString supportMailBody();
    // The help-video page for a video identifier: presented full screen through
    // the installed video screen maker, else opened in the browser.
    static void playYoutubeVideo(const QString& videoId);
    static QUrl helpVideoUrl(const QString& videoId);
    using VideoScreenFactory = std::function<VC::Ptr(const QUrl& url)>;
    static void setVideoScreenFactory(VideoScreenFactory f);

private:
    PopupManager();
    void reset();
    void runPresentation(const VC::Ptr& vc, const QString& title, Style style,
                         const Anchor& anchor, bool animated);
    void runDismissal(const VC::Ptr& top, bool animated, Completion completion, bool callIfAlready);
    void finishTransition();
    void removeFromStack(const VC* vc);
    PopupDelegateContainer::Ptr takeContainer(const void* popup);
    void actionSheetDidDismiss(platform::ActionSheet& sheet, int index);
    void alertDidDismiss(platform::AlertView& alert, int index);
    bool showPopoverNow(const PopupDelegateContainer::Ptr& record, const Anchor& anchor, bool animated);
    static bool anchorUsableForPopover(const Anchor& anchor);

    VC::Ptr m_rootStrong;
    QList<VC::Ptr> m_modals;
    QList<ModalBlock> m_modalBlocks;
    bool m_transition = false;
    QList<PopupDelegateContainer::Ptr> m_containers;
    platform::ActionSheet::Ptr m_docMenu;
    QPointer<OverlayView> m_overlay;
    QString m_supportEmail;
    bool m_disableLocalNotifications = false;
    std::function<void(const QString&)> m_showSupport;
    std::function<QString(const platform::Error&)> m_formatError;
};

} // namespace inkora
