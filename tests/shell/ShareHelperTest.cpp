// The share controller in the launched program: the dispatch, the device
// targets with real files, the clipboard, a recording mail launcher, the
// sketchbook and printing to a PDF file; and the share button for real.
#include "LaunchRecorder.h"
#include "ShellTestSupport.h"

#include "canvas/DrawableImageView.h"
#include "canvas/DrawingInfo.h"
#include "base/MutableUIImage.h"
#include "canvas/SketchbookHelper.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/graphics/ImageIO.h"
#include "base/Analytics.h"
#include "services/ShareViewController.h"
#include "settings/AppConstants.h"
#include "shell/helpers/DrawHelper.h"
#include "shell/helpers/ShareHelper.h"
#include "shell/helpers/ToolHelper.h"
#include "effects/ImageEditorViewController.h"
#include "platform/foundation/Strings.h"
#include "platform/uikit/ActionSheet.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/NavigationController.h"
#include "ui/OverlayController.h"
#include "ui/PopupManager.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMimeData>
#include <QPrinter>
#include <QTimer>

using namespace inkora;
using inkora::test::ShellTest;

namespace {

// Reads the whole log file afresh on each call, so a check sees what has been logged up to that
// moment. A log that cannot be opened reads as empty text, which lets a before-and-after
// comparison work even if nothing was logged yet.
QString analyticsText()
{
    QFile f(Analytics::filePath());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Fills the picture with opaque red. The one clear pixel goes in the bottom right corner, at (3,
// 3) for a 4 x 4 picture, so a scan starting at the top left meets it after all the others.
MutableUIImagePtr picture(int w, int h, bool oneClearPixel)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(200, 30, 30));
    if (oneClearPixel)
        image.setPixelColor(w - 1, h - 1, QColor(0, 0, 0, 0));
    auto m = MutableUIImage::createWithImage(*platform::Image::fromQImage(image));
    // The result is dropped on purpose: the scan is run so that hasNonOpaquePixelCached() has an
    // answer when a test asks for it later.
    m->hasNonOpaquePixel();
    return m;
}

// Hidden files are listed too, so a dot file left behind by a save would upset the counts. A
// folder that does not exist gives an empty list, the same as an empty album.
QStringList albumFiles()
{
    return QDir(platform::Paths::picturesAlbum(AppConstants::appName())).entryList(QDir::Files | QDir::Hidden);
}

class ShareHelperTest : public ShellTest {
protected:
    // The order matters: the base class resets the application first, the virtual clock is on
    // before launch() waits for the first page, and the window exists only once launch() has made
    // the delegate.
    void SetUp() override
    {
        ShellTest::SetUp();
        test::useVirtualClock();
        launch();
        // On screen, so that sheets and popovers appear.
        delegate->window()->resize(1024, 768);
        delegate->window()->show();
        test::runPending();
    }
    // The chooser and the print runner belong to the class, not to one helper, and the tests'
    // lambdas hold references to their own locals. They are cleared here so that none outlives its
    // test, and popups go before the base class destroys the delegate.
    void TearDown() override
    {
        ShareHelper::setSaveFileChooser({});
        ShareHelper::setPrintDialogRunner({});
        PopupManager::sharedInstance().dismissPopupsAnimated(false);
        ShellTest::TearDown();
    }
    // Both accessors go through main(), which is null until launch() has run. SetUp() launches, so
    // test bodies can use them directly.
    ShareHelper* share() const { return main()->shareHelper(); }
    DrawableImageView* canvas() const { return main()->drawHelper()->drawableImage(); }
};

} // namespace

