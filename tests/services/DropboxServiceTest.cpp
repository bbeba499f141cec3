// The file-hosting client against a loopback service: listings with their
// remembered hash, the one-day local cache, thumbnails with retries and the
// document icon, uploads with the parent revision, cancel, the link hand-back
// and the 401 that unlinks only this service.
#include "TestSupport.h"
#include "WebPageClicks.h"
#include "services/TestHttpServer.h"

#include "platform/foundation/Strings.h"
#include "platform/keychain/KeyStore.h"
#include "platform/keychain/SecretServiceKeyStore.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Window.h"
#include "platform/web/WebPage.h"
#include "services/DropboxService.h"
#include "services/WebTokenLoginViewController.h"
#include "ui/SafeUIWebView.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace inkora;

namespace {

// Holds a service object of its own instead of the shared instance, linked from the start with
// TOKEN1. File contents go under "/content", so the log tells them from the metadata calls. The
// prefix moves only the metadata calls, which lets a test send them to a path where the server
// holds its answer.
struct Dropbox {
    test::TestHttpServer server;
    std::shared_ptr<platform::MemoryKeyStore> store = std::make_shared<platform::MemoryKeyStore>();
    std::shared_ptr<DropboxSession> session =
        std::make_shared<DropboxSession>(QStringLiteral("appkey1"), QStringLiteral("secret1"), QStringLiteral("sandbox"));
    DropboxService service;
    explicit Dropbox(const QString& apiPrefix = QString())
    {
        DropboxSession::Configuration c;
        c.authorizationURL = server.url(QStringLiteral("/oauth2/authorize")).toString();
        c.apiHost = server.url(apiPrefix).toString();
        c.contentHost = server.url(QStringLiteral("/content")).toString();
        c.redirectURL = QStringLiteral("inkora://dropbox-login");
        c.cookieDomain = QStringLiteral("127.0.0.1");
        session->configure(c);
        session->setKeyStore(store);
        service.setSession(session);
        store->write(QStringLiteral("Dropbox"), QStringLiteral("OAuthAccessToken"), QStringLiteral("TOKEN1"));
        // Remembered listings are kept outside the session. A hash left by an earlier test would
        // add "&hash=" to the first request and break the checks on its address.
        GetFileMetadataDropboxRequest::clearListingTable();
    }
    struct Listing {
        bool done = false;
        platform::OptionalError error;
        QList<UserFile> files;
    };
    // Turns the asynchronous call into a blocking one. The flag is set last in the block, so the
    // error and the files are in place when the wait ends. EXPECT is used because ASSERT does not
    // compile in a function that returns a value.
    Listing list(const QString& path)
    {
        Listing l;
        service.getFilesMetadata([&](const platform::OptionalError& e, const QList<UserFile>& f) { l.error = e; l.files = f; l.done = true; }, path);
        EXPECT_TRUE(test::waitUntil([&] { return l.done; }, 20));
        return l;
    }
    struct Fetch {
        bool done = false;
        platform::OptionalError error;
        QString path;
    };
};

// Also used for file contents, where the body is simply the bytes to download.
test::Reply json(const std::string& body, int status = 200)
{
    test::Reply r;
    r.status = status;
    r.body = body;
    r.contentType = "application/json";
    return r;
}

// The texts are put into the JSON without escaping, so a path or date with a quote or backslash
// would break the reply.
std::string entry(const std::string& path, const std::string& modified, bool dir = false, const std::string& rev = "r1")
{
    return R"({"path":")" + path + R"(","is_dir":)" + (dir ? "true" : "false") + R"(,"rev":")" + rev + R"(","modified":")" + modified + R"("})";
}

QStringList names(const QList<UserFile>& files)
{
    QStringList out;
    for (const auto& f : files)
        out << f.fileName;
    return out;
}

void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Writes the file beside a cached copy that says until when the copy is valid: eight bytes holding
// a little-endian double, in seconds counted from Unix time 978307200. At Unix time 978307300 an
// offset of 1 would be stored as 101. A negative offset gives a copy that has already expired.
void writeSide(const QString& path, double secondsFromNow)
{
    const double when = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - 978307200.0 + secondsFromNow;
    char bytes[8];
    qToLittleEndian<double>(when, bytes);
    writeFile(path + ".expiresdate", QByteArray(bytes, 8));
}

TEST(DropboxService, ListingsRememberTheHashSkipFoldersSortNewestFirstAndKeepHostileNamesInside)
{
    Dropbox d;
    // Three entries survive. The folder "/sub", the name "..", the name of 300 characters, the
    // entry whose path is a number, the one without a path and the bare text are left out.
    // "/x/../../autosave.v4" stays because just its last part names the local file. By date the
    // order is new.jpg at 10:00, autosave.v4 at 08:00, then old.png from two days before.
    d.server.setReply("/1/metadata/sandbox/", json(R"({"path":"/","is_dir":true,"hash":"H1","contents":[)"
        + entry("/old.png", "Mon, 01 Jan 2024 10:00:00 +0000") + ","
        + entry("/sub", "Tue, 02 Jan 2024 10:00:00 +0000", true) + ","
        + entry("/new.jpg", "Wed, 03 Jan 2024 10:00:00 +0000") + ","
        + entry("/fonts/..", "Wed, 03 Jan 2024 09:00:00 +0000") + ","
        + entry("/x/../../autosave.v4", "Wed, 03 Jan 2024 08:00:00 +0000") + ","
        + entry("/" + std::string(300, 'n'), "Wed, 03 Jan 2024 07:00:00 +0000") + R"(,
        {"path":5},{"is_dir":false},"text"]})"));
    const auto first = d.list(QString());
    EXPECT_FALSE(first.error);
    EXPECT_EQ(names(first.files), (QStringList{"new.jpg", "autosave.v4", "old.png"}));
    // The path is cleaned so that the prefix comparison below is not upset by a trailing or
    // doubled slash.
    const QString root = QDir::cleanPath(UserFile::userFilesFolder());
    for (const auto& f : first.files) {
        EXPECT_TRUE(f.localPath.startsWith(root + "/")) << f.localPath.toStdString();
        // With the folder and its slash cut off, no further slash may remain, so each file lies
        // directly in the folder and not in a deeper one.
        EXPECT_FALSE(f.localPath.mid(root.size() + 1).contains('/')) << f.localPath.toStdString();
        EXPECT_TRUE(f.localThumbnailPath.startsWith(root + "/Thumbnails/"));
    }
    EXPECT_EQ(first.files[0].remotePath, "/new.jpg");
    EXPECT_EQ(first.files[0].revision, "r1");
    auto log = d.server.log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].target, "/1/metadata/sandbox/?list=true");
    EXPECT_EQ(log[0].header("Authorization"), "Bearer TOKEN1");

    // Unchanged: the remembered listing, asked for with its hash.
    d.server.setReply("/1/metadata/sandbox/", json("", 304));
    const auto second = d.list(QStringLiteral("/"));
    EXPECT_FALSE(second.error);
    EXPECT_EQ(names(second.files), names(first.files));
    EXPECT_EQ(d.server.log().back().target, "/1/metadata/sandbox/?list=true&hash=H1");

    // A missing folder is empty; a listed file is that file; a broken reply is an error.
    const auto missing = d.list(QStringLiteral("/nothing here"));
    EXPECT_FALSE(missing.error);
    EXPECT_TRUE(missing.files.isEmpty());
    EXPECT_EQ(d.server.log().back().target, "/1/metadata/sandbox/nothing%20here?list=true");
    // The reply describes the file itself and has no "contents" list.
    d.server.setReply("/1/metadata/sandbox/one.png", json(entry("/one.png", "Wed, 03 Jan 2024 10:00:00 +0000")));
    EXPECT_EQ(names(d.list(QStringLiteral("/one.png")).files), QStringList{"one.png"});
    // Three kinds of broken reply: no JSON, valid JSON that is not an object, and an object cut
    // off in the middle.
    for (const char* bad : {"not json", "[1]", R"({"path":"/cut", "contents":[)"}) {
        d.server.setReply("/1/metadata/sandbox/bad", json(bad));
        const auto l = d.list(QStringLiteral("/bad"));
        EXPECT_TRUE(l.error) << bad;
        EXPECT_TRUE(l.files.isEmpty());
    }
    // One name in two folders: two local copies.
    EXPECT_NE(DropboxService::localPathForRemotePath(root, "/a.png"), DropboxService::localPathForRemotePath(root, "/fonts/a.png"));
    // None of these yields a usable local name: the last part is empty, made of dots only, or too
    // long. The result is then empty and no path is made up.
    for (const QString& hostile : {QString("/"), QString("/.."), QString("/..."), QString("/x/"), QString(), QString(300, 'a')})
        EXPECT_FALSE(DropboxService::localPathForRemotePath(root, hostile)) << hostile.toStdString();
}

