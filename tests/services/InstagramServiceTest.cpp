// The photo-sharing client against a loopback service: the login page and its
// caught redirect, the token store, paged listings, downloads and the errors
// that do and do not end the login.
#include "TestSupport.h"
#include "services/TestHttpServer.h"

#include "platform/foundation/Json.h"
#include "platform/keychain/KeyStore.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Window.h"
#include "services/InstagramService.h"
#include "settings/Theme.h"
#include "ui/SafeUIWebView.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace inkora;
using platform::KeyStore;

namespace {

// One instance is one isolated world: its own server, store and service, so replies, request logs
// and tokens do not carry over between tests. Members are destroyed in reverse order, so the
// service goes before the store and the server it talks to.
struct Service {
    test::TestHttpServer server;
    std::shared_ptr<platform::MemoryKeyStore> store = std::make_shared<platform::MemoryKeyStore>();
    InstagramService service;
    Service()
    {
        // The page, the redirect and the API all point at the loopback server, which must already
        // be up because its addresses are read here. The cookie domain is the bare host, without
        // scheme or port.
        InstagramService::Configuration c;
        c.authorizationURL = server.url(QStringLiteral("/oauth/authorize/")).toString();
        c.clientId = QStringLiteral("CLIENT1");
        c.redirectURL = server.url(QStringLiteral("/handback")).toString();
        c.apiHost = server.url(QString()).toString();
        c.cookieDomain = QStringLiteral("127.0.0.1");
        service.configure(c);
        service.setKeyStore(store);
    }
    // Reads the store directly instead of asking the service, so a test can tell a persisted token
    // from one merely held in memory.
    QString stored() const { return store->read(QStringLiteral("Instagram"), QStringLiteral("OAuthAccessToken")).value; }
};

// Builds one media entry by plain concatenation, with no JSON escaping, so the arguments must hold
// no quotes or backslashes. The caption is derived from the identifier: "11_1" gives "cap 11_1".
std::string media(const std::string& id, const std::string& url, const std::string& thumb)
{
    return R"({"id":")" + id + R"(","caption":{"text":"cap )" + id + R"("},"images":{"standard_resolution":{"url":")"
           + url + R"("},"thumbnail":{"url":")" + thumb + R"("}}})";
}

test::Reply json(const std::string& body, int status = 200)
{
    test::Reply r;
    r.status = status;
    r.body = body;
    r.contentType = "application/json";
    return r;
}

