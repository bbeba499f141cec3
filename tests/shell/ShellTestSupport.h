#pragma once
// A launched program for the shell's tests: the real delegate, window, root and
// drawing screens, with the life-cycle driver following the window and quitting
// turned off (the test's event loop keeps running).
#include "TestSupport.h"

#include "platform/foundation/Paths.h"
#include "platform/uikit/Animation.h"
#include "platform/uikit/Application.h"
#include "settings/AppConstants.h"
#include "shell/InkoraAppDelegate.h"
#include "shell/MainViewController.h"
#include "sources/ScreenScrollView.h"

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

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppConstants::setup();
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
    std::unique_ptr<InkoraAppDelegate> delegate;
};

} // namespace inkora::test
