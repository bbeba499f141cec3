// The photo-editing program as a person or another program runs it: a real
// process over a private home, driven by its step script, with the files it
// leaves behind checked afterwards.
#include "../extensions/PhotoFixtures.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace inkora::test;

namespace {

// Status -1 stands for a run without a usable exit code: it is the starting value, and run() also
// sets it when the process died from a signal. Real exit codes on Unix are 0 to 255, so the two
// cannot be confused.
struct ProgramRun {
    int status = -1;
    QString out, err;
};

// Each test gets its own fixture object, and with it an empty temporary folder that is deleted
// when the test ends. write() puts input files there, edit() starts the photo program through
// run(), and the listing helpers then compare what is on disk before and after. The home is a
// subfolder of the same place, so photoFolderFiles(), which skips folders, does not count it.
class PhotoEditProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        progHome = QDir(dir.path()).filePath(QStringLiteral("home"));
        QDir().mkpath(progHome);
    }

    // Runs a program in the private home; `shellLimit` > 0 runs it under that
    // file-size limit (in 512-byte blocks).
    ProgramRun run(const QString& program, const QStringList& args, const QString& script = {}, int shellLimit = 0)
    {
        QProcess p;
        // The child starts from the test's own environment, so library and search paths still
        // reach it. The insertions change this copy alone, not the environment of the test
        // process.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("INKORA_HOME"), progHome);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Without a script nothing is set here, so the program sees the variable only if the
        // surrounding environment already had it.
        if (!script.isEmpty())
            env.insert(QStringLiteral("INKORA_PHOTO_EDIT_SCRIPT"), script);
        p.setProcessEnvironment(env);
        if (shellLimit > 0) {
            // After sh -c and the command text, the next argument becomes $0 and the rest become
            // "$@". The program and its arguments therefore arrive as separate quoted words, and
            // spaces or quotes in a path need no escaping. exec replaces the shell, so the limit
            // holds for the program itself and its exit code comes back directly.
            QStringList shellArgs{QStringLiteral("-c"),
                                  QStringLiteral("ulimit -f %1; exec \"$0\" \"$@\"").arg(shellLimit), program};
            shellArgs += args;
            p.start(QStringLiteral("/bin/sh"), shellArgs);
        } else {
            p.start(program, args);
        }
        // False after two minutes or when the program could not be started. EXPECT is needed here
        // because ASSERT returns without a value, which does not compile in a function that
        // returns a ProgramRun.
        EXPECT_TRUE(p.waitForFinished(120000));
        ProgramRun r;
        // exitCode() means nothing after a crash, so a signal is reported as -1 and fails a check
        // for 0, 1 or 2.
        r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }
    ProgramRun edit(const QStringList& args, const QString& script = {}, int limit = 0)
    {
        return run(QStringLiteral(INKORA_PHOTO_EDIT_PROGRAM), args, script, limit);
    }

    // The name may contain subfolders, such as "shots/4000x3000.jpg"; they are created first,
    // because opening a file for writing does not create its folder.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = QDir(dir.path()).filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        EXPECT_TRUE(writeBytes(path, bytes));
        return path;
    }
    // A file that cannot be opened gives the digest of no bytes instead of an error, so compare
    // only with a digest taken while the file was known to exist.
    static QByteArray digest(const QString& path)
    {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    }
    // Every file under the folder with its size and modification time.
    static QStringList listing(const QString& folder)
    {
        QStringList out;
        // Hidden files are included so that a leftover temporary file starting with a dot shows up
        // as well.
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            // The time is kept in milliseconds so that a file rewritten with the same size still
            // changes its line.
            out << QStringLiteral("%1 %2 %3")
                       .arg(it.filePath())
                       .arg(it.fileInfo().size())
                       .arg(it.fileInfo().lastModified().toMSecsSinceEpoch());
        }
        // The iterator promises no order; without sorting, two listings of the same folder could
        // differ.
        out.sort();
        return out;
    }
    QStringList photoFolderFiles(const QString& folder) const
    {
        // Looks at this folder alone, without subfolders, and returns the names sorted, so that
        // they can be compared with a fixed list.
        return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    QTemporaryDir dir;
    QString progHome;
};

} // namespace

