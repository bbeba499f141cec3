#pragma once
// The photo-editing program's run: one photo from the command line (or a file
// manager's "Open with"), the photo editor in a window with Cancel and Done, and
// the edited picture written beside the original (or where --output says)
// through a temporary name, never over another file.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace inkora::platform {
class Window;
}

namespace inkora {

class PhotoEditingViewController;
struct ContentEditingOutput;

class PhotoEditProgram : public QObject {
    Q_OBJECT
public:
    enum ExitStatus { Saved = 0, Cancelled = 1, Failed = 2 };

    struct Options {
        QString photo;
        QString output;     // empty: "<name>-edited.jpg" beside the photo
        QString adjustment; // empty: no adjustment file
        bool quitAfterStart = false;
        // Steps run once the canvas shows (automated runs): "stroke", "eraser",
        // "text=WORDS", "brushsize=N" (through the brush settings), "done",
        // "cancel"; "memory=MB" sets the device's memory before the start.
        QStringList script;
    };

    // "<folder>/<name>-edited.jpg" for n = 1, "<name>-edited-<n>.jpg" above.
    static QString editedPath(const QString& photo, int n);
    // Moves `from` to `to` unless `to` exists (atomically where the file system
    // can). False with errno's text in `error`; `taken` is set when `to` exists.
    static bool renameNoReplace(const QString& from, const QString& to, bool* taken, QString* error);
    // Checks the options before any window opens: the photo is a readable file,
    // --output is not the photo and its folder exists. The reason in `error`.
    static bool checkOptions(const Options& options, QString* error);

    explicit PhotoEditProgram(Options options);
    ~PhotoEditProgram() override;

    // Opens the window and starts the edit; the status of a run that ends at
    // once (bad photo, --quit-after-start), else nothing: the run ends through
    // QCoreApplication::exit with the status.
    std::optional<int> start();

    PhotoEditingViewController* controller() const;
    platform::Window* window() const;

    void done();
    void cancel();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void finish(int status);
    void fail(const QString& message);
    void finished(const std::shared_ptr<ContentEditingOutput>& output);
    bool commit(const QString& temp, QString* finalPath, QString* error);
    void runScript();
    void scriptedStroke(bool eraser);

    Options m_options;
    std::unique_ptr<platform::Window> m_window;
    std::shared_ptr<PhotoEditingViewController> m_controller;
    QString m_temp;
    QString m_target; // chosen in a save dialog when the photo's folder is not writable
    bool m_ending = false;
    bool m_scripted = false;
};

// Writes an error for the person: on stderr, and in a message box when a screen shows.
void ShowPhotoEditError(const QString& message);

} // namespace inkora
