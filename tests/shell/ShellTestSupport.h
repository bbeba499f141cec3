#pragma once
// A launched program for the shell's tests: the real delegate, window, root and
// drawing screens, with the life-cycle driver following the window and quitting
// turned off (the test's event loop keeps running).
#include "TestSupport.h"

#include "platform/foundation/Paths.h"
#include "platform/uikit/Animation.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/NavigationController.h"
#include "effects/ImageEditorViewController.h"
#include "ui/OverlayController.h"
#include "services/AppStartup.h"
#include "settings/AppConstants.h"
#include "shell/InkoraAppDelegate.h"
#include "shell/MainViewController.h"
#include "sources/ScreenScrollView.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

inline void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}

namespace inkora::test {

// A picked picture is delivered 0.1 s after its HUD appears: lets that time pass
// on the virtual clock or, without it, on the real one.
inline void settleDelivery()
{
    runFor(0.2);
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 200) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        runPending();
    }
}

// Presses Done in the newest open image editor (a picture picked or handed over
// waits there) and waits until it has gone; false when no editor was open.
inline bool finishImageEditor()
{
    runFor(0.5);
    std::shared_ptr<ImageEditorViewController> editor;
    for (const auto& panel : OverlayController::sharedInstance().overlayViewVCs())
        if (auto* nav = dynamic_cast<platform::NavigationController*>(panel.get()))
            if (!nav->viewControllers().isEmpty())
                if (auto e = std::dynamic_pointer_cast<ImageEditorViewController>(nav->viewControllers().first()))
                    editor = e;
    if (!editor)
        return false;
    const auto panels = OverlayController::sharedInstance().overlayViewVCs().size();
    editor->doneTapped();
    runFor(1.0);
    // The editor's removal animates in real time.
    QElapsedTimer waited;
    waited.start();
    while (OverlayController::sharedInstance().overlayViewVCs().size() >= panels && waited.elapsed() < 3000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        runPending();
    }
    settleDelivery();
    return true;
}

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppStartup::setup();
        installImageScrollViewForScreens();
        auto& app = platform::Application::sharedApplication();
        app.reset();
        app.setQuitOnTerminate(false);
        app.setBackgroundTimeLimit(2);
    }
    void TearDown() override
    {
        platform::Application::sharedApplication().reset();
        delegate.reset();
    }

    // Launches (optionally with a URL) and lets the first appearance happen.
    void launch(const QUrl& url = {}, bool* launchAnswer = nullptr)
    {
        delegate = std::make_unique<InkoraAppDelegate>();
        auto& app = platform::Application::sharedApplication();
        app.setDelegate(delegate.get());
        InkoraAppDelegate::LaunchOptions options;
        options.url = url;
        const bool answer = delegate->didFinishLaunching(options);
        if (launchAnswer)
            *launchAnswer = answer;
        app.attach(delegate->window());
        runPending();
        // A first page arrives the way of every picked picture, 0.1 s after the HUD.
        if (settleOnLaunch)
            settleDelivery();
    }
    MainViewController* main() const { return delegate ? delegate->mainViewController() : nullptr; }

    // A PNG of the size, filled with the colour, written to `path`.
    static QByteArray writePng(const QString& path, QSize size, QColor color)
    {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(color);
        image.save(path, "PNG");
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    static QByteArray pngBytes(QSize size, QColor color)
    {
        const QString path = platform::Paths::join(home(), QStringLiteral("made.png"));
        const QByteArray bytes = writePng(path, size, color);
        QFile::remove(path);
        return bytes;
    }

    platform::Animation::ImmediateScope immediate;
    // launch() waits for the first page (off: a test looks at what comes before).
    bool settleOnLaunch = true;
    std::unique_ptr<InkoraAppDelegate> delegate;
};

} // namespace inkora::test
