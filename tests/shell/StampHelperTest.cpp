/*
 * Drives the stamp mode through its list panel, picker grid and canvas, and checks what reaches
 * the drawing, the toolbar, the alerts and the event log. The fixture points package requests at a
 * local server and sets the preferences before it launches the app, then keeps raw pointers to the
 * stamp helper and the canvas for the test bodies. A pick opens a category, taps a cell and polls
 * until the stamp count has risen and the fetch request is gone; Done or Cancel then ends the
 * mode. Fetches finish while the event loop runs, so results must be awaited before they are
 * checked. The cache folder and the stored settings are shared state that several tests change on
 * purpose.
 */
#include "ShellTestSupport.h"

#include "canvas/DrawUndoManager.h"
#include "canvas/DrawableImageView.h"
#include "canvas/DrawingInfo.h"
#include "base/MutableUIImage.h"
#include "effects/ImageRotateScaleMoveView.h"
#include "effects/StampOverlay.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Strings.h"
#include "platform/uikit/AlertView.h"
#include "base/Analytics.h"
#include "settings/UserSettings.h"
#include "shell/MainViewController.h"
#include "ui/RootViewController.h"
#include "shell/helpers/DrawHelper.h"
#include "shell/helpers/StampHelper.h"
#include "shell/helpers/ToolHelper.h"
#include "platform/net/Reachability.h"
#include "services/ApplicationServer.h"
#include "services/HttpRequest.h"
#include "sources/PackageImageListViewController.h"
#include "sources/PackageImagePickerViewController.h"
#include "sources/PackageServer.h"
#include "sources/ShippedPackages.h"
#include "ui/UIToolbarWrapper.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <array>

using namespace inkora;
using inkora::test::ShellTest;

namespace {

// Copies the whole foreground buffer, row padding included. Because the bytes are copied, a
// snapshot taken before drawing stays unchanged and can be compared with a later one to prove that
// an undo restored everything.
QByteArray foregroundBytes(DrawableImageView* canvas)
{
    const auto& fg = canvas->info()->foreground();
    return QByteArray(reinterpret_cast<const char*>(fg->rawData()), qsizetype(fg->bytesPerRow() * fg->height()));
}

// The foreground's pixel at a canvas point (rows stored bottom-up), as B, G, R, A.
std::array<int, 4> pixelAt(DrawableImageView* canvas, QPointF p)
{
    const auto& fg = canvas->info()->foreground();
    // Flips y because the caller's points count from the top: in a drawing 100 pixels high, y = 10
    // reads stored row 100 - 1 - 10 = 89. Fractions are cut off, and the point must lie inside the
    // drawing, as nothing here checks the range.
    const int x = int(p.x()), y = int(fg->height()) - 1 - int(p.y());
    const std::uint8_t* px = fg->rawData() + std::size_t(y) * fg->bytesPerRow() + std::size_t(x) * 4;
    return {px[0], px[1], px[2], px[3]};
}

// Every event written so far: name and parameters.
QList<std::pair<QString, QJsonObject>> events()
{
    QList<std::pair<QString, QJsonObject>> out;
    QFile f(Analytics::filePath());
    // A log that cannot be opened counts as having no events, so a test may take its starting
    // count before anything has been written.
    if (!f.open(QIODevice::ReadOnly))
        return out;
    // The log holds one JSON object per line. The empty piece after the last newline parses to an
    // empty object and is dropped, so positions in the result count events, not lines.
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (!o.isEmpty())
            out.append({o.value("event").toString(), o.value("parameters").toObject()});
    }
    return out;
}

// Takes the length of events() recorded earlier as its start and keeps the log's order. The filter
// leaves out events of other parts of the app; the download cancel has to be named because it
// lacks the "Stamp" prefix.
QStringList eventNamesSince(int from)
{
    QStringList out;
    const auto all = events();
    for (int i = from; i < all.size(); ++i)
        if (all[i].first.startsWith("Stamp") || all[i].first == "CollageImageDownloadCancel")
            out << all[i].first;
    return out;
}

