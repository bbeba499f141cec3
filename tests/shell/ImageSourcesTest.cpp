/*
 * Checks how a picture gets from a source into the drawing. A test sets the picker mode, then
 * either asks for a source by number, which can lead through the image editor, or hands a picture
 * directly to imagePicked. Delivery is deferred, so time has to be run before the canvas, the
 * alerts or the analytics file show the result. The fixture launches the program on a virtual
 * clock and clears what singletons and the log would carry from one test to the next. Page sizes,
 * resizing and web search addresses are tested without launching anything.
 */
#include "ShellTestSupport.h"

#include "canvas/DrawableImageView.h"
#include "canvas/DrawingInfo.h"
#include "base/MutableUIImage.h"
#include "color/ColorPickerHelper.h"
#include "color/VMColorPickerHomeViewController.h"
#include "color/VMColorPickerViewController.h"
#include "effects/ImageEditorViewController.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Strings.h"
#include "platform/net/Reachability.h"
#include "platform/uikit/AlertView.h"
#include "base/Analytics.h"
#include "services/HttpRequest.h"
#include "settings/AppConstants.h"
#include "settings/EditionSettings.h"
#include "shell/MainViewController.h"
#include "shell/helpers/DrawHelper.h"
#include "shell/helpers/ImagePickerHelper.h"
#include "sources/BlankPage.h"
#include "sources/CustomImagePickerViewController.h"
#include "sources/ImageSourcePickerViewController.h"
#include "ui/OverlayController.h"
#include "ui/PopupManager.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QImageWriter>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QAbstractButton>
#include <QPainter>
#include <QTest>

using namespace inkora;
using inkora::test::ShellTest;

namespace {

// Expected messages are looked up by key, as the program does it, so the checks do not depend on
// the language.
QString text(const char* key)
{
    return platform::localized(QString::fromLatin1(key));
}

QStringList shownMessages()
{
    QStringList out;
    for (platform::AlertView* alert : platform::AlertView::visibleAlerts())
        out << alert->title() + QStringLiteral("|") + alert->message();
    return out;
}

// Needed between steps as well as at the end: shown() searches whatever is still on screen, so an
// alert left over from one step would satisfy the check of the next.
void closeAlerts()
{
    for (platform::AlertView* alert : platform::AlertView::visibleAlerts())
        alert->dismissWithClickedButtonIndex(0, false);
}

// Looks for a part of the title or the message, so text around the expected message does not
// matter.
bool shown(const QString& message)
{
    for (const QString& m : shownMessages())
        if (m.contains(message))
            return true;
    return false;
}

// Analytics events as (event, the value of its first parameter).
QList<QPair<QString, QString>> events()
{
    // A missing file gives an empty list, so "nothing logged" and "no log yet" look the same to
    // the caller.
    QList<QPair<QString, QString>> out;
    QFile f(Analytics::filePath());
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray& line : f.readAll().split('\n')) {
        // The log holds one JSON object on each line. The empty piece after the last newline and a
        // line that does not parse both become an empty object and are skipped.
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.isEmpty() || o.value("event").toString() == QLatin1String("Error"))
            continue; // messages shown are logged too
        const QJsonObject p = o.value("parameters").toObject();
        // QJsonObject keeps its keys sorted, so with several parameters this is the one whose name
        // sorts first, not the one logged first. A value that is not a string comes out empty.
        out.append({o.value("event").toString(), p.isEmpty() ? QString() : p.begin().value().toString()});
    }
    return out;
}

// A picture with a red top half and a blue bottom half.
platform::ImagePtr twoHalves(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::blue);
    // The temporary painter ends with this statement, so the drawing is complete before the image
    // is wrapped. The half is an integer division: of 30 rows, 0 to 14 are red.
    QPainter(&img).fillRect(0, 0, w, h / 2, Qt::red);
    return platform::Image::fromQImage(img);
}

