/*
 * Runs the stamp mode: a side panel lists the stamps, a picked one is fetched in full size and
 * placed on the canvas as a movable overlay, and Done burns the overlays into the drawing while
 * Cancel discards them. The list controller in m_stampVC doubles as the sign that the mode is on.
 * startStamp sets it and switches drawing off; cleanup undoes both for either ending, and clears
 * the member once the panel is hidden. m_finishing covers the time between Done and that moment,
 * when picks, Done and Cancel are refused.
 */
#include "shell/helpers/StampHelper.h"

#include "canvas/DrawableImageView.h"
#include "effects/StampOverlay.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Strings.h"
#include "platform/uikit/NavigationController.h"
#include "base/Analytics.h"
#include "services/HttpRequest.h"
#include "settings/Theme.h"
#include "settings/UserSettings.h"
#include "shell/MainViewController.h"
#include "ui/RootViewController.h"
#include "shell/helpers/DrawHelper.h"
#include "shell/helpers/ToolHelper.h"
#include "ui/ImageScrollView.h"
#include "sources/PackageImageListViewController.h"
#include "sources/ShippedPackages.h"
#include "ui/Helpers.h"
#include "ui/PopupManager.h"
#include "ui/ProgressHudExtension.h"
#include "ui/ScrollViewController.h"
#include "ui/UIToolbarWrapper.h"
#include "ui/ViewExtensions.h"

#include <QPointer>

#include <algorithm>

