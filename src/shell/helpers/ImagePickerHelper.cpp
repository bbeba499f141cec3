/*
 * Turns a numbered picture source into a picture and hands it to whatever part of the shell is
 * waiting for one. A source delivers through a chooser, a picker, the clipboard or a remote
 * callback; many of these go on to the editor, whose result enters imagePicked. That step checks
 * the picture, puts the current drawing aside where it will be replaced, and after a short delay
 * lets deliverImage place it. m_mode decides the destination and must be set before the pick;
 * m_block is the receiver in modes 4 and 5. Picks that end without a picture go through
 * pickAbandoned, which ends a one-time wait.
 */
#include "shell/helpers/ImagePickerHelper.h"

#include "canvas/DrawableImageView.h"
#include "canvas/DrawingInfo.h"
#include "base/MutableUIImage.h"
#include "canvas/SketchbookHelper.h"
#include "effects/ImageEditorViewController.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Strings.h"
#include "platform/graphics/ImageIO.h"
#include "platform/media/PrivatePasteboard.h"
#include "platform/uikit/Anchor.h"
#include "platform/uikit/NavigationController.h"
#include "base/Analytics.h"
#include "services/HttpRequest.h"
#include "settings/AppConstants.h"
#include "settings/EditionSettings.h"
#include "settings/Kudoset.h"
#include "settings/UserSettings.h"
#include "shell/MainViewController.h"
#include "shell/helpers/CollageHelper.h"
#include "shell/helpers/DrawHelper.h"
#include "shell/helpers/InsertHelper.h"
#include "shell/helpers/ToolHelper.h"
#include "sources/BlankPage.h"
#include "sources/CustomImagePickerViewController.h"
#include "sources/PictureReader.h"
#include "sources/RemoteImageSources.h"
#include "base/DeviceHardware.h"
#include "base/FreeFunctions.h"
#include "ui/OverlayController.h"
#include "ui/PopupManager.h"
#include "ui/ProgressHud.h"
#include "ui/ProgressHudExtension.h"

#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>

// The crash reporter's diagnostic line: method, line, then the text.
#define INKORA_PICKER_LOG(text) \
    INKORA_LOG(QStringLiteral("%1 line %2 $ ").arg(QLatin1String(__func__)).arg(__LINE__) + (text))

