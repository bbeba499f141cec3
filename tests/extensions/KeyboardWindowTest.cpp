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
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <vector>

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
    // The condition is checked before the clock, so one that already holds returns at once, and
    // each later check comes after about 20 ms or more. It runs many times, so a condition may
    // gather output or store a result as it goes.
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        // Events are handled between checks because the QProcess objects take in their children's
        // output and exit through this thread's event loop; sleeping alone would leave
        // canReadLine() false.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    return true;
}

// An X server for one test, and a program whose field has its focus.
class TwoPrograms : public ::testing::Test {
protected:
    // The order matters: the server has to report its display before the environment can name it,
    // and the other program needs that environment to start. A skip or a failed assertion here
    // keeps the test body from running, but TearDown still runs.
    void SetUp() override
    {
        AppStartup::setup();
        installImageScrollViewForScreens();
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            GTEST_SKIP() << "Xvfb is not installed";
        server.setProgram(xvfb);
        // With -displayfd 1 the server picks a free display number itself and writes it to its
        // standard output when it is ready. No number is fixed here, so runs side by side do not
        // collide.
        server.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                             QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                             QStringLiteral("tcp")});
        server.start();
        ASSERT_TRUE(waitFor([&] { return server.canReadLine(); })) << "the X server did not start";
        // The server writes only the number and a line end: "99\n" becomes ":99".
        display = ":" + server.readLine().trimmed();
        // Only the child processes get this environment; the test process keeps the platform it
        // was started with.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // The keyboard program keeps its files in a folder of its own under the test's home. The
        // restart test looks for the stored drawing there.
        env.insert(QStringLiteral("INKORA_HOME"), home() + QStringLiteral("/keyboard-program"));
        environment = env;
        target.setProcessEnvironment(env);
        target.start(QStringLiteral(KEYBOARD_TYPING_TARGET), {});
        // Output can arrive in pieces, so it is added to `lines` before the search. A "ready"
        // split over two reads is still found, and text reports read along with it are kept for
        // fieldText().
        ASSERT_TRUE(waitFor([&] {
            lines += QString::fromUtf8(target.readAllStandardOutput());
            return lines.contains(QStringLiteral("ready"));
        })) << "the other program did not start";
    }
    void TearDown() override
    {
        // The server goes last, since the other two are its clients and would lose their display
        // while shutting down. After a skipped SetUp no process is running and the loop does
        // nothing.
        for (QProcess* p : {&keyboardProgram, &target, &server}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                // A process that ignores the polite request for five seconds is killed, so no test
                // leaves one behind to hold a display.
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
        // The program reports the field's whole text each time, so the last report is the current
        // one. From "text:h\ntext:hi\n" the search finds position 7, the line end is at 14, and 14
        // - 7 - 5 = 2 characters give "hi".
        const qsizetype at = lines.lastIndexOf(QStringLiteral("text:"));
        if (at < 0)
            return QString();
        const qsizetype end = lines.indexOf(QLatin1Char('\n'), at);
        // Without a line end yet, everything after the marker is returned. That may be half a
        // report, which a caller that polls sees completed on a later call.
        return lines.mid(at + 5, end < 0 ? -1 : end - at - 5);
    }
    bool fieldShows(const QString& text)
    {
        // Typed keys pass through the X server and another process before they are reported, so
        // the text is polled instead of compared once. The first match is enough.
        return waitFor([&] { return fieldText() == text; });
    }
    void pressKey(KeyboardView* pad, KeyboardButtonView* key)
    {
        // A fatal assertion in a helper leaves only the helper: the test goes on after a missing
        // key, and the text check that follows fails too.
        ASSERT_NE(key, nullptr);
        // The events go to the pad, not to the key, so the point must be in the pad's coordinates.
        // The key's geometry gives that because it is relative to its parent.
        const QPoint at = key->geometry().center();
        QTest::mousePress(pad, Qt::LeftButton, {}, at);
        QTest::mouseRelease(pad, Qt::LeftButton, {}, at);
    }

    QProcess server, target, keyboardProgram;
    QByteArray display;
    QProcessEnvironment environment;
    // All that has been read from the other program. SetUp and fieldText() both append to it and
    // nothing clears it, so no report is lost between them.
    QString lines;
    // Test bodies are subclasses of the fixture and reach its protected members; a free helper
    // such as KeyboardProgram cannot, and goes through this struct.
    friend struct TwoProgramsAccess;
};