TEST_F(PhotoEditProgram, DoneWritesTheEditedPhotoBesideTheOriginalAndItsDescription)
{
    const QString photo = write(QStringLiteral("shots/4000x3000.jpg"), jpegWithOrientation(markedPicture(4000, 3000), 0));
    const QByteArray before = digest(photo);
    const QString adjustment = QDir(dir.path()).filePath(QStringLiteral("adjustment.json"));
    ProgramRun r = edit({photo, QStringLiteral("--adjustment"), adjustment}, QStringLiteral("memory=1800,stroke,done"));
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QString edited = QDir(dir.path()).filePath(QStringLiteral("shots/4000x3000-edited.jpg"));
    EXPECT_EQ(r.out.trimmed(), edited);
    const QImage result(edited);
    // Both sides shrink by the same factor: 4000 x 0.512 = 2048 and 3000 x 0.512 = 1536, so the
    // 4:3 shape is kept.
    EXPECT_EQ(result.size(), QSize(2048, 1536));
    EXPECT_FALSE(isBlue(result.pixel(1024, 768))) << "the stroke across the middle";
    EXPECT_EQ(digest(photo), before);
    // Readable as any new file of the user is, not private like a temporary file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(edited).constData(), &st), 0);
    // With a umask of 022 the expected mode is 0666 & ~022 = 0644. umask() reports the old mask
    // only while setting a new one, hence the set and restore above. The child inherits the same
    // mask, so the comparison holds for whatever mask the test runs under.
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    QFile json(adjustment);
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    const QJsonObject o = QJsonDocument::fromJson(json.readAll()).object();
    EXPECT_EQ(o.value(QStringLiteral("formatVersion")).toString(), QStringLiteral("1.0f"));
    EXPECT_EQ(o.value(QStringLiteral("data")).toString(), QString());
    EXPECT_FALSE(o.value(QStringLiteral("formatIdentifier")).toString().isEmpty());

    // A taken name is never written over; no temporary file stays behind.
    const QByteArray first = digest(edited);
    // No output is named, so the program picks the name itself and meets the one taken by the
    // first run.
    r = edit({photo}, QStringLiteral("memory=1800,done"));
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(digest(edited), first);
    // The "-2" name sorts first because '-' comes before '.' in character order. An exact list
    // also catches any extra file.
    EXPECT_EQ(photoFolderFiles(QFileInfo(photo).path()),
              (QStringList{QStringLiteral("4000x3000-edited-2.jpg"), QStringLiteral("4000x3000-edited.jpg"),
                           QStringLiteral("4000x3000.jpg")}));
}

TEST_F(PhotoEditProgram, OutputPortraitsAndPathsWithSpacesAndOtherLetters)
{
    const QString photo =
        write(QStringLiteral("Fotos del año/mi retrato ñ.jpg"), jpegWithOrientation(markedPicture(400, 300), 6));
    const QString output = QDir(dir.path()).filePath(QStringLiteral("Fotos del año/resultado final.jpg"));
    const ProgramRun r = edit({photo, QStringLiteral("--output"), output}, QStringLiteral("text=Hi,done"));
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QImage result(output);
    // The pixels are stored as 400 x 300, and EXIF orientation 6 means a quarter turn, which swaps
    // the sides. This is an ASSERT because the positions below are worked out from the size and
    // would be negative for a picture that failed to load.
    ASSERT_EQ(result.size(), QSize(300, 400)); // upright
    EXPECT_TRUE(isRed(result.pixel(result.width() - 5, result.height() - 5)) ||
                isRed(result.pixel(result.width() - 5, 5)));
    // The photo and the named output: --output replaces the automatic name instead of adding a
    // second copy.
    EXPECT_EQ(photoFolderFiles(QFileInfo(photo).path()).size(), 2);
}

TEST_F(PhotoEditProgram, CancelWritesNothingAndKeepsNoSettings)
{
    const QString photo = write(QStringLiteral("p.png"), [] {
        QByteArray b;
        // QBuffer writes straight into b, so b holds the whole PNG once save() has returned.
        QBuffer buf(&b);
        buf.open(QIODevice::WriteOnly);
        markedPicture(320, 240).save(&buf, "PNG");
        return b;
    }());
    // A first edit leaves the settings the program keeps.
    ASSERT_EQ(edit({photo, QStringLiteral("--output"), QDir(dir.path()).filePath(QStringLiteral("first.jpg"))},
                   QStringLiteral("done"))
                  .status,
              0);
    // Taken after the first edit, so the files that an ordinary finished run creates are already
    // part of the picture being compared.
    const QStringList home = listing(progHome);
    const QStringList photos = photoFolderFiles(dir.path());
    // The script changes a setting before it cancels, so a program that saved settings at the
    // moment of change would alter the home and fail the last check.
    const ProgramRun r = edit({photo}, QStringLiteral("stroke,brushsize=33,cancel"));
    // Across these tests 0 means the photo was written, 1 that the person left without finishing,
    // and 2 that the input was refused or the write failed.
    EXPECT_EQ(r.status, 1) << r.err.toStdString();
    EXPECT_EQ(photoFolderFiles(dir.path()), photos);
    EXPECT_EQ(listing(progHome), home);
}

TEST_F(PhotoEditProgram, AFailedWriteExitsWithTwoAndLeavesNoFile)
{
    const QString photo = write(QStringLiteral("big.jpg"), jpegWithOrientation(markedPicture(1600, 1200), 0, 60));
    ASSERT_EQ(edit({photo, QStringLiteral("--quit-after-start")}).status, 1); // the program's folders exist
    const QStringList home = listing(progHome);
    // 40 blocks: enough for the settings, too little for the picture at full quality.
    const ProgramRun r = edit({photo}, QStringLiteral("stroke,brushsize=33,done"), 40);
    EXPECT_EQ(r.status, 2) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QLatin1String("Cannot write"))) << r.err.toStdString();
    EXPECT_EQ(photoFolderFiles(dir.path()), QStringList{QStringLiteral("big.jpg")});
    // The brush size was changed before the failure, so an unchanged home shows that a failed edit
    // does not keep its settings either.
    EXPECT_EQ(listing(progHome), home);
}