TEST_F(ShareHelperTest, OnlyTheTShirtTargetMakesThePaperTransparentAndTheScanPicksTheFormat)
{
    ASSERT_TRUE(canvas());
    struct Case {
        int service;
        bool transparent; // the foreground alone
    };
    // Raw service numbers with the expected transparency. With a null picture the helper prepares
    // the program's own drawing: number 6 leaves clear pixels and so must encode as PNG, while the
    // other four come out opaque and must encode as JPEG.
    for (const Case& c : std::vector<Case>{{6, true}, {5, false}, {2, false}, {11, false}, {14, false}}) {
        SCOPED_TRACE(c.service);
        MutableUIImagePtr p = share()->preparedImageForService(c.service, nullptr);
        ASSERT_TRUE(p);
        // Nothing here scans the picture first, so preparedImageForService() must return it with
        // the cached answer already right.
        EXPECT_EQ(p->hasNonOpaquePixelCached(), c.transparent);
        QString ext;
        const QByteArray data = ShareHelper::encodedImage(*p, ShareHelper::kJpegQuality, &ext);
        // The format is read from the bytes themselves and the extension is compared separately,
        // because the two are produced together and must agree: a file named after one must
        // contain the other.
        EXPECT_EQ(platform::ImageIO::sniffFormat(data),
                  c.transparent ? platform::ImageFormat::PNG : platform::ImageFormat::JPEG);
        EXPECT_EQ(ext, c.transparent ? QStringLiteral("png") : QStringLiteral("jpg"));
    }
    // The sketchbook stores the document itself.
    EXPECT_FALSE(share()->preparedImageForService(9, nullptr));
    // A given picture goes as it is; one clear pixel makes it PNG.
    EXPECT_TRUE(share()->preparedImageForService(5, picture(4, 4, true))->hasNonOpaquePixelCached());
    EXPECT_FALSE(share()->preparedImageForService(5, picture(4, 4, false))->hasNonOpaquePixelCached());

    // Numbers outside 1 … 17 do nothing.
    test::LaunchRecorder recorder;
    // Launching may already have logged events, so the text is compared with this snapshot instead
    // of being expected to be empty.
    const QString before = analyticsText();
    // 0 and 18 lie just outside the two ends of the range, -1 and 1000 further out, so both an
    // off-by-one bound and a missing one would show.
    for (int n : {0, -1, 18, 1000})
        share()->processShareService(n, nullptr);
    // Lets work that was merely postponed come to light; without the wait, the checks for "nothing
    // happened" could pass too early.
    test::runFor(0.5);
    EXPECT_EQ(analyticsText(), before);
    EXPECT_TRUE(recorder.launched.isEmpty());
    EXPECT_TRUE(albumFiles().isEmpty());
}

TEST_F(ShareHelperTest, TheAlbumTargetSavesAPictureAndLogsAfterTheOutcome)
{
    // The folder and the log are checked straight after the call with no event loop run between,
    // so this target has to finish its save and its logging before it returns.
    share()->processShareService(ShareViewController::CameraRoll, nullptr);
    QStringList files = albumFiles();
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files.first().endsWith(QStringLiteral(".jpg")));
    auto saved = platform::ImageIO::readFile(QDir(platform::Paths::picturesAlbum(AppConstants::appName())).filePath(files.first()));
    ASSERT_TRUE(saved);
    // No picture was given, so the file must hold the drawing at the document's own width.
    EXPECT_EQ(saved->pixelWidth(), int(main()->drawHelper()->info()->width()));
    EXPECT_TRUE(analyticsText().contains(QStringLiteral("ImageShareCompleted")));
    EXPECT_TRUE(analyticsText().contains(QStringLiteral("PhotoLibrary")));

    // A second share of a picture with transparency: a PNG beside it.
    share()->processShareService(ShareViewController::CameraRoll, picture(6, 6, true));
    files = albumFiles();
    // Two files mean that the second save took a fresh name and did not replace the first; the
    // filter then shows that exactly one of them is a PNG.
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files.filter(QStringLiteral(".png")).size(), 1);

    // The album cannot be made: the failure is logged and nothing is written.
    const QString album = platform::Paths::picturesAlbum(AppConstants::appName());
    // The folder is replaced by a plain file of the same name, so it can be neither created nor
    // written into. The inner block closes that file before the share runs, and its size must
    // still be 0 afterwards.
    ASSERT_TRUE(QDir(album).removeRecursively());
    { QFile blocker(album); ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); }
    share()->processShareService(ShareViewController::CameraRoll, nullptr);
    EXPECT_TRUE(analyticsText().contains(QStringLiteral("ImageShareFailed")));
    EXPECT_EQ(QFileInfo(album).size(), 0);
    QFile::remove(album);
}

