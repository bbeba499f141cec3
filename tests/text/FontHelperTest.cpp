/*
 * Checks how a font list is built from the system's fonts and a folder of font files, how names
 * resolve to fonts, and how recently used names move rows to the front. Each fixture test gets a
 * fresh temporary folder, puts files into it where needed, and then constructs the helper, which
 * reads the folder at that moment. Recent names live in the shared user settings, not in the
 * helper, so they are cleared before each test. The expectations name Liberation and DejaVu faces,
 * so those fonts must be installed.
 */
#include "TestSupport.h"

#include "settings/UserSettings.h"
#include "text/FontHelper.h"

#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace inkora;

namespace {

// The trailing slash is needed, as copy() appends the file name directly.
const QString kLiberation = QStringLiteral("/usr/share/fonts/truetype/liberation/");

QStringList names(const QList<FontInfo>& list)
{
    QStringList out;
    for (const FontInfo& i : list)
        out << i.fontName;
    return out;
}

// Looks a row up by its font name and gives null if there is none. The pointer leads into the
// helper's list, so take a new one after a refresh or a deletion.
const FontInfo* find(const FontHelper& h, const QString& name)
{
    for (const FontInfo& i : h.fontInfo())
        if (i.fontName == name)
            return &i;
    return nullptr;
}

class FontHelperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The path is set but the folder is not created, which lets the first test check that the
        // helper's constructor creates it.
        fonts = dir.filePath(QStringLiteral("fonts"));
        // The settings object is shared by the whole process, so names recorded by one test would
        // otherwise reorder the rows of the next.
        UserSettings::sharedInstance().setRecentFontNames({});
    }
    // Puts an installed font into the folder under another name, creating the folder if needed. A
    // failed assertion here ends just this helper and not the calling test, and QFile::copy does
    // not replace an existing file.
    void copy(const QString& source, const QString& as)
    {
        QDir().mkpath(fonts);
        ASSERT_TRUE(QFile::copy(kLiberation + source, QDir(fonts).filePath(as)));
    }
    QTemporaryDir dir;
    QString fonts;
};

TEST_F(FontHelperTest, EmptyFolderListsSystemStandInsAlphabeticallyAndNamesResolve)
{
    FontHelper h(fonts, QString());
    EXPECT_TRUE(QDir(fonts).exists());
    const QStringList list = names(h.fontInfo());
    ASSERT_FALSE(list.isEmpty());
    EXPECT_TRUE(list.contains(QStringLiteral("LiberationSans")));
    EXPECT_TRUE(list.contains(QStringLiteral("DejaVuSerif")));
    // removeDuplicates returns how many entries it took out, so 0 means the names are distinct. It
    // works on a copy and leaves the list as it was.
    EXPECT_EQ(QStringList(list).removeDuplicates(), 0);
    for (int i = 1; i < list.size(); ++i)
        EXPECT_LE(list[i - 1].compare(list[i], Qt::CaseInsensitive), 0) << list[i - 1].toStdString();
    // An empty file name marks a row that does not come from the folder.
    for (const FontInfo& i : h.fontInfo())
        EXPECT_TRUE(i.fileName.isEmpty());
    // Every stored name of the settings and the system families gives a font.
    QStringList stored = FontHelper::systemFamilies();
    stored << QStringLiteral("Helvetica") << QStringLiteral("ChalkboardSE-Regular") << QStringLiteral("ArialMT")
           << QStringLiteral("Helvetica-Bold") << list;
    for (const QString& n : stored)
        EXPECT_TRUE(h.fontWithName(n, 20).has_value()) << n.toStdString();
    EXPECT_TRUE(h.fontWithName(QStringLiteral("Helvetica-Bold"), 20)->bold());
    EXPECT_EQ(h.fontWithName(QStringLiteral("Helvetica"), 20)->family(), QStringLiteral("Liberation Sans"));
    // An unknown name gives no font at all, not a substitute, so callers have to check the result.
    EXPECT_FALSE(h.fontWithName(QStringLiteral("NoSuchFont-Regular"), 20).has_value());
    // A listed name gives its own face.
    ASSERT_TRUE(list.contains(QStringLiteral("DejaVuSans-Bold")));
    // QFontInfo reports the font that is really used, while QFont would just repeat what was asked
    // for.
    EXPECT_TRUE(QFontInfo(*h.fontWithName(QStringLiteral("DejaVuSans-Bold"), 18)).bold());
    EXPECT_EQ(QFontInfo(*h.fontWithName(QStringLiteral("DejaVuSerif"), 18)).family(), QStringLiteral("DejaVu Serif"));
}

TEST_F(FontHelperTest, RecentFontsComeFirstAndTheRecentListKeepsTwenty)
{
    FontHelper h(fonts, QString());
    const QStringList all = names(h.fontInfo());
    // The names are taken from positions 1 and 3, so the list needs at least four rows.
    ASSERT_GE(all.size(), 4);
    const QString x = all[3], y = all[1];
    // The last one recorded comes first: x and then y gives y, x and after them the other rows in
    // their former order.
    h.recordFontAsUsed(x);
    h.recordFontAsUsed(y);
    QStringList list = names(h.fontInfo());
    EXPECT_EQ(list[0], y);
    EXPECT_EQ(list[1], x);
    QStringList rest = all;
    rest.removeAll(x);
    rest.removeAll(y);
    EXPECT_EQ(list.mid(2), rest);
    // Used again: to the front, no duplicate.
    h.recordFontAsUsed(x);
    EXPECT_EQ(UserSettings::sharedInstance().recentFontNames(), (QStringList{x, y}));
    // A 21st distinct name pushes the oldest out.
    for (int i = 0; i < 18; ++i)
        h.recordFontAsUsed(QStringLiteral("Name%1").arg(i));
    QStringList recent = UserSettings::sharedInstance().recentFontNames();
    EXPECT_EQ(recent.size(), 20);
    EXPECT_EQ(recent.last(), y);
    // The 21st name goes to the front and y drops off the end, while x stays as the new last one.
    h.recordFontAsUsed(QStringLiteral("Name18"));
    recent = UserSettings::sharedInstance().recentFontNames();
    EXPECT_EQ(recent.size(), 20);
    EXPECT_FALSE(recent.contains(y));
    EXPECT_EQ(recent.first(), QStringLiteral("Name18"));
    // Names that match no record stay in the list and add no row.
    EXPECT_EQ(names(h.fontInfo()).size(), all.size());
}

