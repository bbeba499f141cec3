/*
 * Starts a test binary and gives each test a known process-wide state. main() builds the Qt
 * application, records its look and appends a listener, which then wraps every test. Before a test
 * the listener makes a temporary folder, points INKORA_HOME at it and only then resets the
 * settings built over it; afterwards it drains queued work and closes leftovers before the folder
 * goes. The free functions below are what tests call in between to drive the dispatch clock, take
 * screenshots and switch number formatting.
 */
#include "TestSupport.h"

#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/DispatchTesting.h"
#include "platform/net/Reachability.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Animation.h"
#include "base/Analytics.h"
#include "settings/AppConstants.h"
#include "settings/Theme.h"
#include "settings/UserSettings.h"
#include "base/DeviceHardware.h"
#include "base/FreeFunctions.h"
#include "ui/OverlayController.h"
#include "ui/PopupManager.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QPalette>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <memory>

namespace inkora::test {

namespace {

// Holds the running test's folder from OnTestStart to OnTestEnd and is null between tests.
std::unique_ptr<QTemporaryDir>& currentHome()
{
    static std::unique_ptr<QTemporaryDir> d;
    return d;
}

// The application's look before any test: a theme a test applied is undone.
struct InitialStyle {
    QString sheet;
    QPalette palette;
};
// Filled by main() once QApplication exists; the listener reads it before each test.
InitialStyle& initialStyle()
{
    static InitialStyle s;
    return s;
}

// GoogleTest owns the listener once it is appended. OnTestStart runs before the fixture is
// constructed and OnTestEnd after it is destroyed, so fixture constructors already see the new
// home.
class FreshHomeListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override
    {
        auto& d = currentHome();
        d = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/inkora-test-XXXXXX"));
        // home() reads this variable on each call, so it has to be set before the resets below.
        qputenv("INKORA_HOME", d->path().toUtf8());
        platform::Dispatch::useVirtualClock(false);
        platform::DeviceProfile::resetToDesktop();
        // Process-wide settings back to how a program starts (matters when one
        // process runs many tests, as a test binary run by hand does).
        DeviceHardware::setHighResolutionEnabled(false);
        SetAppGroupName(QStringLiteral("group.com.inkora.app"));
        ClearResourceImageCaches();
        // Settings, edition and theme are made again over this test's home.
        UserSettings::resetForTesting();
#ifndef INKORA_EXTENSION
        AppConstants::resetForTesting(); // the photo-editing library has no edition
#endif
        Analytics::resetForTesting();
        ResetThemeForTesting();
        // Setting a style sheet makes Qt restyle its widgets, so this is skipped when nothing
        // changed.
        if (qApp->styleSheet() != initialStyle().sheet)
            qApp->setStyleSheet(initialStyle().sheet);
        QApplication::setPalette(initialStyle().palette);
        platform::Animation::setImmediate(false);
        // The network counts as reachable whatever this machine's state; tests of
        // other states set their own.
        platform::Reachability::sharedInstance().setStatusOverride(platform::Reachability::Status::Unknown);
    }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        // Work already queued still runs here, while the test's folder exists; delayed work is
        // dropped next.
        platform::Dispatch::runPending();
        platform::cancelDelayedMainWork();
        // Alerts a test left open close without answering: their blocks may
        // point into the test, which is gone.
        for (platform::AlertView* alert : platform::AlertView::visibleAlerts()) {
            // The blocks are cleared first, so that the dismissal below has none of them to call.
            alert->setClickedBlock({});
            alert->setWillDismissBlock({});
            alert->setDidDismissBlock({});
            alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
        }
        PopupManager::resetForTesting();
        OverlayController::resetForTesting();
        // A second pass picks up work queued by the dismissals and resets, before the folder is
        // removed.
        platform::Dispatch::runPending();
        platform::Dispatch::useVirtualClock(false);
        // Being set is enough, even to an empty value; the reset below then leaves the folder on
        // disk.
        if (qEnvironmentVariableIsSet("INKORA_KEEP_TEST_HOME"))
            currentHome()->setAutoRemove(false);
        currentHome().reset();
    }
};

} // namespace

QString home()
{
    return qEnvironmentVariable("INKORA_HOME");
}

void useVirtualClock()
{
    platform::Dispatch::useVirtualClock(true);
}

void runFor(double seconds)
{
    platform::Dispatch::runFor(seconds);
}

void runPending()
{
    platform::Dispatch::runPending();
}

bool runUntil(const std::function<bool()>& done, double seconds)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        // The limit is real time in milliseconds, 20000 for the default of 20 seconds. The
        // condition is asked once more, so work that finished at the last moment still counts.
        if (t.elapsed() > seconds * 1000)
            return done();
        // On a virtual clock each round adds 20 ms, while the sleep gives other threads at least 1
        // ms of real time.
        platform::Dispatch::runFor(0.02);
        QThread::msleep(1);
    }
    return true;
}

QString screenshotPath(const QString& name)
{
    QString dir = qEnvironmentVariable("INKORA_SCREENSHOTS");
    if (dir.isEmpty())
        dir = QDir::currentPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    // "layers-menu" becomes "layers-menu.png"; a name already ending in ".png" is kept. The
    // comparison is case-sensitive.
    return dir + QLatin1Char('/') + name + (name.endsWith(QStringLiteral(".png")) ? QString() : QStringLiteral(".png"));
}

QImage grabAndSave(QWidget* widget, const QString& name)
{
    if (!widget)
        return {};
    QImage img = widget->grab().toImage();
    img.save(screenshotPath(name));
    return img;
}

ScopedCommaLocale::ScopedCommaLocale()
{
    const char* prev = std::setlocale(LC_NUMERIC, nullptr);
    // Passing null above only queries the locale. The answer is copied because later setlocale
    // calls may overwrite the string it points to.
    m_previous = prev ? QByteArray(prev) : QByteArray("C");
    // The first name installed on the machine wins. If none is, active() stays false, though Qt's
    // default locale still becomes German.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"}) {
        if (std::setlocale(LC_NUMERIC, name)) {
            m_active = true;
            break;
        }
    }
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
}

ScopedCommaLocale::~ScopedCommaLocale()
{
    std::setlocale(LC_NUMERIC, m_previous.constData());
    QLocale::setDefault(QLocale::c());
}

} // namespace inkora::test

int main(int argc, char** argv)
{
    // The arguments are scanned before InitGoogleTest, which removes the flags it recognises.
    // Comparing 18 characters also matches the form with "=1" after the name.
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0)
            listing = true;
    ::testing::InitGoogleTest(&argc, argv);
    // Listing needs no QApplication, so it works where no Qt platform can start.
    if (listing)
        return RUN_ALL_TESTS();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt wants a private runtime folder; CI shells often have none.
    std::unique_ptr<QTemporaryDir> runtimeDir;
    // The folder's owner is declared before the application, so it is destroyed after it.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        runtimeDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/inkora-runtime-XXXXXX"));
        if (runtimeDir->isValid()) {
            QFile::setPermissions(runtimeDir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            qputenv("XDG_RUNTIME_DIR", runtimeDir->path().toUtf8());
        }
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Inkora"));
    inkora::test::initialStyle() = {app.styleSheet(), QApplication::palette()};
    ::testing::UnitTest::GetInstance()->listeners().Append(new inkora::test::FreshHomeListener);
    return RUN_ALL_TESTS();
}
