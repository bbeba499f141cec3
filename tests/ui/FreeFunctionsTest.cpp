#include "TestSupport.h"

#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Paths.h"
#include "base/FreeFunctions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <cmath>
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

namespace {

// A PNG of the size whose pixels all have the red value `tag` (which copy was found).
void writePng(const QString& path, int width, int height, int tag)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage img(width, height, QImage::Format_ARGB32);
    img.fill(QColor(tag, 0, 0, 255));
    ASSERT_TRUE(img.save(path, "PNG")) << path.toStdString();
}

int tagOf(const platform::ImagePtr& image)
{
    return image ? qRed(image->uprightQImage().pixel(0, 0)) : -1;
}

struct FreshImageCaches {
    FreshImageCaches() { ClearResourceImageCaches(); }
    ~FreshImageCaches() { ClearResourceImageCaches(); }
};

} // namespace

TEST(FreeFunctions, KRIMGLookupOrder)
{
    FreshImageCaches fresh;
    FakeResources fake;
    EXPECT_FALSE(KRIMG2(QString(), true));
    EXPECT_FALSE(KRIMG(QStringLiteral("")));
    EXPECT_FALSE(ResourceImageCacheExists()); // no name, no cache

    // Own bundle first, then the application's two folders up.
    writePng(Paths::join(fake.own, QStringLiteral("images/a.png")), 4, 4, 10);
    writePng(Paths::join(fake.parent, QStringLiteral("images/a.png")), 4, 4, 20);
    writePng(Paths::join(fake.parent, QStringLiteral("images/up.png")), 4, 4, 30);
    EXPECT_EQ(tagOf(KRIMG(QStringLiteral("images/a.png"))), 10);
    EXPECT_TRUE(ResourceImageCacheExists());
    EXPECT_EQ(tagOf(KRIMG(QStringLiteral("images/up.png"))), 30);
    EXPECT_EQ(tagOf(KRIMG2(QStringLiteral("images/up.png"), false)), 30);

    // Without the named lookup, an image of the same file name at the top of the
    // resources wins over the bundle's file.
    writePng(Paths::join(fake.resources, QStringLiteral("top.png")), 4, 4, 40);
    writePng(Paths::join(fake.own, QStringLiteral("images/top.png")), 4, 4, 50);
    EXPECT_EQ(tagOf(KRIMG(QStringLiteral("images/top.png"))), 50);
    EXPECT_EQ(tagOf(KRIMG2(QStringLiteral("images/top.png"), false)), 40);

    // The named lookup adds ".png" to a name without extension; a file path does not.
    writePng(Paths::join(fake.own, QStringLiteral("images/plain.png")), 4, 4, 55);
    EXPECT_EQ(tagOf(KRIMG(QStringLiteral("images/plain"))), 55);
    EXPECT_FALSE(KRIMG2(QStringLiteral("images/plain"), false));

    EXPECT_FALSE(KRIMG(QStringLiteral("images/missing.png")));
    EXPECT_FALSE(KRIMG2(QStringLiteral("images/missing.png"), false));
    // A file that is not an image is nothing too.
    writeFile(Paths::join(fake.own, QStringLiteral("images/broken.png")), "not a png");
    EXPECT_FALSE(KRIMG2(QStringLiteral("images/broken.png"), false));
}

TEST(FreeFunctions, KRIMGCachesFilesByName)
{
    FreshImageCaches fresh;
    FakeResources fake;
    const QString file = Paths::join(fake.own, QStringLiteral("textures/t.png"));
    writePng(file, 8, 8, 60);
    const platform::ImagePtr first = KRIMG2(QStringLiteral("textures/t.png"), false);
    ASSERT_TRUE(first);
    ASSERT_TRUE(QFile::remove(file));
    // Read from the cache: the very same image, although the file is gone.
    EXPECT_EQ(KRIMG2(QStringLiteral("textures/t.png"), false), first);
    EXPECT_EQ(KRIMG(QStringLiteral("textures/t.png")), first);
}

TEST(FreeFunctions, KRIMGDoubleScaleFileIsHalvedOnScaleOneScreens)
{
    FreshImageCaches fresh;
    FakeResources fake;
    writePng(Paths::join(fake.own, QStringLiteral("icons/only2x@2x.png")), 20, 10, 70);

    // Scale 1 (the desktop): redrawn at half its pixels, scale 1.
    const platform::ImagePtr small = KRIMG2(QStringLiteral("icons/only2x.png"), false);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->pixelWidth(), 10);
    EXPECT_EQ(small->pixelHeight(), 5);
    EXPECT_DOUBLE_EQ(small->scale(), 1.0);
    EXPECT_EQ(tagOf(small), 70);

    // Scale 2: used as read (20 by 10 pixels at scale 2).
    ClearResourceImageCaches();
    DeviceProfile retina = DeviceProfile::current();
    retina.screenScale = 2.0;
    DeviceProfile::setCurrent(retina);
    const platform::ImagePtr sharp = KRIMG2(QStringLiteral("icons/only2x.png"), false);
    ASSERT_TRUE(sharp);
    EXPECT_EQ(sharp->pixelWidth(), 20);
    EXPECT_DOUBLE_EQ(sharp->scale(), 2.0);
    // The named lookup on such a screen picks the double-scale file itself.
    ClearResourceImageCaches();
    writePng(Paths::join(fake.own, QStringLiteral("icons/both.png")), 6, 6, 80);
    writePng(Paths::join(fake.own, QStringLiteral("icons/both@2x.png")), 12, 12, 90);
    EXPECT_EQ(tagOf(KRIMG(QStringLiteral("icons/both.png"))), 90);
    EXPECT_EQ(KRIMG(QStringLiteral("icons/both.png"))->size(), QSizeF(6, 6));
}

TEST(FreeFunctions, ImageFromColor)
{
    const platform::ImagePtr one = ImageFromColor(platform::Color::rgb(1, 0, 0, 1));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->size(), QSizeF(1, 1));
    EXPECT_DOUBLE_EQ(one->scale(), 1.0);
    EXPECT_EQ(one->uprightQImage().pixel(0, 0), qRgba(255, 0, 0, 255));

    const platform::ImagePtr sized = ImageFromColorAndSize(platform::Color::white(1, 0.5), QSizeF(3, 2));
    ASSERT_TRUE(sized);
    EXPECT_EQ(sized->pixelWidth(), 3);
    EXPECT_EQ(sized->pixelHeight(), 2);
    const QColor c = QColor::fromRgba(sized->uprightQImage().convertToFormat(QImage::Format_ARGB32).pixel(2, 1));
    EXPECT_NEAR(c.alpha(), 128, 1);
    EXPECT_NEAR(c.red(), 255, 2);
    EXPECT_FALSE(ImageFromColorAndSize(platform::Color::blackColor(), QSizeF(0, 5)));
    EXPECT_FALSE(ImageFromColorAndSize(platform::Color::blackColor(), QSizeF(std::nan(""), 5)));
}