TEST_F(FontHelperTest, FolderFontsRegisterListAndDelete)
{
    copy(QStringLiteral("LiberationMono-Regular.ttf"), QStringLiteral("mono.ttf"));
    copy(QStringLiteral("LiberationMono-Bold.ttf"), QStringLiteral("MONOBOLD.TTF"));     // capitals: ignored
    copy(QStringLiteral("LiberationSans-Regular.ttf"), QStringLiteral("sans-copy.ttf")); // named like a system font
    // The ending is that of a font but the content is not, so the file must be passed over when
    // the folder is read.
    QFile junk(QDir(fonts).filePath(QStringLiteral("broken.otf")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("<html><body>not a font</body></html>");
    junk.close();
    // Built from the helper's own prefix and suffix, so that it is recognised as an unfinished
    // download.
    QFile part(QDir(fonts).filePath(FontHelper::temporaryFilePrefix() + QStringLiteral("x") +
                                    FontHelper::temporaryFileSuffix()));
    ASSERT_TRUE(part.open(QIODevice::WriteOnly));
    part.write("partial");
    part.close();

    // The helper is constructed after the files are in place, because its constructor reads the
    // folder.
    FontHelper h(fonts, QString());
    const FontInfo* mono = find(h, QStringLiteral("LiberationMono"));
    ASSERT_NE(mono, nullptr);
    EXPECT_EQ(mono->fileName, QStringLiteral("mono.ttf"));
    EXPECT_EQ(h.fontNameForFileName(QStringLiteral("mono.ttf")), QStringLiteral("LiberationMono"));
    // The file with the capital ending is in the folder, yet its face gets no row.
    EXPECT_EQ(find(h, QStringLiteral("LiberationMono-Bold")), nullptr);
    EXPECT_TRUE(h.fontNameForFileName(QStringLiteral("broken.otf")).isEmpty());
    EXPECT_FALSE(part.exists()) << "an unfinished download is removed at the refresh";
    // The copy of an installed font gives no second row, and its row has no file.
    const QStringList list = names(h.fontInfo());
    EXPECT_EQ(list.count(QStringLiteral("LiberationSans")), 1);
    EXPECT_TRUE(find(h, QStringLiteral("LiberationSans"))->fileName.isEmpty());
    ASSERT_TRUE(h.fontWithName(QStringLiteral("LiberationMono"), 12).has_value());
    EXPECT_EQ(h.fontWithName(QStringLiteral("LiberationMono"), 12)->family(), QStringLiteral("Liberation Mono"));

    // A second refresh keeps the same list (registration is not repeated).
    h.refreshFonts();
    EXPECT_EQ(names(h.fontInfo()), list);

    // Deleting a record without file does nothing; a folder font's record removes
    // the file, the row and the font.
    h.unregisterFont(*find(h, QStringLiteral("LiberationSans")));
    EXPECT_EQ(names(h.fontInfo()), list);
    h.unregisterFont(*find(h, QStringLiteral("LiberationMono")));
    EXPECT_FALSE(QFile::exists(QDir(fonts).filePath(QStringLiteral("mono.ttf"))));
    EXPECT_EQ(find(h, QStringLiteral("LiberationMono")), nullptr);
    EXPECT_FALSE(h.fontWithName(QStringLiteral("LiberationMono"), 12).has_value());
    // Exactly one row less: the deletion took the mono font's row and left the others.
    EXPECT_EQ(names(h.fontInfo()).size(), list.size() - 1);
}

// Names from outside become file names in the font folder, so a name must not be able to leave it,
// hide in it or mean something else to Qt.
TEST(FontHelperNames, OnlyPlainSingleComponentsAreFileNames)
{
    // Spaces, a missing ending and letters beyond ASCII are accepted. fromUtf8 is needed for the
    // accented one.
    for (const char* ok : {"a.ttf", "My Font.otf", "x", "é.ttf"})
        EXPECT_TRUE(FontHelper::isSafeFileName(QString::fromUtf8(ok))) << ok;
    // Covers the empty name, the dot names, both kinds of slash, a leading dot, control characters
    // and the replacement character. The long name has 304 characters, more than the 255 bytes
    // that common file systems allow.
    const QString bad[] = {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("../x.ttf"),
                           QStringLiteral("/abs/x.ttf"), QStringLiteral("a/b.ttf"), QStringLiteral("a\\b.ttf"),
                           QStringLiteral(".hidden.ttf"), QString(QChar(0)) + QStringLiteral("x.ttf"),
                           QStringLiteral("a\nb.ttf"), QString(300, QLatin1Char('a')) + QStringLiteral(".ttf"),
                           QString(QChar::ReplacementCharacter) + QStringLiteral(".ttf"),
                           // Qt takes a leading colon for its resource files: never a name in a folder
                           // (found by fuzzing).
                           QStringLiteral(":iLb"), QStringLiteral(":x.ttf")};
    for (const QString& n : bad)
        EXPECT_FALSE(FontHelper::isSafeFileName(n)) << n.toStdString();
}

} // namespace
