#pragma once
// ResizeInputViewController: the small screen on which the user picks a new
// pixel size for the drawing: a slider and a number field each for width and
// height, and a switch that keeps the proportions. The screen only keeps the
// two numbers within their ranges and, when asked, in proportion; the caller
// reads width() and height() after Done.
#include "ui/BaseViewController.h"

#include "ui/OutlineLabel.h"
#include "ui/CustomSlider.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QString>

#ifndef INKORA_EXTENSION

namespace inkora {

class ResizeInputViewController : public BaseViewController {
    Q_OBJECT
public:
    ResizeInputViewController();
    ~ResizeInputViewController() override;

    qint64 width() const { return m_width; }
    void setWidth(qint64 v) { m_width = v; }
    qint64 height() const { return m_height; }
    void setHeight(qint64 v) { m_height = v; }
    qint64 minWidth() const { return m_minWidth; }
    void setMinWidth(qint64 v) { m_minWidth = v; }
    qint64 maxWidth() const { return m_maxWidth; }
    void setMaxWidth(qint64 v) { m_maxWidth = v; }
    qint64 minHeight() const { return m_minHeight; }
    void setMinHeight(qint64 v) { m_minHeight = v; }
    qint64 maxHeight() const { return m_maxHeight; }
    void setMaxHeight(qint64 v) { m_maxHeight = v; }

    OutlineLabel* widthLabel() const { return m_widthLabel; }
    OutlineLabel* heightLabel() const { return m_heightLabel; }
    OutlineLabel* constrainLabel() const { return m_constrainLabel; }
    CustomSlider* widthSlider() const { return m_widthSlider; }
    CustomSlider* heightSlider() const { return m_heightSlider; }
    QLineEdit* widthTextField() const { return m_widthField; }
    QLineEdit* heightTextField() const { return m_heightField; }
    QCheckBox* constrainSwitch() const { return m_constrainSwitch; }

    // --- control actions ---
    void widthSliderValueChanged();
    void heightSliderValueChanged();
    void widthTextFieldChanged();
    void heightTextFieldChanged();

    // The one place a new value is accepted.
    void updateWidth(qint64 value, bool changeText, bool maintainHeight);
    void updateHeight(qint64 value, bool changeText, bool maintainWidth);

    // Digits only, white space and line breaks around them trimmed; anything else
    // (and an empty text) gives 0; a number too long for the type saturates.
    static qint64 stringToInteger(const QString& text);

    void firstWillAppear() override;

protected:
    void viewDidLayoutSubviews() override;

private:
    void layoutControls();
    bool keepRatio() const;

    qint64 m_width = 0, m_height = 0;
    qint64 m_minWidth = 0, m_maxWidth = 0, m_minHeight = 0, m_maxHeight = 0;
    QPointer<OutlineLabel> m_widthLabel, m_heightLabel, m_constrainLabel;
    QPointer<CustomSlider> m_widthSlider, m_heightSlider;
    QPointer<QLineEdit> m_widthField, m_heightField;
    QPointer<QCheckBox> m_constrainSwitch;
};

} // namespace inkora

#endif // INKORA_EXTENSION
