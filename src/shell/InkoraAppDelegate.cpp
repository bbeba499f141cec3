/*
 * Builds the window and the controllers at launch and passes later application events on to the
 * session state and the online services. An incoming URL first clears the old hand-over state,
 * then is offered to the login hand-backs, and only if none claims it is it treated as a picture.
 * The launching flag decides what happens to that picture: during set-up it is stored on the
 * drawing screen, afterwards it is opened at once. Until set-up has created the root controller
 * there is no drawing screen, and URLs and session events are ignored.
 */
#include "shell/InkoraAppDelegate.h"

#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Paths.h"
#include "platform/media/ExternalOpener.h"
#include "base/Analytics.h"
#include "services/DropboxService.h"
#include "services/FacebookService.h"
#include "services/InstagramService.h"
#include "services/HttpRequest.h"
#include "settings/UserSettings.h"
#include "shell/MainViewController.h"
#include "platform/media/PrivatePasteboard.h"
#include "ui/RootViewController.h"
#include "shell/helpers/StateHelper.h"
#include "ui/Helpers.h"
#include "ui/PopupManager.h"

#include <QFile>

namespace inkora {

InkoraAppDelegate::InkoraAppDelegate()
{
    // Each service takes only its own hand-back address (and declines while it
    // is not configured).
    fileHostingHandleOpenURL = [](const QUrl& url, const QString&, const QVariantMap&) {
        return DropboxService::sharedInstance().handleOpenURL(url);
    };
    socialNetworkHandleOpenURL = [](const QUrl& url, const QString&, const QVariantMap&) {
        return FacebookService::sharedInstance().handleOpenURL(url);
    };
    photoSharingHandleOpenURL = [](const QUrl& url, const QString&, const QVariantMap&) {
        return InstagramService::sharedInstance().handleOpenURL(url);
    };
    socialNetworkDidBecomeActive = [] { FacebookService::sharedInstance().handleDidBecomeActive(); };
}

InkoraAppDelegate::~InkoraAppDelegate()
{
    // Unregisters only while this object is still the registered delegate, so one installed in the
    // meantime stays in place.
    if (platform::Application::sharedApplication().delegate() == this)
        platform::Application::sharedApplication().setDelegate(nullptr);
    // Members are destroyed in reverse order, m_root before m_window, so the window gives up its
    // reference to the controller first.
    if (m_window)
        m_window->setRootViewController(nullptr);
}

MainViewController* InkoraAppDelegate::mainViewController() const
{
    // Null before set-up has filled m_root, and also when the root's main controller is of another
    // type; the callers in this class test for it.
    return m_root ? dynamic_cast<MainViewController*>(m_root->mainViewController().get()) : nullptr;
}

bool InkoraAppDelegate::didFinishLaunching(const LaunchOptions& options)
{
    doInitialSetup(options);
    return false;
}

void InkoraAppDelegate::doInitialSetup(const LaunchOptions& options)
{
    // Makes handleURL store the picture instead of opening it, because the session has not been
    // started yet.
    m_launching = true;
    if (applyStatusBarSettings)
        applyStatusBarSettings();
    // Has to come before the URL is handled: handleURL finds the drawing screen through m_root and
    // would otherwise return false.
    m_root = platform::ViewController::create<RootViewController>(
        [](RootViewController& root) { return platform::ViewController::create<MainViewController>(&root); },
        false, false);
    // The drawing screen's first appearance starts the session, so whatever the URL leaves on that
    // screen is put there before the window is shown.
    if (options.url.isValid())
        handleURL(options.url, options.sourceApplication, options.annotation);
    m_window = std::make_unique<platform::Window>();
    m_window->setWindowTitle(QStringLiteral("Inkora"));
    const QSizeF bounds = platform::DeviceProfile::current().screenBounds;
    m_window->resize(bounds.toSize());
    m_window->setRootViewController(m_root);
    m_window->show();
    m_launching = false;
}

bool InkoraAppDelegate::openURL(const QUrl& url, const QString& sourceApplication, const QVariantMap& annotation)
{
    return handleURL(url, sourceApplication, annotation);
}

bool InkoraAppDelegate::handleURL(const QUrl& url, const QString& sourceApplication, const QVariantMap& annotation)
{
    MainViewController* main = mainViewController();
    if (!main)
        return false;
    // Cleared for every URL, even one that turns out to be a login hand-back, so a return target
    // from an earlier hand-over cannot stick to a later picture.
    main->setReturnUrl({});
    main->setReturnImage(nullptr);
    main->setReturnText({});
    // Tests for null, not empty: an empty but non-null name is still logged.
    if (!sourceApplication.isNull())
        Analytics::logEvent(QStringLiteral("OpenURL"),
                            QVariantMap{{QStringLiteral("Type"), QStringLiteral("Image")},
                                        {QStringLiteral("SourceApp"), sourceApplication}});
    // The first hand-back to answer true ends the search; a slot without a function is skipped.
    for (const HandOpenURL* handBack : {&fileHostingHandleOpenURL, &socialNetworkHandleOpenURL,
                                        &photoSharingHandleOpenURL})
        if (*handBack && (*handBack)(url, sourceApplication, annotation))
            return true;
    // Runs only after the hand-backs have declined, as it can set the return state and write a
    // file.
    const QUrl picture = preProcessURL(url);
    if (m_launching) {
        main->setLaunchImageUrl(picture);
        return true;
    }
    return main->stateHelper()->openUrl(picture, sourceApplication);
}

QUrl InkoraAppDelegate::preProcessURL(const QUrl& url)
{
    if (!url.toString(QUrl::FullyEncoded).startsWith(kScheme) || url.host() != kPasteboardHost)
        return url;
    MainViewController* main = mainViewController();
    const auto query = HttpRequest::queryToDictionary(url);
    // A key given more than once is ignored.
    const QStringList returnUrls = query.value(kReturnUrlKey);
    // The return address and text are stored before the pasteboard is read, so they remain set
    // even when no picture is found and the URL comes back unchanged.
    if (main && returnUrls.size() == 1) {
        const QUrl back(returnUrls.first(), QUrl::StrictMode);
        if (platform::UrlSchemeFilter::anyAppScheme().allows(back))
            main->setReturnUrl(back);
    }
    const QStringList returnTexts = query.value(kReturnTextKey);
    if (main && returnTexts.size() == 1)
        main->setReturnText(returnTexts.first());

    const QList<platform::ImagePtr> images = PrivatePasteboard::images(kPasteboardName);
    // The first image is the picture to open and the second, if there is one, becomes the return
    // image. With a single image the return image stays null, as handleURL left it.
    if (main && images.size() >= 2)
        main->setReturnImage(Helpers::resizeImage(images[1].get(), images[1]->size(), 0.15));
    if (images.isEmpty())
        return url;
    const QByteArray png = PrivatePasteboard::encodePng(*images[0]);
    const QString folder = platform::Paths::temporary();
    platform::Paths::ensureDir(folder);
    const QString path = platform::Paths::join(folder, kLaunchImageName);
    QFile file(path);
    // The tests run in order, so an empty encoding leaves an existing file untouched. A short
    // write counts as a failure. The name is fixed, so each hand-over overwrites the picture of
    // the one before.
    if (png.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(png) != png.size())
        return url;
    // Flushes the buffered bytes, so whoever opens the returned file URL finds the whole picture.
    file.close();
    return QUrl::fromLocalFile(path);
}

void InkoraAppDelegate::applicationDidEnterBackground()
{
    if (auto* main = mainViewController())
        main->stateHelper()->pause();
}

void InkoraAppDelegate::applicationWillEnterForeground()
{
    if (auto* main = mainViewController())
        main->stateHelper()->resume();
}

void InkoraAppDelegate::applicationDidBecomeActive()
{
    if (socialNetworkDidBecomeActive)
        socialNetworkDidBecomeActive();
}

void InkoraAppDelegate::applicationWillTerminate()
{
    if (auto* main = mainViewController())
        main->stateHelper()->stop();
}

void InkoraAppDelegate::didRegisterForRemoteNotifications(const QString& tokenDescription)
{
    if (registeredForRemoteNotifications)
        registeredForRemoteNotifications(deviceTokenText(tokenDescription));
}

void InkoraAppDelegate::didRegisterUserNotificationSettings(int types)
{
    UserSettings& settings = UserSettings::sharedInstance();
    // A mask of 0 means nothing was granted. The popup manager takes the opposite sense: types 5
    // stores true here and passes false to it.
    settings.setAllowLocalNotifications(types != 0);
    PopupManager::sharedInstance().setDisableLocalNotifications(!settings.allowLocalNotifications());
}

// Removes the characters wherever they occur, not just at the ends: "<ab12 cd34>" becomes
// "ab12cd34".
QString InkoraAppDelegate::deviceTokenText(const QString& description)
{
    QString text = description;
    text.remove(QLatin1Char('>'));
    text.remove(QLatin1Char('<'));
    text.remove(QLatin1Char(' '));
    return text;
}

} // namespace inkora
