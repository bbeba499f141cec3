#pragma once
// Stand-in until the real class lands: a float slider over QSlider with the calls
// the effect panel makes of CustomSlider (range, value kept inside it, value-changed
// actions while dragging, double tap back to 0). Remove with its alias in
// EffectViewController.h once the real CustomSlider is in src/tools.
#include <QSlider>
#include <QWidget>

#include <functional>
#include <vector>

namespace inkora::standin {

class CustomSlider : public QWidget {
    Q_OBJECT
public:
    using Action = std::function<void(CustomSlider* sender)>;
    static constexpr int kSteps = 1000;

    explicit CustomSlider(QWidget* parent = nullptr);

    float minimumValue() const { return m_min; }
    void setMinimumValue(float v);
    float maximumValue() const { return m_max; }
    void setMaximumValue(float v);
    float value() const { return m_value; }
    // Kept inside the range; sends no value-changed action.
    void setValue(float v);
    // Value-changed actions, sent while dragging.
    void addValueChangedAction(Action action) { m_actions.push_back(std::move(action)); }
    // As a drag to the value does (tests and the double tap): sets it and tells.
    void setValueByUser(float v);
    QSlider* slider() const { return m_slider; }

protected:
    void resizeEvent(QResizeEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sync();
    float m_min = 0, m_max = 1, m_value = 0;
    bool m_syncing = false;
    QSlider* m_slider;
    std::vector<Action> m_actions;
};

} // namespace inkora::standin
