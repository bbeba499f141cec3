// The share targets that go to outside services: the file-hosting upload with
// its name popover and progress HUD, the photo-hosting and blog posts with the
// caption dialog and their toasts. The compose sheets of the micro-blog and the
// social network do not exist on this system: those targets say so.
#include "shell/helpers/ShareHelper.h"

#include "canvas/DrawingInfo.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Strings.h"
#include "platform/graphics/ImageIO.h"
#include "platform/uikit/NavigationController.h"
#include "base/Analytics.h"
#include "services/DropboxService.h"
#include "services/FlickrService.h"
#include "services/HttpRequest.h"
#include "services/ShareViewController.h"
#include "services/TumblrService.h"
#include "settings/AppConstants.h"
#include "settings/Kudoset.h"
#include "settings/Theme.h"
#include "shell/MainViewController.h"
#include "shell/helpers/DrawHelper.h"
#include "shell/helpers/ToolHelper.h"
#include "services/RemoteFilesDataSource.h"
#include "base/DeviceHardware.h"
#include "ui/Helpers.h"
#include "ui/PopupManager.h"
#include "ui/ProgressHud.h"
#include "ui/ProgressHudExtension.h"
#include "ui/SingleLineEditViewController.h"
#include "ui/ViewControllerExtensions.h"

#include <QDir>
#include <QFile>
#include <QPointer>

