// Collage mode in the running program: frames from a loopback package server or
// the user's own picture, pictures in the holes, Done and Cancel.
#include "ShellTestSupport.h"
#include "sources/PackageServer.h"

#include "canvas/DrawUndoManager.h"
#include "canvas/DrawableImageView.h"
#include "canvas/DrawingInfo.h"
#include "base/MutableUIImage.h"
#include "effects/CollageView.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Strings.h"
#include "platform/graphics/Color.h"
#include "platform/net/Reachability.h"
#include "platform/uikit/AlertView.h"
#include "base/Analytics.h"
#include "services/ApplicationServer.h"
#include "services/HttpRequest.h"
#include "settings/UserSettings.h"
#include "shell/helpers/CollageHelper.h"
#include "shell/helpers/DrawHelper.h"
#include "shell/helpers/ImagePickerHelper.h"
#include "shell/helpers/ToolHelper.h"
#include "ui/ImageScrollView.h"
#include "sources/PackageImageListViewController.h"
#include "ui/PopupManager.h"
#include "ui/UIToolbarWrapper.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QTest>

#include <algorithm>
#include <array>

using namespace inkora;
using inkora::test::PackageServer;
using inkora::test::ShellTest;

namespace {

// Alerts and titles are compared through their localization key, so these tests keep passing when
// the wording or the language of a string changes.
QString text(const char* key)
{
    return platform::localized(QString::fromLatin1(key));
}

// Both holes are in the points of the unscaled 200 × 160 frame. They do not touch (A ends at x =
// 79, B begins at x = 120), so each is found as a hole of its own, and both are well wider than
// the 15-point slot that the refusal test uses.
const QRect kHoleA(20, 20, 60, 50);
const QRect kHoleB(120, 30, 50, 80);

// Scales the corner and the size rather than two corners, because QRect::right() is left + width -
// 1. kHoleA times 3 is (60, 60) with 180 × 150 and ends at x = 239; multiplying its right edge,
// 79, would give 237.
QRect scaled(const QRect& r, int k)
{
    return QRect(r.topLeft() * k, r.size() * k);
}

// An opaque blue frame of 200 × 160 (times k) with two transparent rectangular holes.
QImage twoHoleFrame(int k = 1)
{
    // A format with an alpha channel is needed here, since a hole is nothing but pixels with alpha
    // 0.
    QImage img(200 * k, 160 * k, QImage::Format_ARGB32);
    img.fill(QColor(0, 0, 255));
    // right() and bottom() name the last pixel inside a QRect, so both loops include their upper
    // bound; with < each hole would lose a column and a row.
    for (const QRect& r : {scaled(kHoleA, k), scaled(kHoleB, k)})
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                img.setPixelColor(x, y, Qt::transparent);
    return img;
}

// Encodes in memory for the loopback server. PNG is lossless and keeps alpha, so the holes arrive
// with the same edges and the pixel checks can compare exact values.
std::string pngOf(const QImage& img)
{
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return out.toStdString();
}

// A picture whose top half is green and bottom half red.
platform::ImagePtr greenOverRed(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::red);
    // The painter is a temporary and ends with this statement, so the picture is finished before
    // fromQImage() reads it. With an odd height the integer half leaves the extra row red.
    QPainter(&img).fillRect(0, 0, w, h / 2, Qt::green);
    return platform::Image::fromQImage(img);
}

// A layer's pixel at a picture point, as B, G, R, A (the foreground is stored
// bottom row first, the background top row first).
std::array<int, 4> pixel(const MutableUIImage& layer, int x, int y, bool bottomUp)
{
    // The caller counts y from the picture's top in both cases. For a layer 480 high, y = 60 is
    // row 60 top first but row 419 bottom first.
    const int row = bottomUp ? layer.height() - 1 - y : y;
    // The row start is taken from bytesPerRow(), not from width × 4, so the lookup does not rely
    // on tightly packed rows. The casts make the products std::size_t instead of int.
    const std::uint8_t* p = layer.rawData() + std::size_t(row) * layer.bytesPerRow() + std::size_t(x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// Reads the analytics file back, one JSON object per line, and returns the names that begin with
// "Collage" in the order they were logged. When `parameters` is given it is filled in step, so the
// same index in both lists belongs to the same event.
QStringList collageEvents(QList<QJsonObject>* parameters = nullptr)
{
    QStringList out;
    QFile f(Analytics::filePath());
    // SetUp() removes the file, so one that cannot be opened simply means that nothing has been
    // logged since: an empty list, not a failure.
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray& line : f.readAll().split('\n')) {
        // The piece after the last newline is empty and parses to an empty object, whose event
        // name is "" and fails the prefix test, so blank lines need no check of their own.
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.value("event").toString().startsWith("Collage")) {
            out << o.value("event").toString();
            if (parameters)
                parameters->append(o.value("parameters").toObject());
        }
    }
    return out;
}

