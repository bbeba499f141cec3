// The drawing keyboard in a harness window whose line edit is the host's field.
#include "TestSupport.h"
#include "PixelProbe.h"

#include "canvas/DrawUndoManager.h"
#include "canvas/DrawableImageView.h"
#include "canvas/DrawingInfo.h"
#include "base/MutableUIImage.h"
#include "extensions/InkoraKeyboardExtensionViewController.h"
#include "extensions/KeyboardView.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Defaults.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Strings.h"
#include "platform/uikit/Animation.h"
#include "platform/uikit/Popover.h"
#include "platform/uikit/Window.h"
#include "settings/Theme.h"
#include "settings/UserSettings.h"
#include "services/AppStartup.h"
#include "settings/AppConstants.h"
#include "sources/ScreenScrollView.h"
#include "base/ColorValues.h"
#include "tools/ColorAndSizeViewController.h"
#include "tools/EraserDrawTool.h"
#include "tools/FillDrawTool.h"
#include "tools/PenDrawTool.h"
#include "base/FreeFunctions.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QCryptographicHash>
#include <QMimeData>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

using namespace inkora;
using namespace inkora::test;

namespace {

// The host: a field, and the keyboard under it.
struct LineEditProxy : TextDocumentProxy {
    // Owned by the host window and set anew by each open(); it must not be used after close(),
    // which destroys the window.
    QLineEdit* field = nullptr;
    int type = Default;
    int switches = 0;
    // Goes in at the cursor and replaces a selection, as QLineEdit's insert does.
    void insertText(const QString& text) override { field->insert(text); }
    void deleteBackward() override { field->backspace(); }
    int keyboardType() const override { return type; }
    void advanceToNextInputMode() override { ++switches; }
};

// Fixture whose open() builds a window with the field above the keyboard and whose close() takes
// both down again. A test may run the pair several times: what the second keyboard knows of the
// first has come through the stored files and defaults, as the controller is created afresh each
// time.
class Keyboard : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppStartup::setup();
        installImageScrollViewForScreens();
        useVirtualClock();
        platform::DeviceProfile p = platform::DeviceProfile::desktop();
        // A scale other than 2, so that a page made at the screen's scale would be told apart from
        // one made at the fixed scale of two.
        p.screenScale = 3;
        platform::DeviceProfile::setCurrent(p);
    }
    void TearDown() override
    {
        // Closing comes first, so the keyboard stores its drawing under the same device profile it
        // was opened with.
        close();
        platform::DeviceProfile::resetToDesktop();
    }
    void open(int type = TextDocumentProxy::Default)
    {
        // A program window, so that the keyboard can present its pickers.
        auto window = std::make_unique<platform::Window>();
        QWidget* area = window->host();
        auto* layout = new QVBoxLayout(area);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        proxy.field = new QLineEdit(area);
        proxy.type = type;
        layout->addWidget(proxy.field);
        vc = platform::ViewController::create<InkoraKeyboardExtensionViewController>();
        // The proxy and its keyboard type are in place before the view is asked for, so the first
        // layout can already depend on the kind of field.
        vc->setTextDocumentProxy(&proxy);
        QWidget* keyboard = vc->view();
        // The fixed size sets the page size the tests count on: 414 × 226 points make 828 × 452
        // pixels.
        keyboard->setFixedSize(414, 226);
        layout->addWidget(keyboard);
        host = std::move(window);
        host->show();
        runPending();
        // The view sits directly in a layout and no parent controller presents it, so the test
        // sends the appearance calls itself, as a pair and after the window is shown.
        vc->beginAppearanceTransition(true, false);
        vc->endAppearanceTransition();
        runPending();
    }
    void close()
    {
        // The controller goes before the window because its view is a child of that window. The
        // drawing is stored only if this is the last reference, so a test must not keep a copy of
        // vc across close().
        vc.reset(); // stores the drawing
        host.reset();
    }

    platform::Animation::ImmediateScope immediate;
    LineEditProxy proxy;
    std::unique_ptr<QWidget> host;
    std::shared_ptr<InkoraKeyboardExtensionViewController> vc;
};

} // namespace

