#pragma once
// The settings screen of the stroke-like tools (pen, calligraphy pen, flood fill,
// spray, chalk): a colour strip, the blend mode, opacity, size, glow amount and
// colour, tint colour and one switch. Values live in the screen's properties;
// updateFromSettings/updateSettings are the only reads and writes of the settings.
// The controls are made on the first appearance from the properties at that moment.
#include "color/ColorPickerScrollView.h"
#include "base/SelectedColor.h"
#include "ui/CustomSlider.h"
#include "ui/SizePicker.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/uikit/Popover.h"
#include "tools/ToolSettingsScreen.h"

#include <QPointer>

#include <optional>

#include <QCheckBox>

namespace inkora {

class BaseDrawTool;
class BlendModesTableViewController;
class ColorPickerScrollView;
class ColorView;
class CustomSlider;
class PickerScrollView;
class SizePicker;
class UserSettings;
class BaseLabel;

class BrushSettingsViewController : public ToolSettingsScreen, public BrushStyleProperties, public platform::PopoverPresentationDelegate {
    Q_OBJECT
public:
    BrushSettingsViewController();
    ~BrushSettingsViewController() override;

    // --- properties ---
    double glowAmount() const { return m_glowAmount; }
    void setGlowAmount(double v) { m_glowAmount = v; }
    const SelectedColor& selectedGlowColor() const { return m_selectedGlowColor; }
    void setSelectedGlowColor(const SelectedColor& c) { m_selectedGlowColor = c; }
    const std::optional<platform::Color>& glowColor() const { return m_glowColor; }
    void setGlowColor(const std::optional<platform::Color>& c) { m_glowColor = c; }
    const SelectedColor& selectedTintColor() const { return m_selectedTintColor; }
    void setSelectedTintColor(const SelectedColor& c) { m_selectedTintColor = c; }
    const std::optional<platform::Color>& tintColor() const { return m_tintColor; }
    void setTintColor(const std::optional<platform::Color>& c) { m_tintColor = c; }
    bool toggleOn() const { return m_toggleOn; }
    void setToggleOn(bool on) { m_toggleOn = on; }
    int blendMode() const { return m_blendMode; }
    void setBlendMode(int mode) { m_blendMode = mode; }
    virtual bool showTransparentOption() const { return m_showTransparentOption; }
    void setShowTransparentOption(bool on) { m_showTransparentOption = on; }
    virtual bool showSize() const { return m_showSize; }
    void setShowSize(bool on) { m_showSize = on; }
    bool showBlendModes() const { return m_showBlendModes; }
    void setShowBlendModes(bool on) { m_showBlendModes = on; }
    bool showGlow() const { return m_showGlow; }
    void setShowGlow(bool on) { m_showGlow = on; }
    bool showTint() const { return m_showTint; }
    void setShowTint(bool on) { m_showTint = on; }
    bool showToggle() const { return m_showToggle; }
    void setShowToggle(bool on) { m_showToggle = on; }

    SizePicker* sizePicker() const { return m_sizePicker; }
    CustomSlider* opacitySlider() const { return m_opacitySlider; }
    CustomSlider* glowSlider() const { return m_glowSlider; }
    QCheckBox* toggleSwitch() const { return m_toggleSwitch; }
    ColorPickerScrollView* fillColorPicker() const { return m_fillColorPicker; }
    ColorPickerScrollView* glowColorPicker() const { return m_glowColorPicker; }
    ColorPickerScrollView* tintColorPicker() const { return m_tintColorPicker; }
    // The blend-mode list while it is open.
    BlendModesTableViewController* blendModesList() const { return m_blendList.get(); }
    BaseLabel* blendModeLabel() const { return m_blendLabel; }

    // --- settings ---
    virtual void updateFromSettings(const UserSettings& settings);
    virtual void updateSettings(UserSettings& settings) const;
    static void updateStrokeDrawTool(BaseDrawTool& tool, const UserSettings& settings);

    // --- rows ---
    virtual int getColorRows() const;
    virtual QString toggleText() const;
    // What the rows are, from the top (names for tests and screenshots).