// Matches on a part of the message, so text around the localized string does not hide an alert.
// Callers compare the size with 1 to catch an alert that is shown twice.
QList<platform::AlertView*> alertsWith(const QString& message)
{
    QList<platform::AlertView*> out;
    for (auto* a : platform::AlertView::visibleAlerts())
        if (a->message().contains(message))
            out << a;
    return out;
}

// Answers each alert with its cancel button, or with button 0 when the cancel index is negative
// because it has none. A question closed this way is declined, not confirmed.
void closeAlerts()
{
    for (auto* a : platform::AlertView::visibleAlerts())
        a->dismissWithClickedButtonIndex(a->cancelButtonIndex() >= 0 ? a->cancelButtonIndex() : 0, false);
}

// Runs the whole program for each test with known settings, network state and clock. SetUp()
// launches it and fetches `collage`; the helpers then enter the mode, fill holes and press Done,
// waiting after each step until the work queued by it has arrived.
class CollageHelperTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // The clock is replaced before launch(), so what the program times during its start
        // already runs on the clock that runFor() moves.
        inkora::test::useVirtualClock();
        Analytics::startWithAppId(QStringLiteral("test"));
        // Overrides the real network state, so the result does not depend on the machine. The
        // object is shared by the process, which is why TearDown() clears the override again.
        platform::Reachability::sharedInstance().setStatusOverride(platform::Reachability::Status::ReachableViaWiFi);
        auto& settings = UserSettings::sharedInstance();
        // These settings decide what the tests see: with the help not yet shown the first collage
        // raises the help alert, and with confirmations on Cancel asks its question. Tests that
        // don't want the help set the flag themselves before they enter the mode.
        settings.setCollageHelpShown(false);
        settings.setShowConfirmationDialogs(true);
        settings.setSelectedCollageImageIndex(0);
        launch();
        // A fatal failure in SetUp() makes the test framework skip the test body, so main() and
        // canvas() can be used without a null check afterwards.
        ASSERT_TRUE(main());
        collage = main()->collageHelper();
        ASSERT_TRUE(canvas());
        // Drops whatever the launch logged, so that collageEvents() returns only what the test
        // itself caused.
        QFile::remove(Analytics::filePath());
    }
    // Also runs after a test that stopped at a failed ASSERT. Alerts and popups go first, then a
    // second of virtual time lets their closing finish while the program's windows still exist;
    // only then does the base class take the program down.
    void TearDown() override
    {
        closeAlerts();
        PopupManager::sharedInstance().dismissPopupsAnimated(false);
        PopupManager::sharedInstance().dismissViewControllers();
        platform::Reachability::sharedInstance().clearStatusOverride();
        inkora::test::runFor(1.0);
        ShellTest::TearDown();
    }
    // Asked for on every use, because opening a frame or restoring a drawing may put another view
    // in place. Tests that need to prove the canvas was kept store one pointer and compare it with
    // this.
    DrawableImageView* canvas() const { return main()->drawHelper()->drawableImage(); }
    // The mode adds one entry to the toolbar's history on entering and takes it off on leaving, so
    // tests compare this with the depth they read before.
    int toolbarDepth() const { return int(main()->toolHelper()->toolbar()->itemHistory().size()); }
    // A marker in the open drawing's foreground, to recognise it later.
    void markDrawing(int value)
    {
        // All three colour bytes get the same value, so their order in memory does not matter.
        // marker() reads through the same getPixelAt(3, 3), so neither does the order of the rows.
        std::uint8_t* p = canvas()->info()->foreground()->getPixelAt(3, 3);
        p[0] = p[1] = p[2] = std::uint8_t(value);
        p[3] = 255;
        canvas()->info()->flush();
    }
    // Returns -1 while there is no canvas, a value no byte can have, so a runUntil() that polls
    // for a marker cannot match during the change from one drawing to another.
    int marker() const { return canvas() ? canvas()->info()->foreground()->getPixelAt(3, 3)[0] : -1; }

    // The user's own picture as frame; true once the mode runs.
    bool applyOwnFrame(const QImage& frame)
    {
        // Enters where the full-size picture has just been delivered. The frames list, the
        // download and the editor are skipped, which is also why no "CollageTapped" event is
        // logged on this path.
        collage->finishDownloadFullSizeImage(platform::Image::fromQImage(frame));
        inkora::test::settleDelivery();
        inkora::test::runFor(0.5);
        return inkora::test::runUntil([&] { return collage->isActive(); }, 10);
    }
    // A tap on a hole and a picture for it; the placed picture.
    CollageView* fill(QPoint at, const platform::ImagePtr& picture, CollageView* tapped = nullptr)
    {
        // Counted before the tap, because a new picture raises the number of views by one while a
        // picture picked for an already filled hole takes the old one's place and leaves the
        // number as it was.
        const int before = int(collage->collageViews().size());
        // False means the point opens no picker, for instance because it is opaque, outside the
        // picture or in a hole that is too narrow. That is reported as null and no picture is
        // delivered.
        if (!collage->showImagePickerAtCanvasPoint(at, tapped))
            return nullptr;
        // The picker is on screen but is not operated: it is closed, and the picture is handed
        // over at the point where a source would report its choice.
        PopupManager::sharedInstance().dismissPopupsAnimated(false);
        main()->imageHelper()->imagePicked(picture);
        inkora::test::settleDelivery();
        const int expected = tapped ? before : before + 1;
        if (!inkora::test::runUntil([&] { return int(collage->collageViews().size()) == expected; }, 10))
            return nullptr;
        return collage->collageViews().isEmpty() ? nullptr : collage->collageViews().last();
    }
    void done()
    {
        // Time, a delivery and time again, so that work started by the delivered result also gets
        // its turn. Tests that look at the finished pixels still wait with runUntil() for the
        // views to be burned.
        collage->collageDone();
        inkora::test::runFor(0.3);
        inkora::test::settleDelivery();
        inkora::test::runFor(0.3);
    }

    // Belongs to the running program, so the fixture never deletes it. It is usable from the end
    // of SetUp() until the base TearDown().
    CollageHelper* collage = nullptr;
};

} // namespace

