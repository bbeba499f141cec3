#pragma once
// CustomSlider: the one slider of every panel. A float slider of our own (Qt's slider
// is integer-only) drawn with the theme's track and thumb images, with a caption, a
// rounded number label while the thumb is dragged, an optional double-click reset to
// 0, a touch area 22 points taller than the thumb, and typed input after a triple
// click, handed to one class-wide handler.
//
// Every change the user makes (drag, reset, typed input) is reported through
// valueChanged(); a value set by code is not.
#include <QElapsedTimer>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <memory>

namespace inkora {

class BaseLabel;
class OutlineLabel;
class CustomSlider;

class SliderManualInputProtocol {
public:
    virtual ~SliderManualInputProtocol() = default;
    virtual void showManualInputForSlider(CustomSlider* slider) = 0;
};

class CustomSlider : public QWidget {
    Q_OBJECT
public:
    explicit CustomSlider(QWidget* parent = nullptr);
    CustomSlider(const QRectF& frame, bool textLeft, QWidget* parent = nullptr);
    ~CustomSlider() override;

    // The class-wide typed-input handler (kept for the life of the program).
    static void setSliderManualInputProtocol(SliderManualInputProtocol* handler);
    static SliderManualInputProtocol* sliderManualInputProtocol();

    float minimumValue() const { return m_min; }
    void setMinimumValue(float v);
    float maximumValue() const { return m_max; }
    void setMaximumValue(float v);
    float value() const { return m_value; }
    // Pins the value into the range and refreshes the number label; sends nothing.
    void setValue(float v, bool animated = false);

    QString text() const { return m_text; }
    void setText(const QString& text);
    bool textLeft() const { return m_textLeft; }
    void setTextLeft(bool on);
    bool extendTouchArea() const { return m_extendTouchArea; }
    void setExtendTouchArea(bool on) { m_extendTouchArea = on; }
    bool startTrackingFromAnywhere() const { return m_startAnywhere; }
    void setStartTrackingFromAnywhere(bool on) { m_startAnywhere = on; }
    BaseLabel* textLabel() const { return m_textLabel; }
    OutlineLabel* numberLabel() const { return m_numberLabel; }
    // A double click resets the value to 0 (pinned) and reports it.
    void attachDoubleTapToReset();
    bool resetsOnDoubleTap() const { return m_resetOnDoubleTap; }
    bool isTracking() const { return m_tracking; }

    void setFrame(const QRectF& frame);
    QRectF trackRectForBounds(const QRectF& bounds) const;
    // The thumb's rectangle widened by 10 points on each side.
    QRectF thumbRect() const;
    // Where a press starts dragging (thumb, or everywhere, plus the extended area).
    QRectF touchRect() const;

signals:
    void valueChanged(float value);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void init(bool textLeft);
    void layoutCaption();
    void press(const QPointF& pos);
    float valueForX(double x) const;
    QRectF systemThumbRect() const;
    void showNumberLabel();
    void placeNumberLabel();
    void hideNumberLabel();
    void refreshNumber();

    float m_min = 0, m_max = 1, m_value = 0;
    QString m_text;
    bool m_textLeft = false;
    bool m_extendTouchArea = true;
    bool m_startAnywhere = false;
    bool m_resetOnDoubleTap = false;
    bool m_tracking = false;
    double m_grabOffset = 0;
    BaseLabel* m_textLabel = nullptr;
    OutlineLabel* m_numberLabel = nullptr;
    // Own click counting: clicks within the double-click interval and a few points
    // of each other count up.
    QElapsedTimer m_lastClick;
    QPointF m_lastClickPos;
    int m_clicks = 0;
    quint64 m_fadeGeneration = 0;
};

} // namespace inkora