TEST_F(PhotoEditProgram, BadInputIsRefusedWithAMessageAndTheOriginalUntouched)
{
    const QByteArray jpeg = jpegWithOrientation(markedPicture(64, 48), 0);
    const QString good = write(QStringLiteral("good.jpg"), jpeg);
    // Half of the bytes still begin like a proper JPEG, so the damage shows only when the end is
    // missing.
    const QString cut = write(QStringLiteral("cut.jpg"), jpeg.left(jpeg.size() / 2));
    // At four bytes a pixel, 40000 x 40000 would need 6.4 billion bytes once decoded.
    const QString huge = write(QStringLiteral("huge.png"), pngDeclaring(40000, 40000));
    QDir().mkpath(QDir(dir.path()).filePath(QStringLiteral("a folder.jpg")));
    const QString pipe = QDir(dir.path()).filePath(QStringLiteral("pipe.jpg"));
    // A plain open of a pipe for reading blocks until somebody opens it for writing, and nobody
    // does here. A program that opened the path before looking at its type would hang until the
    // time limit in run().
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    struct Case {
        QStringList args;
        const char* message;
    };
    const Case cases[] = {
        {{QDir(dir.path()).filePath(QStringLiteral("missing.jpg"))}, "No such file"},
        {{QDir(dir.path()).filePath(QStringLiteral("a folder.jpg"))}, "folder"},
        {{pipe}, "not a regular file"},
        {{cut}, "cut short"},
        {{huge}, "too large"},
        {{good, QStringLiteral("--output"), good}, "the photo itself"},
        {{good, QStringLiteral("--output"), QDir(dir.path()).filePath(QStringLiteral("no/such/dir/x.jpg"))},
         "does not exist"},
        {{}, "no photo"},
    };
    const QByteArray before = digest(good);
    for (const Case& c : cases) {
        // The script would finish an edit if the input were accepted, so a wrongly accepted case
        // ends with 0 and not with 2.
        const ProgramRun r = edit(c.args, QStringLiteral("done"));
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_TRUE(r.err.contains(QLatin1String(c.message), Qt::CaseInsensitive)) << r.err.toStdString();
    }
    EXPECT_EQ(digest(good), before);
    // The three are good.jpg, cut.jpg and huge.png.
    EXPECT_EQ(photoFolderFiles(dir.path()).size(), 3); // nothing was written (the pipe is no file)
}

// The brush size travels between two separate processes that share only the private home, so the
// probe can learn 37 only from what the editor saved on disk.
TEST_F(PhotoEditProgram, ASettingChangedHereIsSeenByTheApplication)
{
    const QString photo = write(QStringLiteral("p.jpg"), jpegWithOrientation(markedPicture(200, 150), 0));
    // The application has run once (it moves its settings into the shared suite).
    ASSERT_EQ(run(QStringLiteral(INKORA_SUITE_PROBE), {}).status, 0);
    ASSERT_EQ(edit({photo}, QStringLiteral("brushsize=37,done")).status, 0);
    const ProgramRun app = run(QStringLiteral(INKORA_SUITE_PROBE), {});
    ASSERT_EQ(app.status, 0) << app.err.toStdString();
    EXPECT_TRUE(app.out.contains(QLatin1String("width=37.0"))) << app.out.toStdString();
}

TEST_F(PhotoEditProgram, TheFontPickerOffersNoDownloadOrImportHere)
{
    // The same picker in each program: the application adds the more-fonts row and
    // the import button, the photo-editing program neither.
    const struct {
        const char* program;
        int extraRows, button;
    } cases[] = {{INKORA_SUITE_PROBE, 1, 1}, {INKORA_SUITE_PROBE_PHOTO_EDIT, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        const ProgramRun r = run(QString::fromUtf8(c.program), {QStringLiteral("font-picker")});
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        // For example, "rows=13 fonts=12 button=1" fits the application, as 12 + 1 = 13, while the
        // photo program must report as many rows as fonts.
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("rows=(\\d+) fonts=(\\d+) button=(\\d+)")).match(r.out);
        ASSERT_TRUE(m.hasMatch()) << r.out.toStdString();
        // Without this check an empty picker, with no rows and no fonts, would satisfy the sum
        // below for the photo program.
        EXPECT_GT(m.captured(2).toInt(), 0);
        EXPECT_EQ(m.captured(1).toInt(), m.captured(2).toInt() + c.extraRows);
        EXPECT_EQ(m.captured(3).toInt(), c.button);
    }
}
