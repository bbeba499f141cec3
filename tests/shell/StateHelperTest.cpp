/*
 * Checks how the main screen builds its helpers and how the state helper runs a session through
 * start, pause, resume and stop. The session steps are replaceable functions, so record() wraps
 * them to log their names in call order while the real work still happens. Some tests launch the
 * whole app with a window; others build only the screens through Screens and call the helpers
 * directly. Order matters throughout: pausing defers its storing to a later turn of the main
 * queue, and quitting runs the pause steps before the stop steps. The disk space warning and the
 * error texts are tested on their own helpers without recording.
 */
#include "ShellTestSupport.h"

#include "canvas/DrawUndoManager.h"
#include "canvas/DrawableImageView.h"
#include "canvas/DrawingInfo.h"
#include "base/MutableUIImage.h"
#include "base/FreeFunctions.h"
#include "platform/foundation/Defaults.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Strings.h"
#include "settings/Theme.h"
#include "settings/UserSettings.h"
#include "ui/RootViewController.h"
#include "shell/helpers/BlenderHelper.h"
#include "shell/helpers/CollageHelper.h"
#include "shell/helpers/DrawHelper.h"
#include "shell/helpers/EffectHelper.h"
#include "shell/helpers/ImagePickerHelper.h"
#include "shell/helpers/InsertHelper.h"
#include "shell/helpers/ShapeHelper.h"
#include "shell/helpers/ShareHelper.h"
#include "shell/helpers/StampHelper.h"
#include "shell/helpers/StateHelper.h"
#include "shell/helpers/TextHelper.h"
#include "shell/helpers/ToolHelper.h"

#include <QFile>
#include <QMetaObject>

using namespace inkora;
using inkora::test::ShellTest;

