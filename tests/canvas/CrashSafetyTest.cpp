// The working document and the undo history under a forced end of the program.
//
// A worker (this test binary run again, CrashSafety.WorkerDrawsRecordsAndPauses with
// INKORA_CRASH_DIR set) opens the working document mapped and makes numbered steps:
// fill a rectangle, record the undo step, now and then undo and redo, log the step,
// clear the history now and then, pause (store the history, flush, stop/start the
// marker), save a compressed copy and save the document over itself. The parent kills it with SIGKILL at random moments
// and checks after every kill that the document opens, holds every logged step (the
// step in flight may be there or not), and that the history is either gone or undoes
// step by step to exactly the earlier states.
#include "TestSupport.h"

#include "canvas/DrawUndoManager.h"
#include "canvas/DrawingInfo.h"
#include "base/MutableUIImage.h"
#include "platform/foundation/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <thread>
#include <unistd.h>

using namespace inkora;

namespace {

constexpr int kW = 128;
constexpr int kH = 96;

struct Step {
    QRect rect; // in the foreground's invertY convention
    std::uint32_t color;
};

Step stepFor(int i)
{
    std::mt19937 rng(std::uint32_t(i) * 2654435761u);
    const int w = 4 + int(rng() % 37), h = 4 + int(rng() % 37);
    const int x = int(rng() % std::uint32_t(kW - w)), y = int(rng() % std::uint32_t(kH - h));
    return {QRect(x, y, w, h), 0xFF000000u | std::uint32_t(rng() & 0xFFFFFFu)};
}

void paint(std::uint8_t* bytes, const Step& s)
{
    for (int y = s.rect.top(); y <= s.rect.bottom(); ++y) {
        auto* p = bytes + (std::size_t(kH - 1 - y) * kW + s.rect.left()) * 4;
        for (int x = 0; x < s.rect.width(); ++x, p += 4)
            std::memcpy(p, &s.color, 4);
    }
}

// The foreground after steps 1 … m.
QByteArray stateAfter(int m)
{
    QByteArray b(kW * kH * 4, '\0');
    for (int i = 1; i <= m; ++i)
        paint(reinterpret_cast<std::uint8_t*>(b.data()), stepFor(i));
    return b;
}

QByteArray bytesOf(const MutableUIImage& img)
{
    return QByteArray(reinterpret_cast<const char*>(img.rawData()), qsizetype(img.length()));
}

QString documentPath()
{
    return platform::Paths::join(platform::Paths::documents(), QStringLiteral("autosave.v4.img"));
}

QString copyPath()
{
    return platform::Paths::join(platform::Paths::documents(), QStringLiteral("recent1.img"));
}

QString logPath()
{
    return platform::Paths::join(platform::Paths::documents(), QStringLiteral("steps.log"));
}

int lastLoggedStep()
{
    QFile f(logPath());
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> lines = f.readAll().split('\n');
    // The last complete line (a line is written in one call, but be safe).
    for (qsizetype i = lines.size() - 2; i >= 0; --i)
        if (!lines[i].isEmpty())
            return lines[i].toInt();
    return 0;
}

void logStep(int i)
{
    const QByteArray line = QByteArray::number(i) + '\n';
    const int fd = ::open(QFile::encodeName(logPath()).constData(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, line.constData(), std::size_t(line.size())), line.size());
    ::close(fd);
}

std::shared_ptr<DrawingInfo> openOrCreateDocument()
{
    auto doc = DrawingInfo::createWithBackingFile(documentPath(), false, true);
    if (doc)
        return doc;
    auto white = MutableUIImage::create(kW, kH);
    white->clearWithWhite();
    return DrawingInfo::create(white, nullptr, QStringLiteral("autosave.v4.img"), documentPath());
}

// The worker's life: open, restore or reset the history, then make steps until
// `steps` are done (or for ever, when it is 0) and pause cleanly at the end.
void runWorker(int steps)
{
    QDir().mkpath(platform::Paths::documents());
    auto doc = openOrCreateDocument();
    ASSERT_TRUE(doc);
    ASSERT_TRUE(doc->isMapped());
    auto undo = std::make_unique<DrawUndoManager>(QRectF(0, 0, kW, kH));
    int done = lastLoggedStep();
    bool restored = false;
    if (undo->canDeserialize()) {
        const QVariant state = doc->props().value(QStringLiteral("undoState"));
        restored = state.typeId() == QMetaType::QVariantMap && undo->deserializeFromDictionary(state.toMap());
    }
    if (!restored) {
        // A fresh history starts from the pixels as they are: finish the step that was
        // in flight (fills are idempotent), and let the temporary buffer match.
        undo->reset();
        if (done > 0 || QFile::exists(logPath())) {
            paint(doc->foreground()->rawData(), stepFor(done + 1));
            ++done;
            logStep(done);
        }
        doc->syncTempBufferToForeground();
    }
    undo->start();

    auto pause = [&] {
        undo->waitUntilIdle();
        doc->props().insert(QStringLiteral("undoState"), undo->serializeToDictionary());
        ASSERT_TRUE(doc->flush());
        undo->stop();
    };
    QElapsedTimer limit;
    limit.start();
    for (int i = done + 1; steps == 0 || i <= done + steps; ++i) {
        if (steps == 0 && limit.elapsed() > 15000)
            break; // a worker whose parent went away stops by itself
        const Step s = stepFor(i);
        paint(doc->foreground()->rawData(), s);
        ASSERT_FALSE(undo->saveUndoImage(*doc->foreground(), *doc->tempBuffer(), s.rect).isNull());
        if (i % 4 == 0) {
            ASSERT_FALSE(undo->undoWithImage(*doc->foreground(), *doc->tempBuffer()).isNull());
            undo->waitUntilIdle();
            ASSERT_FALSE(undo->redoWithImage(*doc->foreground(), *doc->tempBuffer()).isNull());
        }
        if (i % 17 == 0) // a merge, swap or flip clears the history while drawing goes on
            undo->reset();
        logStep(i);
        if (i % 5 == 0) {
            pause();
            undo->start();
        }
        if (i % 7 == 0) {
            ASSERT_TRUE(doc->saveToFile(copyPath(), 0, QVariantMap(), nullptr));
        }
        if (i % 13 == 0) {
            // Saved over itself in the mapped layout: replaced in one step, reopened.
            ASSERT_TRUE(doc->saveToFile(documentPath()));
            doc = DrawingInfo::createWithBackingFile(documentPath(), false, true);
            ASSERT_TRUE(doc && doc->isMapped());
        }
    }
    pause();
}

void copyFolder(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    const QDir src(from);
    for (const QFileInfo& fi : src.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        if (fi.isDir())
            copyFolder(fi.absoluteFilePath(), to + QLatin1Char('/') + fi.fileName());
        else
            QFile::copy(fi.absoluteFilePath(), to + QLatin1Char('/') + fi.fileName());
    }
}

// Checks the documents of the current home: the working document holds every logged
// step, the copy is whole, the history is valid or was reset. Works on a copy of the
// home's files, so that the worker's next run finds them as the kill left them.
int g_historiesChecked = 0;
int g_repairsSeen = 0;

void checkAfterEnd(const QString& home, int iteration)
{
    SCOPED_TRACE(iteration);
    const QString scratch = home + QStringLiteral("-check");
    QDir(scratch).removeRecursively();
    copyFolder(home, scratch);
    const QByteArray previousHome = qgetenv("INKORA_HOME");
    qputenv("INKORA_HOME", scratch.toUtf8());
    struct Restore {
        QByteArray home;
        QString scratch;
        ~Restore()
        {
            qputenv("INKORA_HOME", home);
            QDir(scratch).removeRecursively();
        }
    } restore{previousHome, scratch};

    const int k = lastLoggedStep();
    {
        QFile f(documentPath());
        f.open(QIODevice::ReadOnly);
        const QByteArray head = f.read(8);
        if (head.size() == 8 && qFromLittleEndian<std::uint32_t>(head.constData() + 4) != f.size())
            ++g_repairsSeen;
    }
    auto doc = DrawingInfo::createWithBackingFile(documentPath(), false, true);
    ASSERT_TRUE(doc) << "the working document does not open after step " << k;
    const QByteArray now = bytesOf(*doc->foreground());
    const QByteArray sk = stateAfter(k), sk1 = stateAfter(k + 1);
    for (qsizetype p = 0; p < now.size(); p += 4)
        ASSERT_TRUE(now.mid(p, 4) == sk.mid(p, 4) || now.mid(p, 4) == sk1.mid(p, 4))
            << "pixel " << p / 4 << " lost after step " << k;
    for (qsizetype p = 0; p < kW * kH * 4; ++p)
        ASSERT_EQ(std::uint8_t(doc->background()->rawData()[p]), 0xFF);

    if (QFile::exists(copyPath())) {
        auto copy = DrawingInfo::createWithBackingFile(copyPath());
        ASSERT_TRUE(copy) << "the saved copy does not open";
        const QByteArray saved = bytesOf(*copy->foreground());
        bool matches = false;
        QByteArray s(kW * kH * 4, '\0');
        for (int i = 1; i <= k + 1 && !matches; ++i) {
            paint(reinterpret_cast<std::uint8_t*>(s.data()), stepFor(i));
            matches = i % 7 == 0 && s == saved;
        }
        EXPECT_TRUE(matches) << "the copy holds no saved state";
    }

    DrawUndoManager undo(QRectF(0, 0, kW, kH));
    if (!undo.canDeserialize())
        return; // ended while drawing: the stored history is not used
    const QVariant state = doc->props().value(QStringLiteral("undoState"));
    ASSERT_EQ(state.typeId(), QMetaType::QVariantMap);
    ASSERT_TRUE(undo.deserializeFromDictionary(state.toMap()));
    const int c = now == sk ? k : k + 1;
    ASSERT_EQ(now, stateAfter(c));
    const int depth = int(undo.undoFileIndex());
    std::vector<QByteArray> states;
    ASSERT_LE(depth, c);
    QByteArray s = stateAfter(c - depth);
    states.push_back(s);
    for (int m = c - depth + 1; m <= c; ++m) {
        paint(reinterpret_cast<std::uint8_t*>(s.data()), stepFor(m));
        states.push_back(s);
    }
    ++g_historiesChecked;
    for (int j = 1; j <= depth; ++j) {
        ASSERT_FALSE(undo.undoWithImage(*doc->foreground(), *doc->tempBuffer()).isNull()) << "undo " << j;
        ASSERT_EQ(bytesOf(*doc->foreground()), states[std::size_t(depth - j)]) << "undo " << j << " of " << depth;
    }
}

} // namespace

