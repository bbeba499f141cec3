/*
 * Keeps a root screen and a stack of overlay layers inside one host widget, sized together. Layers
 * join the stack through addOverlay() and leave it through removeOverlay(), which retire() and the
 * layer's destructor both call. A resize of the host passes through the event filter to
 * layoutHost(), which sizes the root view and the layers. Showing and hiding the window drives the
 * root controller's appearance transitions. Escape travels from whichever layer has the focus to
 * the window, which hands it to the top visible layer.
 */
#include "platform/uikit/Window.h"

#include "platform/uikit/Animation.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/ViewHelpers.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace inkora::platform {

namespace {
QPointer<Window>& mainWindowRef()
{
    // A QPointer, so it turns null when the main window is destroyed and the next Window
    // constructed takes the role.
    static QPointer<Window> w;
    return w;
}
} // namespace

Window::Window(QWidget* parent) : QMainWindow(parent), m_host(new QWidget(this))
{
    m_host->setObjectName(QStringLiteral("inkoraWindowHost"));
    setCentralWidget(m_host);
    // QMainWindow's own layout resizes the central widget, so the host is watched directly rather
    // than the window's resize.
    m_host->installEventFilter(this);
    if (!mainWindowRef())
        mainWindowRef() = this;
}

Window::~Window()
{
    // Detaching comes before the delete: a layer without a parent finds no Window in its
    // destructor and so does not call removeOverlay(), which would change m_overlays during this
    // loop.
    for (auto& l : m_overlays)
        if (l)
            l->setParent(nullptr), delete l.data();
    // The view leaves the host before the controller is released; otherwise it would still be a
    // child when the host deletes its children.
    if (m_root) {
        if (QWidget* v = m_root->viewIfLoaded())
            v->setParent(nullptr);
        m_root.reset();
    }
}

Window* Window::mainWindow()
{
    return mainWindowRef();
}

void Window::setMainWindow(Window* w)
{
    mainWindowRef() = w;
}

Window* Window::windowOf(const QWidget* w)
{
    if (!w)
        return nullptr;
    return qobject_cast<Window*>(w->window());
}

void Window::setRootViewController(std::shared_ptr<ViewController> vc)
{
    if (vc == m_root)
        return;
    // `old` keeps the previous controller alive through its disappearance callbacks. Meanwhile
    // m_root is empty, so rootViewController() answers null.
    auto old = std::move(m_root);
    if (old) {
        if (isVisible())
            old->beginAppearanceTransition(false, false);
        if (QWidget* v = old->viewIfLoaded()) {
            v->hide();
            v->setParent(nullptr);
        }
        if (isVisible())
            old->endAppearanceTransition();
    }
    m_root = std::move(vc);
    if (!m_root)
        return;
    QWidget* v = m_root->view();
    v->setParent(m_host);
    // Keeps the root view beneath layers that are already open.
    v->lower();
    // The size is set before the transition begins, so the appearing screen already has its final
    // geometry. In a hidden window the transition is left to showEvent().
    layoutHost();
    if (isVisible())
        m_root->beginAppearanceTransition(true, false);
    // Needed because setParent() hides a widget.
    v->show();
    if (isVisible())
        m_root->endAppearanceTransition();
}

void Window::addOverlay(OverlayLayer* layer)
{
    if (!layer)
        return;
    fitOverlay(layer);
    m_overlays.append(layer);
    layer->show();
    layer->raise();
}

void Window::fitOverlay(OverlayLayer* layer)
{
    if (!layer)
        return;
    // Reparented only when necessary, since setParent() would hide a layer that is already shown.
    if (layer->parentWidget() != m_host)
        layer->setParent(m_host);
    layer->setGeometry(m_host->rect());
    layer->relayout();
}

void Window::removeOverlay(OverlayLayer* layer)
{
    m_overlays.removeAll(layer);
    // Also drops the entries of layers that were deleted meanwhile. Removing a layer that is not
    // listed does no harm, so retire() and the later destructor can both come here.
    m_overlays.removeAll(nullptr);
}

QList<OverlayLayer*> Window::overlays() const
{
    QList<OverlayLayer*> out;
    for (const auto& l : m_overlays)
        if (l)
            out.append(l);
    return out;
}

bool Window::escapeFrontLayer()
{
    // Works on a copy, as the handler may change m_overlays. With layer A shown and a hidden B
    // above it, B is skipped and A gets the Escape. A visible layer without a handler still uses
    // up the key.
    const QList<OverlayLayer*> layers = overlays();
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
        OverlayLayer* layer = *it;
        if (!layer->isVisible())
            continue;
        if (auto fn = layer->escapePressed) // may delete the layer
            fn();
        return true;
    }
    return false;
}

void Window::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape && escapeFrontLayer())
        return;
    QMainWindow::keyPressEvent(e);
}

void Window::layoutHost()
{
    if (m_root)
        if (QWidget* v = m_root->viewIfLoaded())
            v->setGeometry(m_host->rect());
    for (auto& l : m_overlays)
        if (l) {
            l->setGeometry(m_host->rect());
            // Called explicitly because setGeometry() sends no resize event when the size is
            // unchanged.
            l->relayout();
        }
}

bool Window::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_host && event->type() == QEvent::Resize)
        layoutHost();
    return QMainWindow::eventFilter(watched, event);
}

