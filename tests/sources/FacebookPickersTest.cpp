// The social-network album and photo pickers against a loopback graph server.
#include "TestSupport.h"
#include "services/TestHttpServer.h"

#include "platform/keychain/KeyStore.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Window.h"
#include "services/FacebookService.h"
#include "sources/FacebookPickers.h"

#include <QBuffer>
#include <QDirIterator>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

using namespace inkora;
using inkora::test::Reply;
using inkora::test::TestHttpServer;
using inkora::test::waitUntil;

namespace {

// The loopback test puts this value into the key store and later searches request targets, log
// messages and files for it. It has to be text that nothing else in the run would produce, or a
// match would prove nothing.
const char* kToken = "SECRET-TOKEN-4711";

// Encodes a one-coloured JPEG in memory. The size is what a test can recognise later: the picked
// picture is identified by its width of 64.
std::string jpeg(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(QColor(200, 120, 40));
    QByteArray out;
    // The buffer writes straight into `out` through this pointer, so `out` is declared first and
    // outlives it.
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "JPEG");
    return out.toStdString();
}

Reply json(const std::string& body)
{
    Reply r;
    r.body = body;
    r.contentType = "application/json";
    return r;
}

// These two are globals because a Qt message handler is a plain function pointer and cannot carry
// a reference to a test's local list.
QtMessageHandler previousHandler = nullptr;
QStringList* captured = nullptr;
// While installed, this replaces the normal output: messages are collected, not passed on to the
// previous handler. With a null list they are dropped.
void capture(QtMsgType, const QMessageLogContext&, const QString& msg)
{
    if (captured)
        captured->append(msg);
}

} // namespace

TEST(FacebookPickers, RepliesAreReadOnceSafelyAndNamedLocally)
{
    // Seven entries go in and two come out. The second repeats id 1, the third has a count of
    // zero, the fourth has no count, the fifth has an id with path characters, and the sixth is
    // not a map. The last shows that a numeric id is accepted and turned into text, 44.0 becoming
    // "44".
    const QVariantMap albums{{QStringLiteral("data"),
                              QVariantList{QVariantMap{{"id", "1"}, {"name", "Trip"}, {"count", 3.0}},
                                           QVariantMap{{"id", "1"}, {"name", "Trip again"}, {"count", 3.0}},
                                           QVariantMap{{"id", "2"}, {"name", "Empty"}, {"count", 0.0}},
                                           QVariantMap{{"id", "3"}, {"name", "No count"}},
                                           QVariantMap{{"id", "../x"}, {"name", "Bad id"}, {"count", 5.0}},
                                           QVariant(7), QVariantMap{{"id", 44.0}, {"name", "Numeric"}, {"count", 1.0}}}}};
    const auto a = FacebookReplies::albums(albums);
    ASSERT_TRUE(a);
    ASSERT_EQ(a->size(), 2);
    EXPECT_EQ((*a)[0].name, QStringLiteral("Trip"));
    EXPECT_EQ((*a)[1].albumId, QStringLiteral("44"));
    // A reply that is a bare list instead of a map with "data" gives no result, which differs from
    // a result holding zero albums.
    EXPECT_FALSE(FacebookReplies::albums(QVariantList{}));

    // p1 offers two sources and the first one wins. p2 is dropped for its file: source and "p 3"
    // for the space in its id. p4 stays, because an unusable "picture" address costs a photo only
    // its thumbnail.
    const QVariantMap photos{{QStringLiteral("data"),
        QVariantList{QVariantMap{{"id", "p1"}, {"picture", "http://127.0.0.1/t1.jpg"},
                                 {"images", QVariantList{QVariantMap{{"source", "http://127.0.0.1/big/p1.jpg"}},
                                                         QVariantMap{{"source", "http://127.0.0.1/small/p1.jpg"}}}}},
                     QVariantMap{{"id", "p2"}, {"images", QVariantList{QVariantMap{{"source", "file:///etc/passwd"}}}}},
                     QVariantMap{{"id", "p 3"}, {"images", QVariantList{QVariantMap{{"source", "http://127.0.0.1/a.jpg"}}}}},
                     QVariantMap{{"id", "p4"}, {"name", "Sunset"}, {"picture", "javascript:alert(1)"},
                                 {"images", QVariantList{QVariantMap{{"source", "https://127.0.0.1/p4.jpg"}}}}}}}};
    const auto p = FacebookReplies::photos(photos);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->size(), 2);
    EXPECT_EQ((*p)[0]->url, QUrl(QStringLiteral("http://127.0.0.1/big/p1.jpg")));
    EXPECT_EQ((*p)[0]->thumbnailUrl, QUrl(QStringLiteral("http://127.0.0.1/t1.jpg")));
    EXPECT_TRUE((*p)[1]->thumbnailUrl.isEmpty());

    // Local names are built from the photo id, so p1 becomes p1.jpg and p1_t.jpg. The caption
    // prefers the photo's name, as with Sunset, and falls back to the file name when there is
    // none.
    const UserFile f = FacebookReplies::userFileForPhoto((*p)[0]);
    EXPECT_TRUE(f.localPath.endsWith(QStringLiteral("UserFiles/Facebook/p1.jpg"))) << f.localPath.toStdString();
    EXPECT_TRUE(f.localThumbnailPath.endsWith(QStringLiteral("UserFiles/Thumbnails/Facebook/p1_t.jpg")));
    EXPECT_EQ(ImageListImageView::captionForFile(f), QStringLiteral("p1.jpg"));
    EXPECT_EQ(ImageListImageView::captionForFile(FacebookReplies::userFileForPhoto((*p)[1])), QStringLiteral("Sunset"));
}