TEST_F(ShareHelperTest, CopyPutsPngOnTheClipboard)
{
    // The picture is opaque, yet PNG is expected: this target does not switch to JPEG as the album
    // target does. The unequal sides, 7 x 5, would reveal swapped width and height.
    share()->processShareService(ShareViewController::Copy, picture(7, 5, false));
    test::runFor(0.3);
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(mime);
    ASSERT_TRUE(mime->hasFormat(QStringLiteral("image/png")));
    auto image = platform::ImageIO::read(mime->data(QStringLiteral("image/png")));
    ASSERT_TRUE(image);
    EXPECT_EQ(QSize(image->pixelWidth(), image->pixelHeight()), QSize(7, 5));
}

TEST_F(ShareHelperTest, EmailAttachesTheFileUnderANameThatMatchesItsType)
{
    struct Case {
        const char* name;
        int index;
        bool clear;
        QString file;
        QSize size;
    };
    // Index 3 keeps the 40 x 20 picture, index 0 shrinks each side to a quarter, giving 10 x 5,
    // and index 4 is cancel, marked by an empty file name. The clear pixel decides both the
    // extension and the encoding.
    const std::vector<Case> cases{
        {"original, opaque", 3, false, QStringLiteral("InkoraDrawing.jpg"), {40, 20}},
        {"original, transparent", 3, true, QStringLiteral("InkoraDrawing.png"), {40, 20}},
        {"small", 0, false, QStringLiteral("InkoraDrawing.jpg"), {10, 5}},
        {"cancel", 4, false, QString(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A recorder and a counter for each case, so that "one launch" and "one completion" are
        // counted per case and not added up over the loop.
        test::LaunchRecorder recorder;
        int completed = 0;
        auto observer = platform::NotificationCenter::defaultCenter().addObserver(
            ShareHelper::kNotificationShareCompleted, &completed, [&](const platform::Notification&) { ++completed; });
        share()->finishEmailWithButtonIndex(c.index, picture(40, 20, c.clear));
        // Removed before the checks, since a failed ASSERT leaves the function while the callback
        // still refers to the local counter. It also means the completion must be posted before
        // finishEmailWithButtonIndex() returns.
        platform::NotificationCenter::defaultCenter().removeObserver(observer);
        if (c.file.isEmpty()) {
            EXPECT_TRUE(recorder.launched.isEmpty());
            continue;
        }
        ASSERT_EQ(recorder.launched.size(), 1);
        EXPECT_EQ(recorder.launched[0].first, QStringLiteral("xdg-email"));
        const QStringList args = recorder.launched[0].second;
        const int at = int(args.indexOf(QStringLiteral("--attach")));
        ASSERT_GE(at, 0);
        // The path is the argument right after "--attach". value() returns an empty string if
        // nothing follows, so the test then fails at the name check instead of reading past the
        // list.
        const QString path = args.value(at + 1);
        EXPECT_EQ(QFileInfo(path).fileName(), c.file);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray data = f.readAll();
        EXPECT_EQ(platform::ImageIO::sniffFormat(data),
                  c.clear ? platform::ImageFormat::PNG : platform::ImageFormat::JPEG);
        auto image = platform::ImageIO::read(data);
        ASSERT_TRUE(image);
        EXPECT_EQ(QSize(image->pixelWidth(), image->pixelHeight()), c.size);
        EXPECT_EQ(completed, 1);
    }
}

TEST_F(ShareHelperTest, SketchbookSaveAsCopyAddsAnEntryAndOverwriteReplacesIt)
{
    SketchbookHelper& book = SketchbookHelper::sharedInstance();
    book.loadSketches();
    // Counts are relative to what the sketchbook holds after launch. From here they go start + 1
    // for the first save, the same after overwriting, + 2 after the copy and + 3 after the piece.
    const int start = int(book.sketches().size());
    // The last argument is true for overwriting and false for a copy. A drawing with no entry yet
    // gets one even with true, and its identifier is then the key that later saves are matched by.
    share()->saveSketchbookWithImage(nullptr, QStringLiteral("First"), true);
    ASSERT_EQ(book.sketches().size(), start + 1);
    const QString id = main()->drawHelper()->info()->identifier();
    EXPECT_FALSE(id.isEmpty());
    // Overwriting keeps one entry for the drawing.
    share()->saveSketchbookWithImage(nullptr, QStringLiteral("First again"), true);
    EXPECT_EQ(book.sketches().size(), start + 1);
    EXPECT_EQ(main()->drawHelper()->info()->identifier(), id);
    // Save as copy: a new entry, the old one unchanged.
    share()->saveSketchbookWithImage(nullptr, QStringLiteral("Copy"), false);
    EXPECT_EQ(book.sketches().size(), start + 2);
    // After saving a copy, the open drawing no longer carries the old identifier. The old entry is
    // therefore looked up by the id kept above, and must still have the title from the overwrite.
    EXPECT_NE(main()->drawHelper()->info()->identifier(), id);
    EXPECT_TRUE(book.dictionary().contains(id));
    EXPECT_EQ(book.dictionary().value(id)->title, QStringLiteral("First again"));
    // A cut-out piece goes in as a picture of its own.
    share()->saveSketchbookWithImage(picture(30, 30, true), QStringLiteral("Piece"), true);
    // The overwrite flag was true here as well, but with a picture given there is no entry to
    // replace, so the count still grows.
    EXPECT_EQ(book.sketches().size(), start + 3);
}

TEST_F(ShareHelperTest, OtherProgramsSaveACopyOrOpenTheFileAndACancelRemovesIt)
{
    const QString target = platform::Paths::join(test::home(), QStringLiteral("copy.png"));
    struct Case {
        const char* name;
        int button;
        QString chosen;
        bool exportKept;
        bool opened;
    };
    // Button 0 saves a copy, 1 opens the file and 2 cancels. The opening row has to stay last: it
    // is the one that leaves its export behind, and the check after the loop needs that file.
    const std::vector<Case> cases{
        {"save a copy", 0, target, false, false},
        {"save dialog cancelled", 0, QString(), false, false},
        {"sheet cancelled", 2, QString(), false, false},
        {"open in another program", 1, QString(), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied before each case so that the single file expected below is the one this case
        // exported.
        QDir(ShareHelper::exportFolder()).removeRecursively();
        test::LaunchRecorder recorder;
        // Takes the place of the save dialog; an empty answer counts as cancelled. It refers to
        // the current case and is replaced on the next round.
        ShareHelper::setSaveFileChooser([&](const QString& suggested) {
            EXPECT_TRUE(suggested.endsWith(QStringLiteral(".png")));
            return c.chosen;
        });
        // The export is written before any choice is made. The test then passes the button number
        // and the file's path to finishOtherApps() itself, which settles whether that file stays.
        share()->doOtherAppsWithImage(picture(9, 9, true));
        const QStringList exported = QDir(ShareHelper::exportFolder()).entryList(QDir::Files);
        ASSERT_EQ(exported.size(), 1);
        EXPECT_TRUE(exported.first().startsWith(AppConstants::appName() + QLatin1Char('-')));
        share()->finishOtherApps(c.button, QDir(ShareHelper::exportFolder()).filePath(exported.first()));
        EXPECT_EQ(QDir(ShareHelper::exportFolder()).entryList(QDir::Files).size(), c.exportKept ? 1 : 0);
        EXPECT_EQ(recorder.opened().size(), c.opened ? 1 : 0);
        if (c.opened) {
            EXPECT_EQ(recorder.opened().first().toLocalFile(),
                      QDir(ShareHelper::exportFolder()).filePath(exported.first()));
        }
        if (!c.chosen.isEmpty()) {
            auto copy = platform::ImageIO::readFile(target);
            ASSERT_TRUE(copy);
            EXPECT_EQ(copy->pixelWidth(), 9);
        }
    }
    // What another program may still read goes at the next start.
    ASSERT_FALSE(QDir(ShareHelper::exportFolder()).entryList(QDir::Files).isEmpty());
    // Constructing a second helper plays the part of the next start: its constructor empties the
    // export folder.
    ShareHelper next(main());
    EXPECT_TRUE(QDir(ShareHelper::exportFolder()).entryList(QDir::Files).isEmpty());
}

TEST_F(ShareHelperTest, PrintingWritesAPdfThroughTheDialog)
{
    const QString pdf = platform::Paths::join(test::home(), QStringLiteral("out.pdf"));
    int asked = 0;
    // Runs in place of the dialog, after the helper has set the document name and before anything
    // is printed. Pointing the printer at a PDF file and returning true amounts to accepting the
    // dialog.
    ShareHelper::setPrintDialogRunner([&](QPrinter& printer) {
        ++asked;
        EXPECT_EQ(printer.docName(), AppConstants::appName());
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    });
    share()->processShareService(ShareViewController::Print, nullptr);
    test::runPending();
    EXPECT_EQ(asked, 1);
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.read(5).startsWith("%PDF"));
    EXPECT_TRUE(analyticsText().contains(QStringLiteral("ImageShareCompleted")));

    // Cancelled: nothing printed, the failure logged.
    QFile::remove(pdf);
    // Returning false means cancelled. The first PDF was deleted just above, so a file found
    // afterwards could come only from this second attempt.
    ShareHelper::setPrintDialogRunner([](QPrinter&) { return false; });
    share()->processShareService(ShareViewController::Print, nullptr);
    test::runPending();
    EXPECT_FALSE(QFile::exists(pdf));
}

TEST_F(ShareHelperTest, TheShareButtonOpensTheGridAndAPickSavesToTheAlbum)
{
    ToolHelper* tools = main()->toolHelper();
    ASSERT_TRUE(tools && tools->action());
    // A press while a popup shows only closes it (a first-start message may show).
    PopupManager::sharedInstance().dismissPopupsAnimated(false);
    test::runPending();
    ASSERT_FALSE(PopupManager::sharedInstance().isPopupVisible());
    tools->actionTapped();
    test::runPending();
    auto grid = share()->shareViewController();
    ASSERT_TRUE(grid);
    // The pick the grid reports when "CameraRoll" is tapped.
    grid->setPickedService(ShareViewController::CameraRoll);
    grid->doneTapped();
    test::runFor(0.5);
    EXPECT_EQ(albumFiles().size(), 1);

    // Closing the grid without a pick starts nothing.
    tools->actionTapped();
    test::runPending();
    grid = share()->shareViewController();
    ASSERT_TRUE(grid);
    grid->cancelTapped();
    test::runFor(0.5);
    // Still the one file from the first pick; a save started by the cancelled grid would have made
    // it two.
    EXPECT_EQ(albumFiles().size(), 1);
}

TEST_F(ShareHelperTest, PrintingToAFileSuggestsThePicturesFolder)
{
    // The real dialog: read what it offers as the file, then close it.
    QString suggested;
    bool seen = false;
    // Polls every 20 ms until a dialog is the active modal widget. It must be queued before the
    // print call, because that call does not return until the dialog closes, and the timer fires
    // inside the dialog's own event loop.
    std::function<void()> look = [&] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* dialog = qobject_cast<QDialog*>(modal);
        if (!dialog) {
            QTimer::singleShot(20, look);
            return;
        }
        // Tells "the dialog never came" apart from "it came without a file name field", where the
        // text stays empty and the path checks fail.
        seen = true;
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("filename")))
            suggested = name->text();
        // Comes after the name has been read; rejecting ends the modal loop and lets
        // processShareService() return.
        dialog->reject();
    };
    QTimer::singleShot(0, look);
    share()->processShareService(ShareViewController::Print, nullptr);
    test::runPending();
    ASSERT_TRUE(seen);
    EXPECT_EQ(QFileInfo(suggested).absolutePath(), QFileInfo(platform::Paths::pictures()).absoluteFilePath());
    EXPECT_TRUE(suggested.endsWith(QStringLiteral(".pdf"))) << suggested.toStdString();
}