// Holds the image helper but looks the canvas up on each use, because accepting a picture takes
// the canvas away until delivery and a stored pointer would go stale.
class ImageSourcesTest : public ShellTest {
protected:
    // The virtual clock is in place before the launch, so timers started by it already follow the
    // test. The log is removed last, so events from starting up are not counted as a test's own.
    void SetUp() override
    {
        ShellTest::SetUp();
        inkora::test::useVirtualClock();
        Analytics::startWithAppId(QStringLiteral("test"));
        launch();
        ASSERT_TRUE(main());
        images = main()->imageHelper();
        ASSERT_TRUE(canvas());
        QFile::remove(Analytics::filePath());
    }
    // Alerts, popups, the network state and the alert presenter live in shared objects and would
    // reach the next test. The presenter is cleared before more time runs, since the one set by
    // the offline test refers to variables of a body that has ended.
    void TearDown() override
    {
        closeAlerts();
        PopupManager::sharedInstance().dismissPopupsAnimated(false);
        PopupManager::sharedInstance().dismissViewControllers();
        platform::Reachability::sharedInstance().clearStatusOverride();
        HttpRequest::setInternetRequiredAlertPresenter({});
        inkora::test::runFor(1.0);
        ShellTest::TearDown();
    }
    DrawableImageView* canvas() const { return main()->drawHelper()->drawableImage(); }
    ImagePickerHelper* images = nullptr;
};

} // namespace

TEST(BlankRect, ScreenLessTwoBarsFilledIntoTheLargestSquare)
{
    struct Case {
        QSizeF points;
        double scale;
        bool portrait, phone, phone55;
        QSize expected;
    };
    // The bars come off the height, and the rest is scaled until its longer side is 2048. Phone,
    // portrait: 667 - 2 x 44 = 579, and 2048 x 375 / 579 = 1326.4, so 1326. The same phone in
    // landscape: 375 - 2 x 32 = 311, and 2048 x 311 / 667 = 954.9, so 955, rounded to the nearest.
    // The portrait flag decides which side is the width, whatever the order of the points.
    const Case cases[] = {
        {{375, 667}, 2, true, true, false, {1326, 2048}},  // phone, portrait: bars 44
        {{375, 667}, 2, false, true, false, {2048, 955}},  // phone, landscape: bars 32
        {{414, 736}, 3, false, true, true, {2048, 907}},   // 5.5-inch landscape: bars 44
        {{1024, 768}, 2, false, false, false, {2048, 1360}}, // pad, landscape
        {{1024, 768}, 1, true, false, false, {1680, 2048}},  // pad, portrait: grows to fill
    };
    for (const Case& c : cases) {
        BlankPage::BlankGeometry g;
        g.screenPoints = c.points;
        g.scale = c.scale;
        g.portrait = c.portrait;
        g.phone = c.phone;
        g.phone5_5Inch = c.phone55;
        // The limit works both ways: the pad at scale 1 grows from 768 by 936, while the 5.5-inch
        // screen shrinks from 2208 pixels.
        g.maxSide = 2048;
        EXPECT_EQ(BlankPage::blankSizeFor(g), c.expected) << c.points.width() << "x" << c.points.height();
    }
}

TEST(ResizeImageFill, StretchesToExactlyTheSizeWithoutBlending)
{
    // 3 by 2 into 7 by 5 keeps no proportions and divides evenly on neither side, so blending at
    // the colour border would be easy to see.
    auto out = ImagePickerHelper::resizeImageFill(twoHalves(3, 2), QSize(7, 5));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->pixelWidth(), 7);
    EXPECT_EQ(out->pixelHeight(), 5);
    const QImage q = out->qimage();
    // No interpolation: every pixel is one of the two colours, upright.
    EXPECT_EQ(q.pixelColor(3, 0), QColor(Qt::red));
    EXPECT_EQ(q.pixelColor(3, 4), QColor(Qt::blue));
    // The middle row lies on the border and may take either colour, so the loop asks for one of
    // the two and leaves open which.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            const QColor c = q.pixelColor(x, y);
            EXPECT_TRUE(c == QColor(Qt::red) || c == QColor(Qt::blue)) << x << "," << y;
        }
    // A size with a zero side gives a null result instead of an empty image.
    EXPECT_FALSE(ImagePickerHelper::resizeImageFill(twoHalves(3, 2), QSize(0, 5)));
}

