#pragma once
// Stand-in until the real class lands: a colour strip with the calls the effect
// panel makes of ColorPickerScrollView — swatches 40 × 36 with paddings of 5, the
// colour-wheel swatch first (it is never reported), then a few plain colours; the
// highlighted swatch's choice as highlightedColor. Remove with its alias in
// EffectViewController.h once the real strip is in src/color.
#include "color/SelectedColor.h"
#include "ui/PickerScrollView.h"

#include <QWidget>

#include <optional>

namespace inkora::standin::effects {

// One swatch (stand-in for ColorView).
class ColorView : public QWidget {
    Q_OBJECT
public:
    ColorView(std::optional<platform::Color> color, qint64 index, QWidget* parent = nullptr);
    // The swatch's choice: its colour (none for the colour wheel) and its index.
    SelectedColor selectedColor() const { return SelectedColor(m_color, m_index, QString()); }
    const std::optional<platform::Color>& color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    std::optional<platform::Color> m_color;
    qint64 m_index;
};

class ColorPickerScrollView : public PickerScrollView {
    Q_OBJECT
public:
    static constexpr double kPageWidth = 40;
    static constexpr double kPageHeight = 36;
    static constexpr double kPadding = 5;

    // initWithOutlineMode:andTransparentOption:andExtendedMode:
    ColorPickerScrollView(bool outlineMode, bool transparentOption, bool extendedMode, QWidget* parent = nullptr);
    // The choice of the highlighted swatch (an empty choice when none).
    SelectedColor highlightedColor() const;

protected:
    bool canCallbackViewAtIndex(int index) const override { return index != 0; }
};

} // namespace inkora::standin::effects