TEST_F(Keyboard, ANewPageIsTheViewAtScaleTwoAndStoredWidthsAreRepaired)
{
    platform::Defaults& d = platform::Defaults::standard();
    // Zero is no usable pen width. Opening must replace it with 6 both in the tool and in the
    // stored value, so that the next start does not meet it again.
    d.setDouble(QStringLiteral("BrushWidth"), 0);
    d.synchronize();
    open();
    ASSERT_NE(vc->drawView(), nullptr);
    const auto& bg = vc->drawView()->info()->background();
    // 414 × 2 = 828 and 226 × 2 = 452, although the profile's screen scale is 3.
    EXPECT_EQ(QSize(int(bg->width()), int(bg->height())), QSize(828, 452));
    EXPECT_DOUBLE_EQ(vc->drawView()->penDrawTool()->width(), 6);
    EXPECT_DOUBLE_EQ(d.doubleForKey(QStringLiteral("BrushWidth")), 6);
    EXPECT_DOUBLE_EQ(d.doubleForKey(QStringLiteral("EraserWidth")), 20);
    EXPECT_EQ(d.stringForKey(QStringLiteral("BrushColor")), QStringLiteral("000000FF"));
    EXPECT_EQ(d.stringForKey(QStringLiteral("FillColor")), QStringLiteral("000000FF"));
    // Opening fills in the missing pen and fill colours but leaves a missing background colour
    // missing.
    EXPECT_FALSE(d.contains(QStringLiteral("BackgroundColor")));
}

TEST_F(Keyboard, TheDrawingIsKeptWithItsPageAndStartOverBeginsAnew)
{
    open();
    MutableUIImage& fg = *vc->drawView()->info()->foreground();
    // Marks the whole of row 10 straight in the pixel memory. No undo step is recorded, so the
    // mark can only survive through the stored page.
    std::memset(fg.rawData() + 10 * fg.bytesPerRow(), 0x7f, fg.bytesPerRow());
    close();
    ASSERT_TRUE(QFileInfo::exists(InkoraKeyboardExtensionViewController::autosavePath()));
    open();
    MutableUIImage& again = *vc->drawView()->info()->foreground();
    EXPECT_EQ(again.rawData()[10 * again.bytesPerRow()], 0x7f);
    // Worked on in its file, mapped with its temporary buffer as the application's document is.
    EXPECT_TRUE(vc->drawView()->info()->isMapped());
    EXPECT_EQ(vc->drawView()->info()->flags(), DrawingInfo::kFlagHasTempBuffer | DrawingInfo::kFlagMapped);
    vc->startOver();
    // The old page is gone from the disk: the file now holds the new blank one.
    {
        // Opens the same file a second time beside the keyboard's own page; the braces let this
        // second reader go before the test continues.
        auto stored = DrawingInfo::createWithBackingFile(InkoraKeyboardExtensionViewController::autosavePath());
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->foreground()->rawData()[10 * stored->foreground()->bytesPerRow()], 0);
    }
    // The foreground is fetched again because startOver may have replaced the page, which would
    // leave the earlier reference pointing at the old one.
    MutableUIImage& blank = *vc->drawView()->info()->foreground();
    EXPECT_EQ(blank.rawData()[10 * blank.bytesPerRow()], 0);
    EXPECT_FALSE(vc->drawView()->canUndo());
}

TEST_F(Keyboard, CopyNeedsFullAccessAndKeepsTransparency)
{
    platform::Defaults& d = platform::Defaults::standard();
    d.setString(QStringLiteral("BackgroundColor"), QStringLiteral("00000000")); // alpha 0: a clear page
    d.synchronize();
    open();
    const QString container = platform::Paths::appGroupContainer(AppGroupName());
    // A file where the container should be: it cannot be listed.
    QDir(container).removeRecursively();
    // With a plain file at that path, listing the folder fails just as it would without full
    // access.
    QFile blocker(container);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QApplication::clipboard()->clear();
    vc->copyTapped(); // no container to list: the help page instead
    ASSERT_NE(vc->fullAccessView(), nullptr);
    EXPECT_TRUE(vc->fullAccessView()->toHtml().contains(QLatin1String("max-width: 400px")) ||
                !vc->fullAccessView()->toPlainText().isEmpty());
    const QMimeData* before = QApplication::clipboard()->mimeData();
    EXPECT_TRUE(!before || !before->hasFormat(QStringLiteral("image/png")));
    // The help page is closed before the second attempt, so that attempt starts from the plain
    // keyboard.
    vc->closeHelpWebView();

    // The file has to go before the folder can be made, as both use the same path. From here the
    // container can be listed and the same tap copies.
    ASSERT_TRUE(QFile::remove(container));
    ASSERT_TRUE(QDir().mkpath(container));
    vc->copyTapped();
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    ASSERT_TRUE(mime->hasFormat(QStringLiteral("image/png")));
    const QImage copied = QImage::fromData(mime->data(QStringLiteral("image/png")), "PNG");
    ASSERT_FALSE(copied.isNull());
    // A pixel nobody drew on still has alpha 0, so the page was not flattened onto an opaque
    // colour on its way into the PNG.
    EXPECT_EQ(qAlpha(copied.pixel(5, 5)), 0);
}

