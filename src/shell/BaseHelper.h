#pragma once
#include <QObject>

#include <functional>
#include <memory>

class QWidget;

namespace inkora {

class ImageScrollView;
class MainViewController;
class ServiceRequest;
class UserSettings;

// The base of the drawing screen's feature helpers. A helper is made once by
// the main view controller, which owns it, and keeps that controller in `vc`
// for as long as both live (the life of the program).
class BaseHelper : public QObject {
    Q_OBJECT
public:
    explicit BaseHelper(MainViewController* vc);
    ~BaseHelper() override;

    MainViewController* vc() const { return m_vc; }
    // Always the shared settings store.
    UserSettings& settings() const;

protected:
    // An editing mode's Cancel: runs `discard` at once, or, while confirmations are
    // on, after a Yes to "Text_CancelLoseChanges" (and only if this helper still
    // exists by then).
    void askBeforeDiscarding(std::function<void()> discard);
    // The canvas's zooming scroll view, when it is the image scroll view.
    ImageScrollView* imageScrollView() const;
    // The canvas's fit-to-screen zoom as the layout stands now (a side panel shown
    // since a mode started narrows the canvas); `fallback` when there is none.
    double currentFitScale(double fallback) const;
    // The view of the drawing screen's navigation controller (else the screen's
    // own): where the modes hang their overlays' long-tap menus.
    QWidget* navigationView() const;
    // Runs `request` on a worker under a "Downloading" progress HUD (shown after
    // `graceTime` seconds) whose ring follows the request's progress and whose cancel
    // image runs `cancelTapped`. `finished` runs on the main thread a moment after the
    // request ends; neither runs once this helper is gone.
    void downloadUnderProgressHud(const std::shared_ptr<ServiceRequest>& request, double graceTime,
                                  std::function<void()> cancelTapped, std::function<void()> finished);

private:
    MainViewController* m_vc;
};

} // namespace inkora