// The fixture's X display and program environment, for helpers outside it.
struct TwoProgramsAccess {
    // A reference, so this object may not outlive the test that made it.
    TwoPrograms& f;
    explicit TwoProgramsAccess(TwoPrograms& fixture) : f(fixture) {}
    const QByteArray& display() const { return f.display; }
    const QProcessEnvironment& environment() const { return f.environment; }
};

} // namespace

#ifdef INKORA_HAVE_XTEST

TEST_F(TwoPrograms, ThePadsTypeIntoTheOtherProgramsFocusedField)
{
    platform::Animation::ImmediateScope immediate;
    // The keyboard window is shown by the test process itself; only this proxy is connected to the
    // fixture's server, where the other program's field has the focus.
    auto proxy = XTestTextDocumentProxy::open(display);
    ASSERT_NE(proxy, nullptr) << "the X server has the test extension";
    KeyboardWindow keyboard(std::move(proxy));
    keyboard.show();
    runPending();
    // Together these three keep the focus where it is: the window stays above the others, refuses
    // the focus when clicked, and does not become active when shown.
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
    // The first word is awaited before the shift key is touched, so a failure here points at plain
    // typing and not at the harder characters below.
    EXPECT_TRUE(fieldShows(QStringLiteral("hi"))) << fieldText().toStdString();
    // Capitals through the shift key, a space, and characters no key of the
    // server's keyboard carries.
    pressKey(letters, letters->leftShift);
    // The key is looked up by its capital, so the shift press has to come before the lookup.
    pressKey(letters, letters->keyWithText(QStringLiteral("A")));
    // Special button 7 is the space: it accounts for the gap between "hiA" and "é" in the expected
    // text.
    vc->handleSpecialButton(7);
    vc->handleText(QStringLiteral("é€ж"));
    EXPECT_TRUE(fieldShows(QStringLiteral("hiA é€ж"))) << fieldText().toStdString();
    // The key with tag 3 deletes backwards and takes one whole character, so "hiA é€ж" loses only
    // its "ж".
    pressKey(letters, letters->keyWithTag(3));
    EXPECT_TRUE(fieldShows(QStringLiteral("hiA é€"))) << fieldText().toStdString();
}

namespace {

// The top-level window of the X server whose title is `title` (0 when none).
Window windowTitled(::Display* dpy, const char* title)
{
    // Only direct children of the root are looked at. That is enough because the fixture starts no
    // window manager, which could wrap a program's window in a frame of its own.
    Window root = DefaultRootWindow(dpy), parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(dpy, root, &root, &parent, &children, &count))
        return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        XWindowAttributes a;
        if (XFetchName(dpy, children[i], &name) && name) {
            // A window that exists but is not yet mapped does not count, so waiting on this
            // function means waiting until the window can be seen. Its attributes are asked for
            // only once the title matches.
            if (qstrcmp(name, title) == 0 && XGetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable)
                found = children[i];
            XFree(name);
        }
    }
    // XQueryTree leaves the list null when the root has no children.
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
    // The title is looked up in this process, so the match depends on the program using the same
    // language.
    const QByteArray title = platform::localized(QStringLiteral("Title_DrawingKeyboard")).toUtf8();
    Window keyboard = 0;
    EXPECT_TRUE(waitFor([&] { return (keyboard = windowTitled(dpy, title.constData())) != 0; }))
        << "no keyboard window";
    // The check above does not end the test, so that the connection can be closed before leaving.
    if (!keyboard) {
        XCloseDisplay(dpy);
        return;
    }
    // The focus is noted before any click, and compared with what the server reports after typing.
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    // The window asks never to be given the focus.
    XWMHints* hints = XGetWMHints(dpy, keyboard);
    ASSERT_NE(hints, nullptr);
    // The `input` field means something only when InputHint is set in the flags, so both are
    // tested: the hint must be given, and it must say no.
    EXPECT_TRUE((hints->flags & InputHint) && !hints->input);
    XFree(hints);

    // Real pointer presses on the window: the letter pad's button, then "h".
    XWindowAttributes a;
    // The size is needed to scale the design frame of the "h" key: (192, 75) of 320 × 200 is 60%
    // of the width and 37.5% of the height, whatever size the window has.
    ASSERT_TRUE(XGetWindowAttributes(dpy, keyboard, &a));
    int rootX = 0, rootY = 0;
    Window child = 0;
    // Fake pointer events take screen coordinates, so the window's own corner is translated to the
    // root window and added to each click.
    XTranslateCoordinates(dpy, keyboard, DefaultRootWindow(dpy), 0, 0, &rootX, &rootY, &child);
    const auto click = [&](double x, double y) {
        XTestFakeMotionEvent(dpy, -1, rootX + int(x), rootY + int(y), CurrentTime);
        XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
        XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
        // XSync sends the three requests and returns once the server has handled them. The program
        // still has to react, hence the pause that follows.
        XSync(dpy, False);
        // A condition that never holds turns waitFor into a pause that keeps handling events; its
        // result is not needed.
        waitFor([] { return false; }, 400);
    };
    waitFor([] { return false; }, 1000); // the controller lays its buttons out once shown
    // 1.5 × 32 = 48 is the middle of the second 32-pixel column, and the point lies 16 pixels
    // above the bottom edge.
    click(1.5 * 32, a.height - 16);       // the letter pad's button, bottom left
    // "h" of the letter pad: design frame (176, 50, 32, 50) of 320 × 200.
    click((176 + 16) / 320.0 * a.width, (50 + 25) / 200.0 * a.height);
    EXPECT_TRUE(fieldShows(QStringLiteral("h"))) << fieldText().toStdString();
    Window after = 0;
    XGetInputFocus(dpy, &after, &revert);
    EXPECT_EQ(after, focus) << "the other program keeps the focus";
    XCloseDisplay(dpy);
}