TEST_F(Keyboard, PadsTypeIntoTheHostsField)
{
    open(TextDocumentProxy::DecimalPad);
    ASSERT_NE(vc->numberView(), nullptr);
    ASSERT_NE(vc->letterView(), nullptr);
    EXPECT_TRUE(vc->numberView()->isVisible()); // a field that wants digits
    EXPECT_FALSE(vc->letterView()->isVisible());
    EXPECT_EQ(vc->numberView()->size(), vc->view()->size());
    // The steps build the text up as "4", "4 " (7 is the space), "4 ab", "4 a" (3 deletes) and "4
    // a" with a line break (5 is return).
    vc->numberView()->pressKey(vc->numberView()->keyWithText(QStringLiteral("4")));
    vc->handleSpecialButton(7);
    vc->handleText(QStringLiteral("ab"));
    vc->handleSpecialButton(3);
    vc->handleSpecialButton(5);
    EXPECT_EQ(proxy.field->text(), QStringLiteral("4 a\n"));
    vc->handleSpecialButton(2);
    // The change from digits to letters takes time, so the clock has to run before the visibility
    // is checked.
    runFor(0.5);
    EXPECT_TRUE(vc->letterView()->isVisible());
    EXPECT_FALSE(vc->numberView()->isVisible());
    // Code 6 puts the pad away without bringing up the other one.
    vc->handleSpecialButton(6);
    EXPECT_FALSE(vc->letterView()->isVisible());
    vc->button(QStringLiteral("nextKeyboard"))->click();
    EXPECT_EQ(proxy.switches, 1);
    // The canvas has its own delete button; it goes through the same proxy and removes the line
    // break typed above.
    vc->button(QStringLiteral("backX"))->click();
    EXPECT_EQ(proxy.field->text(), QStringLiteral("4 a"));
    EXPECT_EQ(s_keyboardFontName, QStringLiteral("Chalkduster"));
}

TEST_F(Keyboard, HarnessScreenshotsInTheLightAndTheDarkTheme)
{
    for (const qint64 theme : {qint64(kThemeLight), qint64(kThemeDark)}) {
        // The theme is set and saved before open(), so the keyboard is built with it from the
        // start.
        UserSettings::sharedInstance().setCurrentTheme(theme);
        UserSettings::sharedInstance().save();
        open();
        MutableUIImage& fg = *vc->drawView()->info()->foreground();
        // A white opaque block of 400 × 40 pixels from (200, 200), at four bytes a pixel. It lies
        // inside the 828 × 452 page.
        for (int y = 200; y < 240; ++y)
            std::memset(fg.rawData() + y * fg.bytesPerRow() + 200 * 4, 0xff, 400 * 4);
        // The pixels were written behind the view's back, so it has to be told to redraw before
        // the grab.
        vc->drawView()->refreshViews();
        runPending();
        const QString suffix = theme == kThemeLight ? QStringLiteral("light") : QStringLiteral("dark");
        const QImage canvas = grabAndSave(host.get(), QStringLiteral("keyboard-canvas-%1.png").arg(suffix));
        EXPECT_EQ(canvas.height(), host->height());
        vc->button(QStringLiteral("brush"))->click(); // the pen is current: its picker
        runPending();
        ASSERT_NE(vc->openPicker(), nullptr);
        grabAndSave(host.get(), QStringLiteral("keyboard-brush-picker-%1.png").arg(suffix));
        // Calls the picker's own callback as its cancel button would; true means cancelled.
        vc->openPicker()->dismissed()(*vc->openPicker(), true);
        runPending();
        vc->showLetterView();
        runPending();
        grabAndSave(host.get(), QStringLiteral("keyboard-letters-%1.png").arg(suffix));
        vc->handleSpecialButton(1);
        runFor(0.5);
        const QImage numbers = grabAndSave(host.get(), QStringLiteral("keyboard-numbers-%1.png").arg(suffix));
        EXPECT_FALSE(numbers.isNull());
        close();
        // Must follow close(), which writes the file. Otherwise the dark round would open with the
        // page stored by the light one.
        QFile::remove(InkoraKeyboardExtensionViewController::autosavePath());
    }
}