namespace {

// Wraps every session step so that it records its name, then does its real work.
void record(StateHelper::Services& s, QStringList* log)
{
// The capture copies the old function before the assignment replaces it, so the wrapper calls the
// original and not itself. The name is logged before the call, which puts an outer step ahead of
// the steps it triggers. The log must outlive the services, as only its address is kept.
#define INKORA_RECORD(step)                                                                                            \
    s.step = [log, real = s.step](auto&&... args) {                                                                    \
        *log << QStringLiteral(#step);                                                                                 \
        return real(std::forward<decltype(args)>(args)...);                                                            \
    };
    INKORA_RECORD(startCrashReporter)
    INKORA_RECORD(startReachabilityMonitoring)
    INKORA_RECORD(appConstantsSetup)
    INKORA_RECORD(setTheme)
    INKORA_RECORD(setupPopupManager)
    INKORA_RECORD(appActivated)
    INKORA_RECORD(appDeactivated)
    INKORA_RECORD(registerForNotifications)
    INKORA_RECORD(setupMainViewController)
    INKORA_RECORD(toolHelperStart)
    INKORA_RECORD(drawHelperStart)
    INKORA_RECORD(handleBadge)
    INKORA_RECORD(refreshToolbar)
    INKORA_RECORD(setupColorPickerImport)
    INKORA_RECORD(storeUndoState)
    INKORA_RECORD(saveSettings)
    INKORA_RECORD(loadSettings)
    INKORA_RECORD(drawHelperPause)
    INKORA_RECORD(drawHelperResume)
    INKORA_RECORD(drawHelperStop)
    INKORA_RECORD(countUse)
    INKORA_RECORD(clearBadge)
    INKORA_RECORD(socialNetworkTerminate)
#undef INKORA_RECORD
}

// The root and drawing screens made without a window.
struct Screens {
    // The root calls the given function to make its drawing screen. Since that function creates a
    // MainViewController, the unchecked cast in main() is valid.
    std::shared_ptr<RootViewController> root = platform::ViewController::create<RootViewController>(
        [](RootViewController& r) { return platform::ViewController::create<MainViewController>(&r); }, true, true);
    MainViewController* main() const { return static_cast<MainViewController*>(root->mainViewController().get()); }
};

} // namespace

TEST_F(ShellTest, TheTwelveHelpersAreMadeInOrderAndNoneHasStarted)
{
    QStringList order;
    MainViewController::setHelperCreatedHook([&order](MainViewController& vc, QObject& helper) {
        // Keeps the part after the last "::", so "inkora::DrawHelper" is recorded as "DrawHelper".
        order << QString::fromLatin1(helper.metaObject()->className()).section(QStringLiteral("::"), -1);
        // The getters of helpers made later still answer nothing.
        if (order.size() == 1) {
            EXPECT_EQ(vc.drawHelper(), nullptr);
        }
        // The hook runs after a helper is made: at eleven entries the ImagePickerHelper exists and
        // only the BlenderHelper is still to come.
        if (order.size() == 11) {
            EXPECT_EQ(vc.blenderHelper(), nullptr);
        }
    });
    Screens s;
    // The hook holds a reference to the local list and is shared by all main screens, so it has to
    // be removed before the list goes out of scope.
    MainViewController::setHelperCreatedHook({});
    EXPECT_EQ(order, (QStringList{"StateHelper", "DrawHelper", "ToolHelper", "ShareHelper", "TextHelper",
                                  "CollageHelper", "StampHelper", "ShapeHelper", "EffectHelper", "InsertHelper",
                                  "ImagePickerHelper", "BlenderHelper"}));
    MainViewController* m = s.main();
    const QList<BaseHelper*> helpers{m->stateHelper(),   m->drawHelper(),   m->toolHelper(),    m->shareHelper(),
                                     m->textHelper(),    m->collageHelper(), m->stampHelper(),  m->shapeHelper(),
                                     m->effectHelper(),  m->insertHelper(), m->imageHelper(),   m->blenderHelper()};
    for (BaseHelper* h : helpers) {
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->vc(), m);
        // Compares addresses: the helpers must use the one shared settings object, not copies that
        // could drift apart.
        EXPECT_EQ(&h->settings(), &UserSettings::sharedInstance());
    }
    EXPECT_EQ(m->rootViewController(), s.root.get());
    EXPECT_FALSE(m->stateHelper()->isStarted());
    EXPECT_FALSE(m->drawHelper()->isStarted());
    // Making the helpers must not touch the disk; the autosave file appears only once the session
    // starts.
    EXPECT_FALSE(QFile::exists(UserSettings::sharedInstance().autosaveFile()));
}

TEST_F(ShellTest, FirstAppearanceStartsTheSessionInOrderOnce)
{
    QStringList log;
    QMetaObject::Connection c;
    // Record from the moment the drawing screen exists, before it appears.
    MainViewController::setHelperCreatedHook([&log](MainViewController&, QObject& helper) {
        // The hook fires for each helper, and the cast picks out the one that owns the session
        // steps. Wrapping them here is early enough to catch the very first step.
        if (auto* state = qobject_cast<StateHelper*>(&helper))
            record(state->services(), &log);
    });
    // Must come before launch(), since the start leaves out handleBadge when local notifications
    // are off.
    UserSettings::sharedInstance().setAllowLocalNotifications(true);
    launch();
    MainViewController::setHelperCreatedHook({});
    ASSERT_TRUE(main());
    EXPECT_EQ(log, (QStringList{"startCrashReporter", "startReachabilityMonitoring", "appConstantsSetup", "setTheme",
                                "setupPopupManager", "appActivated", "registerForNotifications",
                                "setupMainViewController", "toolHelperStart", "drawHelperStart", "handleBadge",
                                "refreshToolbar", "setupColorPickerImport"}));
    EXPECT_TRUE(main()->toolHelper()->isStarted());
    EXPECT_TRUE(main()->drawHelper()->isStarted());
    EXPECT_TRUE(main()->navigationItem().hidesBackButton());
    // The current drawing is the mapped autosave file.
    ASSERT_TRUE(main()->drawHelper()->info());
    EXPECT_TRUE(main()->drawHelper()->info()->isMapped());
    EXPECT_TRUE(QFile::exists(UserSettings::sharedInstance().autosaveFile()));
    // The stored theme (the edition's default) is in force.
    EXPECT_EQ(InkoraTheme(), UserSettings::sharedInstance().currentTheme());

    // A pushed screen popped again: the drawing screen appears a second time.
    log.clear();
    // Pushing and popping makes the drawing screen appear again without being rebuilt. The steps
    // belong to the first appearance, so the emptied log has to stay empty.
    auto nav = delegate->rootViewController()->mainNavigationController();
    nav->pushViewController(platform::ViewController::create<BaseViewController>(), false);
    nav->popViewController(false);
    inkora::test::runPending();
    EXPECT_TRUE(log.isEmpty()) << log.join(',').toStdString();
}