namespace inkora {

namespace {

// Keys are plain ASCII literals, so Latin-1 decoding loses nothing.
QString L(const char* key)
{
    return platform::localized(QString::fromLatin1(key));
}

// Puts the value in place of each "%@" in the localized text. A text without the marker comes back
// unchanged.
QString formatted(const char* key, const QString& value)
{
    QString text = L(key);
    text.replace(QStringLiteral("%@"), value);
    return text;
}

// Just the two services named here have a caption. Other ids give an empty string, and the marker
// in the message is then replaced by nothing.
QString serviceCaption(int service)
{
    switch (service) {
    case ShareViewController::Twitter: return L("Tweet");
    case ShareViewController::Facebook: return L("Facebook");
    default: return QString();
    }
}

// A caption proposed from the document's file name: the name a person gave,
// without the picture extension the file host's upload added to it.
QString captionFromFileName(const QString& fileName)
{
    // At most one extension comes off, in either letter case: "Sunset.PNG" becomes "Sunset", and
    // "a.png.jpg" becomes "a.png". A name that is nothing but ".jpg" is kept, because the size
    // test asks for at least one character before the extension.
    static const QLatin1String extensions[] = {QLatin1String(".jpg"), QLatin1String(".jpeg"), QLatin1String(".png")};
    for (const QLatin1String& extension : extensions)
        if (fileName.size() > extension.size() && fileName.endsWith(extension, Qt::CaseInsensitive))
            return fileName.left(fileName.size() - extension.size());
    return fileName;
}

// Turns the application name into a single word for tags, so "My App" would become "MyApp". It
// takes its argument by value and edits that copy. Tabs and other white space stay.
QString withoutSpaces(QString text)
{
    text.remove(QLatin1Char(' '));
    return text;
}

// The size goes both to the editor's preferred size and to the popover call, so the two agree as
// long as both use these constants.
constexpr double kFileNamePopoverWidth = 500;
constexpr double kFileNamePopoverHeight = 80;

} // namespace

// --- 3, 4, 16, 17: compose sheets ---------------------------------------------------

void ShareHelper::showOnlineUnavailable(int service)
{
    // The refused share is logged as a failure before the message appears. The finish step is not
    // run, so no completion notification goes out.
    logShare(QStringLiteral("ImageShareFailed"), service);
    PopupManager::sharedInstance().showMessage(formatted("Text_ShareNotOnThisSystem", serviceCaption(service)));
}

// The picture is ignored, since there is no compose sheet to hand it to. Without a connection the
// call ends here, with neither the log entry nor the message.
void ShareHelper::doTwitterWithImage(const MutableUIImagePtr&)
{
    if (HttpRequest::internetAvailable())
        showOnlineUnavailable(ShareViewController::Twitter);
}

void ShareHelper::doFacebookWithImage(const MutableUIImagePtr&)
{
    if (HttpRequest::internetAvailable())
        showOnlineUnavailable(ShareViewController::Facebook);
}

// The grid does not offer these two without compose sheets; a direct call does nothing.
void ShareHelper::doSinaWeiboWithImage(const MutableUIImagePtr&)
{
    if (ShareViewController::hasComposeSheets() && HttpRequest::internetAvailable())
        showOnlineUnavailable(ShareViewController::SinaWeibo);
}

// Both conditions must hold, and the compose-sheet test comes first, so without sheets the
// connection is not even checked.
void ShareHelper::doTencentWeiboWithImage(const MutableUIImagePtr&)
{
    if (ShareViewController::hasComposeSheets() && HttpRequest::internetAvailable())
        showOnlineUnavailable(ShareViewController::TencentWeibo);
}

// The T-shirt service's design screen does not exist here; the grid does not
// offer the target and this call is kept for its callers.
void ShareHelper::doSnapteeWithImage(const MutableUIImagePtr&) {}

// --- shared pieces -----------------------------------------------------------------

QString ShareHelper::defaultCaption()
{
    // The localized text may hold two "%@" markers: the first takes the name as it is, the second
    // the name without spaces. With the name "My App", "%@ #%@" becomes "My App #MyApp". A text
    // with one marker or none works too, as each replacement is skipped when its marker is not
    // found.
    const QString name = AppConstants::appName();
    QString text = L("Text_ShareInstagram");
    const int first = text.indexOf(QStringLiteral("%@"));
    if (first >= 0)
        text.replace(first, 2, name);
    // The search resumes behind the inserted name, so a "%@" inside the name itself would not be
    // mistaken for the second marker.
    const int second = text.indexOf(QStringLiteral("%@"), first < 0 ? 0 : first + int(name.size()));
    if (second >= 0)
        text.replace(second, 2, withoutSpaces(name));
    return text;
}

// Returns an empty string when there is no draw helper or no open document, and callers treat that
// as "no name to propose". The controller itself is dereferenced unchecked, so it has to exist.
QString ShareHelper::documentFileName() const
{
    std::shared_ptr<DrawingInfo> info = vc()->drawHelper() ? vc()->drawHelper()->info() : nullptr;
    return info ? info->fileName() : QString();
}

// Does nothing when no document information is available.
void ShareHelper::setDocumentFileName(const QString& name)
{
    std::shared_ptr<DrawingInfo> info = vc()->drawHelper() ? vc()->drawHelper()->info() : nullptr;
    if (info)
        info->setFileName(name);
}

// Common end of a successful share. The notification is posted in either case; countEvent decides
// whether the share is also logged as completed and counted as a significant event. The
// file-hosting upload passes false, the photo host true, and the blog passes on its caller's
// analytics flag.
void ShareHelper::finishOnlineShare(int service, bool countEvent)
{
    if (countEvent) {
        logShare(QStringLiteral("ImageShareCompleted"), service);
        Kudoset::userDidSignificantEvent(true);
    }
    platform::NotificationCenter::defaultCenter().post(kNotificationShareCompleted);
}

// --- 7: file hosting ----------------------------------------------------------------

ShareHelper::UploadName ShareHelper::uploadNameForFileHosting(const QString& typed, bool nonOpaque)
{
    // Builds the name in two stages: first a clean, non-empty file name, then an extension that
    // matches the encoding. Typing "../my/pic" first drops the slashes, giving "..mypic", and then
    // the leading dots, giving "mypic". For an opaque picture that ends as "mypic.jpg", provided
    // the sanitizer leaves it as it is.
    QString name;
    // Separators go because the name is joined to a folder path later. Control characters cannot
    // be seen in a name, and format characters such as the right-to-left override change how it
    // reads on screen.
    for (QChar c : typed) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control ||
            c.category() == QChar::Other_Format)
            continue;
        name.append(c);
    }
    name = name.trimmed();
    // Leading dots would hide the file or climb out of the folder ("..").
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    if (!name.isEmpty())
        name = Helpers::sanitizeFileName(name);
    // The sanitizer may have changed the start of the name, so the dots are stripped once more on
    // its result. If that leaves nothing, a generated name takes over below.
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    if (name.isEmpty())
        name = Helpers::generateFileName();

    UploadName out;
    // A typed "png" extension in lower case selects PNG even for an opaque picture. The comparison
    // is case-sensitive, so "pic.PNG" goes to the general branch below, where the extension is
    // chosen from the picture.
    const int dot = int(name.lastIndexOf(QLatin1Char('.')));
    if (dot > 0 && name.mid(dot + 1) == QLatin1String("png")) {
        out.png = true;
        // Cutting an overlong name can take the extension with it: one character over the limit
        // leaves ".pn" at the end. The stem is then shortened to the limit less four, and ".png"
        // brings the name back to at most the limit.
        out.name = name.left(kMaxUploadNameLength);
        if (!out.name.endsWith(QLatin1String(".png")))
            out.name = name.left(dot).left(kMaxUploadNameLength - 4) + QStringLiteral(".png");
        return out;
    }
    // Whatever follows the last dot is replaced, so "photo.gif" becomes "photo.jpg" when opaque
    // and "photo.png" when not. JPEG has no alpha channel, which is why transparency forces PNG.
    // Four characters are kept free for the extension.
    const QString base = dot > 0 ? name.left(dot) : name;
    out.png = nonOpaque;
    out.name = base.left(kMaxUploadNameLength - 4) + (nonOpaque ? QStringLiteral(".png") : QStringLiteral(".jpg"));
    return out;
}