TEST_F(ImageSourcesTest, ANewDrawingKeepsTheOldOneWithoutItsUndoHistory)
{
    // Two entries to tell apart: the undo history has to be dropped from the saved copy, while any
    // other property has to survive.
    canvas()->info()->props().insert(QStringLiteral("undoState"), QStringLiteral("history"));
    canvas()->info()->props().insert(QStringLiteral("kept"), 7);
    const QString recent = BlankPage::recentImagePath();
    // Removed first, so the file read back below can have been written by this pick and by nothing
    // older.
    QFile::remove(recent);
    images->setImagePickerMode(0);
    bool completed = false;
    images->imagePicked(twoHalves(40, 30), QStringLiteral("Beach"), 8, [&] { completed = true; });
    EXPECT_FALSE(canvas()) << "no canvas between acceptance and delivery";
    inkora::test::runFor(0.5);
    EXPECT_TRUE(completed);
    ASSERT_TRUE(canvas());
    EXPECT_EQ(int(canvas()->info()->width()), 40);
    // Row 2 of 30 lies in the red half, so the background has arrived upright.
    EXPECT_EQ(canvas()->info()->background()->qimage().pixelColor(5, 2), QColor(Qt::red));
    auto kept = DrawingInfo::createWithBackingFile(recent);
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->props().contains(QStringLiteral("undoState")));
    EXPECT_EQ(kept->props().value(QStringLiteral("kept")).toInt(), 7);
    // The kept drawing is the one that was open before, still at the blank page's size and not at
    // the 40 by 30 of the new picture.
    EXPECT_EQ(QSize(int(kept->width()), int(kept->height())), BlankPage::blankSize());
}

TEST_F(ImageSourcesTest, ForegroundModeTurnsPhotosOverIntoTheBottomUpLayer)
{
    images->setImagePickerMode(1);
    // The completion callback may be left out, as here.
    images->imagePicked(twoHalves(20, 10), QString(), 8);
    inkora::test::runFor(0.5);
    ASSERT_TRUE(canvas());
    auto fg = canvas()->info()->foreground();
    ASSERT_TRUE(fg);
    // The layer keeps its rows bottom-up: its stored picture is the photo turned
    // over, which the canvas draws the other way up.
    EXPECT_EQ(fg->qimage().pixelColor(3, 0), QColor(Qt::blue));
    // Red filled rows 0 to 4 of the photo, so after turning over it fills rows 5 to 9.
    EXPECT_EQ(fg->qimage().pixelColor(3, 9), QColor(Qt::red));
}

TEST_F(ImageSourcesTest, AnEmptyPictureChangesNothing)
{
    auto before = canvas()->info();
    const QString recent = BlankPage::recentImagePath();
    QFile::remove(recent);
    images->setImagePickerMode(0);
    // Both forms of "no picture" take the same way out: a null pointer, and an image object around
    // a null QImage.
    for (const platform::ImagePtr& bad : {platform::ImagePtr(), platform::Image::fromQImage(QImage())}) {
        bool completed = false;
        images->imagePicked(bad, QString(), 8, [&] { completed = true; });
        inkora::test::runFor(0.5);
        // The completion reports success alone; after a refusal the alert is the one sign the user
        // gets.
        EXPECT_FALSE(completed);
        // Comparing the pointers shows that the very same drawing is still open, not an equal one
        // made anew. The missing file below shows that the refusal comes before the old drawing is
        // saved.
        EXPECT_EQ(canvas()->info(), before);
        EXPECT_FALSE(QFile::exists(recent));
        EXPECT_TRUE(shown(text("Error_ImageLoadFailed")));
        closeAlerts();
    }
}

TEST_F(ImageSourcesTest, APreviousDrawingThatCannotBeWrittenKeepsTheDrawing)
{
    auto before = canvas()->info();
    const QString recent = BlankPage::recentImagePath();
    QFile::remove(recent);
    // A folder of that name makes the write fail whatever rights the test runs with, which a
    // read-only file would not do for a privileged user.
    ASSERT_TRUE(QDir().mkpath(recent)); // a folder where the file should go
    images->setImagePickerMode(0);
    bool completed = false;
    images->imagePicked(twoHalves(40, 30), QString(), 8, [&] { completed = true; });
    inkora::test::runFor(0.5);
    EXPECT_FALSE(completed);
    ASSERT_TRUE(canvas());
    // The old drawing has to be saved before it may be replaced. When saving fails, the canvas is
    // there with the same drawing and the new picture is given up.
    EXPECT_EQ(canvas()->info(), before);
    EXPECT_TRUE(shown(text("Error_FileSaveFailed")));
    // Clears the path again, so that later tests can save their drawings there.
    QDir(recent).removeRecursively();
}