void Window::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    layoutHost();
    // Only a root that has disappeared is brought back; one set while the window was visible, or
    // kept through minimising, has appeared already.
    if (m_root && m_root->appearanceState() == ViewController::AppearanceState::Disappeared) {
        m_root->beginAppearanceTransition(true, false);
        m_root->endAppearanceTransition();
    }
}

void Window::hideEvent(QHideEvent* e)
{
    QMainWindow::hideEvent(e);
    if (e->spontaneous())
        return; // minimising: the screens stay where they are
    if (m_root && m_root->appearanceState() == ViewController::AppearanceState::Appeared) {
        m_root->beginAppearanceTransition(false, false);
        m_root->endAppearanceTransition();
    }
}

// --- OverlayLayer ---

OverlayLayer::OverlayLayer(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_NoSystemBackground);
}

OverlayLayer::~OverlayLayer()
{
    if (auto* w = Window::windowOf(this))
        w->removeOverlay(this);
}

void OverlayLayer::setContent(QWidget* content)
{
    m_content = content;
    if (content) {
        content->setParent(this);
        content->show();
    }
    relayout();
}

void OverlayLayer::setCatchesOutsidePresses(bool on)
{
    // An empty predicate removes the restriction. The other one reads the content's geometry at
    // each press, so it follows later layouts; without content the presses fall through.
    if (on)
        view::setPointInside(this, {});
    else
        view::setPointInside(this, [this](const QPointF& p) { return m_content && m_content->geometry().contains(p.toPoint()); });
}

void OverlayLayer::relayout()
{
    // The callback takes precedence and runs even when there is no content; without it the content
    // fills the layer.
    if (layoutContent)
        layoutContent(*this);
    else if (m_content)
        m_content->setGeometry(rect());
}

namespace {

// What a fading layer shows: a picture of the layer drawn at the fade's opacity.
// The layer itself steps aside meanwhile. An opacity effect on the layer would
// paint the layer's own effects (shadows, shaped bubbles) inside the effect's
// painter, which Qt cannot do ("A paint device can only be painted by one
// painter at a time"). The picture takes the presses of the short fade so that
// nothing below is touched through it.
class FadeSnapshot : public QWidget {
public:
    FadeSnapshot(QWidget* parent, QPixmap picture) : QWidget(parent), m_picture(std::move(picture)) {}
    void setOpacity(double v)
    {
        m_opacity = v;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setOpacity(m_opacity);
        p.drawPixmap(0, 0, m_picture);
    }
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override { e->accept(); }

private:
    QPixmap m_picture;
    double m_opacity = 0.0;
};

} // namespace

void OverlayLayer::fade(bool in, bool animated, std::function<void()> done, double duration)
{
    QWidget* host = parentWidget();
    if (!animated || Animation::isImmediate() || !host) {
        if (done)
            done();
        return;
    }
    // Laid out first, because grab() pictures the layer as it stands.
    relayout();
    const QRect place = geometry();
    QPointer<FadeSnapshot> snapshot = new FadeSnapshot(host, grab());
    snapshot->setGeometry(place);
    snapshot->setOpacity(in ? 0.0 : 1.0);
    snapshot->show();
    snapshot->raise();
    // Out of sight, but still shown, focused and sized: only its picture fades.
    move(place.topLeft() + QPoint(0, host->height() + place.height() + 100));
    QPointer<OverlayLayer> self(this);
    Animation::animateValue(
        duration, in ? 0.0 : 1.0, in ? 1.0 : 0.0,
        [snapshot](double v) {
            if (snapshot)
                snapshot->setOpacity(v);
        },
        [self, snapshot, place, done = std::move(done)](bool) {
            // The layer returns to its place before the picture goes, and `done` runs last because
            // it may retire the layer. The guards cover a layer or picture deleted during the
            // fade.
            if (self)
                self->move(place.topLeft());
            delete snapshot.data();
            if (done)
                done();
        });
}

void OverlayLayer::retire()
{
    // Leaves the stack at once, so an Escape before the deferred deletion goes to the next layer.
    // Clearing the callbacks releases what they captured and keeps late events from calling them;
    // a handler that is running survives because the callers invoke a copy.
    if (auto* w = Window::windowOf(this))
        w->removeOverlay(this);
    hide();
    layoutContent = nullptr;
    outsidePressed = nullptr;
    escapePressed = nullptr;
    deleteLater();
}

void OverlayLayer::paintEvent(QPaintEvent*)
{
    if (m_dim.alpha() == 0)
        return;
    QPainter p(this);
    p.fillRect(rect(), m_dim);
}

void OverlayLayer::mousePressEvent(QMouseEvent* e)
{
    // A press the content did not handle bubbles up to here; it is not an outside press.
    if (m_content && m_content->geometry().contains(e->position().toPoint()))
        return;
    e->accept();
    if (outsidePressed) {
        auto fn = outsidePressed; // may delete this layer
        fn();
    }
}

void OverlayLayer::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        // Escape is for the front-most layer, wherever the focus was left.
        Window* w = Window::windowOf(this);
        if (w && w->overlays().contains(this)) {
            w->escapeFrontLayer();
            return;
        }
        // Reached only by a layer that is not in a window's stack; it answers for itself.
        if (escapePressed) {
            auto fn = escapePressed;
            fn();
            return;
        }
    }
    QWidget::keyPressEvent(e);
}

void OverlayLayer::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    relayout();
}

} // namespace inkora::platform
