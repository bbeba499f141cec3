/*
 * Takes a picture, or the open drawing when none is given, and passes it to the destination picked
 * in a grid of services. Control runs from the grid's dismissed callback to processShareService,
 * which flattens the canvas if needed and calls one handler per service. Handlers share the same
 * pieces: encodedImage chooses PNG or JPEG, writeExportFile makes a temporary file for other
 * programs, askForCaption asks for a title. Much of the work finishes later in callbacks, which
 * hold the helper through a QPointer and test it before use. Outcomes are logged under the name
 * from analyticsName, and failures are mostly shown through PopupManager.
 */
#include "shell/helpers/ShareHelper.h"

#include "canvas/DrawableImageView.h"
#include "canvas/DrawingInfo.h"
#include "canvas/SketchbookHelper.h"
#include "canvas/SketchbookViewController.h"
#include "effects/ImageEditorViewController.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Strings.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/ImageIO.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/media/ExternalOpener.h"
#include "platform/media/PrivatePasteboard.h"
#include "platform/uikit/NavigationController.h"
#include "base/Analytics.h"
#include "services/CustomPhotoAlbum.h"
#include "services/HttpRequest.h"
#include "services/ShareViewController.h"
#include "services/TitleDescriptionViewController.h"
#include "services/UIImageUIPrintPageRenderer.h"
#include "settings/AppConstants.h"
#include "settings/Kudoset.h"
#include "shell/MainViewController.h"
#include "shell/helpers/DrawHelper.h"
#include "shell/helpers/ToolHelper.h"
#include "shell/helpers/UIActivityInstagram.h"
#include "base/DeviceHardware.h"
#include "ui/Helpers.h"
#include "ui/PopupManager.h"
#include "ui/ProgressHudExtension.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLineEdit>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace inkora {

// Posted by mailComposeControllerDidFinish once the composer reports the mail as sent.
const QString ShareHelper::kNotificationShareCompleted = QStringLiteral("kNotificationShareCompleted");

namespace {

// The toolkit's print dialog suggests a file in the home (or working) folder when
// printing to a file; suggest the pictures folder, where the program saves.
void suggestPrintFile(QPrintDialog& dialog, const QPrinter& printer)
{
    // The line edit is an inner child of Qt's own dialog, looked up by its object name. A dialog
    // without such a child is left with its own suggestion.
    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("filename"));
    if (!name)
        return;
    // A slash in the document name would be read as a folder, so it becomes an underscore: "A/B"
    // gives "A_B.pdf" in the pictures folder. A name of blanks trims to nothing and gives
    // "print.pdf".
    QString base = printer.docName().trimmed();
    base.replace(QLatin1Char('/'), QLatin1Char('_'));
    if (base.isEmpty())
        base = QStringLiteral("print");
    name->setText(QDir(platform::Paths::pictures()).filePath(base + QStringLiteral(".pdf")));
}

QString L(const char* key)
{
    return platform::localized(QString::fromLatin1(key));
}

// The way back opens in whatever scheme the calling program registered.
platform::UrlSchemeFilter returnUrlFilter()
{
    return platform::UrlSchemeFilter::anyAppScheme();
}

// Returns a reference to one static function object, so setSaveFileChooser can replace what
// finishOtherApps later calls. While it is empty, the real file dialog is used.
ShareHelper::SaveFileChooser& saveFileChooser()
{
    static ShareHelper::SaveFileChooser chooser;
    return chooser;
}

// Works like saveFileChooser(): printImage calls the stored runner if there is one and opens a
// QPrintDialog otherwise.
ShareHelper::PrintDialogRunner& printDialogRunner()
{
    static ShareHelper::PrintDialogRunner runner;
    return runner;
}

// Wraps a text as an error of this helper's domain. The code is 1 for each of them, so callers can
// tell them apart by the text alone.
platform::Error shareError(const QString& text)
{
    return platform::Error{QStringLiteral("InkoraShareDomain"), 1, text, {}};
}

void countSignificantEvent()
{
    Kudoset::userDidSignificantEvent(true);
}

} // namespace

ShareHelper::ShareHelper(MainViewController* vc) : BaseHelper(vc)
{
    // Files handed to other programs by an earlier run are no longer read.
    QDir folder(exportFolder());
    // exportFolder() creates the folder first, so a first run lists an empty folder. Hidden files
    // are included in the sweep, while subfolders are left alone.
    for (const QFileInfo& f : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot))
        QFile::remove(f.absoluteFilePath());
}

ShareHelper::~ShareHelper() = default;

// --- the way back ----------------------------------------------------------------

bool ShareHelper::canShareBack() const
{
    // Judges the scheme of the return address and nothing else; whether a program answers to it
    // shows when shareBack opens it.
    return returnUrlFilter().allows(vc()->returnUrl());
}

bool ShareHelper::shareBack(const platform::Image& image)
{
    if (!canShareBack())
        return false;
    // The picture goes on the pasteboard before the address is opened, because the calling program
    // may look for it as soon as it comes to the front. If it can't be put there, the address
    // isn't opened at all.
    if (!PrivatePasteboard::setImage(image))
        return false;
    return platform::ExternalOpener::openUrl(vc()->returnUrl(), returnUrlFilter());
}

void ShareHelper::doReturnUrlWithImage(const MutableUIImagePtr& image)
{
    // A null picture ends here without a message. shareBack runs as part of the condition, so this
    // line both does the work and tests its result.
    if (image && !shareBack(*image))
        PopupManager::sharedInstance().showError(shareError(QStringLiteral("The picture could not be handed back.")));
}

// --- opening the grid ------------------------------------------------------------

void ShareHelper::startShareWithImage(const platform::ImagePtr& image)
{
    auto grid = platform::ViewController::create<ShareViewController>();
    grid->setTitle(L("Label_SaveImage"));
    // These two values come from the program that asked for the drawing and are handed to the grid
    // for its way-back entry.
    grid->setReturnUrlImage(vc()->returnImage());
    grid->setReturnUrlText(vc()->returnText());
    presentGrid(grid, image);
}