TEST_F(ImageSourcesTest, BlankCanvasOptionsGiveAWhiteOrTransparentPageOfTheBlankSize)
{
    // Option value 5 must give an opaque page and 4 a transparent one. The fourth byte of a pixel,
    // its alpha, tells them apart: 255 against 0.
    for (int options : {5, 4}) {
        images->setImagePickerMode(0);
        images->imagePicked(ImageEditorViewController::blankImage(), QString(), options);
        inkora::test::runFor(0.5);
        ASSERT_TRUE(canvas());
        EXPECT_EQ(QSize(int(canvas()->info()->width()), int(canvas()->info()->height())), BlankPage::blankSize());
        EXPECT_EQ(int(canvas()->info()->background()->getPixelAt(4, 4)[3]), options == 5 ? 255 : 0) << options;
    }
}

TEST_F(ImageSourcesTest, ABlockIsCalledOnceAndTheModeEndsWithIt)
{
    int calls = 0;
    // In this mode the picture goes to the block set below. Mode and block belong together and are
    // both cleared once the block has run, so a later pick cannot reach an old receiver.
    images->setImagePickerMode(4);
    images->setImagePickerBlock([&](const platform::ImagePtr& image) {
        ++calls;
        EXPECT_EQ(image->pixelWidth(), 12);
    });
    images->imagePicked(twoHalves(12, 8), QString(), 8);
    inkora::test::runFor(0.5);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(images->imagePickerBlock());
    EXPECT_EQ(images->imagePickerMode(), 0);

    // A cancelled editor in a block mode drops the block too.
    images->setImagePickerMode(4);
    // Armed again because the first delivery cleared it. If this block ran, calls would become 2.
    images->setImagePickerBlock([&](const platform::ImagePtr&) { ++calls; });
    images->showImageEditorForImage(twoHalves(300, 200));
    inkora::test::runFor(0.5);
    std::shared_ptr<ImageEditorViewController> editor;
    // The editor is not an overlay itself but the first controller inside a navigation controller,
    // hence the look into each one. The shared pointer keeps it alive while it is being cancelled.
    for (const auto& panel : OverlayController::sharedInstance().overlayViewVCs())
        if (auto* nav = dynamic_cast<platform::NavigationController*>(panel.get()))
            if (!nav->viewControllers().isEmpty())
                if (auto e = std::dynamic_pointer_cast<ImageEditorViewController>(nav->viewControllers().first()))
                    editor = e;
    ASSERT_TRUE(editor);
    editor->cancelTapped();
    inkora::test::runFor(1.0);
    EXPECT_EQ(images->imagePickerMode(), 0);
    EXPECT_FALSE(images->imagePickerBlock());
    EXPECT_EQ(calls, 1);
}

