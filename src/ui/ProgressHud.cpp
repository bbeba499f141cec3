/*
 * Lays a busy box over a host widget and decides when it may appear and go. A show request reaches
 * showNow at once or after the grace time; a hide request reaches hideNow at once or after the
 * rest of the minimum show time. The flags m_shown, m_finished and m_taskInProgress tell a delayed
 * step whether it still applies. Work goes to a queue, and its end is posted back to the main
 * thread as a hide. The delayed callbacks hold the HUD through a QPointer, because it can be
 * deleted while they wait.
 */
#include "ui/ProgressHud.h"

#include "platform/foundation/Dispatch.h"
#include "platform/uikit/Animation.h"
#include "platform/uikit/Window.h"
#include "platform/uikit/WidgetType.h"
#include "ui/HudColors.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace inkora {

using platform::Dispatch;

namespace {
constexpr double kFade = 0.3;
constexpr double kBox = 110;
} // namespace

namespace {

// On a program window the HUD lives among the window's layers, so that it can
// stand below the screens presented after it.
QWidget* layerHost(QWidget* host)
{
    if (auto* window = qobject_cast<platform::Window*>(host))
        return window->host();
    return host;
}

} // namespace

ProgressHud::ProgressHud(QWidget* host) : QWidget(layerHost(host)), m_host(layerHost(host))
{
    // Takes stock of the layers present now, so that showNow and escapeIsMine can tell later ones
    // apart. With a plain widget as host the list stays empty.
    if (auto* window = platform::Window::windowOf(m_host); window && m_host == window->host())
        for (platform::OverlayLayer* layer : window->overlays())
            m_layersBelow.append(layer);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    if (host) {
        setGeometry(host->rect());
        host->installEventFilter(this);
    }
    // Qualified because hide(bool) conceals the base overload. A child hidden explicitly also
    // stays hidden when its parent is shown, so the box waits for showNow.
    QWidget::hide();
    m_spinner = new QTimer(this);
    m_spinner->setInterval(80);
    connect(m_spinner, &QTimer::timeout, this, [this] {
        // The phase runs from 0 to 11; at 80 ms a step, one turn takes 960 ms.
        m_spinnerPhase = (m_spinnerPhase + 1) % 12;
        update();
    });
}

ProgressHud::~ProgressHud() = default;

void ProgressHud::setMode(Mode m)
{
    m_mode = m;
    update();
}

void ProgressHud::setLabelText(const QString& t)
{
    m_label = t;
    update();
}

void ProgressHud::setProgress(double p)
{
    // Widgets may be touched only on the main thread, so a call from elsewhere is posted there and
    // enters this method again. The HUD may be gone by then.
    if (!Dispatch::isMainThread()) {
        QPointer<ProgressHud> self(this);
        Dispatch::main([self, p] {
            if (self)
                self->setProgress(p);
        });
        return;
    }
    m_progress = std::clamp(p, 0.0, 1.0);
    update();
}

void ProgressHud::show(bool animated)
{
    // Kept in a member because the fade may start only after the grace time, when this call has
    // long returned.
    m_animated = animated;
    m_finished = false;
    if (m_graceTime > 0) {
        QPointer<ProgressHud> self(this);
        // With a grace time of 0.5 s and a task that ends after 0.2 s, hide has set m_finished by
        // the time this runs, and nothing appears. A caller that uses a grace time must have set
        // m_taskInProgress, since show does not set it.
        Dispatch::mainAfter(m_graceTime, [self] {
            if (self && self->m_taskInProgress && !self->m_finished && !self->m_shown)
                self->showNow();
        });
        return;
    }
    showNow();
}

