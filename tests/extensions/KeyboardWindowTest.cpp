// The drawing keyboard's desktop window: on an X server of its own (Xvfb) beside
// another program whose text field has the focus, its pads type into that field;
// without a way to type there they fill the clipboard.
#include "TestSupport.h"

#include "canvas/DrawableImageView.h"
#include "extensions/InkoraKeyboardExtensionViewController.h"
#include "extensions/KeyboardView.h"
#include "extensions/KeyboardWindow.h"
#include "platform/foundation/Strings.h"
#include "platform/uikit/Animation.h"
#include "platform/uikit/Window.h"
#include "services/AppStartup.h"
#include "settings/AppConstants.h"
#include "sources/ScreenScrollView.h"
#include "ui/ToastView.h"

#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#ifdef INKORA_HAVE_XTEST
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#endif

using namespace inkora;
using namespace inkora::test;

namespace {

// Waits in real time (processes run beside the test).
bool waitFor(const std::function<bool()>& done, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    return true;
}

// An X server for one test, and a program whose field has its focus.
class TwoPrograms : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppStartup::setup();
        installImageScrollViewForScreens();
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            GTEST_SKIP() << "Xvfb is not installed";
        server.setProgram(xvfb);
        server.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                             QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                             QStringLiteral("tcp")});
        server.start();
        ASSERT_TRUE(waitFor([&] { return server.canReadLine(); })) << "the X server did not start";
        display = ":" + server.readLine().trimmed();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("INKORA_HOME"), home() + QStringLiteral("/keyboard-program"));
        environment = env;
        target.setProcessEnvironment(env);
        target.start(QStringLiteral(KEYBOARD_TYPING_TARGET), {});
        ASSERT_TRUE(waitFor([&] {
            lines += QString::fromUtf8(target.readAllStandardOutput());
            return lines.contains(QStringLiteral("ready"));
        })) << "the other program did not start";
    }
    void TearDown() override
    {
        for (QProcess* p : {&keyboardProgram, &target, &server}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(5000)) {
                    p->kill();
                    p->waitForFinished(2000);
                }
            }
        }
    }
    // The other program's output, read so far.
    QString fieldText()
    {
        lines += QString::fromUtf8(target.readAllStandardOutput());
        const qsizetype at = lines.lastIndexOf(QStringLiteral("text:"));
        if (at < 0)
            return QString();
        const qsizetype end = lines.indexOf(QLatin1Char('\n'), at);
        return lines.mid(at + 5, end < 0 ? -1 : end - at - 5);
    }
    bool fieldShows(const QString& text)
    {
        return waitFor([&] { return fieldText() == text; });
    }
    void pressKey(KeyboardView* pad, KeyboardButtonView* key)
    {
        ASSERT_NE(key, nullptr);
        const QPoint at = key->geometry().center();
        QTest::mousePress(pad, Qt::LeftButton, {}, at);
        QTest::mouseRelease(pad, Qt::LeftButton, {}, at);
    }

    QProcess server, target, keyboardProgram;
    QByteArray display;
    QProcessEnvironment environment;
    QString lines;
};

} // namespace

#ifdef INKORA_HAVE_XTEST

TEST_F(TwoPrograms, ThePadsTypeIntoTheOtherProgramsFocusedField)
{
    platform::Animation::ImmediateScope immediate;
    auto proxy = XTestTextDocumentProxy::open(display);
    ASSERT_NE(proxy, nullptr) << "the X server has the test extension";
    KeyboardWindow keyboard(std::move(proxy));
    keyboard.show();
    runPending();
    const Qt::WindowFlags flags = keyboard.window()->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(flags & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(keyboard.window()->testAttribute(Qt::WA_ShowWithoutActivating));

    InkoraKeyboardExtensionViewController* vc = keyboard.controller();
    ASSERT_NE(vc->button(QStringLiteral("toggleLetter")), nullptr);
    vc->button(QStringLiteral("toggleLetter"))->click();
    KeyboardLetterView* letters = vc->letterView();
    ASSERT_NE(letters, nullptr);
    ASSERT_TRUE(letters->isVisible());
    pressKey(letters, letters->keyWithText(QStringLiteral("h")));
    pressKey(letters, letters->keyWithText(QStringLiteral("i")));
    EXPECT_TRUE(fieldShows(QStringLiteral("hi"))) << fieldText().toStdString();
    // Capitals through the shift key, a space, and characters no key of the
    // server's keyboard carries.
    pressKey(letters, letters->leftShift);
    pressKey(letters, letters->keyWithText(QStringLiteral("A")));
    vc->handleSpecialButton(7);
    vc->handleText(QStringLiteral("é€ж"));
    EXPECT_TRUE(fieldShows(QStringLiteral("hiA é€ж"))) << fieldText().toStdString();
    pressKey(letters, letters->keyWithTag(3));
    EXPECT_TRUE(fieldShows(QStringLiteral("hiA é€"))) << fieldText().toStdString();
}

namespace {

// The top-level window of the X server whose title is `title` (0 when none).
Window windowTitled(::Display* dpy, const char* title)
{
    Window root = DefaultRootWindow(dpy), parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(dpy, root, &root, &parent, &children, &count))
        return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        XWindowAttributes a;
        if (XFetchName(dpy, children[i], &name) && name) {
            if (qstrcmp(name, title) == 0 && XGetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable)
                found = children[i];
            XFree(name);
        }
    }
    if (children)
        XFree(children);
    return found;
}

} // namespace