// Compares with the localized text of the key, so the checks hold in whatever language the test
// runs.
QList<platform::AlertView*> alertsWith(const char* key)
{
    QList<platform::AlertView*> out;
    for (auto* a : platform::AlertView::visibleAlerts())
        if (a->message() == platform::localized(QString::fromLatin1(key)))
            out << a;
    return out;
}

// The error alerts showing (other messages, such as a first start's welcome, aside).
std::size_t errorAlerts()
{
    std::size_t n = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    for (auto* a : platform::AlertView::visibleAlerts())
        n += a->title() == platform::localized(QStringLiteral("Error"));
    return n;
}

QStringList alertTexts()
{
    QStringList out;
    for (auto* a : platform::AlertView::visibleAlerts())
        out << a->message();
    return out;
}

// Answers with button 0, which is "No" in the cancel question, so clearing the screen this way
// does not confirm a pending cancel.
void dismissAll()
{
    for (auto* a : platform::AlertView::visibleAlerts())
        a->dismissWithClickedButtonIndex(0, false);
}

QString cachedPath(const QString& name)
{
    return HttpRequest::permanentCachePathForFile(name);
}

QByteArray shippedFile(const QString& name)
{
    QFile f(ShippedPackages::folderFor(StampHelper::stampPackageId()) + QLatin1Char('/') + name);
    // A missing file gives an empty array instead of a failure; a test that depends on the bytes
    // has to check for that itself.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The local server is a member, so it exists before SetUp hands out its address and outlives
// TearDown. The two pointers belong to the launched app and are valid only between launch() and
// the base class's TearDown.
class StampHelperTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        inkora::test::useVirtualClock();
        // Every package request goes to a loopback server, which knows nothing
        // unless a test tells it: the shipped stamps come from the cache.
        ApplicationServer::setWebRoot(server.webRoot());
        Analytics::startWithAppId(QStringLiteral("test"));
        // These settings persist, so they are put to known values before launch: no remembered
        // stamp, and confirmation questions on. Tests that want other values set them afterwards.
        UserSettings::sharedInstance().setSelectedStampIndex(0);
        UserSettings::sharedInstance().setShowConfirmationDialogs(true);
        launch();
        ASSERT_NE(main(), nullptr);
        stamps = main()->stampHelper();
        canvas = main()->drawHelper()->drawableImage();
        ASSERT_NE(canvas, nullptr);
    }
    void TearDown() override
    {
        dismissAll();
        // The override sits in a shared object and would otherwise leave the following tests
        // offline too.
        platform::Reachability::sharedInstance().clearStatusOverride();
        // The next test starts from the shipped list again.
        QFile::remove(PackageImagesRequest::downloadPathForProductId(StampHelper::stampPackageId()));
        ShellTest::TearDown();
    }
    // An ASSERT in here leaves only this helper, not the calling test. The list is loaded
    // asynchronously, so the rows can be read only after the wait; the extra half second lets the
    // panel settle.
    void start()
    {
        stamps->startStamp();
        ASSERT_TRUE(stamps->isRunning());
        ASSERT_TRUE(inkora::test::runUntil([&] { return stamps->stampVC()->loaded(); }))
            << "the list loads when the panel appears";
        inkora::test::runFor(0.5);
    }
    QStringList categories() const
    {
        QStringList out;
        for (const auto& row : stamps->stampVC()->items())
            out << row.text();
        return out;
    }
    // Opens the category row `row` and waits for its grid's start highlight.
    std::shared_ptr<PackageImagePickerViewController> open(int row)
    {
        auto list = stamps->stampVC();
        list->setSelectedIndex(row);
        list->showPickerViewController();
        auto picker = list->pickerVC();
        // The highlight is set some time after the grid is shown, and a tap before that could mix
        // with it. Null covers both a list that made no picker and a highlight that never came.
        if (!picker || !inkora::test::runUntil([&] { return picker->currentView() != nullptr; }))
            return nullptr;
        return picker;
    }
    QPointF cellCentre(PackageImagePickerViewController& picker, int index)
    {
        // Converting to QRectF first gives the true centre: a cell of 50 by 50 at the origin
        // yields (25, 25), where the integer rectangle would round down to (24, 24).
        return QRectF(picker.imagePicker()->pickerViews().at(index)->geometry()).center();
    }
    // Taps entry `index` of the category row `row` in the list's grid.
    bool pick(int row, int index)
    {
        auto picker = open(row);
        if (!picker || index >= picker->images.size())
            return false;
        const int before = stamps->stampCount();
        // A request at this point would mean that the start highlight was taken for a tap. The
        // check has to come before the real tap, which creates a request of its own.
        if (stamps->fullStampRequest())
            return false; // opening a category reports no change
        // Both conditions are needed: the count shows that the overlay was placed, and the cleared
        // request shows that the helper will accept the next pick.
        picker->imagePicker()->tapped(cellCentre(*picker, index));
        // The picture is read on a worker thread.
        return inkora::test::runUntil([&] { return stamps->stampCount() == before + 1 && !stamps->fullStampRequest(); });
    }
    // Burning the stamps goes through the undo manager, which may still be working when the mode
    // has closed. Pixels and canUndo() are therefore read only once it is idle.
    void done()
    {
        stamps->stampDone();
        inkora::test::runFor(0.5);
        canvas->drawUndoManager()->waitUntilIdle();
    }
    inkora::test::PackageServer server;
    StampHelper* stamps = nullptr;
    DrawableImageView* canvas = nullptr;
};

} // namespace