namespace {

platform::ActionSheet* openActionSheet()
{
    // Returns the first sheet found among the open popups, or null. The container owns it, so the
    // pointer must not be used once the sheet has been dismissed.
    for (const auto& c : PopupManager::sharedInstance().containers())
        if (c->actionSheet)
            return c->actionSheet.get();
    return nullptr;
}

std::shared_ptr<ImageEditorViewController> openImageEditor()
{
    // Looks for a navigation controller whose first screen is an image editor and skips other
    // panels. The shared pointer keeps the editor alive while the test presses Done and its panel
    // closes.
    for (const auto& panel : OverlayController::sharedInstance().overlayViewVCs())
        if (auto* nav = dynamic_cast<platform::NavigationController*>(panel.get()))
            if (!nav->viewControllers().isEmpty())
                if (auto e = std::dynamic_pointer_cast<ImageEditorViewController>(nav->viewControllers().first()))
                    return e;
    return nullptr;
}

// The parameters of the last "UIActivityViewController" event, as "Type/Completed/Error".
QString lastActivityLine()
{
    // The log holds one JSON object per line and is searched from the end, so earlier activities
    // in the same test do not matter. A line that does not parse becomes an empty map and is
    // passed over.
    const QStringList lines = analyticsText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        const QVariantMap line = QJsonDocument::fromJson(it->toUtf8()).toVariant().toMap();
        if (line.value(QStringLiteral("event")).toString() != QLatin1String("UIActivityViewController"))
            continue;
        const QVariantMap p = line.value(QStringLiteral("parameters")).toMap();
        // A completed copy without an error reads "com.apple.UIKit.activity.CopyToPasteboard/1/":
        // a missing error leaves nothing after the last slash.
        return p.value(QStringLiteral("Type")).toString() + QLatin1Char('/') + p.value(QStringLiteral("Completed")).toString()
               + QLatin1Char('/') + p.value(QStringLiteral("Error")).toString();
    }
    return QString();
}

} // namespace