namespace inkora {

namespace {
QString L(const char* key)
{
    return platform::localized(QString::fromLatin1(key));
}

// A web image search's start page: the host from the edition settings
// ("imageSearch"), then the search's own path and query.
QUrl searchPage(const char* hostKey, const QString& pathAndQuery)
{
    const QVariantMap hosts = EditionSettings::readFiles().value(QStringLiteral("imageSearch")).toMap();
    const QString host = hosts.value(QString::fromLatin1(hostKey)).toString().trimmed();
    // The setting must include its scheme. A bare host name parses as a relative path with an
    // empty host(), so the test below turns it into an empty URL. Strict parsing rejects malformed
    // text that the default mode would try to correct.
    const QUrl root(host, QUrl::StrictMode);
    if (host.isEmpty() || !root.isValid() || root.host().isEmpty()
        || (root.scheme() != QLatin1String("https") && root.scheme() != QLatin1String("http")))
        return QUrl();
    // Resolving replaces the last path segment of the root and drops its query, so a root path of
    // /a/b becomes /a/images and not /a/b/images.
    return root.resolved(QUrl(pathAndQuery));
}
} // namespace

ImagePickerHelper::ImagePickerHelper(MainViewController* vc) : BaseHelper(vc)
{
    // The file chooser is a replaceable function member, and an empty string from it means that
    // nothing was chosen. This default runs modally, so the caller waits here until the dialog
    // closes.
    pickPictureFile = [] {
        QFileDialog dialog(nullptr, L("Label_LoadImage"), platform::Paths::pictures(),
                           QStringLiteral("%1 (*.png *.jpg *.jpeg *.jp2 *.j2k *.jpf *.jpx)").arg(L("Label_Pictures")));
        dialog.setObjectName(QStringLiteral("otherProgramsPicker"));
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().first();
    };
}

ImagePickerHelper::~ImagePickerHelper() = default;

// --- sources ------------------------------------------------------------------

void ImagePickerHelper::logPageView(const QString& name)
{
    Analytics::logEvent(QStringLiteral("PageView"), QVariantList{QStringLiteral("Name"), name});
}

// Counts a pick twice over: as an analytics event and as a significant event. It uses no helper
// state, so callbacks can call it without going through their guarded pointer.
void ImagePickerHelper::logPicked(const QString& source)
{
    Analytics::logEvent(QStringLiteral("ImagePicked"), QVariantList{QStringLiteral("Source"), source});
    Kudoset::userDidSignificantEvent(true);
}

// Source 10 has one page for both device types; any other number gets the second search, whose
// host depends on the device. The result is an empty URL when the host setting is unusable, which
// showWebImagePicker turns into an error.
QUrl ImagePickerHelper::webSearchPage(int source, bool phone)
{
    if (source == 10)
        return searchPage("googleHost", QStringLiteral("webhp?tbm=isch&tab=ii&safe=on"));
    return searchPage(phone ? "bingMobileHost" : "bingHost", QStringLiteral("images?safe=on&adlt=strict"));
}

// Anything outside 1 to 14 is ignored, which also keeps the index into the name table within its
// 15 entries. m_mode is left as the caller set it, so the same source can serve a new drawing, an
// insert or a collage.
void ImagePickerHelper::handleImagePickerSource(int source, const platform::Anchor& anchor)
{
    if (source < 1 || source > 14)
        return;
    const bool phone = DeviceHardware::isPhone();
    // Indexed directly by the source number, so the order must match the switch below. Entry 0 is
    // refused above, and entry 11 is null because its logged name depends on the device.
    static const char* const names[] = {nullptr,         "OtherApps",     "PhotoLibrary",   "Camera",
                                        "Backgrounds",   "SketchbookSource", "Dropbox",     "InstagramPick",
                                        "FacebookPhotos", "Flickr",       "Google-Mobile",  nullptr,
                                        "Paste",         "Blank",         "Transparent"};
    // Paste leaves before the page view is logged, because pasteFromClipboard logs its own once it
    // has found a usable picture.
    if (source == 12) {
        pasteFromClipboard();
        return;
    }
    // Logged ahead of the network test, so opening an online source while offline still counts as
    // a page view.
    logPageView(source == 11 ? QString::fromLatin1(phone ? "Bing-Mobile" : "Bing-Full")
                             : QString::fromLatin1(names[source]));
    // The online sources need the network; offline, the alert says so and
    // nothing opens.
    if (source >= 6 && source <= 11 && !HttpRequest::internetAvailable())
        return;
    switch (source) {
    case 1:
        showOpenOtherAppsWithAnchor(anchor);
        break;
    case 2:
        INKORA_PICKER_LOG(QStringLiteral("presentImagePickerWithSource:UIImagePickerControllerSourceTypePhotoLibrary"));
        presentImagePickerWithSource(0, anchor);
        break;
    case 3:
        INKORA_PICKER_LOG(QStringLiteral("presentImagePickerWithSource:UIImagePickerControllerSourceTypeCamera"));
        presentImagePickerWithSource(1, anchor);
        break;
    case 4:
        showBackgroundsPicker();
        break;
    case 5:
        showSketchbookPicker();
        break;
    case 6:
        showDropboxPicker();
        break;
    case 7:
        showInstagramPicker();
        break;
    case 8:
        showFacebookPicker();
        break;
    case 9:
        showFlickrPicker();
        break;
    case 10:
    case 11:
        showWebImagePicker(webSearchPage(source, phone));
        break;
    case 13:
        // Option bit 1 marks the white page and bit 2, used for source 14, the transparent one.
        // They travel through the editor to imagePicked.
        showImageEditorForImage(ImageEditorViewController::blankImage(), 1, QString());
        break;
    case 14:
        showImageEditorForImage(ImageEditorViewController::transparentImage(), 2, QString());
        break;
    default:
        break;
    }
}

void ImagePickerHelper::showOpenOtherAppsWithAnchor(const platform::Anchor&)
{
    const QString path = pickPictureFile ? pickPictureFile() : QString();
    if (path.isEmpty())
        return;
    // The chosen file is only read.
    platform::ImagePtr image = PictureReader::readFile(path);
    logPicked(QStringLiteral("UIDocumentPickerViewController"));
    QPointer<ImagePickerHelper> self(this);
    // The result is handled from the main queue a tenth of a second later, after this call has
    // returned. The helper may be gone by then, so it is held through a QPointer and tested first.
    platform::Dispatch::mainAfter(0.1, [self, image] {
        if (!self)
            return;
        if (!image) {
            PopupManager::sharedInstance().showErrorMessage(L("Error_ImageLoadFailed"));
            self->pickAbandoned();
            return;
        }
        self->finishImagePickWithImage(image);
    });
}

// The pointer is borrowed and is null when no picker is held. dismissImagePicker drops the
// helper's reference, so callers should not keep it.
CustomImagePickerViewController* ImagePickerHelper::imagePicker() const
{
    return m_picker.get();
}

// Source type 0 is the photo library and 1 the camera. A phone shows the picker as an overlay,
// while other devices wrap it in a navigation controller inside a popover at the anchor. Both ways
// end in the same finished block.
void ImagePickerHelper::presentImagePickerWithSource(int sourceType, const platform::Anchor& anchor)
{
    auto picker = platform::ViewController::create<CustomImagePickerViewController>();
    picker->setSourceType(sourceType);
    INKORA_PICKER_LOG(QStringLiteral("presentImagePickerWithSource:(UIImagePickerControllerSourceType)source source set, "
                                     "source: %1, mode: %2")
                          .arg(sourceType)
                          .arg(m_mode));
    QPointer<ImagePickerHelper> self(this);
    picker->setImagePickerFinishedBlock([self](CustomImagePickerViewController& p,
                                               const CustomImagePickerViewController::Result& result,
                                               const platform::OptionalError& error, bool cancelled) {
        if (!self)
            return;
        // Copied now because dismissImagePicker gives up the helper's reference to the picker; the
        // last log line then needs only this number and not p.
        const int type = p.sourceType();
        INKORA_PICKER_LOG(QStringLiteral("presentImagePickerWithSource:(UIImagePickerControllerSourceType)source almost "
                                         "finished, source: %1, mode: %2")
                              .arg(type)
                              .arg(self->m_mode));
        const platform::ImagePtr image = result.image;
        // Closing comes before any error message. With a picture, this call also delivers it: at
        // once in a popover, or on a phone when the overlay has been removed.
        self->dismissImagePicker(&p, image);
        if (image) {
            logPicked(QStringLiteral("UIImagePickerController"));
        } else if (!cancelled) {
            // An error reported by the picker takes precedence, then an unreadable local file,
            // then a general message. That last text carries an Apple-style %@ placeholder, which
            // is rewritten to %1 because QString::arg fills only numbered places.
            if (error)
                PopupManager::sharedInstance().showError(error);
            else if (result.url.isLocalFile())
                // A file of the folder that does not decode (damaged, empty, too large).
                PopupManager::sharedInstance().showErrorMessage(L("Error_ImageLoadFailed"));
            else
                PopupManager::sharedInstance().showErrorMessage(
                    L("Error_ImagePickerFailed").replace(QStringLiteral("%@"), QStringLiteral("%1")).arg(AppConstants::appName()));
            self->pickAbandoned();
        } else {
            self->pickAbandoned();
        }
        INKORA_PICKER_LOG(QStringLiteral("presentImagePickerWithSource:(UIImagePickerControllerSourceType)source "
                                         "finished, source: %1, mode: %2")
                              .arg(type)
                              .arg(self->m_mode));
    });
    // This shared reference lets dismissImagePicker keep the picker alive while the picker's own
    // block is still running.
    m_picker = picker;
    if (DeviceHardware::isPhone()) {
        OverlayController::sharedInstance().addOverlayViewController(picker, true);
        return;
    }
    INKORA_PICKER_LOG(QStringLiteral("presentImagePickerWithSource:(UIImagePickerControllerSourceType)source all others, "
                                     "source: %1, mode: %2")
                          .arg(sourceType)
                          .arg(m_mode));
    auto nav = platform::ViewController::create<platform::NavigationController>(picker);
    nav->setPreferredContentSize(sourceType == 1 ? QSizeF(640, 560) : QSizeF(720, 560));
    PopupManager::sharedInstance().showPopoverWithViewController(nav, anchor, {}, true);
}

// A null picture just closes the picker. The two device branches differ in timing: the phone waits
// for the overlay's removal callback before handing the picture on, while the popover branch hands
// it on before returning.
void ImagePickerHelper::dismissImagePicker(CustomImagePickerViewController* picker, const platform::ImagePtr& image)
{
    // The picker stays alive until this returns; its block is running.
    std::shared_ptr<CustomImagePickerViewController> keep = m_picker;
    // The comparison protects a newer picker: if another one has been presented since, its
    // reference stays in place when the older one reports back.
    if (m_picker.get() == picker)
        m_picker.reset();
    if (DeviceHardware::isPhone()) {
        QPointer<ImagePickerHelper> self(this);
        OverlayController::sharedInstance().removeOverlayViewController(picker, true, [self, image] {
            if (self && image)
                self->finishImagePickWithImage(image);
        });
        return;
    }
    PopupManager::sharedInstance().dismissPopupsAnimated(true);
    if (image)
        finishImagePickWithImage(image);
}

// Builds the callback shared by the remote sources. A picture goes to the editor with options 8
// and its file name, and a null picture counts as an abandoned pick. If the helper has been
// destroyed before the source answers, nothing happens.
std::function<void(const platform::ImagePtr&, const QString&)> ImagePickerHelper::remotePicked()
{
    QPointer<ImagePickerHelper> self(this);
    return [self](const platform::ImagePtr& image, const QString& fileName) {
        if (self && image)
            self->showImageEditorForImage(image, 8, fileName);
        else if (self)
            self->pickAbandoned();
    };
}

// Common failure end for the remote sources. Without the pickAbandoned call, a one-time wait would
// stay set after the error, and a later unrelated pick could be delivered to the old m_block.
void ImagePickerHelper::showRemoteError(const platform::OptionalError& error)
{
    PopupManager::sharedInstance().showError(error);
    pickAbandoned();
}

// The number passed on is the one handleImagePickerSource uses for the same source, here 4. The
// page is empty because only the web searches supply one.
void ImagePickerHelper::showBackgroundsPicker()
{
    QPointer<ImagePickerHelper> self(this);
    RemoteImageSources::open(4, QUrl(), remotePicked(), [self](const platform::OptionalError& error) {
        if (self)
            self->showRemoteError(error);
    });
}

void ImagePickerHelper::showFacebookPicker()
{
    QPointer<ImagePickerHelper> self(this);
    RemoteImageSources::open(8, QUrl(), remotePicked(), [self](const platform::OptionalError& error) {
        if (self)
            self->showRemoteError(error);
    });
}

// Unlike the other remote sources, a web search has its own picked callback: it ignores the
// offered file name, opens the editor with the resize option and logs the pick.
void ImagePickerHelper::showWebImagePicker(const QUrl& page)
{
    QPointer<ImagePickerHelper> self(this);
    auto picked = [self](const platform::ImagePtr& image, const QString&) {
        if (!self)
            return;
        if (!image) {
            self->pickAbandoned();
            return;
        }
        self->showImageEditorForImage(image);
        logPicked(QStringLiteral("WebImagePickerViewController"));
    };
    // A search whose host setting is missing or unusable has no page to open.
    if (!page.isValid() || page.isEmpty()) {
        showRemoteError(RemoteImageSources::notAvailableError());
        return;
    }
    // Only the page reaches this method, so the source number is recovered by comparing it with
    // the page built for source 10. Any other page is opened as source 11.
    const int source = page == webSearchPage(10, DeviceHardware::isPhone()) ? 10 : 11;
    RemoteImageSources::open(source, page, picked, [self](const platform::OptionalError& error) {
        if (self)
            self->showRemoteError(error);
    });
}

// Folder sources go through openFolder, which takes a title and the blank page rectangle where
// open takes a page. Their picked and error callbacks behave as for the other remote sources.
void ImagePickerHelper::showDropboxPicker()
{
    QPointer<ImagePickerHelper> self(this);
    RemoteImageSources::openFolder(6, L("Title_DropboxImages"), blankRect(), remotePicked(),
                                   [self](const platform::OptionalError& e) {
                                       if (self)
                                           self->showRemoteError(e);
                                   });
}

void ImagePickerHelper::showInstagramPicker()
{
    QPointer<ImagePickerHelper> self(this);
    RemoteImageSources::openFolder(7, L("Instagram"), blankRect(), remotePicked(),
                                   [self](const platform::OptionalError& e) {
                                       if (self)
                                           self->showRemoteError(e);
                                   });
}

void ImagePickerHelper::showFlickrPicker()
{
    QPointer<ImagePickerHelper> self(this);
    RemoteImageSources::openFolder(9, L("Flickr"), blankRect(), remotePicked(),
                                   [self](const platform::OptionalError& e) {
                                       if (self)
                                           self->showRemoteError(e);
                                   });
}

// A chosen sketchbook drawing is treated like a remote picture: it passes through the editor with
// options 8, and the entry's title serves as the file name.
void ImagePickerHelper::showSketchbookPicker()
{
    ToolHelper* tools = vc()->toolHelper();
    if (!tools)
        return;
    QPointer<ImagePickerHelper> self(this);
    tools->showSketchbookWithBlock([self](const std::shared_ptr<SketchbookEntry>& entry) {
        if (!self || !entry)
            return;
        // Both layers flattened into one picture.
        platform::ImagePtr image = DrawingInfo::imageFromFile(SketchbookHelper::getImageFileNameForEntry(*entry));
        if (!image) {
            PopupManager::sharedInstance().showErrorMessage(L("Error_ImageLoadFailed"));
            self->pickAbandoned();
            return;
        }
        self->showImageEditorForImage(image, 8, entry->title);
    });
}

// A clipboard without a picture is passed over in silence, whereas one that announces a picture
// but cannot be read gives an error. Testing for presence before decoding is what keeps the two
// apart.
void ImagePickerHelper::pasteFromClipboard()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    if (!PictureReader::mimeDataHasImage(data))
        return; // nothing to paste: no event
    platform::ImagePtr image = PictureReader::fromMimeData(data);
    if (!image) {
        PopupManager::sharedInstance().showErrorMessage(L("Error_ImageLoadFailed"));
        return;
    }
    showImageEditorForImage(image);
    Kudoset::userDidSignificantEvent(true);
    logPageView(QStringLiteral("Paste"));
}

