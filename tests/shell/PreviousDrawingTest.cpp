// The previous drawing and the sketchbook page on real files: the swap twice, a
// failure injected at every step of the swap and of the page opening leaves both
// documents byte for byte, damaged documents are refused, and drawing on an opened
// page leaves the sketchbook's copy alone.
#include "ShellTestSupport.h"

#include "canvas/DrawableImageView.h"
#include "canvas/DrawingInfo.h"
#include "base/MutableUIImage.h"
#include "canvas/SketchbookHelper.h"
#include "platform/foundation/Paths.h"
#include "settings/UserSettings.h"
#include "shell/helpers/DrawHelper.h"
#include "shell/helpers/ToolHelper.h"
#include "sources/BlankPage.h"
#include "base/FreeFunctions.h"
#include "ui/PopupManager.h"

#include <QFile>

using namespace inkora;
using inkora::test::ShellTest;
using Step = ToolHelper::FileStep;

namespace {

// A file that can't be opened reads as an empty array. Comparing the bytes from before and after a
// step therefore also shows a document that had content and then vanished.
QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Each test starts with "A" (marker 10) in recent() and "B" (marker 20) open in autosave(). The
// marker tells which drawing is on the canvas, and the byte comparisons tell whether the files
// changed.
class PreviousDrawingTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        inkora::test::useVirtualClock();
        launch();
        inkora::test::runFor(1.0);
        tools = main()->toolHelper();
        UserSettings::sharedInstance().setShowConfirmationDialogs(false);
        // Drawing "A" becomes the previous drawing, "B" is open.
        mark(10);
        tools->confirmStartOverBlank(); // a blank page goes straight to the new drawing
        inkora::test::settleDelivery();
        mark(20);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test swaps without a
        // previous drawing on disk.
        ASSERT_TRUE(QFile::exists(recent()));
    }
    void TearDown() override
    {
        // The failing step is set through a static call and is not tied to one ToolHelper.
        // Clearing it here keeps it from reaching the next test.
        ToolHelper::setFailingFileStepForTesting(std::nullopt);
        PopupManager::sharedInstance().dismissPopupsAnimated(false);
        ShellTest::TearDown();
    }
    // Looked up on each call, not kept like tools, so that checks after a swap read the view the
    // helper holds by then.
    DrawableImageView* canvas() const { return main()->drawHelper()->drawableImage(); }
    // Writes a marker value into the foreground's first pixel and flushes the file.
    void mark(int value)
    {
        ASSERT_TRUE(canvas());
        std::uint8_t* p = canvas()->foreground()->getPixelAt(0, 0);
        // The value must fit a byte, since 300 would read back as 44. Equal colour bytes make the
        // marker independent of their order.
        p[0] = p[1] = p[2] = std::uint8_t(value);
        p[3] = 255;
        // The tests compare files, so the pixel has to reach the disk and not just memory.
        canvas()->info()->flush();
    }
    // Without a canvas the result is -1, which no byte can hold, so it matches no expected marker.
    int marker() const { return canvas() ? canvas()->foreground()->getPixelAt(0, 0)[0] : -1; }
    static QString recent() { return BlankPage::recentImagePath(); }
    // Must stay the same as the name the swap uses: the tests check that this file is absent, and
    // a wrong name would satisfy that too.
    static QString temp() { return platform::Paths::join(DocumentsDirectory(), QStringLiteral("recent2.img")); }
    QString autosave() const { return UserSettings::sharedInstance().autosaveFile(); }

    ToolHelper* tools = nullptr;
};

} // namespace

TEST_F(PreviousDrawingTest, TheSwapTwiceReturnsToTheFirstDrawingAndLeavesNoTemporaryFile)
{
    ASSERT_EQ(marker(), 20);
    ASSERT_TRUE(tools->swapWithPrevious(recent()));
    EXPECT_EQ(marker(), 10);
    EXPECT_FALSE(QFile::exists(temp()));
    ASSERT_TRUE(tools->swapWithPrevious(recent()));
    EXPECT_EQ(marker(), 20);
    EXPECT_FALSE(QFile::exists(temp()));
    EXPECT_TRUE(QFile::exists(recent()));
    // The drawings change places on disk while the open one keeps the autosave path. The canvas is
    // not simply pointed at recent().
    EXPECT_EQ(canvas()->info()->backingFileName(), autosave());
}

