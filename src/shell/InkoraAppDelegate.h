#pragma once
#include "platform/uikit/Application.h"
#include "platform/uikit/Window.h"

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace inkora {

class MainViewController;
class RootViewController;

// The application delegate. At launch it builds the window with the root view
// controller (which makes the drawing screen); afterwards it routes: life-cycle
// events to the session state, incoming URLs to the online services' login
// hand-backs or, failing those, to the picture hand-over.
class InkoraAppDelegate : public platform::ApplicationDelegate {
public:
    // What the program was started with.
    struct LaunchOptions {
        QUrl url;
        QString sourceApplication;
        QVariantMap annotation;
    };
    // A login hand-back: answers true when it claims the URL.
    using HandOpenURL = std::function<bool(const QUrl& url, const QString& sourceApplication,
                                           const QVariantMap& annotation)>;

    static inline const QString kScheme = QStringLiteral("inkora");
    static inline const QString kPasteboardHost = QStringLiteral("pasteboard-image");
    static inline const QString kReturnUrlKey = QStringLiteral("return-url");
    static inline const QString kReturnTextKey = QStringLiteral("return-text");
    static inline const QString kPasteboardName = QStringLiteral("private");
    static inline const QString kLaunchImageName = QStringLiteral("launch-image.png");

    InkoraAppDelegate();
    ~InkoraAppDelegate() override;

    // The launch callback: runs the set-up and answers false (a launch URL is
    // routed inside the set-up).
    bool didFinishLaunching(const LaunchOptions& options);
    void doInitialSetup(const LaunchOptions& options);

    bool openURL(const QUrl& url, const QString& sourceApplication, const QVariantMap& annotation = {});
    bool handleURL(const QUrl& url, const QString& sourceApplication, const QVariantMap& annotation = {});
    // An own-scheme pasteboard hand-over becomes the file URL of its picture;
    // any other URL comes back unchanged.
    QUrl preProcessURL(const QUrl& url);

    // --- life cycle ---
    void applicationWillResignActive() override {}
    void applicationDidEnterBackground() override;
    void applicationWillEnterForeground() override;
    void applicationDidBecomeActive() override;
    void applicationWillTerminate() override;
    void didRegisterForRemoteNotifications(const QString& tokenDescription);
    // `types`: the granted notification types as a bit mask.
    void didRegisterUserNotificationSettings(int types);
    // The token's description without "<", ">" and spaces.
    static QString deviceTokenText(const QString& description);

    platform::Window* window() const { return m_window.get(); }
    std::shared_ptr<RootViewController> rootViewController() const { return m_root; }
    MainViewController* mainViewController() const;
    bool launching() const { return m_launching; }

    // The online services' login hand-backs, in the order they are asked; each
    // declines until its service is installed.
    HandOpenURL fileHostingHandleOpenURL;
    HandOpenURL socialNetworkHandleOpenURL;
    HandOpenURL photoSharingHandleOpenURL;
    std::function<void()> socialNetworkDidBecomeActive;
    // The status-bar set-up of the settings screen, before anything is shown.
    std::function<void()> applyStatusBarSettings;
    // The push token goes on to the session state (which sends it).
    std::function<void(const QString& token)> registeredForRemoteNotifications;

private:
    std::unique_ptr<platform::Window> m_window;
    std::shared_ptr<RootViewController> m_root;
    bool m_launching = false;
};

} // namespace inkora