TEST_F(Keyboard, ASecondTapOpensTheToolsPickerAndItsCheckStoresThePick)
{
    platform::Defaults& d = platform::Defaults::standard();
    const platform::Color red = platform::Color::rgb(1, 0, 0);
    // One row for each button with a picker: what the picker must look like and which stored value
    // proves that its check was taken. The rows run in order on one open keyboard, so the selected
    // tool carries over from row to row.
    struct Case {
        const char* button;
        const char* title;
        QSizeF size;
        bool colourShown, sizeShown;
        const char* key; // the stored value the check writes
    };
    const Case cases[] = {
        {"brush", "Label_BrushSize", QSizeF(400, 200), true, true, "BrushColor"},
        {"fill", "Fill", QSizeF(300, 150), true, false, "FillColor"},
        {"eraser", "Label_EraserSize", QSizeF(300, 100), false, true, "EraserWidth"},
        {"backgroundColor", "Label_BackgroundColor", QSizeF(300, 150), true, false, "BackgroundColor"},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        QPushButton* button = vc->button(QString::fromLatin1(c.button));
        ASSERT_NE(button, nullptr);
        // The background button selects no tool, so its very first tap opens the picker.
        const bool isTool = QLatin1String(c.button) != QLatin1String("backgroundColor");
        // The pen is current from the start; the fill and the eraser take a first tap.
        if (isTool && QLatin1String(c.button) != QLatin1String("brush")) {
            // The first tap only makes the tool current, shown by the bar under its button; the
            // picker waits for the second tap.
            button->click();
            runPending();
            EXPECT_EQ(vc->openPicker(), nullptr);
            EXPECT_TRUE(button->findChild<QWidget*>(QStringLiteral("selectionBar"))->isVisibleTo(button));
        }
        button->click();
        runPending();
        auto picker = vc->openPicker();
        ASSERT_NE(picker, nullptr);
        EXPECT_EQ(vc->presentedViewController(), picker.get());
        EXPECT_EQ(picker->title(), platform::localized(QString::fromLatin1(c.title)));
        EXPECT_EQ(picker->preferredContentSize(), c.size);
        EXPECT_EQ(picker->hideColorPicker(), !c.colourShown);
        EXPECT_EQ(picker->hideSizePicker(), !c.sizeShown);
        // Not a phone: a popover at the button.
        auto* pc = picker->popoverPresentationController();
        ASSERT_NE(pc, nullptr);
        // The popover's rectangle is the button's geometry, which is relative to the parent
        // widget, so the source view has to be that parent and not the button.
        EXPECT_EQ(pc->sourceView(), button->parentWidget());
        EXPECT_EQ(pc->sourceRect(), QRectF(button->geometry()));
        // Cancel stores nothing; the check stores the pick.
        const QString before = d.stringForKey(QString::fromLatin1(c.key));
        // Both values are set for every row, even where the picker hides one of them.
        picker->setPickedColor(red);
        picker->setPickedSize(16); // even: the eraser keeps even widths
        picker->dismissed()(*picker, true);
        runPending();
        EXPECT_EQ(vc->presentedViewController(), nullptr);
        EXPECT_EQ(d.stringForKey(QString::fromLatin1(c.key)), before);
        // The tool is still current after a cancel, so one tap is enough to open the picker again.
        button->click();
        runPending();
        // Fetched again, because the cancelled picker was dismissed and is no longer the open one.
        picker = vc->openPicker();
        ASSERT_NE(picker, nullptr);
        picker->setPickedColor(red);
        picker->setPickedSize(16); // even: the eraser keeps even widths
        // false is the check: from here the pick must reach both the stored defaults and the live
        // tool, which the lines after the loop compare.
        picker->dismissed()(*picker, false);
        runPending();
        EXPECT_EQ(vc->presentedViewController(), nullptr);
    }
    DrawableImageView* canvas = vc->drawView();
    // Stored as red, green, blue, alpha, two hex digits each: opaque red gives FF0000FF.
    EXPECT_EQ(d.stringForKey(QStringLiteral("BrushColor")), QStringLiteral("FF0000FF"));
    EXPECT_DOUBLE_EQ(d.doubleForKey(QStringLiteral("BrushWidth")), 16);
    EXPECT_DOUBLE_EQ(canvas->penDrawTool()->width(), 16);
    EXPECT_EQ(canvas->penDrawTool()->color(), red);
    EXPECT_EQ(d.stringForKey(QStringLiteral("FillColor")), QStringLiteral("FF0000FF"));
    EXPECT_EQ(canvas->fillDrawTool()->color(), red);
    EXPECT_DOUBLE_EQ(d.doubleForKey(QStringLiteral("EraserWidth")), 16);
    EXPECT_DOUBLE_EQ(canvas->eraserDrawTool()->width(), 16);
    // The background row came last and left the eraser selected, so choosing a page colour does
    // not change the current tool.
    EXPECT_EQ(canvas->currentDrawTool(), static_cast<BaseDrawTool*>(canvas->eraserDrawTool().get()));
    EXPECT_EQ(d.stringForKey(QStringLiteral("BackgroundColor")), QStringLiteral("FF0000FF"));
    const MutableUIImage& bg = *canvas->info()->background();
    // Pixel (3, 3): three whole rows down, then three pixels of four bytes. Rows are stepped by
    // bytesPerRow because they may be longer than the visible pixels.
    const unsigned char* px = bg.rawData() + 3 * bg.bytesPerRow() + 3 * 4;
    EXPECT_EQ(qRed(*reinterpret_cast<const QRgb*>(px)), 255);
    EXPECT_EQ(qGreen(*reinterpret_cast<const QRgb*>(px)), 0);
}