TEST(DropboxService, DownloadsUseTheOneDayCacheThumbnailsRetryAndDocumentsGetTheIcon)
{
    Dropbox d;
    const QString local = QDir(UserFile::userFilesFolder()).filePath("dl-test.png");
    // Removes what an earlier run may have left, so the cache state is only what this test writes.
    QFile::remove(local);
    QFile::remove(local + ".expiresdate");
    d.server.setReply("/content/1/files/sandbox/pics/a.png", json("FRESH"));
    // Runs either kind of download to its end and returns what its block received, which makes
    // each case below a single line.
    auto fetch = [&](bool thumbnail, const QString& remote, const QString& path) {
        Dropbox::Fetch f;
        auto block = [&](const platform::OptionalError& e, const QString& p) { f.error = e; f.path = p; f.done = true; };
        if (thumbnail)
            d.service.downloadThumbnailForPath(remote, path, block);
        else
            d.service.downloadFileWithPath(remote, path, block, {});
        EXPECT_TRUE(test::waitUntil([&] { return f.done; }, 20));
        return f;
    };
    auto read = [](const QString& p) {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // Cached with a side file in the future: no network.
    writeFile(local, "CACHED");
    writeSide(local, 1);
    EXPECT_FALSE(fetch(false, "/pics/a.png", local).error);
    EXPECT_EQ(d.server.totalHits(), 0);
    EXPECT_EQ(read(local), "CACHED");
    // A past side file: both removed and fetched again, with a new side file.
    writeSide(local, -1);
    EXPECT_FALSE(fetch(false, "/pics/a.png", local).error);
    EXPECT_EQ(d.server.hits("/content/1/files/sandbox/pics/a.png"), 1);
    EXPECT_EQ(read(local), "FRESH");
    // The size is that of one double, the form writeSide() uses.
    EXPECT_EQ(QFileInfo(local + ".expiresdate").size(), 8);
    // The third download is answered from the cache, since the count stays at 1. The new side file
    // therefore lies in the future.
    EXPECT_FALSE(fetch(false, "/pics/a.png", local).error);
    EXPECT_EQ(d.server.hits("/content/1/files/sandbox/pics/a.png"), 1);
    // No paths: -3000.
    auto none = fetch(false, QStringLiteral("/pics/a.png"), QString());
    ASSERT_TRUE(none.error);
    EXPECT_EQ(none.error->code, -3000);

    // A document's thumbnail is the icon, without network and without a side file.
    const QString thumb = QDir(UserFile::thumbnailsFolder()).filePath("doc-test.pdf");
    QFile::remove(thumb);
    // The earlier downloads have already been counted, so the check compares with this number and
    // not with zero.
    const int before = d.server.totalHits();
    EXPECT_FALSE(fetch(true, "/docs/a.pdf", thumb).error);
    EXPECT_EQ(d.server.totalHits(), before);
    // The local file ends in .pdf but holds a picture: these are the first four bytes of every PNG
    // file.
    EXPECT_TRUE(read(thumb).startsWith("\x89PNG"));
    EXPECT_FALSE(QFile::exists(thumb + ".expiresdate"));
    // A thumbnail that fails four times ends with the fourth error.
    d.server.setReplySequence("/content/1/thumbnails/sandbox/b.jpg", {json("x", 500), json("x", 500), json("x", 500), json("x", 503)});
    const QString bthumb = QDir(UserFile::thumbnailsFolder()).filePath("b-test.jpg");
    auto failed = fetch(true, "/b.jpg", bthumb);
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->code, 503);
    EXPECT_EQ(d.server.hits("/content/1/thumbnails/sandbox/b.jpg"), 4);
    EXPECT_EQ(d.server.log().back().target, "/content/1/thumbnails/sandbox/b.jpg?size=m");
}