// Goes the whole way once: list, download, editor, mode, two pictures, Done. The checks in between
// depend on each other's state, so a failed ASSERT ends the test instead of letting later steps
// run on a mode that never opened.
TEST_F(CollageHelperTest, APackageFrameOpensAsANewDrawingAndDoneBurnsThePicturesUnderTheFrame)
{
    PackageServer server;
    ApplicationServer::setWebRoot(server.webRoot());
    // Two rows are enough for both ways of picking: the first is a plain frame, the second carries
    // CanTint. They keep this order in the list, so frames[0] is the plain one and frames[1] the
    // tintable one below.
    server.setList(CollageHelper::collagePackageId().toStdString(),
                   {200, R"([{"FileName":"frame.png","ThumbnailFileName":"t.png","Category":"Plain"},
                             {"FileName":"tint.png","ThumbnailFileName":"t.png","Category":"Plain","CanTint":true}])",
                    {}});
    server.setFile("t.png", {200, pngOf(twoHoleFrame().scaled(40, 32)), {}});
    // Large enough for the image editor to keep its size.
    constexpr int k = 3;
    const QRect holeA = scaled(kHoleA, k), holeB = scaled(kHoleB, k);
    server.setFile("frame.png", {200, pngOf(twoHoleFrame(k)), {}, 300});
    // The marker tells the user's drawing from the frame's: after the mode has opened it must no
    // longer read 77.
    markDrawing(77);
    const int depth = toolbarDepth();

    collage->startCollage();
    ASSERT_TRUE(collage->isListOpen());
    auto list = collage->collageVC();
    EXPECT_EQ(list->title(), text("Frames"));
    EXPECT_EQ(list->packageId(), CollageHelper::collagePackageId());
    ASSERT_TRUE(inkora::test::runUntil([&] { return list->loaded(); }, 20));
    inkora::test::runPending();
    const PackageImageList frames = list->imagesOfCategory(QStringLiteral("Plain"));
    ASSERT_EQ(frames.size(), 2);

    // A tintable frame waits for "Choose"; a plain one downloads when selected, and
    // a second pick during that download is refused.
    list->fillColor = platform::Color::rgb(1, 0, 0); // a colour left in the list: plain frames keep their own
    list->imageChangedBlock(frames[1], 1);
    EXPECT_FALSE(collage->fullImageRequest());
    list->imageChangedBlock(frames[0], 0);
    // The request stays set for as long as the download runs. That is the state in which
    // collagePicked() has to return false and leave pickedImage() at the first choice, as the next
    // two checks show.
    ASSERT_TRUE(collage->fullImageRequest());
    EXPECT_FALSE(collage->collagePicked(frames[1], 1));
    EXPECT_EQ(collage->pickedImage(), frames[0]);
    ASSERT_TRUE(inkora::test::runUntil([&] { return !collage->fullImageRequest(); }, 20));
    inkora::test::runFor(0.5);
    EXPECT_FALSE(collage->isListOpen());
    ASSERT_TRUE(inkora::test::finishImageEditor());
    ASSERT_TRUE(inkora::test::runUntil([&] { return collage->isActive(); }, 10));

    // The frame is the background of a new drawing; the drawing before is kept.
    ASSERT_TRUE(canvas());
    const MutableUIImage& bg = *canvas()->info()->background();
    ASSERT_EQ(QSize(bg.width(), bg.height()), QSize(200 * k, 160 * k));
    // Index 0 is the blue byte and index 3 is alpha. The background is read top row first; (5, 5)
    // lies on the frame and the second point 5 pixels inside hole A.
    EXPECT_EQ(pixel(bg, 5, 5, false)[0], 255);
    EXPECT_EQ(pixel(bg, holeA.x() + 5, holeA.y() + 5, false)[3], 0);
    EXPECT_NE(marker(), 77);
    // This file is the snapshot of the drawing from before the mode, the one that Cancel has to
    // bring back.
    EXPECT_TRUE(QFile::exists(DrawHelper::tempImageFileName()));
    EXPECT_EQ(main()->imageHelper()->imagePickerMode(), 3);
    EXPECT_EQ(toolbarDepth(), depth + 1);
    EXPECT_EQ(collage->toolbarItems().size(), 5);
    EXPECT_EQ(alertsWith(text("Text_CollageHelp")).size(), 1) << "the help the first time ever";
    EXPECT_TRUE(UserSettings::sharedInstance().collageHelpShown());
    closeAlerts();

    // Two holes filled.
    ASSERT_TRUE(fill(holeA.center(), greenOverRed(holeA.width(), holeA.height())));
    // The mask rectangle follows the hole tapped last and covers the whole hole, whichever point
    // in it was hit. It is measured in picture pixels, so the zoom plays no part.
    EXPECT_EQ(collage->maskRect(), QRectF(holeA));
    ASSERT_TRUE(fill(holeB.center(), greenOverRed(holeB.width(), holeB.height())));
    EXPECT_EQ(collage->maskRect(), QRectF(holeB));
    for (CollageView* v : collage->collageViews()) {
        EXPECT_TRUE(v->disableTapRotation);
        EXPECT_TRUE(v->anchorUI);
        EXPECT_DOUBLE_EQ(v->minScale(), 1.0);
        EXPECT_DOUBLE_EQ(v->maxScale(), 5.0);
    }
    EXPECT_EQ(collage->imagesInserted(), 2);

    done();
    EXPECT_FALSE(collage->isActive());
    // No burnable views left means that the placed pictures have become pixels; before that the
    // background would still show empty holes.
    ASSERT_TRUE(inkora::test::runUntil([&] { return canvas() && canvas()->burnableViews().empty(); }, 10));
    const MutableUIImage& result = *canvas()->info()->background();
    ASSERT_EQ(QSize(result.width(), result.height()), QSize(200 * k, 160 * k));
    // First row of the background is the picture's top: green at the hole's top,
    // red at its bottom; the frame over everything else.
    const std::array<int, 4> green{0, 255, 0, 255}, red{0, 0, 255, 255}, blue{255, 0, 0, 255};
    // Hole A is 150 high from y = 60, so its picture turns from green to red at y = 135. The
    // samples at y = 64 and y = 205 are far from that line and 4 pixels clear of the frame's edge,
    // which also proves that the picture was not burned upside down.
    EXPECT_EQ(pixel(result, holeA.center().x(), holeA.top() + 4, false), green);
    EXPECT_EQ(pixel(result, holeA.center().x(), holeA.bottom() - 4, false), red);
    EXPECT_EQ(pixel(result, holeB.center().x(), holeB.top() + 4, false), green);
    EXPECT_EQ(pixel(result, 5, 5, false), blue);
    // Read bottom row first, as the foreground is stored. Alpha 0 shows that the pictures went
    // into the background layer and were not left above the frame.
    EXPECT_EQ(pixel(*canvas()->info()->foreground(), holeA.center().x(), holeA.center().y(), true)[3], 0)
        << "the foreground is empty";
    EXPECT_FALSE(canvas()->canUndo()) << "no undo step";
    EXPECT_EQ(main()->imageHelper()->imagePickerMode(), 0);
    EXPECT_EQ(toolbarDepth(), depth);

    QList<QJsonObject> parameters;
    // The list is compared as a whole, so an extra, missing or reordered event fails too. Index 1
    // of the parameters therefore belongs to "CollagePicked".
    EXPECT_EQ(collageEvents(&parameters), (QStringList{"CollageTapped", "CollagePicked", "CollageDone"}));
    ASSERT_EQ(parameters.size(), 3);
    EXPECT_EQ(parameters[1].value("FileName").toString(), QStringLiteral("frame.png"));
}

