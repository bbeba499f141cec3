// Server packages against a loopback server: the list and its cache, hostile
// replies, the file requests and the prefetch.
#include "TestSupport.h"
#include "services/TestHttpServer.h"
#include "sources/PackageServer.h"

#include "services/ApplicationServer.h"
#include "services/PackageImage.h"

#include <QBuffer>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <thread>

using namespace inkora;
using inkora::test::PackageReply;
using inkora::test::PackageServer;
using inkora::test::waitUntil;

namespace {

// Encodes into memory and returns a std::string, the type the test server takes as a reply body.
// The length is carried along, so zero bytes in the PNG do not cut it short.
std::string pngBytes(int w, int h, QColor c = Qt::red)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(c);
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return out.toStdString();
}

// Builds one JSON object of a package list. Category and CanTint are left out unless asked for, so
// a plain entry also tests the defaults for missing keys. The name is inserted without escaping,
// so it must not contain quotes or backslashes.
std::string entry(const std::string& name, const std::string& category = {}, bool tint = false)
{
    std::string s = R"({"FileName":")" + name + R"(","ThumbnailFileName":"t_)" + name + R"(","Url":"http://x/)" + name + R"(")";
    if (!category.empty())
        s += R"(,"Category":")" + category + R"(")";
    s += tint ? R"(,"CanTint":1})" : "}";
    return s;
}

// Blocks until the request has an answer, so callers can read the error and the images straight
// away. That answer may come from the cache, with a refresh still running behind it.
std::shared_ptr<PackageImagesRequest> runList(const QString& id)
{
    auto r = std::make_shared<PackageImagesRequest>(id);
    r->makeSynchronousRequest();
    return r;
}

} // namespace

TEST(PackageImages, ListIsCachedServedOfflineAndRefreshedAfterExpiry)
{
    PackageServer server;
    // The web root is a setting of the whole process, and each test starts its own server, so each
    // has to set it before its first request.
    ApplicationServer::setWebRoot(server.webRoot());
    const QString id = QStringLiteral("com.veltmark.inkora.stamppack");
    server.setList(id.toStdString(), {200, "[" + entry("a.png", "a") + "," + entry("b.png") + "]", "max-age=3600"});

    auto first = runList(id);
    ASSERT_FALSE(first->error());
    ASSERT_EQ(first->images().size(), 2);
    EXPECT_EQ(first->images()[0]->category, QStringLiteral("a"));
    // The second entry has no category, and the list gives it a question mark instead of an empty
    // string.
    EXPECT_EQ(first->images()[1]->category, QStringLiteral("?"));
    EXPECT_EQ(first->images()[0]->packageId, id);
    EXPECT_TRUE(PackageImagesRequest::downloadPathExistsForProductId(id));
    const auto listTarget = server.targets().at(0);
    EXPECT_NE(listTarget.find("formFactor=tablet"), std::string::npos);
    EXPECT_NE(listTarget.find("_id_="), std::string::npos);

    // Fresh: answered from the cache without the network.
    server.setList(id.toStdString(), {200, "[" + entry("c.png") + "]", "max-age=3600"});
    auto cached = runList(id);
    ASSERT_FALSE(cached->error());
    EXPECT_EQ(cached->images().size(), 2);
    // The server already holds a different list with one entry. Two images and an unchanged count
    // of one hit show that the answer did not come from it.
    EXPECT_EQ(server.hits("/api/packageimages"), 1);

    // Expired (no side file) and the refresh fails: the cached list stays.
    const QString path = PackageImagesRequest::downloadPathForProductId(id);
    // Removing the side file makes the list count as expired without waiting for the 3600 seconds
    // to pass.
    QFile::remove(path + QStringLiteral(".expiresdate"));
    server.setList(id.toStdString(), {503, "down", {}});
    auto stale = runList(id);
    ASSERT_FALSE(stale->error());
    EXPECT_EQ(stale->images().size(), 2);
    // The cached list is returned before the refresh is done, so the second hit has to be waited
    // for.
    ASSERT_TRUE(waitUntil([&] { return server.hits("/api/packageimages") == 2; }));
    // The hit is counted on the server, perhaps before the client has dealt with the 503. The
    // extra time lets that happen, so that the next check would notice if the failure removed the
    // file.
    inkora::test::runFor(0.2);
    EXPECT_TRUE(QFile::exists(path));

    // Expired and the server answers: the old copy is served once, the new one next time.
    server.setList(id.toStdString(), {200, "[" + entry("c.png") + "]", "max-age=3600"});
    auto again = runList(id);
    EXPECT_EQ(again->images().size(), 2);
    // The new list is written in the background, so the test reads the file until the new name
    // appears. Asking for the list sooner could still give the old copy.
    ASSERT_TRUE(waitUntil([&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) && f.readAll().contains("c.png");
    }));
    EXPECT_EQ(runList(id)->images().size(), 1);
}

