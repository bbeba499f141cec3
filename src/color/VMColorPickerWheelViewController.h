#pragma once
// The wheel screen: a hue × saturation map, brightness and (optionally)
// saturation bars, six-digit hexadecimal entry and a preview. It reports the
// colour it shows when the user leaves it with the back button.
#include "color/VMColorPickerViewController.h"
#include "platform/graphics/Color.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include <functional>
#include <optional>

namespace inkora {

// A bar drawing a two-stop gradient, color1 at the left edge, color2 at the right.
class VMColorPickerWheelGradientView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    const std::optional<platform::Color>& color1() const { return m_color1; }
    const std::optional<platform::Color>& color2() const { return m_color2; }
    void setColor1(const platform::Color& c);
    void setColor2(const platform::Color& c);
    // The stops of the gradient drawn (opaque); empty without both colours.
    const std::optional<std::pair<QColor, QColor>>& gradient() const { return m_gradient; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void setupGradient();
    std::optional<platform::Color> m_color1, m_color2;
    std::optional<std::pair<QColor, QColor>> m_gradient;
};

class VMColorPickerWheelView : public QWidget {
    Q_OBJECT
public:
    explicit VMColorPickerWheelView(const QRect& frame, QWidget* parent = nullptr);

    std::function<void(const platform::Color&)> colorChangedBlock;
    const platform::Color& color() const { return m_color; }
    void setColor(const platform::Color& color);

    VMColorPickerWheelGradientView* brightnessView() const { return m_brightnessView; }
    VMColorPickerWheelGradientView* saturationView() const { return m_saturationView; }
    QLabel* brightnessIndicator() const { return m_brightnessIndicator; }
    QLabel* saturationIndicator() const { return m_saturationIndicator; }
    QLabel* hueImage() const { return m_hueImage; }
    QWidget* colorBubble() const { return m_colorBubble; }
    QLabel* rgbLabel() const { return m_rgbLabel; }
    QLineEdit* rgbTextField() const { return m_rgbTextField; }
    QWidget* colorPreviewView() const { return m_colorPreviewView; }
    QWidget* focusView() const { return m_focusView; }
    double hue() const { return m_hue; }
    double saturation() const { return m_saturation; }
    double brightness() const { return m_brightness; }

    // A touch at a point of the view (began or moved), and its end.
    void handleTouchEvent(const QPointF& p);
    void touchesEnded() { m_focusView = nullptr; }
    void textFieldChanged();
    void setColorBubblePosition(const QPointF& centre);
    void updateIndicatorsColor();
    void updateIndicatorsPosition();
    void updateColorBubblePosition();

protected:
    void resizeEvent(QResizeEvent*) override { layoutViews(); }
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void createViews();
    void layoutViews();
    QLabel* createIndicator();
    void updateHueWithMovement(const QPointF& p);
    void updateBrightnessWithMovement(const QPointF& p);
    void updateSaturationWithMovement(const QPointF& p);

    platform::Color m_color;
    bool m_colorSet = false;
    VMColorPickerWheelGradientView* m_brightnessView = nullptr;
    VMColorPickerWheelGradientView* m_saturationView = nullptr;
    QLabel* m_brightnessIndicator = nullptr;
    QLabel* m_saturationIndicator = nullptr;
    QLabel* m_hueImage = nullptr;
    QWidget* m_colorBubble = nullptr;
    double m_brightness = 0, m_hue = 0, m_saturation = 0;
    QLabel* m_rgbLabel = nullptr;
    QLineEdit* m_rgbTextField = nullptr;
    QWidget* m_colorPreviewView = nullptr;
    QPointer<QWidget> m_focusView;
};

class VMColorPickerWheelViewController : public VMColorPickerBaseViewController {
    Q_OBJECT
public:
    VMColorPickerWheelView* wheelView() const { return m_wheelView; }

protected:
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;

private:
    QPointer<VMColorPickerWheelView> m_wheelView;
};

} // namespace inkora
