/*
 * Builds the controls when the screen first appears and keeps one accepted pair of width and
 * height behind them. Slider and field changes run through small handlers into updateWidth or
 * updateHeight, which clamp the number, derive the other side if the ratio is kept, and refuse the
 * change if that side does not fit. Only an accepted value reaches the members. Sizes and limits
 * have to be set before firstWillAppear, since the sliders receive their limits there and the
 * starting pair is clamped there.
 */
#include "effects/ResizeInputViewController.h"

#ifndef INKORA_EXTENSION

#include "platform/foundation/Strings.h"
#include "settings/Theme.h"
#include "ui/OutlineLabel.h"
#include "ui/CustomSlider.h"

#include <QCheckBox>
#include <QLineEdit>

#include <cmath>
#include <limits>

namespace inkora {

namespace {

// trunc(a ÷ b × c + 0.5) in floating point, kept within the integer type.
qint64 proportional(qint64 a, qint64 b, qint64 c)
{
    // With a current side of 0 there is no ratio to follow. The 0 returned is either below the
    // caller's minimum or ignored by the update method it is passed to.
    if (b == 0)
        return 0;
    // Adding 0.5 before truncating rounds positive results to the nearest integer: for 800 × 601
    // and a new width of 400, 0.5 × 601 + 0.5 = 301.
    const double v = std::trunc(double(a) / double(b) * double(c) + 0.5);
    if (!std::isfinite(v))
        return 0;
    // 9.0e18 lies a little under the largest qint64, about 9.22e18, so whatever gets past both
    // checks can be cast without leaving the type's range.
    if (v >= 9.0e18)
        return std::numeric_limits<qint64>::max();
    if (v <= -9.0e18)
        return std::numeric_limits<qint64>::min();
    return qint64(v);
}

} // namespace

ResizeInputViewController::ResizeInputViewController() = default;
ResizeInputViewController::~ResizeInputViewController() = default;

qint64 ResizeInputViewController::stringToInteger(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return 0;
    qint64 value = 0;
    // One character that is not a digit makes the whole text 0, even after the value has
    // saturated; "12a" gives 0, not 12, and so does "-5".
    for (QChar c : t) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
        const int digit = c.unicode() - '0';
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            value = std::numeric_limits<qint64>::max(); // saturates; the clamp follows
        else
            value = value * 10 + digit;
    }
    return value;
}

void ResizeInputViewController::firstWillAppear()
{
    BaseViewController::firstWillAppear();
    ViewControllerExtensions::addCancelButton(*this);
    ViewControllerExtensions::addDoneButton(*this);
    QWidget* v = view();
    v->setAutoFillBackground(true);
    if (auto bg = GetThemeBackgroundColor()) {
        QPalette pal = v->palette();
        pal.setColor(QPalette::Window, bg->toQColor());
        v->setPalette(pal);
    }
    const auto labelColor = GetThemeLabelColor();
    auto makeLabel = [&](const QString& key) {
        auto* label = new OutlineLabel(v);
        label->setText(platform::localized(key));
        label->setTextColor(labelColor);
        label->show();
        return label;
    };
    m_widthLabel = makeLabel(QStringLiteral("Width"));
    m_heightLabel = makeLabel(QStringLiteral("Height"));
    m_constrainLabel = makeLabel(QStringLiteral("Text_MaintainAspectRatio"));

    auto makeSlider = [&](qint64 min, qint64 max) {
        auto* slider = new CustomSlider(v);
        slider->setMinimumValue(float(min));
        slider->setMaximumValue(float(max));
        slider->show();
        return slider;
    };
    // The limits are read once, here; changing them through the setters afterwards moves the clamp
    // but not the ends of the sliders.
    m_widthSlider = makeSlider(m_minWidth, m_maxWidth);
    m_heightSlider = makeSlider(m_minHeight, m_maxHeight);
    connect(m_widthSlider, &CustomSlider::valueChanged, this, [this] { widthSliderValueChanged(); });
    connect(m_heightSlider, &CustomSlider::valueChanged, this, [this] { heightSliderValueChanged(); });

    auto makeField = [&]() {
        auto* field = new QLineEdit(v);
        field->setFont(GetThemeFontOfSize(18));
        field->setTextMargins(8, 0, 0, 0);
        field->setInputMethodHints(Qt::ImhDigitsOnly);
        field->setStyleSheet(QStringLiteral("QLineEdit { background: white; color: black; border-radius: 4px; "
                                            "border: none; }"));
        field->show();
        return field;
    };
    m_widthField = makeField();
    m_heightField = makeField();
    // textEdited fires for the user's typing but not for setText, so the numbers written back by
    // the update methods do not come round again as input.
    connect(m_widthField, &QLineEdit::textEdited, this, [this] { widthTextFieldChanged(); });
    connect(m_heightField, &QLineEdit::textEdited, this, [this] { heightTextFieldChanged(); });

    m_constrainSwitch = new QCheckBox(v);
    m_constrainSwitch->setChecked(true);
    m_constrainSwitch->show();

    layoutControls();
    // Both sides are clamped on their own, without the ratio. With a maximum of 4000 for each,
    // 5000 × 3000 starts as 4000 × 3000; a side of 0 is ignored and leaves its field empty.
    updateWidth(m_width, true, false);
    updateHeight(m_height, true, false);
    setTitle(platform::localized(QStringLiteral("Resize")));
}

