/*
 * Runs the collage mode: a frame with transparent holes becomes the canvas background, pictures
 * are placed in the holes, and Done merges everything into a new drawing while Cancel reloads the
 * old one. A frame travels from the list through a download and the image editor to
 * finishDownloadFullSizeImage, which saves the current drawing before replacing it. m_applying
 * covers that change, m_active the filling and m_finishing the merge; the steps test these flags
 * to refuse overlaps. The picker's mode decides where the next picture goes, so it changes along
 * with the steps.
 */
#include "shell/helpers/CollageHelper.h"

#include "canvas/DrawableImageView.h"
#include "canvas/DrawingInfo.h"
#include "base/MutableUIImage.h"
#include "effects/ImageEditorViewController.h"
#include "overlays/CollageHoles.h"
#include "effects/CollageView.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Strings.h"
#include "platform/uikit/NavigationController.h"
#include "base/Analytics.h"
#include "services/HttpRequest.h"
#include "settings/Kudoset.h"
#include "settings/Theme.h"
#include "settings/UserSettings.h"
#include "shell/MainViewController.h"
#include "shell/helpers/DrawHelper.h"
#include "shell/helpers/ImagePickerHelper.h"
#include "shell/helpers/ToolHelper.h"
#include "ui/ImageScrollView.h"
#include "sources/PackageImageListViewController.h"
#include "sources/ShippedPackages.h"
#include "base/DeviceHardware.h"
#include "ui/Helpers.h"
#include "ui/PopupManager.h"
#include "ui/ProgressHudExtension.h"
#include "ui/ScrollViewController.h"
#include "ui/UIToolbarWrapper.h"
#include "ui/ViewControllerExtensions.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace inkora {

using platform::localized;

namespace {

constexpr qint64 kThemeImageLandscape = 53;
constexpr int kImagePickerModeNewDrawingBackground = 0;
constexpr int kImagePickerModeCollage = 3;
// The two block modes differ in what the block receives: mode 4 delivers the picture after the
// editor, mode 5 the picked one before it.
constexpr int kImagePickerModeBlock = 4;
constexpr int kImagePickerModeBlockWithoutEditor = 5;

QString text(const char* key)
{
    return localized(QString::fromLatin1(key));
}

} // namespace

// keepPixels is a replaceable function with copyTopRowFirst as its default; burnInCollage treats a
// null result from it as a failure and puts the pixels back.
CollageHelper::CollageHelper(MainViewController* vc) : BaseHelper(vc), keepPixels(copyTopRowFirst) {}

// Copies the layer upside down: output row r comes from row h - 1 - r, so in a layer of 100 rows
// row 0 is filled from row 99.
MutableUIImagePtr CollageHelper::copyTopRowFirst(const MutableUIImage& layer)
{
    MutableUIImagePtr out = MutableUIImage::create(layer.width(), layer.height());
    // Whole rows are copied with one stride for both buffers, so a new image with another layout
    // is refused with null.
    if (!out || out->bytesPerRow() != layer.bytesPerRow() || out->length() != layer.length())
        return nullptr;
    const int h = layer.height();
    const std::size_t rowBytes = layer.bytesPerRow();
    const std::uint8_t* from = layer.rawData();
    std::uint8_t* to = out->rawData();
    // In bands of rows on the workers: a collage is tens of megabytes.
    constexpr int kBand = 64;
    // The division rounds up: 150 rows give three bands, 0 to 63, 64 to 127 and 128 to 149. Each
    // band writes only its own rows, so the workers need no lock. The lambda captures locals by
    // reference and relies on apply returning after the last band.
    platform::Dispatch::apply(std::size_t((h + kBand - 1) / kBand), [&](std::size_t band) {
        const int first = int(band) * kBand, end = std::min(h, first + kBand);
        for (int r = first; r < end; ++r)
            std::memcpy(to + std::size_t(r) * rowBytes, from + std::size_t(h - 1 - r) * rowBytes, rowBytes);
    });
    // The rows were written directly into memory, past the drawing context, so the context has to
    // be told that its pixels changed.
    out->getContext().markDirty();
    return out;
}

