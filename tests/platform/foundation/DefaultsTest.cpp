/*
 * Checks the settings store along the whole path from typed values in memory to the JSON file and
 * back. Tests set values, save with synchronize(), and then read the file again through reload()
 * or through a second store on the same path, because the first store would otherwise answer from
 * memory. Other tests place damaged files at that path and expect them to be set aside under a
 * ".corrupt" name. Threads and a killed child process check that saving at the same time, or being
 * cut off, leaves whole values.
 */
#include "TestSupport.h"

#include "platform/foundation/Defaults.h"
#include "platform/foundation/Log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRectF>

#include <gtest/gtest.h>

#include <QSet>

#include <atomic>
#include <csignal>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace inkora::platform;

TEST(Defaults, EveryTypeSurvivesAWriteAndARead)
{
    Defaults& d = Defaults::standard();
    const QVariantMap nested{{QStringLiteral("x"), 1.25}, {QStringLiteral("flag"), true}, {QStringLiteral("list"), QVariantList{1, QStringLiteral("two")}}};
    d.setBool(QStringLiteral("B"), true);
    // This is 2^53 + 1, the first whole number a double cannot hold. Passed through an ordinary
    // JSON number read as a double, it would come back as 9007199254740992.
    d.setInteger(QStringLiteral("I"), 9007199254740993LL);
    // As a double, 0.1f is about 0.100000001490116 and not 0.1, so the file has to remember which
    // of the two types was stored.
    d.setFloat(QStringLiteral("F"), 0.1f);
    d.setDouble(QStringLiteral("D"), 0.1);
    d.setString(QStringLiteral("S"), QStringLiteral("héllo \"x\""));
    // The explicit length is needed because the data starts with a zero byte, where a plain C
    // string would end. The byte 0xff is not valid UTF-8, so the data cannot be saved as ordinary
    // text either.
    d.setData(QStringLiteral("Data"), QByteArray("\x00\x01\xff", 3));
    d.setObject(QStringLiteral("A"), QVariantList{1, 2.5, QStringLiteral("s")});
    d.setObject(QStringLiteral("M"), nested);
    // The last three digits, 123, are milliseconds; a date saved in whole seconds would fail the
    // comparison below.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1700000000123LL, Qt::UTC);
    d.setObject(QStringLiteral("Date"), when);
    // Bytes and floats sit inside containers here, so their types must be recorded at each level
    // and not just for top-level values.
    d.setObject(QStringLiteral("Deep"), QVariantMap{{QStringLiteral("bytes"), QByteArray("\x00z", 2)},
                                                   {QStringLiteral("list"), QVariantList{QVariantMap{{QStringLiteral("f"), 2.5f}}}}});
    d.setString(QStringLiteral("Empty"), QString());
    d.setInteger(QStringLiteral("Min"), std::numeric_limits<qint64>::min());
    d.setObject(QStringLiteral("Strings"), QStringList{QStringLiteral("a"), QStringLiteral("b")});
    ASSERT_TRUE(d.synchronize());

    // A second store on the same file is what the next start of the program reads.
    Defaults fresh(d.filePath());
    // QVariant treats equal numbers of different numeric types as equal, so this comparison alone
    // would not notice a float that came back as a double. The typeId checks are there for that.
    EXPECT_EQ(fresh.dictionaryRepresentation(), d.dictionaryRepresentation());
    EXPECT_EQ(fresh.object(QStringLiteral("Date")).toDateTime(), when);
    const QVariantMap deep = fresh.dictionaryForKey(QStringLiteral("Deep"));
    EXPECT_EQ(deep.value(QStringLiteral("bytes")).typeId(), QMetaType::QByteArray);
    EXPECT_EQ(deep.value(QStringLiteral("list")).toList().value(0).toMap().value(QStringLiteral("f")).typeId(), QMetaType::Float);
    EXPECT_TRUE(fresh.contains(QStringLiteral("Empty")));
    EXPECT_EQ(fresh.integerForKey(QStringLiteral("Min")), std::numeric_limits<qint64>::min());
    EXPECT_EQ(fresh.arrayForKey(QStringLiteral("Strings")).size(), 2);

    // From here on the same store answers from the file and no longer from the values set above.
    d.reload();
    EXPECT_EQ(d.object(QStringLiteral("B")).typeId(), QMetaType::Bool);
    EXPECT_TRUE(d.boolForKey(QStringLiteral("B")));
    EXPECT_EQ(d.integerForKey(QStringLiteral("I")), 9007199254740993LL);
    EXPECT_EQ(d.object(QStringLiteral("F")).typeId(), QMetaType::Float);
    EXPECT_EQ(d.floatForKey(QStringLiteral("F")), 0.1f);
    EXPECT_EQ(d.object(QStringLiteral("D")).typeId(), QMetaType::Double);
    EXPECT_EQ(d.doubleForKey(QStringLiteral("D")), 0.1);
    EXPECT_EQ(d.stringForKey(QStringLiteral("S")), QStringLiteral("héllo \"x\""));
    EXPECT_EQ(d.dataForKey(QStringLiteral("Data")), QByteArray("\x00\x01\xff", 3));
    EXPECT_EQ(d.arrayForKey(QStringLiteral("A")).size(), 3);
    EXPECT_EQ(d.dictionaryForKey(QStringLiteral("M")), nested);
}

