#include "ShellTestSupport.h"

#include "canvas/DrawUndoManager.h"
#include "canvas/DrawableImageView.h"
#include "canvas/DrawingInfo.h"
#include "canvas/MutableUIImage.h"
#include "overlays/ImageRotateScaleMoveView.h"
#include "overlays/StampOverlay.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Strings.h"
#include "platform/uikit/AlertView.h"
#include "services/Analytics.h"
#include "settings/UserSettings.h"
#include "shell/MainViewController.h"
#include "shell/RootViewController.h"
#include "shell/helpers/DrawHelper.h"
#include "shell/helpers/StampHelper.h"
#include "shell/helpers/ToolHelper.h"
#include "sources/StampPackageListViewController.h"
#include "ui/UIToolbarWrapper.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <array>

using namespace inkora;
using inkora::test::ShellTest;

namespace {

QByteArray foregroundBytes(DrawableImageView* canvas)
{
    const auto& fg = canvas->info()->foreground();
    return QByteArray(reinterpret_cast<const char*>(fg->rawData()), qsizetype(fg->bytesPerRow() * fg->height()));
}

// The foreground's pixel at a canvas point (rows stored bottom-up), as B, G, R, A.
std::array<int, 4> pixelAt(DrawableImageView* canvas, QPointF p)
{
    const auto& fg = canvas->info()->foreground();
    const int x = int(p.x()), y = int(fg->height()) - 1 - int(p.y());
    const std::uint8_t* px = fg->rawData() + std::size_t(y) * fg->bytesPerRow() + std::size_t(x) * 4;
    return {px[0], px[1], px[2], px[3]};
}

// Every event written so far: name and parameters.
QList<std::pair<QString, QJsonObject>> events()
{
    QList<std::pair<QString, QJsonObject>> out;
    QFile f(Analytics::filePath());
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (!o.isEmpty())
            out.append({o.value("event").toString(), o.value("parameters").toObject()});
    }
    return out;
}

QStringList eventNamesSince(int from)
{
    QStringList out;
    const auto all = events();
    for (int i = from; i < all.size(); ++i)
        if (all[i].first.startsWith("Stamp") || all[i].first == "CollageImageDownloadCancel")
            out << all[i].first;
    return out;
}

QList<platform::AlertView*> alertsWith(const char* key)
{
    QList<platform::AlertView*> out;
    for (auto* a : platform::AlertView::visibleAlerts())
        if (a->message() == platform::localized(QString::fromLatin1(key)))
            out << a;
    return out;
}

// Alerts that tell of a stamp that could not be fetched or read.
int stampErrorAlerts()
{
    int n = 0;
    for (auto* a : platform::AlertView::visibleAlerts())
        if (a->message().contains(QStringLiteral("picture"), Qt::CaseInsensitive) ||
            a->message().contains(QStringLiteral("cancel"), Qt::CaseInsensitive))
            ++n;
    return n;
}

void dismissAll()
{
    for (auto* a : platform::AlertView::visibleAlerts())
        a->dismissWithClickedButtonIndex(0, false);
}

class StampHelperTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        inkora::test::useVirtualClock();
        Analytics::startWithAppId(QStringLiteral("test"));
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
        if (!extraPackage.isEmpty())
            QDir(StampPackageImagesRequest::folderForPackage(extraPackage)).removeRecursively();
        ShellTest::TearDown();
    }
    void start()
    {
        stamps->startStamp();
        inkora::test::runFor(0.5);
        ASSERT_TRUE(stamps->isRunning());
        ASSERT_NE(stamps->stampVC()->request(), nullptr) << "the list loads when the panel appears";
    }
    // Picks entry `index` of the category row `row` through the list's picker.
    bool pick(int row, int index)
    {
        stamps->stampVC()->showPickerForRow(row);
        auto picker = stamps->stampVC()->pickerVC();
        if (!picker || index >= picker->images.size())
            return false;
        const int before = stamps->stampCount();
        picker->pickImageAtIndex(index);
        // The picture is read on a worker thread.
        return inkora::test::runUntil([&] { return stamps->stampCount() == before + 1 && !stamps->fullStampRequest(); });
    }
    void done()
    {
        stamps->stampDone();
        inkora::test::runFor(0.5);
        canvas->drawUndoManager()->waitUntilIdle();
    }
    StampHelper* stamps = nullptr;
    DrawableImageView* canvas = nullptr;
    QString extraPackage;
};

} // namespace