void ResizeInputViewController::viewDidLayoutSubviews()
{
    BaseViewController::viewDidLayoutSubviews();
    layoutControls();
}

void ResizeInputViewController::layoutControls()
{
    // A layout pass can come before firstWillAppear has made the controls; the width slider stands
    // for the whole set.
    if (!m_widthSlider)
        return;
    const double W = view()->width();
    // Margins and gaps are 10. For a view 320 wide, a = 300, the slider is 180 wide and ends at
    // 190, and the field runs from 200 to 310.
    const double a = W - 20;
    const double s = a * 0.6;
    const double f = s + 20;
    const double g = W - 10 - f;
    m_widthLabel->setGeometry(QRectF(10, 10, a, 20).toRect());
    m_widthSlider->setFrame(QRectF(10, 40, s, 44));
    m_widthField->setGeometry(QRectF(f, 40, g, 44).toRect());
    m_heightLabel->setGeometry(QRectF(10, 94, a, 20).toRect());
    m_heightSlider->setFrame(QRectF(10, 124, s, 44));
    m_heightField->setGeometry(QRectF(f, 124, g, 44).toRect());
    m_constrainLabel->setGeometry(QRectF(90, 182, a - 70, 44).toRect());
    m_constrainSwitch->setGeometry(QRectF(10, 188, 60, 44).toRect());
}

bool ResizeInputViewController::keepRatio() const { return m_constrainSwitch && m_constrainSwitch->isChecked(); }

void ResizeInputViewController::widthSliderValueChanged()
{
    if (m_widthSlider)
        updateWidth(qint64(m_widthSlider->value()), true, keepRatio());
}

void ResizeInputViewController::heightSliderValueChanged()
{
    if (m_heightSlider)
        updateHeight(qint64(m_heightSlider->value()), true, keepRatio());
}

// The typed text is left alone so that the user can go on typing. With a maximum of 4000, typing
// 5000 sets the width to 4000 while the field still shows 5000; an empty field keeps the last
// width.
void ResizeInputViewController::widthTextFieldChanged()
{
    if (m_widthField)
        updateWidth(stringToInteger(m_widthField->text()), false, keepRatio());
}

void ResizeInputViewController::heightTextFieldChanged()
{
    if (m_heightField)
        updateHeight(stringToInteger(m_heightField->text()), false, keepRatio());
}

// The other side is derived from the last accepted pair, so m_width must stay unchanged until the
// end. From 800 × 600, a width of 400 gives 400 ÷ 800 × 600 = 300, which updateHeight stores
// first; it is called without the ratio, or the two methods would call each other again.
void ResizeInputViewController::updateWidth(qint64 n, bool changeText, bool maintainHeight)
{
    if (n <= 0)
        return;
    const qint64 w = std::max(m_minWidth, std::min(m_maxWidth, n));
    if (maintainHeight) {
        const qint64 h = proportional(w, m_width, m_height);
        // A partner outside its range refuses the whole change rather than bending the ratio: the
        // slider goes back to the accepted width and both numbers stay.
        if (h < m_minHeight || h > m_maxHeight) {
            if (m_widthSlider)
                m_widthSlider->setValue(float(m_width));
            return;
        }
        updateHeight(h, true, false);
    }
    if (m_widthSlider)
        m_widthSlider->setValue(float(w));
    if (changeText && m_widthField)
        m_widthField->setText(QString::number(w));
    m_width = w;
}

// Mirror of updateWidth, with the same order: derive the width from the old pair, store it, then
// store the height.
void ResizeInputViewController::updateHeight(qint64 n, bool changeText, bool maintainWidth)
{
    if (n <= 0)
        return;
    const qint64 h = std::max(m_minHeight, std::min(m_maxHeight, n));
    if (maintainWidth) {
        const qint64 w = proportional(h, m_height, m_width);
        if (w < m_minWidth || w > m_maxWidth) {
            if (m_heightSlider)
                m_heightSlider->setValue(float(m_height));
            return;
        }
        updateWidth(w, true, false);
    }
    if (m_heightSlider)
        m_heightSlider->setValue(float(h));
    if (changeText && m_heightField)
        m_heightField->setText(QString::number(h));
    m_height = h;
}

} // namespace inkora

#endif // INKORA_EXTENSION
