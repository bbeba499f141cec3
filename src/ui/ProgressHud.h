#pragma once
#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

namespace inkora {

// The progress HUD: a dark box in the middle of its host view with a spinner
// or a progress ring and an optional label, laid over the whole host while a
// task runs. A grace time keeps it hidden for tasks that end quickly; once
// shown it stays at least the minimum show time. Every delay runs through
// platform::Dispatch::mainAfter. Main thread only, except where noted.
class ProgressHud : public QWidget {
    Q_OBJECT
public:
    enum class Mode { Indeterminate = 0, Determinate = 1 };
    // Where work runs: a function that runs a task (Dispatch::global, Dispatch::main, a queue).
    using Queue = std::function<void(std::function<void()>)>;

    // Made to cover `host` (a child of it, not yet shown); on a program window,
    // a child of its layer host.
    explicit ProgressHud(QWidget* host);
    ~ProgressHud() override;

    double graceTime() const { return m_graceTime; }
    void setGraceTime(double s) { m_graceTime = s; }
    double minShowTime() const { return m_minShowTime; }
    void setMinShowTime(double s) { m_minShowTime = s; }
    bool removeFromSuperViewOnHide() const { return m_removeOnHide; }
    void setRemoveFromSuperViewOnHide(bool on) { m_removeOnHide = on; }
    bool taskInProgress() const { return m_taskInProgress; }
    void setTaskInProgress(bool on) { m_taskInProgress = on; }
    Mode mode() const { return m_mode; }
    void setMode(Mode m);
    QString labelText() const { return m_label; }
    void setLabelText(const QString& t);
    double progress() const { return m_progress; }
    // Any thread: the ring is redrawn on the main thread.
    void setProgress(double p);

    // Shows the HUD (after the grace time, when the task still runs then).
    void show(bool animated);
    // Hides it, once it has been up for the minimum show time.
    void hide(bool animated);
    // Shows the HUD while `work` runs on `queue` (default: the shared pool);
    // hides it when the work returns.
    void showWhileExecuting(std::function<void()> work, bool animated, Queue queue = {});

    // What Escape does while the box is on screen and nothing presented after
    // the HUD stands over it (the HUD's cancel); empty: Escape is not the HUD's.
    void setEscapeAction(std::function<void()> action);

    // Whether the box is on screen now.
    bool isShowing() const { return m_shown && isVisible(); }
    // The box in the HUD's coordinates.
    QRectF boxRect() const;

signals:
    void wasHidden();

protected:
    void paintEvent(QPaintEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void showNow();
    void hideNow();

    QPointer<QWidget> m_host;
    // The window's layers when the HUD was made: it covers these, never later ones.
    QList<QPointer<QWidget>> m_layersBelow;
    double m_graceTime = 0;
    double m_minShowTime = 0;
    bool m_removeOnHide = false;
    bool m_taskInProgress = false;
    Mode m_mode = Mode::Indeterminate;
    QString m_label;
    double m_progress = 0;
    bool m_animated = false;
    bool escapeIsMine(QObject* receiver) const;

    std::function<void()> m_escapeAction;
    bool m_shown = false;
    bool m_finished = false;
    double m_showStarted = 0;
    int m_spinnerPhase = 0;
    class QTimer* m_spinner = nullptr;
};

} // namespace inkora