TEST(InstagramService, TokenIsTheTextAfterTheLastMarkerUpToAnAmpersandOrHash)
{
    // The second row has the marker twice and expects "second", so the search has to run from the
    // end. In the third row "t1&state=9" is cut at the ampersand, and in the fourth "t2#frag" at
    // the hash. A redirect without the marker gives no value rather than an empty string.
    const struct {
        const char* url;
        std::optional<QString> token;
    } cases[] = {
        {"inkora://instagram-login#access_token=abc.123", QStringLiteral("abc.123")},
        {"inkora://x?access_token=first&access_token=second", QStringLiteral("second")},
        {"inkora://x#access_token=t1&state=9", QStringLiteral("t1")},
        {"inkora://x?access_token=t2#frag", QStringLiteral("t2")},
        {"inkora://x?error=access_denied", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InstagramService::tokenFromRedirect(QString::fromLatin1(c.url)), c.token) << c.url;
}

TEST(InstagramService, LoginURLAndAStoredTokenLogsInAtOnce)
{
    Service s;
    EXPECT_EQ(s.service.loginURL().toString(),
              s.server.url(QStringLiteral("/oauth/authorize/")).toString() + "?client_id=CLIENT1&redirect_uri="
                  + s.server.url(QStringLiteral("/handback")).toString() + "&response_type=token&scope=basic");
    EXPECT_FALSE(s.service.isLoggedIn());
    // Written behind the service's back, so the login below has to find the token in the store
    // itself.
    s.store->write(QStringLiteral("Instagram"), QStringLiteral("OAuthAccessToken"), QStringLiteral("TOK"));
    int calls = 0;
    // A null root controller is enough because a stored token needs no login screen. The count is
    // checked without waiting, so the callback must run before this call returns.
    s.service.loginWithRootViewController(nullptr, [&] { ++calls; });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(s.service.accessToken(), "TOK");
    s.service.logout();
    EXPECT_FALSE(s.service.isLoggedIn());
    // Logging out has to erase the stored entry as well, or the next login would pick the token up
    // again.
    EXPECT_EQ(s.store->count(), 0);
}

TEST(InstagramService, PagedListingMapsMediaSkipsBadEntriesAndNeverPutsTheTokenInTheAddress)
{
    Service s;
    s.service.storeAccessToken(QStringLiteral("SECRET-TOKEN"));
    const std::string ok = s.server.url(QStringLiteral("/img/a.jpg")).toString().toStdString();
    // Six entries, of which two may survive: the plain one and the one whose identifier tries to
    // climb out of the folder. Dropped are the identifier made only of dots, the picture with a
    // javascript address, the bare number 5 and the object with no images.
    const std::string body1 = R"({"data":[)" + media("11_1", ok, ok) + "," + media("x/../../autosave.v4", ok, ok) + ","
                              + media("...", ok, ok) + "," + media("12", "javascript:alert(1)", ok) + R"(,5,
        {"id":"13"}],"pagination":{"next_max_id":"11_1"}})";
    // The first request gets the mixed page, the second a page with one entry and an empty
    // pagination object, which marks the end of the listing.
    s.server.setReplySequence("/v1/users/self/media/recent",
                              {json(body1), json(R"({"data":[)" + media("10", ok, ok) + R"(],"pagination":{}})")});

    std::optional<RemoteFilesDataSourcePagingResult> page;
    int calls = 0;
    s.service.getFilesMetadataPaged(QVariant(), [&](const platform::OptionalError& e, const auto& p) {
        ++calls;
        EXPECT_FALSE(e);
        page = p;
    });
    ASSERT_TRUE(test::waitUntil([&] { return calls == 1; }, 10));
    ASSERT_TRUE(page);
    ASSERT_EQ(page->items.size(), 2);
    const QString folder = QDir::cleanPath(UserFile::userFilesFolder());
    EXPECT_EQ(page->items[0].title, "cap 11_1");
    EXPECT_EQ(page->items[0].localPath, folder + "/11_1_instagram.jpg");
    EXPECT_EQ(page->items[0].localThumbnailPath, folder + "/Thumbnails/11_1_instagram_t.jpg");
    EXPECT_EQ(page->items[0].remotePath.toStdString(), ok);
    // A hostile identifier keeps only its safe characters and stays in the folder.
    EXPECT_EQ(page->items[1].localPath, folder + "/x....autosave.v4_instagram.jpg");
    // The page named "11_1" as its next_max_id, so there is more to fetch.
    ASSERT_TRUE(page->pagingToken.isValid());

    // The next page asks below the last identifier.
    calls = 0;
    // The paging token goes back exactly as it was received; the request log checked further down
    // shows it arriving as max_id=11_1.
    s.service.getFilesMetadataPaged(page->pagingToken, [&](const platform::OptionalError& e, const auto& p) {
        ++calls;
        EXPECT_FALSE(e);
        page = p;
    });
    ASSERT_TRUE(test::waitUntil([&] { return calls == 1; }, 10));
    ASSERT_EQ(page->items.size(), 1);
    EXPECT_FALSE(page->pagingToken.isValid()); // the last page

    // A token of another kind lists the first page; the plain listing too.
    QList<UserFile> plain;
    // Without this reset the wait below would be satisfied at once by the count left from the
    // previous page.
    calls = 0;
    s.service.getFilesMetadata([&](const platform::OptionalError&, const QList<UserFile>& f) { ++calls; plain = f; },
                               QString());
    ASSERT_TRUE(test::waitUntil([&] { return calls == 1; }, 10));

    // Taken after all three callbacks have run, so the log holds exactly one request per listing,
    // in call order.
    const auto log = s.server.log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].target, "/v1/users/self/media/recent?count=100");
    EXPECT_EQ(log[1].target, "/v1/users/self/media/recent?count=100&max_id=11_1");
    EXPECT_EQ(log[2].target, "/v1/users/self/media/recent?count=100");
    // The token must travel in the header alone, since addresses tend to end up in logs and
    // caches.
    for (const auto& r : log) {
        EXPECT_EQ(r.header("Authorization"), "Bearer SECRET-TOKEN");
        EXPECT_EQ(r.target.find("SECRET"), std::string::npos);
    }
    // The token is in no file under the home folder.
    QDirIterator it(test::home(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    // The walk includes hidden files and subfolders and searches raw bytes, so the token would be
    // found whatever the file format.
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly)) {
            EXPECT_FALSE(f.readAll().contains("SECRET-TOKEN")) << f.fileName().toStdString();
        }
    }
}