// The activity sheet that nothing in the program opens: each entry does its
// activity and the end is logged with its type, completion and error.
TEST_F(ShareHelperTest, TheActivitySheetRunsEachActivityAndLogsHowItEnded)
{
    test::LaunchRecorder recorder;
    // Opens the sheet for a 300 x 200 opaque picture, checks the first four entries and clicks the
    // one with the given title. It reports failure by returning false, since ASSERT macros work
    // only in functions returning void; the callers assert the result.
    const auto pick = [&](const QString& title) {
        share()->shareWithUIActivityViewController(picture(300, 200, false));
        test::runFor(0.5);
        platform::ActionSheet* sheet = openActionSheet();
        if (!sheet)
            return false;
        QStringList titles;
        for (int i = 0; i < sheet->numberOfButtons(); ++i)
            titles << sheet->buttonTitleAtIndex(i);
        // The photo-sharing app takes picture data; the sketchbook takes only pictures.
        EXPECT_EQ(titles.mid(0, 4), (QStringList{QStringLiteral("Instagram"), QStringLiteral("Open in Another Program"),
                                                  QStringLiteral("Copy"), QStringLiteral("Save Picture")}));
        // A title that is not in the list gives -1, which is caught before the button is asked
        // for.
        const int index = int(titles.indexOf(title));
        if (index < 0 || !sheet->buttonAtIndex(index))
            return false;
        sheet->buttonAtIndex(index)->click();
        test::runFor(0.5);
        return true;
    };

    // Copy: the opaque picture as JPEG on the clipboard.
    ASSERT_TRUE(pick(QStringLiteral("Copy")));
    // Unlike the share grid's copy, which puts an opaque picture on the clipboard as PNG, this
    // activity offers JPEG data.
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(mime && mime->hasFormat(QStringLiteral("image/jpeg")));
    EXPECT_EQ(platform::ImageIO::sniffFormat(mime->data(QStringLiteral("image/jpeg"))), platform::ImageFormat::JPEG);
    EXPECT_EQ(lastActivityLine(), QStringLiteral("com.apple.UIKit.activity.CopyToPasteboard/1/"));

    // The photo library: a file in the album.
    ASSERT_TRUE(pick(QStringLiteral("Save Picture")));
    EXPECT_EQ(albumFiles().size(), 1);
    EXPECT_EQ(lastActivityLine(), QStringLiteral("com.apple.UIKit.activity.SaveToCameraRoll/1/"));

    // The photo-sharing app: the square picture through the editor, then the offer
    // of "instagram_share.igo" to the program that opens it.
    ASSERT_TRUE(pick(QStringLiteral("Instagram")));
    // The file is not written until the editor is finished, so Done has to be pressed before it is
    // read. The 300 x 200 picture must come out square and enlarged to at least 1024 on a side.
    auto editor = openImageEditor();
    ASSERT_TRUE(editor);
    editor->doneTapped();
    test::runFor(1.0);
    const QString shared = platform::Paths::join(platform::Paths::documents(), QStringLiteral("instagram_share.igo"));
    auto square = platform::ImageIO::readFile(shared);
    ASSERT_TRUE(square);
    EXPECT_EQ(square->pixelWidth(), square->pixelHeight());
    EXPECT_GE(square->pixelWidth(), 1024);
    EXPECT_EQ(lastActivityLine(), QStringLiteral("kUIActivityInstagram/1/"));
    // Clears away whatever popup this activity left, so that openActionSheet() finds the next
    // sheet and not an older one.
    PopupManager::sharedInstance().dismissPopupsAnimated(false);

    // Dismissed: nothing done, logged as not completed of no type.
    share()->shareWithUIActivityViewController(nullptr);
    test::runFor(0.5);
    platform::ActionSheet* sheet = openActionSheet();
    ASSERT_TRUE(sheet);
    sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), false);
    test::runFor(0.5);
    EXPECT_EQ(lastActivityLine(), QStringLiteral("Unknown/0/"));
}

