// The layers button: the layer and picture menu, its options, the image-source

#include "effects/ImageToolsViewController.h"
// picker every feature opens through here, and the layers screen.
#include "shell/helpers/ToolHelper.h"

#include "canvas/DrawableImageView.h"
#include "canvas/DrawingInfo.h"
#include "canvas/LayersViewController.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Strings.h"
#include "platform/uikit/Anchor.h"
#include "platform/uikit/NavigationController.h"
#include "base/Analytics.h"
#include "settings/UserSettings.h"
#include "shell/MainViewController.h"
#include "shell/helpers/DrawHelper.h"
#include "shell/helpers/ImagePickerHelper.h"
#include "sources/ImageSourcePickerViewController.h"
#include "shell/helpers/InsertHelper.h"
#include "base/DeviceHardware.h"
#include "ui/PopupManager.h"

#include <QPointer>

#include <algorithm>
#include <memory>

namespace inkora {

namespace {

QString L(const char* key)
{
    return platform::localized(QString::fromLatin1(key));
}

} // namespace

// Shows the menu and passes the chosen option on once the menu has been dismissed. The option
// number is read from the grid beforehand, so the later step does not touch the screen.
void ToolHelper::showLayerImageOptions()
{
    auto menu = platform::ViewController::create<ImageToolsViewController>();
    menu->setTitle(platform::localized(QStringLiteral("Layers")));
    auto nav = platform::ViewController::create<platform::NavigationController>(menu);
    nav->setPreferredContentSize(QSizeF(320, 276));
    const bool phone = DeviceHardware::isPhone();
    QPointer<ToolHelper> self(this);
    menu->setDismissed([self, phone](BaseViewController& screen, bool cancelled) {
        auto* grid = dynamic_cast<ImageToolsViewController*>(&screen);
        const unsigned option = grid ? unsigned(grid->selectedOption()) : 0;
        auto next = [self, cancelled, option] {
            if (self && !cancelled)
                self->handlePreCameraActionSheetWithOption(option, platform::Anchor(self->m_imageToolsButton));
        };
        // Must match the way the menu is shown below. On a phone the option is handled as the
        // completion of the dismissal; the popover route handles it directly after the dismissal
        // call.
        if (phone) {
            PopupManager::sharedInstance().dismissViewController(&screen, true, next);
            return;
        }
        PopupManager::sharedInstance().dismissPopover(&screen, true);
        next();
    });
    auto& popups = PopupManager::sharedInstance();
    if (phone) {
        const auto& screen = platform::DeviceProfile::current().screenBounds;
        // The longer side is compared, so turning the device does not change the result: 667 by
        // 375 gives a popover, 568 by 320 the current context.
        const bool large = std::max(screen.width(), screen.height()) > 660;
        popups.presentViewController(nav, menu->title(),
                                     large ? platform::ModalPresentationStyle::Popover
                                           : platform::ModalPresentationStyle::CurrentContext,
                                     platform::Anchor(m_imageToolsButton), true);
    } else {
        popups.showPopoverWithViewController(nav, platform::Anchor(m_imageToolsButton), {}, true);
    }
}

// Common entry for the layer menu and the new-drawing choices. The option is logged before it is
// handled, so the log also counts choices that then find no helper to act on or are refused in a
// confirmation.
void ToolHelper::handlePreCameraActionSheetWithOption(unsigned option, const platform::Anchor& anchor)
{
    Analytics::logEvent(QStringLiteral("PageView"),
                        QVariantList{QStringLiteral("Name"), QStringLiteral("ImageTool-%1").arg(qint64(option))});
    DrawHelper* draw = vc()->drawHelper();
    ImagePickerHelper* images = vc()->imageHelper();
    // Reads the mode when called, so a case has to set it first. Modes 1 and 2 rule out a blank
    // page: option 0 sets mode 1 and gets none, options 1 and 6 set 0 and 6 and offer one.
    auto openPicker = [&] {
        const int mode = images ? images->imagePickerMode() : 0;
        showImagePickerFromAnchor(anchor, mode != 1 && mode != 2);
    };
    switch (option) {
    case 0:
    case 1:
    case 6:
        // The numbers are crossed: option 0 sets mode 1 and option 1 sets mode 0, while 6 stays 6.
        if (images)
            images->setImagePickerMode(option == 0 ? 1 : option == 1 ? 0 : 6);
        openPicker();
        break;
    case 2:
        if (InsertHelper* insert = vc()->insertHelper())
            insert->startInsert();
        break;
    case 3:
        // The confirmation follows the user's setting, as it does for the merge to the background;
        // the mask below has no such parameter.
        if (draw)
            draw->mergeToForegroundWithConfirm(settings().showConfirmationDialogs());
        break;
    case 4:
        if (draw)
            draw->mergeToBackgroundWithConfirm(settings().showConfirmationDialogs());
        break;
    case 5:
        if (draw)
            draw->maskToForeground();
        break;
    case 7:
        startOver();
        break;
    case 8:
        loadPrevious();
        break;
    case 9:
        startLayers();
        break;
    // Any other number opens the picker with the mode as it stands.
    default:
        openPicker();
        break;
    }
}

void ToolHelper::showImagePickerFromBarButtonItem(const BarItem& item, bool allowBlank)
{
    showImagePickerFromAnchor(platform::Anchor(item), allowBlank);
}

void ToolHelper::showImagePickerFromRect(const QRectF& rect, QWidget* view, bool allowBlank)
{
    showImagePickerFromAnchor(platform::Anchor::fromRect(rect, view), allowBlank);
}

// The other two picker functions end here after making an anchor. A pick ends either with a
// source, which goes to handleImagePickerSource, or with the pending pick being abandoned.
void ToolHelper::showImagePickerFromAnchor(const platform::Anchor& anchor, bool allowBlank)
{
    auto picker = platform::ViewController::create<ImageSourcePickerViewController>();
    picker->setAllowBlank(allowBlank);
    picker->setTitle(L("Label_LoadImage"));
    auto nav = platform::ViewController::create<platform::NavigationController>(picker);
    const bool phone = DeviceHardware::isPhone();
    nav->setPreferredContentSize(phone ? QSizeF(620, 500) : QSizeF(520, 400));
    QPointer<ToolHelper> self(this);
    // However the picker closes without a source (Cancel, a click outside it,
    // Escape), the caller's pick is abandoned so no later picture reaches it.
    // A pick set up after this picker opened is left alone.
    ImagePickerHelper* images = vc()->imageHelper();
    // Remembers which pick this picker belongs to. If another has been set up by the time this one
    // closes, the serials differ and the newer pick is not abandoned.
    const quint64 serial = images ? images->pickSerial() : 0;
    // Shared by two callbacks that outlive this function: the picker's own dismissal and the
    // popover's. Once a source is picked, the popover callback finds it true and abandons nothing.
    auto picked = std::make_shared<bool>(false);
    // Looks the image helper up again instead of keeping the pointer from above, since this may
    // run much later.
    auto abandon = [self, picked, serial] {
        if (self && !*picked)
            if (ImagePickerHelper* sources = self->vc() ? self->vc()->imageHelper() : nullptr)
                if (sources->pickSerial() == serial)
                    sources->pickAbandoned();
    };
    picker->setDismissed([self, phone, anchor, picked, abandon](BaseViewController& screen, bool cancelled) {
        *picked = !cancelled;
        if (cancelled)
            abandon();
        auto* grid = dynamic_cast<ImageSourcePickerViewController*>(&screen);
        // Read before the picker is dismissed and passed on by value, together with the anchor, so
        // the source can be handled after the screen has gone.
        const int source = grid ? grid->pickedSourceType() : 0;
        if (phone) {
            PopupManager::sharedInstance().dismissViewController(&screen, true, [self, cancelled, source, anchor] {
                if (self && !cancelled)
                    self->handleImagePickerSource(source, anchor);
            });
            return;
        }
        // Animated on a cancel only. With a picked source the popover closes without animation,
        // since the source is handled directly afterwards.
        PopupManager::sharedInstance().dismissPopover(&screen, cancelled);
        if (self && !cancelled)
            self->handleImagePickerSource(source, anchor);
    });
    auto& popups = PopupManager::sharedInstance();
    // A phone uses a popover if there is a bar button to attach it to, and the full screen for
    // other anchors such as a rectangle. Off the phone, the extra callback covers a popover closed
    // without the picker's own dismissal.
    if (phone)
        popups.presentViewController(nav, L("Choose"),
                                     anchor.kind() == platform::Anchor::Kind::BarButtonItem
                                         ? platform::ModalPresentationStyle::Popover
                                         : platform::ModalPresentationStyle::FullScreen,
                                     anchor, true);
    else
        popups.showPopoverWithViewController(nav, anchor, [abandon](platform::PopoverController&) { abandon(); },
                                             true);
}

void ToolHelper::handleImagePickerSource(int source, const platform::Anchor& anchor)
{
    if (ImagePickerHelper* images = vc()->imageHelper())
        images->handleImagePickerSource(source, anchor);
}

// Opens the layers screen on the present canvas; without one it does nothing. The order and the
// swap are applied here after the screen closes, so cancelling leaves both as they were.
void ToolHelper::startLayers()
{
    DrawHelper* draw = vc()->drawHelper();
    DrawableImageView* canvas = draw ? draw->drawableImage() : nullptr;
    if (!canvas)
        return;
    auto screen = platform::ViewController::create<LayersViewController>();
    screen->setForeground(canvas->foreground());
    screen->setBackground(canvas->background());
    screen->setBackgroundOnTop(canvas->backgroundOnTop());
    QPointer<ToolHelper> self(this);
    screen->setDismissed([self](BaseViewController& s, bool cancelled) {
        auto* layers = dynamic_cast<LayersViewController*>(&s);
        // Both answers are taken from the screen before it is dismissed.
        const bool onTop = layers && layers->backgroundOnTop();
        const bool swap = layers && layers->swap();
        PopupManager::sharedInstance().dismissViewController(&s, true);
        // The canvas is looked up afresh, because the one the screen was opened with may have been
        // replaced or removed since.
        DrawableImageView* c =
            self && self->vc()->drawHelper() ? self->vc()->drawHelper()->drawableImage() : nullptr;
        if (cancelled || !c || !layers)
            return;
        // The order is kept in two places, the document and the canvas, and both must be set or
        // they would disagree. The swap comes last, after the new order is in force.
        if (auto doc = c->info())
            doc->setBackgroundOnTop(onTop);
        c->setBackgroundOnTop(onTop);
        if (swap)
            c->swapForegroundAndBackground();
    });
    PopupManager::sharedInstance().presentViewController(screen, QStringLiteral(""), true);
}

} // namespace inkora