// Shows the grid and arranges what follows it: the picked service runs after the grid has left the
// screen, so popups opened by a handler don't compete with it.
void ShareHelper::presentGrid(const std::shared_ptr<ShareViewController>& grid, const platform::ImagePtr& image)
{
    auto nav = platform::ViewController::create<platform::NavigationController>(grid);
    // The callback is stored in the grid, and the navigation controller is built around the grid.
    // A shared pointer here could keep both alive in a cycle, so the callback holds a weak one and
    // locks it when needed.
    std::weak_ptr<platform::NavigationController> weakNav = nav;
    QPointer<ShareHelper> self(this);
    const bool pad = DeviceHardware::isIPad();
    grid->setDismissed([self, weakNav, image, pad](BaseViewController& screen, bool cancelled) {
        auto* g = qobject_cast<ShareViewController*>(&screen);
        // Read now, while the grid still exists; the closure below carries the plain number past
        // its dismissal.
        const int service = g ? g->pickedService() : 0;
        QPointer<ProgressHud> hud;
        if (!cancelled)
            hud = ProgressHudExtension::showHUDAnimated(true);
        // Runs once the grid is gone. If the helper has been destroyed meanwhile, the HUD still
        // has to be hidden here, or it would stay on screen with nobody left to close it.
        auto run = [self, service, image, cancelled, hud] {
            if (self)
                self->processShareService(service, image, cancelled, hud.data());
            else if (hud)
                hud->hide(true);
        };
        auto navigation = weakNav.lock();
        auto& popups = PopupManager::sharedInstance();
        // Three ways to reach run(): a popover is closed without a completion block, so the work
        // waits 0.1 s; a modal screen calls run when its dismissal ends; and if the navigation
        // controller is already gone there is nothing to wait for.
        if (pad && navigation && !popups.isModal(navigation.get())) {
            popups.dismissPopover(navigation.get(), true);
            platform::Dispatch::mainAfter(0.1, run);
        } else if (navigation) {
            popups.dismissViewController(navigation.get(), true, run, true);
        } else {
            run();
        }
    });
    m_grid = grid;
    auto& popups = PopupManager::sharedInstance();
    ToolHelper* tools = vc()->toolHelper();
    // A popover needs a toolbar button to point at. Without one, or when the popover can't be
    // shown, control falls through to the modal presentation below, so the grid appears either
    // way.
    if (pad && tools && tools->action()) {
        ViewControllerExtensions::setPreferredSize(*grid, QSizeF(kPadPopoverWidth, kPadPopoverHeight));
        if (popups.showPopoverWithViewController(nav, platform::Anchor(tools->action()), kPadPopoverWidth,
                                                 kPadPopoverHeight, {}, true))
            return;
    }
    popups.presentViewController(nav, L("Share"), true);
}

// --- dispatch --------------------------------------------------------------------

QString ShareHelper::analyticsName(int service)
{
    // ReturnUrl, Dropbox and AirDrop have no case here and give an empty name, so a logShare call
    // for one of them would carry an empty "Type".
    switch (service) {
    case ShareViewController::OtherApps: return QStringLiteral("UIDocumentPickerViewController");
    case ShareViewController::Twitter: return QStringLiteral("Twitter");
    case ShareViewController::Facebook: return QStringLiteral("FacebookBuiltIn");
    case ShareViewController::CameraRoll: return QStringLiteral("PhotoLibrary");
    case ShareViewController::Snaptee: return QStringLiteral("Snaptee");
    case ShareViewController::Instagram: return QStringLiteral("Instagram");
    case ShareViewController::Sketchbook: return QStringLiteral("Sketchbook");
    case ShareViewController::Copy: return QStringLiteral("Copy");
    case ShareViewController::Email: return QStringLiteral("Email");
    case ShareViewController::Flickr: return QStringLiteral("Flickr");
    case ShareViewController::Print: return QStringLiteral("Print");
    case ShareViewController::Tumblr: return QStringLiteral("Tumblr");
    case ShareViewController::SinaWeibo: return QStringLiteral("SinaWeibo");
    case ShareViewController::TencentWeibo: return QStringLiteral("TencentWeibo");
    default: return QString();
    }
}

void ShareHelper::logShare(const QString& event, int service) const
{
    Analytics::logEvent(event, QVariantMap{{QStringLiteral("Type"), analyticsName(service)}});
}

void ShareHelper::processShareService(int service, const platform::ImagePtr& image, bool cancel, ProgressHud* hud)
{
    // A cancelled grid skips the service but still reaches the HUD below. The handlers may only
    // have started their work when the HUD is hidden, which is why the slower ones show a HUD of
    // their own.
    if (!cancel)
        processShareService(service, image);
    if (hud)
        hud->hide(true);
}

MutableUIImagePtr ShareHelper::preparedImageForService(int service, const platform::ImagePtr& image)
{
    MutableUIImagePtr picture;
    if (image) {
        // A picture that already is a MutableUIImage is shared, not copied; any other kind is
        // wrapped in a new one.
        picture = std::dynamic_pointer_cast<MutableUIImage>(image);
        if (!picture)
            picture = MutableUIImage::createWithImage(*image);
    } else if (service != ShareViewController::Sketchbook) {
        // With no picture given, the canvas is flattened into one. The sketchbook is left out on
        // purpose: its null picture later tells saveSketchbookWithImage to store the drawing's
        // DrawingInfo instead of a flat image.
        DrawHelper* draw = vc()->drawHelper();
        DrawableImageView* canvas = draw ? draw->drawableImage() : nullptr;
        if (canvas)
            picture = canvas->compositedImage(service == ShareViewController::Snaptee);
    }
    // The result is dropped because the call is made for its effect: encodedImage and
    // doSaveWithImage later ask hasNonOpaquePixelCached() to choose the format. Without this scan
    // they would have no fresh answer to rely on.
    if (picture)
        picture->hasNonOpaquePixel();
    return picture;
}

