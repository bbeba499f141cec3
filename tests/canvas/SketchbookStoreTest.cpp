/*
 * Runs SketchbookHelper against a real folder on disk and checks that three things stay in step:
 * the JSON index, the document and thumbnail files, and the lists held in memory. A typical test
 * saves a drawing, moves the clock, saves or deletes again, then compares the store's lists with
 * the folder, often through a second store that reads the index afresh. The clock and the failing
 * step are static hooks of SketchbookHelper, shared between stores, so the fixture resets them
 * after a test. The counts expected assume that a test starts with an empty sketchbook.
 */
#include "TestSupport.h"

#include "canvas/DrawingInfo.h"
#include "base/MutableUIImage.h"
#include "canvas/SketchbookHelper.h"
#include "platform/foundation/Paths.h"
#include "platform/graphics/ImageIO.h"
#include "base/FreeFunctions.h"

#include <QDir>
#include <QTimeZone>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace inkora;
using Step = SketchbookHelper::WriteStep;

namespace {

// A file that can't be opened reads as empty bytes, just like a file with nothing in it, so
// callers can't tell the two apart.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed ASSERT leaves only this helper, and the calling test carries on. The file is closed
// when f goes out of scope, so the bytes are on disk before a store is built.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Every file of the sketchbook folder with its bytes: the whole state on disk.
QMap<QString, QByteArray> folderState()
{
    // QMap keeps its keys sorted, so two snapshots can be compared with == and keys() can be
    // matched against a sorted list.
    QMap<QString, QByteArray> out;
    const QDir dir(SketchbookHelper::getSketchbookDirectory());
    // Directories are listed too, so one standing where a file should be still shows up under its
    // name.
    for (const QString& name : dir.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot))
        out.insert(name, readAll(dir.filePath(name)));
    return out;
}

platform::ImagePtr solid(const platform::Color& color, int w, int h)
{
    return ImageFromColorAndSize(color, QSizeF(w, h));
}

// Starts with an empty name and path, so the first save makes a new entry. The colour fills the
// foreground layer; the background is white.
std::shared_ptr<DrawingInfo> drawing(int w, int h, const platform::Color& color = platform::Color::redColor())
{
    return DrawingInfo::create(solid(platform::Color::whiteColor(), w, h), solid(color, w, h), QString(), QString());
}

// A clock the test moves by hand.
struct TestClock {
    // A fixed UTC start lets tests spell out exact dates: 10:20:30 plus 30 seconds is 10:21:00.
    QDateTime time = QDateTime(QDate(2014, 5, 6), QTime(10, 20, 30), Qt::UTC);
    TestClock()
    {
        // The lambda holds a pointer to this object, so a TestClock must stay where it was built
        // while it is installed. A copy would leave the hook pointing at the original.
        SketchbookHelper::setClockForTesting([this] { return time; });
    }
    ~TestClock()
    {
        // Without this the static hook would go on reading the time of a destroyed object.
        SketchbookHelper::setClockForTesting(nullptr);
    }
    void advance(int seconds) { time = time.addSecs(seconds); }
};

class SketchbookStoreTest : public ::testing::Test {
protected:
    // Runs even when an ASSERT leaves the test early, so a failing step set by one test can't
    // break saves in the next.
    void TearDown() override { SketchbookHelper::setFailingStepForTesting(std::nullopt); }
    TestClock clock;
};

} // namespace