TEST_F(StampHelperTest, ThreeStampsBurnAsOneUndoStepAndEveryEventIsLogged)
{
    const int logged = int(events().size());
    UIToolbarWrapper* toolbar = main()->toolHelper()->toolbar();
    const int depth = int(toolbar->itemHistory().size());
    // Taken before the mode starts, as the reference that the single undo must restore byte for
    // byte.
    const QByteArray before = foregroundBytes(canvas);
    start();
    EXPECT_EQ(stamps->stampVC()->title(), platform::localized(QStringLiteral("Title_Stamps")));
    EXPECT_TRUE(main()->rootViewController()->sideViewControllerShowing());
    EXPECT_EQ(categories(), (QStringList{"Shapes", "Nature", "Speech"}));
    // Starting the mode pushes one set of items on the toolbar's history; the depth is compared
    // again after Done to show that the set was taken off.
    ASSERT_EQ(int(toolbar->itemHistory().size()), depth + 1);
    EXPECT_EQ(toolbar->itemHistory().last().size(), 5);
    EXPECT_EQ(stamps->toolbarItems(), toolbar->itemHistory().last());

    ASSERT_TRUE(pick(0, 0)); // star
    ASSERT_TRUE(pick(1, 1)); // flower
    ASSERT_TRUE(pick(0, 1)); // heart
    // The last pick, the heart, was entry 1 of its category, and that index is what the settings
    // remember.
    EXPECT_EQ(UserSettings::sharedInstance().selectedStampIndex(), 1);
    // Holds the overlays in the order they were picked, which the code below relies on: 0 is the
    // star, 1 the flower and 2 the heart.
    auto views = canvas->burnableViews();
    ASSERT_EQ(views.size(), 3u);
    // Each pops in from nothing; under load the pop-in can still be running here.
    inkora::test::runUntil(
        [&] {
            for (auto* v : views)
                if (v->geometry().width() <= 50 || v->geometry().height() <= 50)
                    return false;
            return true;
        },
        10);
    // Each stamp gets the default box at the fit zoom, centred in the drawing.
    const QSizeF drawing = canvas->info()->foreground() ? QSizeF(canvas->info()->foreground()->width(),
                                                                 canvas->info()->foreground()->height())
                                                         : QSizeF();
    for (auto* v : views) {
        auto* s = qobject_cast<StampOverlay*>(v);
        ASSERT_NE(s, nullptr);
        // The scale is the inverse of the fit zoom, so the two cancel on screen: at a fit zoom of
        // 0.5 the overlay is scaled by 2 and appears at its plain size.
        EXPECT_DOUBLE_EQ(s->uiScale(), 1.0 / stamps->fitScale());
        // Written as a converted float on purpose: 0.1f widened to double is about 0.1000000015,
        // which this near-exact comparison would not accept as equal to 0.1.
        EXPECT_DOUBLE_EQ(s->minScale(), double(0.1f));
        EXPECT_DOUBLE_EQ(s->maxScale(), 5.0);
        EXPECT_NEAR(s->center().x(), drawing.width() / 2, 1.0);
        EXPECT_NEAR(s->center().y(), drawing.height() / 2, 1.0);
        // The placed overlay shows with a visible frame.
        EXPECT_GT(s->geometry().width(), 50);
        EXPECT_GT(s->geometry().height(), 50);
    }
    // Restyle before Done: the star moves to the upper left, the heart is moved
    // away to the right and tilted; the flower stays in the middle.
    const QPointF star(drawing.width() / 4, drawing.height() / 4);
    // The overlays start on top of each other in the centre. Moving two of them apart gives each
    // stamp a spot where its own colour can be sampled, and shows that later edits reach the burnt
    // result.
    views[0]->setCenter(star);
    views[2]->setCenter(QPointF(drawing.width() * 0.75, drawing.height() / 2));
    views[2]->setRotationZ(0.4);

    done();
    EXPECT_FALSE(stamps->isRunning() && stamps->toolbarItems().size());
    inkora::test::runFor(0.5);
    EXPECT_FALSE(stamps->isRunning());
    EXPECT_TRUE(canvas->burnableViews().empty());
    EXPECT_EQ(int(toolbar->itemHistory().size()), depth);
    // Samples ten points below the star's centre. In the B, G, R, A order, index 3 is opacity, 2
    // is red and 0 is blue, so a yellow pixel has a high 2 and a low 0.
    const auto starPx = pixelAt(canvas, star + QPointF(0, 10));
    EXPECT_GT(starPx[3], 200);
    EXPECT_GT(starPx[2], 200) << "yellow star: red high";
    EXPECT_LT(starPx[0], 120) << "yellow star: blue low";
    const auto flowerPx = pixelAt(canvas, QPointF(drawing.width() / 2, drawing.height() / 2));
    EXPECT_GT(flowerPx[3], 200);
    EXPECT_GT(flowerPx[2], 200);
    EXPECT_GT(flowerPx[1], 150) << "yellow flower centre";
    EXPECT_GT(pixelAt(canvas, QPointF(drawing.width() * 0.75, drawing.height() / 2))[2], 150) << "red heart";

    EXPECT_TRUE(canvas->canUndo());
    canvas->undo();
    canvas->drawUndoManager()->waitUntilIdle();
    EXPECT_EQ(foregroundBytes(canvas), before) << "one undo removes all three";
    // With nothing left to undo after one step, the three stamps cannot have been recorded
    // separately.
    EXPECT_FALSE(canvas->canUndo());

    EXPECT_EQ(eventNamesSince(logged), (QStringList{"StampInsert", "StampInsert", "StampInsert", "StampDone"}));
    const auto all = events();
    QStringList files;
    for (int i = logged; i < all.size(); ++i)
        if (all[i].first == "StampInsert")
            files << all[i].second.value("FileName").toString();
    // The names follow the order of the picks, not the order of the categories.
    EXPECT_EQ(files, (QStringList{"star.png", "flower.png", "heart.png"}));
}