TEST(PackageImages, HostileRepliesAreRefusedOrSkipped)
{
    PackageServer server;
    ApplicationServer::setWebRoot(server.webRoot());
    // A row says whether the reply gives a list without an error and whether it is kept on disk.
    // In these rows the two agree: what cannot be read as a list is not stored.
    struct Case {
        const char* name;
        std::string body;
        bool ok;
        bool cached;
    };
    // Spaces between the brackets are valid JSON, so this is an empty list of ten megabytes. It
    // tests size alone, and it is accepted and cached.
    const std::string big = "[" + std::string(10 * 1024 * 1024, ' ') + "]";
    const std::vector<Case> cases = {
        {"object", R"({"FileName":"a.png"})", false, false},
        {"truncated", R"([{"FileName":"a.pn)", false, false},
        {"no objects", R"([1, "x", null])", false, true},
        {"ten megabytes of nothing", big, false, true},
        {"not json", "<html>", false, false},
    };
    for (const Case& c : cases) {
        // Each case gets its own id and so its own cache entry. With a shared id, a list cached by
        // one case would answer the next one without asking the server.
        const QString id = QStringLiteral("p.") + QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('_'));
        server.setList(id.toStdString(), {200, c.body, "max-age=3600"});
        auto r = runList(id);
        EXPECT_EQ(bool(r->error()), !c.ok) << c.name;
        if (r->error()) {
            // The server answered 200, so this 500 is set on the client's side for a reply it
            // could not use.
            EXPECT_EQ(r->error()->code, 500) << c.name;
        }
        EXPECT_EQ(PackageImagesRequest::downloadPathExistsForProductId(id), c.cached) << c.name;
    }

    // Names that would leave the cache folder are taken as missing; wrong types too.
    server.setList("p.names", {200, R"([{"FileName":"/etc/passwd","ThumbnailFileName":"../../x"},
        {"FileName":"a/../../b"},{"FileName":"ok.png","ThumbnailFileName":"t\u0000.png","Category":5,"CanTint":"yes"},
        {"FileName":7,"CanTint":true}, 3])", {}});
    auto r = runList(QStringLiteral("p.names"));
    ASSERT_FALSE(r->error());
    // The list has five elements, and only the bare number 3 is dropped. An object without a
    // usable name is kept with the name empty, so users of the list have to expect empty names.
    ASSERT_EQ(r->images().size(), 4);
    EXPECT_TRUE(r->images()[0]->fileName.isEmpty());
    EXPECT_TRUE(r->images()[0]->thumbnailFileName.isEmpty());
    EXPECT_TRUE(r->images()[1]->fileName.isEmpty());
    EXPECT_EQ(r->images()[2]->fileName, QStringLiteral("ok.png"));
    // The escape in the JSON becomes a zero character inside the name, and the name is then taken
    // as missing.
    EXPECT_TRUE(r->images()[2]->thumbnailFileName.isEmpty());
    EXPECT_EQ(r->images()[2]->category, QStringLiteral("?"));
    // A string is not accepted as true, while the plain true of the next entry is. The 5 given as
    // a category is ignored in the same way.
    EXPECT_FALSE(r->images()[2]->canTint);
    EXPECT_TRUE(r->images()[3]->canTint);

    // 50 000 entries are read in order.
    std::string many = "[";
    for (int i = 0; i < 50000; ++i)
        many += (i ? "," : "") + entry("f" + std::to_string(i) + ".png");
    many += "]";
    server.setList("p.many", {200, many, {}});
    auto m = runList(QStringLiteral("p.many"));
    ASSERT_EQ(m->images().size(), 50000);
    // Checking the last name as well as the count shows that the order was kept to the end.
    EXPECT_EQ(m->images().last()->fileName, QStringLiteral("f49999.png"));
}