TEST_F(Keyboard, LongPressesSaveToTheAlbumAndHideTheControlsWithoutTapping)
{
    open();
    const QString container = platform::Paths::appGroupContainer(AppGroupName());
    ASSERT_TRUE(QDir().mkpath(container));
    const QString album = platform::Paths::picturesAlbum(QString::fromLatin1(InkoraKeyboardExtensionViewController::kAlbum));
    // Emptied first, so that the one file counted below can only come from this long press.
    QDir(album).removeRecursively();
    QApplication::clipboard()->clear();
    const auto longPress = [](QWidget* w) {
        // Holding for a second of clock time lets the long press fire before the release, which
        // must then not count as a click.
        QTest::mousePress(w, Qt::LeftButton, {}, w->rect().center());
        runFor(1.0);
        QTest::mouseRelease(w, Qt::LeftButton, {}, w->rect().center());
        runPending();
    };
    longPress(vc->button(QStringLiteral("imageCopy")));
    // The save need not be finished when the press ends, so the test waits for the file, with a
    // limit of 30.
    ASSERT_TRUE(runUntil([&] { return !QDir(album).entryList(QDir::Files).isEmpty(); }, 30));
    const QStringList saved = QDir(album).entryList(QDir::Files);
    ASSERT_EQ(saved.size(), 1);
    EXPECT_FALSE(QImage(QDir(album).filePath(saved.first())).isNull());
    // The long press was no tap: nothing went to the clipboard.
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    EXPECT_TRUE(!mime || (!mime->hasFormat(QStringLiteral("image/png")) && !mime->hasFormat(QStringLiteral("image/jpeg"))));

    QPushButton* brush = vc->button(QStringLiteral("brush"));
    longPress(vc->button(QStringLiteral("backgroundColor")));
    // The tool buttons disappear, but the button to the next keyboard stays, so the user can still
    // leave.
    EXPECT_TRUE(brush->isHidden());
    EXPECT_FALSE(vc->button(QStringLiteral("nextKeyboard"))->isHidden());
    EXPECT_EQ(vc->openPicker(), nullptr); // no background picker from the long press
    longPress(vc->button(QStringLiteral("backgroundColor")));
    EXPECT_FALSE(brush->isHidden());
    QDir(album).removeRecursively();
}