TEST_F(StampHelperTest, DoneWithoutStampsExplainsAndCancelAsksFirst)
{
    const int logged = int(events().size());
    const QByteArray before = foregroundBytes(canvas);
    start();
    // An overlay another mode left behind does not count as a stamp.
    auto* other = new ImageRotateScaleMoveView;
    QImage img(40, 40, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::blue);
    other->setImage(platform::Image::fromQImage(img));
    canvas->addBurnableView(other);
    stamps->stampDone();
    inkora::test::runFor(0.3);
    EXPECT_EQ(alertsWith("Text_HowToAddAStamp").size(), 1);
    EXPECT_TRUE(stamps->isRunning());
    dismissAll();

    ASSERT_TRUE(pick(2, 0));
    stamps->toggle();
    stamps->stampCancel();
    auto alerts = alertsWith("Text_CancelLoseChanges");
    ASSERT_EQ(alerts.size(), 1);
    alerts.first()->dismissWithClickedButtonIndex(0, false); // "No"
    inkora::test::runFor(0.3);
    EXPECT_TRUE(stamps->isRunning());
    // The blue overlay and the one stamp: answering "No" must leave both in place.
    EXPECT_EQ(canvas->burnableViews().size(), 2u);
    stamps->stampCancel();
    alerts = alertsWith("Text_CancelLoseChanges");
    ASSERT_EQ(alerts.size(), 1);
    alerts.first()->dismissWithClickedButtonIndex(1, false); // "Yes"
    inkora::test::runFor(0.5);
    EXPECT_FALSE(stamps->isRunning());
    EXPECT_TRUE(canvas->burnableViews().empty()) << "stamps and the other overlay discarded";
    EXPECT_FALSE(canvas->canUndo());
    // Discarding leaves neither a changed pixel nor an undo step, unlike Done, which burns the
    // overlays.
    EXPECT_EQ(foregroundBytes(canvas), before);

    // Without confirmations Cancel asks nothing.
    UserSettings::sharedInstance().setShowConfirmationDialogs(false);
    start();
    ASSERT_TRUE(pick(0, 2));
    stamps->stampCancel();
    EXPECT_TRUE(alertsWith("Text_CancelLoseChanges").isEmpty());
    inkora::test::runFor(0.5);
    EXPECT_FALSE(stamps->isRunning());
    EXPECT_TRUE(canvas->burnableViews().empty());
    // Neither the refused Done nor the cancel answered with "No" appears here. A StampCancel is
    // logged only when the mode is really left, once for each of the two sessions.
    EXPECT_EQ(eventNamesSince(logged),
              (QStringList{"StampInsert", "StampToggle", "StampCancel", "StampInsert", "StampCancel"}));
}