// --- the editor step and the delivery --------------------------------------------

void ImagePickerHelper::showImageEditorForImage(const platform::ImagePtr& image)
{
    showImageEditorForImage(image, ImagePickOptionResize, std::nullopt, QString());
}

void ImagePickerHelper::showImageEditorForImage(const platform::ImagePtr& image, qint64 options, const QString& fileName)
{
    showImageEditorForImage(image, options, std::nullopt, fileName);
}

// The other overloads end here. The editor's result comes back through imagePicked with the
// options and file name given at the start, and a cancelled editor goes to pickAbandoned.
void ImagePickerHelper::showImageEditorForImage(const platform::ImagePtr& image, qint64 options,
                                                const std::optional<platform::Color>& fillColor,
                                                const QString& fileName)
{
    // Mode 5 skips the editor and only preprocesses the picture with the fill colour. A null
    // picture is still passed on, so that imagePicked shows the load error.
    if (m_mode == 5) {
        imagePicked(image ? ImageEditorViewController::preProcessImage(image, fillColor) : nullptr);
        return;
    }
    m_lastEditorImage = image;
    m_pickOptions = options;
    // The crop ratio, height over width: the canvas's for a new background, free
    // otherwise.
    double ratio = 0;
    // A collage uses the shape of its mask: 400 wide and 300 high gives 0.75. An empty mask leaves
    // the ratio at 0, which means a free crop.
    if (m_mode == 3)
        if (CollageHelper* collage = vc()->collageHelper(); collage && collage->maskRect().width() > 0)
            ratio = collage->maskRect().height() / collage->maskRect().width();
    // The conversion to double matters: for a canvas of 1024 by 768, integer division would give 0
    // and so a free crop instead of 0.75.
    if (m_mode == 6)
        if (DrawableImageView* canvas = vc()->drawHelper() ? vc()->drawHelper()->drawableImage() : nullptr)
            if (canvas->width() > 0)
                ratio = double(canvas->height()) / double(canvas->width());
    QPointer<ImagePickerHelper> self(this);
    auto editor = ImageEditorViewController::showImageEditorWithImage(
        image, options, ratio, fillColor, [self, fileName, options](ImageEditorViewController& e) {
            if (self)
                self->imagePicked(e.image(), fileName, int(options));
        });
    // Only a cancelled close is handled here, since a confirmed picture arrives through the
    // callback above and still needs m_mode and m_block.
    if (editor)
        editor->setDismissed([self](BaseViewController&, bool cancelled) {
            if (self && cancelled)
                self->pickAbandoned();
        });
}