void ShareHelper::processShareService(int service, const platform::ImagePtr& image)
{
    // Tested before the picture is prepared, so an unknown number doesn't cost a flattening of the
    // canvas.
    if (service < ShareViewController::kFirstService || service > ShareViewController::kLastService)
        return;
    const MutableUIImagePtr picture = preparedImageForService(service, image);
    if (!picture && service != ShareViewController::Sketchbook)
        return; // nothing to share (no canvas)
    // Beyond this point the picture is non-null for every service but the sketchbook. Handlers
    // such as doOtherAppsWithImage dereference it without a test, so this precondition must hold
    // for new cases too.
    switch (service) {
    case ShareViewController::ReturnUrl: doReturnUrlWithImage(picture); break;
    case ShareViewController::OtherApps: doOtherAppsWithImage(picture); break;
    case ShareViewController::Twitter: doTwitterWithImage(picture); break;
    case ShareViewController::Facebook: doFacebookWithImage(picture); break;
    case ShareViewController::CameraRoll: doSaveWithImage(picture); break;
    case ShareViewController::Snaptee: doSnapteeWithImage(picture); break;
    case ShareViewController::Dropbox: doDropboxWithImage(picture); break;
    case ShareViewController::Instagram: doInstagramWithImage(picture, true, {}); break;
    case ShareViewController::Sketchbook: doSketchbookWithImage(picture, true, {}); break;
    case ShareViewController::Copy: doCopyWithImage(picture); break;
    case ShareViewController::Email: doEmailWithImage(picture); break;
    case ShareViewController::AirDrop: doAirDropWithImage(picture); break;
    case ShareViewController::Flickr: doFlickrWithImage(picture); break;
    case ShareViewController::Print: doPrintWithImage(picture); break;
    case ShareViewController::Tumblr: doTumblrWithImage(picture, true, {}); break;
    case ShareViewController::SinaWeibo: doSinaWeiboWithImage(picture); break;
    case ShareViewController::TencentWeibo: doTencentWeiboWithImage(picture); break;
    default: break;
    }
}

void ShareHelper::cancelHudTapped()
{
    // m_request is empty when no upload is running, and the tap then does nothing.
    if (m_request)
        m_request->cancel();
}

// --- the caption step ------------------------------------------------------------

void ShareHelper::askForCaption(const QString& title, const QString& existingCaption, bool showVisibilityOption,
                                bool showOverwriteOption, CaptionBlock block)
{
    auto dialog = platform::ViewController::create<TitleDescriptionViewController>();
    dialog->setShowDescription(false);
    dialog->setShowVisibilityOption(showVisibilityOption);
    dialog->setShowOverwriteOption(showOverwriteOption);
    dialog->setScribbletTitle(existingCaption);
    // The caller's block runs before the dialog is dismissed, since the title, visibility and
    // overwrite choice are read from the dialog itself. The lambda captures the block and not the
    // helper, so a block that needs the helper must guard it.
    dialog->setDismissed([block](BaseTableViewController& screen, bool cancelled) {
        auto* d = qobject_cast<TitleDescriptionViewController*>(&screen);
        if (block) {
            // A missing caption means the user cancelled. An empty title is still an answer and
            // arrives as an optional that holds an empty string, so callers must test the optional
            // and not the text.
            if (cancelled || !d)
                block(std::nullopt, std::nullopt, false);
            else
                block(d->scribbletTitle(), d->visibility(), d->overwriteExisting());
        }
        PopupManager::sharedInstance().dismissViewController(&screen, true);
    });
    m_captionDialog = dialog;
    PopupManager::sharedInstance().presentViewController(dialog, title, true);
}

// --- shared pieces ---------------------------------------------------------------

QByteArray ShareHelper::encodedImage(const MutableUIImage& image, double jpegQuality, QString* extension,
                                     QString* mimeType)
{
    // JPEG has no alpha channel, so a picture with any non-opaque pixel becomes PNG and the rest
    // JPEG. The quality has no effect on a PNG. Extension, MIME type and data follow this one
    // flag, so they always agree, and either out pointer may be null.
    const bool png = image.hasNonOpaquePixelCached();
    if (extension)
        *extension = png ? QStringLiteral("png") : QStringLiteral("jpg");
    if (mimeType)
        *mimeType = png ? QStringLiteral("image/png") : QStringLiteral("image/jpeg");
    return png ? platform::ImageIO::pngData(image) : platform::ImageIO::jpegData(image, jpegQuality);
}

