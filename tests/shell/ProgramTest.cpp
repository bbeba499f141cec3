#include "TestSupport.h"

#include "canvas/DrawingInfo.h"
#include "base/MutableUIImage.h"
#include "platform/foundation/Paths.h"
#include "platform/uikit/SingleInstance.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

using namespace inkora;

namespace {

QString programPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/inkora");
}

QProcessEnvironment programEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("INKORA_HOME"), inkora::test::home());
    // Every Qt message of the program starts with its kind, so that warnings can
    // be told from the program's own output.
    env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("qt-%{type}: %{message}"));
    env.remove(QStringLiteral("QT_LOGGING_RULES"));
    return env;
}

// The Qt warnings (and worse) a program printed.
QStringList qtWarnings(const QByteArray& errorOutput)
{
    QStringList out;
    for (const QString& line : QString::fromUtf8(errorOutput).split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("qt-warning:")) || line.startsWith(QLatin1String("qt-critical:"))
            || line.startsWith(QLatin1String("qt-fatal:")))
            out << line;
    return out;
}

// Records every Qt warning of this process while it lives.
class WarningGuard {
public:
    WarningGuard() { s_previous = qInstallMessageHandler(&WarningGuard::handler); }
    ~WarningGuard() { qInstallMessageHandler(s_previous); }
    static QStringList& warnings()
    {
        static QStringList list;
        return list;
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)
            warnings() << message;
        if (s_previous)
            s_previous(type, context, message);
    }
    static inline QtMessageHandler s_previous = nullptr;
};

// Waits until the running program answers on its socket.
bool waitUntilListening(QProcess& program)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 15000 && program.state() == QProcess::Running) {
        if (SingleInstance::forward(QString(), 200))
            return true;
        QThread::msleep(50);
    }
    return false;
}

// Runs a second start handing `argument` over; false when it does not end in
// `seconds` (it is killed then).
struct SecondStart {
    bool ended = false;
    int exitCode = -1;
    QString err;
};
SecondStart startAgain(const QString& argument, int seconds = 15)
{
    QProcess second;
    second.setProcessEnvironment(programEnvironment());
    second.setWorkingDirectory(inkora::test::home());
    second.start(programPath(), {argument});
    SecondStart r;
    if (!second.waitForStarted(5000))
        return r;
    r.ended = second.waitForFinished(seconds * 1000);
    if (!r.ended) {
        second.kill();
        second.waitForFinished(5000);
    }
    r.exitCode = second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
    r.err = QString::fromUtf8(second.readAllStandardError());
    return r;
}

