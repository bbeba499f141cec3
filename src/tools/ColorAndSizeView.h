#pragma once
// A small panel that picks one of twelve basic colours and a size at once, or only
// one of the two: a grid of swatches over a size picker.
#include "platform/graphics/Color.h"
#include "ui/SizePicker.h"
#include "ui/PickerScrollView.h"

#include <QPointer>
#include <QWidget>

#include <vector>

namespace inkora {

class ColorAndSizeView : public QWidget {
    Q_OBJECT
public:
    explicit ColorAndSizeView(QWidget* parent = nullptr);

    // Black, white, red, green, blue, yellow, light grey, cyan, magenta, orange,
    // purple, clear (index = swatch tag).
    const std::vector<platform::Color>& colors() const { return m_colors; }
    PickerScrollView* colorPicker() const { return m_colorPicker; }
    SizePicker* sizePicker() const { return m_sizePicker; }

    const platform::Color& pickedColor() const { return m_pickedColor; }
    // Highlights the first swatch of the same RRGGBBAA value; without one the colour
    // is kept all the same and the highlight stays.
    void setPickedColor(const platform::Color& color);
    double pickedSize() const { return m_pickedSize; }
    // Sets the slider (pinned into 1 … 75) and takes its value back.
    void setPickedSize(double size);
    bool hideColorPicker() const { return m_hideColorPicker; }
    void setHideColorPicker(bool hide);
    bool hideSizePicker() const { return m_hideSizePicker; }
    void setHideSizePicker(bool hide);

    void sizePickerChanged();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void doLayout();

    std::vector<platform::Color> m_colors;
    PickerScrollView* m_colorPicker = nullptr;
    SizePicker* m_sizePicker = nullptr;
    platform::Color m_pickedColor = platform::Color::blackColor();
    double m_pickedSize = 0;
    bool m_hideColorPicker = false;
    bool m_hideSizePicker = false;
};

} // namespace inkora