platform::ImagePtr ShareHelper::squareImage(const platform::Image& image)
{
    const QSizeF size = image.size();
    // The side is the longest edge, raised to kSquareMinimumSide if that is larger. A picture of
    // 800 x 600 at scale 2, with a minimum below 800, gives a side of 800 and a square of 1600 x
    // 1600 pixels; the 800 x 600 target is then drawn as 1600 x 1200 pixels.
    const double side = std::max({size.width(), size.height(), kSquareMinimumSide});
    const double scale = image.scale() > 0 ? image.scale() : 1.0;
    // Converting a double beyond the int range is undefined in C++, so the product is capped at
    // one below the largest int before the cast.
    const int pixels = int(std::min(side * scale, 2147483646.0));
    QImage square(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // An opaque picture: the colour of the first pixel, made opaque.
    const QImage upright = image.uprightQImage();
    // The corner colour fills the bars beside a picture that isn't square. A null picture has no
    // corner to read, so white is used, and a transparent corner is made opaque.
    QColor fill = upright.isNull() ? QColor(Qt::white) : upright.pixelColor(0, 0);
    fill.setAlpha(255);
    square.fill(fill);
    {
        // The painter lives in its own block so that it has finished with the image before the
        // image is handed on.
        QPainter p(&square);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF target = Helpers::fitSize(size, QRectF(0, 0, side, side));
        p.drawImage(QRectF(target.topLeft() * scale, target.size() * scale), upright);
    }
    return platform::Image::fromQImage(square, scale);
}

QString ShareHelper::exportFolder()
{
    // The folder is created and limited to its owner on each call, so callers can write at once
    // even if the cache was emptied while the program ran.
    const QString dir = platform::Paths::join(platform::Paths::caches(), QStringLiteral("Share"));
    platform::Paths::ensureDir(dir);
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return dir;
}

// Returns the path of the new file, or an empty string on failure. The caller owns the file and
// has to remove it, unless another program was started with it; such files wait for the
// constructor's sweep.
QString ShareHelper::writeExportFile(const MutableUIImage& image, platform::OptionalError* error)
{
    QString extension;
    const QByteArray data = encodedImage(image, kJpegQuality, &extension);
    QString path;
    platform::OptionalError failure;
    // An encoder that gives no bytes is reported as an error here, so no empty file is left
    // behind.
    if (data.isEmpty())
        failure = shareError(QStringLiteral("The picture could not be encoded."));
    else
        failure = CustomPhotoAlbum::writeNewFile(
            exportFolder(), Helpers::sanitizeFileName(AppConstants::appName() + QLatin1Char('-') + Helpers::generateFileName()),
            extension, data, &path);
    // Written on success as well, which clears any older error the caller's variable held. A
    // caller that passes null can still see failure from the empty path.
    if (error)
        *error = failure;
    return failure ? QString() : path;
}

platform::OptionalError ShareHelper::saveCopy(const QString& source, const QString& target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return shareError(QStringLiteral("The picture could not be read: %1").arg(in.errorString()));
    // QSaveFile writes to a temporary file and puts it in place on commit(), so a failure midway
    // leaves an existing file at the target as it was.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return shareError(QStringLiteral("The picture could not be saved to %1: %2").arg(target, out.errorString()));
    const QByteArray data = in.readAll();
    // A short write skips commit(), and the unfinished temporary file is then discarded when out
    // goes out of scope.
    if (out.write(data) != data.size() || !out.commit())
        return shareError(QStringLiteral("The picture could not be saved to %1: %2").arg(target, out.errorString()));
    return std::nullopt;
}

void ShareHelper::setSaveFileChooser(SaveFileChooser chooser)
{
    // Passing an empty function brings back the real file dialog, because finishOtherApps tests
    // the stored function before calling it.
    saveFileChooser() = std::move(chooser);
}

void ShareHelper::setPrintDialogRunner(PrintDialogRunner runner)
{
    printDialogRunner() = std::move(runner);
}

// --- 2: other programs -----------------------------------------------------------

void ShareHelper::doOtherAppsWithImage(const MutableUIImagePtr& image)
{
    // The file is written before the user is asked anything, since both choices offered by
    // offerExportFile work from its path.
    platform::OptionalError error;
    const QString path = writeExportFile(*image, &error);
    if (path.isEmpty()) {
        PopupManager::sharedInstance().showError(error);
        return;
    }
    offerExportFile(path);
}

// The index follows the order of captions in offerExportFile: 0 saves a copy, 1 opens the file
// elsewhere, and anything else counts as dismissed. Every branch but a successful open removes the
// export file. The path comes as an argument because m_exportFile is cleared first.
void ShareHelper::finishOtherApps(int index, const QString& path)
{
    m_exportFile.clear();
    auto& popups = PopupManager::sharedInstance();
    if (index == 0) {
        const QString suggested = platform::Paths::join(platform::Paths::pictures(), QFileInfo(path).fileName());
        QString target;
        // A stored chooser stands in for the file dialog. Either way an empty answer means
        // cancelled. The dialog's filter takes its suffix from the export file, so a PNG is
        // offered as *.png and a JPEG as *.jpg.
        if (saveFileChooser()) {
            target = saveFileChooser()(suggested);
        } else {
            target = QFileDialog::getSaveFileName(vc()->view()->window(), L("Label_SaveACopy"), suggested,
                                                  QStringLiteral("%1 (*.%2)").arg(L("Label_SaveImage"),
                                                                                  QFileInfo(path).suffix()));
        }
        if (target.isEmpty()) {
            QFile::remove(path); // cancelled: the export file goes
            return;
        }
        // The message in the error names the target, so it is shown as it is. The export file goes
        // first; the user can share again to get a new one.
        if (platform::OptionalError e = saveCopy(path, target)) {
            QFile::remove(path);
            popups.showError(e);
            return;
        }
        logShare(QStringLiteral("ImageShare"), ShareViewController::OtherApps);
        countSignificantEvent();
        QFile::remove(path);
    } else if (index == 1) {
        // If no program was started, nobody is reading the file and it can go at once.
        if (!platform::ExternalOpener::openUrl(QUrl::fromLocalFile(path), platform::UrlSchemeFilter::localFiles())) {
            QFile::remove(path);
            popups.showError(shareError(QStringLiteral("No program could be started to open the picture.")));
            return;
        }
        // The other program may still be reading it: it goes at the next start.
        logShare(QStringLiteral("ImageShare"), ShareViewController::OtherApps);
        countSignificantEvent();
    } else {
        QFile::remove(path);
    }
}

void ShareHelper::offerExportFile(const QString& path)
{
    m_exportFile = path;
    QPointer<ShareHelper> self(this);
    ToolHelper* tools = vc()->toolHelper();
    // The toolbar button is the preferred anchor; without tools or an action the sheet hangs on
    // the main view.
    const platform::Anchor anchor = tools && tools->action() ? platform::Anchor(tools->action())
                                                              : platform::Anchor(vc()->view());
    auto sheet = PopupManager::sharedInstance().showActionSheet(
        anchor, {L("Label_SaveACopy"), L("Label_OpenInOtherProgram")},
        [self, path](platform::ActionSheet&, int index) {
            if (self)
                self->finishOtherApps(index, path);
        },
        true);
    // Without a sheet the callback never comes, so finishOtherApps can't clean up and the file is
    // removed here.
    if (!sheet) {
        QFile::remove(path);
        m_exportFile.clear();
    }
}

// --- 5: the album ----------------------------------------------------------------

void ShareHelper::doSaveWithImage(const MutableUIImagePtr& image)
{
    QPointer<ShareHelper> self(this);
    // The cached alpha flag tells the album which format to use, as encodedImage does for files.
    // The outcome arrives in the callback, so completion is logged and counted there and not when
    // the save is asked for.
    CustomPhotoAlbum::saveImageToPhotoLibrary(
        *image, image->hasNonOpaquePixelCached(), AppConstants::appName(),
        [self](const platform::OptionalError& error) {
            if (!self)
                return;
            if (error) {
                self->logShare(QStringLiteral("ImageShareFailed"), ShareViewController::CameraRoll);
                PopupManager::sharedInstance().showError(error);
                return;
            }
            self->logShare(QStringLiteral("ImageShareCompleted"), ShareViewController::CameraRoll);
            countSignificantEvent();
            PopupManager::sharedInstance().showToast(L("Saved"), false, 3.0, QStringLiteral("top"), self->vc()->view());
        });
}

// --- 8: the photo-sharing app ----------------------------------------------------

void ShareHelper::doInstagramWithImage(const MutableUIImagePtr& image, bool logAnalytics, Completion completion)
{
    // The editor isn't opened without a connection. A caller that passed a completion learns of it
    // through false.
    if (!HttpRequest::internetAvailable()) {
        if (completion)
            completion(false);
        return;
    }
    QPointer<ShareHelper> self(this);
    // The square picture goes through the editor first. What the user leaves there, and not the
    // picture given to this method, is passed to finishInstagramWithImage.
    ImageEditorViewController::showImageEditorWithImage(
        squareImage(*image), 0, 1.0, std::nullopt,
        [self, logAnalytics, completion](ImageEditorViewController& editor) {
            if (self)
                self->finishInstagramWithImage(editor.image(), logAnalytics, completion);
        });
}

void ShareHelper::finishInstagramWithImage(const platform::ImagePtr& image, bool logAnalytics, Completion completion)
{
    if (!image)
        return;
    // The name is fixed, so each share writes over the last one and these files don't pile up in
    // the documents folder.
    const QString path = platform::Paths::join(platform::Paths::documents(), QStringLiteral("instagramshare.ig"));
    if (!platform::ImageIO::writeFile(path, platform::ImageIO::jpegData(*image, 1.0))) {
        PopupManager::sharedInstance().showError(shareError(QStringLiteral("The picture could not be written.")));
        return;
    }
    ToolHelper* tools = vc()->toolHelper();
    const bool shown = PopupManager::sharedInstance().showDocumentController(
        tools ? tools->action() : nullptr, QStringLiteral("com.instagram.photo"), QUrl::fromLocalFile(path),
        QVariantMap{{QStringLiteral("InstagramCaption"), QString()}}, true);
    if (!shown)
        return;
    // Reached when the document controller was shown, so the share counts as completed at that
    // moment and not when the other app has posted it.
    if (logAnalytics) {
        countSignificantEvent();
        logShare(QStringLiteral("ImageShareCompleted"), ShareViewController::Instagram);
    }
    if (completion)
        completion(true);
}

// --- 9: the sketchbook -----------------------------------------------------------

void ShareHelper::doSketchbookWithImage(const MutableUIImagePtr& image, bool logAnalytics, Completion completion)
{
    // The start is logged before the caption dialog opens. A user who cancels there is logged as
    // failed further down, so each start logged here can be matched with an outcome.
    if (logAnalytics) {
        countSignificantEvent();
        logShare(QStringLiteral("ImageShare"), ShareViewController::Sketchbook);
    }
    QString existing;
    bool overwriteOption = false;
    // A null picture means the open drawing itself is to be saved. Its name is then filled in, and
    // overwriting is offered if it has an identifier, that is, an entry to overwrite. A picture
    // from elsewhere starts with an empty caption and no such option.
    if (!image) {
        std::shared_ptr<DrawingInfo> info = vc()->drawHelper() ? vc()->drawHelper()->info() : nullptr;
        if (info) {
            existing = info->fileName();
            overwriteOption = !info->identifier().isEmpty();
        }
    }
    QPointer<ShareHelper> self(this);
    askForCaption(L("Title_SketchBook"), existing, false, overwriteOption,
                  [self, image, logAnalytics, completion](const std::optional<QString>& caption,
                                                          const std::optional<QString>&, bool overwrite) {
                      if (!self)
                          return;
                      if (!caption) {
                          if (logAnalytics)
                              self->logShare(QStringLiteral("ImageShareFailed"), ShareViewController::Sketchbook);
                          if (completion)
                              completion(false);
                          return;
                      }
                      QPointer<ProgressHud> hud = ProgressHudExtension::showHUDAnimated(true);
                      // The caption is a reference that needn't outlive this callback, so the text
                      // is copied for the delayed save. The 0.1 s gives the HUD a chance to appear
                      // before the save occupies the main thread.
                      const QString title = *caption;
                      platform::Dispatch::mainAfter(0.1, [self, image, title, overwrite, hud, completion] {
                          if (self)
                              self->saveSketchbookWithImage(image, title, overwrite);
                          if (hud)
                              hud->hide(true);
                          if (completion)
                              completion(true);
                      });
                  });
}

void ShareHelper::saveSketchbookWithImage(const MutableUIImagePtr& image, const QString& title, bool overwriteExisting)
{
    std::shared_ptr<DrawingInfo> info = vc()->drawHelper() ? vc()->drawHelper()->info() : nullptr;
    // An empty identifier marks a drawing with no entry yet, which is also how
    // doSketchbookWithImage decides whether to offer overwriting. It has to be cleared before
    // saveDrawInfo runs, or the save would still carry the old entry's identifier.
    if (!overwriteExisting && info)
        info->setIdentifier(QString());
    // The program's one store, so the sketchbook screen lists the new entry at once.
    SketchbookHelper& sketchbook = SketchbookHelper::sharedInstance();
    // A given picture wins and is stored without a DrawingInfo. Otherwise the open drawing is
    // stored through its info, and if there is neither, an error takes the place of the save and
    // follows the same path below.
    platform::OptionalError error = image ? sketchbook.saveDrawInfo(nullptr, image, title)
                                  : info  ? sketchbook.saveDrawInfo(info.get(), nullptr, title)
                                          : platform::OptionalError(shareError(QStringLiteral("There is no drawing to save.")));
    if (error) {
        logShare(QStringLiteral("ImageShareFailed"), ShareViewController::Sketchbook);
        PopupManager::sharedInstance().showError(error);
        return;
    }
    logShare(QStringLiteral("ImageShareCompleted"), ShareViewController::Sketchbook);
}

// --- 10: copy --------------------------------------------------------------------

void ShareHelper::doCopyWithImage(const MutableUIImagePtr& image)
{
    logShare(QStringLiteral("ImageShareCompleted"), ShareViewController::Copy);
    QPointer<ProgressHud> hud = ProgressHudExtension::showHUDAnimated(true);
    QPointer<ShareHelper> self(this);
    // The closure shares ownership of the picture, so it survives the delay even if the caller
    // lets go of it.
    platform::Dispatch::mainAfter(0.1, [self, image, hud] {
        if (self)
            self->copyImageAndShowSMS(false, image);
        if (hud)
            hud->hide(true);
    });
}

void ShareHelper::copyImageAndShowSMS(bool showSMS, const MutableUIImagePtr& image)
{
    if (!image)
        return;
    auto* mime = new QMimeData;
    // The clipboard gets PNG whether or not the picture has transparency, unlike files and mail,
    // which go through encodedImage.
    mime->setData(QStringLiteral("image/png"), platform::ImageIO::pngData(*image));
    // The clipboard takes ownership of the QMimeData, so it must not be deleted here.
    QGuiApplication::clipboard()->setMimeData(mime);
    // An sms: address can't carry the picture. The user is told to paste it, and the message
    // program is opened when that notice is answered, by which time the clipboard is already
    // filled.
    if (showSMS) {
        PopupManager::sharedInstance().showMessage(L("Text_PasteYourImage"), false, false,
                                                   [](platform::AlertView&, int) {
                                                       platform::ExternalOpener::openUrl(
                                                           QUrl(QStringLiteral("sms:")),
                                                           platform::UrlSchemeFilter::webAnd({QStringLiteral("sms")}));
                                                   });
    }
    countSignificantEvent();
}

// --- 11: e-mail ------------------------------------------------------------------

void ShareHelper::doEmailWithImage(const MutableUIImagePtr& image)
{
    if (!HttpRequest::internetAvailable())
        return;
    // Without the pad layout there is no question about size. The -1 is a filler:
    // finishEmailWithButtonIndex looks at the index on a pad alone.
    if (!DeviceHardware::isIPad()) {
        finishEmailWithButtonIndex(-1, image);
        return;
    }
    QPointer<ShareHelper> self(this);
    ToolHelper* tools = vc()->toolHelper();
    const platform::Anchor anchor = tools && tools->action() ? platform::Anchor(tools->action())
                                                              : platform::Anchor(vc()->view());
    // The order of these captions must match kScales in finishEmailWithButtonIndex: "Small" is
    // index 0 and scales by 0.25, "Original" is index 3 and leaves the size alone.
    PopupManager::sharedInstance().showActionSheet(
        anchor, {L("Small"), L("Medium"), L("Large"), L("Original")},
        [self, image](platform::ActionSheet&, int index) {
            if (self)
                self->finishEmailWithButtonIndex(index, image);
        },
        true);
}

void ShareHelper::finishEmailWithButtonIndex(int index, const MutableUIImagePtr& image)
{
    MutableUIImagePtr picture = image;
    if (DeviceHardware::isIPad()) {
        static constexpr double kScales[] = {0.25, 0.5, 0.75, 1.0};
        // A sheet closed without a choice gives no index from 0 to 3, and then no mail is made and
        // nothing is logged.
        if (index < 0 || index > 3)
            return;
        // Comparing doubles exactly works here because the value is read straight from the table.
        // At full size the picture is used as it is, with no copy.
        if (kScales[index] != 1.0) {
            // Sizes are rounded down but kept at 1 or more, so a thin picture doesn't vanish. At
            // 0.25 a picture of 1001 x 2 becomes 250 x 1: 250.25 is cut to 250, and 0.5 would be
            // cut to 0 but is raised to 1.
            const double f = kScales[index];
            picture = image->resizedImageOfSize(
                QSizeF(std::max(1.0, std::floor(image->width() * f)), std::max(1.0, std::floor(image->height() * f))));
            if (!picture)
                return;
        }
    }
    logShare(QStringLiteral("ImageShare"), ShareViewController::Email);
    QString mimeType, extension;
    const QByteArray data = encodedImage(*picture, kJpegQuality, &extension, &mimeType);
    // The attachment's name follows what it holds.
    const QString fileName = QStringLiteral("InkoraDrawing.") + extension;
    QPointer<ShareHelper> self(this);
    // Recipient, subject and body are left empty for the user to fill in. The result comes back
    // through the callback, possibly long after this method has returned.
    auto mail = PopupManager::sharedInstance().newEmailController(
        QString(), QString(), QString(), data, mimeType, fileName,
        [self](platform::MailComposer&, platform::MailComposer::Result result, const platform::OptionalError& error) {
            if (self)
                self->mailComposeControllerDidFinish(result, error);
        });
    if (!mail) {
        logShare(QStringLiteral("ImageShareFailed"), ShareViewController::Email);
        return;
    }
    // The composer is stored before send(), because the result callback resets m_mail. Storing it
    // afterwards could bring back a composer that had already finished.
    m_mail = mail;
    mail->send();
}

void ShareHelper::mailComposeControllerDidFinish(platform::MailComposer::Result result,
                                                 const platform::OptionalError& error)
{
    m_mail.reset();
    // Sent and Failed are the two results acted on. Any other one, such as a mail the user gave
    // up, just releases the composer.
    if (result == platform::MailComposer::Result::Sent) {
        logShare(QStringLiteral("ImageShareCompleted"), ShareViewController::Email);
        countSignificantEvent();
        platform::NotificationCenter::defaultCenter().post(kNotificationShareCompleted);
    } else if (result == platform::MailComposer::Result::Failed) {
        logShare(QStringLiteral("ImageShareFailed"), ShareViewController::Email);
        // The composer's own error is preferred; the general text is used when it gave none.
        PopupManager::sharedInstance().showError(error ? error : shareError(L("Error_CantSendEmail")));
    }
}

// --- 12: message ------------------------------------------------------------------

void ShareHelper::doAirDropWithImage(const MutableUIImagePtr& image)
{
    // What a desktop offers for passing a picture on: the sketchbook, another
    // program and the clipboard.
    auto activity = std::make_shared<UIActivitySketchbook>();
    QPointer<ShareHelper> self(this);
    ToolHelper* tools = vc()->toolHelper();
    const platform::Anchor anchor = tools && tools->action() ? platform::Anchor(tools->action())
                                                              : platform::Anchor(vc()->view());
    // The three captions match the indexes tested below: 0 is the sketchbook, 1 another program, 2
    // the clipboard. Any other index does nothing.
    PopupManager::sharedInstance().showActionSheet(
        anchor, {activity->activityTitle(), L("Label_OpenInOtherProgram"), L("Copy")},
        [self, image, activity](platform::ActionSheet&, int index) {
            if (!self)
                return;
            if (index == 0) {
                // The null picture makes the sketchbook store the open drawing's info and not the
                // flattened image. Analytics are switched off for this route through the false
                // argument.
                activity->setExecutionBlock([self](UIActivitySketchbook::Completion completion) {
                    if (self)
                        self->doSketchbookWithImage(nullptr, false, completion);
                });
                // The block holds the activity, so it outlives this callback while the caption
                // dialog is open. As the block is stored in the activity itself, that is a cycle,
                // and clearing it at the end lets the activity go.
                activity->activityDidFinish = [activity](bool) { activity->activityDidFinish = nullptr; };
                activity->performActivity();
            } else if (index == 1) {
                platform::OptionalError error;
                const QString path = writeExportFile(*image, &error);
                // The opening is tried if a file was written and skipped otherwise. A file that no
                // program opened is removed, while an opened one stays until the constructor's
                // next sweep.
                if (path.isEmpty() || !platform::ExternalOpener::openUrl(QUrl::fromLocalFile(path),
                                                                         platform::UrlSchemeFilter::localFiles())) {
                    if (!path.isEmpty())
                        QFile::remove(path);
                    // If the write failed, its own error is shown. An empty error here means the
                    // file was written but could not be opened, so that text is used.
                    PopupManager::sharedInstance().showError(
                        error ? error : shareError(QStringLiteral("No program could be started to open the picture.")));
                }
            } else if (index == 2) {
                self->copyImageAndShowSMS(false, image);
            }
        },
        true);
}

// --- the activity sheet and text messages (offered, unused by the program) -------

const QString ShareHelper::kActivityTypeCopyToPasteboard = QStringLiteral("com.apple.UIKit.activity.CopyToPasteboard");
const QString ShareHelper::kActivityTypeSaveToCameraRoll = QStringLiteral("com.apple.UIKit.activity.SaveToCameraRoll");
// This key names an entry of our own sheet and is compared in shareWithUIActivityViewController
// like the two above.
const QString ShareHelper::kActivityTypeOpenInOtherProgram = QStringLiteral("OpenInOtherProgram");

// Builds a sheet out of the activities that can take the picture plus three fixed entries, runs
// the chosen one, and reports its end to activityFinished. A null picture stands for the canvas;
// with no canvas either, nothing is shown.
void ShareHelper::shareWithUIActivityViewController(const MutableUIImagePtr& given)
{
    MutableUIImagePtr picture = given;
    if (!picture)
        if (DrawableImageView* canvas = vc()->drawHelper() ? vc()->drawHelper()->drawableImage() : nullptr)
            picture = canvas->compositedImage();
    if (!picture)
        return;
    // The flag is worked out once and used for the data, the clipboard's MIME type and the album.
    // These must agree, or JPEG bytes could be offered as PNG.
    const bool png = picture->hasNonOpaquePixel();
    const QByteArray data = png ? platform::ImageIO::pngData(*picture) : platform::ImageIO::jpegData(*picture, 1.0);
    const QVariantList items{data, QString()};

    ToolHelper* tools = vc()->toolHelper();
    auto instagram = std::make_shared<UIActivityInstagram>();
    instagram->anchor = tools ? tools->action() : nullptr;
    auto sketchbook = std::make_shared<UIActivitySketchbook>();
    QPointer<ShareHelper> self(this);
    // If the helper has gone, the activity is still told that it did not complete, so its finish
    // block can run and release it.
    sketchbook->setExecutionBlock([self](UIActivitySketchbook::Completion completion) {
        if (self)
            self->doSketchbookWithImage(nullptr, false, completion);
        else if (completion)
            completion(false);
    });

    // The sheet's entries: each an activity type and its caption.
    QStringList types, titles;
    // types and titles run in parallel, and the sheet's index is looked up in types. Whatever is
    // added to one must be added to the other at the same place. If Instagram can't take the items
    // but the sketchbook can, index 0 is the sketchbook.
    if (instagram->canPerformWithActivityItems(items)) {
        types << UIActivityInstagram::activityType();
        titles << instagram->activityTitle();
    }
    if (sketchbook->canPerformWithActivityItems(items)) {
        types << UIActivitySketchbook::activityType();
        titles << sketchbook->activityTitle();
    }
    types << kActivityTypeOpenInOtherProgram << kActivityTypeCopyToPasteboard << kActivityTypeSaveToCameraRoll;
    titles << L("Label_OpenInOtherProgram") << L("Copy") << L("Label_SaveImage");

    const platform::Anchor anchor = tools && tools->action() ? platform::Anchor(tools->action())
                                                              : platform::Anchor(vc()->view());
    auto sheet = PopupManager::sharedInstance().showActionSheet(
        anchor, titles,
        [self, types, items, picture, png, data, instagram, sketchbook](platform::ActionSheet&, int index) {
            if (!self)
                return;
            // The bounds are checked before types is read, since a dismissed sheet gives no valid
            // index. It is reported with an empty type, which activityFinished logs as "Unknown".
            if (index < 0 || index >= types.size()) {
                self->activityFinished(QString(), false, std::nullopt); // dismissed
                return;
            }
            const QString type = types[index];
            // Carries the chosen type to the end of an activity that may finish later, when index
            // is no longer in scope.
            const auto finish = [self, type](bool completed) {
                if (self)
                    self->activityFinished(type, completed, std::nullopt);
            };
            if (type == UIActivityInstagram::activityType()) {
                instagram->prepareWithActivityItems(items);
                // The activity holds this block and the block holds the activity, which keeps it
                // alive while its screens are open. Clearing the block on completion breaks that
                // cycle.
                instagram->activityDidFinish = [instagram, finish](bool completed) {
                    const auto done = finish; // clearing the block below ends this lambda
                    instagram->activityDidFinish = nullptr;
                    done(completed);
                };
                instagram->performActivity();
            } else if (type == UIActivitySketchbook::activityType()) {
                sketchbook->activityDidFinish = [sketchbook, finish](bool completed) {
                    const auto done = finish; // clearing the block below ends this lambda
                    sketchbook->activityDidFinish = nullptr;
                    done(completed);
                };
                sketchbook->performActivity();
            } else if (type == kActivityTypeCopyToPasteboard) {
                // Reuses the bytes encoded above, so an opaque picture is offered here as JPEG,
                // whereas copyImageAndShowSMS always offers PNG.
                auto* mime = new QMimeData;
                mime->setData(png ? QStringLiteral("image/png") : QStringLiteral("image/jpeg"), data);
                QGuiApplication::clipboard()->setMimeData(mime);
                finish(true);
            } else if (type == kActivityTypeSaveToCameraRoll) {
                CustomPhotoAlbum::saveImageToPhotoLibrary(*picture, png, AppConstants::appName(),
                                                          [self, type](const platform::OptionalError& error) {
                                                              if (!self)
                                                                  return;
                                                              // The save ends in a callback, so this entry reports
                                                              // from here and not through finish, which has no way
                                                              // to pass an error on.
                                                              self->activityFinished(type, !error, error);
                                                              if (error)
                                                                  PopupManager::sharedInstance().showError(error);
                                                          });
            } else {
                // What is left is kActivityTypeOpenInOtherProgram. A new entry in types needs a
                // branch of its own, or it would end up here.
                platform::OptionalError error;
                const QString path = writeExportFile(*picture, &error);
                const bool opened = !path.isEmpty() && platform::ExternalOpener::openUrl(
                                                           QUrl::fromLocalFile(path), platform::UrlSchemeFilter::localFiles());
                if (!opened) {
                    if (!path.isEmpty())
                        QFile::remove(path);
                    // Keeps the write error if there was one and fills in the launch error
                    // otherwise, so the message and the log entry below have the same cause.
                    if (!error)
                        error = shareError(QStringLiteral("No program could be started to open the picture."));
                    PopupManager::sharedInstance().showError(error);
                }
                self->activityFinished(type, opened, opened ? std::nullopt : error);
            }
        },
        true);
    // With no sheet the callback never comes, so the end is reported here as a dismissal would be.
    if (!sheet)
        activityFinished(QString(), false, std::nullopt);
}

// The common end of every route through the activity sheet. Success is counted, a finished album
// save also gets a toast, and the outcome is logged in both cases.
void ShareHelper::activityFinished(const QString& activityType, bool completed, const platform::OptionalError& error)
{
    if (completed && !error) {
        // The count is put on the main queue, so whatever it brings up comes after the current
        // callback has returned.
        platform::Dispatch::main([] { countSignificantEvent(); });
        if (activityType == kActivityTypeSaveToCameraRoll)
            PopupManager::sharedInstance().showToast(L("Saved"), false, 3.0, QStringLiteral("top"), vc()->view());
    }
    Analytics::logEvent(QStringLiteral("UIActivityViewController"),
                        QVariantMap{{QStringLiteral("Type"), activityType.isEmpty() ? QStringLiteral("Unknown") : activityType},
                                    {QStringLiteral("Completed"), completed ? QStringLiteral("1") : QStringLiteral("0")},
                                    {QStringLiteral("Error"), error ? error->description : QString()}});
}

namespace {

// Holds a replacement for the check in canSendTextMessages(); while it is empty, the desktop is
// asked.
std::function<bool()>& textMessageCheck()
{
    static std::function<bool()> check;
    return check;
}

} // namespace

void ShareHelper::setTextMessageCheck(std::function<bool()> check)
{
    textMessageCheck() = std::move(check);
}

bool ShareHelper::canSendTextMessages()
{
    if (textMessageCheck())
        return textMessageCheck()();
    // With a custom launcher in place, the launcher decides what happens to an sms: address, so
    // the desktop's own handlers aren't consulted.
    if (platform::ExternalOpener::hasCustomLauncher())
        return true;
    // The desktop's handler of the scheme, as the opener would find it.
    const QString mime = platform::ExternalOpener::findProgram(QStringLiteral("xdg-mime"));
    if (mime.isEmpty())
        return false;
    QProcess query;
    query.start(mime, {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/sms")});
    // This blocks the calling thread for up to 3 s. After kill() it waits up to 1 s more, so the
    // process can end before the QProcess object is destroyed; the worst case is about 4 s.
    if (!query.waitForFinished(3000)) {
        query.kill();
        query.waitForFinished(1000);
        return false;
    }
    // xdg-mime prints the name of the handler's desktop entry. It can end well and print nothing
    // when no handler is set, so the exit code alone isn't enough.
    return query.exitCode() == 0 && !query.readAllStandardOutput().trimmed().isEmpty();
}

void ShareHelper::doTextMessageWithImage(const MutableUIImagePtr& image)
{
    // Text messages aren't a service of the grid and have no name in analyticsName, so the type is
    // written out here and not passed through logShare.
    Analytics::logEvent(QStringLiteral("ImageShare"), QVariantMap{{QStringLiteral("Type"), QStringLiteral("SMS")}});
    if (!canSendTextMessages()) {
        PopupManager::sharedInstance().showMessage(L("Error_CantSendTextMessage"));
        Analytics::logEvent(QStringLiteral("ImageShareFailed"), QVariantMap{{QStringLiteral("Type"), QStringLiteral("SMS")}});
        return;
    }
    QPointer<ProgressHud> hud = ProgressHudExtension::showHUDAnimated(true);
    QPointer<ShareHelper> self(this);
    // The picture is copied after the delay, and the true argument makes copyImageAndShowSMS
    // follow up with the notice to paste it.
    platform::Dispatch::mainAfter(0.33, [self, image, hud] {
        if (self)
            self->copyImageAndShowSMS(true, image);
        if (hud)
            hud->hide(true);
    });
}

// --- 14: print -------------------------------------------------------------------

void ShareHelper::doPrintWithImage(const MutableUIImagePtr& image)
{
    // Counted when printing is asked for, so a print that is cancelled later has been counted too.
    countSignificantEvent();
    logShare(QStringLiteral("ImageShare"), ShareViewController::Print);
    // The dialog opens once the HUD of the share has gone.
    QPointer<ShareHelper> self(this);
    // Queued, so that processShareService can return and hide its HUD first. A direct call would
    // sit in the dialog's own event loop with the HUD still up.
    platform::Dispatch::main([self, image] {
        if (self)
            self->printImage(image);
    });
}

void ShareHelper::printImage(const MutableUIImagePtr& image)
{
    QPrinter printer(QPrinter::HighResolution);
    // These settings come before the dialog, so it opens with them and the user can still change
    // what it offers. The document name must be set by then, because suggestPrintFile builds the
    // file name from it.
    printer.setDocName(AppConstants::appName());
    printer.setDuplex(QPrinter::DuplexNone);
    printer.setColorMode(QPrinter::Color);
    bool accepted = false;
    // The runner gets the same printer the dialog would, so it can set an output file or other
    // options before it answers.
    if (printDialogRunner()) {
        accepted = printDialogRunner()(printer);
    } else {
        QPrintDialog dialog(&printer, vc()->view()->window());
        dialog.setWindowTitle(L("Print"));
        dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
        suggestPrintFile(dialog, printer);
        accepted = dialog.exec() == QDialog::Accepted;
    }
    // A cancelled dialog is logged as a failed share but shows no message, since the user chose
    // it.
    if (!accepted) {
        logShare(QStringLiteral("ImageShareFailed"), ShareViewController::Print);
        return;
    }
    UIImageUIPrintPageRenderer renderer;
    renderer.setImage(image);
    // A printer that isn't valid stops the renderer from being started. Both failures lead to the
    // same message, as the remedy for the user is the same.
    if (!printer.isValid() || !renderer.print(printer)) {
        logShare(QStringLiteral("ImageShareFailed"), ShareViewController::Print);
        PopupManager::sharedInstance().showError(
            shareError(QStringLiteral("The picture could not be printed. Check that a printer is set up, or print to a file.")));
        return;
    }
    logShare(QStringLiteral("ImageShareCompleted"), ShareViewController::Print);
}

} // namespace inkora
