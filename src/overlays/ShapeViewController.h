#pragma once
// The shape panel: six shape thumbnails above rows for opacity, the border, fill and
// glow colours, the border and inner widths and the glow's amount and offsets. Every
// change is kept, written to the settings at once and reported through a block.
#include "color/ColorPickerScrollView.h"
#include "base/SelectedColor.h"
#include "platform/graphics/Color.h"
#include "ui/CustomSlider.h"
#include "ui/SizePicker.h"
#include "ui/BlocksTableViewController.h"
#include "ui/PickerScrollView.h"

#include <QPointer>

#include <functional>

namespace inkora {

class ColorPickerScrollView;
class ColorView;
class CustomSlider;
class PickerScrollView;
class SizePicker;
class UserSettings;

class ShapeViewController : public BlocksTableViewController {
    Q_OBJECT
public:
    using PanelBlock = std::function<void(ShapeViewController&)>;

    ShapeViewController();
    ~ShapeViewController() override;

    // The ranges of the panel's values.
    static constexpr double kMinOpacity = 0.01, kMaxOpacity = 1;
    static constexpr double kMinWidth = 1, kMaxWidth = 100;
    static constexpr double kMaxGlow = 50, kMaxGlowOffset = 50;

    QPointer<QWidget> rootView; // hosts the tooltip on a pad
    PanelBlock shapeSelectedBlock;
    PanelBlock shapeChangedBlock;

    // Fills the values from the settings, each held to the panel's range (an
    // unknown shape type is not read here: the mode passes the type).
    void loadFromSettings(const UserSettings& s);

    const SelectedColor& selectedBorderColor() const { return m_selectedBorderColor; }
    const SelectedColor& selectedFillColor() const { return m_selectedFillColor; }
    const SelectedColor& selectedGlowColor() const { return m_selectedGlowColor; }
    const platform::Color& borderColor() const { return m_borderColor; }
    const platform::Color& fillColor() const { return m_fillColor; }
    const platform::Color& glowColor() const { return m_glowColor; }
    double shapeOpacity() const { return m_shapeOpacity; }
    double borderWidth() const { return m_borderWidth; }
    double fillWidth() const { return m_fillWidth; }
    double glowAmount() const { return m_glowAmount; }
    double glowOffsetX() const { return m_glowOffsetX; }
    double glowOffsetY() const { return m_glowOffsetY; }
    int shapeType() const { return m_shapeType; }
    void setShapeType(int type);
    // Whether the type has an inner width (line and arrow).
    static bool hasInnerWidth(int type) { return type == 0 || type == 2; }

    PickerScrollView* shapePicker() const { return m_shapePicker; }
    CustomSlider* opacitySlider() const { return m_opacitySlider; }
    ColorPickerScrollView* borderColorPicker() const { return m_borderColorPicker; }
    ColorPickerScrollView* fillColorPicker() const { return m_fillColorPicker; }
    ColorPickerScrollView* glowColorPicker() const { return m_glowColorPicker; }
    SizePicker* borderSizePicker() const { return m_borderSizePicker; }
    SizePicker* fillSizePicker() const { return m_fillSizePicker; }
    CustomSlider* glowAmountSlider() const { return m_glowAmountSlider; }
    CustomSlider* glowOffsetXSlider() const { return m_glowOffsetXSlider; }
    CustomSlider* glowOffsetYSlider() const { return m_glowOffsetYSlider; }
    // The rows in order, by name (for layout checks).
    const QStringList& rowNames() const { return m_rowNames; }

    void firstWillAppear() override;
    void firstDidAppear() override;
    void viewWillAppear(bool animated) override;
    void createBlocks() override;

    void createHeaderWithShapes();
    void createUIElements();
    void createOpacitySlider();

    // Control actions.
    void borderSizeSliderValueChanged();
    void fillSizeSliderValueChanged();
    void opacitySliderValueChanged();
    void glowAmountSliderValueChanged();
    void glowOffsetXSliderValueChanged();
    void glowOffsetYSliderValueChanged();
    void glowOffsetXSliderDoubleTapped();
    void glowOffsetYSliderDoubleTapped();
    void refreshBorderColorWithColorView(ColorView* view);
    void refreshFillColorWithColorView(ColorView* view);
    void refreshGlowColorWithColorView(ColorView* view);
    // A thumbnail was picked (what the strip's block does).
    void shapePicked(int type, bool doubleTapped);

private:
    CustomSlider* createSliderWithValue(double value, double min, double max, void (ShapeViewController::*action)());
    SizePicker* createSizePickerWithValue(double value, const QString& text, void (ShapeViewController::*action)());
    ColorPickerScrollView* createColorPicker(bool outline, bool extended, const SelectedColor& color,
                                             const QString& customImageFileName,
                                             void (ShapeViewController::*refresh)(ColorView*));
    void changed();

    SelectedColor m_selectedBorderColor, m_selectedFillColor, m_selectedGlowColor;
    platform::Color m_borderColor = platform::Color::blackColor();
    platform::Color m_fillColor = platform::Color::whiteColor();
    platform::Color m_glowColor = platform::Color::clearColor();
    double m_shapeOpacity = 1, m_borderWidth = 5, m_fillWidth = 4;
    double m_glowAmount = 0, m_glowOffsetX = 0, m_glowOffsetY = 0;
    int m_shapeType = 0;

    QPointer<QWidget> m_parking;
    QPointer<PickerScrollView> m_shapePicker;
    QPointer<CustomSlider> m_opacitySlider, m_glowAmountSlider, m_glowOffsetXSlider, m_glowOffsetYSlider;
    QPointer<ColorPickerScrollView> m_borderColorPicker, m_fillColorPicker, m_glowColorPicker;
    QPointer<SizePicker> m_borderSizePicker, m_fillSizePicker;
    QStringList m_rowNames;
};

} // namespace inkora
