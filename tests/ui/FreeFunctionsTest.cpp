#include "TestSupport.h"

#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Paths.h"
#include "ui/FreeFunctions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <limits>

using namespace inkora;
using inkora::platform::DeviceProfile;
using inkora::platform::Paths;

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// A fake installation: <root>/app/Resources is the program's resource folder, and
// <root>/KRFR.bundle the application's bundle two folders above it (where the
// photo-editing program finds what it does not carry itself).
struct FakeResources {
    QString root;
    QString resources;
    QString own;
    QString parent;
    FakeResources()
    {
        root = Paths::join(inkora::test::home(), QStringLiteral("install"));
        resources = Paths::join(root, QStringLiteral("app/Resources"));
        own = Paths::join(resources, QStringLiteral("KRFR.bundle"));
        parent = Paths::join(root, QStringLiteral("KRFR.bundle"));
        QDir().mkpath(own);
        QDir().mkpath(parent);
        qputenv("INKORA_RESOURCES", resources.toUtf8());
    }
    ~FakeResources() { qunsetenv("INKORA_RESOURCES"); }
};

} // namespace

TEST(FreeFunctions, ByteAlign)
{
    constexpr quint64 max = std::numeric_limits<quint64>::max();
    struct Case {
        quint64 count, alignment, expected;
    };
    for (const Case& c : {Case{0, 4096, 0}, Case{1, 4096, 4096}, Case{4096, 4096, 4096}, Case{4097, 4096, 8192},
                          Case{12345, 0, 0}, Case{0, 0, 0}, Case{7, 1, 7}, Case{5, 3, 6},
                          Case{max - 5000, 4096, max - 4095}, // the largest multiple that fits
                          Case{max - 4094, 4096, 0}, Case{max, 2, 0}}) {
        EXPECT_EQ(ByteAlign(c.count, c.alignment), c.expected) << c.count << " / " << c.alignment;
    }
}

TEST(FreeFunctions, NewUUIDStringShape)
{
    const QRegularExpression shape(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    QSet<QString> seen;
    for (int i = 0; i < 100; ++i) {
        const QString u = NewUUIDString();
        ASSERT_EQ(u.size(), 36);
        EXPECT_TRUE(shape.match(u).hasMatch()) << u.toStdString();
        EXPECT_EQ(u[8], QLatin1Char('-')); // positions 9, 14, 19 and 24 counting from 1
        EXPECT_EQ(u[13], QLatin1Char('-'));
        EXPECT_EQ(u[18], QLatin1Char('-'));
        EXPECT_EQ(u[23], QLatin1Char('-'));
        seen.insert(u);
    }
    EXPECT_EQ(seen.size(), 100);
}

TEST(FreeFunctions, JsonDataAndJsonObjectAnswerNothingInsteadOfFailing)
{
    const QVariantMap m{{QStringLiteral("a"), QVariantList{1, QStringLiteral("x"), QVariant::fromValue(nullptr)}}};
    const QByteArray text = JsonData(m);
    ASSERT_FALSE(text.isNull());
    EXPECT_EQ(text, QByteArray(R"({"a":[1,"x",null]})"));
    EXPECT_EQ(JsonObject(text).toMap(), JsonObject(R"({"a":[1,"x",null]})").toMap());

    EXPECT_TRUE(JsonData(QVariant()).isNull());
    EXPECT_TRUE(JsonData(QStringLiteral("bare")).isNull());
    EXPECT_TRUE(JsonData(QVariantMap{{QStringLiteral("d"), QDateTime::currentDateTimeUtc()}}).isNull());
    EXPECT_FALSE(JsonObject(QByteArray()).isValid());
    EXPECT_FALSE(JsonObject("12").isValid());
    EXPECT_FALSE(JsonObject("{\"a\":").isValid());
}

TEST(FreeFunctions, DocumentsAndTexturesFolders)
{
    EXPECT_TRUE(DocumentsDirectory().startsWith(inkora::test::home()));
    EXPECT_TRUE(QFileInfo(DocumentsDirectory()).isDir());
    EXPECT_EQ(AppGroupName(), QStringLiteral("group.com.inkora.app"));

    // System 8 and later: in the app-group container, made once, the same path after.
    const QString textures = TexturesDirectory();
    EXPECT_EQ(textures, Paths::join(Paths::appGroupContainer(AppGroupName()), QStringLiteral("Textures")));
    EXPECT_TRUE(QFileInfo(textures).isDir());
    ASSERT_TRUE(QDir(textures).removeRecursively());
    EXPECT_EQ(TexturesDirectory(), textures);
    EXPECT_FALSE(QFileInfo::exists(textures)); // created only once

    // Another group (the edition's) gives its own container.
    SetAppGroupName(QStringLiteral("group.com.example.other"));
    EXPECT_TRUE(TexturesDirectory().contains(QStringLiteral("group.com.example.other")));
    // Without a group, or on an older system, the folder lies in Documents.
    SetAppGroupName(QString());
    EXPECT_EQ(TexturesDirectory(), Paths::join(DocumentsDirectory(), QStringLiteral("Textures")));
    SetAppGroupName(QStringLiteral("group.com.inkora.app"));
    DeviceProfile older = DeviceProfile::current();
    older.systemVersion = QStringLiteral("7.1");
    DeviceProfile::setCurrent(older);
    EXPECT_EQ(TexturesDirectory(), Paths::join(DocumentsDirectory(), QStringLiteral("Textures")));
    EXPECT_TRUE(QFileInfo(TexturesDirectory()).isDir());
}

TEST(FreeFunctions, KRDATReadsTheOwnBundleThenTheOneTwoFoldersUp)
{
    FakeResources fake;
    EXPECT_EQ(ResourceBundlePath(), fake.own);
    EXPECT_EQ(ParentResourceBundlePath(), fake.parent);
    writeFile(Paths::join(fake.own, QStringLiteral("data/own.dat")), "own");
    writeFile(Paths::join(fake.parent, QStringLiteral("data/own.dat")), "parent copy");
    writeFile(Paths::join(fake.own, QStringLiteral("data/empty.dat")), "");
    writeFile(Paths::join(fake.parent, QStringLiteral("data/empty.dat")), "from the application");
    writeFile(Paths::join(fake.parent, QStringLiteral("data/only-parent.dat")), "only up");
    writeFile(Paths::join(fake.own, QStringLiteral("data/empty-both.dat")), "");

    EXPECT_EQ(KRDAT(QStringLiteral("data/own.dat")), QByteArray("own"));
    EXPECT_EQ(KRDAT(QStringLiteral("data/empty.dat")), QByteArray("from the application"));
    EXPECT_EQ(KRDAT(QStringLiteral("data/only-parent.dat")), QByteArray("only up"));
    EXPECT_TRUE(KRDAT(QStringLiteral("data/missing.dat")).isNull());
    EXPECT_TRUE(KRDAT(QString()).isNull());
    EXPECT_TRUE(KRDAT(QStringLiteral("data/empty-both.dat")).isEmpty());

    // Without the application's bundle two folders up, a missing file is nothing.
    ASSERT_TRUE(QDir(fake.parent).removeRecursively());
    EXPECT_TRUE(KRDAT(QStringLiteral("data/empty.dat")).isNull());
    EXPECT_EQ(KRDAT(QStringLiteral("data/own.dat")), QByteArray("own"));
}