TEST(Defaults, ReadersConvertLikeThePlatformStore)
{
    Defaults& d = Defaults::standard();
    d.setString(QStringLiteral("Text"), QStringLiteral("12.75"));
    d.setString(QStringLiteral("Yes"), QStringLiteral("YES"));
    d.setFloat(QStringLiteral("Float"), 3.9f);
    d.setBool(QStringLiteral("True"), true);
    // The text is read as a number and cut to 12, not rounded to 13.
    EXPECT_EQ(d.integerForKey(QStringLiteral("Text")), 12);
    EXPECT_DOUBLE_EQ(d.doubleForKey(QStringLiteral("Text")), 12.75);
    EXPECT_TRUE(d.boolForKey(QStringLiteral("Yes")));
    EXPECT_EQ(d.integerForKey(QStringLiteral("Float")), 3); // the fraction is dropped
    EXPECT_EQ(d.integerForKey(QStringLiteral("True")), 1);
    EXPECT_EQ(d.integerForKey(QStringLiteral("Missing")), 0);
    EXPECT_TRUE(d.stringForKey(QStringLiteral("Missing")).isNull());
    // A value of the wrong kind gives an empty list; the text is not wrapped into a list of one.
    EXPECT_TRUE(d.arrayForKey(QStringLiteral("Text")).isEmpty());
    // Setting an invalid QVariant removes the key instead of storing a null.
    d.setObject(QStringLiteral("Text"), QVariant());
    EXPECT_FALSE(d.contains(QStringLiteral("Text")));
}

TEST(Defaults, ManyThreadsWritingLoseNothing)
{
    Defaults* suite = Defaults::suite(QStringLiteral("group.test"));
    ASSERT_NE(suite, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([suite, t] {
            for (int i = 0; i < 200; ++i) {
                // Each thread has its own keys, from k0_0 to k7_199, so no write may replace
                // another and the total must be 8 x 200 = 1600.
                suite->setInteger(QStringLiteral("k%1_%2").arg(t).arg(i), i);
                // Each thread saves at 0, 50, 100 and 150, so up to 32 saves run while other
                // threads are still changing values.
                if (i % 50 == 0)
                    suite->synchronize();
            }
        });
    for (auto& th : threads)
        th.join();
    ASSERT_TRUE(suite->synchronize());
    // Makes the count below come from the file, which shows that the last save held the writes of
    // all the threads.
    suite->reload();
    EXPECT_EQ(suite->keys().size(), 8 * 200);
    EXPECT_EQ(suite->integerForKey(QStringLiteral("k7_199")), 199);
}

TEST(Defaults, ReadersSeeWholeValuesWhileOthersWriteAndSave)
{
    Defaults& d = Defaults::standard();
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                // Both elements carry the same number, so a reader that caught half of an old
                // value and half of a new one would see them differ.
                d.setObject(QStringLiteral("pair%1").arg(t), QVariantList{i, i});
                if (i % 25 == 0)
                    d.synchronize();
            }
        });
    std::thread reader([&] {
        while (!stop) {
            for (int t = 0; t < 4; ++t) {
                const QVariantList l = d.arrayForKey(QStringLiteral("pair%1").arg(t));
                // An empty list is allowed, because the reader may look before the first write of
                // that key.
                if (!l.isEmpty() && (l.size() != 2 || l[0] != l[1]))
                    ++torn;
            }
        }
    });
    for (auto& th : threads)
        th.join();
    // Set only after the writers have been joined, so the reader keeps looking for as long as
    // anything is written.
    stop = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    ASSERT_TRUE(d.synchronize());
    Defaults fresh(d.filePath());
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(fresh.arrayForKey(QStringLiteral("pair%1").arg(t)), (QVariantList{299, 299}));
}