TEST_F(StampHelperTest, OnePickAtATimeAndAPickAfterTheEndAddsNothing)
{
    start();
    auto picker = open(0);
    ASSERT_NE(picker, nullptr);
    const PackageImagePtr first = picker->images[0], second = picker->images[1];
    EXPECT_TRUE(stamps->pickStamp(first));
    // Keeps the running request alive, so the later pointer comparison proves that the refused
    // pick did not replace it with a new one.
    const auto running = stamps->fullStampRequest();
    ASSERT_NE(running, nullptr);
    EXPECT_FALSE(stamps->pickStamp(second)) << "refused while the first is fetched";
    EXPECT_EQ(stamps->fullStampRequest(), running);
    EXPECT_TRUE(inkora::test::runUntil([&] { return !stamps->fullStampRequest(); }));
    ASSERT_EQ(stamps->stampCount(), 1);
    // A double tap is a pick flagged as such: it adds nothing.
    picker->imagePicker()->doubleTappedAt(cellCentre(*picker, 1));
    // Adding nothing cannot be polled for, so the test waits a fixed time in which a wrongly
    // accepted pick would have shown up.
    inkora::test::runFor(0.7);
    EXPECT_EQ(stamps->stampCount(), 1);
    EXPECT_EQ(stamps->fullStampRequest(), nullptr);

    // Cancelled from the HUD: no overlay, no error shown. The full picture comes
    // from the server this time, slowly, so the cancel lands while it downloads.
    QFile::remove(cachedPath(second->fileName));
    server.setFile(second->fileName.toStdString(), {200, shippedFile(second->fileName).toStdString(), {}, 400});
    const int logged = int(events().size());
    EXPECT_TRUE(stamps->pickStamp(second));
    // Called with no event loop turn after the pick, so the download cannot have delivered its
    // picture yet.
    stamps->cancelHudTapped();
    EXPECT_TRUE(inkora::test::runUntil([&] { return !stamps->fullStampRequest(); }));
    EXPECT_EQ(stamps->stampCount(), 1);
    EXPECT_EQ(errorAlerts(), 0u) << "a cancellation is not an error to show";
    // StampInsert is logged although no overlay appears, so it marks an accepted pick and not a
    // placed stamp.
    EXPECT_EQ(eventNamesSince(logged), (QStringList{"StampInsert", "CollageImageDownloadCancel"}));

    // Fetched from the loopback server into the cache and placed.
    QFile::remove(cachedPath(second->fileName));
    EXPECT_TRUE(stamps->pickStamp(second));
    EXPECT_TRUE(inkora::test::runUntil([&] { return !stamps->fullStampRequest(); }));
    EXPECT_EQ(stamps->stampCount(), 2);
    EXPECT_TRUE(QFile::exists(cachedPath(second->fileName)));

    // A fetch still running when the mode ends places nothing afterwards.
    QFile::remove(cachedPath(second->fileName));
    EXPECT_TRUE(stamps->pickStamp(second));
    // With the question switched off, the cancel takes effect at once, while the download is still
    // under way.
    UserSettings::sharedInstance().setShowConfirmationDialogs(false);
    stamps->stampCancel();
    // The condition never becomes true, so the wait runs its full time and a late picture has the
    // chance to arrive.
    inkora::test::runUntil([] { return false; }, 1.0);
    inkora::test::runFor(1.0);
    EXPECT_FALSE(stamps->isRunning());
    EXPECT_TRUE(canvas->burnableViews().empty());
}

