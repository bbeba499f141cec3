/*
 * Runs the font pack request against a loopback server and checks what ends up in the font folder.
 * The request first gets a listing, drops the names it refuses, then downloads the remaining files
 * in parallel and reports progress as they finish. The server counts requests, so the tests can
 * tell a file that was refused from one that was fetched and failed. The listing is also kept on
 * disk, at a path that depends on the package and not on the test's folder, so run() removes it
 * first unless a test wants it to answer.
 */
#include "TestSupport.h"
#include "services/TestHttpServer.h"

#include "services/ApplicationServer.h"
#include "services/PackageImage.h"
#include "text/FontHelper.h"
#include "text/FontPackRequest.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace inkora;
using inkora::test::Reply;
using inkora::test::TestHttpServer;

namespace {

// Gives an empty array if the font is not installed, so the tests that use it need the Liberation
// fonts.
QByteArray fontBytes()
{
    QFile f(QStringLiteral("/usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The JSON classes do the escaping, so empty or odd names reach the request exactly as given.
std::string listing(const QStringList& names)
{
    QJsonArray a;
    for (const QString& n : names)
        a.append(QJsonObject{{QStringLiteral("FileName"), n}, {QStringLiteral("Url"), QStringLiteral("u")}});
    return QJsonDocument(a).toJson(QJsonDocument::Compact).toStdString();
}

QStringList numbered(int n)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << QStringLiteral("font%1.ttf").arg(i);
    return out;
}

// Files that still carry the temporary prefix. Hidden files are included, since a name with a
// leading dot would otherwise be left out.
QStringList leftovers(const QString& dir)
{
    return QDir(dir).entryList({FontHelper::temporaryFilePrefix() + QLatin1Char('*')}, QDir::Files | QDir::Hidden);
}

// The font folder lies one level below the temporary root. A name like ../x.ttf that got through
// would land in that root, where the tests look for it.
class FontPackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        fonts = root.filePath(QStringLiteral("fonts"));
        QDir().mkpath(fonts);
        // The server is a member and already has its port when SetUp runs.
        ApplicationServer::setWebRoot(QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
    }
    // The web root is a static setting that outlives the fixture, so it is cleared before the
    // server goes away.
    void TearDown() override { ApplicationServer::setWebRoot(QString()); }
    static QString cachedListing() { return PackageImagesRequest::downloadPathForProductId(FontPackRequest::packageId()); }
    // Runs the request to its completion block, with the listing fetched anew
    // unless the cached one is to answer.
    void run(const std::shared_ptr<FontPackRequest>& r, const std::function<void()>& whileRunning = {},
             bool useCachedListing = false)
    {
        // A listing kept by an earlier run could otherwise answer in place of the reply this test
        // has set.
        if (!useCachedListing)
            QFile::remove(cachedListing());
        // The flag is shared with the block, so it stays valid if the wait gives up and the block
        // runs later.
        auto done = std::make_shared<bool>(false);
        r->makeRequestWithBlock([done](const ServiceRequest::Ptr&) { *done = true; });
        // Called after the request has started and before the first wait, which is how a test
        // cancels while the listing is still pending.
        if (whileRunning)
            whileRunning();
        // A failure here leaves run() but not the calling test, which goes on to its own checks.
        ASSERT_TRUE(test::waitUntil([done] { return *done; }, 120));
    }
    // One reply serves all font files, because the server matches the path and the file's name is
    // not part of it. The delay keeps downloads open long enough to overlap.
    void setFiles(const std::string& body, int delayMs = 0)
    {
        Reply file{200, body, {}, "application/octet-stream"};
        file.delayMs = delayMs;
        server.setReply("/api/packagefilefile", file);
    }
    TestHttpServer server;
    QTemporaryDir root;
    QString fonts;
};

TEST_F(FontPackTest, FortyFilesArriveSixteenAtATimeWithProgressInFortiethsAndHostileNamesRefused)
{
    QStringList names = numbered(40);
    // Nine names to refuse. font3.ttf is harmless by itself but already in the list, so its second
    // mention is refused: of 49 listed names 40 are fetched.
    const QStringList hostile = {QStringLiteral("../x.ttf"), QStringLiteral("/abs/x.ttf"), QStringLiteral("a/b.ttf"),
                                 QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral(".hidden.ttf"),
                                 QStringLiteral("font3.ttf"), QString(400, QLatin1Char('n')) + QStringLiteral(".ttf")};
    server.setReply("/api/packageimages", Reply{200, listing(names + hostile), {}, "application/json"});
    setFiles(fontBytes().toStdString(), 50);
    auto r = std::make_shared<FontPackRequest>(FontPackRequest::packageId(), fonts);
    std::vector<std::pair<int, int>> steps;
    r->setFileProgressBlock([&steps](int done, int total) { steps.emplace_back(done, total); });
    run(r);
    EXPECT_FALSE(r->error().has_value());
    EXPECT_EQ(r->filesWritten(), 40);
    EXPECT_EQ(r->refusedNames().size(), hostile.size());
    EXPECT_EQ(server.hits("/api/packagefilefile"), 40);
    // The upper bound is the request's own limit. The lower bound below depends on the 50 ms
    // delay, without which the downloads might not overlap.
    EXPECT_LE(server.maxConcurrent(), FontPackRequest::kMaxConcurrentDownloads);
    EXPECT_GT(server.maxConcurrent(), 1) << "the files come in parallel";
    ASSERT_EQ(steps.size(), 40u);
    // Progress counts up by one from (1, 40) to (40, 40). The total is the number of accepted
    // names and not the 49 listed.
    for (size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(steps[i], std::make_pair(int(i) + 1, 40));
    QStringList written = QDir(fonts).entryList(QDir::Files | QDir::Hidden);
    // Both lists are sorted in the same way, as text, where font10.ttf comes before font2.ttf.
    written.sort();
    QStringList expected = names;
    expected.sort();
    EXPECT_EQ(written, expected) << "nothing but the 40 files, no temporary files";
    EXPECT_FALSE(QFile::exists(root.filePath(QStringLiteral("x.ttf"))));
    EXPECT_FALSE(QFile::exists(QStringLiteral("/abs/x.ttf")));
    // The request asked for the file names it was given, in the package of fonts.
    bool sawPackage = false;
    // The path is compared without its query, while target still holds it, so the package id is
    // looked for there.
    for (const auto& req : server.log())
        if (req.path == "/api/packagefilefile")
            sawPackage = req.target.find("packageid=com.veltmark.inkora.fontpack2") != std::string::npos;
    EXPECT_TRUE(sawPackage);
}

TEST_F(FontPackTest, CancelDuringTheListingWritesNothing)
{
    Reply slow{200, listing(numbered(40)), {}, "application/json"};
    // The delay holds the listing back, so the cancel arrives before any file name is known.
    slow.delayMs = 400;
    server.setReply("/api/packageimages", slow);
    setFiles(fontBytes().toStdString());
    auto r = std::make_shared<FontPackRequest>(FontPackRequest::packageId(), fonts);
    // A cancelled request still has to call its completion block, since run() waits for it.
    run(r, [&r] { r->cancel(); });
    EXPECT_EQ(server.hits("/api/packagefilefile"), 0);
    EXPECT_TRUE(QDir(fonts).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(FontPackTest, CancelDuringTheDownloadsKeepsFinishedFilesAndLeavesNoPartials)
{
    server.setReply("/api/packageimages", Reply{200, listing(numbered(40)), {}, "application/json"});
    setFiles(fontBytes().toStdString(), 150);
    auto r = std::make_shared<FontPackRequest>(FontPackRequest::packageId(), fonts);
    int reported = 0;
    // The request stores the block, so a strong pointer inside it would keep the request alive
    // through itself.
    std::weak_ptr<FontPackRequest> weak = r;
    r->setFileProgressBlock([&reported, weak](int done, int) {
        reported = done;
        // The cancel comes from inside the first progress report, when one file is finished,
        // others are under way and the rest have not started.
        if (auto self = weak.lock())
            self->cancel();
    });
    run(r);
    EXPECT_GT(r->filesWritten(), 0);
    EXPECT_LT(r->filesWritten(), 40) << "the files not started were dropped";
    // Each file that was asked for ended as written or as failed. Those not started never reached
    // the server.
    EXPECT_EQ(server.hits("/api/packagefilefile"), r->filesWritten() + r->filesFailed());
    const QStringList files = QDir(fonts).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(files.size(), r->filesWritten());
    EXPECT_TRUE(leftovers(fonts).isEmpty());
    // Comparing the bytes shows that a file under its final name is complete and not cut off by
    // the cancel.
    const QByteArray good = fontBytes();
    for (const QString& f : files) {
        QFile file(QDir(fonts).filePath(f));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), good) << f.toStdString();
    }
}

TEST_F(FontPackTest, FailedDownloadsKeepTheOldFontAndBadListingsStartNothing)
{
    const QByteArray good = fontBytes();
    // An older font under the name that the failing download is going to use.
    QFile keep(QDir(fonts).filePath(QStringLiteral("keep.ttf")));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.write(good);
    keep.close();
    server.setReply("/api/packageimages", Reply{200, listing({QStringLiteral("keep.ttf")}), {}, "application/json"});
    server.setReply("/api/packagefilefile", Reply{500, "<html>error</html>", {}, "text/html"});
    auto r = std::make_shared<FontPackRequest>(FontPackRequest::packageId(), fonts);
    run(r);
    EXPECT_EQ(r->filesFailed(), 1);
    ASSERT_TRUE(keep.open(QIODevice::ReadOnly));
    EXPECT_EQ(keep.readAll(), good);
    keep.close();
    EXPECT_TRUE(leftovers(fonts).isEmpty());

    // A page served as a font is written but never becomes a font.
    server.setReply("/api/packageimages", Reply{200, listing({QStringLiteral("page.ttf")}), {}, "application/json"});
    setFiles("<html><body>not a font</body></html>");
    auto page = std::make_shared<FontPackRequest>(FontPackRequest::packageId(), fonts);
    run(page);
    // The request does not judge the content. The helper does so when it reads the folder, where
    // it finds keep.ttf to be a font and page.ttf not.
    FontHelper registry(fonts, QString());
    EXPECT_TRUE(registry.fontNameForFileName(QStringLiteral("page.ttf")).isEmpty());
    EXPECT_EQ(registry.fontNameForFileName(QStringLiteral("keep.ttf")), QStringLiteral("LiberationMono"));

    // Empty, broken and huge listings.
    for (const std::string& body : {std::string("[]"), std::string("{\"a\":1}"), std::string("[1,2,"),
                                    listing(QStringList(10000, QStringLiteral("../evil.ttf")))}) {
        server.setReply("/api/packageimages", Reply{200, body, {}, "application/json"});
        // The server's count goes on rising through the test, so it is compared with its value
        // before this run.
        const int before = server.hits("/api/packagefilefile");
        auto bad = std::make_shared<FontPackRequest>(FontPackRequest::packageId(), fonts);
        run(bad);
        EXPECT_EQ(server.hits("/api/packagefilefile"), before);
    }
    EXPECT_FALSE(QFile::exists(root.filePath(QStringLiteral("evil.ttf"))));
}

TEST_F(FontPackTest, TheListingIsKeptForOfflineUseAndABadOneIsDropped)
{
    const std::string body = listing({QStringLiteral("a.ttf"), QStringLiteral("b.ttf")});
    server.setReply("/api/packageimages", Reply{200, body, {}, "application/json"});
    setFiles(fontBytes().toStdString());
    auto first = std::make_shared<FontPackRequest>(FontPackRequest::packageId(), fonts);
    run(first);
    EXPECT_EQ(first->filesWritten(), 2);
    QFile cached(cachedListing());
    ASSERT_TRUE(cached.open(QIODevice::ReadOnly)) << "the listing is kept at the package's download path";
    // The listing is kept byte for byte as it was served.
    EXPECT_EQ(cached.readAll().toStdString(), body);
    cached.close();

    // The server's listing fails now: the kept one answers.
    server.setReply("/api/packageimages", Reply{500, "<html>down</html>", {}, "text/html"});
    QFile::remove(QDir(fonts).filePath(QStringLiteral("a.ttf")));
    auto offline = std::make_shared<FontPackRequest>(FontPackRequest::packageId(), fonts);
    // The last argument keeps run() from deleting the listing that is to answer here.
    run(offline, {}, true);
    EXPECT_FALSE(offline->error().has_value());
    // Both files are written again, not just the removed a.ttf: b.ttf still being there does not
    // make the request skip it.
    EXPECT_EQ(offline->filesWritten(), 2);
    EXPECT_TRUE(QFile::exists(QDir(fonts).filePath(QStringLiteral("a.ttf"))));

    // A kept listing that does not parse is removed and starts nothing.
    ASSERT_TRUE(cached.open(QIODevice::WriteOnly | QIODevice::Truncate));
    cached.write("<html>not a list</html>");
    cached.close();
    const int before = server.hits("/api/packagefilefile");
    auto broken = std::make_shared<FontPackRequest>(FontPackRequest::packageId(), fonts);
    run(broken, {}, true);
    // An unreadable kept listing is an error, unlike the server's failure above, which the kept
    // copy made up for.
    EXPECT_TRUE(broken->error().has_value());
    EXPECT_EQ(server.hits("/api/packagefilefile"), before);
    // With the bad copy gone, a later request is not held up by it.
    EXPECT_FALSE(QFile::exists(cachedListing()));
}

} // namespace
