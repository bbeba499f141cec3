/*
 * Runs a photo editor as a program of its own: it checks the options, hosts the editing controller
 * in a window and saves the result as a new file. start() returns a status on failure, or nothing
 * once the window is up; after that the user or a script drives cancel() and done(), and finish()
 * leaves the event loop. Saving runs from done(), which makes a temporary file, through the
 * controller to finished() and commit(), which renames it. A non-empty m_temp marks a save under
 * way, and m_target holds a name chosen in the save dialog.
 */
#include "extensions/PhotoEditProgram.h"

#include "canvas/DrawableImageView.h"
#include "extensions/ContentEditing.h"
#include "extensions/InkoraExtensionViewController.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Dispatch.h"
#include "platform/graphics/ImageIO.h"
#include "platform/uikit/Window.h"
#include "tools/BrushSettingsViewController.h"
#include "overlays/TextViewController.h"
#include "tools/PenDrawTool.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTemporaryFile>
#include <QToolBar>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace inkora {

namespace {

// The process's file-creation mask, read without changing it.
mode_t processUmask()
{
    // The umask() call can return the mask only by setting a new one, which would affect files
    // other threads create meanwhile. Linux also lists it in this status text.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("Umask:")) {
                bool ok = false;
                // The digits are octal: 0022 is read as 18, which is the mask 022.
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(mask & 0777);
            }
    }
    // Without a readable entry the common mask is assumed, so new files come out as 0644.
    return 022;
}

// On the offscreen platform nobody can answer a dialog, so callers use this to leave out message
// boxes and the save dialog.
bool hasScreen() { return QGuiApplication::platformName() != QLatin1String("offscreen"); }

// Resolves links and dots so that two spellings of one file compare equal. canonicalFilePath() is
// empty for a file that does not exist, as an output often does not yet, and the absolute path
// stands in for it.
QString canonical(const QString& path)
{
    const QFileInfo info(path);
    const QString c = info.canonicalFilePath();
    return c.isEmpty() ? info.absoluteFilePath() : c;
}

} // namespace

// The message goes to stderr in every case. The box needs a QApplication, since widgets cannot be
// shown under a plainer application object, and it blocks until it is dismissed.
void ShowPhotoEditError(const QString& message)
{
    std::fprintf(stderr, "inkora-photo-edit: %s\n", qPrintable(message));
    std::fflush(stderr);
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) && hasScreen())
        QMessageBox::critical(nullptr, QStringLiteral("Inkora Photo Edit"), message);
}

// Builds the n-th candidate name in the photo's folder. For holiday.raw.png, n = 1 gives
// holiday.raw-edited.jpg and n = 2 gives holiday.raw-edited-2.jpg: only the last suffix is
// dropped, and the result is named as a JPEG whatever the photo was.
QString PhotoEditProgram::editedPath(const QString& photo, int n)
{
    const QFileInfo info(photo);
    const QString name = n <= 1 ? QStringLiteral("%1-edited.jpg").arg(info.completeBaseName())
                                : QStringLiteral("%1-edited-%2.jpg").arg(info.completeBaseName()).arg(n);
    return info.absoluteDir().filePath(name);
}