namespace {

// The viewable top-level windows titled `title`, bottom to top of the stack.
std::vector<Window> windowsTitled(::Display* dpy, const char* title)
{
    // Unlike windowTitled() this gathers every match, so a test can also check that there is just
    // one. XQueryTree lists children from the bottom of the stack up, and that order is kept.
    std::vector<Window> out;
    Window root = DefaultRootWindow(dpy), parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, root, &root, &parent, &children, &count))
        return out;
    for (unsigned i = 0; i < count; ++i) {
        char* name = nullptr;
        XWindowAttributes a;
        if (XFetchName(dpy, children[i], &name) && name) {
            if (qstrcmp(name, title) == 0 && XGetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable)
                out.push_back(children[i]);
            XFree(name);
        }
    }
    if (children)
        XFree(children);
    return out;
}

// Where a top-level window lies in the stack (higher is nearer the top); -1 when absent.
int stackIndex(::Display* dpy, Window w)
{
    // The index counts all top-level windows, whatever their title or map state, so it only means
    // something compared with another index taken at about the same time. An absent window's -1
    // ranks below any present one.
    Window root = DefaultRootWindow(dpy), parent = 0, *children = nullptr;
    unsigned count = 0;
    int at = -1;
    if (!XQueryTree(dpy, root, &root, &parent, &children, &count))
        return -1;
    for (unsigned i = 0; i < count; ++i)
        if (children[i] == w)
            at = int(i);
    if (children)
        XFree(children);
    return at;
}

// The keyboard program on the fixture's X server, driven by the pointer.
struct KeyboardProgram {
    TwoProgramsAccess& fixture;
    ::Display* dpy = nullptr;
    // Set by start(), like the root position below, and usable only after it has returned true. A
    // restart gives a new window, so old values must not be kept.
    Window window = 0;
    int rootX = 0, rootY = 0;
    QByteArray title = platform::localized(QStringLiteral("Title_DrawingKeyboard")).toUtf8();