TEST_F(SketchbookStoreTest, PathsLieInTheSketchbookFolder)
{
    const QString dir = platform::Paths::join(platform::Paths::documents(), QStringLiteral("Sketchbook"));
    EXPECT_EQ(SketchbookHelper::getSketchbookDirectory(), dir);
    // No store has been built here: asking for the path is enough for the folder to be there.
    EXPECT_TRUE(QDir(dir).exists());
    EXPECT_EQ(SketchbookHelper::getSketchesFileName(), dir + QStringLiteral("/__sketches__.json"));
    // Only the hash is filled in, which shows that the file names depend on it and not on the date
    // or title.
    SketchbookEntry e{QString(), QStringLiteral("ABC"), QString()};
    EXPECT_EQ(SketchbookHelper::getImageFileNameForEntry(e), dir + QStringLiteral("/ABC.full"));
    EXPECT_EQ(SketchbookHelper::getThumbnailFileNameForEntry(e), dir + QStringLiteral("/ABC.thumb.png"));
}

TEST_F(SketchbookStoreTest, SavingTwiceWithOverwriteKeepsOneEntryWithTheSecondDate)
{
    SketchbookHelper store;
    auto d = drawing(40, 30);
    // saveDrawInfo returns an optional error, so false means that the save succeeded.
    ASSERT_FALSE(store.saveDrawInfo(d.get(), nullptr, QStringLiteral("Cat")));
    ASSERT_EQ(store.sketches().size(), 1);
    const SketchbookEntryPtr first = store.sketches().first();
    EXPECT_EQ(d->identifier(), first->hashString);
    EXPECT_EQ(d->fileName(), QStringLiteral("Cat"));

    clock.advance(30);
    // The drawing still carries the identifier from the first save, which makes this a
    // replacement. The empty title falls back to the file name, which the first save set to "Cat".
    ASSERT_FALSE(store.saveDrawInfo(d.get(), nullptr, QString()));
    ASSERT_EQ(store.sketches().size(), 1);
    const SketchbookEntryPtr second = store.sketches().first();
    EXPECT_EQ(second->dateLastModified, QStringLiteral("2014-05-06T10:21:00Z"));
    EXPECT_EQ(second->title, QStringLiteral("Cat")); // the drawing's file name
    EXPECT_EQ(d->identifier(), second->hashString);
    EXPECT_EQ(second->hashString, first->hashString) << "the entry keeps its identity";
    EXPECT_EQ(store.dictionary().size(), 1);
    EXPECT_TRUE(store.dictionary().contains(second->hashString));
    // The old version's files are gone, the new one's are there.
    QStringList expected{QStringLiteral("__sketches__.json"), second->hashString + ".full",
                         second->hashString + ".thumb.png"};
    // The hash isn't known beforehand, so where its files sort relative to the index must be
    // worked out here to match the order of QMap's keys.
    expected.sort();
    EXPECT_EQ(folderState().keys(), expected);

    // A fresh store reads the same single entry back.
    SketchbookHelper reread;
    ASSERT_EQ(reread.sketches().size(), 1);
    EXPECT_EQ(reread.sketches().first()->hashString, second->hashString);
    EXPECT_EQ(reread.sketches().first()->title, QStringLiteral("Cat"));
}

TEST_F(SketchbookStoreTest, SavingWithoutOverwriteAddsAnEntryNewestFirst)
{
    SketchbookHelper store;
    auto d = drawing(40, 30);
    ASSERT_FALSE(store.saveDrawInfo(d.get(), nullptr, QStringLiteral("One")));
    clock.advance(30);
    // Clearing the identifier cuts the link to "One", so the next save gets a hash of its own and
    // leaves the first entry alone.
    d->setIdentifier(QString()); // what the share target does without overwrite
    ASSERT_FALSE(store.saveDrawInfo(d.get(), nullptr, QStringLiteral("Two")));
    ASSERT_EQ(store.sketches().size(), 2);
    EXPECT_EQ(store.sketches()[0]->title, QStringLiteral("Two"));
    EXPECT_EQ(store.sketches()[1]->title, QStringLiteral("One"));
    EXPECT_NE(store.sketches()[0]->hashString, store.sketches()[1]->hashString);

    const QVariantList index = JsonObject(readAll(SketchbookHelper::getSketchesFileName())).toList();
    ASSERT_EQ(index.size(), 2);
    const QVariantMap top = index[0].toMap();
    // QVariantMap returns its keys in alphabetical order, and comparing the full list also catches
    // an extra key in the index.
    EXPECT_EQ(top.keys(), (QStringList{"DateLastModified", "Hash", "Title"}));
    EXPECT_EQ(top["DateLastModified"].toString(), QStringLiteral("2014-05-06T10:21:00Z"));
    EXPECT_EQ(top["Title"].toString(), QStringLiteral("Two"));
}

