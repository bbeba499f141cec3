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
#include "ui/PopupManager.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QPrinter>
#include <QTimer>

using namespace inkora;
using inkora::test::ShellTest;

namespace {

QString analyticsText()
{
    QFile f(Analytics::filePath());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

MutableUIImagePtr picture(int w, int h, bool oneClearPixel)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(200, 30, 30));
    if (oneClearPixel)
        image.setPixelColor(w - 1, h - 1, QColor(0, 0, 0, 0));
    auto m = MutableUIImage::createWithImage(*platform::Image::fromQImage(image));
    m->hasNonOpaquePixel();
    return m;
}

QStringList albumFiles()
{
    return QDir(platform::Paths::picturesAlbum(AppConstants::appName())).entryList(QDir::Files | QDir::Hidden);
}

class ShareHelperTest : public ShellTest {
protected:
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
    void TearDown() override
    {
        ShareHelper::setSaveFileChooser({});
        ShareHelper::setPrintDialogRunner({});
        PopupManager::sharedInstance().dismissPopupsAnimated(false);
        ShellTest::TearDown();
    }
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
    for (const Case& c : std::vector<Case>{{6, true}, {5, false}, {2, false}, {11, false}, {14, false}}) {
        SCOPED_TRACE(c.service);
        MutableUIImagePtr p = share()->preparedImageForService(c.service, nullptr);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->hasNonOpaquePixelCached(), c.transparent);
        QString ext;
        const QByteArray data = ShareHelper::encodedImage(*p, ShareHelper::kJpegQuality, &ext);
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
    const QString before = analyticsText();
    for (int n : {0, -1, 18, 1000})
        share()->processShareService(n, nullptr);
    test::runFor(0.5);
    EXPECT_EQ(analyticsText(), before);
    EXPECT_TRUE(recorder.launched.isEmpty());
    EXPECT_TRUE(albumFiles().isEmpty());
}

TEST_F(ShareHelperTest, TheAlbumTargetSavesAPictureAndLogsAfterTheOutcome)
{
    share()->processShareService(ShareViewController::CameraRoll, nullptr);
    QStringList files = albumFiles();
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files.first().endsWith(QStringLiteral(".jpg")));
    auto saved = platform::ImageIO::readFile(QDir(platform::Paths::picturesAlbum(AppConstants::appName())).filePath(files.first()));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->pixelWidth(), int(main()->drawHelper()->info()->width()));
    EXPECT_TRUE(analyticsText().contains(QStringLiteral("ImageShareCompleted")));
    EXPECT_TRUE(analyticsText().contains(QStringLiteral("PhotoLibrary")));

    // A second share of a picture with transparency: a PNG beside it.
    share()->processShareService(ShareViewController::CameraRoll, picture(6, 6, true));
    files = albumFiles();
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files.filter(QStringLiteral(".png")).size(), 1);

    // The album cannot be made: the failure is logged and nothing is written.
    const QString album = platform::Paths::picturesAlbum(AppConstants::appName());
    ASSERT_TRUE(QDir(album).removeRecursively());
    { QFile blocker(album); ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); }
    share()->processShareService(ShareViewController::CameraRoll, nullptr);
    EXPECT_TRUE(analyticsText().contains(QStringLiteral("ImageShareFailed")));
    EXPECT_EQ(QFileInfo(album).size(), 0);
    QFile::remove(album);
}

TEST_F(ShareHelperTest, CopyPutsPngOnTheClipboard)
{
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
    const std::vector<Case> cases{
        {"original, opaque", 3, false, QStringLiteral("InkoraDrawing.jpg"), {40, 20}},
        {"original, transparent", 3, true, QStringLiteral("InkoraDrawing.png"), {40, 20}},
        {"small", 0, false, QStringLiteral("InkoraDrawing.jpg"), {10, 5}},
        {"cancel", 4, false, QString(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LaunchRecorder recorder;
        int completed = 0;
        auto observer = platform::NotificationCenter::defaultCenter().addObserver(
            ShareHelper::kNotificationShareCompleted, &completed, [&](const platform::Notification&) { ++completed; });
        share()->finishEmailWithButtonIndex(c.index, picture(40, 20, c.clear));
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
    const int start = int(book.sketches().size());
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
    EXPECT_NE(main()->drawHelper()->info()->identifier(), id);
    EXPECT_TRUE(book.dictionary().contains(id));
    EXPECT_EQ(book.dictionary().value(id)->title, QStringLiteral("First again"));
    // A cut-out piece goes in as a picture of its own.
    share()->saveSketchbookWithImage(picture(30, 30, true), QStringLiteral("Piece"), true);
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
    const std::vector<Case> cases{
        {"save a copy", 0, target, false, false},
        {"save dialog cancelled", 0, QString(), false, false},
        {"sheet cancelled", 2, QString(), false, false},
        {"open in another program", 1, QString(), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(ShareHelper::exportFolder()).removeRecursively();
        test::LaunchRecorder recorder;
        ShareHelper::setSaveFileChooser([&](const QString& suggested) {
            EXPECT_TRUE(suggested.endsWith(QStringLiteral(".png")));
            return c.chosen;
        });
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
    ShareHelper next(main());
    EXPECT_TRUE(QDir(ShareHelper::exportFolder()).entryList(QDir::Files).isEmpty());
}

TEST_F(ShareHelperTest, PrintingWritesAPdfThroughTheDialog)
{
    const QString pdf = platform::Paths::join(test::home(), QStringLiteral("out.pdf"));
    int asked = 0;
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
    EXPECT_EQ(albumFiles().size(), 1);
}

TEST_F(ShareHelperTest, PrintingToAFileSuggestsThePicturesFolder)
{
    // The real dialog: read what it offers as the file, then close it.
    QString suggested;
    bool seen = false;
    std::function<void()> look = [&] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* dialog = qobject_cast<QDialog*>(modal);
        if (!dialog) {
            QTimer::singleShot(20, look);
            return;
        }
        seen = true;
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("filename")))
            suggested = name->text();
        dialog->reject();
    };
    QTimer::singleShot(0, look);
    share()->processShareService(ShareViewController::Print, nullptr);
    test::runPending();
    ASSERT_TRUE(seen);
    EXPECT_EQ(QFileInfo(suggested).absolutePath(), QFileInfo(platform::Paths::pictures()).absoluteFilePath());
    EXPECT_TRUE(suggested.endsWith(QStringLiteral(".pdf"))) << suggested.toStdString();
}