// Moves a file to a name that must still be free, with the check and the move in one system call.
// taken tells an occupied name, where commit() can try the next number, from other errors, where
// another number would not help. Both out pointers may be null.
bool PhotoEditProgram::renameNoReplace(const QString& from, const QString& to, bool* taken, QString* error)
{
    if (taken)
        *taken = false;
    const QByteArray f = QFile::encodeName(from);
    const QByteArray t = QFile::encodeName(to);
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // These three codes mean that the kernel or file system does not know the flag, so the link
    // below is tried. Other errors are final.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        if (taken)
            *taken = errno == EEXIST;
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
#endif
    // File systems without the no-replace rename: a hard link fails on an
    // existing name just the same.
    if (::link(f.constData(), t.constData()) == 0) {
        ::unlink(f.constData());
        // The data now has its new name; the result of removing the old one does not change the
        // outcome.
        return true;
    }
    if (taken)
        *taken = errno == EEXIST;
    if (error)
        *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

// Checks the paths before a window exists, so that a mistake on the command line shows up before
// any editing is done. The first problem found is the one reported; error may be null.
bool PhotoEditProgram::checkOptions(const Options& options, QString* error)
{
    const auto failWith = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    if (options.photo.isEmpty())
        return failWith(QStringLiteral("No photo given (usage: inkora-photo-edit PHOTO [--output FILE] "
                                       "[--adjustment FILE])"));
    const QFileInfo photo(options.photo);
    if (!photo.exists())
        return failWith(QStringLiteral("No such file: %1").arg(options.photo));
    if (photo.isDir())
        return failWith(QStringLiteral("%1 is a folder, not a photo").arg(options.photo));
    if (!photo.isReadable())
        return failWith(QStringLiteral("Cannot read %1: permission denied").arg(options.photo));
    // Both outputs are optional and need not exist yet, but their folder must.
    for (const QString& out : {options.output, options.adjustment}) {
        if (out.isEmpty())
            continue;
        const QFileInfo o(out);
        // Compared in canonical form, so a link to the photo or a path with dots in it is
        // recognised as the photo too.
        if (canonical(out) == canonical(options.photo))
            return failWith(QStringLiteral("%1 is the photo itself; the original is never written over").arg(out));
        if (o.isDir())
            return failWith(QStringLiteral("%1 is a folder").arg(out));
        if (!o.absoluteDir().exists())
            return failWith(QStringLiteral("The folder of %1 does not exist").arg(out));
    }
    if (!options.output.isEmpty() && canonical(options.output) == canonical(options.adjustment))
        return failWith(QStringLiteral("--output and --adjustment name the same file"));
    return true;
}

PhotoEditProgram::PhotoEditProgram(Options options)
    : m_options(std::move(options))
{
}

PhotoEditProgram::~PhotoEditProgram()
{
    // m_temp is still set here only if the program ends during a save; the unfinished file would
    // otherwise stay in the user's folder.
    if (!m_temp.isEmpty())
        QFile::remove(m_temp);
    if (m_controller)
        m_controller->cleanup();
    // Events sent while the window is torn down should no longer reach this object's filter.
    if (m_window)
        m_window->removeEventFilter(this);
}

PhotoEditingViewController* PhotoEditProgram::controller() const { return m_controller.get(); }
platform::Window* PhotoEditProgram::window() const { return m_window.get(); }

// Returns a status when the program should end at once, and nullopt when the window is up and the
// event loop has to run. In the second case the status comes later through
// QCoreApplication::exit().
std::optional<int> PhotoEditProgram::start()
{
    // Memory steps apply before the controller is created, so that it sees the changed profile
    // from the beginning. The value is in MiB: memory=512 becomes 512 << 20 = 536870912 bytes. The
    // steps stay in the script, where runScript() passes over them without effect.
    for (const QString& step : m_options.script) {
        if (step.startsWith(QLatin1String("memory="))) {
            platform::DeviceProfile p = platform::DeviceProfile::current();
            p.physicalMemory = step.mid(7).toULongLong() << 20;
            platform::DeviceProfile::setCurrent(p);
        }
    }
    QString error;
    if (!checkOptions(m_options, &error)) {
        ShowPhotoEditError(error);
        return Failed;
    }
    m_window = std::make_unique<platform::Window>();
    m_window->setWindowTitle(QStringLiteral("%1 — Inkora Photo Edit").arg(QFileInfo(m_options.photo).fileName()));
    m_window->resize(1024, 768);
    auto* bar = new QToolBar(m_window.get());
    bar->setObjectName(QStringLiteral("editBar"));
    bar->setMovable(false);
    QAction* cancelAction = bar->addAction(QStringLiteral("Cancel"));
    cancelAction->setObjectName(QStringLiteral("cancelAction"));
    auto* spacer = new QWidget(bar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(spacer);
    QAction* doneAction = bar->addAction(QStringLiteral("Done"));
    doneAction->setObjectName(QStringLiteral("doneAction"));
    doneAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    m_window->addToolBar(Qt::TopToolBarArea, bar);
    connect(cancelAction, &QAction::triggered, this, &PhotoEditProgram::cancel);
    connect(doneAction, &QAction::triggered, this, &PhotoEditProgram::done);
    // Lets eventFilter() turn closing the window and pressing Escape into cancel().
    m_window->installEventFilter(this);

    m_controller = platform::ViewController::create<PhotoEditingViewController>();
    m_window->setRootViewController(m_controller);

    // The window shows once the photo is in: a photo that cannot be read gets
    // its message alone, without an empty editor behind it.
    ContentEditingInput input;
    input.fullSizeImageURL = m_options.photo;
    if (!m_controller->startContentEditing(input, nullptr)) {
        ShowPhotoEditError(m_controller->loadError());
        return Failed;
    }
    m_window->show();
    if (m_options.quitAfterStart) {
        // Queued because exit() has no effect on an event loop that has not started yet.
        platform::Dispatch::main([] { QCoreApplication::exit(Cancelled); });
        return std::nullopt;
    }
    // Remembered separately because runScript() empties the list as it goes, while cancel() still
    // has to know at the last step that a script is running.
    m_scripted = !m_options.script.isEmpty();
    if (m_scripted) {
        // After the canvas shows (one turn after the start).
        QPointer<PhotoEditProgram> self(this);
        // The outer call runs in the first turn of the loop and queues the inner one behind what
        // that turn has added. The QPointer turns the call into nothing if the program object has
        // gone by then.
        platform::Dispatch::main([self] {
            platform::Dispatch::main([self] {
                if (self)
                    self->runScript();
            });
        });
    }
    return std::nullopt;
}

bool PhotoEditProgram::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window.get()) {
        // Closing is refused and turned into a cancel on a later turn, because cancel() may open a
        // question box and the user may decide to stay. Once m_ending is set the close goes
        // through.
        if (event->type() == QEvent::Close && !m_ending) {
            event->ignore();
            platform::Dispatch::main([self = QPointer<PhotoEditProgram>(this)] {
                if (self)
                    self->cancel();
            });
            return true;
        }
        if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Escape && event->type() == QEvent::KeyPress) {
                cancel();
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

// The common end of cancelling, failing and saving. m_ending is set first, so that a close event
// or another cancel() or done() arriving afterwards does not start over.
void PhotoEditProgram::finish(int status)
{
    m_ending = true;
    if (m_window)
        m_window->hide();
    QCoreApplication::exit(status);
}

void PhotoEditProgram::fail(const QString& message)
{
    ShowPhotoEditError(message);
    finish(Failed);
}

// Asks before throwing away changes, unless a script is running, since nobody would be there to
// answer. Keeping the edit returns with nothing altered.
void PhotoEditProgram::cancel()
{
    if (m_ending || !m_controller)
        return;
    const bool scripted = m_scripted;
    if (m_controller->shouldShowCancelConfirmation() && !scripted) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Inkora Photo Edit"),
                        QStringLiteral("Discard the changes to this photo?"), QMessageBox::Discard | QMessageBox::Cancel,
                        m_window.get());
        // Return and Escape keep the edit; only the Discard button throws it away.
        QAbstractButton* keep = box.button(QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Cancel);
        box.setEscapeButton(keep);
        keep->setFocus();
        box.exec();
        // Tests for Discard itself, so that any other way of leaving the box keeps the edit.
        if (box.clickedButton() != box.button(QMessageBox::Discard))
            return;
    }
    m_controller->cancelContentEditing();
    finish(Cancelled);
}

