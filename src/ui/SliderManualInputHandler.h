#pragma once
// The typed input of the sliders: a triple click on any slider opens one alert that
// asks for a number; OK applies it (pinned into the range) and reports one change.
// One edit at a time; a slider closed under the alert gets nothing. The photo-editing
// program has no typed input.
#include "ui/CustomSlider.h"

#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

namespace inkora {

namespace platform {
class AlertView;
}

class SliderManualInputHandler : public SliderManualInputProtocol {
public:
    static SliderManualInputHandler& sharedInstance();

    void showManualInputForSlider(CustomSlider* slider) override;

    CustomSlider* slider() const { return m_slider.data(); }
    std::shared_ptr<platform::AlertView> alert() const { return m_alert; }
    bool isEditing() const { return m_slider || m_alert; }

    // The alert's title for a slider: "%@ (%ld - %ld)" or "%ld - %ld".
    static QString titleForSlider(const CustomSlider& slider);
    // The shortest text of a single-precision value (10, 0.5, no trailing zeros).
    static QString shortestText(float value);
    // Reads decimal text with a point: an optional sign, digits, a fraction and an
    // exponent, stopping at the first character that cannot continue the number; no
    // leading number reads as 0. "nan", "inf" and hexadecimal are not numbers here.
    static double parseDecimal(const QString& text);

private:
    SliderManualInputHandler() = default;
    QPointer<CustomSlider> m_slider;
    std::shared_ptr<platform::AlertView> m_alert;
};

} // namespace inkora