TEST(DropboxService, UploadSendsTheParentRevisionThenCachesAndDropsTheThumbnail)
{
    Dropbox d;
    // Replies are set with the plain path, space included, while the target in the log keeps the
    // encoded form with %20.
    d.server.setReply("/1/metadata/sandbox/Drawing 1.png",
                      json(entry("/Drawing 1.png", "Wed, 03 Jan 2024 10:00:00 +0000", false, "rev77")));
    d.server.setReply("/content/1/files_put/sandbox/Drawing 1.png", json(R"({"rev":"rev78"})"));
    d.server.setReply("/1/fileops/delete", json("{}"));
    UserFile file;
    file.remotePath = QStringLiteral("/Drawing 1.png");
    file.localPath = QDir(UserFile::userFilesFolder()).filePath("upload-test.png");
    file.localThumbnailPath = QDir(UserFile::thumbnailsFolder()).filePath("upload-test.png");
    writeFile(file.localPath, QByteArray(100000, 'p'));
    // The thumbnail has to exist beforehand, or its absence after the upload would prove nothing.
    writeFile(file.localThumbnailPath, "T");
    // Without a side file the local copy does not count as cached, so the check after the upload
    // shows that the upload itself wrote one.
    QFile::remove(file.localPath + ".expiresdate");
    bool done = false;
    platform::OptionalError error;
    double progress = 0;
    // The second argument is the former remote name, which is deleted first. Then the listing of
    // the new name supplies the revision, and the upload passes it on as its parent.
    d.service.uploadFile(file, QStringLiteral("/old name.png"), [&](const platform::OptionalError& e, const QVariant&) { error = e; done = true; },
                         [&](const std::shared_ptr<ServiceRequest>&, double f) { progress = f; });
    ASSERT_TRUE(test::waitUntil([&] { return done; }, 20));
    EXPECT_FALSE(error);
    const auto log = d.server.log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].path, "/1/fileops/delete");
    EXPECT_EQ(log[0].body, "root=sandbox&path=%2Fold%20name.png");
    EXPECT_EQ(log[1].target, "/1/metadata/sandbox/Drawing%201.png?list=true");
    EXPECT_EQ(log[2].method, "PUT");
    // "rev77" comes from the listing just above; the "rev78" in the upload's own answer is the
    // revision after it.
    EXPECT_EQ(log[2].target, "/content/1/files_put/sandbox/Drawing%201.png?overwrite=true&parent_rev=rev77");
    EXPECT_EQ(log[2].body, std::string(100000, 'p'));
    EXPECT_GT(progress, 0.0);
    EXPECT_FALSE(QFile::exists(file.localThumbnailPath));
    EXPECT_TRUE(DownloadFileDropboxRequest::isCached(file.localPath));

    // A new remote file has no parent; an unreadable listing fails the upload.
    d.server.setReply("/content/1/files_put/sandbox/New.png", json("{}"));
    file.remotePath = QStringLiteral("/New.png");
    // Still true from the first upload; without this the wait below would end at once and the
    // checks would run too early.
    done = false;
    // With an empty former name there is nothing to delete. No listing is set for this name
    // either, so the address carries no parent_rev.
    d.service.uploadFile(file, QString(), [&](const platform::OptionalError& e, const QVariant&) { error = e; done = true; }, {});
    ASSERT_TRUE(test::waitUntil([&] { return done; }, 20));
    EXPECT_FALSE(error);
    EXPECT_EQ(d.server.log().back().target, "/content/1/files_put/sandbox/New.png?overwrite=true");
}

