/*
 * Runs the session's life cycle through a table of callbacks, m_services, which the constructor
 * fills and the other methods call in a set order. start() brings the subsystems up, pause() and
 * resume() save and reload state around time in the background, and stop() ends drawing and the
 * social network session. The table also ties methods together: its popup step hands formatError()
 * to the popup manager, and its colour picker step hands over showImportView(). openUrl() stands
 * apart from that cycle: it reads a picture file, closes the open modal screens and passes the
 * picture to the image editor.
 */
#include "shell/helpers/StateHelper.h"

#include "canvas/DrawingInfo.h"
#include "color/ColorPickerHelper.h"
#include "color/VMColorPickerHomeViewController.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Strings.h"
#include "platform/net/Reachability.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/NavigationController.h"
#include "base/Analytics.h"
#include "services/FacebookService.h"
#include "services/OAuthViewController.h"
#include "services/AppStartup.h"
#include "settings/AppConstants.h"
#include "services/AppSettings.h"
#include "settings/Kudoset.h"
#include "settings/Theme.h"
#include "settings/UserSettings.h"
#include "shell/MainViewController.h"
#include "ui/RootViewController.h"
#include "shell/helpers/DrawHelper.h"
#include "shell/helpers/ImagePickerHelper.h"
#include "shell/helpers/ToolHelper.h"
#include "sources/ImageSourcePickerViewController.h"
#include "ui/PopupManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

