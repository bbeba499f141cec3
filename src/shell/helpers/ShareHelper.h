#pragma once
#include "base/MutableUIImage.h"
#include "platform/foundation/Error.h"
#include "platform/graphics/Image.h"
#include "platform/media/MailComposer.h"
#include "services/ServiceRequest.h"
#include "shell/BaseHelper.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QPrinter;

namespace inkora {

class ProgressHud;
class ShareViewController;
class SingleLineEditViewController;
class TitleDescriptionViewController;

// Carries a finished picture out of the program: the grid of share targets, the
// flattening of the canvas, the dispatch to the seventeen targets and what they
// share (the HUD, the caption dialog, analytics, the rating counter, errors).
//
// On the desktop the targets that stay on the machine use what it offers: the
// Pictures folder for the album, the clipboard, the mail client through
// xdg-email, other programs through xdg-open, the file dialog and the print
// dialog (CUPS printers and PDF files).
class ShareHelper : public BaseHelper {
    Q_OBJECT
public:
    using Completion = std::function<void(bool success)>;
    // The caption step's answer: no caption when cancelled.
    using CaptionBlock = std::function<void(const std::optional<QString>& caption,
                                            const std::optional<QString>& visibility, bool overwrite)>;

    static const QString kNotificationShareCompleted; // "kNotificationShareCompleted"
    static constexpr double kJpegQuality = double(0.9f);
    static constexpr double kSquareMinimumSide = 1024;
    static constexpr double kPadPopoverWidth = 450;
    static constexpr double kPadPopoverHeight = 500;

    explicit ShareHelper(MainViewController* vc);
    ~ShareHelper() override;

    // --- the way back (target 1) ---
    // Whether the way back is offered (a return URL is known).
    bool canShareBack() const;
    // Puts the picture on the named pasteboard "private" and opens the return
    // URL. Answers false when there is no way back or the pasteboard cannot be
    // written.
    bool shareBack(const platform::Image& image);

    // --- the share ---
    // Opens the grid; `image` is null (the whole drawing) or a picture shared as it is.
    void startShareWithImage(const platform::ImagePtr& image);
    // The grid open now (null when none).
    std::shared_ptr<ShareViewController> shareViewController() const { return m_grid.lock(); }
    // Unless cancelled, prepares and starts the target; then hides the HUD.
    void processShareService(int service, const platform::ImagePtr& image, bool cancel, ProgressHud* hud);
    void processShareService(int service, const platform::ImagePtr& image);
    // The picture a target receives: the given one, or the flattened canvas (white
    // made transparent for the T-shirt target only); none for the sketchbook
    // without a given picture. The non-opaque answer is cached in it.
    MutableUIImagePtr preparedImageForService(int service, const platform::ImagePtr& image);
    // The analytics "Type" of a target (empty where none is logged).
    static QString analyticsName(int service);

    ServiceRequest::Ptr request() const { return m_request; }
    void setRequest(ServiceRequest::Ptr request) { m_request = std::move(request); }
    void cancelHudTapped();

    // The caption dialog and the file-name screen open now (null when none).
    std::shared_ptr<TitleDescriptionViewController> captionDialog() const { return m_captionDialog.lock(); }
    std::shared_ptr<SingleLineEditViewController> fileNameEditor() const { return m_fileNameEditor.lock(); }

    void askForCaption(const QString& title, const QString& existingCaption, bool showVisibilityOption,
                       bool showOverwriteOption, CaptionBlock block);

