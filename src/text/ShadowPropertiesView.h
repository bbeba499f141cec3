#pragma once
// ShadowPropertiesView: the panel that edits a view's layer shadow: a colour strip
// and sliders for opacity (0 … 1), blur (1 … 50) and the two offsets (−100 … 100,
// each reset by a double click). Eight rows: strip, "Opacity", slider, "Blur",
// slider, "Offset", X slider, Y slider.
#include "ui/LayerShadow.h"
#include "color/ColorPickerScrollView.h"

#include <QScrollArea>

#include <functional>

namespace inkora {

class CustomSlider;

class ShadowPropertiesView : public QScrollArea {
    Q_OBJECT
public:
    explicit ShadowPropertiesView(const QRectF& frame, QWidget* parent = nullptr);

    std::function<void()> shadowPropertiesChanged;

    ColorPickerScrollView* colorPicker() const { return m_colorPicker; }
    CustomSlider* opacityPicker() const { return m_opacity; }
    CustomSlider* blurPicker() const { return m_blur; }
    CustomSlider* offsetXPicker() const { return m_offsetX; }
    CustomSlider* offsetYPicker() const { return m_offsetY; }

    // Loads the controls from the view's layer shadow (only when it has a colour).
    void setupShadowPropertiesFromView(const QWidget* view);
    // Writes the controls into the view's layer shadow.
    void setupShadowPropertiesToView(QWidget* view) const;
    // Also for other callers: a slider of the range that reports through
    // shadowPropertiesChanged.
    CustomSlider* createSliderWithMin(double min, double max);

    static constexpr int kRows = 8;
    double heightForRow(int row) const;
    QWidget* rowView(int row) const;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void layoutRows();
    void changed();

    ColorPickerScrollView* m_colorPicker = nullptr;
    CustomSlider* m_opacity = nullptr;
    CustomSlider* m_blur = nullptr;
    CustomSlider* m_offsetX = nullptr;
    CustomSlider* m_offsetY = nullptr;
    QWidget* m_content = nullptr;
    QList<QWidget*> m_rows;
};

} // namespace inkora