TEST(FacebookPickers, AlbumsThenPhotosThenAPickOverLoopbackWithoutLeakingTheToken)
{
    QStringList messages;
    // The list is set before the handler goes in, and both come before the server and the service,
    // so messages from their setup are searched too.
    captured = &messages;
    previousHandler = qInstallMessageHandler(capture);

    TestHttpServer server;
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
    // Album 11 is listed twice, 12 stays empty, and 13 appears first with no photos and then with
    // three. That last pair checks that an empty entry does not mark its id as already seen.
    server.setReply("/me/albums", json(R"({"data":[{"id":"11","name":"Holidays","count":2},
        {"id":"11","name":"Holidays","count":2},{"id":"12","name":"Nothing","count":0},
        {"id":"13","name":"Filled later","count":0},{"id":"13","name":"Filled later","count":3}]})"));
    // The photo addresses have to be joined together at run time, since the port is known only
    // once the server exists.
    server.setReply("/11/photos", json(R"({"data":[{"id":"p1","name":"Beach","picture":")" + base + R"(/t/p1.jpg",
        "images":[{"source":")" + base + R"(/f/p1.jpg"}]},{"id":"p2","picture":")" + base + R"(/t/p2.jpg",
        "images":[{"source":")" + base + R"(/f/p2.jpg"}]}]})"));
    Reply pic;
    pic.body = jpeg(64, 48);
    pic.contentType = "image/jpeg";
    for (const char* path : {"/t/p1.jpg", "/t/p2.jpg", "/f/p1.jpg", "/f/p2.jpg", "/11/picture"})
        server.setReply(path, pic);

    FacebookService fb;
    FacebookService::Configuration c;
    c.graphHost = server.url(QString()).toString();
    fb.configure(c);
    auto store = std::make_shared<platform::MemoryKeyStore>();
    store->write(QStringLiteral("Facebook"), QStringLiteral("OAuthAccessToken"), QString::fromLatin1(kToken));
    fb.setKeyStore(store);

    auto albums = platform::ViewController::create<FacebookAlbumPickerViewController>(&fb);
    bool done = false;
    // Only a dismissal that was not cancelled sets the flag, so waiting for it later proves a
    // completed pick.
    albums->setDismissed([&done](BaseTableViewController&, bool cancelled) { done = !cancelled; });
    auto nav = platform::ViewController::create<platform::NavigationController>(albums);
    platform::Window window;
    window.resize(550, 500);
    window.setRootViewController(nav);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return albums->loaded(); }));
    // Each album once; one listed empty first and then with photos is shown.
    ASSERT_EQ(albums->albums().size(), 2);
    EXPECT_EQ(albums->albums()[0].name, QStringLiteral("Holidays"));
    EXPECT_EQ(albums->albums()[1].name, QStringLiteral("Filled later"));
    EXPECT_EQ(albums->albums()[1].count, 3);

    albums->openAlbum(0);
    auto photos = albums->photoPicker();
    ASSERT_TRUE(photos);
    // The cell count is awaited before the second cell is indexed; the other order would read past
    // the end of an empty list.
    ASSERT_TRUE(waitUntil([&] { return photos->imageListView()->allViews().size() == 2; }));
    ASSERT_TRUE(waitUntil([&] { return !photos->imageListView()->allViews()[1]->image().isNull(); }));

    // Highlighting with true starts the pick, which ends in the dismissal callback. The image and
    // name are then read from the album picker, not from the photo picker.
    photos->imageListView()->highlightViewAtIndex(0, true);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    ASSERT_TRUE(albums->image());
    EXPECT_EQ(albums->image()->pixelWidth(), 64);
    EXPECT_EQ(albums->name(), QStringLiteral("Beach"));

    // The token never stands in an address, a log line or a file of the caches.
    for (const auto& r : server.log())
        EXPECT_EQ(r.target.find(kToken), std::string::npos) << r.target;
    for (const QString& m : messages)
        EXPECT_FALSE(m.contains(QLatin1String(kToken))) << m.toStdString();
    // The search covers the whole test home with its subfolders, so files written by the picks
    // above are included. Paths containing "Keychain", in any letter case, are left out.
    QDirIterator it(inkora::test::home(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains(QStringLiteral("Keychain"), Qt::CaseInsensitive))
            continue;
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_FALSE(f.readAll().contains(kToken)) << path.toStdString();
    }
    // The old handler returns before the pointer is cleared and before `messages` goes out of
    // scope, so no later message can reach a dead list.
    qInstallMessageHandler(previousHandler);
    captured = nullptr;
}