// A writer process killed at random moments while it saves, again and again: the
// file on disk is always one whole save (never a mixture, never unreadable) and
// never older than the last save the writer finished.
TEST(Defaults, AWriterKilledWhileSavingLosesNothing)
{
    const QString path = Defaults::standard().filePath();
    {
        // The state before the first writer starts.
        Defaults initial(path);
        // The starting values have the same form as the writer's, a number followed by x, with -1
        // as the number. The checks after each round therefore also hold when a writer dies before
        // its first save.
        for (int k = 0; k < 40; ++k)
            initial.setString(QStringLiteral("k%1").arg(k), QStringLiteral("-1x"));
        initial.setInteger(QStringLiteral("counter"), -1);
        ASSERT_TRUE(initial.synchronize());
    }
    // The fixed seed repeats the same waiting times in each run, though the exact point where a
    // kill lands still depends on scheduling.
    std::mt19937 random(12345);
    qint64 lastAcknowledged = -1;
    int killedMidWrite = 0;
    for (int round = 0; round < 25; ++round) {
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        // Rounds start a million apart, so round 3 counts from 3000000 and a number found in the
        // file tells which round wrote it.
        const qint64 first = qint64(round) * 1000000;
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipeFds[0]);
            Defaults store(path);
            // Big enough that a save spends most of its time writing.
            const QString filler(4000, QLatin1Char('x'));
            for (qint64 n = first;; ++n) {
                for (int k = 0; k < 40; ++k)
                    store.setString(QStringLiteral("k%1").arg(k), QString::number(n) + filler);
                store.setInteger(QStringLiteral("counter"), n);
                // _exit() ends the child without running the exit handlers and buffer flushes it
                // inherited from the test process. The codes 3 and 4 tell a failed save from a
                // failed report.
                if (!store.synchronize())
                    _exit(3);
                // Tell the parent this save is complete.
                if (write(pipeFds[1], &n, sizeof n) != sizeof n)
                    _exit(4);
            }
        }
        // The parent has to close its copy of the writing end; otherwise read() below would wait
        // for more data and not report the end after the child is gone.
        close(pipeFds[1]);
        // Waits between 2000 and 21999 microseconds, so a kill may come before the first save or
        // after several.
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 20000));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << WEXITSTATUS(status);
        qint64 n = -1;
        // Starts from the last known number because a child killed early may report nothing.
        qint64 acknowledged = lastAcknowledged;
        while (read(pipeFds[0], &n, sizeof n) == sizeof n)
            acknowledged = n;
        close(pipeFds[0]);
        if (acknowledged == lastAcknowledged)
            ++killedMidWrite; // killed before its first save of the round finished
        const qint64 before = lastAcknowledged;

        Defaults reread(path);
        const qint64 counter = reread.integerForKey(QStringLiteral("counter"));
        ASSERT_TRUE(reread.contains(QStringLiteral("counter"))) << "round " << round;
        EXPECT_GE(counter, acknowledged) << "round " << round;
        // At most the save in flight (the first of a round when none finished).
        EXPECT_TRUE(counter <= acknowledged + 1 || (acknowledged == before && counter == first)) << "round " << round;
        // The x after the number is part of the check: without it, 30 would also match a value
        // that starts with 300. All 40 keys must agree with the counter, so a mixture of two saves
        // fails.
        for (int k = 0; k < 40; ++k)
            ASSERT_TRUE(reread.stringForKey(QStringLiteral("k%1").arg(k)).startsWith(QString::number(counter) + QLatin1Char('x')))
                << "round " << round << " key " << k;
        // Takes the number found in the file and not the reported one, since an unreported save is
        // on disk as well and the next writer must not fall behind it.
        lastAcknowledged = counter;
    }
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".corrupt")));
    // Only recorded, not checked, because the count depends on timing.
    RecordProperty("KilledBeforeTheFirstSaveOfARound", killedMidWrite);
}