TEST_F(ShellTest, BadgeIsLeftAloneWithoutLocalNotifications)
{
    Screens s;
    QStringList log;
    record(s.main()->stateHelper()->services(), &log);
    UserSettings::sharedInstance().setAllowLocalNotifications(false);
    // Called directly because Screens has no window whose appearance would start the session.
    s.main()->stateHelper()->start();
    EXPECT_FALSE(log.contains("handleBadge"));
    // Start and resume use different badge steps, handleBadge and clearBadge, so each is checked
    // against a log of its own.
    log.clear();
    s.main()->stateHelper()->resume();
    EXPECT_FALSE(log.contains("clearBadge"));
}

TEST_F(ShellTest, PauseStoresInOneDeferredStepResumeAndStopFollowTheirOrder)
{
    Screens s;
    MainViewController* m = s.main();
    StateHelper* state = m->stateHelper();
    QStringList log;
    record(state->services(), &log);
    state->start();
    // Work left over from the start could otherwise run during the pause and disturb the log and
    // the task count.
    inkora::test::settleDelivery(); // the first page comes 0.1 s after its HUD
    log.clear();

    m->setReturnUrl(QUrl("https://example.com/back"));
    m->setReturnText("Back");
    auto& app = platform::Application::sharedApplication();
    // The start may have left tasks open, so the checks compare with this count and not with zero.
    const int tasksBefore = app.openBackgroundTaskCount();
    state->pause();
    // The way back is forgotten at once; the storing waits one turn of the main
    // queue inside a background task.
    EXPECT_FALSE(m->returnUrl().isValid());
    EXPECT_TRUE(m->returnText().isEmpty());
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(app.openBackgroundTaskCount(), tasksBefore + 1);
    // Runs the deferred turn. The undo state is stored before the drawing is paused, and the
    // recorded order fixes that.
    inkora::test::runPending();
    EXPECT_EQ(log, (QStringList{"storeUndoState", "saveSettings", "appDeactivated", "drawHelperPause"}));
    // The pause's task has ended (a task the start left open may have ended too).
    EXPECT_LE(app.openBackgroundTaskCount(), tasksBefore);
    EXPECT_TRUE(m->drawHelper()->isPaused());
    EXPECT_TRUE(m->drawHelper()->info()->props().contains("undoState"));

    log.clear();
    UserSettings::sharedInstance().setAllowLocalNotifications(true);
    // Resume runs loadSettings before it decides about the badge, so a value held only in memory
    // would be replaced by the stored one and clearBadge could be missing.
    UserSettings::sharedInstance().save(); // resume reads the stores again
    state->resume();
    // Same theme in force: nothing re-applied.
    EXPECT_EQ(log, (QStringList{"appActivated", "drawHelperResume", "countUse", "loadSettings", "refreshToolbar",
                                "clearBadge"}));
    EXPECT_FALSE(m->drawHelper()->isPaused());

    log.clear();
    state->stop();
    EXPECT_EQ(log, (QStringList{"drawHelperStop", "socialNetworkTerminate"}));
}

