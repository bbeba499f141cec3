/*
 * Tests the network and, when asked, raises an alert if it cannot be reached. A check refreshes
 * the reachability status and returns at once when it is good; otherwise it calls the presenter
 * set through setAlertPresenter, or queues the default alert on the main thread. The presenter
 * slot is shared between threads under its mutex.
 */
#include "ui/InternetRequired.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Strings.h"
#include "platform/net/Reachability.h"
#include "ui/PopupManager.h"

#include <QApplication>
#include <QCoreApplication>

#include <mutex>

namespace inkora {

namespace {

struct Presenter {
    std::mutex lock;
    InternetRequired::AlertPresenter presenter;
};

Presenter& presenter()
{
    // Never deleted, so the lock stays usable while other statics are destroyed at exit.
    static Presenter* p = new Presenter();
    return *p;
}

void defaultAlert(const QString& title, const QString& message, const QString& button)
{
    platform::Dispatch::main([title, message, button] {
        // Without a QApplication there can be no widgets, so the alert is dropped.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            return;
        PopupManager::sharedInstance().showAlert(title, message, {button}, {});
    });
}

} // namespace

bool InternetRequired::check(bool showAlert)
{
    platform::Reachability& reachability = platform::Reachability::sharedInstance();
    reachability.startMonitoring();
    // Asked again at every feature: the network may have come or gone since.
    if (reachability.refresh() != platform::Reachability::Status::NotReachable)
        return true;
    if (showAlert) {
        // The copy is called after the lock is released; a presenter that calls setAlertPresenter
        // would otherwise deadlock.
        AlertPresenter show;
        {
            std::lock_guard guard(presenter().lock);
            show = presenter().presenter;
        }
        const QString title = platform::localized(QStringLiteral("Title_InternetRequired"));
        const QString message = platform::localized(QStringLiteral("Text_InternetRequired"));
        const QString button = platform::localized(QStringLiteral("OK"));
        if (show)
            show(title, message, button);
        else
            defaultAlert(title, message, button);
    }
    return false;
}

void InternetRequired::setAlertPresenter(AlertPresenter p)
{
    std::lock_guard guard(presenter().lock);
    presenter().presenter = std::move(p);
}

} // namespace inkora