TEST(PackageImages, FileRequestsUseStableEscapedUrlsAndDropBadFiles)
{
    PackageServer server;
    ApplicationServer::setWebRoot(server.webRoot());
    // The name contains a space and an ampersand on purpose, since both have to be escaped in a
    // query.
    auto e = std::make_shared<PackageImage>(QStringLiteral("com.veltmark.inkora.stamppack"), QUrl(),
                                            QStringLiteral("big star&1.png"), QUrl(), QStringLiteral("t.png"),
                                            QString(), QString(), false);
    server.setFile("t.png", {200, pngBytes(20, 10), {}});
    // The reply is a success by its status and fails only when it is decoded as a picture, so this
    // tests the check of the contents.
    server.setFile("big star&1.png", {200, "not an image at all", {}});

    // The flag chooses between the two names of the entry: true asks for the thumbnail, false for
    // the full picture.
    auto thumb = std::make_shared<PackageImageRequest>(e, true);
    thumb->makeSynchronousRequest();
    ASSERT_FALSE(thumb->error());
    ASSERT_TRUE(thumb->image());
    EXPECT_EQ(thumb->image()->pixelWidth(), 20);
    EXPECT_TRUE(QFile::exists(thumb->localPath()));
    EXPECT_TRUE(thumb->localPath().startsWith(HttpRequest::cacheFolder()));

    auto full = std::make_shared<PackageImageRequest>(e, false);
    full->makeSynchronousRequest();
    ASSERT_TRUE(full->error());
    EXPECT_EQ(full->error()->code, 500);
    // The file that could not be decoded is gone again. If it stayed, it would look like a cached
    // picture to the next request.
    EXPECT_FALSE(QFile::exists(full->localPath()));

    const auto targets = server.targets();
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0], "/api/packageimagefile?packageid=com.veltmark.inkora.stamppack&fileName=t.png");
    // The ampersand is sent as %26. Unescaped it would end the fileName value after the word star.
    EXPECT_EQ(targets[1], "/api/packageimagefile?packageid=com.veltmark.inkora.stamppack&fileName=big%20star%261.png");

    // A nil entry or a missing name fails at once: no request, nothing removed.
    for (PackageImagePtr bad : {PackageImagePtr(), std::make_shared<PackageImage>()}) {
        auto r = std::make_shared<PackageImageRequest>(bad, false);
        r->makeSynchronousRequest();
        ASSERT_TRUE(r->error());
        EXPECT_EQ(r->error()->code, 500);
    }
    // Still the two requests from before, so neither bad entry reached the server.
    EXPECT_EQ(server.targets().size(), 2u);

    // A plain file is written to the whole (absolute) name and sent by its last component.
    auto font = std::make_shared<PackageImage>(QStringLiteral("p"), QUrl(),
                                               inkora::test::home() + QStringLiteral("/fonts/One.ttf"), QUrl(),
                                               QString(), QString(), QString(), false);
    server.setFile("One.ttf", {200, "font bytes", {}});
    // This kind of request does not decode what it gets: the body here is no picture, and it is
    // still kept without an error.
    auto file = PackageImageRequest::fileRequest(font);
    file->makeSynchronousRequest();
    ASSERT_FALSE(file->error());
    EXPECT_EQ(file->localPath(), font->fileName);
    EXPECT_TRUE(QFile::exists(font->fileName));
    EXPECT_EQ(server.targets().back(), "/api/packagefilefile?packageid=p&fileName=One.ttf");
}