// Starts a save; finished() completes it. A second Done while one is under way is stopped by the
// non-empty m_temp, which would otherwise be overwritten and its file left behind.
void PhotoEditProgram::done()
{
    if (m_ending || !m_controller || !m_temp.isEmpty())
        return;
    // The temporary file goes in the folder of the final name, so that the last
    // step is a rename. A folder that takes no files: a save dialog asks where.
    QString folder = m_options.output.isEmpty() ? QFileInfo(m_options.photo).absolutePath()
                                                : QFileInfo(m_options.output).absolutePath();
    // A name chosen in the dialog takes precedence over the photo's folder; commit() keeps the
    // same precedence.
    if (!m_target.isEmpty())
        folder = QFileInfo(m_target).absolutePath();
    QTemporaryFile temp(QDir(folder).filePath(QStringLiteral(".inkora-photo-edit-XXXXXX.tmp")));
    // The file has to outlive this local object, so removing it becomes the job of finished() or
    // the destructor.
    temp.setAutoRemove(false);
    if (!temp.open()) {
        // A folder given by --output is not replaced by a question: the caller asked for that
        // place and gets an error. The dialog is for the photo's own folder, when there is a
        // screen.
        if (!m_options.output.isEmpty() || !hasScreen()) {
            fail(QStringLiteral("Cannot write into %1: %2").arg(folder, temp.errorString()));
            return;
        }
        // Suggests the usual edited name in the home folder.
        const QString chosen = QFileDialog::getSaveFileName(
            m_window.get(), QStringLiteral("Save the edited photo"),
            QDir(QDir::homePath()).filePath(QFileInfo(editedPath(m_options.photo, 1)).fileName()),
            QStringLiteral("JPEG (*.jpg *.jpeg)"));
        if (chosen.isEmpty())
            return; // back to editing, nothing lost
        if (canonical(chosen) == canonical(m_options.photo)) {
            ShowPhotoEditError(QStringLiteral("The original is never written over; choose another name"));
            return;
        }
        // Starts again with the chosen folder. m_temp is still empty, so the check at the top lets
        // the call through; if this folder takes no files either, the dialog opens once more.
        m_target = chosen;
        done();
        return;
    }
    // A temporary file is private (0600); the edited photo gets the mode of any
    // new file of this user (0666 less the umask).
    ::fchmod(temp.handle(), 0666 & ~processUmask());
    // With a mask of 022 the mode is 0666 & ~022 = 0644. From here on m_temp is set and the save
    // counts as under way.
    m_temp = temp.fileName();
    temp.close();

    // The output's file is the temporary one.
    m_controller->setRenderedContentURL(m_temp);
    QPointer<PhotoEditProgram> self(this);
    // The callback may come after this object is gone, so it holds a QPointer and does nothing in
    // that case.
    m_controller->finishContentEditing([self](std::shared_ptr<ContentEditingOutput> output) {
        if (self)
            self->finished(output);
    });
}