// Ends a wait for a picture that will not come. Modes 2 to 5 fall back to 0, so the next pick
// makes a new drawing; modes 0, 1 and 6 are left alone. An active insert or collage keeps its mode
// because it can still take a picture. m_block is dropped without being called, so its owner gets
// no notice.
void ImagePickerHelper::pickAbandoned()
{
    if (m_mode < 2 || m_mode > 5)
        return;
    InsertHelper* insert = vc() ? vc()->insertHelper() : nullptr;
    if (m_mode == 2 && insert && insert->isActive())
        return; // the insert mode still waits for its picture
    CollageHelper* collage = vc() ? vc()->collageHelper() : nullptr;
    if (m_mode == 3 && collage && collage->isActive())
        return; // the collage still takes pictures for its holes
    m_mode = 0;
    m_block = nullptr;
}

// Prepares the delivery and returns before it has happened. completion runs after the delivery and
// is not called when one of the early checks stops the pick, so callers must not rely on it for
// cleaning up.
void ImagePickerHelper::imagePicked(const platform::ImagePtr& picked, const QString& fileName, int options,
                                    std::function<void()> completion)
{
    platform::ImagePtr image = picked;
    // This test has to come before the drawing is saved and removed below, or an unusable picture
    // would cost the user the open drawing.
    if (!image || image->pixelWidth() < 1 || image->pixelHeight() < 1) {
        PopupManager::sharedInstance().showErrorMessage(L("Error_ImageLoadFailed"));
        return;
    }
    // Bit 4 replaces the picked picture with a new canvas of blank page size. Options 5 (4 and 1)
    // make it white; 4 or 6 leave it as created.
    if (options & 4) {
        const QSize size = blankRect().size();
        auto canvas = MutableUIImage::create(size.width(), size.height());
        if (!canvas) {
            PopupManager::sharedInstance().showErrorMessage(L("Error_ImageLoadFailed"));
            return;
        }
        if (options & 1)
            canvas->clearWithWhite();
        image = canvas;
    }
    if (ToolHelper* tools = vc()->toolHelper())
        tools->resetDrawTool();
    DrawHelper* draw = vc()->drawHelper();
    // Only modes 0 and 1 replace the drawing, so the other modes skip the saving. The order is
    // fixed: save first, remove second, and a failed save ends the pick with the drawing still
    // open.
    if ((m_mode == 0 || m_mode == 1) && draw && draw->drawableImage()) {
        // Never replace a drawing that could not be kept as the previous one.
        if (!saveRecentImage()) {
            PopupManager::sharedInstance().showErrorMessage(L("Error_FileSaveFailed"));
            return;
        }
        draw->removeDrawableImage();
    }
    QPointer<ProgressHud> hud = ProgressHudExtension::showHUDAnimated(true);
    QPointer<ImagePickerHelper> self(this);
    // Returning to the event loop first gives the progress display a chance to appear before the
    // delivery occupies the main thread. m_mode is read when the delivery runs, so changing it
    // within this tenth of a second changes where the picture goes. If the helper has gone, the
    // display is still hidden.
    platform::Dispatch::mainAfter(0.1, [self, image, options, fileName, hud, completion] {
        if (self)
            self->finishImagePick(image, options, fileName, hud, completion);
        else if (hud)
            hud->hide(true);
    });
}

