#pragma once
// Turning about a view's centre with one finger (or the mouse): the rotation is the
// angle of the finger about the centre since it started moving, in radians.
#include "platform/uikit/GestureRecognizer.h"

#include <QPointer>

namespace inkora {

class OneFingerRotationGestureRecognizer : public platform::GestureRecognizer {
    Q_OBJECT
public:
    using platform::GestureRecognizer::GestureRecognizer;
    double rotation() const { return m_rotation; }
    void setRotation(double r) { m_rotation = r; }
    QWidget* rotatingView() const { return m_rotatingView; }
    // The centre the finger turns about, in the rotating view's parent's coordinates.
    std::function<QPointF()> rotatingCenter;
    void setRotatingView(QWidget* v) { m_rotatingView = v; }

    void touchesBegan(const platform::TouchSet& touches) override;
    void touchesMoved(const platform::TouchSet& touches) override;
    void touchesEnded(const platform::TouchSet& touches) override;
    void touchesCancelled(const platform::TouchSet& touches) override;
    void reset() override;

private:
    QPointer<QWidget> m_rotatingView;
    double m_rotation = 0;
    QPointF m_start, m_centre;
    float m_startAngle = 0;
};

} // namespace inkora
