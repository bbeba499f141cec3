/*
 * Shows the colour picker in an overlay panel and answers the caller's block with the chosen
 * colour, or with null on cancelling. The request is kept in the helper's members, which
 * showColorPicker() reads while setting up the picker's root page. The callbacks installed there
 * empty m_block before calling it, so one request gets at most one answer.
 */
#include "color/ColorPickerHelper.h"

#include "color/VMColorPickerResources.h"
#include "settings/Theme.h"
#include "platform/uikit/ViewHelpers.h"
#include "base/DeviceHardware.h"
#include "ui/OverlayController.h"

#include <QEvent>
#include <QPainterPath>
#include <QRegion>

namespace inkora {

namespace {

// Keeps a view's mask the rounded rectangle of its bounds as it resizes.
class RoundedMask : public QObject {
public:
    // Applied at once, because a view that already has its size may get no resize event. The view
    // owns the filter.
    RoundedMask(QWidget* view, double radius) : QObject(view), m_radius(radius) { apply(view); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            apply(static_cast<QWidget*>(watched));
        return false;
    }

private:
    void apply(QWidget* view) const
    {
        QPainterPath path;
        path.addRoundedRect(QRectF(view->rect()), m_radius, m_radius);
        // The mask also clips child widgets, which a rounded background alone would not do.
        view->setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
    double m_radius;
};

// Rounds a view once. If a mask is already installed the call changes nothing, so a view rounded
// at 8 stays at 8 even when asked for 12.
void roundAndClip(QWidget* view, double radius)
{
    if (!view)
        return;
    // The mask has no meta-object of its own, so it is found by its C++ type.
    for (QObject* child : view->children())
        if (dynamic_cast<RoundedMask*>(child))
            return;
    platform::view::setCornerRadius(view, radius);
    view->installEventFilter(new RoundedMask(view, radius));
}

} // namespace

ColorPickerHelper& ColorPickerHelper::sharedInstance()
{
    // Never deleted, so the callbacks that capture this stay valid until the program ends.
    static ColorPickerHelper* helper = new ColorPickerHelper;
    return *helper;
}

// The order is a contract: showColorPicker() assigns the five pictures by position. Themes other
// than 2 and 3 give an empty list.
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
    // Holds one request at a time; a new call overwrites all four values.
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
        // Guards the fixed indexes below; with an empty list the picker's pictures are left as
        // they are.
        if (images.size() == 5) {
            home->setAddToFavoritesImage(VMColorPickerQImage(images[0]));
            home->favoritesImage = VMColorPickerQImage(images[1]);
            home->hueImage = VMColorPickerQImage(images[2]);
            home->wheelImage = VMColorPickerQImage(images[3]);
            home->importImage = VMColorPickerQImage(images[4]);
        }
        if (m_allowImport)
            home->importBlock = m_importBlock;
        // The block is stored in the picker's own root page, where a strong pointer could keep the
        // picker alive for good.
        std::weak_ptr<VMColorPickerViewController> weakPicker = picker;
        home->dismissBlock = [this, weakPicker](bool cancelled) {
            // After a colour was chosen m_block is already empty, so a later cancel only closes
            // the panel and sends no second answer.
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
                // Taken out before the call, so the block may start a new request without having
                // its m_block erased afterwards. Choosing a colour does not close the panel here;
                // that is left to dismissBlock.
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
    // On a tablet the panel has rounded corners and clips to them.
    if (DeviceHardware::isIPad() && vc && vc->isViewLoaded())
        roundAndClip(vc->view(), 8);
}

void ColorPickerHelper::dismissFromOverlay(platform::ViewController* vc)
{
    OverlayController::sharedInstance().removeOverlayViewController(vc, true);
}

} // namespace inkora
