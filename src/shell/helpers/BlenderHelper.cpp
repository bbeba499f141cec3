/*
 * Runs one blend: it opens the blend screen on two pictures, lends it the picture picker for a
 * mask, and hands the outcome to the caller's block once the screen is dismissed. The helper keeps
 * only a weak pointer, so it does not prolong the screen's life.
 */
#include "shell/helpers/BlenderHelper.h"

#include "effects/BlendViewController.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Strings.h"
#include "settings/UserSettings.h"
#include "shell/MainViewController.h"
#include "shell/helpers/ImagePickerHelper.h"
#include "shell/helpers/ToolHelper.h"
#include "ui/PopupManager.h"

#include <QPointer>

namespace inkora {

void BlenderHelper::startWithForeground(const platform::ImagePtr& foreground, const platform::ImagePtr& background,
                                        BlendBlock block)
{
    auto screen = std::make_shared<BlendViewController>();
    screen->setImage1(foreground);
    screen->setImage2(background);
    if (settings().showBlenderHelp()) {
        // Cleared before the screen shows, so the help does not return even if this blend is
        // cancelled.
        settings().setShowBlenderHelp(false);
        screen->setInstructions(platform::localized(QStringLiteral("Text_BlenderHelp")));
    }
    // The own mask comes through the image sources: the picture goes to the block
    // without the editor's other deliveries; the blank page is not offered.
    QPointer<MainViewController> main(vc());
    screen->setPickPictureBlock([main](const QRectF& rect, QWidget* view, BlendViewController::MaskBlock maskBlock) {
        if (!main || !main->imageHelper() || !main->toolHelper())
            return;
        // Mode and block are set before the picker opens, because they decide where the pick goes.
        main->imageHelper()->setImagePickerMode(4);
        main->imageHelper()->setImagePickerBlock(std::move(maskBlock));
        main->toolHelper()->showImagePickerFromRect(rect, view, false);
    });
    screen->setDismissed([block](BaseViewController& s, bool cancelled) {
        auto* blend = static_cast<BlendViewController*>(&s);
        // Taken before the dismissal starts, so the completion needs only the picture and not the
        // screen.
        const platform::ImagePtr result = cancelled ? nullptr : blend->image();
        PopupManager::sharedInstance().dismissViewController(&s, true, [block, result]() {
            if (!block)
                return;
            platform::Dispatch::main([block, result]() { block(result); });
        }, true);
    });
    m_screen = screen;
    PopupManager::sharedInstance().presentViewController(screen, platform::localized(QStringLiteral("Blender")),
                                                         platform::ModalPresentationStyle::FullScreen, true);
}

} // namespace inkora
