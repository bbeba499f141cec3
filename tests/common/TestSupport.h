#pragma once
// Shared helpers for every test binary. Each test starts with a fresh, empty
// INKORA_HOME (see TestMain.cpp), an offscreen QApplication and the real clock;
// call useVirtualClock() to drive delayed work with runFor() instead of sleeping.
#include <QImage>
#include <QString>

#include <functional>

class QWidget;

namespace inkora::test {

// The folder every path of the program lies under during this test.
QString home();
// Switch the dispatch clock to virtual time for this test.
void useVirtualClock();
// Run queued main-thread work and delayed work due within `seconds`.
void runFor(double seconds);
// Run queued main-thread work until idle.
void runPending();
// Run main-thread work, moving a virtual clock on in small steps, until `done`
// answers true or `seconds` of real time have passed; answers `done()`. For work
// that finishes on another thread, whose speed depends on the machine's load.
bool runUntil(const std::function<bool()>& done, double seconds = 20);
// A test data file beside the test sources (tests/<folder>/data/<name>).
// Inline so that it sees the per-folder INKORA_TEST_DATA_DIR of the test binary.
inline QString dataPath(const QString& name)
{
#ifdef INKORA_TEST_DATA_DIR
    return QStringLiteral(INKORA_TEST_DATA_DIR) + QLatin1Char('/') + name;
#else
    return name;
#endif
}
// Where screenshots go: $INKORA_SCREENSHOTS, else <build>/screenshots.
QString screenshotPath(const QString& name);
// Renders a widget (already laid out) to an image and saves it as PNG.
QImage grabAndSave(QWidget* widget, const QString& name);

// Number formatting tests run under a comma-decimal locale as well.
class ScopedCommaLocale {
public:
    ScopedCommaLocale();
    ~ScopedCommaLocale();
    bool active() const { return m_active; }

private:
    bool m_active = false;
    QByteArray m_previous;
};

} // namespace inkora::test
