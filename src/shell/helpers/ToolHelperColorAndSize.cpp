// The current-tool button's colour and size popup.
#include "shell/helpers/ToolHelper.h"

#include "color/ColorPickerScrollView.h"
#include "settings/UserSettings.h"
#include "shell/MainViewController.h"
#include "shell/helpers/DrawHelper.h"
#include "tools/ColorAndSizeViewController.h"
#include "tools/ToolTable.h"
#include "ui/PopupManager.h"

namespace inkora {

namespace {

// Where a tool keeps the colour and the size the popup edits (null: it has none).
struct QuickSettings {
    // Each colour or width getter is filled in together with its setter in the table below, so
    // testing one of the pair is enough. The pointers are to members of UserSettings and need an
    // instance when called.
    const SelectedColor& (UserSettings::*color)() const = nullptr;
    void (UserSettings::*setColor)(const SelectedColor&) = nullptr;
    float (UserSettings::*width)() const = nullptr;
    void (UserSettings::*setWidth)(float) = nullptr;
};

// Maps a tool number to its accessors. A number without a case gets four null pointers, which the
// caller takes as nothing to edit. A new tool with a colour or a width needs a case here before
// the popup opens for it.
QuickSettings quickSettings(qint64 tool)
{
    using S = UserSettings;
    switch (ToolNumber(tool)) {
    case ToolNumber::Pen: return {&S::brushColor, &S::setBrushColor, &S::brushWidth, &S::setBrushWidth};
    case ToolNumber::Eraser: return {nullptr, nullptr, &S::eraserWidth, &S::setEraserWidth};
    case ToolNumber::FloodFill: return {&S::fillColor, &S::setFillColor, nullptr, nullptr};
    case ToolNumber::Smudge: return {nullptr, nullptr, &S::smudgeWidth, &S::setSmudgeWidth};
    case ToolNumber::Blur: return {nullptr, nullptr, &S::blurWidth, &S::setBlurWidth};
    case ToolNumber::SoftBrush: return {&S::softColor, &S::setSoftColor, &S::softWidth, &S::setSoftWidth};
    case ToolNumber::CloneStamp: return {nullptr, nullptr, &S::cloneStampWidth, &S::setCloneStampWidth};
    case ToolNumber::Spray: return {&S::sprayColor, &S::setSprayColor, &S::sprayWidth, &S::setSprayWidth};
    case ToolNumber::Chalk: return {&S::chalkColor, &S::setChalkColor, &S::chalkWidth, &S::setChalkWidth};
    case ToolNumber::Recolor: return {&S::recolorColor, &S::setRecolorColor, &S::recolorWidth, &S::setRecolorWidth};
    case ToolNumber::CalligraphyPen:
        return {&S::calligraphyColor, &S::setCalligraphyColor, &S::calligraphyWidth, &S::setCalligraphyWidth};
    default: return {};
    }
}

} // namespace

// Fills the popup from the current tool's settings and writes the result back when it closes. The
// tool is read once here, so the accessors used at closing are the ones chosen at opening.
void ToolHelper::showColorAndSizePicker()
{
    UserSettings& s = settings();
    const qint64 tool = s.currentTool();
    const QuickSettings q = quickSettings(tool);
    if (!q.color && !q.width)
        return; // the eye dropper and the scissors have nothing to pick
    auto picker = platform::ViewController::create<ColorAndSizeViewController>();
    picker->setHideColorPicker(!q.color);
    picker->setHideSizePicker(!q.width);
    if (q.color) {
        // The choice's nominal colour (what the twelve swatches are compared with),
        // else its drawing colour.
        const SelectedColor& choice = (s.*q.color)();
        // May be null when the table has no row for the tool, hence the fallback to true below.
        const ToolRow* row = toolRowForNumber(tool);
        picker->setPickedColor(choice.rgbColor() ? *choice.rgbColor()
                                                 : ColorPickerScrollView::getSelectedColor(
                                                       choice, row ? row->skipTransparency : true, nullptr));
    }
    if (q.width)
        picker->setPickedSize((s.*q.width)());
    picker->setTitle(QString());
    // The pen has both halves and gets a height of 260; the eraser has a width alone and gets 150.
    picker->setPreferredContentSize(QSizeF(400, q.color && q.width ? 260 : 150));
    QPointer<ToolHelper> self(this);
    // q is captured by value, so the values go back to the tool the popup was opened for even if
    // the current tool changes meanwhile. The popover is dismissed before the test of self, so it
    // closes even when the helper is already gone.
    picker->setDismissed([self, q](BaseViewController& screen, bool cancelled) {
        auto& chosen = static_cast<ColorAndSizeViewController&>(screen);
        PopupManager::sharedInstance().dismissPopover(&screen, true);
        if (!self)
            return;
        if (!cancelled) {
            UserSettings& st = self->settings();
            if (q.setColor)
                (st.*q.setColor)(SelectedColor(chosen.pickedColor(), 0, QString()));
            if (q.setWidth)
                (st.*q.setWidth)(float(chosen.pickedSize()));
            // Runs after both setters, because the draw helper takes the new values from the
            // settings.
            if (DrawHelper* draw = self->vc() ? self->vc()->drawHelper() : nullptr)
                draw->updateDrawToolsFromSettings();
            self->updateCurrentDrawToolButton();
        }
        self->m_colorAndSize.reset();
    });
    m_colorAndSize = picker;
    // The button's own widget (the themes show the button as a custom view holding
    // the swatch), else the bar item.
    QWidget* button = m_drawTool ? (m_drawTool->customView() ? m_drawTool->customView() : m_drawTool->view()) : nullptr;
    // Without a button widget the anchor is built from the bar item itself.
    const platform::Anchor anchor = button ? platform::Anchor(button) : platform::Anchor(m_drawTool);
    PopupManager::sharedInstance().showPopoverWithViewController(picker, anchor, nullptr, true);
}

} // namespace inkora