    // --- actions ---
    void refreshWithColorView(ColorView* view, PickerScrollView* picker);
    void updateBrushColorWithColor(const platform::Color& color, const std::optional<platform::Color>& rgbColor,
                                   const platform::ImagePtr& image);
    void sizeSliderValueChanged();
    void opacitySliderValueChanged();
    void glowSliderValueChanged();
    void toggleChanged();
    // Opens the blend-mode list as a popover pointing left at the blend row.
    void openBlendModes();

    // What the size preview shows: its alpha and whether it shows an image
    // (tinted or not) instead of a tinted circle.
    double previewAlpha() const { return m_previewAlpha; }
    enum class PreviewKind { None, Color, Image, TintedImage };
    PreviewKind previewKind() const { return m_previewKind; }

    platform::ModalPresentationStyle
    adaptivePresentationStyleForPresentationController(platform::PopoverPresentationController&) override
    {
        return platform::ModalPresentationStyle::None;
    }

    void createBlocks() override;
    void firstWillAppear() override;

protected:
    void viewDidLoad() override;
    QList<ColorPickerScrollView*> colorStrips() const override;
    // The base number of main-strip rows before the optional rows take theirs.
    int baseColorRows() const;
    virtual void createUI();
    void setPreviewAlpha(double alpha);

    double m_glowAmount = 0;
    SelectedColor m_selectedGlowColor;
    std::optional<platform::Color> m_glowColor;
    SelectedColor m_selectedTintColor;
    std::optional<platform::Color> m_tintColor;
    bool m_toggleOn = false;
    int m_blendMode = 0;
    bool m_showTransparentOption = false;
    bool m_showSize = true;
    bool m_showBlendModes = false;
    bool m_showGlow = false;
    bool m_showTint = false;
    bool m_showToggle = false;

    QPointer<SizePicker> m_sizePicker;
    QPointer<CustomSlider> m_opacitySlider;
    QPointer<CustomSlider> m_glowSlider;
    QPointer<QCheckBox> m_toggleSwitch;
    QPointer<ColorPickerScrollView> m_fillColorPicker;
    QPointer<ColorPickerScrollView> m_glowColorPicker;
    QPointer<ColorPickerScrollView> m_tintColorPicker;

private:
    ColorPickerScrollView* makeStrip(bool transparentOption, bool extendedMode, int rows, const SelectedColor& choice,
                                     int which);

    QPointer<BaseLabel> m_blendLabel;
    std::shared_ptr<BlendModesTableViewController> m_blendList;
    double m_previewAlpha = 1;
    PreviewKind m_previewKind = PreviewKind::None;
};

// The flood fill: the size row is the tolerance, the switch replaces the colour
// everywhere, the transparent swatch is offered.
class FloodFillSettingsViewController : public BrushSettingsViewController {
    Q_OBJECT
public:
    bool showTransparentOption() const override { return true; }
    int getColorRows() const override;
    QString toggleText() const override;
    void updateFromSettings(const UserSettings& settings) override;
    void updateSettings(UserSettings& settings) const override;
    void firstWillAppear() override;

protected:
    void viewDidLoad() override;
};

// Spray and chalk: a tint row, no blend modes, no switch; the size starts at 4.
class SpraySettingsViewController : public BrushSettingsViewController {
    Q_OBJECT
public:
    int getColorRows() const override;
    void firstWillAppear() override;

protected:
    void viewDidLoad() override;
};

class ChalkSettingsViewController : public SpraySettingsViewController {
    Q_OBJECT
};

// The calligraphy pen: no size row; the calligraphy settings.
class CalligraphyPenSettingsViewController : public BrushSettingsViewController {
    Q_OBJECT
public:
    bool showSize() const override { return false; }
    void updateFromSettings(const UserSettings& settings) override;
    void updateSettings(UserSettings& settings) const override;
    static void updateStrokeDrawTool(BaseDrawTool& tool, const UserSettings& settings);
};

} // namespace inkora