TEST_F(CollageHelperTest, CancelAfterTheQuestionBringsBackTheDrawingFromBeforeTheMode)
{
    UserSettings::sharedInstance().setCollageHelpShown(true);
    markDrawing(91);
    const int depth = toolbarDepth();
    ASSERT_TRUE(applyOwnFrame(twoHoleFrame()));
    EXPECT_TRUE(alertsWith(text("Text_CollageHelp")).isEmpty()) << "the help only the first time ever";
    ASSERT_TRUE(fill({30, 30}, greenOverRed(60, 50)));

    // The question appears because SetUp() turned the confirmation dialogs on; nothing is restored
    // until it has been answered.
    collage->collageCancel(true);
    inkora::test::runFor(0.5);
    const auto asked = alertsWith(text("Text_CancelLoseChanges"));
    ASSERT_EQ(asked.size(), 1);
    asked[0]->dismissWithClickedButtonIndex(1, false); // Yes
    inkora::test::runFor(1.0);
    // Polling the marker covers the moment without a canvas as well, when it reads -1. Only the
    // old drawing carries 91, so a match proves that it came back with its pixels.
    ASSERT_TRUE(inkora::test::runUntil([&] { return marker() == 91; }, 10));
    EXPECT_FALSE(collage->isActive());
    EXPECT_TRUE(canvas()->burnableViews().empty());
    EXPECT_EQ(main()->imageHelper()->imagePickerMode(), 0);
    EXPECT_EQ(toolbarDepth(), depth);

    QList<QJsonObject> parameters;
    EXPECT_EQ(collageEvents(&parameters), (QStringList{"CollagePicked", "CollageCancel"}));
    EXPECT_EQ(parameters.value(0).value("FileName").toString(), QString()) << "an own picture has no file name";
}

