#pragma once
// A 3 × 3 nudge pad: eight arrow buttons around a centre picture. A tap on an arrow
// reports one step (dx, dy) of −1, 0 or 1; holding it past the long-press delay
// repeats the step every 0.025 s until released.
#include <QWidget>

#include <functional>

class QPushButton;

namespace inkora {

class NineArrowView : public QWidget {
    Q_OBJECT
public:
    explicit NineArrowView(const QRectF& frame, QWidget* parent = nullptr);

    std::function<void(NineArrowView&, double dx, double dy)> block;

    // The step of a button tag t = 3·column + row.
    static QPointF stepForTag(int tag) { return QPointF(tag / 3 - 1, tag % 3 - 1); }
    // The angle (degrees, clockwise on screen) the up-left arrow picture is turned by.
    static double angleForTag(int tag);
    QPushButton* buttonWithTag(int tag) const;
    void arrowButtonTapped(int tag);
    // Long press: repeats while `held` answers true.
    void startRepeating(int tag);
    void stopRepeating();
    bool isRepeating() const { return m_repeatTag >= 0; }

    static constexpr double kRepeatInterval = 0.025;
    static constexpr double kLongPressDelay = 0.5;

private:
    void createArrows();
    void repeatLoop(unsigned generation);
    int m_repeatTag = -1;
    unsigned m_generation = 0;
};

} // namespace inkora
