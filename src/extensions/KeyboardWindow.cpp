/*
 * Types text from a drawing keyboard into other programs and runs the window that hosts it. The
 * constructor settles on one typing proxy: the one handed in, else fake X key events, else the
 * clipboard; the view controller borrows it by raw pointer. run() first offers the start to a
 * keyboard already running, then builds the window, claims the instance name, shows the window and
 * enters the event loop. Leaving that block destroys the window object, which detaches the proxy
 * and stores the drawing before the defaults are synchronised.
 */
#include "extensions/KeyboardWindow.h"

#include "canvas/DrawableImageView.h"
#include "extensions/InkoraKeyboardExtensionViewController.h"
#include "extensions/KeyboardView.h"
#include "platform/foundation/Defaults.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/TerminationSignals.h"
#include "platform/uikit/SingleInstance.h"
#include "platform/uikit/Window.h"
#include "ui/ToastView.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QScreen>
#include <QSessionManager>

#include <cstdio>

#ifdef INKORA_HAVE_XTEST
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#endif

#include <algorithm>
#include <vector>

namespace inkora {

#ifdef INKORA_HAVE_XTEST

// Owns the X connection and the key codes borrowed on it. The key mapping belongs to the server
// and is shared by its clients, so lent codes have to be given back before the connection closes.
struct XTestTextDocumentProxy::Display {
    ::Display* dpy = nullptr;
    // Key codes without symbols, lent to characters no key carries; each keeps
    // its last symbol until it is lent again, so a program still reading an
    // earlier press sees the right character.
    std::vector<KeyCode> spare;
    // Counts up without wrapping; type() takes the remainder by the number of spares. With eight
    // spares the ninth lent character therefore reuses the first code.
    std::size_t nextSpare = 0;
    std::vector<KeyCode> lent;

    ~Display()
    {
        if (!dpy)
            return;
        // Two NoSymbol entries make a code empty again, which is the state findSpareCodes() looks
        // for. Without this the borrowed symbols would stay in the server's mapping after the
        // program has ended.
        for (KeyCode code : lent) {
            KeySym none[2] = {NoSymbol, NoSymbol};
            XChangeKeyboardMapping(dpy, code, 2, none, 1);
        }
        XSync(dpy, False);
        XCloseDisplay(dpy);
    }

    // Collects at most eight codes that carry no symbol in any column, from the highest code down.
    // If none is found the list stays empty, and type() then drops characters the layout lacks.
    void findSpareCodes()
    {
        int low = 0, high = 0, per = 0;
        XDisplayKeycodes(dpy, &low, &high);
        KeySym* map = XGetKeyboardMapping(dpy, KeyCode(low), high - low + 1, &per);
        if (!map)
            return;
        for (int code = high; code >= low && spare.size() < 8; --code) {
            bool empty = true;
            // The table is one flat array with per symbols to a code: with low 8 and per 7, code
            // 255 starts at (255 - 8) * 7 = 1729.
            for (int i = 0; i < per; ++i)
                empty = empty && map[(code - low) * per + i] == NoSymbol;
            if (empty)
                spare.push_back(KeyCode(code));
        }
        XFree(map);
    }

    // Shift goes down before the key and up after it. The closing sync makes the server process
    // the events before type() can remap a code for a later character.
    void tap(KeyCode code, bool shifted)
    {
        const KeyCode shift = XKeysymToKeycode(dpy, XK_Shift_L);
        if (shifted && shift)
            XTestFakeKeyEvent(dpy, shift, True, CurrentTime);
        XTestFakeKeyEvent(dpy, code, True, CurrentTime);
        XTestFakeKeyEvent(dpy, code, False, CurrentTime);
        if (shifted && shift)
            XTestFakeKeyEvent(dpy, shift, False, CurrentTime);
        XSync(dpy, False);
    }

