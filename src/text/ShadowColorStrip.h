#pragma once
// STAND-IN for the colour picker's strip (ColorPickerScrollView) until the colour
// picker lands: the same calls the shadow panel makes (highlight, highlighted colour,
// colour-wheel swatch, rows, presenting controller, viewChanged), over a short row of
// plain swatches: index 0 the colour-wheel swatch, then black, white, grey, red, green,
// blue, yellow. Replace every use with the real strip when it exists.
#include "color/SelectedColor.h"
#include "platform/graphics/Color.h"
#include "ui/PickerScrollView.h"

#include <QWidget>

#include <optional>

namespace inkora::standin {

class ColorSwatchView : public QWidget {
    Q_OBJECT
public:
    ColorSwatchView(std::optional<platform::Color> color, qint64 index, QWidget* parent = nullptr);
    SelectedColor selectedColor() const;
    void setColor(std::optional<platform::Color> color);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    std::optional<platform::Color> m_color;
    qint64 m_index;
};

class ColorPickerScrollView : public PickerScrollView {
    Q_OBJECT
public:
    ColorPickerScrollView(bool outlineMode, bool transparentOption, bool extendedMode, QWidget* parent = nullptr);
    // The choice of the highlighted swatch (the colour-wheel colour at index 0).
    SelectedColor highlightedColor() const;
    // The colour the colour-wheel swatch shows.
    void setColorWheelColor(const SelectedColor& color);

private:
    ColorSwatchView* m_wheel = nullptr;
};

} // namespace inkora::standin