// Signs in first, then asks for a file name, and passes the result to saveDropBoxImageWithFileName
// unless the editor was cancelled. Without a picture or a connection nothing happens. The
// callbacks hold the helper through a guarded pointer, since it may be gone by the time they run,
// while the picture is kept alive by its shared pointer.
void ShareHelper::doDropboxWithImage(const MutableUIImagePtr& image)
{
    if (!image || !HttpRequest::internetAvailable())
        return;
    QPointer<ShareHelper> self(this);
    DropboxService::sharedInstance().authenticateWithBlock(
        [self, image] {
            if (!self)
                return;
            // The document's own name is the first choice, and a generated one fills in when it is
            // empty. This is just the proposal: what the user leaves in the field passes through
            // uploadNameForFileHosting again when saving.
            QString proposed = self->documentFileName();
            if (proposed.isEmpty())
                proposed = Helpers::generateFileName();
            proposed = Helpers::sanitizeFileName(proposed);

            auto edit = platform::ViewController::create<SingleLineEditViewController>();
            edit->setMaxLength(kMaxUploadNameLength);
            edit->setPlaceHolder(L("Label_FileNameRequired"));
            edit->setAutoFocus(true);
            edit->setText(proposed);
            edit->setObjectName(QStringLiteral("FileNameEditor"));
            self->m_fileNameEditor = edit;
            auto& popups = PopupManager::sharedInstance();
            ToolHelper* tools = self->vc()->toolHelper();
            // The popover needs something to point at, so a tablet without an action item takes
            // the same route as a phone.
            const bool pad = DeviceHardware::isIPad() && tools && tools->action();
            std::shared_ptr<platform::NavigationController> nav;
            if (pad) {
                edit->setTitle(L("Label_FileNameRequired"));
                nav = platform::ViewController::create<platform::NavigationController>(edit);
            }
            // The callback is installed before the editor is shown, when it is not yet known which
            // presentation will succeed. The shared flag lets it read the outcome at the moment of
            // dismissal.
            auto asPopover = std::make_shared<bool>(false);
            edit->setDismissed([self, image, nav, asPopover](BaseViewController& screen, bool cancelled) {
                auto* e = qobject_cast<SingleLineEditViewController*>(&screen);
                // The text is read while the editor is still on screen, before the dismissal below
                // can release it.
                const QString name = e ? e->text() : QString();
                auto& popups = PopupManager::sharedInstance();
                // The screen has to be taken down the way it was put up: as a popover, as a
                // presented navigation controller, or as the bare editor.
                if (*asPopover)
                    popups.dismissPopover(nav.get(), true);
                else
                    popups.dismissViewController(nav ? static_cast<platform::ViewController*>(nav.get()) : &screen,
                                                 true);
                if (!cancelled && self)
                    self->saveDropBoxImageWithFileName(name, image);
            });
            if (pad) {
                ViewControllerExtensions::setPreferredSize(*edit, QSizeF(kFileNamePopoverWidth, kFileNamePopoverHeight));
                *asPopover = bool(popups.showPopoverWithViewController(nav, platform::Anchor(tools->action()),
                                                                       kFileNamePopoverWidth, kFileNamePopoverHeight,
                                                                       {}, true));
                // If the popover could not be shown, the same navigation controller is presented
                // as an ordinary screen. The flag stays false, so the callback dismisses it that
                // way.
                if (*asPopover)
                    return;
                popups.presentViewController(nav, L("Label_FileNameRequired"), true);
                return;
            }
            popups.presentViewController(edit, L("Label_FileNameRequired"), true);
        },
        vc());
}