TEST_F(SketchbookStoreTest, TitleFallsBackToTheFileNameThenTheTime)
{
    SketchbookHelper store;
    auto named = drawing(10, 10);
    // Only the last part of the path becomes the title; the extension stays.
    named->setFileName(QStringLiteral("/some/folder/Landscape.png"));
    ASSERT_FALSE(store.saveDrawInfo(named.get(), nullptr));
    EXPECT_EQ(store.sketches().first()->title, QStringLiteral("Landscape.png"));

    clock.advance(5);
    auto unnamed = drawing(10, 10);
    ASSERT_FALSE(store.saveDrawInfo(unnamed.get(), nullptr));
    const QString title = store.sketches().first()->title;
    // 10:20:30 plus 5 seconds, with underscores in place of the colons that the index dates keep.
    EXPECT_EQ(title, QStringLiteral("2014-05-06T10_20_35Z"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d_\\d\\d_\\d\\dZ$")).match(title).hasMatch());
    // The title made from the time is also written back to the drawing as its file name.
    EXPECT_EQ(unnamed->fileName(), title);
}

TEST_F(SketchbookStoreTest, StoredDocumentIsCompressedWithoutUndoHistory)
{
    SketchbookHelper store;
    auto d = drawing(20, 10);
    d->props().insert(QStringLiteral("undoState"), QVariantMap{{"Index", 3}});
    // A second property shows that the save drops the undo state alone and not the other
    // properties with it.
    d->props().insert(QStringLiteral("Other"), 7);
    ASSERT_FALSE(store.saveDrawInfo(d.get(), nullptr, QStringLiteral("T")));
    const SketchbookEntryPtr e = store.sketches().first();
    // Reopens the stored file, so the checks below concern what was written and not the drawing in
    // memory.
    auto reopened = DrawingInfo::createWithBackingFile(SketchbookHelper::getImageFileNameForEntry(*e));
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->flags(), 0u);
    EXPECT_FALSE(reopened->props().contains(QStringLiteral("undoState")));
    EXPECT_EQ(reopened->props().value(QStringLiteral("Other")).toInt(), 7);
    EXPECT_EQ(reopened->fileName(), QStringLiteral("T"));
    EXPECT_EQ(reopened->identifier(), e->hashString);
    EXPECT_EQ(reopened->width(), 20u);
    // The drawing in memory keeps its history.
    EXPECT_TRUE(d->props().contains(QStringLiteral("undoState")));
}

TEST_F(SketchbookStoreTest, ThumbnailSizes)
{
    SketchbookHelper store;
    // A bare 100 × 50 picture: its own proportions, rounded corners, no temporary left.
    ASSERT_FALSE(store.saveDrawInfo(nullptr, solid(platform::Color::blueColor(), 100, 50), QStringLiteral("Bare")));
    const SketchbookEntryPtr bare = store.sketches().first();
    QImage thumb = QImage(SketchbookHelper::getThumbnailFileNameForEntry(*bare));
    // The longer side is scaled to 256: 100 × 2.56 is 256 and 50 × 2.56 is 128.
    EXPECT_EQ(thumb.size(), QSize(256, 128));
    EXPECT_EQ(qAlpha(thumb.pixel(0, 0)), 0);      // a rounded corner
    EXPECT_EQ(qAlpha(thumb.pixel(128, 64)), 255); // the middle
    EXPECT_FALSE(QFile::exists(platform::Paths::join(platform::Paths::temporary(), "sketchbookimage.tmp")));
    auto bareDoc = DrawingInfo::createWithBackingFile(SketchbookHelper::getImageFileNameForEntry(*bare));
    ASSERT_TRUE(bareDoc);
    EXPECT_EQ(bareDoc->width(), 100u);
    EXPECT_EQ(bareDoc->fileName(), QStringLiteral("Bare"));

    // A 100 × 50 drawing: 256 × 256 with the 256 × 128 picture in its middle.
    clock.advance(1);
    auto d = drawing(100, 50);
    ASSERT_FALSE(store.saveDrawInfo(d.get(), nullptr, QStringLiteral("Drawing")));
    thumb = QImage(SketchbookHelper::getThumbnailFileNameForEntry(*store.sketches().first()));
    EXPECT_EQ(thumb.size(), QSize(256, 256));
    // Centred, the picture starts at (256 - 128) / 2 = 64 and covers rows 64 to 191. Rows 20 and
    // 235 therefore lie in the margins, and row 190 still lies inside.
    EXPECT_EQ(qAlpha(thumb.pixel(128, 20)), 0);    // margin above
    EXPECT_EQ(qAlpha(thumb.pixel(128, 235)), 0);   // margin below
    EXPECT_EQ(qAlpha(thumb.pixel(128, 128)), 255); // the picture
    EXPECT_EQ(qRed(thumb.pixel(128, 128)), 255);
    // Row 64 is the picture's first row, so x 0 is its own corner, cut away by the rounding. One
    // row lower, at x 128, the edge is straight and the pixel is opaque.
    EXPECT_EQ(qAlpha(thumb.pixel(0, 64)), 0);      // its rounded corner
    EXPECT_EQ(qAlpha(thumb.pixel(128, 65)), 255);
    EXPECT_EQ(qAlpha(thumb.pixel(128, 190)), 255);
}

TEST_F(SketchbookStoreTest, DeleteRemovesFilesAndIndexObject)
{
    SketchbookHelper store;
    auto a = drawing(10, 10), b = drawing(10, 10);
    ASSERT_FALSE(store.saveDrawInfo(a.get(), nullptr, QStringLiteral("A")));
    clock.advance(1);
    ASSERT_FALSE(store.saveDrawInfo(b.get(), nullptr, QStringLiteral("B")));
    // Saving sets the drawing's identifier to the entry's hash, which is the dictionary's key. The
    // entry is fetched before the delete because it can't be looked up afterwards, yet its hash is
    // still needed to name the files.
    const SketchbookEntryPtr ea = store.dictionary().value(a->identifier());
    ASSERT_TRUE(ea);
    EXPECT_TRUE(store.deleteEntry(ea));
    // Deleting a null entry counts as success and changes nothing: "B" is still listed below.
    EXPECT_TRUE(store.deleteEntry(nullptr));
    EXPECT_FALSE(QFile::exists(SketchbookHelper::getImageFileNameForEntry(*ea)));
    EXPECT_FALSE(QFile::exists(SketchbookHelper::getThumbnailFileNameForEntry(*ea)));
    const QVariantList index = JsonObject(readAll(SketchbookHelper::getSketchesFileName())).toList();
    ASSERT_EQ(index.size(), 1);
    EXPECT_EQ(index[0].toMap()["Title"].toString(), QStringLiteral("B"));
    EXPECT_EQ(store.sketches().size(), 1);
    EXPECT_FALSE(store.dictionary().contains(ea->hashString));
}

TEST_F(SketchbookStoreTest, IndexIsShownInFileOrderUntilTheNextWrite)
{
    const QString dir = SketchbookHelper::getSketchbookDirectory();
    // Of the seven elements only the first two survive. The others have no hash, a hash that would
    // lead out of the folder, a hash already seen, or aren't objects at all. The index must be
    // written before the store is built, since the store reads it then.
    writeAll(SketchbookHelper::getSketchesFileName(),
             R"([{"DateLastModified":"2014-05-06T10:20:30Z","Hash":"OLD","Title":"old"},
                 {"DateLastModified":"2014-05-06T10:21:00Z","Hash":"NEW","Title":"new"},
                 {"DateLastModified":"2014-05-06T10:22:00Z","Title":"no hash"},
                 {"DateLastModified":"2014-05-06T10:22:00Z","Hash":"../escape","Title":"outside"},
                 {"DateLastModified":"2014-05-06T10:23:00Z","Hash":"OLD","Title":"twice"},
                 "not an entry", 7])");
    SketchbookHelper store;
    ASSERT_EQ(store.sketches().size(), 2);
    EXPECT_EQ(store.sketches()[0]->hashString, QStringLiteral("OLD"));
    EXPECT_EQ(store.sketches()[1]->hashString, QStringLiteral("NEW"));
    // Writing sorts the list newest first, in memory as well as in the file, so 10:21:00 moves
    // ahead of 10:20:30. The rejected elements disappear from the file at the same time.
    EXPECT_TRUE(store.saveSketches());
    EXPECT_EQ(store.sketches()[0]->hashString, QStringLiteral("NEW"));
    const QVariantList index = JsonObject(readAll(SketchbookHelper::getSketchesFileName())).toList();
    ASSERT_EQ(index.size(), 2);
    EXPECT_EQ(index[0].toMap()["Hash"].toString(), QStringLiteral("NEW"));
}