TEST(Defaults, AnInterruptedWriteKeepsThePreviousFile)
{
    Defaults& d = Defaults::standard();
    d.setString(QStringLiteral("Kept"), QStringLiteral("yes"));
    ASSERT_TRUE(d.synchronize());
    // A writer killed before its rename leaves only a stray temporary file behind.
    QFile stray(d.filePath() + QStringLiteral(".XYZ123"));
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.write("{\"format\": \"inkora-defa");
    stray.close();
    // Only the settings path itself may be read; the cut-off text lying beside it must not be
    // taken for a newer save.
    d.reload();
    EXPECT_EQ(d.stringForKey(QStringLiteral("Kept")), QStringLiteral("yes"));
}

TEST(Defaults, ACorruptFileIsKeptAsideAndTheStoreStartsEmpty)
{
    Defaults& d = Defaults::standard();
    const QString path = d.filePath();
    {
        // The block closes the file before reload(), which writes out its buffer. Left open, the
        // bytes might not have reached the disk yet.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{not json");
    }
    d.reload();
    EXPECT_TRUE(d.keys().isEmpty());
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(QFile::exists(path + QStringLiteral(".corrupt")));
    QFile log(Log::filePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_TRUE(text.contains("kept as"));
    // One damaged file gives one message, even though the store was asked for its keys after
    // reloading.
    EXPECT_EQ(text.count("kept as"), 1);
    log.close();

    // A new save starts a fresh file; the bad one stays where it was put.
    d.setBool(QStringLiteral("After"), true);
    ASSERT_TRUE(d.synchronize());
    QFile aside(path + QStringLiteral(".corrupt"));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), QByteArray("{not json"));
}

TEST(Defaults, AFileOfAnotherKindOrWithUnreadableEntriesIsKeptToo)
{
    Defaults& d = Defaults::standard();
    const QString path = d.filePath();
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // This is valid JSON but lacks the format marker, so it is treated as somebody else's file
        // and its entries are not taken over.
        f.write(R"({"some": "other program's file"})");
    }
    d.reload();
    EXPECT_TRUE(d.keys().isEmpty());
    EXPECT_TRUE(QFile::exists(path + QStringLiteral(".corrupt")));

    // One entry damaged by hand: the rest is used, the whole file is copied aside.
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Each value is wrapped in an object that names its type. "bad" names an unknown type and
        // "worse" is a bare number, which makes the two settings counted in the log.
        f.write(R"({"format": "inkora-defaults-1", "values": {"good": {"int": 7}, "bad": {"what": 1}, "worse": 3}})");
    }
    d.reload();
    EXPECT_EQ(d.integerForKey(QStringLiteral("good")), 7);
    EXPECT_EQ(d.keys(), QStringList{QStringLiteral("good")});
    QDir dir(QFileInfo(path).absolutePath());
    const QStringList kept = dir.entryList({QFileInfo(path).fileName() + QStringLiteral(".corrupt*")}, QDir::Files);
    // One copy from each half of the test: the second gets a name of its own and does not replace
    // the first.
    EXPECT_EQ(kept.size(), 2) << kept.join(QLatin1Char(' ')).toStdString();
    QFile log(Log::filePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("2 settings in"));
}

TEST(Defaults, ValuesOfOtherTypesAreNotWrittenAsBrokenEntries)
{
    Defaults& d = Defaults::standard();
    d.setObject(QStringLiteral("Rect"), QRectF(1, 2, 3, 4)); // not one of the stored types
    // Items that cannot be stored are left out of the list and the others move together, so four
    // items come back as 1 and 2.
    d.setObject(QStringLiteral("List"), QVariantList{1, QVariant::fromValue(nullptr), QRectF(), 2});
    d.setInteger(QStringLiteral("Kept"), 1);
    ASSERT_TRUE(d.synchronize());
    Defaults fresh(d.filePath());
    EXPECT_FALSE(fresh.contains(QStringLiteral("Rect")));
    EXPECT_EQ(fresh.arrayForKey(QStringLiteral("List")), (QVariantList{1LL, 2LL}));
    EXPECT_EQ(fresh.integerForKey(QStringLiteral("Kept")), 1);
    // Unsupported values are dropped while saving, so the next reader finds nothing damaged to set
    // aside.
    EXPECT_FALSE(QFile::exists(d.filePath() + QStringLiteral(".corrupt")));
}
