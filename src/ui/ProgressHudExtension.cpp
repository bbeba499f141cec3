/*
 * Creates HUDs with common settings and puts a cancel image on them when asked. The short
 * showHUDAnimated forms all lead to the full one, which picks a host, configures the HUD, runs the
 * set-up step and then starts the work or just shows the box. The cancel image is a child of the
 * HUD, so it is deleted with it, and it follows the box by watching the HUD's events. The
 * registered root view is shared by the whole program.
 */
#include "ui/ProgressHudExtension.h"

#include "platform/foundation/Dispatch.h"
#include "platform/uikit/Window.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>

#include <cmath>

namespace inkora {

namespace {

// The QPointer turns null when the registered view is deleted, and defaultHostView then falls back
// to the main window.
QPointer<QWidget>& hudRootView()
{
    static QPointer<QWidget> v;
    return v;
}

// The cancel image: a press and release on it runs the action. It sits on the top
// right corner of the HUD's box, where it reads as the box's own close button: in
// the window's corner it would lie over the toolbar's first button.
class CancelImage : public QLabel {
public:
    CancelImage(ProgressHud* hud, QPointer<QObject> target, std::function<void()> action)
        : QLabel(hud), m_hud(hud), m_target(std::move(target)), m_action(std::move(action))
    {
        setObjectName(QStringLiteral("hudCancelImage"));
        hud->installEventFilter(this);
        // Escape is the cancel image's press.
        QPointer<QObject> guard = m_target;
        // Captures copies and not the image itself, so the HUD's action does not depend on the
        // image's lifetime. It does nothing once the target is gone.
        hud->setEscapeAction([guard, action = m_action] {
            if (guard && action)
                action();
        });
    }
    void place()
    {
        if (!m_hud)
            return;
        const QRectF box = m_hud->boxRect();
        // Centres the image on the corner: for a box with right 300 and top 100, a 30 by 30 image
        // goes to 285, 85.
        const QPoint at(int(std::lround(box.right() - width() / 2.0)), int(std::lround(box.top() - height() / 2.0)));
        if (pos() != at)
            move(at);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // Qt sends the release to the widget that was pressed, even when the pointer has left it.
        // The test lets the user slide off the image to change their mind.
        if (rect().contains(e->position().toPoint()) && m_target && m_action)
            m_action();
    }
    // setLabelText raises no resize, only a repaint, so the Paint event is what moves the image
    // after a label change. The events are only observed and go on to the HUD.
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        // The box follows the HUD's size and its label.
        if (watched == m_hud && (e->type() == QEvent::Resize || e->type() == QEvent::Show || e->type() == QEvent::Paint))
            place();
        return QLabel::eventFilter(watched, e);
    }

private:
    QPointer<ProgressHud> m_hud;

private:
    QPointer<QObject> m_target;
    std::function<void()> m_action;
};

} // namespace

void ProgressHudExtension::setHudRootView(QWidget* view)
{
    hudRootView() = view;
}

QWidget* ProgressHudExtension::defaultHostView()
{
    if (hudRootView())
        return hudRootView();
    if (platform::Window* w = platform::Window::mainWindow())
        return w;
    const auto tops = QApplication::topLevelWidgets();
    for (QWidget* w : tops)
        if (w->isWindow() && w->isVisible())
            return w;
    return nullptr;
}

ProgressHud::Queue ProgressHudExtension::mainQueue()
{
    // Such work occupies the main thread, so the spinner stands still and the cancel image cannot
    // react until it returns.
    return [](std::function<void()> t) { platform::Dispatch::main(std::move(t)); };
}

ProgressHud* ProgressHudExtension::showHUDAnimated(bool animated)
{
    return showHUDAnimated(animated, {}, {}, 0, {}, nullptr);
}

ProgressHud* ProgressHudExtension::showHUDAnimated(bool animated, double graceTime)
{
    return showHUDAnimated(animated, {}, {}, graceTime, {}, nullptr);
}

ProgressHud* ProgressHudExtension::showHUDAnimated(bool animated, WorkBlock work, double graceTime)
{
    return showHUDAnimated(animated, {}, std::move(work), graceTime, {}, nullptr);
}

ProgressHud* ProgressHudExtension::showHUDAnimated(bool animated, WorkBlock work, ProgressHud::Queue queue)
{
    return showHUDAnimated(animated, {}, std::move(work), 0, std::move(queue), nullptr);
}

ProgressHud* ProgressHudExtension::showHUDAnimated(bool animated, SetupBlock setup, WorkBlock work,
                                                   ProgressHud::Queue queue)
{
    return showHUDAnimated(animated, std::move(setup), std::move(work), 0, std::move(queue), nullptr);
}

ProgressHud* ProgressHudExtension::showHUDAnimated(bool animated, SetupBlock setup, WorkBlock work, double graceTime,
                                                   ProgressHud::Queue queue, QWidget* toView)
{
    QWidget* host = toView ? toView : defaultHostView();
    auto* hud = new ProgressHud(host);
    hud->setGraceTime(graceTime);
    // The HUD deletes itself after hiding, so a caller that keeps the returned pointer should hold
    // it in a QPointer.
    hud->setRemoveFromSuperViewOnHide(true);
    // Needed for the plain show below: after a grace time the box appears only if a task is in
    // progress.
    hud->setTaskInProgress(true);
    hud->setMinShowTime(kMinShowTime);
    hud->raise();
    // Runs after the defaults and before the show, so it can override them, the grace time
    // included.
    if (setup)
        setup(*hud);
    // The work runs even when no host was found; only the box is missing then. With neither work
    // nor host the HUD is returned unshown.
    if (work)
        hud->showWhileExecuting(std::move(work), animated, std::move(queue));
    else if (host)
        hud->show(animated);
    return hud;
}

void ProgressHudExtension::makeHUDProgress(ProgressHud* hud, QObject* cancelTarget, std::function<void()> cancelAction,
                                           const QString& text, const QImage& image)
{
    if (!hud)
        return;
    hud->setMode(ProgressHud::Mode::Determinate);
    hud->setLabelText(text);
    // Mode and label are already set, so the ring shows even if the cancel parts are incomplete
    // and no image is added.
    makeHUDCancellable(hud, cancelTarget, std::move(cancelAction), image);
}

void ProgressHudExtension::makeHUDCancellable(ProgressHud* hud, QObject* cancelTarget,
                                              std::function<void()> cancelAction, const QImage& image)
{
    // If one part is missing the HUD gets neither the image nor the Escape action.
    if (!hud || !cancelTarget || !cancelAction || image.isNull())
        return;
    auto* view = new CancelImage(hud, QPointer<QObject>(cancelTarget), std::move(cancelAction));
    view->setPixmap(QPixmap::fromImage(image));
    view->resize(image.size());
    // After the resize, because the position depends on the image's size.
    view->place();
    view->show();
}

} // namespace inkora
