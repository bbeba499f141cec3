// Stand-in until the real class lands.
#include "effects/CustomSliderStandIn.h"

#include <QEvent>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>

namespace inkora::standin {

// Lays a float range over an integer QSlider of kSteps steps. A drag turns the step into m_value
// and runs the actions; the setters go the other way through sync(), where m_syncing stops the
// slider's signal from rounding m_value to a step or running actions.
CustomSlider::CustomSlider(QWidget* parent) : QWidget(parent), m_slider(new QSlider(Qt::Horizontal, this))
{
    m_slider->setRange(0, kSteps);
    m_slider->installEventFilter(this);
    connect(m_slider, &QSlider::valueChanged, this, [this](int step) {
        if (m_syncing)
            return;
        m_value = std::clamp(m_min + (m_max - m_min) * float(step) / kSteps, std::min(m_min, m_max),
                             std::max(m_min, m_max));
        // Iterates over a copy, so an action may add another.
        for (const Action& a : std::vector<Action>(m_actions))
            a(this);
    });
    resize(200, 40);
}

void CustomSlider::setMinimumValue(float v)
{
    m_min = v;
    setValue(m_value);
}

void CustomSlider::setMaximumValue(float v)
{
    m_max = v;
    setValue(m_value);
}

void CustomSlider::setValue(float v)
{
    if (!std::isfinite(v))
        v = m_min;
    // The bounds are ordered first because std::clamp needs low ≤ high, and minimum may exceed
    // maximum.
    m_value = std::clamp(v, std::min(m_min, m_max), std::max(m_min, m_max));
    sync();
}

void CustomSlider::setValueByUser(float v)
{
    setValue(v);
    for (const Action& a : std::vector<Action>(m_actions))
        a(this);
}

void CustomSlider::sync()
{
    m_syncing = true;
    const float span = m_max - m_min;
    // Over −1 to 1, 0.25 gives 1.25 / 2 × 1000 = 625.
    m_slider->setValue(span == 0 ? 0 : int(std::lround((m_value - m_min) / span * kSteps)));
    m_syncing = false;
}

void CustomSlider::resizeEvent(QResizeEvent*)
{
    m_slider->setGeometry(rect());
}

void CustomSlider::mouseDoubleClickEvent(QMouseEvent*)
{
    setValueByUser(0);
}

bool CustomSlider::eventFilter(QObject* watched, QEvent* event)
{
    // The slider covers the whole widget and would receive the double click itself.
    if (watched == m_slider && event->type() == QEvent::MouseButtonDblClick) {
        setValueByUser(0);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace inkora::standin