TEST_F(CollageHelperTest, DoneWithoutPicturesOrWithLostPixelsKeepsTheCanvasAndTheMode)
{
    UserSettings::sharedInstance().setCollageHelpShown(true);
    ASSERT_TRUE(applyOwnFrame(twoHoleFrame()));
    DrawableImageView* frameCanvas = canvas();

    // Every picture deleted: the help, not the bare frame as a drawing.
    CollageView* placed = fill({30, 30}, greenOverRed(60, 50));
    ASSERT_TRUE(placed);
    // Takes the view out of the canvas behind the helper's back, the way a deleted picture
    // disappears. runPending() lets the helper learn of it before Done is pressed.
    placed->removeFromSuperview();
    inkora::test::runPending();
    done();
    EXPECT_EQ(alertsWith(text("Text_CollageHelp")).size(), 1);
    EXPECT_TRUE(collage->isActive());
    EXPECT_EQ(canvas(), frameCanvas);
    closeAlerts();

    // The finished pixels cannot be kept (nothing, or too few bytes).
    ASSERT_TRUE(fill({30, 30}, greenOverRed(60, 50)));
    const MutableUIImage& fg = *canvas()->info()->foreground();
    // This constructor copies the bytes, so the comparison after the failed Done is against the
    // old state and not against the same memory.
    const QByteArray before(reinterpret_cast<const char*>(fg.rawData()), qsizetype(fg.length()));
    for (bool shortRead : {false, true}) {
        // Replaces the step that keeps the finished layer. The first round returns no image at
        // all, the second one with half the rows (80 instead of 160), so both a failed copy and a
        // short one are covered.
        collage->keepPixels = [shortRead](const MutableUIImage& layer) -> MutableUIImagePtr {
            if (!shortRead)
                return nullptr;
            return MutableUIImage::create(layer.width(), std::max(1, layer.height() / 2));
        };
        done();
        EXPECT_EQ(alertsWith(text("Error_FileSaveFailed")).size(), 1) << shortRead;
        closeAlerts();
        EXPECT_TRUE(collage->isActive()) << shortRead;
        EXPECT_EQ(canvas(), frameCanvas) << shortRead;
        // The picture must still be a separate view and the foreground the same to the byte: a
        // Done that cannot be completed may not leave a half burned drawing behind.
        EXPECT_EQ(collage->collageViews().size(), 1) << shortRead;
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(fg.rawData()), qsizetype(fg.length())), before)
            << shortRead;
        EXPECT_EQ(main()->imageHelper()->imagePickerMode(), 3) << shortRead;
    }
}

