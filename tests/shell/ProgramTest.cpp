#include "TestSupport.h"

#include "canvas/DrawingInfo.h"
#include "canvas/MutableUIImage.h"
#include "platform/foundation/Paths.h"
#include "platform/uikit/SingleInstance.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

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
