#pragma once
#include "platform/uikit/GestureRecognizer.h"

#include <QPointF>

#include <vector>

namespace inkora {

// Follows one finger, mouse or pen and begins a stroke only once the touch has moved
// `threshold` window points from where it went down (16 on a phone, 12 elsewhere); a
// stylus begins at its first move. The points passed before it began are kept
// (preTouchPoints, in the view's coordinates, oldest first), so the stroke still
// starts where the touch went down. A second touch before it began makes it fail.
class DrawGestureRecognizer : public platform::GestureRecognizer {
    Q_OBJECT
public:
    explicit DrawGestureRecognizer(Action action = {});

    void reset() override;
    // The touch to follow among `touches` (nullptr when none).
    platform::TouchPtr getTouchFromSet(const platform::TouchSet& touches) const;
    void touchesBegan(const platform::TouchSet& touches) override;
    void touchesMoved(const platform::TouchSet& touches) override;
    void touchesEnded(const platform::TouchSet& touches) override;
    void touchesCancelled(const platform::TouchSet& touches) override;

    // While executing, the followed touch's location; otherwise (0, 0).
    QPointF locationInView(const QWidget* view) const override;
    // The followed touch's location (a location, not a distance).
    QPointF translationInView(const QWidget* view) const;

    const std::vector<QPointF>& preTouchPoints() const { return m_preTouchPoints; }
    bool isStylus() const { return m_isStylus; }
    double stylusPressure() const { return m_stylusPressure; }
    int maximumNumberOfTouches() const { return m_maximumNumberOfTouches; }
    void setMaximumNumberOfTouches(int n) { m_maximumNumberOfTouches = n; }
    double threshold() const { return m_threshold; }
    bool executing() const { return m_executing; }
    QPointF startPoint() const { return m_startPoint; }
    const platform::TouchPtr& currentTouch() const { return m_currentTouch; }

private:
    void refreshStylus(const platform::TouchPtr& touch);

    QPointF m_startPoint;
    platform::TouchPtr m_currentTouch;
    bool m_executing = false;
    double m_threshold = 12;
    bool m_isStylus = false;
    int m_maximumNumberOfTouches = 1;
    std::vector<QPointF> m_preTouchPoints;
    double m_stylusPressure = 1.0;
};

// A tap recogniser that also tells whether the tapping touch was a pen, and its
// pressure, read from the current stylus handler when the tap ends.
class DrawTapGestureRecognizer : public platform::TapGestureRecognizer {
    Q_OBJECT
public:
    using platform::TapGestureRecognizer::TapGestureRecognizer;
    void touchesEnded(const platform::TouchSet& touches) override;
    bool isStylus() const { return m_isStylus; }
    double stylusPressure() const { return m_stylusPressure; }

private:
    bool m_isStylus = false;
    double m_stylusPressure = 1.0;
};

} // namespace inkora