    explicit KeyboardProgram(TwoProgramsAccess& f) : fixture(f)
    {
        // A window of a program that is ending can go between two requests about
        // it: such errors answer nothing, they do not end the test.
        XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
        // This is null when the connection fails; the tests check it before calling anything else
        // here.
        dpy = XOpenDisplay(f.display().constData());
    }
    ~KeyboardProgram()
    {
        if (dpy)
            XCloseDisplay(dpy);
    }
    // Starts it and waits for its window with the canvas laid out.
    bool start(QProcess& process)
    {
        // The search goes by title alone, so an earlier keyboard's window must be gone before this
        // is called, or the dying window could be taken for the new one.
        process.setProcessEnvironment(fixture.environment());
        process.start(QStringLiteral(INKORA_PROGRAM), {QStringLiteral("--keyboard")});
        window = 0;
        if (!waitFor([&] { return (window = windowTitled(dpy, title.constData())) != 0; }))
            return false;
        waitFor([] { return false; }, 1000);
        // The position is read once, after the pause for layout. stroke() relies on the window
        // staying there.
        Window child = 0;
        XTranslateCoordinates(dpy, window, DefaultRootWindow(dpy), 0, 0, &rootX, &rootY, &child);
        return true;
    }
    // A pen stroke across the window, in short real moves.
    void stroke(QPoint from, QPoint to)
    {
        // Both points are relative to the window; the root position turns them into screen
        // coordinates.
        XTestFakeMotionEvent(dpy, -1, rootX + from.x(), rootY + from.y(), CurrentTime);
        XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
        XSync(dpy, False);
        for (int i = 1; i <= 20; ++i) {
            // The product is formed before the division. From (120, 120) to (360, 120) each step
            // is 240 / 20 = 12 pixels: the first point is (132, 120) and the twentieth is exactly
            // the end.
            const QPoint p = from + (to - from) * i / 20;
            XTestFakeMotionEvent(dpy, -1, rootX + p.x(), rootY + p.y(), CurrentTime);
            XSync(dpy, False);
            // The pause lets the program take in the moves one by one, as from a hand, and not in
            // a single burst.
            waitFor([] { return false; }, 20);
        }
        XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
        XSync(dpy, False);
        waitFor([] { return false; }, 300);
    }
    // What the window shows.
    QImage shot()
    {
        // The size is read anew for each picture, because XGetImage fails when asked for an area
        // outside the window. Any failure gives an empty image.
        XWindowAttributes a;
        if (!XGetWindowAttributes(dpy, window, &a))
            return {};
        XImage* x = XGetImage(dpy, window, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
        if (!x)
            return {};
        // On the server's 24-bit screen a pixel value holds red, green and blue in QRgb's order;
        // only the top byte has to be filled.
        QImage out(a.width, a.height, QImage::Format_RGB32);
        for (int y = 0; y < a.height; ++y)
            for (int xx = 0; xx < a.width; ++xx)
                out.setPixel(xx, y, QRgb(XGetPixel(x, xx, y)) | 0xff000000u);
        XDestroyImage(x);
        return out;
    }
};

// Dark pixels of the row band around `y` between two columns: where a black stroke lies.
int darkPixels(const QImage& image, int y, int x0, int x1)
{
    // The band is nine rows high and x1 is excluded, so columns 150 to 330 cover 9 × 180 = 1620
    // pixels. The band must lie inside the image.
    int n = 0;
    for (int yy = y - 4; yy <= y + 4; ++yy)
        for (int x = x0; x < x1; ++x)
            if (qGray(image.pixel(x, yy)) < 80)
                ++n;
    return n;
}

// The window's picture, kept among the screenshots.
QImage grabShot(KeyboardProgram& k, const QString& name)
{
    const QImage image = k.shot();
    image.save(screenshotPath(name));
    return image;
}

} // namespace

TEST_F(TwoPrograms, TheKeyboardsDrawingIsBackAfterSigtermOrAKillAndARestart)
{
    TwoProgramsAccess access(*this);
    KeyboardProgram k(access);
    ASSERT_NE(k.dpy, nullptr);
    // This lies under the INKORA_HOME that SetUp gave the program, so every start in this test
    // shares one stored drawing.
    const QString stored = home() + QStringLiteral("/keyboard-program/Documents/autosave.img");
    struct Case {
        const char* how;
        bool kill;
        int y;
    };
    // Each case draws one more stroke; every earlier one must still be there.
    QList<int> rows;
    // The bands of the two strokes cover rows 116 to 124 and 166 to 174. Row 145, with 141 to 149,
    // lies between them and touches neither.
    for (const Case c : {Case{"SIGTERM", false, 120}, Case{"SIGKILL", true, 170}}) {
        ASSERT_TRUE(k.start(keyboardProgram)) << c.how << ": no keyboard window";
        k.stroke(QPoint(120, c.y), QPoint(360, c.y));
        rows << c.y;
        const QImage drawn = grabShot(k, QStringLiteral("keyboard-before-%1.png").arg(QLatin1String(c.how)));
        // The stroke is checked before the program is stopped, so a stroke that was never drawn is
        // not mistaken for one that was lost. Thirty pixels at each end are left out of the count.
        ASSERT_GT(darkPixels(drawn, c.y, 150, 330), 100) << c.how << ": the stroke was drawn";
        // A killed program gets no chance to save, so only what it stored while running can come
        // back. SIGTERM can be caught and leaves time to finish in order.
        if (c.kill)
            keyboardProgram.kill();
        else
            keyboardProgram.terminate();
        ASSERT_TRUE(keyboardProgram.waitForFinished(10000)) << c.how;
        // A killed process is reported as crashed, so a normal exit is asked for only after
        // SIGTERM.
        if (!c.kill) {
            EXPECT_EQ(keyboardProgram.exitStatus(), QProcess::NormalExit) << c.how;
            EXPECT_EQ(keyboardProgram.exitCode(), 0) << c.how;
        }
        // In the second case the first one has already left this file, so it is the pixel counts
        // after the restart that show the newer stroke was kept.
        EXPECT_TRUE(QFileInfo::exists(stored)) << c.how;
        waitFor([&] { return windowTitled(k.dpy, k.title.constData()) == 0; }, 5000);

        ASSERT_TRUE(k.start(keyboardProgram)) << c.how << ": no keyboard window after the restart";
        const QImage again = grabShot(k, QStringLiteral("keyboard-after-%1.png").arg(QLatin1String(c.how)));
        for (int y : rows)
            EXPECT_GT(darkPixels(again, y, 150, 330), 100) << c.how << ": the stroke at " << y << " is back";
        // This shows that the dark pixels counted above are the strokes and not a dark background.
        EXPECT_LT(darkPixels(again, 145, 150, 330), 10) << c.how << ": and nothing between the strokes";
        keyboardProgram.terminate();
        // The same QProcess object is started again in the next round, which it allows only once
        // the earlier run has ended.
        ASSERT_TRUE(keyboardProgram.waitForFinished(10000));
        waitFor([&] { return windowTitled(k.dpy, k.title.constData()) == 0; }, 5000);
    }
}

