#include "TestSupport.h"

#include "platform/foundation/Defaults.h"
#include "platform/foundation/Log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace inkora::platform;

TEST(Defaults, EveryTypeSurvivesAWriteAndARead)
{
    Defaults& d = Defaults::standard();
    const QVariantMap nested{{QStringLiteral("x"), 1.25}, {QStringLiteral("flag"), true}, {QStringLiteral("list"), QVariantList{1, QStringLiteral("two")}}};
    d.setBool(QStringLiteral("B"), true);
    d.setInteger(QStringLiteral("I"), 9007199254740993LL);
    d.setFloat(QStringLiteral("F"), 0.1f);
    d.setDouble(QStringLiteral("D"), 0.1);
    d.setString(QStringLiteral("S"), QStringLiteral("héllo \"x\""));
    d.setData(QStringLiteral("Data"), QByteArray("\x00\x01\xff", 3));
    d.setObject(QStringLiteral("A"), QVariantList{1, 2.5, QStringLiteral("s")});
    d.setObject(QStringLiteral("M"), nested);
    ASSERT_TRUE(d.synchronize());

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
    EXPECT_EQ(d.integerForKey(QStringLiteral("Text")), 12);
    EXPECT_DOUBLE_EQ(d.doubleForKey(QStringLiteral("Text")), 12.75);
    EXPECT_TRUE(d.boolForKey(QStringLiteral("Yes")));
    EXPECT_EQ(d.integerForKey(QStringLiteral("Float")), 3); // the fraction is dropped
    EXPECT_EQ(d.integerForKey(QStringLiteral("True")), 1);
    EXPECT_EQ(d.integerForKey(QStringLiteral("Missing")), 0);
    EXPECT_TRUE(d.stringForKey(QStringLiteral("Missing")).isNull());
    EXPECT_TRUE(d.arrayForKey(QStringLiteral("Text")).isEmpty());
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
                suite->setInteger(QStringLiteral("k%1_%2").arg(t).arg(i), i);
                if (i % 50 == 0)
                    suite->synchronize();
            }
        });
    for (auto& th : threads)
        th.join();
    ASSERT_TRUE(suite->synchronize());
    suite->reload();
    EXPECT_EQ(suite->keys().size(), 8 * 200);
    EXPECT_EQ(suite->integerForKey(QStringLiteral("k7_199")), 199);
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
    d.reload();
    EXPECT_EQ(d.stringForKey(QStringLiteral("Kept")), QStringLiteral("yes"));
}

TEST(Defaults, ACorruptFileIsKeptAsideAndTheStoreStartsEmpty)
{
    Defaults& d = Defaults::standard();
    const QString path = d.filePath();
    {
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
    EXPECT_TRUE(log.readAll().contains("kept as"));
}
