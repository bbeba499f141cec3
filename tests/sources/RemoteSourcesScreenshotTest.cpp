// The package list, the package grid with its tint header and the folder
// picker as people see them, light and dark, fed by a loopback package server.
#include "TestSupport.h"
#include "services/TestHttpServer.h"
#include "sources/PackageServer.h"

#include "platform/uikit/Animation.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Window.h"
#include "platform/keychain/KeyStore.h"
#include "services/ApplicationServer.h"
#include "services/FacebookService.h"
#include "services/TestHttpServer.h"
#include "sources/FacebookPickers.h"
#include "settings/Theme.h"
#include "sources/ImageListViewController.h"
#include "sources/PackageImageListViewController.h"

#include <QBuffer>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include <gtest/gtest.h>

using namespace inkora;
using inkora::test::PackageServer;
using inkora::test::waitUntil;
using platform::ViewController;

namespace {

// Draws a star with 3 + kind % 5 tips, so kind 0 gives three tips, kind 7 gives five, and the
// shapes repeat after five kinds. The area around the star stays transparent.
std::string shapePng(int kind, QColor colour, int size = 90)
{
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(colour);
    p.setPen(QPen(colour.darker(160), 2));
    QPainterPath path;
    const double c = size / 2.0, r = size * 0.42;
    const int points = 3 + kind % 5;
    // Two vertices per tip, alternating between the outer radius and 0.45 of it. At size 90 the
    // centre is 45 and the outer radius 37.8, so the first vertex lies straight up at (45, 7.2),
    // because the angle starts at minus a quarter turn.
    for (int i = 0; i < points * 2; ++i) {
        const double a = M_PI * i / points - M_PI / 2;
        const double rr = (i % 2) ? r * 0.45 : r;
        const QPointF pt(c + rr * std::cos(a), c + rr * std::sin(a));
        // The first vertex has to open the subpath. A lineTo there would add an edge from the
        // path's default start at (0, 0).
        i ? path.lineTo(pt) : path.moveTo(pt);
    }
    path.closeSubpath();
    p.drawPath(path);
    // Drawing is finished before the image is encoded below.
    p.end();
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return out.toStdString();
}

// A package of `n` images in the given categories (round robin).
void servePackage(PackageServer& server, const std::string& id, const std::vector<std::string>& categories, int n,
                  bool tint)
{
    // Four colours against five shapes: image 20 is the first one that looks like image 0 again.
    const QColor colours[] = {QColor(230, 80, 70), QColor(250, 190, 40), QColor(70, 160, 230), QColor(90, 190, 110)};
    std::string list = "[";
    // The list is put together as plain text with nothing escaped, so ids and categories must hold
    // no quotes or backslashes. The categories must not be empty either, since their count is the
    // divisor: 24 images over four categories give six in each.
    for (int i = 0; i < n; ++i) {
        const std::string name = id + "_" + std::to_string(i) + ".png";
        list += (i ? "," : "") + std::string(R"({"FileName":")") + name + R"(","ThumbnailFileName":"t_)" + name
                + R"(","Category":")" + categories[i % categories.size()] + R"(","CanTint":)" + (tint ? "1" : "0") + "}";
        // Tintable images are drawn in one neutral grey, the others in the four colours by turns.
        const std::string art = shapePng(i, tint ? QColor(150, 150, 150) : colours[i % 4]);
        // Thumbnail and full picture share the same bytes and differ just in the "t_" before the
        // name, which has to match the list entry built above.
        server.setFile("t_" + name, {200, art, "max-age=3600"});
        server.setFile(name, {200, art, "max-age=3600"});
    }
    list += "]";
    server.setList(id, {200, list, "max-age=3600"});
}

