/*
 * Runs the mode in which overlays lie above the drawing until they are burned into it or thrown
 * away. Entering fits the zoom, turns drawing off and pushes a Cancel/Done toolbar set; pictures
 * then come back from the image sources to addImage, while a ready-made view goes straight to
 * addView. Both put a burnable view on the canvas, and stopInsertWithCancel undoes the entry and
 * settles those views. The entry count m_depth ties the two ends together, and m_fitScale, read on
 * entry, sizes the controls of each overlay.
 */
#include "shell/helpers/InsertHelper.h"

#include "canvas/DrawableImageView.h"
#include "effects/ImageEditorViewController.h"
#include "effects/ImageRotateScaleMoveView.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Strings.h"
#include "platform/uikit/NavigationController.h"
#include "settings/Theme.h"
#include "settings/UserSettings.h"
#include "shell/MainViewController.h"
#include "shell/helpers/DrawHelper.h"
#include "shell/helpers/ImagePickerHelper.h"
#include "shell/helpers/ToolHelper.h"
#include "ui/ImageScrollView.h"
#include "base/DeviceHardware.h"
#include "ui/Helpers.h"
#include "ui/PopupManager.h"
#include "ui/ProgressHudExtension.h"
#include "ui/UIToolbarWrapper.h"
#include "ui/ViewExtensions.h"
#include "ui/ScrollViewController.h"

#include <QFile>

