#pragma once
// The drawing keyboard as a desktop window (`inkora --keyboard`): a small window
// that stays above the others without taking the keyboard focus, so that the
// program being typed into keeps it. Its pads type into that program through
// the X server's test extension; where the session offers no such way they copy
// the typed text to the clipboard and say so.
#include "extensions/TextDocumentProxy.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace inkora {

class InkoraKeyboardExtensionViewController;
class SingleInstance;
namespace platform {
class Window;
}

// What the desktop's typing ways share: a plain text field, and the key for the
// next keyboard, which puts the window away (the desktop's own keyboard is the
// next one).
class DesktopTextDocumentProxy : public TextDocumentProxy {
public:
    std::function<void()> nextInputMode;
    int keyboardType() const override { return Default; }
    void advanceToNextInputMode() override
    {
        if (nextInputMode)
            nextInputMode();
    }
};

// Types into whichever window has the keyboard focus, as if the keys were
// pressed: text through its key symbols (a spare key code is mapped for a
// character that no key carries), deletion as BackSpace.
class XTestTextDocumentProxy : public DesktopTextDocumentProxy {
public:
    // Nullptr when there is no X display or it lacks the test extension. An
    // empty name is the display this program shows on (none unless it runs on X).
    static std::unique_ptr<XTestTextDocumentProxy> open(const QByteArray& displayName = {});
    ~XTestTextDocumentProxy() override;

    void insertText(const QString& text) override;
    void deleteBackward() override;

private:
    struct Display;
    explicit XTestTextDocumentProxy(std::unique_ptr<Display> display);
    std::unique_ptr<Display> m_display;
};

// Keeps what the pads type and puts it on the clipboard after every key,
// telling the user each time the text changes from empty.
class ClipboardTextDocumentProxy : public DesktopTextDocumentProxy {
public:
    explicit ClipboardTextDocumentProxy(std::function<void(const QString& notice)> notify);

    void insertText(const QString& text) override;
    void deleteBackward() override;
    const QString& text() const { return m_text; }

private:
    void publish();
    QString m_text;
    std::function<void(const QString&)> m_notify;
    bool m_told = false;
};

class KeyboardWindow {
public:
    // The name the running keyboard answers later starts on.
    static constexpr const char* kInstanceChannel = "keyboard";

    // Window and controller; `typing` null picks the X proxy, else the clipboard.
    explicit KeyboardWindow(std::unique_ptr<DesktopTextDocumentProxy> typing = nullptr);
    ~KeyboardWindow();

    platform::Window* window() const { return m_window.get(); }
    InkoraKeyboardExtensionViewController* controller() const { return m_controller.get(); }
    DesktopTextDocumentProxy* proxy() const { return m_proxy.get(); }
    void show();
    // Shows the window again where it was and puts it above the others.
    void bringForward();
    // Answers later starts of the keyboard (which then end) by coming forward;
    // false when another keyboard already answers.
    bool listenForLaterStarts();
    // Shows the window and runs the program until it is closed or ended by
    // SIGTERM or SIGINT (both store the drawing as closing does); the exit
    // status. When a keyboard runs already it is brought forward instead.
    static int run();

private:
    std::unique_ptr<SingleInstance> m_instance;
    std::unique_ptr<platform::Window> m_window;
    std::shared_ptr<InkoraKeyboardExtensionViewController> m_controller;
    std::unique_ptr<DesktopTextDocumentProxy> m_proxy;
};

} // namespace inkora