// Encodes the picture, writes it to the user files folder and uploads that file. Each way out
// after the progress HUD appears goes through the finish closure, so the HUD does not stay up
// after a failed write or a refused upload.
void ShareHelper::saveDropBoxImageWithFileName(const QString& fileName, const MutableUIImagePtr& image)
{
    if (!image)
        return;
    // The encoding below follows upload.png, the same decision that chose the extension, so name
    // and content agree.
    const UploadName upload = uploadNameForFileHosting(fileName, image->hasNonOpaquePixel());
    const QString name = upload.name;

    // Held as a guarded pointer, because the HUD can be destroyed while the upload is running. The
    // callbacks test it before each use.
    QPointer<ProgressHud> hud = ProgressHudExtension::showHUDAnimated(true);
    QPointer<ShareHelper> self(this);
    QImage cancelImage;
    if (platform::ImagePtr icon = GetThemeImage(48))
        cancelImage = icon->qimage().copy();
    ProgressHudExtension::makeHUDProgress(hud, this, [self] { if (self) self->cancelHudTapped(); }, L("Uploading"),
                                          cancelImage);

    const QByteArray data = upload.png ? platform::ImageIO::pngData(*image) : platform::ImageIO::jpegData(*image, 1.0);
    // One name serves the local file, its thumbnail path and the remote path. The remote file sits
    // at the root, so "pic.jpg" becomes "/pic.jpg".
    UserFile file;
    file.fileName = name;
    file.localPath = QDir(UserFile::userFilesFolder()).filePath(name);
    file.localThumbnailPath = QDir(UserFile::thumbnailsFolder()).filePath(name);
    file.remotePath = QStringLiteral("/") + name;
    // The folder has to exist before the file is opened, as QFile does not create missing folders.
    // mkpath also succeeds when the folder is already there.
    QDir().mkpath(UserFile::userFilesFolder());
    QFile out(file.localPath);
    platform::OptionalError writeError;
    // The tests run from left to right, so a failed encoding does not open or truncate a file. A
    // short write counts as a failure too, which keeps a partial picture from being uploaded.
    if (data.isEmpty() || !out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(data) != data.size())
        writeError = platform::Error{QStringLiteral("InkoraShareDomain"), 2,
                                     QStringLiteral("The picture could not be written."), {}};
    // Closing flushes the buffered bytes, so the file is complete on disk before it is handed to
    // the uploader.
    out.close();

    // Captures copies of the name and path instead of references, because the upload can report
    // back long after this method has returned.
    auto finish = [self, hud, name, localPath = file.localPath](const platform::OptionalError& error) {
        if (hud)
            hud->hide(true);
        // A failed or cancelled upload leaves no spool file behind.
        if (error)
            QFile::remove(localPath);
        // Hiding the HUD and removing the file do not need the helper, so they come before this
        // test and happen even when it is gone.
        if (!self)
            return;
        self->setRequest(nullptr);
        self->setDocumentFileName(name);
        if (error) {
            PopupManager::sharedInstance().showError(error);
            return;
        }
        // The false leaves out the completion log entry and the significant-event count; the
        // notification is still posted.
        self->finishOnlineShare(ShareViewController::Dropbox, false);
        PopupManager::sharedInstance().showToast(formatted("Text_UploadComplete", L("Dropbox")), true);
    };
    if (writeError) {
        finish(writeError);
        return;
    }
    // The error from the service goes to the same closure as the local failures, and its result
    // value is not used.
    auto request = DropboxService::sharedInstance().uploadFile(
        file, QString(), [finish](const platform::OptionalError& error, const QVariant&) { finish(error); },
        [hud](const std::shared_ptr<ServiceRequest>&, double fraction) {
            if (hud)
                hud->setProgress(fraction);
        });
    // A null request means that no upload was started, so the end is reported from here with an
    // error of its own.
    if (!request) {
        finish(platform::Error{QStringLiteral("InkoraShareDomain"), 3,
                               QStringLiteral("The file-hosting service is not set up."), {}});
        return;
    }
    // Kept for as long as the upload runs; finish clears it by setting null.
    setRequest(request);
}