TEST(DropboxService, CancelEndsAtOnceAndA401UnlinksOnlyThisService)
{
    // Metadata calls now go to "/hang", where the server keeps them waiting until release() is
    // called.
    Dropbox d(QStringLiteral("/hang"));
    auto request = std::make_shared<GetFileMetadataDropboxRequest>(d.session);
    request->path = QStringLiteral("/slowfolder");
    bool done = false;
    request->makeRequestWithBlock([&](const ServiceRequest::Ptr&) { done = true; });
    // The cancel has to hit a transfer that is under way, so the test waits until the server is
    // holding it.
    ASSERT_TRUE(test::waitUntil([&] { return d.server.running() == 1; }, 20));
    request->cancel();
    // The server has not been released yet, so only the cancel can have ended the request.
    ASSERT_TRUE(test::waitUntil([&] { return done; }, 5));
    ASSERT_TRUE(request->error());
    EXPECT_EQ(request->error()->code, -999);
    d.server.release();
    // Gives the released answer time to arrive before the error is checked again.
    test::runFor(0.2);
    EXPECT_EQ(request->error()->code, -999); // the late answer changes nothing

    Dropbox e;
    // A second service's token in the same store. With the fixture's own token that makes two
    // entries, and the single one left after the 401 is this one.
    e.store->write(QStringLiteral("Flickr"), QStringLiteral("OAuthAccessToken"), QStringLiteral("other"));
    e.server.setReply("/1/metadata/sandbox/", json(R"({"error":"expired"})", 401));
    const auto l = e.list(QString());
    ASSERT_TRUE(l.error);
    EXPECT_EQ(l.error->code, 401);
    EXPECT_FALSE(e.service.isLoggedIn());
    EXPECT_EQ(e.store->count(), 1);
}