namespace inkora {

using platform::localized;


namespace {

constexpr qint64 kThemeImageTogglePanel = 23;

} // namespace

StampHelper::StampHelper(MainViewController* vc) : BaseHelper(vc) {}

QString StampHelper::stampPackageId()
{
    return PackageIds::stampPack();
}

// Stops a fetch that is still running when the helper goes away.
StampHelper::~StampHelper()
{
    if (m_fullStampRequest)
        m_fullStampRequest->cancel();
}

// Null when the controller, its draw helper or the canvas is missing, so callers test the result.
DrawableImageView* StampHelper::canvas() const
{
    return vc() && vc()->drawHelper() ? vc()->drawHelper()->drawableImage() : nullptr;
}

// Opens the mode once; a second call while it is on does nothing. Installing the shipped stamps
// comes before the cache test, which would otherwise turn away a first start without a connection.
// The string argument is not used.
void StampHelper::startStamp(const QString&)
{
    if (!vc() || m_stampVC)
        return;
    // The stamps the program ships are in the download cache from the first start
    // on, so the mode opens offline as with a list fetched before.
    ShippedPackages::installIntoCache(stampPackageId());
    if (!PackageImagesRequest::downloadPathExistsForProductId(stampPackageId()) && !HttpRequest::internetAvailable())
        return;
    ImageScrollView* scroll = imageScrollView();
    // A missing or zero scale falls back to 1, because the overlay's UI scale is later computed as
    // 1 divided by this value.
    m_fitScale = scroll && scroll->fitScale() > 0 ? scroll->fitScale() : 1;

    auto list = platform::ViewController::create<PackageImageListViewController>(stampPackageId());
    m_stampVC = list;
    list->setTitle(localized(QStringLiteral("Title_Stamps")));
    list->showChooseButton = false;
    // A stored index out of range (edited or from another version) opens at the start.
    list->startIndex = std::max(0, int(settings().selectedStampIndex()));

    if (scroll)
        scroll->setZoomScale(m_fitScale, false);
    // Drawing is switched off while stamps are handled, so the canvas does not take strokes.
    // cleanup switches it on again.
    if (RootViewController* root = vc()->rootViewController())
        root->showSideViewController(list, true);
    if (DrawHelper* draw = vc()->drawHelper())
        draw->enableDrawing(false);

    QPointer<StampHelper> self(this);
    list->navigationItem().setLeftBarButtonItem(
        Helpers::barItemWithImage(GetThemeImage(kThemeImageTogglePanel), [self](platform::BarButtonItem&) {
            if (self)
                self->toggle();
        }));
    // The index is stored before the pick, so the list reopens at this stamp even if pickStamp
    // refuses it because a fetch is running. Double taps are ignored.
    list->imagePickedBlock = [self](const PackageImagePtr& e, int index, bool doubleTapped) {
        if (!self || doubleTapped)
            return;
        self->settings().setSelectedStampIndex(index);
        self->pickStamp(e);
    };
    list->imageChangedBlock = [self](const PackageImagePtr& e, int index) {
        if (!self)
            return;
        self->settings().setSelectedStampIndex(index);
        self->pickStamp(e);
    };
    updateToolbar();
}

// Pushes the Cancel, Done and panel buttons once per mode. A filled m_toolbarItems marks them as
// pushed, so the repeated call after each new overlay has no effect until cleanup empties the
// list.
void StampHelper::updateToolbar()
{
    if (!m_toolbarItems.isEmpty() || !vc())
        return;
    QPointer<StampHelper> self(this);
    m_toolbarItems = {
        Helpers::barItemWithSystemItem(platform::BarButtonItem::SystemItem::Cancel,
                                       [self](platform::BarButtonItem&) {
                                           if (self)
                                               self->stampCancel();
                                       }),
        Helpers::flexSpace(),
        Helpers::barItemWithSystemItem(platform::BarButtonItem::SystemItem::Done,
                                       [self](platform::BarButtonItem&) {
                                           if (self)
                                               self->stampDone();
                                       }),
        Helpers::flexSpace(),
        Helpers::barItemWithImage(GetThemeImage(kThemeImageTogglePanel), [self](platform::BarButtonItem&) {
            if (self)
                self->toggle();
        }),
    };
    if (ToolHelper* tools = vc()->toolHelper(); tools && tools->toolbar())
        tools->toolbar()->pushItems(m_toolbarItems, true);
}

// Returns true when a fetch was started, and false when the mode is off, is finishing or already
// has a fetch running. Just accepted picks are logged.
bool StampHelper::pickStamp(const PackageImagePtr& image)
{
    if (!m_stampVC || m_finishing)
        return false;
    // One full-size fetch at a time: a second pick while one runs is refused, so
    // each completion places the stamp of the request it started.
    if (m_fullStampRequest)
        return false;
    Analytics::logEvent(QStringLiteral("StampInsert"), QVariantList{QStringLiteral("FileName"), image ? image->fileName : QString()});
    downloadFullSizeImage(image);
    return true;
}

void StampHelper::downloadFullSizeImage(const PackageImagePtr& image)
{
    auto request = std::make_shared<PackageImageRequest>(image, false);
    // Stored before the download starts, as this member is what makes pickStamp refuse a second
    // fetch and what the cancel button acts on.
    m_fullStampRequest = request;
    downloadUnderProgressHud(
        request, 0.5, [this] { cancelHudTapped(); },
        [this, request] {
            // A cancel that came after the last byte still means "no stamp".
            if (m_cancelledRequest.lock() != request) {
                if (request->error())
                    PopupManager::sharedInstance().showError(request->error());
                else
                    finishDownloadFullSizeImage(*request);
            }
            // cleanup may have dropped this request and a new mode started another, so the member
            // is cleared just when it still refers to this one.
            if (m_fullStampRequest == request)
                m_fullStampRequest.reset();
        });
}

void StampHelper::cancelHudTapped()
{
    Analytics::logEventNoParameters(QStringLiteral("CollageImageDownloadCancel"));
    if (m_fullStampRequest) {
        // Marked as cancelled before cancel is called, so a completion that runs at once already
        // sees the mark. The member stays set until that completion clears it, and new picks are
        // refused up to then.
        m_cancelledRequest = m_fullStampRequest;
        m_fullStampRequest->cancel();
    }
}

void StampHelper::finishDownloadFullSizeImage(const PackageImageRequest& request)
{
    // The mode may have ended while the picture was on its way.
    if (!m_stampVC || m_finishing)
        return;
    platform::ImagePtr image = request.image();
    // An empty picture has no area to place or scale, so it is dropped without an overlay.
    if (!image || image->isNull() || image->size().width() < 1 || image->size().height() < 1)
        return;
    createStampOverlayWithImage(image, request.packageImage());
    RootViewController* root = vc() ? vc()->rootViewController() : nullptr;
    // A panel that is not attached beside the canvas slides away to show the new stamp. The mode
    // stays on and the panel can be toggled back.
    if (root && !root->useAttachedSideView())
        root->hideSideViewControllerAnimated(true);
}

StampOverlay* StampHelper::createStampOverlayWithImage(const platform::ImagePtr& image, const PackageImagePtr&)
{
    DrawableImageView* target = canvas();
    if (!target || !image)
        return nullptr;
    auto* overlay = new StampOverlay;
    overlay->setMinScale(double(0.1f));
    overlay->setMaxScale(5);
    // Read again now: the side panel that opened with the mode has narrowed the canvas.
    m_fitScale = currentFitScale(m_fitScale);
    // Offsets the zoom of the canvas: shown at half size, with a fit scale of 0.5, the overlay
    // gets a UI scale of 2.
    overlay->setUiScale(1.0 / m_fitScale);
    overlay->addDefaultLongTapBlockInView(navigationView());
    overlay->setImage(image);
    // Added first: the pop-in scales the overlay about the place the canvas gives it.
    target->addBurnableView(overlay);
    UIViewExtension::attachPopInAnimation(overlay);
    updateToolbar();
    return overlay;
}

// The canvas can hold other burnable views, so just those that are stamp overlays are counted.
int StampHelper::stampCount() const
{
    DrawableImageView* target = canvas();
    if (!target)
        return 0;
    const auto views = target->burnableViews();
    return int(std::count_if(views.begin(), views.end(),
                             [](RotateScaleMoveView* v) { return qobject_cast<StampOverlay*>(v) != nullptr; }));
}

// Shows or hides the panel without ending the mode. Both the list's own bar button and the toolbar
// button lead here.
void StampHelper::toggle()
{
    if (RootViewController* root = vc() ? vc()->rootViewController() : nullptr)
        root->toggleSideViewControllerAnimated(true);
    Analytics::logEventNoParameters(QStringLiteral("StampToggle"));
}

void StampHelper::stampDone()
{
    if (!m_stampVC || m_finishing)
        return;
    // With no stamp placed there is nothing to burn, so a hint is shown and the mode stays open.
    if (stampCount() == 0) {
        PopupManager::sharedInstance().showMessage(localized(QStringLiteral("Text_HowToAddAStamp")));
        return;
    }
    finishStamp();
}

void StampHelper::finishStamp()
{
    // Set before the delay, so that no further stamp is added and neither button acts while the
    // burn is pending.
    m_finishing = true;
    Analytics::logEventNoParameters(QStringLiteral("StampDone"));
    QPointer<ProgressHud> hud = ProgressHudExtension::showHUDAnimated(true);
    QPointer<StampHelper> self(this);
    // The short delay returns to the event loop, which gives the HUD a chance to appear before the
    // burn occupies the main thread. Burning has to come before cleanup, which removes the
    // burnable views from the canvas.
    platform::Dispatch::mainAfter(0.1, [self, hud] {
        if (self) {
            if (DrawableImageView* target = self->canvas())
                target->burnBurnableViews();
            self->cleanup();
        }
        if (hud)
            hud->hide(true);
    });
}

void StampHelper::stampCancel()
{
    if (!m_stampVC || m_finishing)
        return;
    askBeforeDiscarding([this] { confirmStampCancel(); });
}

void StampHelper::confirmStampCancel()
{
    // The question may be answered after the mode has ended some other way, so its state is tested
    // again.
    if (!m_stampVC)
        return;
    cleanup();
    Analytics::logEventNoParameters(QStringLiteral("StampCancel"));
}

// Shared ending for Done and Cancel. The order matters in one place: m_stampVC is used for the
// list's request and by the release closure, so it is cleared last.
void StampHelper::cleanup()
{
    if (!m_stampVC || !vc())
        return;
    // A fetch still running places nothing once the mode has ended.
    if (m_fullStampRequest) {
        // The mark makes the completion of this fetch skip both the stamp and the error message.
        m_cancelledRequest = m_fullStampRequest;
        m_fullStampRequest->cancel();
        m_fullStampRequest.reset();
    }
    // The list is read only once its load has ended.
    if (const auto& request = m_stampVC->request(); request && m_stampVC->loaded() && !request->error())
        PackageImagesRequest::downloadFullImages(request->images(), stampPackageId());
    // After Cancel this discards the stamps; after Done they have already been burned into the
    // drawing.
    if (DrawableImageView* target = canvas())
        target->removeBurnableViews();
    // Items are popped just when updateToolbar has filled the list, which keeps pushes and pops on
    // the toolbar in balance.
    if (!m_toolbarItems.isEmpty()) {
        m_toolbarItems.clear();
        if (ToolHelper* tools = vc()->toolHelper(); tools && tools->toolbar())
            tools->toolbar()->popItemsAnimated(true);
    }
    if (DrawHelper* draw = vc()->drawHelper())
        draw->enableDrawing(true);
    // Runs after the panel has slid away, or at once without a root controller. The closure holds
    // its own reference to the list, so the list outlives the animation even if the helper does
    // not. Until it runs m_stampVC stays set, and startStamp refuses to open a second panel.
    auto release = [self = QPointer<StampHelper>(this), list = m_stampVC] {
        if (platform::NavigationController* nav = list->navigationController())
            nav->setViewControllers({});
        if (self && self->m_stampVC == list) {
            self->m_stampVC.reset();
            self->m_finishing = false;
        }
    };
    if (RootViewController* root = vc()->rootViewController())
        root->hideSideViewControllerAnimated(true, release);
    else
        release();
}

} // namespace inkora