// The controls are their named pictures, readable on a black page and on a white
// one: each shows light and dark pixels against the page around it.
TEST_F(Keyboard, TheControlsShowTheirPicturesOnABlackAndOnAWhitePage)
{
    const QStringList names{QStringLiteral("nextKeyboard"), QStringLiteral("toggleLetter"), QStringLiteral("redo"),
                            QStringLiteral("undo"),         QStringLiteral("backX"),        QStringLiteral("backgroundColor"),
                            QStringLiteral("imageCopy"),    QStringLiteral("startOver"),    QStringLiteral("brush"),
                            QStringLiteral("fill"),         QStringLiteral("eraser")};
    for (const char* page : {"000000FF", "FFFFFFFF"}) {
        // Has to be stored before open(), since a new page takes its colour from there.
        platform::Defaults::standard().setString(QStringLiteral("BackgroundColor"), QString::fromLatin1(page));
        platform::Defaults::standard().synchronize();
        open();
        runPending();
        const QImage shot = grabAndSave(host.get(), QStringLiteral("keyboard-controls-on-%1.png").arg(page));
        const QColor pageColour = page[0] == '0' ? QColor(Qt::black) : QColor(Qt::white);
        // The page itself, away from the controls.
        const QPoint middle = vc->view()->mapTo(host.get(), vc->view()->rect().center());
        // Checked first, because every later count measures the distance from this colour and
        // would mean nothing on a different page.
        ASSERT_LT(colorDistance(shot.pixelColor(middle), pageColour), 30) << page;
        // Leaves out 2 pixels at each side and 4 at the top and bottom: 414 × 226 shrinks to 410 ×
        // 218.
        const QRect pageArea(vc->view()->mapTo(host.get(), QPoint(2, 4)), vc->view()->size() - QSize(4, 8));
        for (const QString& name : names) {
            QPushButton* b = vc->button(name);
            ASSERT_NE(b, nullptr) << name.toStdString();
            const QString picture = b->property("imageName").toString();
            EXPECT_TRUE(picture.endsWith(QStringLiteral(".png"))) << name.toStdString();
            EXPECT_TRUE(InkoraKeyboardExtensionViewController::getImage(picture)) << picture.toStdString();
            EXPECT_TRUE(b->text().isEmpty()) << name.toStdString() << ": a picture, not a caption";
            // Only where the button lies over the page (the keyboard's white margin aside).
            const QRect area = QRect(b->mapTo(host.get(), QPoint(0, 0)), b->size()) & pageArea;
            // Demands more than 20 × 20 pixels of the button over the page. A hidden or misplaced
            // button would leave an empty area, where the share below says nothing.
            ASSERT_GT(area.width() * area.height(), 400) << name.toStdString();
            int standingOut = 0;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    standingOut += colorDistance(shot.pixelColor(x, y), pageColour) > 80;
            // On black the light plate stands out, on white the dark glyph; also on
            // the dimmed undo and redo (nothing to undo yet).
            const int share = pageColour == QColor(Qt::black) ? 4 : 25;
            EXPECT_GT(standingOut, area.width() * area.height() / share) << page << " " << name.toStdString();
        }
        close();
        // Removed after close() has stored it, so the white round gets a new page and not the
        // stored black one.
        QFile::remove(InkoraKeyboardExtensionViewController::autosavePath());
    }
}

namespace {

// Every file of the application's undo folder (records and crash marker) with a digest
// of its bytes.
std::map<std::string, std::string> applicationUndoFiles()
{
    // A sorted map from name to digest, so two snapshots compare with == and differ when a file
    // was added, removed or changed. A file rewritten with the same bytes goes unnoticed.
    std::map<std::string, std::string> files;
    const QDir dir(DrawUndoManager::folder());
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden)) {
        QFile f(dir.filePath(name));
        // A file that cannot be opened still gets an entry, so it shows up as changed and not as
        // missing.
        const QByteArray bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("unreadable");
        files[name.toStdString()] = QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().toStdString();
    }
    return files;
}

// Sets every byte of the foreground and records the change as one undo step.
void paintStep(DrawableImageView& view, std::uint8_t value)
{
    MutableUIImage& fg = *view.info()->foreground();
    std::memset(fg.rawData(), value, std::size_t(fg.bytesPerRow()) * fg.height());
    // A failed ASSERT leaves only this helper, not the test that called it. The rectangle covers
    // the whole page, so one undo brings back every pixel.
    ASSERT_TRUE(view.saveUndoImage(QRectF(0, 0, fg.width(), fg.height())));
    // Waits for the manager's pending work, so that the folder is complete before a test takes a
    // snapshot or looks for a record.
    view.drawUndoManager()->waitUntilIdle();
}