// A PNG of one chunk list: the signature, then the chunks as given (type, data,
// and the length written, which may lie).
QByteArray pngChunk(const char* type, const QByteArray& data, quint32 length)
{
    auto bigEndian = [](quint32 v) {
        QByteArray b;
        for (int shift = 24; shift >= 0; shift -= 8)
            b.append(char((v >> shift) & 0xff));
        return b;
    };
    const QByteArray body = QByteArray(type, 4) + data;
    quint32 crc = 0xffffffffu;
    for (const char byte : body) {
        crc ^= quint8(byte);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return bigEndian(length) + body + bigEndian(~crc);
}

QByteArray validPng(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The lines of the program's diagnostics log that name a refused hand-over.
int refusedHandOvers()
{
    QFile log(platform::Paths::join(platform::Paths::caches(), QStringLiteral("diagnostics.log")));
    if (!log.open(QIODevice::ReadOnly))
        return 0;
    return int(log.readAll().count("handed file not opened: "));
}

// The lines of the diagnostics log that name a hand-over opened.
int openedHandOvers()
{
    QFile log(platform::Paths::join(platform::Paths::caches(), QStringLiteral("diagnostics.log")));
    if (!log.open(QIODevice::ReadOnly))
        return 0;
    return int(log.readAll().count("handed file opened: "));
}

} // namespace

TEST(Program, ASecondStartHandsItsPictureToTheEditorAndSigtermStoresTheDrawing)
{
    if (!QFile::exists(programPath()))
        GTEST_SKIP() << "the program is not built beside the tests";
    const QString picture = platform::Paths::join(inkora::test::home(), "handed.png");
    QImage image(90, 70, QImage::Format_ARGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(picture, "PNG"));

    WarningGuard guard;
    WarningGuard::warnings().clear();
    QProcess running;
    running.setProcessEnvironment(programEnvironment());
    running.start(programPath(), {});
    ASSERT_TRUE(running.waitForStarted(5000));
    ASSERT_TRUE(waitUntilListening(running));

    // The second start ends at once, having handed the file to the first.
    QProcess second;
    second.setProcessEnvironment(programEnvironment());
    second.setWorkingDirectory(inkora::test::home());
    second.start(programPath(), {QStringLiteral("handed.png")});
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(running.state(), QProcess::Running);

    // SIGTERM quits the way closing the window does: the drawing is stored.
    QThread::msleep(300);
    ::kill(pid_t(running.processId()), SIGTERM);
    ASSERT_TRUE(running.waitForFinished(15000));
    EXPECT_EQ(running.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(running.exitCode(), 0);
    EXPECT_TRUE(QFile::exists(picture)) << "a file handed over by the user is kept";

    const QString autosave = platform::Paths::join(platform::Paths::documents(), "autosave.v4.img");
    auto info = DrawingInfo::createWithBackingFile(autosave);
    ASSERT_TRUE(info);
    // The picture waits in the image editor until Done: the stored drawing is
    // still the page the program started with.
    EXPECT_FALSE(info->width() == 90u && info->height() == 70u);
    EXPECT_TRUE(info->props().contains("undoState"));

    // Neither the program nor this test printed a single Qt warning.
    const QStringList printed = qtWarnings(running.readAllStandardError()) + qtWarnings(second.readAllStandardError())
                                + WarningGuard::warnings();
    EXPECT_TRUE(printed.isEmpty()) << printed.join(QLatin1Char('\n')).toStdString();
}

TEST(Program, HostileHandOversEachGetTheirMessageAndLeaveTheHandOverWorking)
{
    if (!QFile::exists(programPath()))
        GTEST_SKIP() << "the program is not built beside the tests";
    const QString dir = inkora::test::home();
    auto at = [&dir](const char* name) { return platform::Paths::join(dir, QString::fromLatin1(name)); };
    const QByteArray png = validPng(64, 64);
    const QByteArray ihdr = png.mid(8, 25);
    QByteArray hugeIhdr = ihdr;
    hugeIhdr.replace(8, 8, QByteArray::fromHex("0000ea600000ea60")); // 60000 x 60000
    const QByteArray jpegStart = QByteArray::fromHex("ffd8ffe000104a46494600010100000100010000");
    // Start of frame: 8 bits, 65500 x 65500, three components.
    const QByteArray hugeJpeg = jpegStart + QByteArray::fromHex("ffc00011" "08ffdcffdc" "03011100021101031101") +
                                QByteArray(64, '\x55');
    // A JPEG 2000 code stream whose size marker claims 4 billion pixels a side.
    const QByteArray hugeJ2k = QByteArray::fromHex("ff4fff510029" "0000" "ffffff00ffffff00" "0000000000000000"
                                                   "0001000000010000" "0000000000000000" "0001" "070101") +
                               QByteArray(64, '\x33');
    struct Hostile {
        const char* name;
        QByteArray bytes;
    };
    const Hostile files[] = {
        {"text-chunk.png", png.left(33) + pngChunk("tEXt", "Comment", 0x7fffffff) + png.mid(33)},
        {"cut.png", png.left(png.size() / 2)},
        {"huge.png", png.left(8) + pngChunk("IHDR", hugeIhdr.mid(8, 13), 13) + png.mid(33)},
        {"damaged.jpg", jpegStart + QByteArray(200, '\xa5')},
        {"huge.jpg", hugeJpeg},
        {"damaged.jp2", QByteArray::fromHex("0000000c6a5020200d0a870a") + QByteArray(200, '\x11')},
        {"huge.j2k", hugeJ2k},
        {"drawing.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='99999999' height='99999999'><rect"},
    };
    QStringList hostile;
    for (const Hostile& f : files) {
        ASSERT_TRUE(writeFile(at(f.name), f.bytes));
        hostile << at(f.name);
    }
    ASSERT_EQ(::mkfifo(QFile::encodeName(at("pipe.png")).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkpath(at("folder.png")));
    ASSERT_TRUE(QFile::link(at("gone.png"), at("dangling.png")));
    hostile << at("pipe.png") << at("folder.png") << at("dangling.png");
    ASSERT_TRUE(writeFile(at("ok.png"), png));

    QProcess running;
    running.setProcessEnvironment(programEnvironment());
    running.start(programPath(), {});
    ASSERT_TRUE(running.waitForStarted(5000));
    ASSERT_TRUE(waitUntilListening(running));

    // Every one is taken at once and answered with its own message; none stops
    // the next. Each kind once through a second start of the program, then the
    // rest straight through the hand-over a second start makes.
    constexpr int kHandOvers = 50;
    for (int i = 0; i < kHandOvers; ++i) {
        const QString file = hostile[i % hostile.size()];
        SCOPED_TRACE(file.toStdString());
        if (i < hostile.size()) {
            const SecondStart r = startAgain(file);
            ASSERT_TRUE(r.ended) << "the second start did not end";
            ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        } else {
            ASSERT_EQ(SingleInstance::handOver(QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded)),
                      SingleInstance::HandOver::Delivered);
        }
    }
    const SecondStart ok = startAgain(at("ok.png"));
    EXPECT_TRUE(ok.ended);
    EXPECT_EQ(ok.exitCode, 0) << ok.err.toStdString();
    ASSERT_EQ(running.state(), QProcess::Running);
    ::kill(pid_t(running.processId()), SIGTERM);
    ASSERT_TRUE(running.waitForFinished(15000));
    EXPECT_EQ(running.exitCode(), 0);
    EXPECT_EQ(refusedHandOvers(), kHandOvers);
}

TEST(Program, ASecondStartGivesUpWithAMessageWhenTheRunningOneDoesNotAnswer)
{
    if (!QFile::exists(programPath()))
        GTEST_SKIP() << "the program is not built beside the tests";
    const QString picture = platform::Paths::join(inkora::test::home(), QStringLiteral("handed.png"));
    ASSERT_TRUE(writeFile(picture, validPng(40, 30)));
    QProcess running;
    running.setProcessEnvironment(programEnvironment());
    running.start(programPath(), {});
    ASSERT_TRUE(running.waitForStarted(5000));
    ASSERT_TRUE(waitUntilListening(running));

    // Stopped, the running program takes no hand-over: the second start says so
    // and ends, without becoming a second running program.
    ::kill(pid_t(running.processId()), SIGSTOP);
    const SecondStart stopped = startAgain(picture);
    ::kill(pid_t(running.processId()), SIGCONT);
    ASSERT_TRUE(stopped.ended) << "the second start waited for the stopped program";
    EXPECT_EQ(stopped.exitCode, 1);
    EXPECT_TRUE(stopped.err.contains(QLatin1String("did not answer"))) << stopped.err.toStdString();

    // Going again, the running program still takes hand-overs. Trying again
    // as told opens the picture once: the request given up on is dropped.
    const SecondStart resumed = startAgain(picture);
    EXPECT_TRUE(resumed.ended);
    EXPECT_EQ(resumed.exitCode, 0) << resumed.err.toStdString();
    QElapsedTimer waited;
    waited.start();
    while (openedHandOvers() < 1 && waited.elapsed() < 15000)
        QThread::msleep(50);
    // One more round trip: whatever was queued before it has been read.
    EXPECT_TRUE(SingleInstance::forward(QString(), 5000));
    EXPECT_EQ(openedHandOvers(), 1) << "the picture opened once, not again for the start that gave up";
    ::kill(pid_t(running.processId()), SIGTERM);
    ASSERT_TRUE(running.waitForFinished(15000));
    EXPECT_EQ(running.exitCode(), 0);

    // With nobody running, a start runs as the program itself.
    QProcess alone;
    alone.setProcessEnvironment(programEnvironment());
    alone.start(programPath(), {});
    ASSERT_TRUE(alone.waitForStarted(5000));
    EXPECT_TRUE(waitUntilListening(alone));
    ::kill(pid_t(alone.processId()), SIGTERM);
    EXPECT_TRUE(alone.waitForFinished(15000));
}

TEST(Program, CommandLineHelpVersionAndUnknownOptions)
{
    if (!QFile::exists(programPath()))
        GTEST_SKIP() << "the program is not built beside the tests";
    struct Case {
        QStringList arguments;
        int exitCode;
        const char* expectedOut;
        const char* expectedErr;
    };
    const Case cases[] = {
        {{QStringLiteral("--help")}, 0, "Usage:", ""},
        {{QStringLiteral("-h")}, 0, "--quit-after-start", ""},
        {{QStringLiteral("--version")}, 0, "Inkora 5.0", ""},
        {{QStringLiteral("--no-such-option")}, 2, "", "no-such-option"},
        {{QStringLiteral("--no-such-option"), QStringLiteral("picture.png")}, 2, "", "--help"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        // No display at all: these answer without one.
        QProcessEnvironment env = programEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(programPath(), c.arguments);
        ASSERT_TRUE(program.waitForStarted(5000));
        if (!program.waitForFinished(10000)) {
            program.kill();
            program.waitForFinished(5000);
            ADD_FAILURE() << "the program did not end by itself";
            continue;
        }
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), c.exitCode);
        const QString out = QString::fromUtf8(program.readAllStandardOutput());
        const QString err = QString::fromUtf8(program.readAllStandardError());
        EXPECT_TRUE(out.contains(QString::fromLatin1(c.expectedOut))) << out.toStdString();
        EXPECT_TRUE(err.contains(QString::fromLatin1(c.expectedErr))) << err.toStdString();
    }
}
