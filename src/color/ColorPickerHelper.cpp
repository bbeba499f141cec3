#include "color/ColorPickerHelper.h"

#include "color/VMColorPickerResources.h"
#include "settings/Theme.h"
#include "ui/OverlayController.h"

namespace inkora {

ColorPickerHelper& ColorPickerHelper::sharedInstance()
{
    static ColorPickerHelper* helper = new ColorPickerHelper;
    return *helper;
}

QStringList ColorPickerHelper::themeImageNames(qint64 theme)
{
    if (theme == 2)
        return {QStringLiteral("images/dark/vmcolorpicker-addtofavorites-dark.png"),
                QStringLiteral("images/dark/vmcolorpicker-favorites-dark.png"),
                QStringLiteral("images/dark/vmcolorpicker-hue-v3-dark.png"),
                QStringLiteral("images/dark/vmcolorpicker-wheel-dark.png"),
                QStringLiteral("images/dark/vmcolorpicker-import-dark.png")};
    if (theme == 3)
        return {QStringLiteral("images/light/vmcolorpicker-addtofavorites-light.png"),
                QStringLiteral("images/light/vmcolorpicker-favorites-light.png"),
                QStringLiteral("images/light/vmcolorpicker-hue-v3-light.png"),
                QStringLiteral("images/light/vmcolorpicker-wheel-light.png"),
                QStringLiteral("images/light/vmcolorpicker-import-light.png")};
    return {};
}

VMColorPickerViewController::Ptr ColorPickerHelper::presentColorPickerWithBlock(Block block, const VMColorPickerColor::Ptr& color,
                                                                                bool allowImport, QWidget* anchor)
{
    m_block = std::move(block);
    m_color = color;
    m_allowImport = allowImport;
    m_anchor = anchor;
    return showColorPicker();
}

VMColorPickerViewController::Ptr ColorPickerHelper::showColorPicker()
{
    auto picker = VMColorPickerViewController::newColorPickerWithColor(m_color);
    if (auto* home = picker->rootViewController()) {
        home->setShowAlphaSlider(false);
        const QStringList images = themeImageNames(InkoraTheme());
        if (images.size() == 5) {
            home->setAddToFavoritesImage(VMColorPickerQImage(images[0]));
            home->favoritesImage = VMColorPickerQImage(images[1]);
            home->hueImage = VMColorPickerQImage(images[2]);
            home->wheelImage = VMColorPickerQImage(images[3]);
            home->importImage = VMColorPickerQImage(images[4]);
        }
        if (m_allowImport)
            home->importBlock = m_importBlock;
        std::weak_ptr<VMColorPickerViewController> weakPicker = picker;
        home->dismissBlock = [this, weakPicker](bool cancelled) {
            if (cancelled && m_block) {
                Block b = std::move(m_block);
                m_block = nullptr;
                b(nullptr);
            }
            if (auto p = weakPicker.lock())
                dismissFromOverlay(p.get());
        };
        home->colorSelectedBlock = [this](const VMColorPickerColor::Ptr& c, VMColorPickerBaseViewController*) {
            if (m_block) {
                Block b = std::move(m_block);
                m_block = nullptr;
                b(c);
            }
        };
    }
    presentInOverlay(picker);
    return picker;
}

void ColorPickerHelper::presentInOverlay(const platform::ViewController::Ptr& vc)
{
    OverlayController::PanelAnchor anchor;
    anchor.view = m_anchor;
    OverlayController::sharedInstance().addOverlayViewController(vc, true, anchor, true);
}

void ColorPickerHelper::dismissFromOverlay(platform::ViewController* vc)
{
    OverlayController::sharedInstance().removeOverlayViewController(vc, true);
}

} // namespace inkora