// Gives the finished file its final name by one of two rules: a name the user gave replaces what
// is there, while a generated name must be free. finalPath is set only on success.
bool PhotoEditProgram::commit(const QString& temp, QString* finalPath, QString* error)
{
    if (!m_target.isEmpty() || !m_options.output.isEmpty()) {
        const QString to = m_target.isEmpty() ? m_options.output : m_target;
        // A name the person gave: written exactly there, in one step.
        if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(to).constData()) != 0) {
            *error = QStringLiteral("Cannot write %1: %2").arg(to, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        *finalPath = to;
        return true;
    }
    // Tries the plain edited name first, then numbers 2 to 9999.
    for (int n = 1; n < 10000; ++n) {
        const QString to = editedPath(m_options.photo, n);
        // A cheap skip of names in use. It does not reserve a name; if another program takes it
        // right after this test, renameNoReplace() reports it as taken and the loop moves on.
        if (QFileInfo::exists(to))
            continue;
        bool taken = false;
        if (renameNoReplace(temp, to, &taken, error)) {
            *finalPath = to;
            return true;
        }
        // A full disk or a missing permission would fail for the next number as well, so the
        // search ends here.
        if (!taken) {
            *error = QStringLiteral("Cannot write %1: %2").arg(to, *error);
            return false;
        }
    }
    *error = QStringLiteral("No free name for the edited photo beside %1").arg(m_options.photo);
    return false;
}

// Receives the controller's result, moves it into place and ends the program. On failure the
// temporary file is removed and the photo stays as it was.
void PhotoEditProgram::finished(const std::shared_ptr<ContentEditingOutput>& output)
{
    if (!output || output->error) {
        QFile::remove(m_temp);
        m_temp.clear();
        fail(output && output->error ? *output->error : QStringLiteral("The edit could not be finished"));
        return;
    }
    QString finalPath, error;
    if (!commit(m_temp, &finalPath, &error)) {
        QFile::remove(m_temp);
        m_temp.clear();
        fail(error);
        return;
    }
    // The file now has its final name, so the destructor has nothing left to remove.
    m_temp.clear();
    // Written after the photo, so a failure here costs the adjustment data but not the picture.
    // The program still ends with Failed, and the message names the saved file.
    if (!m_options.adjustment.isEmpty() &&
        !platform::ImageIO::writeFile(m_options.adjustment, output->adjustmentData.toJson())) {
        fail(QStringLiteral("The photo was saved as %1, but the adjustment file %2 could not be written")
                 .arg(finalPath, m_options.adjustment));
        return;
    }
    // The final path is the only thing printed to stdout here, so that a calling program can read
    // which name was chosen. It is flushed before the loop is told to end.
    std::printf("%s\n", qPrintable(finalPath));
    std::fflush(stdout);
    finish(Saved);
}