TEST_F(ShellTest, ResumeReappliesAThemeChangedMeanwhile)
{
    Screens s;
    StateHelper* state = s.main()->stateHelper();
    QStringList log;
    record(state->services(), &log);
    state->start();
    // Steps to the next theme and wraps round: with five themes, 4 becomes (4 + 1) % 5 = 0. The
    // result differs from the current theme as long as there is more than one.
    const qint64 other = (InkoraTheme() + 1) % kThemeCount;
    UserSettings::sharedInstance().setCurrentTheme(other);
    UserSettings::sharedInstance().save(); // resume reads the stores again
    // The start applies a theme as well, so its entries are cleared to make sure that the one
    // found below comes from resume.
    log.clear();
    state->resume();
    EXPECT_TRUE(log.contains("setTheme"));
    EXPECT_EQ(InkoraTheme(), other);
}

TEST_F(ShellTest, QuittingStoresWhatPauseStoresBeforeStop)
{
    QStringList log;
    MainViewController::setHelperCreatedHook([&log](MainViewController&, QObject& helper) {
        if (auto* state = qobject_cast<StateHelper*>(&helper))
            record(state->services(), &log);
    });
    launch();
    MainViewController::setHelperCreatedHook({});
    log.clear();
    // A change only in memory, and an undo history on the drawing.
    UserSettings::sharedInstance().setBrushWidth(33);
    auto info = main()->drawHelper()->info();
    ASSERT_TRUE(info);
    // Read now because the drawing is released before the file is opened again.
    const QString path = info->backingFileName();
    DrawableImageView* canvas = main()->drawHelper()->drawableImage();
    ASSERT_TRUE(canvas);
    auto blue = ImageFromColorAndSize(platform::Color::rgb(0, 0, 1), QSizeF(16, 16));
    canvas->drawImage(blue, QRectF(0, 0, 16, 16), 17, true);
    // The stroke's undo entry must be complete before the window closes, or there might be no
    // history to store.
    canvas->drawUndoManager()->waitUntilIdle();
    ASSERT_TRUE(canvas->canUndo());

    // Closing the window is quitting.
    delegate->window()->close();
    inkora::test::runPending();
    EXPECT_TRUE(platform::Application::sharedApplication().isTerminated());
    // The four steps of a pause followed by the two of a stop, each once: quitting reuses the
    // pause instead of storing in a way of its own.
    EXPECT_EQ(log, (QStringList{"storeUndoState", "saveSettings", "appDeactivated", "drawHelperPause",
                                "drawHelperStop", "socialNetworkTerminate"}));

    // What was stored is in the files.
    platform::Defaults::reloadAll();
    UserSettings reread;
    EXPECT_FLOAT_EQ(reread.brushWidth(), 33);
    // The local reference and the app itself both hold the mapped drawing, and both are let go
    // before the file is opened anew. The canvas pointer and main() must not be used from here on.
    info.reset();
    delegate.reset();
    auto reopened = DrawingInfo::createWithBackingFile(path);
    ASSERT_TRUE(reopened);
    EXPECT_TRUE(reopened->props().contains("undoState"));
    // The next run finds the stroke and can take it back.
    DrawableImageView again(reopened);
    EXPECT_TRUE(again.canUndo());
    EXPECT_EQ(reopened->foreground()->getPixelAt(2, 2)[0], 255); // blue byte of B, G, R, A
}

TEST_F(ShellTest, LowDiskSpaceWarnsOnStartAndResume)
{
    Screens s;
    DrawHelper* draw = s.main()->drawHelper();
    QStringList warnings;
    // One below the limit: 349 warns and 350 does not, which pins the comparison down exactly.
    quint64 free = 349;
    // Replacing both functions keeps alerts and the real disk out of the test. The lambda for the
    // free space refers to the variable, so later assignments change what the helper reads.
    draw->warn = [&warnings](const QString& title, const QString& text) { warnings << title + "|" + text; };
    draw->freeDiskSpaceMB = [&free] { return free; };
    draw->start();
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].startsWith("Warning|")) << warnings[0].toStdString();
    EXPECT_TRUE(warnings[0].contains("349")) << warnings[0].toStdString();
    // The number must have replaced the placeholder in the localized text, not merely stand beside
    // it.
    EXPECT_FALSE(warnings[0].contains("%@"));
    free = 350;
    draw->pause();
    draw->resume();
    EXPECT_EQ(warnings.size(), 1);
    // A repeated resume without a pause does nothing.
    free = 10;
    draw->resume();
    EXPECT_EQ(warnings.size(), 1);
}

