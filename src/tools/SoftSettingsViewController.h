#pragma once
// The settings screen of the stamping tools (soft brush, eraser, clone stamp, blur,
// smudge, recolour): an optional colour strip, the size, an optional softness and
// opacity row, one row subclasses may fill and a help text. Subclasses switch rows
// off, rename the softness row and change the ranges. Values live in the screen's
// properties; only the eraser screen reads and writes the settings itself.
#include "color/ColorPickerScrollView.h"
#include "base/SelectedColor.h"
#include "ui/CustomSlider.h"
#include "ui/SizePicker.h"
#include "platform/graphics/Color.h"
#include "tools/ToolSettingsScreen.h"

#include <QPointer>

class QButtonGroup;

namespace inkora {

class BaseDrawTool;
class ColorPickerScrollView;
class ColorView;
class CustomSlider;
class SizePicker;
class UserSettings;

class SoftSettingsViewController : public ToolSettingsScreen, public BrushStyleProperties {
    Q_OBJECT
public:
    SoftSettingsViewController();
    ~SoftSettingsViewController() override;

    double brushSoftness() const { return m_brushSoftness; }
    void setBrushSoftness(double v) { m_brushSoftness = v; }
    const QString& helpText() const { return m_helpText; }
    void setHelpText(const QString& t) { m_helpText = t; }
    const QString& softnessText() const { return m_softnessText; }
    void setSoftnessText(const QString& t) { m_softnessText = t; }
    bool hideColor() const { return m_hideColor; }
    void setHideColor(bool on) { m_hideColor = on; }
    bool hideSoftness() const { return m_hideSoftness; }
    void setHideSoftness(bool on) { m_hideSoftness = on; }
    bool hideOpacity() const { return m_hideOpacity; }
    void setHideOpacity(bool on) { m_hideOpacity = on; }
    bool disableSizeAlpha() const { return m_disableSizeAlpha; }
    void setDisableSizeAlpha(bool on) { m_disableSizeAlpha = on; }

    ColorPickerScrollView* colorPicker() const { return m_colorPicker; }
    SizePicker* sizePicker() const { return m_sizePicker; }
    CustomSlider* softnessPicker() const { return m_softnessPicker; }
    CustomSlider* opacitySlider() const { return m_opacitySlider; }

    virtual double minWidth() const { return 4; }
    virtual double maxWidth() const { return 48; }
    virtual double minSoftness() const { return 0; }
    virtual double maxSoftness() const { return 1; }
    virtual double minOpacity() const { return 0.01; }
    virtual double maxOpacity() const { return 1; }

    int getColorRows() const;
    // The size preview's alpha (the opacity, unless disableSizeAlpha).
    double previewAlpha() const { return m_previewAlpha; }

    void refreshWithColorView(ColorView* view);
    void sizeSliderValueChanged();
    void softnessSliderValueChanged();
    void opacitySliderValueChanged();

    void createBlocks() override;
    void firstWillAppear() override;

protected:
    QList<ColorPickerScrollView*> colorStrips() const override { return {m_colorPicker.data()}; }
    // The custom row: nothing here (44 points); the clone stamp's mode row.
    virtual double customRowHeight() const { return rowHeight(); }
    virtual void addCustomInRow(TableViewCell* cell) {}
    virtual double helpRowHeight() const { return 100; }

    double m_brushSoftness = 0.5;
    QString m_helpText;
    QString m_softnessText;
    bool m_hideColor = false;
    bool m_hideSoftness = false;
    bool m_hideOpacity = true;
    bool m_disableSizeAlpha = false;

private:
    void setPreviewAlpha(double alpha);

    QPointer<ColorPickerScrollView> m_colorPicker;
    QPointer<SizePicker> m_sizePicker;
    QPointer<CustomSlider> m_softnessPicker;
    QPointer<CustomSlider> m_opacitySlider;
    double m_previewAlpha = 1;
};

class EraserSettingsViewController : public SoftSettingsViewController {
    Q_OBJECT
public:
    EraserSettingsViewController();
    double minWidth() const override { return 1; }
    double maxWidth() const override { return 100; }
    double minOpacity() const override { return 0; }
    double maxOpacity() const override { return 0.99; }
    void updateFromSettings(const UserSettings& settings);
    void updateSettings(UserSettings& settings) const;
    static void updateEraserDrawTool(BaseDrawTool& tool, const UserSettings& settings);
};

// The clone stamp: opacity, a mode row (normal, locked, anchored) and a taller help row.
class CloneStampSettingsViewController : public SoftSettingsViewController {
    Q_OBJECT
public:
    CloneStampSettingsViewController();
    int cloneStampMode() const { return m_cloneStampMode; }
    void setCloneStampMode(int mode) { m_cloneStampMode = mode; }
    QButtonGroup* modeControl() const { return m_modeControl; }
    // The segment shown for a stored mode: 0, 1, else 2.
    static int segmentForMode(long long mode) { return mode == 0 ? 0 : mode == 1 ? 1 : 2; }
    int selectedSegment() const;
    void cloneStampModeChanged(int segment);
    void firstWillAppear() override;
    void createBlocks() override;

protected:
    double customRowHeight() const override { return 90; }
    void addCustomInRow(TableViewCell* cell) override;
    double helpRowHeight() const override { return 150; }

private:
    int m_cloneStampMode = 0;
    QPointer<QWidget> m_modeView;
    QButtonGroup* m_modeControl = nullptr;
};

class BlurSettingsViewController : public SoftSettingsViewController {
    Q_OBJECT
public:
    BlurSettingsViewController();
    double minWidth() const override { return 3; }
    double maxWidth() const override { return 50; }
    double minSoftness() const override { return 3; }
    double maxSoftness() const override { return 50; }
};

class SmudgeSettingsViewController : public SoftSettingsViewController {
    Q_OBJECT
public:
    SmudgeSettingsViewController();
};

class RecolorSettingsViewController : public SoftSettingsViewController {
    Q_OBJECT
public:
    RecolorSettingsViewController();
    double minWidth() const override { return 1; }
    double maxWidth() const override { return 100; }
};

} // namespace inkora
