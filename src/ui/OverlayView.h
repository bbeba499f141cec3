#pragma once
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QWidget>

namespace inkora {

// The overlay host laid over the root screen's view: one current view, which
// takes the presses inside it; a press anywhere else closes it and goes on to
// the screens below.
class OverlayView : public QWidget {
    Q_OBJECT
public:
    explicit OverlayView(QWidget* parent = nullptr);
    QWidget* currentView() const { return m_current; }
    void addCurrentView(QWidget* view, bool animated);
    void removeCurrentViewAnimated(bool animated);
    // The view a press at `p` (in this view's coordinates) goes to: the current
    // view inside its frame; elsewhere none (and the current view is closed).
    QWidget* hitTest(const QPointF& p);
    // Lays the host over `host` (null: takes it off) and keeps it that size.
    void attachTo(QWidget* host);

private:
    void updatePassThrough();
    QPointer<QWidget> m_current;
    QObject* m_follower = nullptr;
};

} // namespace inkora