TEST_F(StampHelperTest, ThreeStampsBurnAsOneUndoStepAndEveryEventIsLogged)
{
    const int logged = int(events().size());
    UIToolbarWrapper* toolbar = main()->toolHelper()->toolbar();
    const int depth = int(toolbar->itemHistory().size());
    const QByteArray before = foregroundBytes(canvas);
    start();
    EXPECT_EQ(stamps->stampVC()->title(), platform::localized(QStringLiteral("Title_Stamps")));
    EXPECT_TRUE(main()->rootViewController()->sideViewControllerShowing());
    EXPECT_EQ(stamps->stampVC()->categories(), (QStringList{"Shapes", "Nature", "Speech"}));
    ASSERT_EQ(int(toolbar->itemHistory().size()), depth + 1);
    EXPECT_EQ(toolbar->itemHistory().last().size(), 5);
    EXPECT_EQ(stamps->toolbarItems(), toolbar->itemHistory().last());

    ASSERT_TRUE(pick(0, 0)); // star
    ASSERT_TRUE(pick(1, 1)); // flower
    ASSERT_TRUE(pick(0, 1)); // heart
    EXPECT_EQ(UserSettings::sharedInstance().selectedStampIndex(), 1);
    auto views = canvas->burnableViews();
    ASSERT_EQ(views.size(), 3u);
    // Each stamp gets the default box at the fit zoom, centred in the drawing.
    const QSizeF drawing = canvas->info()->foreground() ? QSizeF(canvas->info()->foreground()->width(),
                                                                 canvas->info()->foreground()->height())
                                                         : QSizeF();
    for (auto* v : views) {
        auto* s = qobject_cast<StampOverlay*>(v);
        ASSERT_NE(s, nullptr);
        EXPECT_DOUBLE_EQ(s->uiScale(), 1.0 / stamps->fitScale());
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
    views[0]->setCenter(star);
    views[2]->setCenter(QPointF(drawing.width() * 0.75, drawing.height() / 2));
    views[2]->setRotationZ(0.4);

    done();
    EXPECT_FALSE(stamps->isRunning() && stamps->toolbarItems().size());
    inkora::test::runFor(0.5);
    EXPECT_FALSE(stamps->isRunning());
    EXPECT_TRUE(canvas->burnableViews().empty());
    EXPECT_EQ(int(toolbar->itemHistory().size()), depth);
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
    EXPECT_FALSE(canvas->canUndo());

    EXPECT_EQ(eventNamesSince(logged), (QStringList{"StampInsert", "StampInsert", "StampInsert", "StampDone"}));
    const auto all = events();
    QStringList files;
    for (int i = logged; i < all.size(); ++i)
        if (all[i].first == "StampInsert")
            files << all[i].second.value("FileName").toString();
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
    EXPECT_EQ(canvas->burnableViews().size(), 2u);
    stamps->stampCancel();
    alerts = alertsWith("Text_CancelLoseChanges");
    ASSERT_EQ(alerts.size(), 1);
    alerts.first()->dismissWithClickedButtonIndex(1, false); // "Yes"
    inkora::test::runFor(0.5);
    EXPECT_FALSE(stamps->isRunning());
    EXPECT_TRUE(canvas->burnableViews().empty()) << "stamps and the other overlay discarded";
    EXPECT_FALSE(canvas->canUndo());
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
    EXPECT_EQ(eventNamesSince(logged),
              (QStringList{"StampInsert", "StampToggle", "StampCancel", "StampInsert", "StampCancel"}));
}

TEST_F(StampHelperTest, OnePickAtATimeAndAPickAfterTheEndAddsNothing)
{
    start();
    const auto list = stamps->stampVC();
    list->showPickerForRow(0);
    auto picker = list->pickerVC();
    ASSERT_NE(picker, nullptr);
    const StampPackageImage first = picker->images[0], second = picker->images[1];
    EXPECT_TRUE(stamps->pickStamp(first));
    const auto running = stamps->fullStampRequest();
    ASSERT_NE(running, nullptr);
    EXPECT_FALSE(stamps->pickStamp(second)) << "refused while the first is fetched";
    EXPECT_EQ(stamps->fullStampRequest(), running);
    EXPECT_TRUE(inkora::test::runUntil([&] { return !stamps->fullStampRequest(); }));
    ASSERT_EQ(stamps->stampCount(), 1);
    EXPECT_EQ(stamps->fullStampRequest(), nullptr);
    // A double tap adds nothing.
    picker->pickImageAtIndex(1, true);
    inkora::test::runFor(0.7);
    EXPECT_EQ(stamps->stampCount(), 1);

    // Cancelled from the HUD: no overlay, no error shown.
    const int logged = int(events().size());
    EXPECT_TRUE(stamps->pickStamp(second));
    stamps->cancelHudTapped();
    EXPECT_TRUE(inkora::test::runUntil([&] { return !stamps->fullStampRequest(); }));
    EXPECT_EQ(stamps->stampCount(), 1);
    EXPECT_EQ(stampErrorAlerts(), 0) << "a cancellation is not an error to show";
    EXPECT_EQ(eventNamesSince(logged), (QStringList{"StampInsert", "CollageImageDownloadCancel"}));

    // A fetch still running when the mode ends places nothing afterwards.
    EXPECT_TRUE(stamps->pickStamp(second));
    UserSettings::sharedInstance().setShowConfirmationDialogs(false);
    stamps->stampCancel();
    inkora::test::runFor(1.0);
    EXPECT_FALSE(stamps->isRunning());
    EXPECT_TRUE(canvas->burnableViews().empty());
}

TEST_F(StampHelperTest, BadStampsAndBadSettingsAddNoOverlay)
{
    // Hostile list entries are skipped by the list reader.
    const QByteArray hostile = R"([1, "x", {"FileName": "/etc/passwd"}, {"FileName": "../../x.png"},
        {"FileName": "a/b.png"}, {"FileName": ".."}, {"Category": "none"}, {"FileName": 7},
        {"FileName": "ok.png", "ThumbnailFileName": "../t.png", "CanTint": 1}])";
    bool ok = false;
    const auto parsed = StampPackageImagesRequest::parse(hostile, "p", &ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(parsed.size(), 1);
    EXPECT_EQ(parsed[0].fileName, "ok.png");
    EXPECT_TRUE(parsed[0].thumbnailFileName.isEmpty());
    EXPECT_EQ(parsed[0].category, "?");
    EXPECT_TRUE(parsed[0].canTint);
    StampPackageImagesRequest::parse("{not json", "p", &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(StampPackageImagesRequest::folderForPackage("../x").isEmpty());

    // A package with a truncated picture, a text file named .png and a missing one.
    extraPackage = QStringLiteral("test.stamps.bad");
    const QString folder = StampPackageImagesRequest::folderForPackage(extraPackage);
    ASSERT_TRUE(platform::Paths::ensureDir(folder));
    QFile good(StampPackageImagesRequest::folderForPackage(StampHelper::kStampPackageId) + "/star.png");
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    const QByteArray png = good.readAll();
    for (auto [name, bytes] : {std::pair{"cut.png", png.left(png.size() / 3)}, std::pair{"text.png", QByteArray("hello")}}) {
        QFile f(folder + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Bad stored index: the list opens at the start, and a huge one at the last stamp.
    UserSettings::sharedInstance().setSelectedStampIndex(-7);
    start();
    EXPECT_EQ(stamps->stampVC()->startIndex, 0);
    for (const char* name : {"cut.png", "text.png", "missing.png"}) {
        SCOPED_TRACE(name);
        StampPackageImage bad;
        bad.packageId = extraPackage;
        bad.fileName = QString::fromLatin1(name);
        EXPECT_TRUE(stamps->pickStamp(bad));
        EXPECT_TRUE(inkora::test::runUntil([&] { return !stamps->fullStampRequest(); }));
        EXPECT_EQ(stamps->stampCount(), 0);
        EXPECT_EQ(stampErrorAlerts(), 1) << "the error is shown";
        dismissAll();
        EXPECT_EQ(stamps->fullStampRequest(), nullptr) << "the next pick may run";
    }
    UserSettings::sharedInstance().setShowConfirmationDialogs(false);
    stamps->stampCancel();
    inkora::test::runFor(0.5);
    UserSettings::sharedInstance().setSelectedStampIndex(1000000);
    start();
    stamps->stampVC()->showPickerForRow(0);
    ASSERT_NE(stamps->stampVC()->pickerVC(), nullptr);
    EXPECT_EQ(stamps->stampVC()->pickerVC()->startIndex, int(stamps->stampVC()->pickerVC()->images.size()) - 1);
}
