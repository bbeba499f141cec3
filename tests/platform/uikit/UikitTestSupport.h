/*
 * Lets a test compare the order of life-cycle callbacks across screens: each logging screen
 * appends a "name.event" entry to a list the test passes in, and screens given the same list
 * interleave their entries in call order. The window helper puts one such screen, or another root,
 * on display. The printers make failed comparisons show Qt strings as text.
 */
#pragma once
// Screens that write their life cycle into a shared log, and a shown window.
#include "platform/uikit/Animation.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"

#include <QStringList>

#include <memory>
#include <ostream>

// Readable failure messages for Qt strings.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '[' << l.join(QStringLiteral(", ")).toStdString() << ']'; }

namespace inkora::test {

class LoggingScreen : public platform::ViewController {
public:
    LoggingScreen(QString name, QStringList* log) : m_name(std::move(name)), m_log(log) {}
    QString name() const { return m_name; }

protected:
    void viewDidLoad() override { add("load"); }
    void viewWillAppear(bool) override { add("willAppear"); }
    void viewDidAppear(bool) override { add("didAppear"); }
    void viewWillDisappear(bool) override { add("willDisappear"); }
    void viewDidDisappear(bool) override { add("didDisappear"); }
    void willRelease() override { add("released"); }

private:
    // A screen named "a" appends "a.willAppear". With a null log the callbacks record nothing.
    void add(const char* what)
    {
        if (m_log)
            m_log->append(m_name + QLatin1Char('.') + QLatin1String(what));
    }
    QString m_name;
    // Not owned: the list must outlive the screen, because willRelease() still appends to it.
    QStringList* m_log;
};

inline std::shared_ptr<LoggingScreen> loggingScreen(const QString& name, QStringList* log)
{
    return platform::ViewController::create<LoggingScreen>(name, log);
}

// A shown 1024 by 768 window with `root` as its root screen.
inline std::unique_ptr<platform::Window> shownWindow(const platform::ViewController::Ptr& root)
{
    auto w = std::make_unique<platform::Window>();
    platform::Window::setMainWindow(w.get());
    w->resize(1024, 768);
    w->setRootViewController(root);
    w->show();
    // The caller holds the owning pointer; setMainWindow() was given only the raw one.
    return w;
}

} // namespace inkora::test