    // --- the targets ---
    void doReturnUrlWithImage(const MutableUIImagePtr& image);
    void doOtherAppsWithImage(const MutableUIImagePtr& image);
    // The choice for the export file: 0 save a copy, 1 open in another program,
    // anything else cancels (the file is removed).
    void finishOtherApps(int index, const QString& path);
    void doSaveWithImage(const MutableUIImagePtr& image);
    void doInstagramWithImage(const MutableUIImagePtr& image, bool logAnalytics, Completion completion);
    void finishInstagramWithImage(const platform::ImagePtr& image, bool logAnalytics, Completion completion);
    void doSketchbookWithImage(const MutableUIImagePtr& image, bool logAnalytics, Completion completion);
    void saveSketchbookWithImage(const MutableUIImagePtr& image, const QString& title, bool overwriteExisting);
    void doCopyWithImage(const MutableUIImagePtr& image);
    void copyImageAndShowSMS(bool showSMS, const MutableUIImagePtr& image);
    void doEmailWithImage(const MutableUIImagePtr& image);
    void finishEmailWithButtonIndex(int index, const MutableUIImagePtr& image);
    void mailComposeControllerDidFinish(platform::MailComposer::Result result, const platform::OptionalError& error);
    void doAirDropWithImage(const MutableUIImagePtr& image);
    void doPrintWithImage(const MutableUIImagePtr& image);
    // The full activity sheet: the picture (nullptr: the drawing) as PNG or JPEG
    // data; the photo-sharing app and the sketchbook where they take such items,
    // and what a desktop offers of the system's activities (another program, the
    // clipboard, the photo library). Its end is logged as "UIActivityViewController".
    void shareWithUIActivityViewController(const MutableUIImagePtr& image);
    // The desktop's activity types besides the two of our own.
    static const QString kActivityTypeCopyToPasteboard;  // "com.apple.UIKit.activity.CopyToPasteboard"
    static const QString kActivityTypeSaveToCameraRoll;  // "com.apple.UIKit.activity.SaveToCameraRoll"
    static const QString kActivityTypeOpenInOtherProgram; // "OpenInOtherProgram"
    // The activity sheet's end: counts a completed activity, shows "Saved" for the
    // photo library, and logs the outcome.
    void activityFinished(const QString& activityType, bool completed, const platform::OptionalError& error);
    // A text message: the picture on the clipboard and the messaging program,
    // when one handles "sms:"; otherwise the user is told.
    void doTextMessageWithImage(const MutableUIImagePtr& image);
    // Whether a program handles "sms:" addresses (default: the desktop's handler
    // for them, or a launcher tests installed). Tests set another answer.
    static void setTextMessageCheck(std::function<bool()> check);
    static bool canSendTextMessages();
    // The print dialog and the print job.
    void printImage(const MutableUIImagePtr& image);
    // Online targets: they hand over to the service clients.
    void doTwitterWithImage(const MutableUIImagePtr& image);
    void doFacebookWithImage(const MutableUIImagePtr& image);
    void doSnapteeWithImage(const MutableUIImagePtr& image);
    void doDropboxWithImage(const MutableUIImagePtr& image);
    void doFlickrWithImage(const MutableUIImagePtr& image);
    void doTumblrWithImage(const MutableUIImagePtr& image, bool logAnalytics, Completion completion);
    void doSinaWeiboWithImage(const MutableUIImagePtr& image);
    void doTencentWeiboWithImage(const MutableUIImagePtr& image);
    // The file-hosting upload under the typed name (cleaned, extension rule).
    void saveDropBoxImageWithFileName(const QString& fileName, const MutableUIImagePtr& image);
    void uploadToFlickrWithCaption(const QString& caption, const QString& visibility, const QByteArray& imageData,
                                   const QString& mimeType);
    void uploadToTumblrWithCaption(const QString& caption, const QByteArray& imageData, bool logAnalytics,
                                   Completion completion);

    // The file name and format of a file-hosting upload: the typed name without
    // path separators, control characters or leading dots (a generated name
    // when nothing is left), at most kMaxUploadNameLength characters; a name
    // whose extension is exactly "png" stays and goes as PNG, any other loses
    // its extension for ".png" (a non-opaque picture) or ".jpg".
    struct UploadName {
        QString name;
        bool png = false;
    };
    static constexpr int kMaxUploadNameLength = 150;
    static UploadName uploadNameForFileHosting(const QString& typed, bool nonOpaque);
    // The caption of a post left without one: "Text_ShareInstagram" with the
    // application name and that name without spaces.
    static QString defaultCaption();

    // --- pieces the targets share (public for their tests) ---
    // PNG when the picture has a non-opaque pixel (cached answer), else JPEG at
    // `jpegQuality`; the extension ("png" or "jpg") and MIME type go out.
    static QByteArray encodedImage(const MutableUIImage& image, double jpegQuality, QString* extension = nullptr,
                                   QString* mimeType = nullptr);
    // The square of target 8: side max(w, h, 1024) on the colour of pixel (0, 0),
    // the picture aspect-fitted in it.
    static platform::ImagePtr squareImage(const platform::Image& image);
    // The folder of files handed to other programs: private to the program,
    // emptied at every start (a program may still read a file after the share).
    static QString exportFolder();
    // Writes the export file of target 2 under a new unique name; empty on failure.
    static QString writeExportFile(const MutableUIImage& image, platform::OptionalError* error = nullptr);

    // --- desktop dialogs (tests answer them) ---
    // Asks where to save a copy (a path, or empty for cancel); default QFileDialog.
    using SaveFileChooser = std::function<QString(const QString& suggestedPath)>;
    static void setSaveFileChooser(SaveFileChooser chooser);
    // Runs the print dialog on the printer; true to print. Default QPrintDialog.
    using PrintDialogRunner = std::function<bool(QPrinter& printer)>;
    static void setPrintDialogRunner(PrintDialogRunner runner);
    // Copies an export file to a chosen path (temporary name, then moved over it).
    static platform::OptionalError saveCopy(const QString& source, const QString& target);

private:
    void logShare(const QString& event, int service) const;
    void presentGrid(const std::shared_ptr<ShareViewController>& grid, const platform::ImagePtr& image);
    void offerExportFile(const QString& path);
    void showOnlineUnavailable(int service);
    QString documentFileName() const;
    void setDocumentFileName(const QString& name);
    void finishOnlineShare(int service, bool countEvent);

    ServiceRequest::Ptr m_request;
    std::weak_ptr<ShareViewController> m_grid;
    std::weak_ptr<TitleDescriptionViewController> m_captionDialog;
    std::weak_ptr<SingleLineEditViewController> m_fileNameEditor;
    // The export file while its menu is shown.
    QString m_exportFile;
    platform::MailComposer::Ptr m_mail;
};

} // namespace inkora