TEST_F(CollageHelperTest, FramesWithoutUsableHolesAreRefusedAndTapsOnSmallHolesOpenNothing)
{
    UserSettings::sharedInstance().setCollageHelpShown(true);
    QImage opaque(120, 120, QImage::Format_ARGB32);
    opaque.fill(Qt::white);
    // 10000 holes of 2 × 2 in a 400 × 400 frame.
    QImage tiny(400, 400, QImage::Format_ARGB32);
    tiny.fill(Qt::white);
    for (int y = 0; y < 400; y += 4)
        for (int x = 0; x < 400; x += 4)
            for (int d = 0; d < 4; ++d)
                tiny.setPixelColor(x + d % 2, y + d / 2, Qt::transparent);
    QImage narrow = opaque.copy();
    for (int y = 10; y < 50; ++y)
        for (int x = 10; x < 25; ++x)
            narrow.setPixelColor(x, y, Qt::transparent); // 15 × 40
    markDrawing(55);
    const int depth = toolbarDepth();
    // After each refusal the marker and the toolbar are as before, so the frame has to be judged
    // before the drawing is replaced. Closing the alert inside the loop keeps the count of 1 valid
    // for the next frame.
    for (const QImage& frame : {opaque, tiny, narrow}) {
        collage->finishDownloadFullSizeImage(platform::Image::fromQImage(frame));
        inkora::test::settleDelivery();
        EXPECT_EQ(alertsWith(text("Text_CollageNoHoles")).size(), 1) << frame.width();
        closeAlerts();
        EXPECT_FALSE(collage->isActive());
        EXPECT_EQ(marker(), 55);
        EXPECT_EQ(toolbarDepth(), depth);
    }
    collage->finishDownloadFullSizeImage(nullptr);
    EXPECT_EQ(alertsWith(text("Error_ImageLoadFailed")).size(), 1);
    closeAlerts();
    EXPECT_EQ(marker(), 55);

    // A frame with one usable hole, the transparent margin along its edges, and a
    // narrow slot: the margin is a hole like any other, the slot opens nothing.
    QImage framed(200, 160, QImage::Format_ARGB32);
    framed.fill(Qt::transparent);
    QPainter(&framed).fillRect(20, 20, 160, 120, Qt::white);
    for (int y = 40; y < 80; ++y)
        for (int x = 40; x < 55; ++x)
            framed.setPixelColor(x, y, Qt::transparent);
    ASSERT_TRUE(applyOwnFrame(framed));
    // The slot covers x from 40 to 54, just 15 wide, so a tap in its middle is refused although
    // the pixel there is transparent.
    EXPECT_FALSE(collage->showImagePickerAtCanvasPoint({45, 50}, nullptr));
    EXPECT_FALSE(collage->showImagePickerAtCanvasPoint({100, 100}, nullptr)) << "opaque";
    EXPECT_FALSE(collage->showImagePickerAtCanvasPoint({-1, 5}, nullptr));
    // A huge picture is shrunk to 1.5 × the hole's longer side.
    CollageView* edge = fill({0, 0}, greenOverRed(1200, 1000));
    ASSERT_TRUE(edge);
    EXPECT_EQ(collage->maskRect(), QRectF(0, 0, 200, 160));
    // The longer side of the hole is 200, so the limit is 300 and a picture of 1200 × 1000 comes
    // down to 300 × 250. The extra half allows for rounding.
    EXPECT_LE(std::max(edge->image()->size().width(), edge->image()->size().height()), 300.0 + 0.5);
    // Tapping the placed picture picks again for its hole; the new one replaces it.
    CollageView* again = fill({2, 2}, greenOverRed(40, 40), edge);
    ASSERT_TRUE(again);
    EXPECT_EQ(collage->collageViews().size(), 1);
    EXPECT_EQ(again->image()->size(), QSizeF(40, 40)) << "a small picture is placed as it is";
}

TEST_F(CollageHelperTest, CanvasTapsGoToTheHolesWhileTheModeRuns)
{
    UserSettings::sharedInstance().setCollageHelpShown(true);
    ASSERT_TRUE(applyOwnFrame(twoHoleFrame()));
    DrawableImageView* c = canvas();
    const double s = c->contentScale() > 0 ? c->contentScale() : 1.0;
    TapInfo tap;
    // (150, 60) is a picture point in hole B. Multiplying by the content scale gives a canvas
    // position, and mapTo() turns that into the main view's coordinates, in which taps are
    // reported.
    tap.location = QPointF(c->mapTo(main()->view(), (QPointF(150, 60) * s).toPoint()));
    main()->tapped(tap);
    EXPECT_EQ(collage->maskRect(), QRectF(kHoleB));
    EXPECT_EQ(collage->mask().size(), kHoleB.size());
}

TEST_F(CollageHelperTest, OnAPhoneThePlacedPictureIsZoomedToWithAMargin)
{
    UserSettings::sharedInstance().setCollageHelpShown(true);
    constexpr int k = 3;
    ASSERT_TRUE(applyOwnFrame(twoHoleFrame(k)));
    auto* scroll = dynamic_cast<ImageScrollView*>(main()->scrollView()->widget());
    ASSERT_TRUE(scroll);
    // Read before any picture is placed, as the value that the zoom has to keep on a pad and
    // exceed on a phone.
    const double fit = scroll->fitScale();
    // A desktop is a pad: the zoom stays.
    const QRect holeB = scaled(kHoleB, k);
    ASSERT_TRUE(fill(holeB.center(), greenOverRed(holeB.width(), holeB.height())));
    EXPECT_DOUBLE_EQ(scroll->zoomScale(), fit);

    // The profile is global to the process, so its change is tied to a scope: the destructor also
    // runs when an ASSERT leaves the test early, and the next test finds a desktop again.
    struct Phone {
        Phone()
        {
            platform::DeviceProfile d = platform::DeviceProfile::desktop();
            d.idiom = platform::DeviceProfile::Idiom::Phone;
            platform::DeviceProfile::setCurrent(d);
        }
        ~Phone() { platform::DeviceProfile::resetToDesktop(); }
    } phone;
    const QRect holeA = scaled(kHoleA, k);
    ASSERT_TRUE(fill(holeA.center(), greenOverRed(holeA.width(), holeA.height())));
    // The hole and 50 around it fill the view.
    const QSizeF area(holeA.width() + 100, holeA.height() + 100);
    // The smaller ratio decides, so the area fits in both directions. Hole A is 180 × 150 and the
    // area 280 × 250: a view of 840 × 700 would give min(3.0, 2.8) = 2.8, which is then held
    // within the scroll view's limits.
    const double expected = std::clamp(std::min(scroll->width() / area.width(), scroll->height() / area.height()),
                                       scroll->minimumZoomScale(), scroll->maximumZoomScale());
    EXPECT_NEAR(scroll->zoomScale(), expected, 1e-6);
    EXPECT_GT(scroll->zoomScale(), fit);
}

