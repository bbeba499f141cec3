/*
 * Tests the undo history of a drawing by painting into an image, recording the step, and comparing
 * raw pixel bytes after walking back and forth. The Drawing helper pairs the image with a second
 * bitmap that still holds the pixels from before the current step, so painting has to come first
 * and recording second. After a recorded, undone or redone step both bitmaps are expected to agree
 * again, which prepares the next step. Records end up as files in a folder shared by the managers,
 * and the tests wait for the manager to be idle before they read, remove or replace those files.
 */
#include "TestSupport.h"

#include "canvas/DrawUndoManager.h"
#include "base/MutableUIImage.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
#include <lz4.h>

#include <cstring>

using namespace inkora;

namespace {

// Fills a rectangle given in the bitmap's invertY convention (y from the last row).
void fill(MutableUIImage& img, const QRect& rect, std::uint32_t bgra)
{
    // Clipping keeps the writes below inside the buffer. QRect::bottom() is inclusive, hence the
    // <= in the loop; an empty intersection has bottom = top - 1, so nothing is painted.
    const QRect r = rect.intersected(QRect(0, 0, img.width(), img.height()));
    for (int y = r.top(); y <= r.bottom(); ++y) {
        // In a 64-row bitmap stored bottom-up, y = 0 is memory row 63, and y = 63 is memory row 0.
        const int row = img.invertY() ? img.height() - 1 - y : y;
        auto* p = img.rawData() + (std::size_t(row) * img.width() + r.left()) * 4;
        for (int x = 0; x < r.width(); ++x, p += 4)
            std::memcpy(p, &bgra, 4);
    }
}

// Makes a deep copy, so a snapshot taken before a step stays as it was while the image is painted
// further.
QByteArray bytesOf(const MutableUIImage& img)
{
    return QByteArray(reinterpret_cast<const char*>(img.rawData()), qsizetype(img.length()));
}

// The history's bounds are the same w by h as both bitmaps; rectangles passed to step are cut
// against them.
struct Drawing {
    Drawing(int w, int h)
        : image(MutableUIImage::create(w, h))
        , temp(MutableUIImage::create(w, h))
        , undo(QRectF(0, 0, w, h))
    {
    }
    // One step as the canvas makes it: draw, then record.
    QRectF step(const QRect& r, std::uint32_t color)
    {
        // Only the image is painted here. The second bitmap must keep the old pixels until
        // saveUndoImage has taken them for the undo record.
        fill(*image, r, color);
        return undo.saveUndoImage(*image, *temp, r);
    }
    std::shared_ptr<MutableUIImage> image, temp;
    DrawUndoManager undo;
};

// Assembles the value byte by byte, lowest first, so the result does not depend on the byte order
// of the machine. The cast to an unsigned byte stops values of 0x80 and above from being
// sign-extended over the higher bits. The caller must make sure that eight bytes follow the
// position.
double leDouble(const QByteArray& b, int at)
{
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits |= std::uint64_t(std::uint8_t(b[at + i])) << (8 * i);
    // memcpy reinterprets the bits without breaking the aliasing rules.
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

} // namespace

// One step more than the ring holds, to show that the oldest is dropped while the newest 200 stay
// undoable.
TEST(DrawUndo, RingOfTwoHundredSteps)
{
    Drawing d(64, 64);
    const QByteArray blank = bytesOf(*d.image);
    // The step number is the blue byte of the colour, so pixels tell which step painted them.
    // Positions stay below 60 and the squares are 4 wide, so nothing is cut at the 64-pixel edge
    // and the returned rectangle equals the one asked for.
    for (int i = 0; i < 201; ++i)
        ASSERT_EQ(d.step(QRect(i % 60, (i * 7) % 60, 4, 4), 0xFF000000u | std::uint32_t(i)),
                  QRectF(i % 60, (i * 7) % 60, 4, 4));
    // The index counts the undoable steps and stops at 200, although 201 were made.
    EXPECT_EQ(d.undo.undoFileIndex(), 200);
    int undone = 0;
    while (d.undo.canUndo()) {
        ASSERT_FALSE(d.undo.undoWithImage(*d.image, *d.temp).isNull());
        ++undone;
    }
    EXPECT_EQ(undone, 200);
    EXPECT_TRUE(d.undo.undoWithImage(*d.image, *d.temp).isNull());
    // The oldest step is forgotten: its pixels stay.
    EXPECT_NE(bytesOf(*d.image), blank);
    // Steps 0, 60, 120 and 180 all painted this corner, with blue 0, 60, 120 and 180. Blue 0 with
    // full alpha therefore means that the three later ones were undone and step 0 was not.
    EXPECT_EQ(d.image->getPixelAt(0, 0)[0], 0);
    EXPECT_EQ(d.image->getPixelAt(0, 0)[3], 0xFF);
}

// Checks that undo and redo are exact inverses for the image and for the second bitmap alike.
TEST(DrawUndo, UndoThenRedoGivesBackThePixels)
{
    // Small rectangles, the whole drawing, and a rectangle over 1024 both ways.
    struct Case {
        int w, h;
        QRect r;
    };
    for (const Case& c : {Case{100, 80, QRect(10, 5, 30, 20)}, Case{100, 80, QRect(0, 0, 100, 80)},
                          Case{1100, 1060, QRect(20, 10, 1050, 1030)}}) {
        SCOPED_TRACE(c.r.width());
        Drawing d(c.w, c.h);
        // An earlier step that overlaps the tested rectangle, so the undo has to bring back
        // painted pixels and not just a blank area.
        d.step(QRect(0, 0, c.w / 2, c.h / 2), 0xFF0000FFu);
        d.step(c.r, 0x80402010u);
        const QByteArray after = bytesOf(*d.image);
        // After recording, the second bitmap has caught up with the image; otherwise the next
        // record would store outdated pixels.
        EXPECT_EQ(bytesOf(*d.temp), after);
        ASSERT_EQ(d.undo.undoWithImage(*d.image, *d.temp), QRectF(c.r));
        const QByteArray before = bytesOf(*d.image);
        EXPECT_NE(before, after);
        EXPECT_EQ(bytesOf(*d.temp), before);
        // Lets work started by the undo finish, so the redo is tested against a settled history.
        d.undo.waitUntilIdle();
        EXPECT_TRUE(d.undo.canRedo());
        ASSERT_EQ(d.undo.redoWithImage(*d.image, *d.temp), QRectF(c.r));
        EXPECT_EQ(bytesOf(*d.image), after);
        EXPECT_EQ(bytesOf(*d.temp), after);
        EXPECT_FALSE(d.undo.canRedo());
    }
}

// Pins the layout of a record on disk: x, y, width and height as doubles in 32 bytes, then the
// compressed pixels from before the step.
TEST(DrawUndo, RecordIsFourLittleEndianDoublesThenAnLZ4Block)
{
    Drawing d(50, 40);
    fill(*d.image, QRect(0, 0, 50, 40), 0xFF112233u);
    // The fill above was not recorded, so the second bitmap is brought level by hand; it is the
    // source of the pixels the record will hold.
    d.temp->setRawData(d.image->rawData());
    const QByteArray old = [&] {
        // Cuts out the expected pixels before the step is made, because the step replaces them in
        // the second bitmap.
        auto change = MutableUIImage::create(7, 5);
        d.temp->copyRect(QRectF(3, 4, 7, 5), *change, QRectF(0, 0, 7, 5));
        return bytesOf(*change);
    }();
    ASSERT_EQ(d.step(QRect(3, 4, 7, 5), 0xFFABCDEFu), QRectF(3, 4, 7, 5));
    // The file may only be read once the record has been written.
    d.undo.waitUntilIdle();
    QFile f(d.undo.getUndoFileForIndex(0)->getUndoFullPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray record = f.readAll();
    EXPECT_TRUE(f.fileName().endsWith(QStringLiteral("/UndoBuffer/undo0.raw")));
    ASSERT_GT(record.size(), 32);
    EXPECT_EQ(leDouble(record, 0), 3.0);
    EXPECT_EQ(leDouble(record, 8), 4.0);
    EXPECT_EQ(leDouble(record, 16), 7.0);
    EXPECT_EQ(leDouble(record, 24), 5.0);
    // The area is 7 * 5 * 4 = 140 bytes. LZ4_decompress_safe returns the number of bytes written,
    // or a negative value on bad data, so comparing with 140 rules out both a short block and a
    // broken one.
    QByteArray pixels(7 * 5 * 4, '\0');
    ASSERT_EQ(LZ4_decompress_safe(record.constData() + 32, pixels.data(), int(record.size() - 32), int(pixels.size())),
              int(pixels.size()));
    EXPECT_EQ(pixels, old);
}

TEST(DrawUndo, RectanglesAreCutToTheDrawingAndRedoEndsWithANewStep)
{
    Drawing d(40, 30);
    // Only 10 columns and 10 rows of the 20 by 20 square lie inside the 40 by 30 drawing.
    EXPECT_EQ(d.step(QRect(30, 20, 20, 20), 0xFFFFFFFFu), QRectF(30, 20, 10, 10));
    // Fractions are rounded outwards: x runs from 1.5 to 4.5 and becomes 1 to 5, y runs from 2.25
    // to 5.25 and becomes 2 to 6, giving 4 by 4.
    EXPECT_EQ(d.undo.saveUndoImage(*d.image, *d.temp, QRectF(1.5, 2.25, 3, 3)), QRectF(1, 2, 4, 4));
    const auto index = d.undo.undoFileIndex();
    // Outside, empty, null, infinite, not-a-number and wholly negative rectangles leave nothing to
    // record. They must not use up a slot, so both indexes stay put.
    for (const QRectF& r : {QRectF(50, 50, 10, 10), QRectF(0, 0, 0, 5), QRectF(), QRectF(0, 0, qInf(), 4),
                            QRectF(qQNaN(), 0, 4, 4), QRectF(-20, -20, 10, 10)}) {
        EXPECT_TRUE(d.undo.saveUndoImage(*d.image, *d.temp, r).isNull());
        EXPECT_EQ(d.undo.undoFileIndex(), index);
        EXPECT_EQ(d.undo.highestUndoFileIndex(), index);
    }
    // This makes three steps; two undos leave the index at 1 with two steps to redo. The new step
    // below then discards those two, and index and highest index meet again.
    d.step(QRect(0, 0, 5, 5), 0xFF00FF00u);
    d.undo.undoWithImage(*d.image, *d.temp);
    d.undo.undoWithImage(*d.image, *d.temp);
    EXPECT_TRUE(d.undo.canRedo());
    d.step(QRect(5, 5, 5, 5), 0xFF0000FFu);
    EXPECT_FALSE(d.undo.canRedo());
    EXPECT_EQ(d.undo.undoFileIndex(), d.undo.highestUndoFileIndex());
}

TEST(DrawUndo, MissingOrDamagedRecordsAreSkipped)
{
    Drawing d(40, 30);
    d.step(QRect(0, 0, 5, 5), 0xFF00FF00u);
    d.step(QRect(5, 5, 5, 5), 0xFF0000FFu);
    d.step(QRect(10, 10, 5, 5), 0xFFFF0000u);
    d.undo.waitUntilIdle();
    // Record 2 belongs to the third and newest step, so the next undo finds no file. It reports a
    // null rectangle but still moves the index from 3 to 2, so the history does not get stuck on a
    // lost record.
    ASSERT_TRUE(QFile::remove(d.undo.getUndoFileForIndex(2)->getUndoFullPath()));
    EXPECT_TRUE(d.undo.undoWithImage(*d.image, *d.temp).isNull());
    EXPECT_EQ(d.undo.undoFileIndex(), 2);

    // A record naming a rectangle outside the drawing (or a huge one) is not applied.
    QByteArray bad(32 + 16, '\0');
    // These doubles are copied in the machine's own byte order, which matches the record's layout
    // on little-endian hardware.
    const double rect[4] = {0, 0, 1e9, 1e9};
    std::memcpy(bad.data(), rect, sizeof rect);
    ASSERT_TRUE(d.undo.getUndoFileForIndex(1)->setUndoContents(bad));
    const QByteArray before = bytesOf(*d.image);
    EXPECT_TRUE(d.undo.undoWithImage(*d.image, *d.temp).isNull());
    // Ten bytes are too few for the 32-byte rectangle at the start of a record.
    ASSERT_TRUE(d.undo.getUndoFileForIndex(0)->setUndoContents(QByteArray(10, 'x')));
    EXPECT_TRUE(d.undo.undoWithImage(*d.image, *d.temp).isNull());
    EXPECT_EQ(bytesOf(*d.image), before);
    // Garbage after a good rectangle decompresses to nothing but does no harm.
    const double small[4] = {0, 0, 4, 4};
    std::memcpy(bad.data(), small, sizeof small);
    bad.replace(32, 16, "\xF0\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF");
    // Three undos have brought the index to 0, so the redo reads the redo record of slot 0.
    ASSERT_TRUE(d.undo.getUndoFileForIndex(0)->setRedoContents(bad));
    // The returned rectangle is deliberately not compared; the call only has to come back.
    d.undo.redoWithImage(*d.image, *d.temp);
}

// Stores a history, restores it into another manager, and then feeds in altered states that must
// be refused as a whole.
TEST(DrawUndo, StoredStateRoundTripsAndBadStatesReset)
{
    Drawing d(64, 48);
    // Five steps more than the ring holds push out records 0 to 4, which is why the first stored
    // slot is undo5.raw. The single undo below leaves index 199 under a highest index of 200.
    for (int i = 0; i < 205; ++i)
        d.step(QRect(i % 50, i % 40, 3, 3), 0xFF000000u | std::uint32_t(i));
    d.undo.undoWithImage(*d.image, *d.temp);
    d.undo.waitUntilIdle();
    const QVariantMap state = d.undo.serializeToDictionary();
    EXPECT_EQ(state.value(QStringLiteral("undoFileIndex")).toInt(), 199);
    EXPECT_EQ(state.value(QStringLiteral("highestUndoFileIndex")).toInt(), 200);
    EXPECT_EQ(state.value(QStringLiteral("boundsW")).toInt(), 64);
    const QVariantList files = state.value(QStringLiteral("undoFiles")).toList();
    ASSERT_EQ(files.size(), 200);
    EXPECT_EQ(files.first().toMap().value(QStringLiteral("undoFileName")).toString(), QStringLiteral("undo5.raw"));

    DrawUndoManager restored(QRectF(0, 0, 64, 48));
    ASSERT_TRUE(restored.deserializeFromDictionary(state));
    EXPECT_EQ(restored.serializeToDictionary(), state);
    EXPECT_TRUE(restored.canRedo());
    // The restored history works on the same pixels.
    ASSERT_FALSE(restored.redoWithImage(*d.image, *d.temp).isNull());
    ASSERT_FALSE(restored.undoWithImage(*d.image, *d.temp).isNull());

    // Copies the good state and changes one entry, so a refusal can only come from that entry.
    auto with = [&](const QString& key, const QVariant& v) {
        QVariantMap s = state;
        s.insert(key, v);
        return s;
    };
    auto withFile = [&](int i, const QString& key, const QString& name) {
        QVariantList f = files;
        // toMap() returns a copy, so the changed slot has to be put back into the list by hand.
        QVariantMap slot = f[i].toMap();
        slot.insert(key, name);
        f[i] = slot;
        return with(QStringLiteral("undoFiles"), f);
    };
    QVariantList shortRing = files;
    shortRing.removeLast();
    // The index must be a whole number from 0 to the highest index, which may not exceed 200. The
    // ring must have 200 slots, file names must be plain, distinct and of the right kind, and the
    // bounds must match the manager's 64 by 48.
    const std::vector<QVariantMap> bad = {
        with(QStringLiteral("undoFileIndex"), 201),
        with(QStringLiteral("undoFileIndex"), -1),
        with(QStringLiteral("highestUndoFileIndex"), 198),
        with(QStringLiteral("highestUndoFileIndex"), 201),
        with(QStringLiteral("undoFileIndex"), 2.5),
        with(QStringLiteral("undoFiles"), shortRing),
        withFile(3, QStringLiteral("undoFileName"), QStringLiteral("../../autosave.v4.img")),
        withFile(3, QStringLiteral("redoFileName"), QStringLiteral("redo3.raw/x")),
        withFile(3, QStringLiteral("undoFileName"), QStringLiteral("undo7.raw")), // two slots, one file
        withFile(3, QStringLiteral("redoFileName"), QStringLiteral("undo3.raw")),
        with(QStringLiteral("boundsW"), 65),
        with(QStringLiteral("boundsX"), -1),
        with(QStringLiteral("boundsH"), 0),
    };
    for (const QVariantMap& s : bad) {
        DrawUndoManager m(QRectF(0, 0, 64, 48));
        d.undo.waitUntilIdle();
        // A refused state leaves an empty history that still has its 200 slots, not a half-loaded
        // one.
        EXPECT_FALSE(m.deserializeFromDictionary(s));
        EXPECT_FALSE(m.canUndo());
        EXPECT_FALSE(m.canRedo());
        EXPECT_EQ(m.undoFiles().size(), 200u);
    }
    DrawUndoManager none(QRectF(0, 0, 64, 48));
    EXPECT_FALSE(none.deserializeFromDictionary(std::nullopt));
}

// start() leaves a marker file and stop() takes it away; while it exists, a stored history must
// not be loaded.
TEST(DrawUndo, CrashMarkerAndReset)
{
    Drawing d(20, 20);
    d.step(QRect(0, 0, 5, 5), 0xFF00FF00u);
    d.undo.waitUntilIdle();
    EXPECT_TRUE(d.undo.canDeserialize());
    d.undo.start();
    EXPECT_TRUE(QFile::exists(DrawUndoManager::markerPath()));
    EXPECT_FALSE(d.undo.canDeserialize());
    // A reset while drawing (merge, swap, flip, resize) keeps the guard on.
    d.undo.reset();
    EXPECT_FALSE(d.undo.canUndo());
    EXPECT_FALSE(d.undo.canDeserialize());
    // The reset deletes the step's record but spares the marker, because drawing is still going
    // on.
    EXPECT_EQ(QDir(DrawUndoManager::folder()).entryList(QDir::Files), QStringList{QStringLiteral("in_progress.txt")});
    d.undo.stop();
    EXPECT_TRUE(d.undo.canDeserialize());
    d.step(QRect(0, 0, 5, 5), 0xFF00FF00u);
    d.undo.reset();
    EXPECT_TRUE(QDir(DrawUndoManager::folder()).exists());
    // Hidden files are listed too, so leftovers of any kind would fail the check. The folder
    // itself must survive the reset.
    EXPECT_TRUE(QDir(DrawUndoManager::folder()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}