namespace inkora {

using platform::localized;

namespace {

constexpr qint64 kThemeImageLandscape = 53;

} // namespace

InsertHelper::InsertHelper(MainViewController* vc) : BaseHelper(vc), m_opener(&InsertHelper::openImageSourcePicker)
{
}

InsertHelper::~InsertHelper() = default;

DrawableImageView* InsertHelper::canvas() const
{
    return vc() && vc()->drawHelper() ? vc()->drawHelper()->drawableImage() : nullptr;
}

double InsertHelper::maxScale() const
{
    return DeviceHardware::isIPad() ? 6 : 4;
}

void InsertHelper::enterMode()
{
    ImageScrollView* scroll = imageScrollView();
    // addImage and addView divide by this value, so a missing scroll view or a fit scale of 0
    // falls back to 1. At a fit scale of 0.5 an overlay gets the UI scale 2, which cancels out the
    // zoom.
    m_fitScale = scroll && scroll->fitScale() > 0 ? scroll->fitScale() : 1;
    if (ImagePickerHelper* images = vc()->imageHelper())
        images->setImagePickerMode(2);
    if (scroll)
        scroll->setZoomScale(m_fitScale, true);
    if (DrawHelper* draw = vc()->drawHelper())
        draw->enableDrawing(false);
    // The toolbar may hold the items longer than the helper lives, so their blocks check a guarded
    // pointer instead of capturing this.
    QPointer<InsertHelper> self(this);
    m_cancelItem = Helpers::barItemWithSystemItem(platform::BarButtonItem::SystemItem::Cancel,
                                                  [self](platform::BarButtonItem&) {
                                                      if (self)
                                                          self->insertCancel();
                                                  });
    m_doneItem = Helpers::barItemWithSystemItem(platform::BarButtonItem::SystemItem::Done,
                                                [self](platform::BarButtonItem&) {
                                                    if (self)
                                                        self->insertDone();
                                                });
    // A count, not a flag: each entry has pushed its own toolbar set, so each needs its own
    // stopInsertWithCancel, and isActive stays true until the last one.
    ++m_depth;
}

void InsertHelper::startInsert()
{
    startInsertWithImage(nullptr, true);
}

void InsertHelper::startInsertWithImage(const platform::ImagePtr& image, bool resize)
{
    if (!vc())
        return;
    // The mode must be entered before the editor or the picker opens, because enterMode selects
    // the delivery mode under which the picture returns as an overlay.
    enterPictureMode();
    if (image) {
        // The edited picture comes back through the image sources, in mode 2.
        if (ImagePickerHelper* images = vc()->imageHelper())
            images->showImageEditorForImage(image, resize ? qint64(ImagePickOptionResize) : qint64(0));
    } else if (m_opener) {
        m_opener(*this, m_imageToolsItem);
    }
}

void InsertHelper::enterPictureMode()
{
    // Has to run first: it creates the Cancel and Done items that are pushed further down.
    enterMode();
    ToolHelper* tools = vc()->toolHelper();
    QPointer<InsertHelper> self(this);
    if (tools) {
        // The toolbar's own button is kept before it is replaced, so that stopInsertWithCancel can
        // put it back.
        m_oldCamera = tools->imageToolsButton();
        m_imageToolsItem = Helpers::barItemWithImage(GetThemeImage(kThemeImageLandscape),
                                                     [self](platform::BarButtonItem&) {
                                                         if (self)
                                                             self->imageToolsTapped();
                                                     });
        tools->setImageToolsButton(m_imageToolsItem);
    }
    PopupManager::sharedInstance().dismissPopupsAnimated(false);
    if (tools && tools->toolbar())
        tools->toolbar()->pushItems({m_cancelItem, Helpers::flexSpace(), m_imageToolsItem, Helpers::flexSpace(),
                                     m_doneItem},
                                    true);
}

void InsertHelper::startInsertWithView(QWidget* view)
{
    // An empty view is refused before anything is entered, so the toolbar and the drawing state
    // need no undoing.
    if (!view || view->width() < 1 || view->height() < 1 || !vc())
        return;
    enterMode();
    if (ToolHelper* tools = vc()->toolHelper(); tools && tools->toolbar())
        tools->toolbar()->pushItems({Helpers::flexSpace(), m_cancelItem,
                                     Helpers::fixedSpaceWithWidth(DeviceHardware::isIPad() ? 120 : 60), m_doneItem,
                                     Helpers::flexSpace()},
                                    true);
    addView(view);
}

// Tests the picture, then the canvas, and only then enters the mode if needed, so that a refused
// picture leaves the shell as it was.
ImageRotateScaleMoveView* InsertHelper::addImage(const platform::ImagePtr& picked, bool resize)
{
    if (!picked || picked->isNull() || picked->size().width() < 1 || picked->size().height() < 1) {
        PopupManager::sharedInstance().showErrorMessage(localized(QStringLiteral("Error_ImageLoadFailed")));
        return nullptr;
    }
    DrawableImageView* target = canvas();
    if (!target)
        return nullptr;
    // A picture that arrives while the mode is not running (a pick that no mode
    // started) enters the mode first, so that Done or Cancel always ends it.
    if (!isActive())
        enterPictureMode();
    platform::ImagePtr image = picked;
    // Pictures are only ever shrunk here, and one side over the limit is enough: with a limit of
    // 1000 × 1000, a picture of 1500 × 800 is resized and one of 900 × 800 stays. When the
    // resizing yields nothing, the picked picture is used at full size.
    if (resize) {
        const QSizeF limit = ImageEditorViewController::maxImageSizeForInsert();
        if (image->size().width() > limit.width() || image->size().height() > limit.height())
            if (platform::ImagePtr smaller = Helpers::resizeImage(image, limit))
                image = smaller;
    }
    auto* overlay = new ImageRotateScaleMoveView;
    overlay->setMinScale(0.05);
    overlay->setMaxScale(maxScale());
    overlay->setUiScale(1.0 / m_fitScale);
    overlay->addDefaultLongTapBlockInView(navigationView());
    overlay->setImage(image);
    if (!resize)
        overlay->setContentFrame(QRectF(QPointF(0, 0), image->size()));
    // From here on the overlay belongs to the set that burnBurnableViews or removeBurnableViews
    // handles when the mode ends.
    target->addBurnableView(overlay);
    if (resize)
        UIViewExtension::attachPopInAnimation(overlay);
    return overlay;
}

// Returns the overlay before it is on the canvas; it is attached in a later turn of the main
// queue, so a caller can't count on a parent or a position yet.
RotateScaleMoveView* InsertHelper::addView(QWidget* view)
{
    if (!view)
        return nullptr;
    auto* overlay = new RotateScaleMoveView(QRectF(QPointF(0, 0), QSizeF(view->size())));
    overlay->setMinScale(0.05);
    overlay->setMaxScale(maxScale());
    overlay->setUiScale(1.0 / m_fitScale);
    overlay->setContentView(view);
    QPointer<InsertHelper> self(this);
    QPointer<RotateScaleMoveView> weak(overlay);
    // Helper and overlay can both disappear before this block runs, hence two guarded pointers.
    // Without a canvas the overlay has no parent to delete it, so the block does.
    platform::Dispatch::main([self, weak] {
        if (!self || !weak)
            return;
        if (DrawableImageView* target = self->canvas()) {
            target->addBurnableView(weak);
            UIViewExtension::attachPopInAnimation(weak);
        } else {
            weak->deleteLater();
        }
    });
    return overlay;
}

void InsertHelper::imageToolsTapped()
{
    if (!m_opener)
        return;
    // The toolbar's current button is preferred as the anchor; the mode's own item serves only
    // without a tool helper.
    BarItem anchor = vc() && vc()->toolHelper() ? vc()->toolHelper()->imageToolsButton() : m_imageToolsItem;
    m_opener(*this, anchor);
}

void InsertHelper::insertCancel()
{
    // Cancel loses the overlays, so the mode ends only through the block given to
    // askBeforeDiscarding; Done keeps them and ends it directly.
    askBeforeDiscarding([this] { stopInsertWithCancel(true); });
}

void InsertHelper::insertDone()
{
    stopInsertWithCancel(false);
}

void InsertHelper::stopInsertWithCancel(bool cancel)
{
    // A second tap on Done or Cancel while the toolbar is still animating ends here; otherwise it
    // would pop a set of items this mode never pushed.
    if (!isActive() || !vc())
        return;
    // Lowered first, because the check of the delivery mode below asks isActive whether an outer
    // entry is still running.
    --m_depth;
    ToolHelper* tools = vc()->toolHelper();
    if (tools && tools->toolbar())
        tools->toolbar()->popItemsAnimated(true);
    PopupManager::sharedInstance().dismissPopupsAnimated(true);
    if (DrawHelper* draw = vc()->drawHelper())
        draw->enableDrawing(true);
    // Null when no picture start has kept a button, as after a lone startInsertWithView.
    if (m_oldCamera && tools)
        tools->setImageToolsButton(m_oldCamera);
    // The mode is over: a later picture must not come back as an overlay.
    if (ImagePickerHelper* images = vc()->imageHelper(); images && images->imagePickerMode() == 2 && !isActive())
        images->setImagePickerMode(0);
    if (cancel) {
        if (DrawableImageView* target = canvas())
            target->removeBurnableViews();
        return;
    }
    QPointer<ProgressHud> hud = ProgressHudExtension::showHUDAnimated(true);
    QPointer<InsertHelper> self(this);
    // The pause gives the HUD time to appear before burning occupies the main thread. The HUD is
    // hidden even if the helper has gone meanwhile.
    platform::Dispatch::mainAfter(0.1, [self, hud] {
        if (self)
            if (DrawableImageView* target = self->canvas())
                target->burnBurnableViews();
        if (hud)
            hud->hide(true);
    });
}

platform::ImagePtr InsertHelper::decodePickedFile(const QString& path)
{
    // Only regular files are read, since reading a pipe or a device could block or never end.
    if (!platform::Paths::isRegularFile(path))
        return nullptr;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    // Bounded read: the decoder's own limits refuse absurd pictures.
    const QByteArray data = file.read(512LL * 1024 * 1024);
    return ImagePickerHelper::decodeImage(data);
}

// Sets the mode on every opening, since another feature may have changed it after enterMode. Even
// a change from 2 to 2 raises pickSerial, so a picker that is just closing can see that a newer
// pick has begun.
void InsertHelper::openImageSourcePicker(InsertHelper& helper, const BarItem& anchor)
{
    // The picture comes back through the image sources in mode 2.
    if (ImagePickerHelper* images = helper.vc()->imageHelper())
        images->setImagePickerMode(2);
    if (ToolHelper* tools = helper.vc()->toolHelper())
        tools->showImagePickerFromBarButtonItem(anchor, false);
}

} // namespace inkora