void ProgressHud::showNow()
{
    // m_shown stays false here, so a later hide skips the minimum show time and the fade.
    if (!m_host) // no host view: nothing to show on, the work still runs
        return;
    m_shown = true;
    m_showStarted = Dispatch::now();
    if (m_host)
        setGeometry(m_host->rect());
    QWidget::show();
    raise();
    // A sheet or alert presented after the HUD was made waits for an answer:
    // the HUD never covers it.
    if (auto* window = platform::Window::windowOf(this); window && parentWidget() == window->host())
        for (platform::OverlayLayer* layer : window->overlays())
            if (!m_layersBelow.contains(layer)) {
                // raise has just put the HUD on top of its siblings; this moves it back under the
                // first layer that was not there at construction. Layers already known then stay
                // covered.
                stackUnder(layer);
                break;
            }
    m_spinner->start();
    if (m_animated && !platform::Animation::isImmediate()) {
        auto* effect = new QGraphicsOpacityEffect(this);
        effect->setOpacity(0);
        setGraphicsEffect(effect);
        QPointer<ProgressHud> self(this);
        platform::Animation::animateValue(
            kFade, 0, 1,
            [self](double a) {
                // The effect is looked up at each step and not captured, because setGraphicsEffect
                // deletes the effect it replaces.
                if (self)
                    if (auto* e = qobject_cast<QGraphicsOpacityEffect*>(self->graphicsEffect()))
                        e->setOpacity(a);
            },
            [self](bool) {
                if (self)
                    self->setGraphicsEffect(nullptr);
            });
    }
}

void ProgressHud::hide(bool animated)
{
    m_animated = animated;
    // Either flag is enough to stop a show that is still waiting for its grace time.
    m_taskInProgress = false;
    m_finished = true;
    // hideNow still has to run for a HUD that never appeared: it sends wasHidden and removes the
    // HUD if that was asked for.
    if (!m_shown) { // still in its grace time: never shown at all
        hideNow();
        return;
    }
    const double shownFor = Dispatch::now() - m_showStarted;
    // With a minimum of 0.33 s and a box up for 0.10 s, the hide waits another 0.23 s.
    if (m_minShowTime > 0 && shownFor < m_minShowTime) {
        QPointer<ProgressHud> self(this);
        Dispatch::mainAfter(m_minShowTime - shownFor, [self] {
            if (self)
                self->hideNow();
        });
        return;
    }
    hideNow();
}

void ProgressHud::hideNow()
{
    QPointer<ProgressHud> self(this);
    // The common end of both paths, run at once or when the fade is over. m_shown is cleared
    // before the signal, so a slot that asks isShowing gets false.
    auto done = [self] {
        if (!self)
            return;
        self->m_shown = false;
        self->m_spinner->stop();
        self->setGraphicsEffect(nullptr);
        self->QWidget::hide();
        emit self->wasHidden();
        if (self->m_removeOnHide) {
            // Detached from the host at once but deleted only from the event loop, since this can
            // run inside a call on the HUD itself. A raw pointer to the HUD is not valid after
            // that.
            self->setParent(nullptr);
            self->deleteLater();
        }
    };
    if (m_shown && m_animated && !platform::Animation::isImmediate()) {
        auto* effect = new QGraphicsOpacityEffect(this);
        effect->setOpacity(1);
        setGraphicsEffect(effect);
        platform::Animation::animateValue(
            kFade, 1, 0,
            [self](double a) {
                if (self)
                    if (auto* e = qobject_cast<QGraphicsOpacityEffect*>(self->graphicsEffect()))
                        e->setOpacity(a);
            },
            [done](bool) { done(); });
        return;
    }
    done();
}

void ProgressHud::showWhileExecuting(std::function<void()> work, bool animated, Queue queue)
{
    // Set before show, because the grace time check gives up on a HUD with no task in progress.
    m_taskInProgress = true;
    show(animated);
    if (!queue)
        queue = [](std::function<void()> t) { Dispatch::global(std::move(t)); };
    QPointer<ProgressHud> self(this);
    // The queue's thread only carries the pointer along; it is tested on the main thread. The work
    // therefore runs to its end even when the HUD is deleted meanwhile, and empty work leads
    // straight to the hide.
    queue([self, work = std::move(work), animated] {
        if (work)
            work();
        Dispatch::main([self, animated] {
            if (self)
                self->hide(animated);
        });
    });
}

void ProgressHud::setEscapeAction(std::function<void()> action)
{
    const bool had = bool(m_escapeAction);
    m_escapeAction = std::move(action);
    // The filter sits on the application because key events go to the focused widget, not to the
    // HUD. It is added or removed only when the action changes between empty and set; replacing
    // one action with another leaves it in place.
    if (m_escapeAction && !had)
        qApp->installEventFilter(this);
    else if (!m_escapeAction && had)
        qApp->removeEventFilter(this);
}

