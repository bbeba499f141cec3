#pragma once
// The backdrop behind the tool panel on a pad: a plain view that runs its block
// when a touch (a mouse press) ends on it and passes nothing on.
#include <QWidget>

#include <functional>

namespace inkora {

class DrawToolUIView : public QWidget {
    Q_OBJECT
public:
    using Block = std::function<void()>;

    explicit DrawToolUIView(QWidget* parent = nullptr);

    const Block& touchesEndedBlock() const { return m_touchesEnded; }
    void setTouchesEndedBlock(Block block) { m_touchesEnded = std::move(block); }
    // Runs after every size change (the panel keeps its place in the window).
    void setResizedBlock(Block block) { m_resized = std::move(block); }
    // The black of the dimming, 0 … 1.
    double dimAlpha() const { return m_alpha; }
    void setDimAlpha(double alpha);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    Block m_touchesEnded;
    Block m_resized;
    double m_alpha = 0;
};

} // namespace inkora
