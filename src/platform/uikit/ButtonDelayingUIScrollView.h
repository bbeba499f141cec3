#pragma once
#include "platform/uikit/Animation.h"

#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QWidget>

#include <functional>

namespace inkora {

// A horizontally paging scroll view. Presses on its cells' buttons highlight at
// once; a drag that starts on a button cancels the press and scrolls the page.
class ButtonDelayingUIScrollView : public QWidget {
    Q_OBJECT
public:
    explicit ButtonDelayingUIScrollView(QWidget* parent = nullptr);

    // Holds the cells; moved to show the content offset.
    QWidget* contentWidget() const { return m_content; }
    QSizeF contentSize() const { return m_contentSize; }
    void setContentSize(const QSizeF& size);
    QPointF contentOffset() const { return m_offset; }
    void setContentOffset(const QPointF& offset, bool animated = false);
    bool isPagingEnabled() const { return m_paging; }
    void setPagingEnabled(bool on) { m_paging = on; }

    // Follow presses on this widget tree (a cell) for dragging.
    void watch(QWidget* tree);
    // The press in progress was taken over (a drag or a long press): the
    // button under it is released without a click.
    void cancelPress();

    // Called when a scroll comes to rest on a page.
    std::function<void()> didEndDecelerating;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void applyOffset();
    void beginDrag(const QPointF& globalPos);
    void dragTo(const QPointF& globalPos);
    void endDrag(const QPointF& globalPos);
    void settle(double targetX);
    double maxOffsetX() const;

    QWidget* m_content;
    QSizeF m_contentSize;
    QPointF m_offset;
    bool m_paging = true;
    platform::Animation::Handle m_animation;
    // the press being followed
    bool m_pressed = false;
    bool m_dragging = false;
    QPointer<QWidget> m_pressTarget;
    QPointF m_pressGlobal;
    double m_pressOffsetX = 0;
    QPointF m_lastGlobal;
    double m_velocity = 0;
    double m_lastMoveTime = 0;
    double m_wheelAccumulated = 0;
};

} // namespace inkora