TEST_F(TwoPrograms, ASecondKeyboardBringsTheFirstForwardAndEnds)
{
    TwoProgramsAccess access(*this);
    KeyboardProgram k(access);
    ASSERT_NE(k.dpy, nullptr);
    ASSERT_TRUE(k.start(keyboardProgram));
    // The other program's window is put over the keyboard.
    const std::vector<Window> targets = windowsTitled(k.dpy, "typing target");
    ASSERT_EQ(targets.size(), 1u);
    XRaiseWindow(k.dpy, targets[0]);
    XSync(k.dpy, False);
    // The keyboard must really be underneath first; otherwise the later check could pass without
    // the second start having done anything.
    ASSERT_TRUE(waitFor([&] { return stackIndex(k.dpy, targets[0]) > stackIndex(k.dpy, k.window); }));

    QProcess second;
    // The second program gets the same display and the same home as the first.
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(INKORA_PROGRAM), {QStringLiteral("--keyboard")});
    ASSERT_TRUE(second.waitForFinished(15000)) << "the second keyboard ends";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_TRUE(waitFor([&] { return stackIndex(k.dpy, k.window) > stackIndex(k.dpy, targets[0]); }))
        << "the first keyboard came above the other window";
    // Only viewable windows are counted: the second program has left none behind, and the first
    // still shows its own.
    EXPECT_EQ(windowsTitled(k.dpy, k.title.constData()).size(), 1u) << "one keyboard window";
    EXPECT_EQ(keyboardProgram.state(), QProcess::Running);
}

#endif

// This needs neither an X server nor the test extension, so it stands outside the fixture and the
// conditional block.
TEST(KeyboardWindowWithoutTyping, ThePadsFillTheClipboardAndSaySoOnce)
{
    AppStartup::setup();
    installImageScrollViewForScreens();
    platform::Animation::ImmediateScope immediate;
    // The offscreen platform offers no way to type into another program.
    ASSERT_EQ(XTestTextDocumentProxy::open(), nullptr);
    // No proxy is passed in, so the window chooses one itself; the next check shows it fell back
    // to the clipboard.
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
    // The clipboard holds everything typed so far, not just the last key: "o" and then "k" leave
    // "ok".
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("ok"));
    const QString notice = platform::localized(QStringLiteral("Text_KeyboardTypedToClipboard"));
    int toasts = 0;
    // The search goes through all levels of child widgets, and only visible toasts count. Two keys
    // were pressed, so a notice for each key could show up as two.
    for (auto* t : keyboard.window()->findChildren<ToastView*>())
        toasts += t->isVisible() ? 1 : 0;
    EXPECT_EQ(toasts, 1) << "said once, not at every key";
    // Deleting works on the same gathered text: "ok" becomes "o" and the clipboard is filled
    // again.
    vc->handleSpecialButton(3);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("o"));
    // The next-keyboard key puts the window away.
    vc->button(QStringLiteral("nextKeyboard"))->click();
    EXPECT_TRUE(keyboard.window()->isMinimized());
    // The clipboard belongs to the whole process, so it is emptied for the tests that follow.
    QGuiApplication::clipboard()->clear();
}
