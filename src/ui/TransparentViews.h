#pragma once
#include "platform/uikit/Bars.h"

#include <QImage>
#include <QWidget>

namespace inkora {

// A toolbar that draws nothing and, with a forced width, takes presses only
// on its leading part; presses beyond reach the views behind it.
class TransparentUIToolbar : public platform::Toolbar {
    Q_OBJECT
public:
    explicit TransparentUIToolbar(QWidget* parent = nullptr);
    void applyTranslucentBackground();
    double forceWidth() const { return m_forceWidth; }
    void setForceWidth(double w) { m_forceWidth = w; }
    bool pointInside(const QPointF& p) const;

private:
    double m_forceWidth = 0;
};

// A navigation bar that never takes a press outside its own bounds, so such
// presses reach the views below. (Widgets are only ever given presses inside
// their rectangle, so this is the standard bar with the test spelled out.)
class NoExtraHitTestNavigationBar : public platform::NavigationBar {
    Q_OBJECT
public:
    using platform::NavigationBar::NavigationBar;
    bool pointInside(const QPointF& p) const { return rect().contains(p.toPoint()); }
    // The view a press at `p` goes to: the bar (or its child) inside, none outside.
    QWidget* hitTest(const QPointF& p);
};

// A view that lets presses through wherever its rendered pixel is fully
// transparent, and otherwise takes them itself (never one of its children).
class TransparentHitTestContentView : public QWidget {
    Q_OBJECT
public:
    explicit TransparentHitTestContentView(QWidget* parent = nullptr);
    QWidget* hitTest(const QPointF& p);

protected:
    bool event(QEvent* e) override;
};

// An image view with the same pass-through rule.
class TransparentHitTestImageView : public QWidget {
    Q_OBJECT
public:
    explicit TransparentHitTestImageView(QWidget* parent = nullptr);
    void setImage(const QImage& image);
    QImage image() const { return m_image; }
    QWidget* hitTest(const QPointF& p);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QImage m_image;
};

} // namespace inkora