TEST(DropboxService, TheLinkHandBackStoresTheTokenAndRunsThePendingBlockOnce)
{
    Dropbox d;
    // The fixture starts out linked, and a linked service would run the block at once instead of
    // keeping it.
    d.service.logout();
    EXPECT_FALSE(d.service.isLoggedIn());
    EXPECT_EQ(d.session->linkURL().toString(QUrl::FullyEncoded),
              d.server.url("/oauth2/authorize").toString() + "?response_type=token&client_id=appkey1&redirect_uri=inkora%3A%2F%2Fdropbox-login");
    int ran = 0;
    d.service.authenticateWithBlock([&] { ++ran; });
    EXPECT_TRUE(d.service.hasPendingAuthentication());
    // A false result means that the address is not this service's hand-back: here the host
    // differs, in the next line the scheme.
    EXPECT_FALSE(d.service.handleOpenURL(QUrl("inkora://facebook-login#access_token=x")));
    EXPECT_FALSE(d.service.handleOpenURL(QUrl("https://127.0.0.1/dropbox-login#access_token=x")));
    // A true result says only that the address was recognised. The link failed all the same, so
    // callers that need success must also ask isLoggedIn().
    EXPECT_TRUE(d.service.handleOpenURL(QUrl("inkora://dropbox-login#error=access_denied")));
    EXPECT_TRUE(d.service.hasPendingAuthentication()); // a failed link keeps the block
    EXPECT_TRUE(d.service.handleOpenURL(QUrl("inkora://dropbox-login#access_token=NEW2&token_type=bearer&uid=1")));
    // Leaves time for a block that is run with a delay, and for a second run that would be wrong.
    test::runFor(0.05);
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(d.service.hasPendingAuthentication());
    EXPECT_EQ(d.session->accessToken(), "NEW2");
    d.service.authenticateWithBlock([&] { ++ran; }); // linked: at once
    EXPECT_EQ(ran, 2);
}

} // namespace