TEST(InstagramService, OnlyARefusedTokenEndsTheLogin)
{
    // The first three rows fail by status, by syntax and by shape, and keep the token. The last
    // two show that either sign of refusal is enough: the error type in a 400 body, or a 401 with
    // an empty object.
    const struct {
        test::Reply reply;
        bool loggedInAfter;
    } cases[] = {
        {json(R"({"meta":{"code":500}})", 500), true},
        {json("this is not json"), true},
        {json(R"({"data":{"not":"a list"}})"), true},
        {json(R"({"meta":{"error_type":"OAuthAccessTokenException","code":400}})", 400), false},
        {json("{}", 401), false},
    };
    for (const auto& c : cases) {
        // A fresh service per row, so a login ended by one reply cannot influence the next.
        Service s;
        s.service.storeAccessToken(QStringLiteral("T"));
        s.server.setReply("/v1/users/self/media/recent", c.reply);
        int calls = 0;
        platform::OptionalError error;
        s.service.getFilesMetadata(
            [&](const platform::OptionalError& e, const QList<UserFile>& f) {
                ++calls;
                error = e;
                // A failure hands over an empty list next to the error, not a partial one.
                EXPECT_TRUE(f.isEmpty());
            },
            QStringLiteral(""));
        ASSERT_TRUE(test::waitUntil([&] { return calls == 1; }, 10)) << c.reply.body;
        EXPECT_TRUE(error) << c.reply.body;
        // Checked right after the callback, so the login state must be settled by the time the
        // error is reported.
        EXPECT_EQ(s.service.isLoggedIn(), c.loggedInAfter) << c.reply.body;
    }
}

TEST(InstagramService, DownloadsGoToTheLocalPaths)
{
    Service s;
    test::Reply pic;
    pic.body = "JPEGBYTES";
    s.server.setReply("/img/p.jpg", pic);
    test::Reply thumb;
    thumb.body = "THUMB";
    s.server.setReply("/img/t.jpg", thumb);
    const std::string url = s.server.url(QStringLiteral("/img/p.jpg")).toString().toStdString();
    const std::string turl = s.server.url(QStringLiteral("/img/t.jpg")).toString().toStdString();
    // The file comes from the same mapping the listings use, so the downloads are tested with the
    // paths and addresses that mapping produces.
    const auto file = InstagramService::userFileFromMedia(
        platform::Json::read(QByteArray::fromStdString(media("77", url, turl))).toMap());
    ASSERT_TRUE(file);
    int calls = 0;
    QString got, gotThumb;
    // Both downloads run at once and may finish in either order, so they share one counter and the
    // wait is for 2.
    s.service.downloadUserFile(*file, [&](const platform::OptionalError& e, const QString& p) {
        EXPECT_FALSE(e);
        got = p;
        ++calls;
    }, {});
    s.service.downloadThumbnailForUserFile(*file, [&](const platform::OptionalError& e, const QString& p) {
        EXPECT_FALSE(e);
        gotThumb = p;
        ++calls;
    });
    ASSERT_TRUE(test::waitUntil([&] { return calls == 2; }, 10));
    // Opens the paths the callbacks reported, which proves the files are complete on disk by then.
    QFile a(got), b(gotThumb);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    ASSERT_TRUE(b.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), "JPEGBYTES");
    EXPECT_EQ(b.readAll(), "THUMB");
    // The tracking parameter rides on the picture's address.
    for (const auto& r : s.server.log()) {
        // The path has no query, so it matches with or without the parameter; the parameter is
        // looked for in the full target.
        if (r.path == "/img/p.jpg") {
            EXPECT_NE(r.target.find("_id_="), std::string::npos) << r.target;
        }
    }
}