TEST_F(ImageSourcesTest, SourceTableLogsPageViewsAndOfflineSourcesOpenNothing)
{
    platform::Reachability::sharedInstance().setStatusOverride(platform::Reachability::Status::NotReachable);
    int internetAlerts = 0;
    // Counts the alerts with the "internet required" title and ignores others, as the comparison
    // adds 1 or 0.
    HttpRequest::setInternetRequiredAlertPresenter(
        [&](const QString& title, const QString&, const QString&) { internetAlerts += title == text("Title_InternetRequired"); });
    // Stands in for the file dialog, so source 1 runs to its end without waiting for a user. An
    // empty path means that nothing was chosen.
    images->pickPictureFile = [] { return QString(); }; // the file dialog closed without a file
    QApplication::clipboard()->clear();
    struct Case {
        int source;
        const char* name; // nullptr: no event
        bool network;
    };
    // The event names the page that was asked for and is logged even if the source then cannot
    // open. Source 12 logs nothing because the clipboard was just emptied.
    const Case cases[] = {
        {0, nullptr, false},         {1, "OtherApps", false},      {4, "Backgrounds", false},
        {6, "Dropbox", true},        {7, "InstagramPick", true},   {8, "FacebookPhotos", true},
        {9, "Flickr", true},         {10, "Google-Mobile", true},  {11, "Bing-Full", true},
        {12, nullptr, false},        {15, nullptr, false},
    };
    const auto overlays = OverlayController::sharedInstance().overlayViewVCs().size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        // Each case starts with an empty log, so exactly one event can be demanded. The counter is
        // reset for the same reason.
        QFile::remove(Analytics::filePath());
        internetAlerts = 0;
        images->handleImagePickerSource(c.source, platform::Anchor());
        inkora::test::runFor(0.3);
        const auto logged = events();
        if (c.name) {
            ASSERT_EQ(logged.size(), 1);
            EXPECT_EQ(logged.first(), qMakePair(QStringLiteral("PageView"), QString::fromLatin1(c.name)));
        } else {
            EXPECT_TRUE(logged.isEmpty());
        }
        // An exact count, so a source that shows the alert twice fails as well.
        EXPECT_EQ(internetAlerts, c.network ? 1 : 0);
        // Offline nothing opens; the backgrounds (4) are not in this build and say so.
        EXPECT_EQ(shown(text("Error_ImageSourceNotAvailable")), c.source == 4);
        EXPECT_FALSE(images->imagePicker());
        // The number of overlays is compared with the one from before the loop, so a panel left
        // open by any case is noticed.
        EXPECT_EQ(OverlayController::sharedInstance().overlayViewVCs().size(), overlays);
        closeAlerts();
    }
    // Online, a remote folder without an installed service says it is not available.
    platform::Reachability::sharedInstance().setStatusOverride(platform::Reachability::Status::ReachableViaWiFi);
    // The same source as in the table, but past the network check this time, so the message is a
    // different one.
    images->handleImagePickerSource(6, platform::Anchor());
    inkora::test::runFor(0.3);
    EXPECT_TRUE(shown(text("Error_ImageSourceNotAvailable")));
}

TEST_F(ImageSourcesTest, BlankSourcesAndTheClipboardOpenTheEditor)
{
    struct Case {
        int source;
        qint64 options;
        const char* name;
    };
    for (const Case c : {Case{13, 1, "Blank"}, Case{14, 2, "Transparent"}}) {
        QFile::remove(Analytics::filePath());
        images->setImagePickerMode(0);
        images->handleImagePickerSource(c.source, platform::Anchor());
        // Read with no time run in between, so the options must be set before the call returns.
        EXPECT_EQ(images->pickOptions(), c.options);
        // value(0) gives an empty pair when nothing was logged, so the comparison fails instead of
        // reading past the list.
        EXPECT_EQ(events().value(0), qMakePair(QStringLiteral("PageView"), QString::fromLatin1(c.name)));
        // Accepts the page in the editor. The canvas is checked after more time has run, as
        // delivery comes later.
        ASSERT_TRUE(inkora::test::finishImageEditor());
        inkora::test::runFor(0.5);
        ASSERT_TRUE(canvas());
    }
    // A non-image on the clipboard: nothing, no event.
    QApplication::clipboard()->setText(QStringLiteral("just words"));
    QFile::remove(Analytics::filePath());
    const auto before = canvas()->info();
    images->handleImagePickerSource(12, platform::Anchor());
    inkora::test::runFor(0.3);
    EXPECT_TRUE(events().isEmpty());
    EXPECT_EQ(canvas()->info(), before);
    // Damaged PNG bytes: the load error, nothing opens.
    auto* damaged = new QMimeData;
    // The eight bytes of a PNG signature are followed by eight that are no image data, hence the
    // length of 16. The type and the start look right, and the fault appears when the picture is
    // decoded.
    damaged->setData(QStringLiteral("image/png"), QByteArray("\x89PNG\r\n\x1a\n garbage", 16));
    // The clipboard takes ownership of the QMimeData, so it is created with new, never deleted
    // here, and a fresh object is made for the next step.
    QApplication::clipboard()->setMimeData(damaged);
    images->handleImagePickerSource(12, platform::Anchor());
    inkora::test::runFor(0.3);
    EXPECT_TRUE(shown(text("Error_ImageLoadFailed")));
    closeAlerts();
    // A real picture: the editor, then the "Paste" event; Done makes the drawing.
    auto* png = new QMimeData;
    png->setData(QStringLiteral("image/png"), pngBytes(QSize(64, 48), Qt::green));
    QApplication::clipboard()->setMimeData(png);
    QFile::remove(Analytics::filePath());
    images->setImagePickerMode(0);
    images->handleImagePickerSource(12, platform::Anchor());
    // The event follows the editor's own opening.
    EXPECT_EQ(events().value(events().size() - 1), qMakePair(QStringLiteral("PageView"), QStringLiteral("Paste")));
    ASSERT_TRUE(inkora::test::finishImageEditor());
    inkora::test::runFor(0.5);
    ASSERT_TRUE(canvas());
    EXPECT_EQ(canvas()->info()->background()->qimage().pixelColor(2, 2), QColor(Qt::green));
    // The clipboard belongs to the whole application, so the picture would otherwise still be
    // there for later tests.
    QApplication::clipboard()->clear();
}