namespace inkora {

const QString StateHelper::kHttpTransportErrorDomain = QStringLiteral("InkoraHttpTransportErrorDomain");
const QString StateHelper::kFileHostingErrorDomain = QStringLiteral("InkoraFileHostingErrorDomain");
const QString StateHelper::kSocialNetworkErrorDomain = QStringLiteral("InkoraSocialNetworkErrorDomain");

StateHelper::StateHelper(MainViewController* vc) : BaseHelper(vc)
{
    // Filling the table here means services() hands out callable entries from the start. The other
    // methods look an entry up when they call it, so a replaced entry counts from the next call
    // on.
    installDefaultServices();
}

StateHelper::~StateHelper() = default;

void StateHelper::installDefaultServices()
{
    // The steps capture only this pointer and ask it for the tool helper, draw helper and root
    // controller when they run, so those need not exist during construction. The controller has to
    // outlive the table.
    auto* main = vc();
    Services& s = m_services;
    // No crash reporter is linked in: diagnostics go to the local log.
    s.startCrashReporter = [] {};
    s.startReachabilityMonitoring = [] { platform::Reachability::sharedInstance().startMonitoring(); };
    s.appConstantsSetup = [] { AppStartup::setup(); };
    s.setTheme = [](qint64 theme) { SetInkoraTheme(theme); };
    s.themeInForce = [] { return InkoraTheme(); };
    s.setupPopupManager = [main](StateHelper& helper) {
        PopupManager& popups = PopupManager::sharedInstance();
        if (auto* root = main->rootViewController())
            popups.setRootViewController(root->shared_from_this());
        popups.setShowSupportBlock([](const QString&) { PopupManager::showSupportViewController(); });
        // An error for which formatError() has no text reaches the popup manager as an empty
        // string. The block keeps a reference to the helper inside a shared object, so the helper
        // must live as long as errors may be formatted.
        popups.setFormatErrorBlock(
            [&helper](const platform::Error& error) { return helper.formatError(error).value_or(QString()); });
    };
    s.appActivated = [] { AppSettings::sharedInstance().appActivated(); };
    s.appDeactivated = [] { AppSettings::sharedInstance().appDeactivated(); };
    // A desktop has neither push registration nor an icon badge.
    s.registerForNotifications = [] {};
    s.setupMainViewController = [main] {
        const auto color = GetThemeBackgroundColor();
        // A theme without a background colour leaves both palettes as they are.
        if (color) {
            const QColor c = color->toQColor();
            auto paint = [&c](QWidget* w) {
                if (!w)
                    return;
                // A plain Qt child widget does not paint its own background by default, so the
                // palette's Window colour would not show without this.
                w->setAutoFillBackground(true);
                QPalette p = w->palette();
                p.setColor(QPalette::Window, c);
                w->setPalette(p);
            };
            paint(main->view());
            if (auto root = main->rootViewController())
                paint(root->view());
        }
    };
    s.toolHelperStart = [main] { main->toolHelper()->start(); };
    s.drawHelperStart = [main] { main->drawHelper()->start(); };
    s.handleBadge = [] {};
    s.refreshToolbar = [main] { main->toolHelper()->refreshFromSettings(); };
    s.setupColorPickerImport = [this] {
        // The import block is stored in a shared object that can outlive this helper. The guarded
        // pointer turns a late call into a no-op.
        QPointer<StateHelper> self(this);
        ColorPickerHelper::sharedInstance().setImportBlock(
            [self](platform::NavigationController* nav, VMColorPickerHomeViewController* home, const QString& title) {
                if (self)
                    self->showImportView(nav, home, title);
            });
    };
    s.storeUndoState = [main] {
        auto draw = main->drawHelper();
        // With no drawing info there is nothing to store the undo state in, so the step does
        // nothing. Otherwise the state goes into the properties first, since saveProps() follows
        // to save them.
        if (auto info = draw->info()) {
            info->props().insert(QStringLiteral("undoState"), draw->getUndoState());
            info->saveProps();
        }
    };
    s.saveSettings = [] { UserSettings::sharedInstance().save(); };
    s.loadSettings = [] { UserSettings::sharedInstance().load(); };
    s.drawHelperPause = [main] { main->drawHelper()->pause(); };
    s.drawHelperResume = [main] { main->drawHelper()->resume(); };
    s.drawHelperStop = [main] { main->drawHelper()->stop(); };
    s.countUse = [] { Kudoset::appEnteredForeground(true); };
    s.clearBadge = [] {};
    s.socialNetworkTerminate = [] { FacebookService::sharedInstance().handleTerminate(); };
    s.isModalVisible = [] { return PopupManager::sharedInstance().isModalVisible(); };
    s.dismissTopModal = [] { PopupManager::sharedInstance().dismissViewController(nullptr, false); };
}

void StateHelper::start()
{
    // Set before the steps run, so a step that asks isStarted() already gets true.
    m_started = true;
    Services& s = m_services;
    s.startCrashReporter();
    s.startReachabilityMonitoring();
    s.appConstantsSetup();
    // The theme must be in force before setupMainViewController(), which paints the main and root
    // views with the theme's background colour.
    s.setTheme(settings().currentTheme());
    // Comes ahead of the drawing and tool steps, so that an error popup raised by one of them
    // already has its root controller and formatter.
    s.setupPopupManager(*this);
    s.appActivated();
    s.registerForNotifications();
    s.setupMainViewController();
    s.toolHelperStart();
    s.drawHelperStart();
    if (settings().allowLocalNotifications())
        s.handleBadge();
    // Works on the tool helper, so it has to follow toolHelperStart().
    s.refreshToolbar();
    s.setupColorPickerImport();
}

void StateHelper::showImportView(platform::NavigationController* nav, VMColorPickerHomeViewController* home,
                                 const QString& title)
{
    // Both are needed: the picker is pushed onto nav, and home receives the picture.
    if (!nav || !home)
        return;
    auto picker = platform::ViewController::create<ImageSourcePickerViewController>();
    picker->setAllowBlank(false);
    picker->setTitle(title);
    picker->setHideCancelButton(true);
    // The user may close any of these screens before a picture is chosen, so the blocks hold the
    // helper, the navigation controller and the home screen weakly and check each one when called.
    QPointer<StateHelper> self(this);
    QPointer<platform::NavigationController> weakNav(nav);
    std::weak_ptr<platform::ViewController> weakHome = home->weak_from_this();
    picker->setBlock([self, weakNav, weakHome](ImageSourcePickerViewController& screen, int source) {
        if (!self || !self->vc())
            return;
        ImagePickerHelper* images = self->vc()->imageHelper();
        // The picture comes back after the image editor, to the picker's home screen.
        images->setImagePickerMode(4);
        // The two targets are checked separately: if the home screen is gone the picture is
        // dropped, but the navigation controller still pops the source picker. The import is
        // finished before the pop begins.
        images->setImagePickerBlock([weakNav, weakHome](const platform::ImagePtr& picture) {
            if (auto h = std::dynamic_pointer_cast<VMColorPickerHomeViewController>(weakHome.lock()))
                h->finishImport(picture);
            if (weakNav)
                weakNav->popViewController(true);
        });
        (void)screen;
        // Called last, because the mode and the block above must be in place before the source can
        // deliver a picture.
        images->handleImagePickerSource(source, platform::Anchor(ColorPickerHelper::sharedInstance().anchor()));
    });
    nav->pushViewController(picker, true);
}

void StateHelper::pause()
{
    // The return address, image and text are dropped right away, outside the block queued below.
    vc()->setReturnUrl({});
    vc()->setReturnImage(nullptr);
    vc()->setReturnText({});
    auto& app = platform::Application::sharedApplication();
    // The background task is opened here and closed as the last act of the block below, so that it
    // spans all the saving. An early exit added to that block would have to end the task too.
    const int task = app.beginBackgroundTask();
    platform::Dispatch::main([this, task] {
        Services& s = m_services;
        // The undo state is read from the draw helper, so it is taken before drawHelperPause().
        s.storeUndoState();
        s.saveSettings();
        s.appDeactivated();
        s.drawHelperPause();
        platform::Application::sharedApplication().endBackgroundTask(task);
    });
}

void StateHelper::resume()
{
    Services& s = m_services;
    s.appActivated();
    s.drawHelperResume();
    s.countUse();
    // Settings are reloaded before the toolbar refresh and the theme comparison, so that both work
    // from the values just loaded.
    s.loadSettings();
    s.refreshToolbar();
    // The theme is set again only when it differs. With theme 1 in force and 1 in the settings
    // nothing happens; with 2 in the settings, setTheme(2) runs.
    if (s.themeInForce() != settings().currentTheme())
        s.setTheme(settings().currentTheme());
    if (settings().allowLocalNotifications())
        s.clearBadge();
}

void StateHelper::stop()
{
    m_services.drawHelperStop();
    m_services.socialNetworkTerminate();
    // Ends the notifications registered for this object, so none arrives after the session has
    // stopped.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

// The domain is matched first and the code only within it, so the same number can give different
// results: 401 has a text of its own under the URL and file-hosting domains, but gives the general
// text with the description under the HTTP transport domain. An unknown domain gives nullopt,
// which leaves the wording to the caller.
std::optional<QString> StateHelper::formatError(const platform::Error& error) const
{
    using platform::localized;
    // The localized text carries the marker %@, which is swapped for the error's description. A
    // text "Failed: %@" with the description "bad reply" becomes "Failed: bad reply".
    auto failedWithDescription = [&error] {
        QString text = localized(QStringLiteral("Error_RequestFailed"));
        text.replace(QStringLiteral("%@"), error.description);
        return text;
    };
    if (error.domain == platform::kURLErrorDomain) {
        switch (error.code) {
        case -1009:
            return localized(QStringLiteral("Text_InternetRequired"));
        case -999:
            return localized(QStringLiteral("Error_RequestCancel"));
        case -1001:
            return localized(QStringLiteral("Error_RequestTimeout"));
        case -1003:
        case -1004:
        case -1005:
        case -1006:
            return localized(QStringLiteral("Error_RequestCouldNotReachServer"));
        // An HTTP status among the negative URL error codes, given the same text as a 401 from the
        // file-hosting service.
        case 401:
            return localized(QStringLiteral("Error_NotAuthorizedTryAgain"));
        // A code without a case still gets a text: -1002, for instance, ends here and shows the
        // error's description.
        default:
            return failedWithDescription();
        }
    }
    if (error.domain == kHttpTransportErrorDomain)
        return failedWithDescription();
    if (error.domain == OAuthViewController::kErrorDomain)
        return localized(error.code == OAuthViewController::ErrorPasswordStoreUnavailable
                             ? QStringLiteral("Error_PasswordStoreUnavailable")
                             : QStringLiteral("Error_WebLoginUnavailable"));
    if (error.domain == kFileHostingErrorDomain) {
        if (error.code == 401)
            return localized(QStringLiteral("Error_NotAuthorizedTryAgain"));
        // Other file-hosting codes have no text here; through the popup manager's block this
        // becomes an empty string.
        return std::nullopt;
    }
    if (error.domain == DrawingInfo::kErrorDomain) {
        if (error.code == DrawingInfo::kErrorSaveFailed)
            return localized(QStringLiteral("Error_FileSaveFailed"));
        return std::nullopt;
    }
    if (error.domain == kSocialNetworkErrorDomain) {
        // The social network's own message for the user, else its description.
        const QString message = error.userInfo.value(QStringLiteral("userMessage")).toString();
        return message.isEmpty() ? error.description : message;
    }
    return std::nullopt;
}

namespace {
// Whether the file lies directly in this program's own temporary folder, where
// the pasteboard hand-over writes its picture.
bool isOwnHandOverFile(const QString& path)
{
    // Both sides are compared in canonical form, with symbolic links resolved, so different
    // spellings of one folder match. For the folder /tmp/app, /tmp/app/a.png qualifies but
    // /tmp/app/sub/a.png does not. A canonical path is empty when the target does not exist, hence
    // the check for an empty folder.
    const QFileInfo file(path);
    const QString folder = QFileInfo(platform::Paths::temporary()).canonicalFilePath();
    return !folder.isEmpty() && file.exists() && QFileInfo(file.canonicalPath()).canonicalFilePath() == folder;
}
} // namespace

void StateHelper::reportNotAFile(const QUrl& url)
{
    // A user name or password in the address is kept out of both the log and the message.
    const QString shown = url.toDisplayString(QUrl::RemoveUserInfo);
    const QString reason = platform::localized(QStringLiteral("Error_HandedFileNotAPicture"));
    INKORA_LOG(QStringLiteral("handed address not opened: ") + shown + QStringLiteral(": ") + reason);
    // Both values are passed in one arg() call. Chained calls would search the inserted address
    // for markers again, and an escape such as %2F in it would be taken for %2.
    PopupManager::sharedInstance().showMessage(
        platform::localized(QStringLiteral("Error_HandedFileNotOpened")).arg(shown, reason));
}

bool StateHelper::openUrl(const QUrl& url, const QString& sourceApplication)
{
    if (!url.isLocalFile()) {
        reportNotAFile(url);
        return false;
    }
    const QString path = url.toLocalFile();
    // Decided while the file still exists, because the test fails for a missing file. A file of
    // our own is then removed straight after reading, even when it turns out to hold no picture.
    const bool ownFile = isOwnHandOverFile(path);
    const ImagePickerHelper::HandedPicture handed = ImagePickerHelper::readHandedPicture(path);
    if (ownFile)
        QFile::remove(path);
    // A file that cannot be opened says so, naming the file and the reason; the
    // drawing is left as it is.
    if (!handed.image) {
        ImagePickerHelper::reportHandedPicture(path, handed.problem);
        return false;
    }
    const platform::ImagePtr image = handed.image;
    INKORA_LOG(QStringLiteral("handed file opened: ") + path);
    if (!sourceApplication.isEmpty())
        Analytics::logEvent(QStringLiteral("OpenURL"),
                            QVariantMap{{QStringLiteral("Type"), QStringLiteral("Image")},
                                        {QStringLiteral("SourceApp"), sourceApplication}});
    // Close every modal screen, top first, without animation.
    for (int guard = 0; guard < 64 && m_services.isModalVisible(); ++guard) {
        // The pending work is run after each dismissal so that isModalVisible() sees its result.
        // The limit of 64 passes keeps a screen that stays visible from holding the loop forever.
        m_services.dismissTopModal();
        platform::Dispatch::runPending();
    }
    // The mode is set before the editor opens, as it is before the source is handled in
    // showImportView(), which uses 4 for its own route.
    vc()->imageHelper()->setImagePickerMode(1);
    vc()->imageHelper()->showImageEditorForImage(image);
    return true;
}

} // namespace inkora