TEST_F(PreviousDrawingTest, AFailureAtAnyStepOfTheSwapLeavesBothDocumentsAsTheyWere)
{
    // All rounds share one fixture, so each failure starts from what the last one left, and damage
    // that adds up would show. A step added to the swap has to be added here by hand.
    for (Step step : {Step::SaveCurrent, Step::MoveCurrentAside, Step::MovePreviousIn, Step::MoveCurrentToPrevious,
                      Step::OpenPrevious}) {
        const QByteArray open = bytesOf(autosave());
        const QByteArray previous = bytesOf(recent());
        ToolHelper::setFailingFileStepForTesting(step);
        EXPECT_FALSE(tools->swapWithPrevious(recent())) << int(step);
        // Disarmed before the checks, so that the flush below runs without an injected failure.
        ToolHelper::setFailingFileStepForTesting(std::nullopt);
        ASSERT_TRUE(canvas()) << int(step);
        // Flushing writes what the canvas holds to its backing file. Wrong pixels in memory, or a
        // canvas tied to the wrong file, then show up in the byte comparisons.
        canvas()->info()->flush();
        EXPECT_EQ(marker(), 20) << int(step);
        EXPECT_EQ(bytesOf(autosave()), open) << int(step);
        EXPECT_EQ(bytesOf(recent()), previous) << int(step);
        EXPECT_FALSE(QFile::exists(temp())) << int(step);
        EXPECT_FALSE(QFile::exists(autosave() + ".swap.tmp")) << int(step);
        PopupManager::sharedInstance().dismissPopupsAnimated(false);
    }
    // Afterwards the swap works.
    EXPECT_TRUE(tools->swapWithPrevious(recent()));
    EXPECT_EQ(marker(), 10);
}

TEST_F(PreviousDrawingTest, ADamagedPreviousDrawingIsRefusedAndKept)
{
    for (const QByteArray& junk : {QByteArray("not a drawing"), QByteArray(36, '\0')}) {
        {
            // The inner block closes the file, so the junk is on disk before the swap reads it.
            QFile f(recent());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(junk);
        }
        const QByteArray open = bytesOf(autosave());
        EXPECT_FALSE(tools->swapWithPrevious(recent()));
        ASSERT_TRUE(canvas());
        canvas()->info()->flush();
        EXPECT_EQ(marker(), 20);
        EXPECT_EQ(bytesOf(autosave()), open);
        // Refusing must not delete or overwrite the document: the junk stays as it was written.
        EXPECT_EQ(bytesOf(recent()), junk);
        EXPECT_FALSE(QFile::exists(temp()));
        PopupManager::sharedInstance().dismissPopupsAnimated(false);
    }
}

TEST_F(PreviousDrawingTest, ASketchbookPageOpensAsACopyAndFailuresKeepTheOpenDrawing)
{
    // The open drawing ("B", marker 20) goes into the sketchbook; then "C" is drawn.
    ASSERT_FALSE(SketchbookHelper::sharedInstance().saveDrawInfo(canvas()->info().get(), nullptr, QStringLiteral("t")));
    // Relies on the page just saved being the first in the list.
    const QString entry = SketchbookHelper::getImageFileNameForEntry(*SketchbookHelper::sharedInstance().sketches().first());
    const QByteArray entryBytes = bytesOf(entry);
    // The entry keeps marker 20 while the open drawing moves on to 30, so the marker tells the
    // page from the drawing it would replace.
    mark(30);

    for (Step step : {Step::CopyPage, Step::CheckPage, Step::KeepPrevious, Step::MovePageIn, Step::OpenPage}) {
        const QByteArray open = bytesOf(autosave());
        ToolHelper::setFailingFileStepForTesting(step);
        EXPECT_FALSE(tools->openSketchbookPage(entry)) << int(step);
        ToolHelper::setFailingFileStepForTesting(std::nullopt);
        ASSERT_TRUE(canvas()) << int(step);
        canvas()->info()->flush();
        EXPECT_EQ(marker(), 30) << int(step);
        EXPECT_EQ(bytesOf(autosave()), open) << int(step);
        EXPECT_EQ(bytesOf(entry), entryBytes) << int(step);
        EXPECT_FALSE(QFile::exists(autosave() + ".page.tmp")) << int(step);
        PopupManager::sharedInstance().dismissPopupsAnimated(false);
    }

    ASSERT_TRUE(tools->openSketchbookPage(entry));
    EXPECT_EQ(marker(), 20);
    // The replaced drawing is the previous one; drawing on the page leaves the entry alone.
    mark(40);
    EXPECT_EQ(bytesOf(entry), entryBytes);
    ASSERT_TRUE(tools->swapWithPrevious(recent()));
    // 30 is the drawing the page replaced. A 10 here would mean that "A" from SetUp was still the
    // previous drawing.
    EXPECT_EQ(marker(), 30);
}

TEST_F(PreviousDrawingTest, ADamagedSketchbookDocumentIsRefused)
{
    const QString junk = platform::Paths::join(inkora::test::home(), QStringLiteral("junk.full"));
    {
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("garbage");
    }
    const QByteArray open = bytesOf(autosave());
    EXPECT_FALSE(tools->openSketchbookPage(junk));
    // This path is never created, so a missing page has to be refused just as an unreadable one
    // is.
    EXPECT_FALSE(tools->openSketchbookPage(platform::Paths::join(inkora::test::home(), QStringLiteral("missing.full"))));
    ASSERT_TRUE(canvas());
    canvas()->info()->flush();
    EXPECT_EQ(bytesOf(autosave()), open);
    EXPECT_EQ(marker(), 20);
}