TEST_F(ShareHelperTest, ATextMessageCopiesThePictureAndOpensMessagesOrSaysItCannot)
{
    test::LaunchRecorder recorder;
    // The order matters: failures stay in the log, so the pass that expects no "ImageShareFailed"
    // has to run before the one that causes it.
    for (bool canSend : {true, false}) {
        SCOPED_TRACE(canSend);
        // Captured by value, because the check is stored in the class and would outlive a
        // reference to the loop variable.
        ShareHelper::setTextMessageCheck([canSend] { return canSend; });
        // Without this, the PNG copied in the first pass would still be there in the second, which
        // expects none.
        QGuiApplication::clipboard()->clear();
        share()->doTextMessageWithImage(picture(6, 4, true));
        test::runFor(0.5);
        const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
        EXPECT_EQ(mime && mime->hasFormat(QStringLiteral("image/png")), canSend);
        // The message: "paste your image" (whose button opens messages), or "cannot".
        platform::AlertView* alert = nullptr;
        for (const auto& c : PopupManager::sharedInstance().containers())
            if (c->alertView)
                alert = c->alertView.get();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->message(), platform::localized(canSend ? QStringLiteral("Text_PasteYourImage")
                                                                 : QStringLiteral("Error_CantSendTextMessage")));
        // Messages may be opened only once the alert's button has been pressed, so the launches
        // are counted after this and not before.
        alert->dismissWithClickedButtonIndex(0, false);
        test::runFor(0.5);
        EXPECT_EQ(recorder.opened().size(), canSend ? 1 : 0);
        if (canSend && !recorder.opened().isEmpty()) {
            EXPECT_EQ(recorder.opened().first(), QUrl(QStringLiteral("sms:")));
        }
        EXPECT_EQ(analyticsText().contains(QStringLiteral("ImageShareFailed")), !canSend);
        // The recorder lives through both passes; clearing it lets the second one expect 0 opened
        // addresses.
        recorder.launched.clear();
    }
    // TearDown() does not clear this check, so the test does it itself.
    ShareHelper::setTextMessageCheck({});
}