TEST(CrashSafety, WorkerDrawsRecordsAndPauses)
{
    const QByteArray dir = qgetenv("INKORA_CRASH_DIR");
    if (!dir.isEmpty()) {
        qputenv("INKORA_HOME", dir);
        runWorker(qEnvironmentVariableIntValue("INKORA_CRASH_STEPS"));
        return;
    }
    // On its own: two clean runs, then the history of both undoes to the start.
    runWorker(23);
    runWorker(9);
    EXPECT_EQ(lastLoggedStep(), 32); // a clean end leaves no step in flight to finish
    checkAfterEnd(platform::Paths::home(), 0);
}

TEST(CrashSafety, KilledWhileDrawingSavingAndRecordingLosesAtMostTheStepInFlight)
{
    const QString home = platform::Paths::home() + QStringLiteral("/worker");
    QDir().mkpath(home);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("INKORA_CRASH_DIR"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // A killed worker cannot remove its own temporary folders: keep them in ours.
    const QString workerTmp = platform::Paths::home() + QStringLiteral("/worker-tmp");
    QDir().mkpath(workerTmp);
    env.insert(QStringLiteral("TMPDIR"), workerTmp);
    const QStringList args{QStringLiteral("--gtest_filter=CrashSafety.WorkerDrawsRecordsAndPauses")};
    std::mt19937 rng(12345);
    int kills = 0, cleanEnds = 0;
    QElapsedTimer total;
    total.start();
    for (int iteration = 0; kills < 50; ++iteration) {
        const bool clean = iteration % 6 == 5;
        QProcessEnvironment e = env;
        if (clean)
            e.insert(QStringLiteral("INKORA_CRASH_STEPS"), QString::number(2 + iteration % 5));
        qputenv("INKORA_HOME", home.toUtf8());
        const int before = lastLoggedStep();
        QProcess worker;
        worker.setProcessEnvironment(e);
        worker.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        worker.setStandardOutputFile(QProcess::nullDevice());
        worker.start(QCoreApplication::applicationFilePath(), args);
        ASSERT_TRUE(worker.waitForStarted(5000));
        if (clean) {
            ASSERT_TRUE(worker.waitForFinished(10000));
            ASSERT_EQ(worker.exitCode(), 0);
            ++cleanEnds;
        } else {
            // Let it get going, then end it at a random moment.
            QElapsedTimer wait;
            wait.start();
            while (lastLoggedStep() == before && wait.elapsed() < 5000 && worker.state() == QProcess::Running)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            std::this_thread::sleep_for(std::chrono::microseconds(rng() % 30000));
            ::kill(pid_t(worker.processId()), SIGKILL);
            worker.waitForFinished(5000);
            ++kills;
        }
        checkAfterEnd(home, iteration);
        if (HasFatalFailure())
            return;
    }
    EXPECT_EQ(kills, 50);
    EXPECT_GE(cleanEnds, 9);
    EXPECT_GT(lastLoggedStep(), 100);
    EXPECT_GE(g_historiesChecked, cleanEnds); // every clean end leaves a history to check
    std::printf("%d kills, %d clean ends, %d steps, %d histories undone, %d lengths repaired, %.1f s\n", kills,
                cleanEnds, lastLoggedStep(), g_historiesChecked, g_repairsSeen, double(total.elapsed()) / 1000);
    RecordProperty("seconds", int(total.elapsed() / 1000));
}