TEST_F(ImageSourcesTest, ThePicturesFolderHandsBackAPictureOrTheLoadError)
{
    const QString folder = platform::Paths::pictures();
    writePng(folder + QStringLiteral("/a.png"), QSize(80, 60), Qt::yellow);
    {
        QFile junk(folder + QStringLiteral("/b.png"));
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        // The name says PNG and the content is text, so the file gets into the list and fails when
        // it is picked.
        junk.write("not a picture");
    }
    images->setImagePickerMode(0);
    images->handleImagePickerSource(2, platform::Anchor());
    inkora::test::runFor(0.5);
    CustomImagePickerViewController* picker = images->imagePicker();
    ASSERT_TRUE(picker);
    picker->view();
    // Listing does not depend on decoding: both files appear, the unreadable one too.
    EXPECT_EQ(picker->files().size(), 2);
    // A file that does not decode: the load error, the file stays where it was.
    picker->pickFile(folder + QStringLiteral("/b.png"));
    inkora::test::runFor(0.5);
    EXPECT_TRUE(shown(text("Error_ImageLoadFailed")));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/b.png")));
    // A failed pick closes the picker too, which is why the source is opened again below and the
    // picker fetched anew instead of using the old pointer.
    EXPECT_FALSE(images->imagePicker());
    closeAlerts();
    // A picture: the picker closes and the editor opens on it.
    images->handleImagePickerSource(2, platform::Anchor());
    inkora::test::runFor(0.5);
    ASSERT_TRUE(images->imagePicker());
    images->imagePicker()->view();
    images->imagePicker()->pickFile(folder + QStringLiteral("/a.png"));
    ASSERT_TRUE(inkora::test::finishImageEditor());
    inkora::test::runFor(0.5);
    ASSERT_TRUE(canvas());
    EXPECT_EQ(canvas()->info()->background()->qimage().pixelColor(3, 3), QColor(Qt::yellow));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/a.png")));
    // Searched for anywhere in the log, because opening the source and the editor may log events
    // of their own around it.
    EXPECT_NE(events().indexOf(qMakePair(QStringLiteral("ImagePicked"), QStringLiteral("UIImagePickerController"))), -1);
}