// --- 13: photo hosting --------------------------------------------------------------

void ShareHelper::doFlickrWithImage(const MutableUIImagePtr& image)
{
    // The picture is encoded before the login begins, and just the bytes travel through the
    // callbacks. Changes made to the mutable picture while the user signs in or types a caption do
    // not reach the upload.
    if (!image || !HttpRequest::internetAvailable())
        return;
    logShare(QStringLiteral("ImageShare"), ShareViewController::Flickr);
    QString mimeType;
    const QByteArray data = encodedImage(*image, kJpegQuality, nullptr, &mimeType);
    QPointer<ShareHelper> self(this);
    FlickrService::sharedInstance().loginWithBlock([self, data, mimeType](const platform::OptionalError& error) {
        if (!self)
            return;
        if (error) {
            PopupManager::sharedInstance().showError(error);
            return;
        }
        self->askForCaption(L("Flickr"), captionFromFileName(self->documentFileName()), true, false,
                            [self, data, mimeType](const std::optional<QString>& caption,
                                                   const std::optional<QString>& visibility, bool) {
                                // A missing caption means that nothing is uploaded. An empty one
                                // is a valid answer and is replaced by the default caption in the
                                // upload step.
                                if (self && caption)
                                    self->uploadToFlickrWithCaption(*caption, visibility.value_or(QString()), data,
                                                                    mimeType);
                            });
    });
}