// The completion comes last, so it runs with the picture already delivered and the progress
// display told to hide.
void ImagePickerHelper::finishImagePick(const platform::ImagePtr& image, int options, const QString& fileName,
                                        QPointer<ProgressHud> hud, std::function<void()> completion)
{
    deliverImage(image, options, fileName);
    if (hud)
        hud->hide(true);
    if (completion)
        completion();
}

// Sends the picture where m_mode says: 0 and 1 start a drawing, 2 inserts, 3 fills a collage, 4
// and 5 call the waiting block, and 6 sets the canvas background. Only modes 4 and 5 are reset
// here; the others remain for further pictures. A missing target helper means the picture is
// dropped without a message.
void ImagePickerHelper::deliverImage(const platform::ImagePtr& image, int options, const QString& fileName)
{
    DrawHelper* draw = vc()->drawHelper();
    switch (m_mode) {
    case 0:
    case 1: {
        if (!draw)
            break;
        // The foreground layer is stored bottom-up: a photo is turned over on the
        // way in; a blank page (bits 1, 2) is the same either way.
        const bool made = m_mode == 0 ? draw->newDrawingWithBackground(image, fileName)
                                      : draw->newDrawingWithForeground(image, fileName);
        // imagePicked has already removed the old drawing, so a failed creation could leave no
        // canvas at all. The autosave file is then set up in its place; a canvas that does exist
        // is left alone.
        if (!made && !draw->drawableImage())
            draw->setupDrawableImageWithFileName(settings().autosaveFile());
        break;
    }
    case 2:
        if (InsertHelper* insert = vc()->insertHelper())
            insert->addImage(image, (options & ImagePickOptionResize) != 0);
        break;
    case 6:
        if (DrawableImageView* canvas = draw ? draw->drawableImage() : nullptr)
            canvas->setBackgroundImage(image);
        break;
    case 4:
    case 5: {
        // The block is moved to a local and the mode reset before the call, so the block may
        // itself start another pick. Clearing them afterwards would wipe out the new mode and
        // receiver.
        ImagePickerBlock block = std::move(m_block);
        // A moved-from std::function has an unspecified state, so it is emptied explicitly.
        m_block = nullptr;
        // The block is used once: a later pick must not reach a finished caller.
        m_mode = 0;
        if (block)
            block(image);
        break;
    }
    case 3:
        if (CollageHelper* collage = vc()->collageHelper())
            collage->insertImage(image);
        break;
    default:
        break;
    }
}