TEST_F(ImageSourcesTest, TheColourPickersImportOpensTheImageSourcesAndThePictureBecomesItsColour)
{
    const QString picture = inkora::test::home() + QStringLiteral("/texture.png");
    QImage green(24, 16, QImage::Format_ARGB32);
    // One flat colour saved without loss, so scaling or cropping on the way cannot change the
    // pixel compared at the end.
    green.fill(QColor(20, 200, 40));
    ASSERT_TRUE(green.save(picture));
    // Answers the file dialog with the saved picture when source 1 is picked further down.
    images->pickPictureFile = [&] { return picture; };
    // The picker outlives this body (it is closed between tests), so its block holds
    // its counter rather than a reference into this frame.
    auto picked = std::make_shared<int>(0);
    auto picker = ColorPickerHelper::sharedInstance().presentColorPickerWithBlock(
        [picked](VMColorPickerColor::Ptr) { ++*picked; }, VMColorPickerColor::initWithColor(platform::Color::redColor()), true,
        main()->view());
    inkora::test::runFor(1);
    auto* home = picker->rootViewController();
    QAbstractButton* import = home->toolbarButton(QStringLiteral("import"));
    ASSERT_TRUE(import && import->isVisible());
    // A real click in the middle of the button, so its visibility and its connection are tested
    // along with the import itself.
    QTest::mouseClick(import, Qt::LeftButton, {}, import->rect().center());
    inkora::test::runFor(1);

    // The image-source grid, pushed in the picker with its title, no blank pages
    // and no Cancel of its own.
    auto* sources = dynamic_cast<ImageSourcePickerViewController*>(picker->topViewController());
    ASSERT_TRUE(sources);
    EXPECT_EQ(sources->title(), QStringLiteral("Load Texture"));
    EXPECT_TRUE(sources->hideCancelButton());
    EXPECT_FALSE(sources->allowBlank());
    QList<int> offered;
    for (const ImageSourceInfo& item : sources->items())
        offered << item.type;
    // 1 is another program's file and 2 the pictures folder. 13 and 14 are the blank and
    // transparent pages, which make no sense as a texture and must be missing.
    EXPECT_TRUE(offered.contains(1) && offered.contains(2));
    EXPECT_FALSE(offered.contains(13) || offered.contains(14));

    // Another program's picture, through the image editor, becomes the colour.
    sources->pickSource(1);
    ASSERT_TRUE(inkora::test::finishImageEditor());
    inkora::test::runFor(1);
    // The source grid is popped again, so the user is back on the picker's first page with the new
    // colour selected.
    EXPECT_EQ(picker->topViewController(), home);
    EXPECT_FALSE(home->color()->rgbColor()) << "an image colour";
    ASSERT_TRUE(home->image());
    EXPECT_EQ(home->image()->uprightQImage().pixelColor(2, 2), QColor(20, 200, 40));
    // The block is for the final choice, so importing a picture by itself must not call it.
    EXPECT_EQ(*picked, 0) << "the picker stays open";
}

TEST(WebSearchPages, TheirHostsAreEditionSettings)
{
    // The shipped hosts.
    EXPECT_EQ(ImagePickerHelper::webSearchPage(10, false),
              QUrl(QStringLiteral("https://www.google.com/webhp?tbm=isch&tab=ii&safe=on")));
    EXPECT_EQ(ImagePickerHelper::webSearchPage(11, false),
              QUrl(QStringLiteral("https://www.bing.com/images?safe=on&adlt=strict")));
    // The second argument switches to the mobile host; path and query stay the same.
    EXPECT_EQ(ImagePickerHelper::webSearchPage(11, true),
              QUrl(QStringLiteral("https://m.bing.com/images?safe=on&adlt=strict")));
    // The user's edition file moves them; a host that is no web address gives no page.
    const QString user = EditionSettings::userFilePath();
    QDir().mkpath(QFileInfo(user).absolutePath());
    QFile f(user);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Just the host is taken from the file: the Google page moves to the new address with its path
    // and query unchanged. The other entry has a scheme that is no web address, so the result is
    // empty and the shipped host is not used in its place.
    f.write(R"json({"imageSearch":{"googleHost":"https://search.example/","bingHost":"javascript:alert(1)"}})json");
    // Closing writes the text out before the next call reads it. No reload is asked for, so a
    // changed file must take effect on the following call.
    f.close();
    EXPECT_EQ(ImagePickerHelper::webSearchPage(10, false),
              QUrl(QStringLiteral("https://search.example/webhp?tbm=isch&tab=ii&safe=on")));
    EXPECT_TRUE(ImagePickerHelper::webSearchPage(11, false).isEmpty());
    // Left in place, the file would move the hosts for later tests as well.
    QFile::remove(user);
}