TEST_F(TwoPrograms, InkoraKeyboardOpensAWindowThatTypesWithoutTakingTheFocus)
{
    keyboardProgram.setProcessEnvironment(environment);
    keyboardProgram.start(QStringLiteral(INKORA_PROGRAM), {QStringLiteral("--keyboard")});
    ::Display* dpy = XOpenDisplay(display.constData());
    ASSERT_NE(dpy, nullptr);
    const QByteArray title = platform::localized(QStringLiteral("Title_DrawingKeyboard")).toUtf8();
    Window keyboard = 0;
    EXPECT_TRUE(waitFor([&] { return (keyboard = windowTitled(dpy, title.constData())) != 0; }))
        << "no keyboard window";
    if (!keyboard) {
        XCloseDisplay(dpy);
        return;
    }
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    // The window asks never to be given the focus.
    XWMHints* hints = XGetWMHints(dpy, keyboard);
    ASSERT_NE(hints, nullptr);
    EXPECT_TRUE((hints->flags & InputHint) && !hints->input);
    XFree(hints);

    // Real pointer presses on the window: the letter pad's button, then "h".
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(dpy, keyboard, &a));
    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates(dpy, keyboard, DefaultRootWindow(dpy), 0, 0, &rootX, &rootY, &child);
    const auto click = [&](double x, double y) {
        XTestFakeMotionEvent(dpy, -1, rootX + int(x), rootY + int(y), CurrentTime);
        XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
        XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
        XSync(dpy, False);
        waitFor([] { return false; }, 400);
    };
    waitFor([] { return false; }, 1000); // the controller lays its buttons out once shown
    click(1.5 * 32, a.height - 16);       // the letter pad's button, bottom left
    // "h" of the letter pad: design frame (176, 50, 32, 50) of 320 × 200.
    click((176 + 16) / 320.0 * a.width, (50 + 25) / 200.0 * a.height);
    EXPECT_TRUE(fieldShows(QStringLiteral("h"))) << fieldText().toStdString();
    Window after = 0;
    XGetInputFocus(dpy, &after, &revert);
    EXPECT_EQ(after, focus) << "the other program keeps the focus";
    XCloseDisplay(dpy);
}

#endif

TEST(KeyboardWindowWithoutTyping, ThePadsFillTheClipboardAndSaySoOnce)
{
    AppStartup::setup();
    installImageScrollViewForScreens();
    platform::Animation::ImmediateScope immediate;
    // The offscreen platform offers no way to type into another program.
    ASSERT_EQ(XTestTextDocumentProxy::open(), nullptr);
    KeyboardWindow keyboard;
    ASSERT_NE(dynamic_cast<ClipboardTextDocumentProxy*>(keyboard.proxy()), nullptr);
    keyboard.show();
    runPending();
    InkoraKeyboardExtensionViewController* vc = keyboard.controller();
    vc->showLetterView();
    KeyboardLetterView* letters = vc->letterView();
    ASSERT_NE(letters, nullptr);
    for (const char* key : {"o", "k"}) {
        KeyboardButtonView* b = letters->keyWithText(QString::fromLatin1(key));
        ASSERT_NE(b, nullptr);
        QTest::mousePress(letters, Qt::LeftButton, {}, b->geometry().center());
        QTest::mouseRelease(letters, Qt::LeftButton, {}, b->geometry().center());
    }
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("ok"));
    const QString notice = platform::localized(QStringLiteral("Text_KeyboardTypedToClipboard"));
    int toasts = 0;
    for (auto* t : keyboard.window()->findChildren<ToastView*>())
        toasts += t->isVisible() ? 1 : 0;
    EXPECT_EQ(toasts, 1) << "said once, not at every key";
    vc->handleSpecialButton(3);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("o"));
    // The next-keyboard key puts the window away.
    vc->button(QStringLiteral("nextKeyboard"))->click();
    EXPECT_TRUE(keyboard.window()->isMinimized());
    QGuiApplication::clipboard()->clear();
}