TEST_F(ShellTest, ErrorTexts)
{
    Screens s;
    StateHelper* state = s.main()->stateHelper();
    auto text = [](const char* key) { return platform::localized(QString::fromLatin1(key)); };
    // The expected texts are built from the same localized template. An empty description still
    // gives the sentence, only with nothing in the placeholder's position.
    QString failed = text("Error_RequestFailed");
    failed.replace("%@", "Boom");
    QString failedEmpty = text("Error_RequestFailed");
    failedEmpty.replace("%@", "");
    // An empty expected value means that formatError() has no text of its own for the error, which
    // is different from returning an empty string.
    struct Case {
        QString domain;
        int code;
        QString description;
        std::optional<QString> expected;
    };
    const QString url = platform::kURLErrorDomain;
    // The domain decides how a code is read: -1009 gives the internet text in the URL domain but
    // nothing in an unknown one, and 401 is understood in both the URL and the file hosting
    // domain. URL codes without a text of their own, such as -1007 or 500, fall back to the
    // general failure text.
    const std::vector<Case> cases{
        {url, -1009, "Boom", text("Text_InternetRequired")},
        {url, -999, "Boom", text("Error_RequestCancel")},
        {url, -1001, "Boom", text("Error_RequestTimeout")},
        {url, -1003, "Boom", text("Error_RequestCouldNotReachServer")},
        {url, -1004, "Boom", text("Error_RequestCouldNotReachServer")},
        {url, -1005, "Boom", text("Error_RequestCouldNotReachServer")},
        {url, -1006, "Boom", text("Error_RequestCouldNotReachServer")},
        {url, -1007, "Boom", failed},
        {url, 401, "Boom", text("Error_NotAuthorizedTryAgain")},
        {url, 500, "Boom", failed},
        {url, 500, "", failedEmpty},
        {StateHelper::kHttpTransportErrorDomain, 2, "Boom", failed},
        {StateHelper::kFileHostingErrorDomain, 401, "Boom", text("Error_NotAuthorizedTryAgain")},
        {StateHelper::kFileHostingErrorDomain, 404, "Boom", std::nullopt},
        {DrawingInfo::kErrorDomain, 4, "Boom", text("Error_FileSaveFailed")},
        {DrawingInfo::kErrorDomain, 3, "Boom", std::nullopt},
        {StateHelper::kSocialNetworkErrorDomain, 7, "Boom", QString("Boom")},
        {"SomeOtherDomain", -1009, "Boom", std::nullopt},
    };
    for (const Case& c : cases) {
        platform::Error e{c.domain, c.code, c.description, {}};
        const auto got = state->formatError(e);
        // Compares presence first and the text only if both sides have one, so a mismatch is
        // reported with its domain and code and an empty optional is not read.
        EXPECT_EQ(got.has_value(), c.expected.has_value()) << c.domain.toStdString() << " " << c.code;
        if (got && c.expected) {
            EXPECT_EQ(*got, *c.expected) << c.domain.toStdString() << " " << c.code;
        }
    }
    // The social network's own message wins over the description.
    platform::Error social{StateHelper::kSocialNetworkErrorDomain, 1, "raw", {{"userMessage", "Sign in again"}}};
    // A missing answer turns into an empty string, which fails the comparison without reading an
    // empty optional.
    EXPECT_EQ(state->formatError(social).value_or(""), "Sign in again");
}