TEST_F(CollageHelperTest, OfflineTheShippedFramesOpenAndTheirHolesTakePictures)
{
    // A first start without any network or package server: the frames shipped
    // with the program list, open as a drawing and take pictures into their holes.
    QDir(HttpRequest::cacheFolder()).removeRecursively();
    platform::Reachability::sharedInstance().setStatusOverride(platform::Reachability::Status::NotReachable);
    collage->startCollage();
    EXPECT_TRUE(alertsWith(text("Text_InternetRequired")).isEmpty());
    ASSERT_TRUE(collage->isListOpen());
    auto list = collage->collageVC();
    ASSERT_TRUE(inkora::test::runUntil([&] { return list->loaded(); }, 20));
    inkora::test::runPending();
    const PackageImageList frames = list->imagesOfCategory(QStringLiteral("Classic"));
    ASSERT_GE(frames.size(), 2);
    EXPECT_FALSE(list->imagesOfCategory(QStringLiteral("Shapes")).isEmpty()) << "tintable frames too";
    list->imageChangedBlock(frames[0], 0);
    ASSERT_TRUE(inkora::test::runUntil([&] { return !collage->fullImageRequest(); }, 20));
    inkora::test::runFor(0.5);
    EXPECT_EQ(platform::AlertView::visibleAlerts().size(), 0u);
    ASSERT_TRUE(inkora::test::finishImageEditor());
    ASSERT_TRUE(inkora::test::runUntil([&] { return collage->isActive(); }, 10));
    // SetUp() marked the help as not yet shown, so entering the mode raises it here.
    closeAlerts();

    // The first frame has two holes side by side; the left one takes a picture.
    const MutableUIImage& bg = *canvas()->info()->background();
    // A quarter of the width and half the height is inside the left hole; three quarters of the
    // width, used at the end, is the matching point in the right one, which is left empty on
    // purpose.
    const QPoint left(bg.width() / 4, bg.height() / 2);
    EXPECT_EQ(pixel(bg, left.x(), left.y(), false)[3], 0) << "a hole";
    EXPECT_EQ(pixel(bg, 4, 4, false)[3], 255) << "the board";
    ASSERT_TRUE(fill(left, greenOverRed(400, 600)));
    EXPECT_GT(collage->maskRect().width(), bg.width() / 3.0);
    done();
    ASSERT_TRUE(inkora::test::runUntil([&] { return canvas() && canvas()->burnableViews().empty(); }, 10));
    const MutableUIImage& result = *canvas()->info()->background();
    EXPECT_EQ(pixel(result, left.x(), left.y(), false)[3], 255) << "the picture is burned into the hole";
    EXPECT_EQ(pixel(result, result.width() * 3 / 4, result.height() / 2, false)[3], 0) << "the other hole stays empty";
}

// The own-picture path in the real screens: the source picker over the frames
// list, a picture chosen, the editor, the mode.
class CollageOwnPictureTest : public CollageHelperTest {
protected:
    // Brings the program to the state in which an own picture can be chosen: list open, loaded and
    // visible, with no popup over it. The later checks on popups and overlay layers start from
    // there.
    void openList()
    {
        // A member rather than a local, because the list goes on using the server after this
        // function has returned.
        server = std::make_unique<PackageServer>();
        ApplicationServer::setWebRoot(server->webRoot());
        // One frame listed: the list loads without an error alert over it.
        server->setList(CollageHelper::collagePackageId().toStdString(),
                        {200, R"([{"FileName":"frame.png","ThumbnailFileName":"t.png","Category":"Plain"}])", {}});
        server->setFile("t.png", {200, pngOf(twoHoleFrame().scaled(40, 32)), {}});
        collage->startCollage();
        ASSERT_TRUE(collage->isListOpen());
        list = collage->collageVC();
        ASSERT_TRUE(inkora::test::runUntil([&] { return list->loaded(); }, 20));
        inkora::test::runFor(0.5);
        ASSERT_TRUE(list->view()->isVisible());
        ASSERT_FALSE(PopupManager::sharedInstance().isPopupVisible());
    }
    // The newest image editor panel, or null.
    static bool editorShown()
    {
        // Any overlay panel counts, wherever it is in the stack, if it is a navigation controller
        // whose first view controller is the image editor. The result is a plain yes or no, made
        // to be polled.
        for (const auto& panel : OverlayController::sharedInstance().overlayViewVCs())
            if (auto* nav = dynamic_cast<platform::NavigationController*>(panel.get()))
                if (!nav->viewControllers().isEmpty() &&
                    std::dynamic_pointer_cast<ImageEditorViewController>(nav->viewControllers().first()))
                    return true;
        return false;
    }
    // Both members live until the test object is destroyed, after TearDown(), so the server still
    // answers while the program is being closed.
    std::unique_ptr<PackageServer> server;
    std::shared_ptr<PackageImageListViewController> list;
};

