#pragma once
#include "platform/foundation/Error.h"
#include "shell/BaseHelper.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace inkora {

namespace platform {
class NavigationController;
}
class VMColorPickerHomeViewController;

// The application session: starts every subsystem in a fixed order when the
// drawing screen first appears, stores the drawing and the settings when the
// program leaves the foreground (and before it quits), refreshes them when it
// returns, and ends the outside sessions at termination. It also formats error
// texts for the popup manager and opens pictures handed over by other programs.
class StateHelper : public BaseHelper {
    Q_OBJECT
public:
    // The steps of the session that reach outside the drawing screen. Each one
    // starts as the real subsystem's call (or nothing where the subsystem keeps
    // no such thing on a desktop); tests wrap them to record the order.
    struct Services {
        std::function<void()> startCrashReporter;
        std::function<void()> startReachabilityMonitoring;
        std::function<void()> appConstantsSetup;
        std::function<void(qint64 theme)> setTheme;
        std::function<qint64()> themeInForce;
        std::function<void(StateHelper&)> setupPopupManager;
        std::function<void()> appActivated;
        std::function<void()> appDeactivated;
        std::function<void()> registerForNotifications;
        std::function<void()> setupMainViewController;
        std::function<void()> toolHelperStart;
        std::function<void()> drawHelperStart;
        std::function<void()> handleBadge;
        std::function<void()> refreshToolbar;
        std::function<void()> setupColorPickerImport;
        std::function<void()> storeUndoState;
        std::function<void()> saveSettings;
        std::function<void()> loadSettings;
        std::function<void()> drawHelperPause;
        std::function<void()> drawHelperResume;
        std::function<void()> drawHelperStop;
        std::function<void()> countUse;            // one use for the rating prompt
        std::function<void()> clearBadge;
        std::function<void()> socialNetworkTerminate;
        std::function<bool()> isModalVisible;
        std::function<void()> dismissTopModal;
    };

    explicit StateHelper(MainViewController* vc);
    ~StateHelper() override;

    Services& services() { return m_services; }

    void start();
    // The colour picker's import: pushes the picture source onto the picker's
    // navigation controller; the picture picked goes to the home screen.
    void showImportView(platform::NavigationController* nav, VMColorPickerHomeViewController* home, const QString& title);
    void pause();
    void resume();
    void stop();

    bool isStarted() const { return m_started; }

    // The localized text of an error, or nothing when it has none of its own.
    std::optional<QString> formatError(const platform::Error& error) const;

    // Opens a handed-over picture as a new drawing. Answers false when the URL
    // gives no data or no image. A file is removed afterwards only when this
    // program put it into its own temporary folder.
    bool openUrl(const QUrl& url, const QString& sourceApplication);
    // An address handed over that names no file (another host of the own
    // scheme, a web address): logged and said once, naming the address.
    static void reportNotAFile(const QUrl& url);

    // Domains of outside libraries the formatter knows.
    static const QString kHttpTransportErrorDomain; // the transport under HttpRequest
    static const QString kFileHostingErrorDomain;   // the file-hosting service
    static const QString kSocialNetworkErrorDomain; // the social network

private:
    void installDefaultServices();
    Services m_services;
    bool m_started = false;
};

} // namespace inkora
