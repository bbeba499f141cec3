#pragma once
#include <QColor>
#include <QList>
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>

namespace inkora::platform {

class ViewController;
class OverlayLayer;

// The program's window: shows its root screen and, above it, the layers of
// presented screens, popovers, alerts and action sheets (all inside the window,
// never separate OS windows).
class Window : public QMainWindow {
    Q_OBJECT
public:
    explicit Window(QWidget* parent = nullptr);
    ~Window() override;

    // The first window made, unless another was made main.
    static Window* mainWindow();
    static void setMainWindow(Window* w);
    // The window a view is shown in (null when none).
    static Window* windowOf(const QWidget* w);

    void setRootViewController(std::shared_ptr<ViewController> vc);
    std::shared_ptr<ViewController> rootViewController() const { return m_root; }

    // The area screens and layers live in (the central widget).
    QWidget* host() const { return m_host; }

    // Layers, bottom first. A layer covers the host and is kept sized with it.
    void addOverlay(OverlayLayer* layer);
    // Places a layer over the host at the host's size without showing it, so
    // that what it holds is laid out at its final size before it appears.
    void fitOverlay(OverlayLayer* layer);
    void removeOverlay(OverlayLayer* layer);
    QList<OverlayLayer*> overlays() const;

    // Lays the root view and every layer out again (after a resize).
    void layoutHost();
    // Escape on the front-most layer shown (a sheet, popover or alert closes as
    // its Cancel would); false when no layer is shown.
    bool escapeFrontLayer();

signals:
    void closing();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    QWidget* m_host;
    std::shared_ptr<ViewController> m_root;
    QList<QPointer<OverlayLayer>> m_overlays;
};

// A layer over the whole window host: an optional dimming backdrop and one
// content widget placed by `layoutContent`. Presses outside the content go to
// `outsidePressed` (popovers close on them); Escape goes to `escapePressed`.
class OverlayLayer : public QWidget {
    Q_OBJECT
public:
    explicit OverlayLayer(QWidget* parent = nullptr);
    ~OverlayLayer() override;

    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }
    void setDimColor(const QColor& c) { m_dim = c; update(); }
    QColor dimColor() const { return m_dim; }
    // When false, presses outside the content fall through to what is below.
    void setCatchesOutsidePresses(bool on);

    std::function<void(OverlayLayer&)> layoutContent;
    std::function<void()> outsidePressed;
    std::function<void()> escapePressed;

    void relayout();
    // Fades the layer in or out over `duration` (at once when not animated).
    void fade(bool in, bool animated, std::function<void()> done, double duration = 0.25);
    // Takes the layer off the window now and deletes it once control returns
    // to the event loop (it may be handling the press that closed it).
    void retire();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    QPointer<QWidget> m_content;
    QColor m_dim = Qt::transparent;
};

} // namespace inkora::platform