TEST_F(StampHelperTest, OfflineTheShippedStampsComeFromTheCache)
{
    // A first start without any network: the shipped package is in the cache.
    QDir(HttpRequest::cacheFolder()).removeRecursively();
    platform::Reachability::sharedInstance().setStatusOverride(platform::Reachability::Status::NotReachable);
    start();
    EXPECT_TRUE(alertsWith("Text_InternetRequired").isEmpty());
    EXPECT_EQ(categories(), (QStringList{"Shapes", "Nature", "Speech"}));
    for (const auto& row : stamps->stampVC()->items())
        EXPECT_TRUE(row.image()) << "row thumbnails from the cache too";
    ASSERT_TRUE(pick(0, 0));
    // A stamp whose picture is not in the cache fails with the request's error.
    auto picker = open(1);
    ASSERT_NE(picker, nullptr);
    // Removed after the grid has opened, so the shipped copy has already been installed and, with
    // the network off, this one picture has no source left.
    QFile::remove(cachedPath(picker->images[2]->fileName));
    picker->imagePicker()->tapped(cellCentre(*picker, 2));
    EXPECT_TRUE(inkora::test::runUntil([&] { return !stamps->fullStampRequest(); }));
    EXPECT_EQ(stamps->stampCount(), 1);
    EXPECT_EQ(errorAlerts(), 1u) << alertTexts().join(" | ").toStdString();
    dismissAll();
    done();
    inkora::test::runFor(0.5);
    EXPECT_FALSE(stamps->isRunning());
    EXPECT_TRUE(canvas->canUndo());
    // The shipped copy is put back where the cache lost it; one already there stays.
    QFile list(PackageImagesRequest::downloadPathForProductId(StampHelper::stampPackageId()));
    // Overwrites the cached list with a single made-up category. If installing replaced existing
    // files, the real categories would return; if it stopped at the first existing file, the
    // removed picture might stay missing.
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write(R"([{"FileName":"star.png","Category":"Only"}])");
    list.close();
    EXPECT_TRUE(ShippedPackages::installIntoCache(StampHelper::stampPackageId()));
    EXPECT_TRUE(QFile::exists(cachedPath(picker->images[2]->fileName)));
    start();
    EXPECT_EQ(categories(), (QStringList{"Only"}));
}