namespace {

TEST(DropboxService, TheLoginPageCatchesTheHandBackAndLinks)
{
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    Dropbox d;
    d.service.logout();
    // The hand-back address becomes a page of the loopback server, so the link on the login page
    // can lead to it. This must be done before linkURL() is called below, which puts the redirect
    // address into the login page's query.
    DropboxSession::Configuration c = d.session->configuration();
    c.redirectURL = d.server.url(QStringLiteral("/handback")).toString();
    d.session->configure(c);
    test::Reply page;
    page.contentType = "text/html";
    page.body = "<html><body><h1>File hosting</h1><a id='yes' href='/handback#access_token=PAGE-TOKEN&uid=5'>allow</a></body></html>";
    d.server.setReply("/oauth2/authorize", page);
    int linked = 0, done = 0;
    // The controller gets the page to load, a test that recognises the hand-back, and a handler
    // that tells whether the login succeeded. The handler also asks isLoggedIn() because
    // handleOpenURL is true for a refused link as well.
    auto vc = platform::ViewController::create<WebTokenLoginViewController>(
        d.session->linkURL(), [&](const QUrl& url) { return d.session->isHandBack(url); },
        [&](const QUrl& url) { return d.service.handleOpenURL(url) && d.service.isLoggedIn(); });
    // A cancelled login adds nothing, so a count of 1 means one successful close.
    vc->setDismissed([&](BaseViewController&, bool cancelled) { done += cancelled ? 0 : 1; });
    d.service.authenticateWithBlock([&] { ++linked; });
    auto nav = platform::ViewController::create<platform::NavigationController>(vc);
    platform::Window window;
    window.resize(640, 560);
    window.setRootViewController(nav);
    window.show();
    ASSERT_TRUE(test::waitUntil([&] { return d.server.hits("/oauth2/authorize") >= 1; }, 30));
    platform::WebPage* web = vc->webView()->webView();
    ASSERT_TRUE(web);
    // Other links on the login page must still load; only the hand-back is stopped.
    EXPECT_TRUE(vc->shouldStartLoad(*web, d.server.url(QStringLiteral("/elsewhere")), platform::WebNavigationType::LinkClicked));
    if (platform::WebPage::webEngineAvailable()) {
        ASSERT_TRUE(test::waitUntil([&] { return !web->isLoading(); }, 30));
        // A real click in the page sends the address through the same navigation check that the
        // other branch calls directly when there is no web engine.
        web->evaluateJavaScript(QStringLiteral("document.getElementById('yes').click()"));
        ASSERT_TRUE(test::waitUntil([&] { return done == 1; }, 30));
    } else {
        EXPECT_FALSE(vc->shouldStartLoad(*web, d.server.url(QStringLiteral("/handback#access_token=PAGE-TOKEN")),
                                         platform::WebNavigationType::LinkClicked));
    }
    test::runFor(0.05);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(linked, 1);
    // The address is caught before it is requested, so the server does not see it.
    EXPECT_EQ(d.server.hits("/handback"), 0); // never loaded
    EXPECT_EQ(d.session->accessToken(), "PAGE-TOKEN");
    window.close();
}

// The page's text, once the page has finished loading.
QString pageText(platform::WebPage& web)
{
    QString text;
    bool got = false;
    // The script's answer comes later through the block, hence the wait below before the local
    // variables go out of scope. The body can be missing while a page is being built, which gives
    // an empty text.
    web.evaluateJavaScript(QStringLiteral("document.body ? document.body.innerText : ''"), [&](const QVariant& v) {
        text = v.toString();
        got = true;
    });
    test::waitUntil([&] { return got; }, 10);
    return text;
}

TEST(DropboxService, AnUnreachableLoginPageShowsTheProgramsMessageAndRetryLoadsItAgain)
{
    if (!platform::WebPage::webEngineAvailable())
        GTEST_SKIP() << "needs the web engine";
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // A port that nobody listens on yet: the first load is refused.
    QTcpServer probe;
    // Port 0 lets the system choose a free port. It is noted and closed again, so the first load
    // is refused, and the server further down can open the same port.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    const QUrl login(QStringLiteral("http://127.0.0.1:%1/oauth2/authorize").arg(port));
    // No address counts as a hand-back here, so the controller only loads pages.
    auto vc = platform::ViewController::create<WebTokenLoginViewController>(
        login, [](const QUrl&) { return false; }, [](const QUrl&) { return false; });
    auto nav = platform::ViewController::create<platform::NavigationController>(vc);
    platform::Window window;
    window.resize(480, 420);
    window.setRootViewController(nav);
    window.show();
    ASSERT_TRUE(test::waitUntil([&] { return vc->webView() && vc->webView()->webView(); }, 10));
    platform::WebPage& web = *vc->webView()->webView();
    const QString message = platform::localized(QStringLiteral("Text_PageCouldNotBeLoaded"));
    QString text;
    // The text is assigned inside the condition so that a failure can print what the page showed
    // last.
    ASSERT_TRUE(test::waitUntil([&] { return !web.isLoading() && (text = pageText(web)).contains(message); }, 30))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("ERR_"))) << "the engine's own error page must not show";

    // The login page is reachable now: Retry loads it, and the login goes on.
    QTcpServer server;
    // It has to be the same port, because Retry loads the unchanged login address.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, port));
    int hits = 0;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        // One signal may stand for several waiting connections, so they are taken until none is
        // left.
        while (QTcpSocket* s = server.nextPendingConnection()) {
            QObject::connect(s, &QTcpSocket::readyRead, s, [s, &hits] {
                // An empty line ends the header of an HTTP request; nothing is answered before it
                // has been seen.
                if (!s->readAll().contains("\r\n\r\n"))
                    return;
                ++hits;
                // The content length is the exact size of the body below, 47 bytes, and must
                // change along with it.
                s->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: 47\r\n\r\n"
                         "<html><body><h1>File hosting</h1></body></html>");
                // The socket is closed only after the written bytes have been sent.
                s->disconnectFromHost();
            });
            // The socket is deleted from the event loop because it is still sending its own signal
            // at this point.
            QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        }
    });
    test::clickLink(web, QStringLiteral("retry"));
    // At least one request is asked for, not exactly one, as a browser may ask for more than the
    // page. Checking the text as well makes sure that the new page has replaced the message.
    ASSERT_TRUE(test::waitUntil([&] { return hits >= 1 && !web.isLoading() && (text = pageText(web)).contains(QStringLiteral("File hosting")); }, 30))
        << hits << " " << text.toStdString();
    window.close();
}