TEST_F(SketchbookStoreTest, MalformedOrMissingIndexIsAnEmptySketchbook)
{
    // An empty file, valid JSON that is an object and not an array, JSON cut short, and a bare
    // string. None may yield an entry or stop the store from being built.
    for (const QByteArray& bytes : {QByteArray(), QByteArray("{\"a\":1}"), QByteArray("[{"), QByteArray("\"text\"")}) {
        writeAll(SketchbookHelper::getSketchesFileName(), bytes);
        SketchbookHelper store;
        EXPECT_TRUE(store.sketches().isEmpty()) << bytes.constData();
        EXPECT_TRUE(store.dictionary().isEmpty());
    }
    QFile::remove(SketchbookHelper::getSketchesFileName());
    SketchbookHelper store;
    EXPECT_TRUE(store.sketches().isEmpty());
}

TEST_F(SketchbookStoreTest, AnIdentifierThatIsNoPlainNameNeverBecomesAPath)
{
    SketchbookHelper store;
    auto d = drawing(10, 10);
    d->setIdentifier(QStringLiteral("../../outside"));
    ASSERT_FALSE(store.saveDrawInfo(d.get(), nullptr, QStringLiteral("X")));
    const QString hash = store.sketches().first()->hashString;
    EXPECT_TRUE(SketchbookHelper::isUsableHash(hash));
    EXPECT_NE(hash, QStringLiteral("../../outside"));
    // Used as a path, the identifier would climb two levels from the Sketchbook folder, which is
    // one level above the documents folder. That is the place checked here.
    EXPECT_FALSE(QFile::exists(platform::Paths::join(platform::Paths::documents(), "../outside.full")));
    // The replacement hash is written back, so the next save of this drawing finds its entry.
    EXPECT_EQ(d->identifier(), hash);
}

