/*
 * Gives the feature helpers their common access to the settings, the canvas's scroll view and the
 * navigation view, plus two guarded flows: a confirmation before changes are dropped and a
 * download under a progress HUD. Every lookup starts from the controller passed at construction
 * and copes with it being null. Both flows may finish long after the call returns, so their
 * callbacks hold the helper through a QPointer and do nothing once it has gone.
 */
#include "shell/BaseHelper.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Strings.h"
#include "platform/uikit/NavigationController.h"
#include "services/ServiceRequest.h"
#include "settings/Theme.h"
#include "settings/UserSettings.h"
#include "shell/MainViewController.h"
#include "ui/ImageScrollView.h"
#include "ui/PopupManager.h"
#include "ui/ProgressHudExtension.h"

#include <QPointer>

#include <cmath>

namespace inkora {

namespace {

constexpr qint64 kThemeImageCancelHud = 48;

} // namespace

BaseHelper::BaseHelper(MainViewController* vc) : m_vc(vc) {}

BaseHelper::~BaseHelper()
{
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

UserSettings& BaseHelper::settings() const
{
    return UserSettings::sharedInstance();
}

ImageScrollView* BaseHelper::imageScrollView() const
{
    ZoomingScrollView* scroll = m_vc ? m_vc->scrollView() : nullptr;
    // The cast gives null when the scroll view holds some other widget, so callers have to check
    // the result.
    return scroll ? dynamic_cast<ImageScrollView*>(scroll->widget()) : nullptr;
}

double BaseHelper::currentFitScale(double fallback) const
{
    const ImageScrollView* scroll = imageScrollView();
    const double fit = scroll ? scroll->fitScale() : 0;
    // A NaN already fails the comparison with 0; isfinite is there for infinity. A fit of 0.4 is
    // returned as it is, while 0 or a missing scroll view gives the fallback.
    return fit > 0 && std::isfinite(fit) ? fit : fallback;
}

QWidget* BaseHelper::navigationView() const
{
    if (!m_vc)
        return nullptr;
    if (platform::NavigationController* nav = m_vc->navigationController())
        return nav->view();
    return m_vc->view();
}

void BaseHelper::askBeforeDiscarding(std::function<void()> discard)
{
    if (!settings().showConfirmationDialogs()) {
        // With confirmations off, discard has already run by the time this method returns;
        // otherwise it runs later or not at all.
        discard();
        return;
    }
    QPointer<BaseHelper> self(this);
    PopupManager::sharedInstance().showAlertWithConfirm(platform::localized(QStringLiteral("Text_CancelLoseChanges")),
                                                        [self, discard] {
                                                            if (self)
                                                                discard();
                                                        });
}

void BaseHelper::downloadUnderProgressHud(const std::shared_ptr<ServiceRequest>& request, double graceTime,
                                          std::function<void()> cancelTapped, std::function<void()> finished)
{
    QPointer<BaseHelper> self(this);
    ProgressHudExtension::showHUDAnimated(
        true,
        [self, request, cancelTapped](ProgressHud& hud) {
            // Stays a null image when the theme has no such picture; otherwise copy() detaches the
            // pixels from the theme's image.
            QImage cancel;
            if (platform::ImagePtr img = GetThemeImage(kThemeImageCancelHud))
                cancel = img->qimage().copy();
            ProgressHudExtension::makeHUDProgress(
                &hud, self.data(),
                [self, cancelTapped] {
                    if (self)
                        cancelTapped();
                },
                platform::localized(QStringLiteral("Downloading")), cancel);
            // Progress reaches the block on the main thread.
            QPointer<ProgressHud> weakHud(&hud);
            // The request can outlive the HUD, so progress that arrives late finds a null pointer
            // and is dropped.
            request->setProgressBlock([weakHud](const ServiceRequest::Ptr&, double p) {
                if (weakHud)
                    weakHud->setProgress(p);
            });
        },
        [self, request, finished] {
            // Blocks the worker until the request ends. Its outcome is not looked at here, so
            // finished also runs after a failed request and has to check the result itself.
            request->makeSynchronousRequest();
            platform::Dispatch::main([self, finished] {
                // The helper is tested only after the 0.1 second wait, since it may be destroyed
                // during it.
                platform::Dispatch::mainAfter(0.1, [self, finished] {
                    if (self)
                        finished();
                });
            });
        },
        graceTime, ProgressHud::Queue{}, nullptr);
}

} // namespace inkora
