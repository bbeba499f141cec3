/*
 * Checks where the program's folders lie, how string tables are put together from JSON files, and
 * what reaches the log. Expected paths are built from inkora::test::home(). A broken table part
 * does not stop lookups but is reported in the log, so the string test ends by reading the log
 * file. The extension flag and the INKORA_RESOURCES variable are process-wide, and the tests that
 * change them put them back.
 */
#include "TestSupport.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Strings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace inkora::platform;

namespace {

// Parent folders are made first, because QFile::open does not create them. A failed ASSERT_TRUE
// leaves only this helper, and the calling test goes on. The file is closed, and so written out,
// when f goes out of scope.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

TEST(Paths, EveryFolderLiesUnderTheTestHome)
{
    const QString home = inkora::test::home();
    for (const QString& p : {Paths::documents(), Paths::caches(), Paths::temporary(), Paths::pictures(),
                             Paths::appGroupContainer(QStringLiteral("group.x")), Paths::picturesAlbum(QStringLiteral("Inkora"))}) {
        // The added slash keeps a sibling folder whose name merely begins like home from passing.
        EXPECT_TRUE(p.startsWith(home + QLatin1Char('/'))) << p.toStdString();
        // The folder has to exist by the time its path is returned, not just be named.
        EXPECT_TRUE(QFileInfo(p).isDir()) << p.toStdString();
    }
    // The mask keeps only the read bits of group and others; zero means neither may read the
    // folder.
    EXPECT_EQ(QFileInfo(Paths::temporary()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    // Outside names stay one folder below their parent.
    EXPECT_EQ(QFileInfo(Paths::appGroupContainer(QStringLiteral("../../etc"))).absolutePath(),
              QFileInfo(Paths::appGroupContainer(QStringLiteral("g"))).absolutePath());
    // An album name that would climb out of the pictures folder yields that folder itself.
    EXPECT_EQ(Paths::picturesAlbum(QStringLiteral("..")), Paths::pictures());
    EXPECT_TRUE(Paths::appGroupContainer(QString()).isEmpty());
    EXPECT_EQ(Paths::join(QStringLiteral("a/"), QStringLiteral("/b")), QStringLiteral("a/b"));
    // An empty left side adds no slash; "/b" would point at the root of the file system.
    EXPECT_EQ(Paths::join(QString(), QStringLiteral("b")), QStringLiteral("b"));
}

TEST(Paths, ThePhotoEditingProgramKeepsItsOwnFoldersButSharesTheAppGroup)
{
    const QString home = inkora::test::home();
    // Taken before the switch, so the comparison below shows that the shared folder does not move.
    const QString group = Paths::appGroupContainer(QStringLiteral("group.x"));
    EXPECT_FALSE(Paths::isExtensionProgram());
    Paths::setExtensionProgram(true);
    const QString extension = home + QStringLiteral("/Extension/");
    EXPECT_TRUE(Paths::documents().startsWith(extension)) << Paths::documents().toStdString();
    EXPECT_TRUE(Paths::caches().startsWith(extension)) << Paths::caches().toStdString();
    EXPECT_TRUE(Paths::temporary().startsWith(extension)) << Paths::temporary().toStdString();
    EXPECT_EQ(Paths::appGroupContainer(QStringLiteral("group.x")), group);
    EXPECT_EQ(Paths::pictures(), home + QStringLiteral("/Pictures"));
    // Later tests in the same process need the flag off. The checks above are EXPECT, not ASSERT,
    // so this line is reached even when one of them fails.
    Paths::setExtensionProgram(false);
    EXPECT_EQ(Paths::documents(), home + QStringLiteral("/Documents"));
}

TEST(Strings, TablesMergeTheirPartsAndMissingKeysShowThemselves)
{
    const QString resources = Paths::join(inkora::test::home(), QStringLiteral("res"));
    writeFile(resources + QStringLiteral("/strings/T1.json"), R"({"Text_A": "A", "Text_Empty": ""})");
    // Text_A also stands in the main file, with another value, to show which of the two wins.
    writeFile(resources + QStringLiteral("/strings/T1.d/canvas.json"), R"({"Text_B": "B", "Text_A": "A again"})");
    writeFile(resources + QStringLiteral("/strings/T1.d/zz-broken.json"), "{broken");
    // Set once the files exist and before this test's first lookup in T1.
    qputenv("INKORA_RESOURCES", resources.toUtf8());
    EXPECT_EQ(localized(QStringLiteral("Text_B"), QStringLiteral("T1")), QStringLiteral("B"));
    EXPECT_EQ(localized(QStringLiteral("Text_A"), QStringLiteral("T1")), QStringLiteral("A again")); // parts after the main file
    // An empty text counts as missing, so the key itself is returned.
    EXPECT_EQ(localized(QStringLiteral("Text_Empty"), QStringLiteral("T1")), QStringLiteral("Text_Empty"));
    EXPECT_EQ(localized(QStringLiteral("Text_None"), QStringLiteral("T1")), QStringLiteral("Text_None"));
    EXPECT_EQ(localized(QStringLiteral("Text_None"), QStringLiteral("NoSuchTable")), QStringLiteral("Text_None"));
    qunsetenv("INKORA_RESOURCES");

    // The log is read through a second file handle, so its lines must already have reached the
    // file.
    QFile log(Log::filePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("zz-broken.json"));
}

TEST(Log, LinesNameTheFunctionAndLineAndOnceMeansOnce)
{
    INKORA_LOG(QStringLiteral("first"));
    Log::once(QStringLiteral("k"), "fn", 7, QStringLiteral("only once"));
    Log::once(QStringLiteral("k"), "fn", 7, QStringLiteral("only once"));
    QFile log(Log::filePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    // INKORA_LOG supplies its own function name and line number, which shift as this file is
    // edited, so only the fixed part is checked. Log::once is handed "fn" and 7, which allows an
    // exact match.
    EXPECT_TRUE(text.contains(" line ")) << text.toStdString();
    EXPECT_TRUE(text.contains(" $ first\n"));
    EXPECT_TRUE(text.contains("fn line 7 $ only once\n"));
    // Both calls use the key "k", so the second one must write nothing.
    EXPECT_EQ(text.count("only once"), 1);
}