// A failure at any step of a replacement leaves everything as it was: the index bytes,
// the old entry's files, the lists and the drawing's link to its entry.
TEST_F(SketchbookStoreTest, AFailedReplacementLosesNothing)
{
    struct Case {
        Step step;
        // Whether the caller should see an error. Removing the old files comes after the index has
        // been written, so a failure there no longer undoes the save.
        bool saveFails;
    };
    for (const Case c : {Case{Step::Thumbnail, true}, Case{Step::Document, true}, Case{Step::Rename, true},
                         Case{Step::Index, true}, Case{Step::RemoveOld, false}}) {
        SCOPED_TRACE(int(c.step));
        // Each round starts from an empty folder, cleared before the store is built so that it
        // doesn't load the entries of the round before.
        QDir(SketchbookHelper::getSketchbookDirectory()).removeRecursively();
        SketchbookHelper store;
        // An unrelated entry, to show that a failed replacement doesn't disturb its neighbours.
        auto other = drawing(10, 10, platform::Color::greenColor());
        ASSERT_FALSE(store.saveDrawInfo(other.get(), nullptr, QStringLiteral("Other")));
        clock.advance(1);
        auto d = drawing(30, 20);
        ASSERT_FALSE(store.saveDrawInfo(d.get(), nullptr, QStringLiteral("Mine")));
        const QString hash = d->identifier();
        const auto diskBefore = folderState();
        // The index plus a document and a thumbnail for each of the two entries.
        ASSERT_EQ(diskBefore.size(), 5);

        clock.advance(1);
        // Set only after both setup saves, which must succeed, and cleared right after the call
        // under test because the hook affects other stores too.
        SketchbookHelper::setFailingStepForTesting(c.step);
        const platform::OptionalError error = store.saveDrawInfo(d.get(), nullptr, QStringLiteral("Renamed"));
        SketchbookHelper::setFailingStepForTesting(std::nullopt);

        if (c.saveFails) {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->domain, QStringLiteral("kInkoraDomain"));
            EXPECT_EQ(error->code, 4);
            // Compares names as well as bytes, so a leftover temporary file fails this just as a
            // changed one does.
            EXPECT_EQ(folderState(), diskBefore);
            EXPECT_EQ(d->identifier(), hash);
            EXPECT_EQ(d->fileName(), QStringLiteral("Mine"));
            ASSERT_EQ(store.sketches().size(), 2);
            EXPECT_EQ(store.dictionary().value(hash)->title, QStringLiteral("Mine"));
        } else {
            // The save itself succeeded; only tidying up the old files failed, and the
            // index names the new version.
            EXPECT_FALSE(error);
            ASSERT_EQ(store.sketches().size(), 2);
            EXPECT_EQ(store.sketches().first()->title, QStringLiteral("Renamed"));
            EXPECT_EQ(store.sketches().first()->hashString, d->identifier());
            EXPECT_EQ(d->identifier(), hash) << "the entry keeps its identity";
            // The hash is kept, so the new document has the same file name as the old; only its
            // bytes show that it was replaced.
            EXPECT_NE(folderState().value(hash + ".full"), diskBefore.value(hash + ".full"));
        }
        // Whatever happened, a fresh store finds every listed entry's files.
        SketchbookHelper reread;
        ASSERT_EQ(reread.sketches().size(), 2);
        for (const SketchbookEntryPtr& e : reread.sketches()) {
            EXPECT_TRUE(DrawingInfo::createWithBackingFile(SketchbookHelper::getImageFileNameForEntry(*e)));
            EXPECT_FALSE(QImage(SketchbookHelper::getThumbnailFileNameForEntry(*e)).isNull());
        }
    }
}