// Runs its tests once per theme. The scope object is a member, so it lasts from before SetUp until
// the fixture is destroyed and covers the whole test body.
struct RemoteScreenshots : ::testing::TestWithParam<qint64> {
    platform::Animation::ImmediateScope immediate;
    // The theme is set before the test body creates its first controller, so the views are built
    // under it.
    void SetUp() override { SetInkoraTheme(GetParam()); }
    QString name(const char* what) const
    {
        // The theme's folder name goes into the picture's name, so the light and dark runs don't
        // write to the same one.
        return QStringLiteral("sources-%1-%2").arg(QString::fromLatin1(what), ThemeFolderName(GetParam()));
    }
};

} // namespace

TEST_P(RemoteScreenshots, StampPackageListAndTintedCollageGrid)
{
    PackageServer server;
    // The web root must point at the loopback server before a controller starts to load, or the
    // request would go elsewhere.
    ApplicationServer::setWebRoot(server.webRoot());
    servePackage(server, "com.veltmark.inkora.stamppack", {"Stars", "Flowers", "Animals", "Signs"}, 24, false);
    servePackage(server, "com.veltmark.inkora.collagepack", {"Frames"}, 18, true);

    auto list = ViewController::create<PackageImageListViewController>(QStringLiteral("com.veltmark.inkora.stamppack"));
    list->setTitle(QStringLiteral("Stamps"));
    auto nav = ViewController::create<platform::NavigationController>(list);
    platform::Window window;
    window.resize(420, 560);
    window.setRootViewController(nav);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return list->loaded(); }));
    test::runPending();
    // The list has one row per category, not per image: 24 stamps in four categories give 4 rows,
    // and the 18 frames further down give 1.
    ASSERT_EQ(list->items().size(), 4);
    test::grabAndSave(&window, name("stamp-package-list"));

    auto collage = ViewController::create<PackageImageListViewController>(QStringLiteral("com.veltmark.inkora.collagepack"));
    collage->setTitle(QStringLiteral("Frames"));
    auto nav2 = ViewController::create<platform::NavigationController>(collage);
    platform::Window window2;
    window2.resize(560, 560);
    window2.setRootViewController(nav2);
    window2.show();
    ASSERT_TRUE(waitUntil([&] { return collage->loaded(); }));
    test::runPending();
    ASSERT_EQ(collage->items().size(), 1);
    // The selection comes first, because the picker is then opened for the selected row.
    collage->setSelectedIndex(0);
    collage->showPickerViewController();
    test::runPending();
    auto picker = collage->pickerVC();
    ASSERT_TRUE(picker);
    // The picker fills in step by step. The pointer checks stand before the image check, so
    // nothing is dereferenced until the grid and its header exist.
    ASSERT_TRUE(waitUntil([&] {
        test::runPending();
        return picker->imagePicker() && picker->staticHeader() && !picker->imagePicker()->allViews()[0]->image().isNull();
    }));
    // The condition can't come true, so this is a plain pause, and its result is left unchecked on
    // purpose.
    waitUntil([] { return false; }, 0.8); // the HUD's minimum show time and the fades
    test::grabAndSave(&window2, name("collage-package-grid"));
}

TEST_P(RemoteScreenshots, FolderPickerOverALoopbackFolder)
{
    PackageServer server;
    ApplicationServer::setWebRoot(server.webRoot());
    servePackage(server, "folder", {"?"}, 30, false);
    auto request = std::make_shared<PackageImagesRequest>(QStringLiteral("folder"));
    // The request is finished when this returns, so its error and images can be read on the next
    // lines without a wait.
    request->makeSynchronousRequest();
    ASSERT_FALSE(request->error());
    auto source = std::make_shared<PackageImagesDataSource>(QStringLiteral("folder"), request->images());

    auto vc = ViewController::create<ImageListViewController>();
    vc->setTitle(QStringLiteral("Pictures"));
    vc->setDataSource(source);
    auto nav = ViewController::create<platform::NavigationController>(vc);
    platform::Window window;
    window.resize(430, 560);
    window.setRootViewController(nav);
    window.show();
    // The count is compared first, so index 11 is in range by the time the twelfth view's image is
    // looked at.
    ASSERT_TRUE(waitUntil([&] {
        test::runPending();
        return vc->imageListView()->allViews().size() == 30 && !vc->imageListView()->allViews()[11]->image().isNull();
    }));
    waitUntil([] { return false; }, 0.8); // the HUD's minimum show time and the fades
    test::grabAndSave(&window, name("folder-picker"));
}

