#pragma once
#include "ui/ProgressHud.h"

#include <QImage>
#include <QObject>

#include <functional>

namespace inkora {

// The one way screens show a progress HUD: the same settings everywhere
// (covering the host, removed when hidden, minimum show time 0.33 s), an
// optional set-up step, optional work on a queue while it shows, and the
// progress display with a cancel image. Main thread only.
class ProgressHudExtension {
public:
    using SetupBlock = std::function<void(ProgressHud& hud)>;
    using WorkBlock = std::function<void()>;
    static constexpr double kMinShowTime = 0.33;

    static ProgressHud* showHUDAnimated(bool animated);
    static ProgressHud* showHUDAnimated(bool animated, double graceTime);
    static ProgressHud* showHUDAnimated(bool animated, WorkBlock work, double graceTime = 0);
    static ProgressHud* showHUDAnimated(bool animated, WorkBlock work, ProgressHud::Queue queue);
    static ProgressHud* showHUDAnimated(bool animated, SetupBlock setup, WorkBlock work,
                                        ProgressHud::Queue queue = {});
    // The full form. A null view means the default host view.
    static ProgressHud* showHUDAnimated(bool animated, SetupBlock setup, WorkBlock work, double graceTime,
                                        ProgressHud::Queue queue, QWidget* toView);

    // A determinate ring with the label `text`, then the cancel image.
    static void makeHUDProgress(ProgressHud* hud, QObject* cancelTarget, std::function<void()> cancelAction,
                                const QString& text, const QImage& image);
    // Only with a target, an action and an image: a tappable image at 4, 4
    // that runs the action while the target lives.
    static void makeHUDCancellable(ProgressHud* hud, QObject* cancelTarget, std::function<void()> cancelAction,
                                   const QImage& image);

    // The host of HUDs shown without one: this view when registered (the
    // photo-editing program registers its root view), else the main window.
    static void setHudRootView(QWidget* view);
    static QWidget* defaultHostView();

    // The main queue, for work that must run on the main thread.
    static ProgressHud::Queue mainQueue();
};

} // namespace inkora