// Returns false for null bytes, a length that is not positive or does not fit a QByteArray, and
// failed memory. In these cases `kept` is untouched, because the copy is built in a local and
// moved over at the end.
bool CollageHelper::copyPixels(const std::uint8_t* bytes, qint64 length, QByteArray& kept)
{
    if (!bytes || length <= 0 || length > std::numeric_limits<qsizetype>::max())
        return false;
    try {
        QByteArray copy(qsizetype(length), Qt::Uninitialized);
        if (copy.size() != length)
            return false;
        // In bands on the workers: a collage is tens of megabytes, and the new
        // buffer's pages are first touched here.
        constexpr std::size_t kBand = 4 << 20;
        const std::size_t n = std::size_t(length);
        char* to = copy.data();
        // The last band may be short: 10 MiB split into bands of 4 MiB gives three, and std::min
        // cuts the third to 2 MiB.
        platform::Dispatch::apply((n + kBand - 1) / kBand, [&](std::size_t i) {
            const std::size_t at = i * kBand;
            std::memcpy(to + at, bytes + at, std::min(kBand, n - at));
        });
        kept = std::move(copy);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

CollageHelper::~CollageHelper()
{
    // The download's completion also owns the request, so letting go of this pointer alone would
    // not end the download.
    if (m_fullImageRequest)
        m_fullImageRequest->cancel();
}

// Null without a main screen, a draw helper or an open drawing. The mode can outlast any of these,
// so callers test the result each time.
DrawableImageView* CollageHelper::canvas() const
{
    return vc() && vc()->drawHelper() ? vc()->drawHelper()->drawableImage() : nullptr;
}

// --- the frames list ----------------------------------------------------------------

void CollageHelper::startCollage(const QString&)
{
    if (!vc() || m_collageVC || m_active || m_applying)
        return;
    // The program ships frames: the list opens offline too and falls back on them.
    if (ShippedPackages::folderFor(collagePackageId()).isEmpty()
        && !PackageImagesRequest::downloadPathExistsForProductId(collagePackageId()) && !HttpRequest::internetAvailable())
        return;
    auto list = platform::ViewController::create<PackageImageListViewController>(collagePackageId());
    m_collageVC = list;
    // A negative stored index opens the list at its first frame.
    list->startIndex = std::max(0, int(settings().selectedCollageImageIndex()));
    list->showChooseButton = false;
    list->setTitle(text("Frames"));
    QPointer<CollageHelper> self(this);
    list->imagePickedBlock = [self](const PackageImagePtr& image, int index, bool) {
        if (self)
            self->collagePicked(image, index);
    };
    // A plain frame is taken as soon as it is selected; a tintable one waits for
    // "Choose" with its fill colour.
    list->imageChangedBlock = [self](const PackageImagePtr& image, int index) {
        if (self && image && !image->canTint)
            self->collagePicked(image, index);
    };
    ViewControllerExtensions::addCancelButton(*list);
    m_customImageBarButtonItem =
        Helpers::barItemWithImage(GetThemeImage(kThemeImageLandscape), [self](platform::BarButtonItem&) {
            if (self)
                self->customImageTapped();
        });
    list->navigationItem().setRightBarButtonItem(m_customImageBarButtonItem);
    m_imagesInserted = 0;
    // Other popups are closed before the list is presented, since the reverse order could close
    // the list as well. The dismissal handler is also attached first, so that even an immediate
    // cancel is handled.
    PopupManager::sharedInstance().dismissPopupsAnimated(true);
    assignDoubleTapBlock();
    presentCollageViewController();
    Analytics::logEventNoParameters(QStringLiteral("CollageTapped"));
}

// True means that the pick was accepted, not that the frame has arrived. False means that no list
// is open or another frame is still loading.
bool CollageHelper::collagePicked(const PackageImagePtr& image, int index)
{
    if (!m_collageVC)
        return false;
    // One frame download at a time: each completion applies the frame it fetched.
    if (m_fullImageRequest)
        return false;
    // Stored at the pick, so the list opens at this frame next time even if the download fails.
    settings().setSelectedCollageImageIndex(index);
    m_pickedImage = image;
    // Only a tintable frame takes the list's fill colour; a plain one keeps its own.
    m_fillColor = image && image->canTint ? m_collageVC->fillColor : std::nullopt;
    attemptCollageDownload();
    return true;
}

// Reached both from a pick and from the list's dismissal; the test for a running request keeps the
// two from loading the same frame twice.
void CollageHelper::attemptCollageDownload()
{
    if (!m_pickedImage || m_fullImageRequest)
        return;
    downloadFullSizeImage();
}

void CollageHelper::downloadFullSizeImage()
{
    auto request = std::make_shared<PackageImageRequest>(m_pickedImage, false);
    // Stored before the progress display starts, so that cancelHudTapped can reach the request.
    // The completion carries its own pointer, because the member may have changed by the time it
    // runs.
    m_fullImageRequest = request;
    downloadUnderProgressHud(
        request, 0.1, [this] { cancelHudTapped(); }, [this, request] { finishDownloadRequest(request); });
}

void CollageHelper::cancelHudTapped()
{
    Analytics::logEventNoParameters(QStringLiteral("CollageImageDownloadCancel"));
    // The member is not cleared here. finishDownloadRequest does that, and until then
    // collagePicked refuses another frame.
    if (m_fullImageRequest)
        m_fullImageRequest->cancel();
}

void CollageHelper::finishDownloadRequest(const std::shared_ptr<PackageImageRequest>& request)
{
    // Only the current request clears the member; a late completion of an older one must not drop
    // its successor.
    if (m_fullImageRequest == request)
        m_fullImageRequest.reset();
    // The list was closed (or the mode left) while the frame was on its way.
    if (!m_collageVC)
        return;
    assignDoubleTapBlock();
    if (request->error()) {
        // A cancellation shows nothing; the list stays open for another choice.
        PopupManager::sharedInstance().showError(request->error());
        return;
    }
    const platform::ImagePtr frame = request->image();
    // A frame without pixels is reported like a failed load. Nothing closes the list on this path,
    // so another frame can be chosen.
    if (!frame || frame->pixelWidth() < 1 || frame->pixelHeight() < 1) {
        PopupManager::sharedInstance().showErrorMessage(text("Error_ImageLoadFailed"));
        return;
    }
    // Passes the colour remembered at the pick, not the one the list shows now, which may have
    // changed during the download.
    editFrame(frame, m_fillColor);
}

void CollageHelper::customImageTapped()
{
    if (!m_collageVC || !vc())
        return;
    ImagePickerHelper* images = vc()->imageHelper();
    QPointer<CollageHelper> self(this);
    // The chosen picture comes here before the editor: the frames list closes
    // first and the editor then opens on the drawing screen, as for a
    // downloaded frame.
    images->setImagePickerMode(kImagePickerModeBlockWithoutEditor);
    images->setImagePickerBlock([self](const platform::ImagePtr& picture) {
        if (self)
            self->editFrame(picture, std::nullopt);
    });
    if (ToolHelper* tools = vc()->toolHelper())
        tools->showImagePickerFromBarButtonItem(m_customImageBarButtonItem, false);
}

// Closes the frames list, then opens the editor on the frame; the edited frame
// enters the mode.
void CollageHelper::editFrame(const platform::ImagePtr& picture, const std::optional<platform::Color>& fill)
{
    if (!vc() || !picture)
        return;
    ImagePickerHelper* images = vc()->imageHelper();
    QPointer<CollageHelper> self(this);
    // Switches to mode 4 before the editor opens, so the next delivery is the edited picture and
    // goes to finishDownloadFullSizeImage. For a custom picture this also replaces the block that
    // led here.
    images->setImagePickerMode(kImagePickerModeBlock);
    images->setImagePickerBlock([self](const platform::ImagePtr& edited) {
        if (self)
            self->finishDownloadFullSizeImage(edited);
    });
    // This closing is neither a cancel nor a choice. With the handler still attached, it would run
    // collageCancel or load the picked frame again.
    if (m_collageVC)
        m_collageVC->setDismissed(nullptr);
    QPointer<ImagePickerHelper> weakImages(images);
    // The editor opens from the dismissal's completion, so it is not presented over a list that is
    // still closing. Without a list the completion runs at once.
    dismissCollageViewController([weakImages, picture, fill] {
        if (weakImages)
            weakImages->showImageEditorForImage(picture, ImagePickOptionResize, fill, QString());
    });
    // Runs when the dismissal has been started, not when it has ended. From here on m_collageVC is
    // null, so finishDownloadRequest drops a frame that arrives late.
    cleanupCollageVC();
}

void CollageHelper::finishDownloadFullSizeImage(const platform::ImagePtr& frame)
{
    cleanupCollageVC();
    if (!vc() || m_active || m_applying)
        return;
    if (!frame || frame->pixelWidth() < 1 || frame->pixelHeight() < 1) {
        PopupManager::sharedInstance().showErrorMessage(text("Error_ImageLoadFailed"));
        return;
    }
    // A frame needs a transparent hole of at least 16 × 16 to take a picture:
    // without one the mode is not entered and the drawing stays as it is.
    {
        // The conversion gives the hole search a fixed layout of four bytes per pixel with alpha,
        // whatever format the frame came in.
        const QImage pixels = frame->qimage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (pixels.isNull() ||
            !collageFrameHasHole(pixels.constBits(), pixels.width(), pixels.height(), int(pixels.bytesPerLine()))) {
            PopupManager::sharedInstance().showMessage(text("Text_CollageNoHoles"));
            return;
        }
    }
    // From here startCollage and a second edited frame are refused. The toolbar items go up before
    // the canvas changes, so each failure below has to pass through restoreState to take them
    // down.
    m_applying = true;
    updateToolbarItems();
    vc()->imageHelper()->setImagePickerMode(kImagePickerModeNewDrawingBackground);
    QPointer<ProgressHud> hud = ProgressHudExtension::showHUDAnimated(true, 0.33);
    QPointer<CollageHelper> self(this);
    // The short delay gives the event loop time to paint the progress display before saving and
    // replacing the drawing occupy the main thread.
    platform::Dispatch::mainAfter(0.1, [self, frame, hud] {
        if (self) {
            // The save must come before pickCollage, which replaces the canvas;
            // confirmCollageCancel later loads this very copy.
            if (self->saveLastImage())
                self->pickCollage(frame);
            else {
                // Without the drawing from before the mode, Cancel could not bring it
                // back: the mode is not entered.
                PopupManager::sharedInstance().showErrorMessage(text("Error_FileSaveFailed"));
                self->m_applying = false;
                self->restoreState();
            }
        }
        // Outside the test of self, so the progress display goes away even when the helper was
        // destroyed during the delay.
        if (hud)
            hud->hide(true);
    });
}

// Also true when no drawing is open, since then there is nothing to lose. False means no draw
// helper or a failed save.
bool CollageHelper::saveLastImage()
{
    DrawHelper* draw = vc()->drawHelper();
    return draw && (!draw->drawableImage() || draw->saveTempImage());
}

void CollageHelper::pickCollage(const platform::ImagePtr& frame)
{
    ImagePickerHelper* images = vc()->imageHelper();
    QPointer<CollageHelper> self(this);
    images->imagePicked(frame, QString(), ImagePickOptionResize, [self] {
        if (!self)
            return;
        // The frame is now in place, and m_applying hands over to m_active. If no canvas came of
        // it, the mode is given up through restoreState.
        self->m_applying = false;
        if (!self->canvas()) {
            self->restoreState();
            return;
        }
        self->m_active = true;
        // From here a picked picture is meant for a hole instead of a new drawing, and drawing is
        // off; restoreState reverses both.
        self->vc()->imageHelper()->setImagePickerMode(kImagePickerModeCollage);
        if (DrawHelper* draw = self->vc()->drawHelper())
            draw->enableDrawing(false);
        if (!self->settings().collageHelpShown()) {
            self->settings().setCollageHelpShown(true);
            PopupManager::sharedInstance().showMessage(text("Text_CollageHelp"));
        }
        Analytics::logEvent(QStringLiteral("CollagePicked"),
                            QVariantList{QStringLiteral("FileName"),
                                         self->m_pickedImage ? self->m_pickedImage->fileName : QString()});
    });
    // In mode 0 a pick that goes ahead takes the canvas away at once; one that was
    // refused (the drawing could not be kept) leaves it: the mode is not entered.
    if (canvas() && m_applying) {
        // m_applying still being set shows that the completion above has not run. Had it run
        // within the call, the flag would be false and this branch skipped.
        m_applying = false;
        restoreState();
    }
}

void CollageHelper::updateToolbarItems()
{
    // A filled m_toolbarItems doubles as the mark that the items were pushed. It keeps a second
    // call from pushing them twice, and popToolbarItems from popping items that belong to someone
    // else.
    if (!m_toolbarItems.isEmpty() || !vc())
        return;
    QPointer<CollageHelper> self(this);
    m_toolbarItems = {
        Helpers::flexSpace(),
        Helpers::barItemWithSystemItem(platform::BarButtonItem::SystemItem::Cancel,
                                       [self](platform::BarButtonItem&) {
                                           if (self)
                                               self->collageCancel(true);
                                       }),
        Helpers::fixedSpaceWithWidth(DeviceHardware::isIPad() ? 120 : 60),
        Helpers::barItemWithSystemItem(platform::BarButtonItem::SystemItem::Done,
                                       [self](platform::BarButtonItem&) {
                                           if (self)
                                               self->collageDone();
                                       }),
        Helpers::flexSpace(),
    };
    if (ToolHelper* tools = vc()->toolHelper(); tools && tools->toolbar())
        tools->toolbar()->pushItems(m_toolbarItems, true);
}

void CollageHelper::popToolbarItems()
{
    if (m_toolbarItems.isEmpty())
        return;
    m_toolbarItems.clear();
    if (ToolHelper* tools = vc()->toolHelper(); tools && tools->toolbar())
        tools->toolbar()->popItemsAnimated(true);
}

void CollageHelper::assignDoubleTapBlock()
{
    if (!m_collageVC)
        return;
    QPointer<CollageHelper> self(this);
    // Routes the closing of the list: a cancel goes to collageCancel, and otherwise the picked
    // frame is loaded unless a load is already running. editFrame detaches this handler before it
    // closes the list itself.
    m_collageVC->setDismissed([self](BaseTableViewController&, bool cancelled) {
        if (!self)
            return;
        if (cancelled)
            self->collageCancel(false);
        else
            self->attemptCollageDownload();
    });
}

void CollageHelper::presentCollageViewController()
{
    PopupManager::sharedInstance().presentViewController(m_collageVC, text("Frames"),
                                                         platform::ModalPresentationStyle::FormSheet, true);
}

// The completion runs in either case: at once when no list is open, otherwise through the popup
// manager's dismissal.
void CollageHelper::dismissCollageViewController(std::function<void()> completion)
{
    if (!m_collageVC) {
        if (completion)
            completion();
        return;
    }
    PopupManager::sharedInstance().dismissViewController(m_collageVC.get(), true, std::move(completion), true);
}

void CollageHelper::cleanupCollageVC()
{
    if (!m_collageVC)
        return;
    // The list may live on while it closes, so its blocks are emptied before the pointer is
    // dropped and it can report no more picks.
    m_collageVC->imagePickedBlock = nullptr;
    m_collageVC->imageChangedBlock = nullptr;
    m_collageVC.reset();
}

// --- holes ---------------------------------------------------------------------------

void CollageHelper::tapped(const TapInfo& tap)
{
    DrawableImageView* target = canvas();
    if (!m_active || !target || !vc())
        return;
    // Converts the tap from the main view to the canvas widget and then to canvas pixels: with a
    // content scale of 2, widget point (300, 200) is pixel (150, 100).
    const QPointF inCanvas = target->mapFrom(vc()->view(), tap.location.toPoint());
    const double scale = target->contentScale() > 0 ? target->contentScale() : 1.0;
    showImagePickerAtCanvasPoint(inCanvas / scale, nullptr);
}

// Takes a point in background pixels, remembers the hole around it for internalInsertImage and
// opens the picker there. `tappedView` is the picture to replace, or null for a tap on the frame
// itself. m_mask and m_maskRect change only after the hole has passed every test.
bool CollageHelper::showImagePickerAtCanvasPoint(const QPointF& point, CollageView* tappedView)
{
    DrawableImageView* target = canvas();
    if (!m_active || !target || !target->info() || !target->info()->background())
        return false;
    const MutableUIImage& background = *target->info()->background();
    // Comparisons with NaN are false, so NaN would slip through the range tests without the finite
    // check. The upper bounds are exclusive: in a background 800 wide, x = 799.9 passes and 800
    // does not.
    if (!std::isfinite(point.x()) || !std::isfinite(point.y()) || point.x() < 0 || point.y() < 0 ||
        point.x() >= background.width() || point.y() >= background.height())
        return false;
    // Only a fully transparent pixel of the frame is a hole to fill; a placed
    // picture's tap is inside its hole already.
    if (!tappedView) {
        // The fourth byte is the alpha; even a value of 1 counts as frame and is refused.
        const std::uint8_t* px = background.getPixelAt(int(point.x()), int(point.y()));
        if (!px || px[3] != 0)
            return false;
    }
    // Also written when null, so a picture tapped earlier is not removed when a different hole is
    // filled.
    m_currentView = tappedView;
    CollageHoleRegion region = findCollageHoleRegion(background.rawData(), background.width(), background.height(),
                                                     int(background.bytesPerRow()), point);
    // Copied out now because the region is moved into collageHoleMask below.
    const QRect found = region.rect;
    if (!collageHoleAcceptable(QRectF(found)))
        return false;
    const CollageHoleMask hole = collageHoleMask(std::move(region));
    if (hole.alpha.empty())
        return false;
    QImage mask(hole.width, hole.height, QImage::Format_Alpha8);
    // Copied row by row because QImage pads its lines to four bytes: a hole 30 wide has lines of
    // 32 bytes, while hole.alpha is packed without gaps.
    for (int y = 0; y < hole.height; ++y)
        std::memcpy(mask.scanLine(y), hole.alpha.data() + std::size_t(y) * std::size_t(hole.width),
                    std::size_t(hole.width));
    m_mask = mask;
    m_maskRect = QRectF(found);
    if (ToolHelper* tools = vc()->toolHelper()) {
        const double scale = target->contentScale() > 0 ? target->contentScale() : 1.0;
        QWidget* anchorView = navigationView() ? navigationView() : vc()->view();
        // The reverse of the conversion in tapped: pixel (150, 100) at scale 2 becomes widget
        // point (300, 200), which is then mapped to the view that anchors the picker.
        const QPointF at = target->mapTo(anchorView, (point * scale).toPoint());
        tools->showImagePickerFromRect(QRectF(at, QSizeF(1, 1)), anchorView, false);
    }
    return true;
}

void CollageHelper::insertImage(const platform::ImagePtr& image)
{
    if (!m_active)
        return;
    ++m_imagesInserted;
    QPointer<CollageHelper> self(this);
    // The mode can end during the delay, so internalInsertImage tests m_active again.
    platform::Dispatch::mainAfter(0.1, [self, image] {
        if (self)
            self->internalInsertImage(image);
    });
}

CollageView* CollageHelper::internalInsertImage(const platform::ImagePtr& picked)
{
    DrawableImageView* target = canvas();
    // m_mask is null until a hole has been tapped and again after restoreState, so a picture
    // without a hole to go to is dropped here.
    if (!m_active || !target || m_mask.isNull() || !picked || picked->pixelWidth() < 1 || picked->pixelHeight() < 1)
        return nullptr;
    platform::ImagePtr image = picked;
    const double limit =
        collageInsertLimit(QSizeF(m_mask.width(), m_mask.height()), double(DeviceHardware::maxSuggestedImageSize()));
    // Only a picture beyond the limit in width or height is reduced. If the reduction fails, the
    // picture is used at its full size.
    if (image->size().width() > limit || image->size().height() > limit)
        if (platform::ImagePtr smaller = Helpers::resizeImage(image, QSizeF(limit, limit)))
            image = smaller;
    // The replaced picture is removed only now that a usable new one is at hand, so a cancelled
    // pick leaves it in its hole.
    if (m_currentView) {
        m_currentView->removeFromSuperview();
        m_currentView = nullptr;
    }
    ImageScrollView* scroll = imageScrollView();
    const double fit = scroll && scroll->fitScale() > 0 ? scroll->fitScale() : 1.0;
    auto* view = new CollageView(m_maskRect);
    view->setImage(image);
    view->disableAutoCentering = true;
    view->anchorUI = true;
    view->setMinScale(1);
    view->setMaxScale(5);
    // The inverse of the fit scale: at a fit of 0.5 the UI scale is 2, which offsets the shrunken
    // display of the canvas.
    view->setUiScale(1.0 / fit);
    // The picture overlay's long-tap options (delete, send to back, …).
    view->addDefaultLongTapBlockInView(navigationView());
    QPointer<CollageHelper> self(this);
    view->tappedBlock = [self](RotateScaleMoveView& overlay, QPointF p) {
        // The point is relative to the picture, so its frame's corner is added: (10, 20) in a
        // picture at (100, 50) is canvas point (110, 70). Passing the picture along skips the
        // transparency test and marks it for replacement.
        if (self)
            self->showImagePickerAtCanvasPoint(p + overlay.frame().topLeft(), qobject_cast<CollageView*>(&overlay));
    };
    // Packs the padded image lines back into a mask without gaps, the reverse of the copy in
    // showImagePickerAtCanvasPoint.
    CollageHoleMask hole;
    hole.width = m_mask.width();
    hole.height = m_mask.height();
    hole.alpha.resize(std::size_t(hole.width) * std::size_t(hole.height));
    for (int y = 0; y < hole.height; ++y)
        std::memcpy(hole.alpha.data() + std::size_t(y) * std::size_t(hole.width), m_mask.constScanLine(y),
                    std::size_t(hole.width));
    view->setHoleMask(std::move(hole));
    // On a phone the canvas zooms to the hole and a margin around it.
    if (DeviceHardware::isPhone() && scroll) {
        // A hole of 100 × 80 at (200, 100) becomes an area of 200 × 180 at (150, 50).
        QRectF area = m_maskRect.adjusted(-50, -50, 50, 50);
        if (area.width() < 1 || area.height() < 1)
            area = m_maskRect;
        // The container holds the canvas in the middle of its padding.
        const QRectF whole = scroll->containerBounds();
        // In a container 1000 wide, a canvas 800 wide has a padding of 100, so an area at x = 150
        // moves to x = 250.
        const double pad = std::max(0.0, (whole.width() - double(target->info()->foreground()->width())) / 2);
        area = area.translated(pad, pad).intersected(whole);
        // An area as wide or as high as the container leaves nothing to zoom to. The unanimated
        // step to the fit scale gives zoomToRect the same start each time.
        if (area.width() < whole.width() && area.height() < whole.height()) {
            scroll->setZoomScale(fit, false);
            scroll->zoomToRect(area, true);
        }
    }
    target->addBurnableView(view);
    return view;
}

// Asks the canvas instead of keeping a list of its own, so a picture deleted through its long-tap
// options no longer counts for Done.
QList<CollageView*> CollageHelper::collageViews() const
{
    QList<CollageView*> out;
    if (DrawableImageView* target = canvas())
        for (RotateScaleMoveView* v : target->burnableViews())
            if (auto* c = qobject_cast<CollageView*>(v); c && !c->removed())
                out.append(c);
    return out;
}

// --- Done and Cancel ------------------------------------------------------------------

void CollageHelper::collageDone()
{
    if (!m_active || m_finishing)
        return;
    // What counts is the pictures still on the canvas, not how many were inserted.
    if (collageViews().isEmpty()) {
        PopupManager::sharedInstance().showMessage(text("Text_CollageHelp"));
        return;
    }
    finishCollage();
}

void CollageHelper::finishCollage()
{
    // Set before the delay, so a second Done or a Cancel is refused until the merge has run. It is
    // cleared after a failed merge too, and as m_active is then still set, Done can be tried
    // again.
    m_finishing = true;
    QPointer<ProgressHud> hud = ProgressHudExtension::showHUDAnimated(true);
    QPointer<CollageHelper> self(this);
    platform::Dispatch::mainAfter(0.1, [self, hud] {
        if (self) {
            self->burnInCollage();
            self->m_finishing = false;
        }
        if (hud)
            hud->hide(true);
    });
}

// Draws the pictures straight into the canvas's foreground, so the old pixels are kept until a
// complete copy of the result exists. True means that the result is the new drawing and the mode
// has ended.
bool CollageHelper::burnInCollage()
{
    DrawableImageView* target = canvas();
    if (!target || !target->info() || !target->info()->foreground() || !target->info()->background())
        return false;
    const MutableUIImagePtr foreground = target->info()->foreground();
    const int width = foreground->width(), height = foreground->height();
    const qint64 length = qint64(foreground->bytesPerRow()) * qint64(height);
    // When the backup itself failed, `before` is empty and nothing has been drawn yet, so the size
    // test skips the copy.
    auto fail = [&](const QByteArray& before) {
        // The canvas, its pictures and the mode stay as they were.
        if (before.size() == length)
            std::memcpy(foreground->rawData(), before.constData(), std::size_t(length));
        foreground->getContext().markDirty();
        target->refreshRect();
        PopupManager::sharedInstance().showErrorMessage(text("Error_FileSaveFailed"));
        return false;
    };
    // The foreground as it is, so that a failure can put it back.
    QByteArray before;
    if (!copyPixels(foreground->rawData(), length, before))
        return fail(before);
    burnPictures(*target, collageViews());

    // Pending drawing has to reach the pixels before keepPixels reads them.
    foreground->getContext().flush();
    MutableUIImagePtr result = keepPixels ? keepPixels(*foreground) : nullptr;
    // The last point of return: only a result of exactly the same size lets the backup, the
    // overlays and the canvas go.
    if (!result || result->width() != width || result->height() != height || qint64(result->length()) != length)
        return fail(before);
    // Frees the backup before the new drawing is made, so that both are not held at the same time.
    before.clear();
    // The overlays go while the canvas still exists, because collageViews finds them through it.
    // The result is a separate copy and outlives the canvas removed next.
    removeCollages();
    vc()->drawHelper()->removeDrawableImage();
    vc()->imageHelper()->imagePicked(result, QString(), ImagePickOptionResize);
    restoreState();
    Kudoset::userDidSignificantEvent(true);
    Analytics::logEventNoParameters(QStringLiteral("CollageDone"));
    return true;
}

void CollageHelper::burnPictures(DrawableImageView& canvas, const QList<CollageView*>& views)
{
    // The pictures through their hole masks, then the frame over them; no undo step.
    canvas.setDisableUndo(true);
    // A picture without its hole mask is left out rather than drawn over the frame.
    std::vector<DrawableImageView::MaskedView> pictures;
    for (CollageView* view : views)
        if (view && view->imageView() && view->maskImage())
            pictures.push_back({view->imageView(), view->maskImage(), view->frame()});
    canvas.drawMaskedViews(pictures, false);
    if (canvas.info() && canvas.info()->background())
        canvas.drawImage(canvas.info()->background(), canvas.bounds(), 0, false);
    // Undo stays off until the frame is drawn too, so neither of the two drawing steps is
    // recorded.
    canvas.setDisableUndo(false);
}

void CollageHelper::removeCollages()
{
    // Cleared first because it may name one of the pictures removed below. The loop runs over a
    // list of its own, so removing pictures does not disturb it.
    m_currentView = nullptr;
    for (CollageView* view : collageViews())
        view->removeFromSuperview();
}

// Serves two cancels: false comes from the closing frames list, before the mode has begun, and
// true from the toolbar, where placed pictures may be lost and the user is asked first.
void CollageHelper::collageCancel(bool fromToolbar)
{
    if (!fromToolbar) {
        // The frames list was cancelled before the mode began: the drawing is untouched
        // and a frame still on its way is not wanted any more.
        if (m_fullImageRequest)
            m_fullImageRequest->cancel();
        dismissCollageViewController({});
        cleanupCollageVC();
        return;
    }
    if (!m_active || m_finishing)
        return;
    askBeforeDiscarding([this] { confirmCollageCancel(); });
}

void CollageHelper::confirmCollageCancel()
{
    // Tested again because the mode may have ended while the question was open.
    if (!m_active)
        return;
    restoreState();
    removeCollages();
    QPointer<ProgressHud> hud = ProgressHudExtension::showHUDAnimated(true);
    Analytics::logEventNoParameters(QStringLiteral("CollageCancel"));
    QPointer<CollageHelper> self(this);
    platform::Dispatch::mainAfter(0.5, [self, hud] {
        // Brings back the drawing that saveLastImage stored when the mode was entered.
        if (self && self->vc() && self->vc()->drawHelper())
            self->vc()->drawHelper()->loadTempImage();
        if (hud)
            hud->hide(true);
    });
}

void CollageHelper::restoreState()
{
    // The common way out after Done, Cancel and a failed entry. m_applying is not touched here, so
    // the paths that fail on entry clear it themselves before calling.
    m_active = false;
    popToolbarItems();
    if (DrawHelper* draw = vc()->drawHelper())
        draw->enableDrawing(true);
    vc()->imageHelper()->setImagePickerMode(kImagePickerModeNewDrawingBackground);
    if (ImageScrollView* scroll = imageScrollView())
        scroll->setZoomScale(scroll->fitScale(), true);
    cleanupCollageVC();
    // Dropping the mask makes internalInsertImage refuse a picture that arrives late.
    m_mask = QImage();
}

} // namespace inkora