TEST_P(RemoteScreenshots, SocialAlbumsAndPhotos)
{
    // A plain HTTP server is enough here: the replies are registered under the paths that the
    // album and photo requests use.
    test::TestHttpServer server;
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
    auto json = [](const std::string& body) {
        test::Reply r;
        r.body = body;
        r.contentType = "application/json";
        return r;
    };
    server.setReply("/me/albums", json(R"({"data":[{"id":"11","name":"Holidays","count":12},
        {"id":"12","name":"Garden","count":4},{"id":"13","name":"Sketches","count":9}]})"));
    // Each photo names a thumbnail under /t/ and a full picture under /f/. Only the thumbnails get
    // a reply, as the test opens no full picture.
    std::string photos = R"({"data":[)";
    for (int i = 0; i < 12; ++i) {
        const std::string id = "p" + std::to_string(i);
        photos += (i ? "," : "") + std::string(R"({"id":")") + id + R"(","name":"Photo )" + std::to_string(i + 1)
                  + R"(","picture":")" + base + "/t/" + id + R"(.png","images":[{"source":")" + base + "/f/" + id
                  + R"(.png"}]})";
        test::Reply pic;
        // Steps of 37 degrees keep the twelve hues apart, also past the full circle: photo 10 gets
        // 370 % 360 = 10 and photo 11 gets 47.
        pic.body = shapePng(i, QColor::fromHsv((i * 37) % 360, 160, 220));
        server.setReply("/t/" + id + ".png", pic);
    }
    photos += "]}";
    server.setReply("/11/photos", json(photos));
    for (const char* a : {"/11/picture", "/12/picture", "/13/picture"}) {
        test::Reply pic;
        // The three paths are equally long, so the digit at index 2 makes the difference: 11 + '1'
        // (49) = 60, then 61 and 62, which gives stars with three, four and five tips.
        pic.body = shapePng(int(std::strlen(a)) + a[2], QColor(90, 170, 230));
        server.setReply(a, pic);
    }
    // The controllers get a bare pointer to this service. It is declared before them, so it is
    // destroyed after them.
    FacebookService fb;
    FacebookService::Configuration c;
    c.graphHost = server.url(QString()).toString();
    fb.configure(c);
    fb.setKeyStore(std::make_shared<platform::MemoryKeyStore>());

    auto albums = ViewController::create<FacebookAlbumPickerViewController>(&fb);
    auto nav = ViewController::create<platform::NavigationController>(albums);
    platform::Window window;
    window.resize(550, 500);
    window.setRootViewController(nav);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return albums->loaded(); }));
    waitUntil([] { return false; }, 0.8);
    test::grabAndSave(&window, name("social-albums"));
    // Index 0 is the album with id 11, the one whose photo list was registered above.
    albums->openAlbum(0);
    auto picker = albums->photoPicker();
    ASSERT_TRUE(picker);
    // Waits for the last of the twelve thumbnails, again with the count checked before the index
    // is used.
    ASSERT_TRUE(waitUntil([&] {
        test::runPending();
        return picker->imageListView()->allViews().size() == 12 && !picker->imageListView()->allViews()[11]->image().isNull();
    }));
    waitUntil([] { return false; }, 0.8);
    test::grabAndSave(&window, name("social-photos"));
}

// Three tests under two themes make six runs. The values are converted to qint64 to match the
// fixture's parameter type.
INSTANTIATE_TEST_SUITE_P(LightAndDark, RemoteScreenshots, ::testing::Values(qint64(kThemeLight), qint64(kThemeDark)));
