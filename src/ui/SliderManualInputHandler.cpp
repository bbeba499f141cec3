/*
 * Runs one text alert at a time for typing a slider's value. showManualInputForSlider fills the
 * alert through titleForSlider and shortestText, and the dismiss block reads the answer with
 * parseDecimal and hands it to the slider. The slider is held weakly and may be destroyed
 * meanwhile; m_alert then still marks the edit as open and blocks a second alert. The block
 * captures the handler itself, which relies on the shared instance not being deleted.
 */
#include "ui/SliderManualInputHandler.h"

#include "platform/foundation/Strings.h"
#include "platform/uikit/AlertView.h"
#include "ui/BaseLabel.h"

#include <QLineEdit>
#include <QTimer>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace inkora {

SliderManualInputHandler& SliderManualInputHandler::sharedInstance()
{
    static SliderManualInputHandler* instance = new SliderManualInputHandler; // lives as long as the program
    return *instance;
}

QString SliderManualInputHandler::titleForSlider(const CustomSlider& slider)
{
    const auto whole = [](float v) -> long long {
        if (!std::isfinite(v))
            return 0;
        // Truncates toward zero, so a range of 0.5 to 99.9 shows as 0 - 99; the clamp keeps the
        // cast within long long.
        return (long long)std::trunc(std::clamp(double(v), -9e18, 9e18));
    };
    const long long lo = whole(slider.minimumValue()), hi = whole(slider.maximumValue());
    if (slider.text().isEmpty())
        return QStringLiteral("%1 - %2").arg(lo).arg(hi);
    return QStringLiteral("%1 (%2 - %3)").arg(slider.text()).arg(lo).arg(hi);
}

QString SliderManualInputHandler::shortestText(float value)
{
    char buf[64];
    // Without a format argument to_chars writes the fewest digits that read back as the same
    // float, so 0.1f gives 0.1. It ignores the locale, so the point matches parseDecimal.
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    return QString::fromLatin1(buf, int(res.ptr - buf));
}

double SliderManualInputHandler::parseDecimal(const QString& text)
{
    const std::string s = text.trimmed().toStdString();
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    // The sign is left out of the parsed range because from_chars accepts no leading plus; it is
    // applied at the end.
    const std::size_t start = i;
    std::size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i, ++digits;
    }
    if (digits == 0)
        return 0;
    std::size_t end = i;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-'))
            ++j;
        const std::size_t expStart = j;
        while (j < s.size() && s[j] >= '0' && s[j] <= '9')
            ++j;
        // An exponent counts once it has a digit: 12.5e2x gives 1250, while 5e gives 5.
        if (j > expStart)
            end = j;
    }
    double v = 0;
    const auto res = std::from_chars(s.data() + start, s.data() + end, v, std::chars_format::general);
    if (res.ec == std::errc::result_out_of_range)
        v = std::numeric_limits<double>::max();
    else if (res.ec != std::errc())
        v = 0;
    return negative ? -v : v;
}

void SliderManualInputHandler::showManualInputForSlider(CustomSlider* slider)
{
#ifdef INKORA_EXTENSION
    // The photo-editing program has no typed input.
    m_slider = slider;
    m_slider = nullptr;
    return;
#else
    if (!slider || isEditing())
        return;
    m_slider = slider;
    auto alert = platform::AlertView::create(titleForSlider(*slider), QString());
    alert->setCancelButtonIndex(alert->addButtonWithTitle(platform::localized(QStringLiteral("Cancel"))));
    alert->addButtonWithTitle(platform::localized(QStringLiteral("OK")));
    alert->setAlertViewStyle(platform::AlertView::Style::PlainTextInput);
    if (QLineEdit* field = alert->textFieldAtIndex(0)) {
        field->setText(shortestText(slider->value()));
        field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    }
    alert->setDidDismissBlock([this](platform::AlertView& a, int index) {
        QPointer<CustomSlider> target = m_slider;
        const QString text = a.textFieldAtIndex(0) ? a.textFieldAtIndex(0)->text() : QString();
        const bool apply = index != a.cancelButtonIndex();
        // The state is cleared before the slider is told, so isEditing is already false for code
        // that reacts to the change. Text and button are read first because the reset may release
        // the alert.
        m_slider = nullptr;
        m_alert.reset();
        if (apply && target) {
            const double v = parseDecimal(text);
            // A float ends at about 3.4e38, so the value is clamped before the cast.
            const float f = std::isfinite(v) ? float(std::clamp(v, -3.0e38, 3.0e38)) : 0.0f;
            target->setValue(f, true);
            // Reports the slider's own value, which may differ from the typed one after pinning.
            emit target->valueChanged(target->value());
        }
    });
    m_alert = alert;
    alert->show();
    // Once shown, the whole text is selected so that typing replaces it.
    if (QLineEdit* field = alert->textFieldAtIndex(0)) {
        field->setFocus();
        field->selectAll();
    }
#endif
}

} // namespace inkora