TEST_F(SketchbookStoreTest, FailedNewEntriesLeaveNoFilesAndAFailedDeleteKeepsTheEntry)
{
    SketchbookHelper store;
    auto keep = drawing(10, 10);
    ASSERT_FALSE(store.saveDrawInfo(keep.get(), nullptr, QStringLiteral("Keep")));
    const auto diskBefore = folderState();
    // RemoveOld is left out because a new entry has no earlier files to remove.
    for (Step step : {Step::Thumbnail, Step::Document, Step::Rename, Step::Index}) {
        SCOPED_TRACE(int(step));
        SketchbookHelper::setFailingStepForTesting(step);
        // Here true means that an error came back. The bare picture and the drawing are both
        // tried, as they take different ways through the save.
        EXPECT_TRUE(store.saveDrawInfo(nullptr, solid(platform::Color::blueColor(), 100, 50), QStringLiteral("New")));
        auto d = drawing(10, 10);
        EXPECT_TRUE(store.saveDrawInfo(d.get(), nullptr, QStringLiteral("New")));
        EXPECT_TRUE(d->identifier().isEmpty());
        EXPECT_TRUE(d->fileName().isEmpty());
        SketchbookHelper::setFailingStepForTesting(std::nullopt);
        EXPECT_EQ(folderState(), diskBefore);
        EXPECT_EQ(store.sketches().size(), 1);
        // The bare picture goes through this temporary file, which must be gone after a failure as
        // well as after a success.
        EXPECT_FALSE(QFile::exists(platform::Paths::join(platform::Paths::temporary(), "sketchbookimage.tmp")));
    }

    // When the index can't be written, the delete reports false and the entry keeps its files and
    // its place in both lists.
    SketchbookHelper::setFailingStepForTesting(Step::Index);
    EXPECT_FALSE(store.deleteEntry(store.sketches().first()));
    SketchbookHelper::setFailingStepForTesting(std::nullopt);
    EXPECT_EQ(folderState(), diskBefore);
    EXPECT_EQ(store.sketches().size(), 1);
    EXPECT_EQ(store.dictionary().size(), 1);
}