// Builds a PNG whose header claims `w` × `h` (the pixel data stays that of 1 × 1).
QByteArray pngClaiming(quint32 w, quint32 h)
{
    QImage one(1, 1, QImage::Format_ARGB32);
    one.fill(Qt::red);
    QByteArray png;
    QBuffer b(&png);
    b.open(QIODevice::WriteOnly);
    one.save(&b, "PNG");
    // Writes a number with its highest byte first, as PNG requires: 200000 is 0x00030D40 and
    // becomes the bytes 00 03 0D 40.
    auto put = [&png](int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            png[at + i] = char((v >> (24 - 8 * i)) & 0xff);
    };
    // Eight signature bytes, four length bytes and four type bytes come before the header data,
    // which puts the width at 16 and the height at 20.
    put(16, w);
    put(20, h);
    quint32 crc = 0xffffffffu; // over the chunk type and data of IHDR
    // The checksum covers 17 bytes, the four type bytes at 12 to 15 and the 13 data bytes at 16 to
    // 28, and is stored right behind them at 29. It must match the new sizes, or a decoder could
    // reject the file for its checksum before looking at the size.
    for (int i = 12; i < 29; ++i) {
        crc ^= quint8(png[i]);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    put(29, ~crc);
    return png;
}

TEST_F(StampHelperTest, BadStampsAndBadSettingsAddNoOverlay)
{
    // A cached list with hostile entries and damaged stamps: the package layer
    // drops the names that leave the cache; every damaged picture is an error.
    const QByteArray png = shippedFile("star.png");
    ASSERT_FALSE(png.isEmpty());
    const QByteArray hostile = R"([1, "x", {"FileName": "/etc/passwd", "Category": "Bad"},
        {"FileName": "../../x.png", "Category": "Bad"}, {"FileName": "cut.png", "Category": "Bad"},
        {"FileName": "text.png", "Category": "Bad"}, {"FileName": "missing.png", "Category": "Bad"},
        {"FileName": "huge.png", "Category": "Bad"}, {"FileName": 7, "Category": "Bad"}])";
    {
        // A QSaveFile replaces the old list only on commit(), and the inner block ends its life
        // before the list is read.
        QSaveFile list(PackageImagesRequest::downloadPathForProductId(StampHelper::stampPackageId()));
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        list.write(hostile);
        ASSERT_TRUE(list.commit());
    }
    server.setFile("cut.png", {200, png.left(png.size() / 3).toStdString(), {}});
    server.setFile("text.png", {200, "hello", {}});
    server.setFile("huge.png", {200, pngClaiming(200000, 200000).toStdString(), {}});
    // Copies left in the cache would be used instead of the server's answers. The server is given
    // no missing.png, so that one fails as an unknown file.
    for (const char* name : {"cut.png", "text.png", "missing.png", "huge.png"})
        QFile::remove(cachedPath(QString::fromLatin1(name)));

    // Bad stored index: the list opens at the start.
    UserSettings::sharedInstance().setSelectedStampIndex(-7);
    start();
    EXPECT_EQ(stamps->stampVC()->startIndex, 0);
    EXPECT_EQ(categories(), (QStringList{"Bad"}));
    auto picker = open(0);
    ASSERT_NE(picker, nullptr);
    // The list has nine elements. The number 1 and the string "x" are no objects and vanish; the
    // seven objects keep their cells even when their name is unusable.
    ASSERT_EQ(picker->images.size(), 7);
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        picker->imagePicker()->tapped(cellCentre(*picker, i));
        EXPECT_TRUE(inkora::test::runUntil([&] { return !stamps->fullStampRequest(); }));
        inkora::test::runFor(0.3);
        EXPECT_EQ(stamps->stampCount(), 0);
        // Exactly one alert per tap. The dismissal at the end of each round makes the next round
        // count from zero.
        EXPECT_EQ(errorAlerts(), 1u)
            << "the error is shown: " << alertTexts().join(" | ").toStdString();
        dismissAll();
    }
    for (const char* name : {"cut.png", "text.png", "huge.png"})
        EXPECT_FALSE(QFile::exists(cachedPath(QString::fromLatin1(name)))) << name << ": a damaged file is not kept";
    UserSettings::sharedInstance().setShowConfirmationDialogs(false);
    stamps->stampCancel();
    inkora::test::runFor(0.5);

    // A huge stored index: the grid opens at its last stamp, and nothing is added.
    QFile::remove(PackageImagesRequest::downloadPathForProductId(StampHelper::stampPackageId()));
    UserSettings::sharedInstance().setSelectedStampIndex(1000000);
    start();
    picker = open(0);
    ASSERT_NE(picker, nullptr);
    // The stored index is limited to the last entry: in a category of three, 1000000 becomes 2.
    EXPECT_EQ(picker->startIndex, int(picker->images.size()) - 1);
    EXPECT_EQ(picker->imagePicker()->highlightedViewIndex(), int(picker->images.size()) - 1);
    // Gives the highlight time to act, since highlighting a cell must not count as picking it.
    inkora::test::runFor(0.7);
    EXPECT_EQ(stamps->stampCount(), 0);
}