bool foregroundIs(DrawableImageView& view, std::uint8_t value)
{
    const MutableUIImage& fg = *view.info()->foreground();
    // Counts whole rows including any padding, the same bytes paintStep fills.
    const std::size_t n = std::size_t(fg.bytesPerRow()) * fg.height();
    return std::all_of(fg.rawData(), fg.rawData() + n, [value](std::uint8_t b) { return b == value; });
}

} // namespace

// The application and the keyboard share one Documents folder: the keyboard's steps,
// start over and stop leave the application's undo records and crash marker alone,
// and the application's undo then undoes its own step.
TEST_F(Keyboard, TheApplicationsUndoHistoryOutlivesTheKeyboardsStepsStartOverAndStop)
{
    platform::Paths::ensureDir(platform::Paths::documents());
    auto fg = MutableUIImage::create(64, 48);
    auto bg = MutableUIImage::create(64, 48);
    ASSERT_TRUE(fg && bg);
    // All zero bytes: this is the state the application's undo must bring back at the end.
    fg->clear();
    bg->clearWithWhite();
    auto appInfo = DrawingInfo::create(bg, fg, QStringLiteral("doc.img"),
                                       platform::Paths::join(platform::Paths::documents(), QStringLiteral("doc.img")));
    ASSERT_TRUE(appInfo);
    // Stays alive through the whole test, so the application and the keyboard have their histories
    // open at the same time.
    DrawableImageView app(appInfo);
    paintStep(app, 0x7f);
    const std::map<std::string, std::string> before = applicationUndoFiles();
    // Makes sure the snapshot holds a record and the marker; two empty folders would compare equal
    // and prove nothing.
    ASSERT_TRUE(before.count("undo0.raw"));
    ASSERT_TRUE(before.count("in_progress.txt"));

    open();
    // A different byte from the application's 0x7f, so the two pages cannot be mistaken for each
    // other.
    paintStep(*vc->drawView(), 0x40);
    EXPECT_EQ(applicationUndoFiles(), before) << "a keyboard step";
    vc->startOver();
    EXPECT_FALSE(vc->drawView()->canUndo());
    EXPECT_EQ(applicationUndoFiles(), before) << "the keyboard's start over";
    // A step made after starting over gives the keyboard exactly one record to store when it
    // closes.
    paintStep(*vc->drawView(), 0x40);
    close();
    EXPECT_EQ(applicationUndoFiles(), before) << "the keyboard's stop";
    EXPECT_FALSE(app.drawUndoManager()->canDeserialize());

    // One step was painted, so one undo must empty the history again.
    ASSERT_TRUE(app.canUndo());
    app.undo();
    EXPECT_FALSE(app.canUndo());
    EXPECT_TRUE(foregroundIs(app, 0)) << "the application's undo puts back its own page";

    // The keyboard's own history came back with its page and undoes its own step.
    open();
    // Only the step painted after startOver is left. Its undo leads to the blank page, and nothing
    // from before the start over may follow.
    ASSERT_TRUE(vc->drawView()->canUndo());
    vc->drawView()->undo();
    EXPECT_FALSE(vc->drawView()->canUndo());
    EXPECT_TRUE(foregroundIs(*vc->drawView(), 0));
    close();
}

// A page stored while the keyboard's records were in the application's folder keeps
// its pixels and starts with an empty history in the keyboard's own folder.
TEST_F(Keyboard, APageStoredBeforeTheKeyboardHadItsOwnUndoFolderStartsAFreshHistory)
{
    open();
    paintStep(*vc->drawView(), 0x40);
    close();
    const QString own = DrawUndoManager::folder(InkoraKeyboardExtensionViewController::undoFolderName());
    // Also guards the next line: if both names led to one folder, the recursive delete would take
    // the application's records with it.
    ASSERT_NE(own, DrawUndoManager::folder());
    // Deleting the folder while the page file stays gives the state to test: a stored page with no
    // records of its own.
    ASSERT_TRUE(QDir(own).removeRecursively());
    open();
    // The pixels come from the page file, so losing the records costs the history but not the
    // drawing.
    EXPECT_TRUE(foregroundIs(*vc->drawView(), 0x40));
    EXPECT_FALSE(vc->drawView()->canUndo());
    EXPECT_TRUE(QFileInfo::exists(own));
    paintStep(*vc->drawView(), 0x20);
    // The new history counts from zero again, in the folder that opening has just recreated.
    EXPECT_TRUE(QFileInfo::exists(platform::Paths::join(own, QStringLiteral("undo0.raw"))));
    close();
}