    // Prefers a key of the present layout and falls back on lending a spare code to the symbol.
    void type(KeySym sym)
    {
        if (const KeyCode code = XKeysymToKeycode(dpy, sym)) {
            int per = 0;
            KeySym* syms = XGetKeyboardMapping(dpy, code, 1, &per);
            // Just the first two columns count, because tap() can add Shift but no other modifier.
            // A symbol on a third level, such as a euro sign behind AltGr, goes on to a spare
            // code.
            const bool plain = syms && per > 0 && syms[0] == sym;
            const bool shifted = syms && per > 1 && syms[1] == sym;
            if (syms)
                XFree(syms);
            if (plain || shifted) {
                // A symbol found in both columns is typed without Shift.
                tap(code, !plain);
                return;
            }
        }
        if (spare.empty())
            return;
        const KeyCode code = spare[nextSpare++ % spare.size()];
        // The symbol fills both columns, so it comes out the same whether or not Shift is held at
        // that moment.
        KeySym both[2] = {sym, sym};
        XChangeKeyboardMapping(dpy, code, 2, both, 1);
        // The new mapping must be in place on the server before the fake press that relies on it.
        XSync(dpy, False);
        // A reused code is listed once, so the destructor clears it once.
        if (std::find(lent.begin(), lent.end(), code) == lent.end())
            lent.push_back(code);
        tap(code, false);
    }
};

std::unique_ptr<XTestTextDocumentProxy> XTestTextDocumentProxy::open(const QByteArray& displayName)
{
    // With no name XOpenDisplay follows the DISPLAY variable, which can also be set in a Wayland
    // session. The platform check keeps the default case to programs that really run on X.
    if (displayName.isEmpty() && QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    ::Display* dpy = XOpenDisplay(displayName.isEmpty() ? nullptr : displayName.constData());
    if (!dpy)
        return nullptr;
    int event = 0, error = 0, major = 0, minor = 0;
    // Until the Display object takes over dpy, a failure has to close the connection by hand.
    if (!XTestQueryExtension(dpy, &event, &error, &major, &minor)) {
        XCloseDisplay(dpy);
        return nullptr;
    }
    auto d = std::make_unique<Display>();
    d->dpy = dpy;
    d->findSpareCodes();
    return std::unique_ptr<XTestTextDocumentProxy>(new XTestTextDocumentProxy(std::move(d)));
}

// Works by code point: toUcs4() has joined surrogate pairs, so an emoji is one press. Characters
// beyond Latin-1 become the code point with bit 24 set, for example U+20AC gives 0x010020AC.
// Control characters other than newline and tab are skipped, including 0x7f to 0x9f.
void XTestTextDocumentProxy::insertText(const QString& text)
{
    for (char32_t c : text.toUcs4()) {
        KeySym sym;
        if (c == U'\n')
            sym = XK_Return;
        else if (c == U'\t')
            sym = XK_Tab;
        else if ((c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff))
            sym = KeySym(c); // Latin-1 symbols are their code points
        else if (c >= 0x100 && c <= 0x10ffff)
            sym = KeySym(0x01000000u | c);
        else
            continue;
        m_display->type(sym);
    }
}

void XTestTextDocumentProxy::deleteBackward() { m_display->type(XK_BackSpace); }

#else

// Without XTest this empty type gives the unique_ptr something complete to destroy. open() then
// returns null, so the window's constructor goes on to the clipboard.
struct XTestTextDocumentProxy::Display {};

std::unique_ptr<XTestTextDocumentProxy> XTestTextDocumentProxy::open(const QByteArray&) { return nullptr; }
void XTestTextDocumentProxy::insertText(const QString&) {}
void XTestTextDocumentProxy::deleteBackward() {}

#endif

XTestTextDocumentProxy::XTestTextDocumentProxy(std::unique_ptr<Display> display) : m_display(std::move(display)) {}
// Defaulted here because Display is incomplete in the header, where unique_ptr could not delete
// it.
XTestTextDocumentProxy::~XTestTextDocumentProxy() = default;

// --- the clipboard instead ------------------------------------------------------

ClipboardTextDocumentProxy::ClipboardTextDocumentProxy(std::function<void(const QString&)> notify)
    : m_notify(std::move(notify))
{
}

// The text accumulates across calls, and the clipboard receives the whole of it, not just the
// latest piece.
void ClipboardTextDocumentProxy::insertText(const QString& text)
{
    m_text += text;
    publish();
}

void ClipboardTextDocumentProxy::deleteBackward()
{
    if (m_text.isEmpty())
        return;
    // A whole character, also one outside the basic plane.
    const qsizetype n = m_text.size() > 1 && m_text.back().isLowSurrogate() ? 2 : 1;
    // U+1F600 takes two UTF-16 units, so removing one would leave half a pair on the clipboard.
    m_text.chop(n);
    publish();
}

// The notice comes once per run of typing: the first key from empty sets m_told, later keys stay
// quiet, and deleting down to empty clears it so that the next key tells again.
void ClipboardTextDocumentProxy::publish()
{
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(m_text);
    if (!m_told && !m_text.isEmpty() && m_notify) {
        m_told = true;
        m_notify(platform::localized(QStringLiteral("Text_KeyboardTypedToClipboard")));
    }
    if (m_text.isEmpty())
        m_told = false;
}

// --- the window -----------------------------------------------------------------

KeyboardWindow::KeyboardWindow(std::unique_ptr<DesktopTextDocumentProxy> typing)
{
    m_window = std::make_unique<platform::Window>();
    m_window->setObjectName(QStringLiteral("keyboardWindow"));
    m_window->setWindowTitle(platform::localized(QStringLiteral("Title_DrawingKeyboard")));
    // Above the other windows, and never the focus: the typed keys go to the
    // program that has it.
    m_window->setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    m_window->setAttribute(Qt::WA_ShowWithoutActivating);
    m_window->setFocusPolicy(Qt::NoFocus);
    m_window->resize(480, 260);

    m_controller = platform::ViewController::create<InkoraKeyboardExtensionViewController>();
    if (typing) {
        m_proxy = std::move(typing);
    } else if (auto x = XTestTextDocumentProxy::open()) {
        m_proxy = std::move(x);
    } else {
        // A raw pointer is enough: m_proxy is declared after m_window and so is destroyed before
        // it, together with the callbacks that hold the pointer.
        platform::Window* shown = m_window.get();
        m_proxy = std::make_unique<ClipboardTextDocumentProxy>([shown](const QString& notice) {
            if (shown->host())
                ToastView::showToast(shown->host(), notice, 3.0);
        });
    }
    platform::Window* window = m_window.get();
    m_proxy->nextInputMode = [window] { window->showMinimized(); };
    m_controller->setTextDocumentProxy(m_proxy.get());
    m_window->setRootViewController(m_controller);
}

KeyboardWindow::~KeyboardWindow()
{
    // The drawing is stored while the canvas still exists.
    if (m_controller) {
        // Members are destroyed in reverse order, the proxy before the controller, so the
        // controller's borrowed pointer is cleared while both still exist.
        m_controller->setTextDocumentProxy(nullptr);
        m_controller->storeDrawing();
    }
}

void KeyboardWindow::bringForward()
{
    if (m_window->isMinimized() || !m_window->isVisible())
        m_window->showNormal();
    m_window->raise();
}

bool KeyboardWindow::listenForLaterStarts()
{
    m_instance = std::make_unique<SingleInstance>(QString::fromLatin1(kInstanceChannel));
    // Set before listen(), so that a start arriving at once finds its handler. The message text is
    // ignored; its arrival is the signal.
    m_instance->received = [this](const QString&) { bringForward(); };
    if (m_instance->listen())
        return true;
    m_instance.reset();
    return false;
}

void KeyboardWindow::show()
{
    // Where a keyboard is: centred along the bottom of the screen.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // On an area of 1920 by 1040 at the origin, a 480 by 260 window goes to x = 959 - 240 =
        // 719 and y = 1039 - 260 - 40 = 739.
        m_window->move(area.center().x() - m_window->width() / 2, area.bottom() - m_window->height() - 40);
    }
    m_window->show();
}

int KeyboardWindow::run()
{
    // One keyboard per user and home: a later start brings the running one forward.
    const auto handOver = [] {
        switch (SingleInstance::handOver(QString(), SingleInstance::kAnswerTimeoutMs,
                                         QString::fromLatin1(kInstanceChannel))) {
        case SingleInstance::HandOver::Delivered:
            return 0;
        case SingleInstance::HandOver::NoInstance:
            return -1;
        default:
            std::fprintf(stderr, "inkora: the drawing keyboard is already open but did not answer; try again, or "
                                 "close it first.\n");
            return 1;
        }
    };
    // 0 and 1 are exit statuses and end this start; -1, meaning that nobody holds the name, lets
    // it go on.
    if (const int handed = handOver(); handed >= 0)
        return handed;
    // Declared outside the block because the block's end destroys the keyboard, which must happen
    // before synchronizeAll() runs.
    int rc = 0;
    {
        KeyboardWindow keyboard;
        // Another keyboard that started at the same moment took the name first.
        if (!keyboard.listenForLaterStarts()) {
            // A delivered message ends this start with 0. If again nobody answers it ends with 1
            // instead of running without the name.
            const int handed = handOver();
            return handed >= 0 ? handed : 1;
        }
        // SIGTERM and SIGINT end the event loop, so that the drawing is stored the
        // way closing the window stores it.
        platform::TerminationSignals::handle(qApp, [] { QCoreApplication::quit(); });
        // Sent when the desktop session ends; leaving the loop here lets the destructor store the
        // drawing.
        QObject::connect(qApp, &QGuiApplication::commitDataRequest, qApp,
                         [](QSessionManager&) { QCoreApplication::quit(); });
        keyboard.show();
        rc = QApplication::exec();
    }
    platform::Defaults::synchronizeAll();
    return rc;
}

} // namespace inkora