TEST(PackageImages, PrefetchStaysNarrowAndFetchesEachMissingFileOnce)
{
    PackageServer server;
    ApplicationServer::setWebRoot(server.webRoot());
    PackageImageList images;
    for (int i = 0; i < 100; ++i) {
        const QString n = QStringLiteral("p%1.png").arg(i);
        // Each of the 100 entries has a full picture and a thumbnail, which makes 200 different
        // files to fetch.
        images.append(std::make_shared<PackageImage>(QStringLiteral("pk"), QUrl(), n, QUrl(), QStringLiteral("t_") + n,
                                                     QString(), QString(), false));
        server.setFile(n.toStdString(), {200, "full", {}, 5});
        server.setFile("t_" + n.toStdString(), {200, "thumb", {}, 5});
    }
    // Already cached files are not fetched again; a name listed twice is fetched once.
    auto pre = std::make_shared<PackageImageRequest>(images[0], true);
    // The body of this thumbnail is plain text. Without this setting the request would try to
    // decode it and fail, and the file would not be in the cache for the prefetch to find.
    pre->setDoNotPopulateImage(true);
    pre->makeSynchronousRequest();
    ASSERT_FALSE(pre->error());
    images.append(images[5]);

    // Written by the worker and read by the main thread, so it has to be atomic.
    std::atomic<bool> done{false};
    // The prefetch returns only when it is finished, so it runs on a thread of its own while this
    // one waits with a time limit.
    std::thread worker([&] {
        PackageImagesRequest::prefetchFullImages(images, QStringLiteral("pk"));
        done = true;
    });
    // EXPECT is used so that join is reached even when the wait fails. Leaving the test with a
    // thread that has not been joined would end the whole program.
    EXPECT_TRUE(waitUntil([&] { return done.load(); }, 60));
    worker.join();
    const auto hits = server.fileHits();
    // 100 full pictures and 100 thumbnails. The thumbnail fetched beforehand and the entry listed
    // twice must not raise a count above one.
    EXPECT_EQ(hits.size(), 200u);
    for (const auto& [name, n] : hits)
        EXPECT_EQ(n, 1) << name;
    // Together the two limits say that files are fetched in parallel, but never more than four at
    // a time.
    EXPECT_LE(server.maxInFlight(), 4);
    EXPECT_GE(server.maxInFlight(), 2);
}

TEST(PackageImages, DataSourceListsEntriesAndDownloadsThroughThePackage)
{
    PackageServer server;
    ApplicationServer::setWebRoot(server.webRoot());
    PackageImageList images;
    for (const char* n : {"x.png", "y.png"})
        images.append(std::make_shared<PackageImage>(QStringLiteral("pk"), QUrl(), QString::fromLatin1(n), QUrl(),
                                                     QStringLiteral("t_") + QString::fromLatin1(n), QString(),
                                                     QString(), false));
    server.setFile("t_x.png", {200, pngBytes(4, 4), {}});
    server.setFile("x.png", {200, pngBytes(8, 8), {}});
    PackageImagesDataSource source(QStringLiteral("pk"), images);
    QList<UserFile> files;
    // The entries are already in memory, and the block runs before the call returns, so files can
    // be read on the next line.
    source.getFilesMetadata([&](const platform::OptionalError& e, const QList<UserFile>& f) {
        EXPECT_FALSE(e);
        files = f;
    }, QString());
    ASSERT_EQ(files.size(), 2);
    // Compares shared pointers, so the file has to lead back to the very same entry and not to an
    // equal copy.
    EXPECT_EQ(PackageImagesDataSource::entryOf(files[1]), images[1]);

    // The blocks below write to these by reference, possibly after the calls have returned, so
    // they have to outlive the wait.
    QString thumbPath, fullPath;
    bool thumbDone = false, fullDone = false;
    source.downloadThumbnailForUserFile(files[0], [&](const platform::OptionalError& e, const QString& p) {
        EXPECT_FALSE(e);
        thumbPath = p;
        thumbDone = true;
    });
    source.downloadUserFile(files[0], [&](const platform::OptionalError& e, const QString& p) {
        EXPECT_FALSE(e);
        fullPath = p;
        fullDone = true;
    }, nullptr);
    // The two downloads may finish in either order, so both flags are waited for before a path is
    // read.
    ASSERT_TRUE(waitUntil([&] { return thumbDone && fullDone; }));
    // The thumbnail is 4 pixels wide and the full picture 8, so swapped files would show. A file
    // that cannot be loaded gives a width of 0 and fails as well.
    EXPECT_TRUE(QImage(thumbPath).width() == 4);
    EXPECT_TRUE(QImage(fullPath).width() == 8);
}