// Draws one horizontal stroke by sending mouse events straight to the canvas, from 20% to 80% of
// its width at half height. Without a canvas it does nothing.
void PhotoEditProgram::scriptedStroke(bool eraser)
{
    DrawableImageView* canvas = m_controller ? m_controller->drawableImage() : nullptr;
    if (!canvas)
        return;
    // The brush is tapped only when the pen is not current, because a tap on the current pen opens
    // its settings, as the brushsize step uses it.
    if (eraser)
        m_controller->eraserTapped();
    else if (canvas->currentDrawTool() != static_cast<BaseDrawTool*>(canvas->penDrawTool().get()))
        m_controller->brushTapped();
    const QRectF r = canvas->rect();
    const QPointF a(r.width() * 0.2, r.height() * 0.5), b(r.width() * 0.8, r.height() * 0.5);
    const auto send = [canvas](QEvent::Type type, const QPointF& p) {
        // Qt reports no changed button for a move but lists the left one as held; on release it is
        // the other way round.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, p, canvas->mapToGlobal(p), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(canvas, &e);
    };
    send(QEvent::MouseButtonPress, a);
    // Forty equal moves: on a canvas 1000 wide the stroke runs from 200 to 800 in steps of 15.
    for (int i = 1; i <= 40; ++i)
        send(QEvent::MouseMove, a + (b - a) * (i / 40.0));
    send(QEvent::MouseButtonRelease, b);
}

// Takes one step off the list, carries it out and sets a timer for the next call. It stops when
// the list is empty or the program is ending; a step it does not know has no effect beyond the
// wait.
void PhotoEditProgram::runScript()
{
    // One step at a time, with time between them for the panels to open.
    if (m_ending || m_options.script.isEmpty())
        return;
    const QString step = m_options.script.takeFirst();
    {
        if (step == QLatin1String("stroke"))
            scriptedStroke(false);
        else if (step == QLatin1String("eraser"))
            scriptedStroke(true);
        else if (step.startsWith(QLatin1String("text="))) {
            m_controller->textTapped();
            // Runs the work the tap has queued, so that the panel can be there when it is asked
            // for below.
            platform::Dispatch::runPending();
            // Typed into the panel's editor and ended with its Done, as a person would.
            if (auto panel = m_controller->textVC()) {
                panel->createControls();
                panel->editingBegan();
                if (QPlainTextEdit* editor = panel->textView())
                    editor->setPlainText(step.mid(5));
                panel->editorDone();
            }
        } else if (step.startsWith(QLatin1String("brushsize="))) {
            // Through the brush settings screen and its Done, as a person would.
            DrawableImageView* canvas = m_controller->drawableImage();
            if (canvas && canvas->currentDrawTool() != static_cast<BaseDrawTool*>(canvas->penDrawTool().get()))
                m_controller->brushTapped();
            // The pen is current by now, so this tap opens its settings instead of selecting it.
            m_controller->brushTapped();
            if (auto screen = std::dynamic_pointer_cast<BrushSettingsViewController>(m_controller->openSettings())) {
                // The text after the ten characters of the prefix is the width: brushsize=12 sets
                // 12.
                screen->setBrushWidth(step.mid(10).toDouble());
                // Calls the handler for leaving the screen directly, in place of a tap on its
                // Done.
                screen->dismissed()(*screen, false);
            }
        } else if (step == QLatin1String("done"))
            done();
        else if (step == QLatin1String("cancel"))
            cancel();
    }
    QPointer<PhotoEditProgram> self(this);
    // Text steps wait 0.8 seconds and the others 0.1 before the next one. The timer is set after
    // done and cancel too; once m_ending is set its call returns at the top.
    platform::Dispatch::mainAfter(step.startsWith(QLatin1String("text=")) ? 0.8 : 0.1, [self] {
        if (self)
            self->runScript();
    });
}

} // namespace inkora