TEST(InstagramService, LoginPageCatchesTheHandBackStoresTheTokenAndCancelNeverContinues)
{
    // Qt WebEngine reads this when it starts, so it must be set before the first web view exists.
    // Chromium's sandbox cannot start in some test environments, such as when running as root.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    Service s;
    test::Reply page;
    page.contentType = "text/html";
    // Both links lead to the redirect address; only the fragment behind "allow" carries a token.
    // The colours follow the preferred scheme, so the page can differ between the themes captured
    // below.
    page.body = "<html><head><style>body{font-family:sans-serif;padding:24px;background:#f4f6f8;color:#223}"
                "@media (prefers-color-scheme: dark){body{background:#1d232b;color:#dde}}"
                "a{display:inline-block;margin:14px 8px 0 0;padding:10px 18px;border-radius:6px;background:#3b5b8c;"
                "color:#fff;text-decoration:none}</style></head><body><h1>Photo sharing</h1>"
                "<p>Inkora would like to see your pictures.</p><a id='no' href='/handback?error=denied'>deny</a>"
                "<a id='yes' href='/handback#access_token=PAGE-TOKEN'>allow</a></body></html>";
    s.server.setReply("/oauth/authorize/", page);

    auto vc = platform::ViewController::create<InstagramLoginViewController>(s.service);
    int done = 0, cancelled = 0;
    // The flag separates a cancelled screen from a finished one, and two counters let each outcome
    // be checked on its own.
    vc->setDismissed([&](BaseViewController&, bool c) { c ? ++cancelled : ++done; });
    auto nav = platform::ViewController::create<platform::NavigationController>(vc);
    platform::Window window;
    window.resize(640, 560);
    window.setRootViewController(nav);
    window.show();
    // This wait comes before the engine check, so the login page must be requested with every
    // backend. It also guarantees that the log has a first entry to read.
    ASSERT_TRUE(test::waitUntil([&] { return s.server.hits("/oauth/authorize/") >= 1; }, 30));
    const auto query = QUrlQuery(QUrl::fromEncoded(QByteArray::fromStdString(s.server.log()[0].target)));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("client_id")), "CLIENT1");
    EXPECT_EQ(query.queryItemValue(QStringLiteral("response_type")), "token");
    EXPECT_EQ(query.queryItemValue(QStringLiteral("scope")), "basic");
    platform::WebPage* web = vc->webView()->webView();
    ASSERT_TRUE(web);
    // The decision itself, for every backend: no token keeps the screen open
    // (a refusal, "error=…", ends it instead: see the login sheets' Deny test).
    EXPECT_FALSE(vc->shouldStartLoad(*web, s.server.url(QStringLiteral("/handback?state=1")),
                                     platform::WebNavigationType::LinkClicked));
    // The redirect was stopped, yet the screen has reported neither outcome.
    EXPECT_EQ(done + cancelled, 0);
    // Only the configured redirect is caught; another path on the same host loads as usual.
    EXPECT_TRUE(vc->shouldStartLoad(*web, s.server.url(QStringLiteral("/elsewhere")),
                                    platform::WebNavigationType::LinkClicked));
    // With a real engine the click exercises the whole route from page to controller. Without one
    // the decision is called directly, and both branches must end with the same counts and stored
    // token.
    if (platform::WebPage::webEngineAvailable()) {
        // The page must have finished loading, or the script below would not find the link.
        ASSERT_TRUE(test::waitUntil([&] { return !web->isLoading(); }, 30));
        for (qint64 theme : {qint64(kThemeLight), qint64(kThemeDark)}) {
            SetInkoraTheme(theme);
            test::runFor(0.3);
            test::grabAndSave(&window, QStringLiteral("services-photo-sharing-login-%1").arg(ThemeFolderName(theme)));
        }
        // The click only starts a navigation; the result arrives later through the controller,
        // hence the wait.
        web->evaluateJavaScript(QStringLiteral("document.getElementById('yes').click()"));
        ASSERT_TRUE(test::waitUntil([&] { return done == 1; }, 30));
    } else {
        EXPECT_FALSE(vc->shouldStartLoad(*web, s.server.url(QStringLiteral("/handback#access_token=PAGE-TOKEN")),
                                         platform::WebNavigationType::LinkClicked));
    }
    EXPECT_EQ(done, 1);
    EXPECT_EQ(s.server.hits("/handback"), 0); // never loaded
    EXPECT_EQ(s.stored(), "PAGE-TOKEN");
    EXPECT_TRUE(s.service.isLoggedIn());
    window.close();

    // Cancel reports cancelled and stores nothing.
    s.service.logout();
    // The logout just above matters: with PAGE-TOKEN still stored, the service would count as
    // logged in and the last check of this part would fail.
    auto again = platform::ViewController::create<InstagramLoginViewController>(s.service);
    again->setDismissed([&](BaseViewController&, bool c) { c ? ++cancelled : ++done; });
    // No window shows this controller, so the test makes the appearance calls itself, view first.
    again->view();
    again->firstWillAppear();
    again->cancelTapped();
    EXPECT_EQ(cancelled, 1);
    // Still 1 from the first login, so cancelling did not also report success.
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(s.service.isLoggedIn());

    // Without a password store the caught token is not kept anywhere.
    s.store->setAvailable(false);
    auto third = platform::ViewController::create<InstagramLoginViewController>(s.service);
    third->setDismissed([&](BaseViewController&, bool c) { c ? ++cancelled : ++done; });
    third->view();
    third->firstWillAppear();
    // The redirect is stopped even when the token cannot be saved, so its address is never loaded.
    EXPECT_FALSE(third->shouldStartLoad(*third->webView()->webView(),
                                        s.server.url(QStringLiteral("/handback#access_token=PAGE-TOKEN")),
                                        platform::WebNavigationType::LinkClicked));
    // The store's failure may surface only after the event loop has run.
    ASSERT_TRUE(test::runUntil([&] { return bool(third->storeError()); }, 5));
    // A token that could not be stored does not count as a completed login.
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(s.service.accessToken().isEmpty());
}

} // namespace