bool ProgressHud::escapeIsMine(QObject* receiver) const
{
    // The application filter sees events for objects that are not widgets too, so this test must
    // come before the cast below.
    if (!m_escapeAction || !isShowing() || !platform::isWidgetObject(receiver))
        return false;
    auto* widget = static_cast<QWidget*>(receiver);
    if (widget->window() != window())
        return false;
    // A sheet or alert presented after the HUD answers its own Escape.
    if (auto* w = platform::Window::windowOf(this); w && parentWidget() == w->host())
        for (platform::OverlayLayer* layer : w->overlays())
            if (layer->isVisible() && !m_layersBelow.contains(layer))
                return false;
    return true;
}

bool ProgressHud::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(e);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier && escapeIsMine(watched)) {
            // Claimed before any shortcut can take it; the press runs the cancel.
            e->accept();
            // Accepting the ShortcutOverride makes Qt deliver the key as a normal press instead of
            // a shortcut. Only the press that follows runs the action, so it runs once.
            if (e->type() == QEvent::KeyPress) {
                // The copy keeps the function alive if the HUD goes away while it runs. Nothing
                // after the call may touch a member.
                auto action = m_escapeAction; // may delete the HUD
                action();
            }
            return true;
        }
    }
    // The HUD keeps covering its host as the host changes size.
    if (watched == m_host && e->type() == QEvent::Resize)
        setGeometry(m_host->rect());
    return QWidget::eventFilter(watched, e);
}

QRectF ProgressHud::boxRect() const
{
    const QFontMetricsF fm(font());
    const double labelWidth = m_label.isEmpty() ? 0 : fm.horizontalAdvance(m_label) + 32;
    // The label widens the box, but the box keeps 20 on either side of the HUD and is never
    // narrower than kBox. A label 150 wide asks for 182; in a HUD 200 wide the limit is 160, so
    // the box is 160 wide.
    const double w = std::min(std::max(kBox, labelWidth), std::max(kBox, width() - 40.0));
    const double h = m_label.isEmpty() ? kBox : kBox + fm.height() + 4;
    return QRectF((width() - w) / 2, (height() - h) / 2, w, h);
}

void ProgressHud::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = boxRect();
    p.setPen(Qt::NoPen);
    p.setBrush(hud::boxColor());
    p.drawRoundedRect(box, 10, 10);
    // The centre of the top kBox square, not of the whole box, so the spinner keeps its place in
    // the box when a label makes it taller.
    const QPointF c(box.center().x(), box.top() + kBox / 2);
    if (m_mode == Mode::Determinate) {
        const QRectF ring(c.x() - 18, c.y() - 18, 36, 36);
        p.setPen(QPen(hud::trackColor(), 3));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(ring);
        p.setPen(QPen(hud::textColor(), 3, Qt::SolidLine, Qt::FlatCap));
        // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock. The
        // start is thus at twelve, and the negative span runs clockwise: progress 0.25 gives
        // -1440, a quarter turn.
        p.drawArc(ring, 90 * 16, -int(std::lround(m_progress * 360 * 16)));
    } else {
        for (int i = 0; i < 12; ++i) {
            const double a = (i * 30.0 - 90) * M_PI / 180;
            QColor col = hud::textColor();
            // The brightest bar is the one just behind the phase: at phase 0 bar 11 has alpha 1
            // and bar 0 has 0.25, and at phase 1 bar 0 is the bright one. Adding 12 keeps the
            // remainder from going negative.
            col.setAlphaF(0.25 + 0.75 * (((i - m_spinnerPhase + 12) % 12) / 11.0));
            p.setPen(QPen(col, 3, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(c + QPointF(std::cos(a), std::sin(a)) * 9, c + QPointF(std::cos(a), std::sin(a)) * 18);
        }
    }
    if (!m_label.isEmpty()) {
        p.setPen(hud::textColor());
        // The text starts 8 above the lower edge of the spinner's square, which leaves it the font
        // height plus 12.
        p.drawText(QRectF(box.left() + 8, box.top() + kBox - 8, box.width() - 16, box.bottom() - (box.top() + kBox - 8)),
                   Qt::AlignHCenter | Qt::AlignTop, m_label);
    }
}

} // namespace inkora