void ShareHelper::uploadToFlickrWithCaption(const QString& caption, const QString& visibility,
                                            const QByteArray& imageData, const QString& mimeType)
{
    auto request = std::make_shared<FlickrShareRequest>(&FlickrService::sharedInstance());
    request->title = caption.isEmpty() ? defaultCaption() : caption;
    request->imageData = imageData;
    // The tag is the application name as one word, and the description carries the application's
    // web link.
    request->tags = withoutSpaces(AppConstants::appName());
    request->desc = AppConstants::appWebLink();
    request->visibility = visibility;
    request->mimeType = mimeType;
    PopupManager::sharedInstance().showToast(formatted("Text_UploadStarted", L("Flickr")));
    QPointer<ShareHelper> self(this);
    // Errors and the closing toast are shown even when the helper is gone. Just the log entry and
    // the finish step depend on it.
    FlickrService::sharedInstance().uploadImage(request, [self](const platform::OptionalError& error) {
        if (error) {
            if (self)
                self->logShare(QStringLiteral("ImageShareFailed"), ShareViewController::Flickr);
            PopupManager::sharedInstance().showError(error);
            return;
        }
        if (self)
            self->finishOnlineShare(ShareViewController::Flickr, true);
        PopupManager::sharedInstance().showToast(formatted("Text_UploadComplete", L("Flickr")), true);
    });
}

// --- 15: blog -----------------------------------------------------------------------

void ShareHelper::doTumblrWithImage(const MutableUIImagePtr& image, bool logAnalytics, Completion completion)
{
    // The completion, when given, hears of each outcome: false for no picture, no connection, a
    // failed login, a dismissed caption or a failed upload, and true after a successful one. The
    // logAnalytics flag does not affect the start entry below; it governs the failure and
    // completion entries.
    if (!image || !HttpRequest::internetAvailable()) {
        if (completion)
            completion(false);
        return;
    }
    logShare(QStringLiteral("ImageShare"), ShareViewController::Tumblr);
    // Encoded up front, as for the photo host, but here as JPEG at full quality whatever the
    // picture contains.
    const QByteArray data = platform::ImageIO::jpegData(*image, 1.0);
    QPointer<ShareHelper> self(this);
    TumblrService::sharedInstance().loginWithBlock(
        [self, data, logAnalytics, completion](const platform::OptionalError& error, const QVariant&) {
            if (error || !self) {
                PopupManager::sharedInstance().showError(error);
                if (completion)
                    completion(false);
                return;
            }
            self->askForCaption(L("Tumblr"), captionFromFileName(self->documentFileName()), false, false,
                                [self, data, logAnalytics, completion](const std::optional<QString>& caption,
                                                                       const std::optional<QString>&, bool) {
                                    // A missing caption ends the share, and the completion has to
                                    // be told, or its caller would wait for an answer that does
                                    // not come.
                                    if (self && caption) {
                                        self->uploadToTumblrWithCaption(*caption, data, logAnalytics, completion);
                                        return;
                                    }
                                    if (completion)
                                        completion(false);
                                });
        });
}

void ShareHelper::uploadToTumblrWithCaption(const QString& caption, const QByteArray& imageData, bool logAnalytics,
                                            Completion completion)
{
    auto request = std::make_shared<TumblrShareRequest>(&TumblrService::sharedInstance());
    request->caption = caption.isEmpty() ? defaultCaption() : caption;
    request->imageData = imageData;
    request->tags = withoutSpaces(AppConstants::appName());
    request->link = AppConstants::appWebLink();
    // A caller that passes a completion reports progress in its own way, so both the start toast
    // and the closing toast are left out for it. Errors are shown in either case.
    if (!completion)
        PopupManager::sharedInstance().showToast(formatted("Text_UploadStarted", L("Tumblr")));
    QPointer<ShareHelper> self(this);
    request->makeRequestWithBlock([self, logAnalytics, completion](const ServiceRequest::Ptr& r) {
        if (r->error()) {
            if (self && logAnalytics)
                self->logShare(QStringLiteral("ImageShareFailed"), ShareViewController::Tumblr);
            PopupManager::sharedInstance().showError(r->error());
            if (completion)
                completion(false);
            return;
        }
        // The notification goes out before the completion runs, so its observers are told first.
        if (self)
            self->finishOnlineShare(ShareViewController::Tumblr, logAnalytics);
        if (completion)
            completion(true);
        else
            PopupManager::sharedInstance().showToast(formatted("Text_UploadComplete", L("Tumblr")), true);
    });
}

} // namespace inkora