// Every file under the test's home that holds the text.
QStringList filesHolding(const QByteArray& text)
{
    QStringList hits;
    // Hidden entries are included because programs usually keep settings in folders whose names
    // begin with a dot, and the iterator would otherwise pass over them.
    QDirIterator it(test::home(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(text))
            hits << f.fileName();
    }
    return hits;
}

TEST(KeyringDropboxService, TheLinkSurvivesARestartInTheDesktopKeyringAndNoFileHoldsTheToken)
{
    if (!qEnvironmentVariableIsSet("INKORA_TEST_KEYRING"))
        GTEST_SKIP() << "runs under scripts/with-keyring.sh";
    // Sets only the hand-back address, since this test hands the token over directly and loads no
    // page.
    auto configured = [](const std::shared_ptr<platform::KeyStore>& store) {
        auto s = std::make_shared<DropboxSession>(QStringLiteral("k"), QStringLiteral("s"), QStringLiteral("sandbox"));
        DropboxSession::Configuration c;
        c.redirectURL = QStringLiteral("inkora://dropbox-login");
        s->configure(c);
        s->setKeyStore(store);
        return s;
    };
    {
        auto s = configured(std::make_shared<platform::SecretServiceKeyStore>());
        // Clears a link that an earlier run may have left in the keyring, so the token checked
        // below is the one stored here.
        s->unlinkAll();
        // Starts with a failure value, so Ok can only come from the call itself.
        platform::KeyStore::Status status = platform::KeyStore::Status::Unavailable;
        EXPECT_TRUE(s->handleOpenURL(QUrl("inkora://dropbox-login#access_token=KEYRINGTOKEN77&uid=3"), &status));
        EXPECT_EQ(status, platform::KeyStore::Status::Ok);
    }
    // A new store object has nothing in memory from the first one, so the token has to come from
    // the keyring.
    auto again = configured(std::make_shared<platform::SecretServiceKeyStore>());
    EXPECT_TRUE(again->isLinked());
    EXPECT_EQ(again->accessToken(), "KEYRINGTOKEN77");
    // Comparing with an empty list makes a failure print the names of the files that hold the
    // token.
    EXPECT_EQ(filesHolding("KEYRINGTOKEN77"), QStringList());
    // Takes the test token out of the keyring again and checks that unlinking works on a link that
    // was read back.
    again->unlinkAll();
    EXPECT_FALSE(again->isLinked());
}

} // namespace