// The same without the hook: an index path the system refuses to replace.
TEST_F(SketchbookStoreTest, AnIndexThatCannotBeReplacedFailsTheSaveCleanly)
{
    const QString index = SketchbookHelper::getSketchesFileName();
    // Puts a directory where the index file belongs. The subfolder keeps it from being empty, so
    // the system can't replace it with a file.
    ASSERT_TRUE(QDir().mkpath(index + QStringLiteral("/blocker")));
    SketchbookHelper store;
    auto d = drawing(10, 10);
    const platform::OptionalError error = store.saveDrawInfo(d.get(), nullptr, QStringLiteral("X"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, 4);
    EXPECT_TRUE(store.sketches().isEmpty());
    // Only the blocking directory remains: the document and thumbnail of the failed save have been
    // cleaned up.
    EXPECT_EQ(folderState().keys(), QStringList{QStringLiteral("__sketches__.json")});
    EXPECT_TRUE(d->identifier().isEmpty());
}

// A drawing's thumbnail should show both layers the way the canvas shows them: the
// background's rows run top-down, the foreground's bottom-up, so the composite turns
// the foreground over.
TEST_F(SketchbookStoreTest, DrawingThumbnailShowsTheForegroundUpright)
{
    // Foreground: opaque red in the top half of the picture, stored bottom-up.
    QImage fg(64, 64, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so the lower half must be cleared explicitly.
    fg.fill(Qt::transparent);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            fg.setPixel(x, y, qRgba(255, 0, 0, 255));
    // Flips top to bottom, which moves the red from rows 0 to 31 into rows 32 to 63, the bottom-up
    // order of a foreground.
    fg = fg.mirrored(false, true);
    auto d = DrawingInfo::create(solid(platform::Color::whiteColor(), 64, 64), platform::Image::fromQImage(fg),
                                 QString(), QString());
    SketchbookHelper store;
    ASSERT_FALSE(store.saveDrawInfo(d.get(), nullptr, QStringLiteral("Up")));
    const QImage thumb(SketchbookHelper::getThumbnailFileNameForEntry(*store.sketches().first()));
    // 64 pixels become 256, a factor of 4, so red should meet white at row 128, with rows 40 and
    // 215 well to either side. White also has full red, so it is the green channel that tells them
    // apart.
    EXPECT_EQ(qRed(thumb.pixel(128, 40)), 255);
    EXPECT_EQ(qGreen(thumb.pixel(128, 40)), 0);  // red at the top
    EXPECT_EQ(qGreen(thumb.pixel(128, 215)), 255); // white at the bottom
}