TEST_F(CollageOwnPictureTest, TheFramesListClosesBeforeTheEditorOpensOnTheChosenPicture)
{
    UserSettings::sharedInstance().setCollageHelpShown(true);
    openList();
    // Starts the pick of an own picture, which leaves the image helper waiting. The next picture
    // that reaches showImageEditorForImage() is then taken as a collage frame; the test below
    // shows the same call without a pending pick.
    collage->customImageTapped();
    inkora::test::runFor(0.5);
    // A source hands its picture on the way every source does.
    main()->imageHelper()->showImageEditorForImage(platform::Image::fromQImage(twoHoleFrame(3)), 8, QString());
    inkora::test::settleDelivery();
    PopupManager::sharedInstance().dismissPopupsAnimated(false);
    ASSERT_TRUE(inkora::test::runUntil([] { return editorShown(); }, 10));
    EXPECT_FALSE(collage->isListOpen());
    EXPECT_FALSE(list->view()->isVisible()) << "the editor opens on the drawing screen, not over the list";
    ASSERT_TRUE(inkora::test::finishImageEditor());
    ASSERT_TRUE(inkora::test::runUntil([&] { return collage->isActive(); }, 10));
    EXPECT_EQ(main()->imageHelper()->imagePickerMode(), 3);
    EXPECT_EQ(QSize(canvas()->info()->background()->width(), canvas()->info()->background()->height()),
              QSize(600, 480));
}

TEST_F(CollageOwnPictureTest, ASourcePickerClosedWithoutASourceDropsThePick)
{
    openList();
    QWidget* host = delegate->window()->host();
    struct Case {
        const char* how;
        std::function<void()> close;
    };
    const Case cases[] = {
        {"a click outside it",
         [&] {
             // A point 4 pixels in from the lower left corner of the window. childAt() finds the
             // widget that a real click there would hit, and mapFrom() puts the point into that
             // widget's coordinates.
             const QPoint p(4, host->height() - 4);
             QWidget* target = host->childAt(p);
             ASSERT_TRUE(target);
             QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(host, p));
         }},
        {"Escape",
         [&] {
             // Keys go to the widget with the focus, but there may be none, in which case the
             // window's host gets the key.
             QWidget* focus = QApplication::focusWidget();
             QTest::keyClick(focus ? focus : host, Qt::Key_Escape);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        platform::Window* window = delegate->window();
        // The picker adds a layer of its own. With the earlier layers noted, the wait below can
        // tell the new one from a layer that was already there.
        const QList<platform::OverlayLayer*> before = window->overlays();
        collage->customImageTapped();
        // A person answers the picker once it is on screen: under load its layer
        // can come later than half a second.
        ASSERT_TRUE(inkora::test::runUntil(
            [&] {
                const QList<platform::OverlayLayer*> now = window->overlays();
                return !now.isEmpty() && !before.contains(now.last()) && now.last()->isVisible();
            },
            10));
        inkora::test::runFor(0.3);
        // A mode other than 0 says that a pick is pending. This is checked before closing, so that
        // the 0 afterwards is a change and not the state it had all along.
        ASSERT_NE(main()->imageHelper()->imagePickerMode(), 0);
        ASSERT_TRUE(PopupManager::sharedInstance().isPopupVisible());
        c.close();
        // The picker closes with a fade; the pick is dropped when it is gone.
        inkora::test::runUntil(
            [&] {
                return !PopupManager::sharedInstance().isPopupVisible() &&
                       main()->imageHelper()->imagePickerMode() == 0;
            },
            10);
        EXPECT_FALSE(PopupManager::sharedInstance().isPopupVisible());
        EXPECT_EQ(main()->imageHelper()->imagePickerMode(), 0);
        // The block has to go together with the mode: if it stayed, the next picture from any
        // source would still be handed to the collage.
        EXPECT_FALSE(main()->imageHelper()->imagePickerBlock());
        EXPECT_TRUE(collage->isListOpen()) << "the frames list stays for another choice";
    }
    // The next picture (a paste, say) is a new drawing, not a collage frame.
    main()->imageHelper()->showImageEditorForImage(platform::Image::fromQImage(twoHoleFrame()), 8, QString());
    inkora::test::settleDelivery();
    ASSERT_TRUE(inkora::test::finishImageEditor());
    inkora::test::runFor(0.5);
    EXPECT_FALSE(collage->isActive());
    EXPECT_EQ(main()->imageHelper()->imagePickerMode(), 0);
}