// The namespace qualifier selects the free function; the bare name would find this member, which
// takes no argument. The result tells imagePicked whether it may remove the drawing.
bool ImagePickerHelper::saveRecentImage()
{
    return inkora::saveRecentImage(vc()->drawHelper() ? vc()->drawHelper()->drawableImage() : nullptr);
}

QRect ImagePickerHelper::blankRect()
{
    return BlankPage::blankRect();
}

// Stretches the picture to exactly the given size without keeping its proportions: 400 by 300 into
// 200 by 200 halves the width but takes the height to two thirds. Empty sizes and null pictures
// give null.
platform::ImagePtr ImagePickerHelper::resizeImageFill(const platform::ImagePtr& image, const QSize& size)
{
    if (!image || size.width() < 1 || size.height() < 1)
        return nullptr;
    const QImage source = image->qimage();
    if (source.isNull())
        return nullptr;
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    // A QImage created from a size has uninitialised pixels, and the source is blended over them,
    // so they must be cleared for its transparent parts to stay transparent.
    out.fill(Qt::transparent);
    QPainter painter(&out);
    // With smoothing off, pixels are picked and not blended, so scaling adds no intermediate
    // colours at edges.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRect(QPoint(0, 0), size), source);
    painter.end();
    return platform::Image::fromQImage(out);
}

platform::ImagePtr ImagePickerHelper::decodeImage(const QByteArray& data)
{
    return PrivatePasteboard::decodeImage(data);
}

// Returns either a picture with an empty text or a null picture with a localized reason. The
// checks run from cheap to costly and each has its own reason, so their order decides which
// message the user sees; decoding comes last.
ImagePickerHelper::HandedPicture ImagePickerHelper::readHandedPicture(const QString& path)
{
    auto reason = [](const char* key) { return platform::localized(QString::fromLatin1(key)); };
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return {nullptr, reason("Error_HandedFileNotFound")};
    // Existence alone is not enough, since a folder passes the test above.
    if (!platform::Paths::isRegularFile(path))
        return {nullptr, reason("Error_HandedFileNotAPicture")};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {nullptr, reason("Error_HandedFileUnreadable")};
    const QByteArray data = file.readAll();
    file.close();
    if (platform::ImageIO::sniffFormat(data) == platform::ImageFormat::Unknown)
        return {nullptr, reason("Error_HandedFileNotAPicture")};
    // The size from the header first: a picture past the decoder's limit is
    // named with its size instead of failing as if it were damaged.
    const QSize size = platform::ImageIO::pixelSize(data);
    constexpr qint64 limitBytes = qint64(platform::ImageIO::kAllocationLimitMB) * 1024 * 1024;
    // The product is taken in 64 bits at four bytes per pixel: 30000 by 30000 needs 3,600,000,000
    // bytes, more than a 32-bit int holds. A picture exactly at the limit passes; with a limit of
    // 256 MB that would be 8192 by 8192. Where the header yields no size, the test is skipped and
    // the decoders decide.
    if (size.isValid() && qint64(size.width()) * qint64(size.height()) * 4 > limitBytes)
        return {nullptr, reason("Error_HandedFileTooLarge")
                             .arg(QLocale::c().toString(size.width()), QLocale::c().toString(size.height()))};
    // A picture whose end is missing would open with its lower part grey.
    if (platform::ImageIO::isCutShort(data))
        return {nullptr, reason("Error_HandedFileDamaged")};
    // The second decoder is tried only when the first returns nothing.
    platform::ImagePtr image = decodeImage(data);
    if (!image)
        image = platform::ImageIO::read(data);
    // If the header gave a size, the file is taken for a picture that cannot be read; without one
    // it is reported as not being a picture.
    if (!image || image->pixelWidth() < 1 || image->pixelHeight() < 1)
        return {nullptr, reason(size.isValid() ? "Error_HandedFileUnreadable" : "Error_HandedFileNotAPicture")};
    return {image, QString()};
}

// A path ending in a slash has no file name, so the whole path is shown instead. Both values go
// into one arg call, so a file named 50%2.png keeps its %2; chained calls would put the problem
// text there.
QString ImagePickerHelper::handedPictureMessage(const QString& path, const QString& problem)
{
    const QString name = QFileInfo(path).fileName().isEmpty() ? path : QFileInfo(path).fileName();
    return platform::localized(QStringLiteral("Error_HandedFileNotOpened")).arg(name, problem);
}

// The log receives the full path, while the user's message normally shows just the file name.
void ImagePickerHelper::reportHandedPicture(const QString& path, const QString& problem)
{
    INKORA_LOG(QStringLiteral("handed file not opened: ") + path + QStringLiteral(": ") + problem);
    PopupManager::sharedInstance().showMessage(handedPictureMessage(path, problem));
}

} // namespace inkora
