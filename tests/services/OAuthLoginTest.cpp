// The web login against a loopback provider (request token, authorize page,
// access token) in a real web page, the token store, and the blog client's
// signed requests checked by the server side.
#include "TestSupport.h"
#include "services/TestHttpServer.h"

#include "platform/foundation/Paths.h"
#include "platform/foundation/Strings.h"
#include "platform/uikit/AlertView.h"
#include "platform/keychain/KeyStore.h"
#include "platform/keychain/SecretServiceKeyStore.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Window.h"
#include "services/OAuthViewController.h"
#include "services/TumblrService.h"
#include "ui/PopupManager.h"
#include "settings/Theme.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace inkora;
using platform::KeyStore;

namespace {

// The link's id "allow" is what the end-to-end login clicks by script, and its address is the path
// the provider answers with the redirect, so both must change together with the tests. The dark
// colour rule gives the page a second look for the dark screenshot.
const char* kAuthorizePage = R"(<html><head><style>
body{font-family:sans-serif;margin:0;padding:24px;background:#f4f6f8;color:#223}
@media (prefers-color-scheme: dark){body{background:#1d232b;color:#dde}}
.card{max-width:420px;margin:auto;padding:20px;border-radius:10px;background:rgba(127,127,127,.12)}
a{display:inline-block;margin-top:14px;padding:10px 18px;border-radius:6px;background:#36465d;color:#fff;text-decoration:none}
</style></head><body><div class="card"><h2>Loopback blog</h2>
<p>Inkora would like to post pictures to your blog.</p>
<a id="allow" href="/oauth/allow">Allow</a></div></body></html>)";

// The provider: request token, authorize page, its redirect to the callback,
// access token (marked cacheable, to show it is never kept), the blog API.
struct Provider {
    test::TestHttpServer server;
    // An absolute address on the loopback server itself. The same string goes into the redirect,
    // the service and its view controller, so the three agree.
    QString callback;
    // Sets up the replies of a login that succeeds. A test that needs a failure replaces a single
    // reply afterwards and leaves the others as they are.
    Provider()
    {
        callback = server.url(QStringLiteral("/OAuthCallback")).toString();
        // The values are form-escaped on purpose: RT%2Fx stands for RT/x and RS%26y for RS&y. A
        // client that unescaped the whole body before splitting it would cut the secret at the
        // ampersand.
        setRequestTokenReply("oauth_token=RT%2Fx&oauth_token_secret=RS%26y&oauth_callback_confirmed=true");
        test::Reply page;
        page.body = kAuthorizePage;
        page.contentType = "text/html";
        server.setReply("/oauth/authorize", page);
        test::Reply allow;
        allow.status = 302;
        // The token comes back escaped, as in the first reply, together with the verifier VER1
        // that the access-token request has to carry.
        allow.headers = {{"Location", callback.toStdString() + "?oauth_token=RT%2Fx&oauth_verifier=VER1"}};
        server.setReply("/oauth/allow", allow);
        // Unescaped once these are AT/1 and AS+2. A second form decoding would turn the plus into
        // a space, so the store checks would notice it.
        setAccessTokenReply("oauth_token=AT%2F1&oauth_token_secret=AS%2B2&user=u");
        server.setReply("/OAuthCallback", test::Reply{});
    }
    void setRequestTokenReply(const std::string& body)
    {
        test::Reply r;
        r.body = body;
        server.setReply("/oauth/request_token", r);
    }
    void setAccessTokenReply(const std::string& body)
    {
        test::Reply r;
        r.body = body;
        r.headers = {{"Cache-Control", "public, max-age=3600"}};
        server.setReply("/oauth/access_token", r);
    }
    // Call this before any login. Both hosts point at the loopback server, and key, secret and
    // callback are handed to the service and to its view controller. The store is shared, so a
    // test can read and seed the entries the login works with.
    void configure(TumblrService& service, const std::shared_ptr<KeyStore>& store)
    {
        service.setClientKey(QStringLiteral("ck1"), QStringLiteral("cs1"), callback, QString());
        const QString root = server.url(QString()).toString();
        service.setHosts(root, root, QStringLiteral("127.0.0.1"));
        service.authVC()->setKeyStore(store);
        service.authVC()->setCallback(callback);
        service.authVC()->setClientKey(service.clientKey());
        service.authVC()->setClientSecret(service.clientSecret());
    }
};

// The counter shows a missing completion as well as a doubled one; the error is that of the latest
// completion and is empty after a success. Blocks capture the object by reference, so it has to
// outlive the block that uses it.
struct LoginResult {
    int calls = 0;
    platform::OptionalError error;
};

// The count is cumulative: after one finished login, the next one is awaited with 2. More calls
// than n also pass, so a test that forbids extra ones compares the count itself. The assertion
// leaves only this helper, and the calling test goes on after a timeout.
void waitForCalls(const LoginResult& r, int n, double seconds = 30)
{
    ASSERT_TRUE(test::waitUntil([&] { return r.calls >= n; }, seconds)) << "login did not end";
}

// Every file under the test's home that contains one of the texts.
QStringList filesContaining(const QStringList& texts)
{
    QStringList hits;
    // Hidden entries are included because settings and caches often sit under names that start
    // with a dot.
    QDirIterator it(test::home(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        // A file that cannot be opened, for instance one removed since it was listed, is passed
        // over and adds no hit.
        if (!f.open(QIODevice::ReadOnly))
            continue;
        // The raw bytes are searched, and each matching text adds its own entry, so a file with
        // two of them is listed twice and a failed check names both.
        const QByteArray data = f.readAll();
        for (const QString& t : texts)
            if (data.contains(t.toUtf8()))
                hits.append(path + QStringLiteral(" has ") + t);
    }
    return hits;
}

// Each secret is listed plain and escaped, because a kept server reply would hold AT%2F1 while a
// decoded value would read AT/1. Of the request token only the secret is listed; the token itself
// travels in the authorize page's address.
const QStringList kSecrets = {QStringLiteral("AT/1"), QStringLiteral("AT%2F1"), QStringLiteral("AS+2"),
                              QStringLiteral("AS%2B2"), QStringLiteral("RS&y"), QStringLiteral("RS%26y")};

// Returns only the value and drops the status. Where a test must tell a missing entry from an
// empty one, it reads the store directly and checks the status.
QString item(KeyStore& store, const char* account)
{
    return store.read(QStringLiteral("Tumblr"), QString::fromLatin1(account)).value;
}

// Legs 1 to 3 in a real page, then Cancel on a second login; `store` is the
// real keyring or the in-memory one.
void loginEndToEnd(const std::shared_ptr<KeyStore>& store, bool screenshots)
{
    // Has to be set before the first web page is created, since Qt WebEngine reads it when it
    // starts.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    Provider provider;
    TumblrService service;
    provider.configure(service, store);
    auto vc = service.authVC();
    // A real keyring can still hold entries from an earlier run, so the login begins from a
    // logged-out state.
    vc->logout();
    LoginResult result;
    vc->setBlock([&](const platform::OptionalError& e, const QVariant& second) {
        ++result.calls;
        result.error = e;
        EXPECT_FALSE(second.isValid());
    });
    vc->setTitle(QStringLiteral("Tumblr"));
    auto nav = platform::ViewController::create<platform::NavigationController>(vc);
    platform::Window window;
    window.resize(640, 560);
    // The completion block must be in place by now, because the login can report from here on.
    window.setRootViewController(nav); // appearing starts the login
    window.show();

    ASSERT_TRUE(test::waitUntil([&] { return provider.server.hits("/oauth/authorize") >= 1; }, 30));
    // During the login the request token sits under the same account name that later holds the
    // access token: RT/x here, AT/1 after the last leg. An entry there does not by itself mean
    // that the user is logged in.
    EXPECT_EQ(item(*store, "OAuthAccessToken"), "RT/x"); // the request token, unescaped
    auto page = vc->webView()->webView();
    ASSERT_TRUE(page);
    // The server counts the hit before the page has finished loading. The click below needs the
    // finished page, so both the loading state and the path are awaited.
    ASSERT_TRUE(test::waitUntil([&] { return !page->isLoading() && page->url().path() == "/oauth/authorize"; }, 30));
    const QUrlQuery shown(page->url());
    EXPECT_EQ(shown.queryItemValue(QStringLiteral("oauth_token")), "RT/x");
    EXPECT_EQ(shown.queryItemValue(QStringLiteral("perms")), "write");
    EXPECT_EQ(shown.queryItemValue(QStringLiteral("permission")), "delete");
    // Only the in-memory run asks for pictures, so the keyring run does not write the same files
    // again.
    if (screenshots) {
        for (qint64 theme : {qint64(kThemeLight), qint64(kThemeDark)}) {
            SetInkoraTheme(theme);
            // Gives the window and the page time to repaint in the new theme before the picture is
            // taken.
            test::runFor(0.3);
            test::grabAndSave(&window, QStringLiteral("services-oauth-login-%1").arg(ThemeFolderName(theme)));
        }
    }

    // The click runs the real path: /oauth/allow answers 302, the browser heads for the callback
    // address, and the view controller takes the token and verifier from it instead of letting it
    // load.
    page->evaluateJavaScript(QStringLiteral("document.getElementById('allow').click()"));
    waitForCalls(result, 1);
    EXPECT_FALSE(result.error) << (result.error ? result.error->description.toStdString() : std::string());
    EXPECT_EQ(provider.server.hits("/OAuthCallback"), 0); // the callback is never loaded
    EXPECT_EQ(item(*store, "OAuthAccessToken"), "AT/1");
    EXPECT_EQ(item(*store, "OAuthTokenSecret"), "AS+2");
    EXPECT_EQ(item(*store, "OAuthIsLoggedIn"), "1");
    EXPECT_TRUE(vc->isAuthenticated());
    // Leg 3 is signed with the verifier and the stored request token.
    std::string leg3;
    // The loop keeps the last matching request. If none was sent the string stays empty and the
    // checks below fail.
    for (const auto& r : provider.server.log())
        if (r.path == "/oauth/access_token")
            leg3 = r.header("Authorization");
    EXPECT_NE(leg3.find("oauth_verifier=\"VER1\""), std::string::npos) << leg3;
    // (the test server hands header values over percent-decoded)
    EXPECT_NE(leg3.find("oauth_token=\"RT/x\""), std::string::npos) << leg3;
    // A restart: a new service and a new store object read the login back.
    {
        TumblrService again;
        // The in-memory store has nothing behind the object, so the same one is used again. For
        // the keyring a new object is made, which can find the login only in the desktop's own
        // storage.
        std::shared_ptr<KeyStore> fresh = std::dynamic_pointer_cast<platform::MemoryKeyStore>(store)
                                              ? store
                                              : std::shared_ptr<KeyStore>(std::make_shared<platform::SecretServiceKeyStore>());
        provider.configure(again, fresh);
        EXPECT_TRUE(again.isLoggedIn());
        EXPECT_EQ(again.accessToken(), "AT/1");
        EXPECT_EQ(again.tokenSecret(), "AS+2");
    }

    // Neither the access-token reply nor any token is kept in a file.
    EXPECT_EQ(filesContaining(kSecrets), QStringList());

    // A second login, cancelled on the authorize page.
    const int authorizeHits = provider.server.hits("/oauth/authorize");
    // The counter carries on from the first login, so the end of this one shows as call 2.
    vc->setBlock([&](const platform::OptionalError& e, const QVariant&) {
        ++result.calls;
        result.error = e;
    });
    vc->start();
    // Compared with the earlier count, because the first login's hit would already satisfy a plain
    // "at least one".
    ASSERT_TRUE(test::waitUntil([&] { return provider.server.hits("/oauth/authorize") > authorizeHits; }, 30));
    vc->cancelTapped();
    vc->cancelTapped(); // a second tap reports nothing more
    waitForCalls(result, 2);
    // The wait above ends at the second call. Running on for a moment lets a late third call, from
    // the second tap, arrive before the count is checked.
    test::runFor(0.2);
    EXPECT_EQ(result.calls, 2);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->code, -999);
    // The cancel also removes the entries of the first, successful login. The status is checked,
    // not the value, since an empty value would not prove that the entry is gone.
    for (const char* account : {"OAuthAccessToken", "OAuthTokenSecret", "OAuthIsLoggedIn"})
        EXPECT_EQ(store->read(QStringLiteral("Tumblr"), QString::fromLatin1(account)).status, KeyStore::Status::NotFound)
            << account;
    EXPECT_FALSE(vc->isAuthenticated());
    window.close();
}

} // namespace

TEST(OAuthLogin, LegsOneToThreeInAWebPageAndCancelWithTheInMemoryStore)
{
    loginEndToEnd(std::make_shared<platform::MemoryKeyStore>(), true);
}

// The separate suite name keeps this test out of a filter such as OAuthLogin.*, so it can be run
// alone where a keyring is available.
TEST(KeyringOAuthLogin, LegsOneToThreeInAWebPageAndCancelWithTheDesktopKeyring)
{
    if (!qEnvironmentVariableIsSet("INKORA_TEST_KEYRING"))
        GTEST_SKIP() << "runs under scripts/with-keyring.sh";
    loginEndToEnd(std::make_shared<platform::SecretServiceKeyStore>(), false);
}

// Each row breaks the reply of one leg: 1 is the request token, 3 the access token. All rows must
// end alike, with one error of code -1011, an empty store and no secret in the error text.
TEST(OAuthLogin, BadProviderRepliesEndWithAClearErrorAndAnEmptyStore)
{
    Provider provider;
    auto store = std::make_shared<platform::MemoryKeyStore>();
    TumblrService service;
    provider.configure(service, store);
    auto vc = service.authVC();
    // 10 * 1024 * 1024 is 10,485,760 bytes. The two rows that use it are otherwise complete
    // replies, so only their size can make them fail.
    const std::string big(10 * 1024 * 1024, 'a');
    struct Row {
        int leg;
        std::string body;
    } rows[] = {
        {1, ""},
        {1, "<html><body>not a form</body></html>"},
        {1, "oauth_token=RT&oauth_callback_confirmed=true"},               // only a token
        {1, "oauth_token=A&oauth_token=B&oauth_token_secret=S&oauth_callback_confirmed=true"}, // repeated
        {1, "oauth_token=RT&oauth_token_secret=RS"},                         // not a request-token reply
        {1, "oauth_token=RT&oauth_token_secret=RS&oauth_callback_confirmed=true&x=" + big},
        {3, ""},
        {3, "{\"oauth_token\":\"AT\"}"},
        {3, "oauth_token=AT%2F1"},
        {3, "oauth_token=AT%2F1&oauth_token_secret=AS&oauth_token_secret=AS2"},
        {3, "oauth_token=AT%2F1&oauth_token_secret=AS%2B2&x=" + big},
    };
    for (const Row& row : rows) {
        // Cut to 80 characters so that a failing oversized row does not print ten megabytes.
        SCOPED_TRACE(row.body.substr(0, 80));
        LoginResult result;
        vc->setBlock([&](const platform::OptionalError& e, const QVariant&) {
            ++result.calls;
            result.error = e;
        });
        if (row.leg == 1) {
            // This reply stays in place for the later rows. That does not disturb the leg 3 rows,
            // which never ask for a request token.
            provider.setRequestTokenReply(row.body);
            vc->start();
        } else {
            provider.setAccessTokenReply(row.body);
            // Stands in for the result of leg 1. The token RT is the same as the one in the
            // callback address below.
            store->write(QStringLiteral("Tumblr"), QStringLiteral("OAuthAccessToken"), QStringLiteral("RT"));
            store->write(QStringLiteral("Tumblr"), QStringLiteral("OAuthTokenSecret"), QStringLiteral("RS"));
            // Enters the login directly at the access-token step, as if the provider had just
            // redirected to the callback, so no page has to load.
            vc->doState(1, vc->accessURL(), QUrl(provider.callback + QStringLiteral("?oauth_token=RT&oauth_verifier=V")));
        }
        waitForCalls(result, 1);
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->code, -1011);
        // For the leg 3 rows this also proves that the two entries written above were removed on
        // failure.
        EXPECT_EQ(store->count(), 0);
        for (const QString& s : kSecrets)
            EXPECT_FALSE(result.error->description.contains(s));
    }
    // A transport failure is handed on as it is.
    test::Reply fail;
    fail.status = 503;
    provider.server.setReply("/oauth/request_token", fail);
    LoginResult result;
    // Replaces the block of the last row, whose captured result ended with the loop.
    vc->setBlock([&](const platform::OptionalError& e, const QVariant&) {
        ++result.calls;
        result.error = e;
    });
    vc->start();
    waitForCalls(result, 1);
    ASSERT_TRUE(result.error);
    // The server's own status comes through here, unlike the -1011 given for a reply that arrived
    // but could not be used.
    EXPECT_EQ(result.error->code, 503);
    EXPECT_EQ(filesContaining(kSecrets), QStringList());
}

// Puts addresses straight to the navigation decision, without a real page load, and then starts a
// login with the store switched off.
TEST(OAuthLogin, NavigationDecisionsAndAMissingPasswordStore)
{
    Provider provider;
    auto store = std::make_shared<platform::MemoryKeyStore>();
    TumblrService service;
    provider.configure(service, store);
    auto vc = service.authVC();
    // The view is loaded without being put in a window. It is appearing that starts a login, so
    // none is running while the decisions are checked.
    vc->view();
    platform::WebPage* page = vc->webView()->webView();
    LoginResult result;
    vc->setBlock([&](const platform::OptionalError& e, const QVariant&) {
        ++result.calls;
        result.error = e;
    });
    using T = platform::WebNavigationType;
    for (const char* refused : {"file:///etc/passwd", "data:text/html,<b>x</b>", "javascript:alert(1)"})
        EXPECT_FALSE(vc->shouldStartLoad(*page, QUrl(QString::fromLatin1(refused)), T::Other)) << refused;
    EXPECT_TRUE(vc->shouldStartLoad(*page, QUrl(QStringLiteral("about:blank")), T::Other));
    EXPECT_TRUE(vc->shouldStartLoad(*page, provider.server.url(QStringLiteral("/oauth/authorize?oauth_token=a")), T::Other));
    // Leaves time for a late completion. Neither the refused schemes nor the allowed pages may end
    // the login; a refusal only stops that one load.
    test::runFor(0.1);
    EXPECT_EQ(result.calls, 0);
    // This refusal is different: a clicked link to this address also ends the login, with the same
    // code as the Cancel button.
    EXPECT_FALSE(vc->shouldStartLoad(*page, QUrl(QStringLiteral("http://127.0.0.1/")), T::LinkClicked));
    waitForCalls(result, 1);
    EXPECT_EQ(result.error->code, -999);

    // No password store: a clear error before anything is sent or stored.
    store->setAvailable(false);
    // Taken before the start, so that the comparison further down proves no request for a token
    // went out.
    const int hits = provider.server.hits("/oauth/request_token");
    vc->setBlock([&](const platform::OptionalError& e, const QVariant&) {
        ++result.calls;
        result.error = e;
    });
    vc->start();
    waitForCalls(result, 2);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->domain, OAuthViewController::kErrorDomain);
    EXPECT_EQ(result.error->code, OAuthViewController::ErrorPasswordStoreUnavailable);
    EXPECT_TRUE(result.error->description.contains(QStringLiteral("password store")));
    EXPECT_EQ(provider.server.hits("/oauth/request_token"), hits);
    // Switched on again first, so the count is taken from a store that can be reached.
    store->setAvailable(true);
    EXPECT_EQ(store->count(), 0);
}

// Seeds a finished login, then follows it through: user info gives the primary blog, the blog
// gives the address of the post, the recorded post is checked by a separate script, and a 401 ends
// the login.
TEST(TumblrService, UserInfoPhotoPostSignedAsTheServerChecksAndLogoutOn401)
{
    Provider provider;
    auto store = std::make_shared<platform::MemoryKeyStore>();
    TumblrService service;
    provider.configure(service, store);
    // These three entries are what a completed login leaves in the store. The service takes them
    // as logged in, so no leg has to run.
    store->write(QStringLiteral("Tumblr"), QStringLiteral("OAuthAccessToken"), QStringLiteral("AT/1"));
    store->write(QStringLiteral("Tumblr"), QStringLiteral("OAuthTokenSecret"), QStringLiteral("AS+2"));
    store->write(QStringLiteral("Tumblr"), QStringLiteral("OAuthIsLoggedIn"), QStringLiteral("1"));
    test::Reply info;
    info.contentType = "application/json";
    // The primary blog is the second one, so simply taking the first would fail. The third has no
    // "primary" field and the last entry is a number, and parsing must get past both.
    info.body = R"({"meta":{"status":200},"response":{"user":{"name":"ann","following":3,"likes":7,
        "default_post_format":"html","blogs":[{"name":"one","url":"http://one.example/","primary":false},
        {"name":"two","url":"http://myblog.example/","primary":true,"followers":12,"title":"Two"},
        {"name":"three","url":"http://three.example/"}, 5]}}})";
    provider.server.setReply("/v2/user/info", info);
    test::Reply posted;
    posted.status = 201;
    posted.contentType = "application/json";
    posted.body = R"({"meta":{"status":201},"response":{"id":1}})";
    provider.server.setReply("/v2/blog/myblog.example/post", posted);

    // Already logged in: no page, only the user info.
    LoginResult login;
    service.loginWithBlock([&](const platform::OptionalError& e, const QVariant&) {
        ++login.calls;
        login.error = e;
    });
    waitForCalls(login, 1);
    EXPECT_FALSE(login.error);
    EXPECT_EQ(provider.server.hits("/oauth/request_token"), 0);
    ASSERT_TRUE(service.userInfo());
    EXPECT_EQ(service.userInfo()->name(), "ann");
    EXPECT_EQ(service.userInfo()->likes(), 7);
    ASSERT_TRUE(service.userInfo()->primaryBlog());
    EXPECT_EQ(service.userInfo()->primaryBlog()->name, "two");
    EXPECT_EQ(service.userInfo()->primaryBlog()->followers, 12);

    auto share = std::make_shared<TumblrShareRequest>(&service);
    // The length is given because the data contains a zero byte; without it the array would end
    // there and lose the last two of the ten bytes. The others include a space, a tilde, a slash
    // and a plus, which form encodings treat differently.
    share->imageData = QByteArray("\xff\xd8 a~b/+\x00\x7f", 10);
    share->caption = QStringLiteral("My drawing ~ été");
    share->tags = QStringLiteral("art, inkora");
    share->link = QStringLiteral("http://127.0.0.1/x?a=1");
    bool done = false;
    share->makeRequestWithBlock([&](const ServiceRequest::Ptr&) { done = true; });
    ASSERT_TRUE(test::waitUntil([&] { return done; }, 30));
    EXPECT_FALSE(share->error()) << (share->error() ? share->error()->description.toStdString() : std::string());
    test::RecordedRequest post;
    for (const auto& r : provider.server.log())
        if (r.path == "/v2/blog/myblog.example/post")
            post = r;
    // If no post was logged, the record is still a default one, and the test stops here before it
    // looks at the body.
    ASSERT_EQ(post.method, "POST");
    EXPECT_EQ(post.header("Content-Type"), "application/x-www-form-urlencoded");
    // Two escaping styles meet in one body. In the image data a space becomes + and the tilde %7E,
    // while in the other fields a space becomes %20 and the tilde stays. The é is escaped as its
    // two UTF-8 bytes, C3 and A9. Field order counts too, as the whole text is compared.
    EXPECT_EQ(post.body, "data=%FF%D8+a%7Eb%2F%2B%00%7F&type=photo&caption=My%20drawing%20~%20%C3%A9t%C3%A9"
                         "&link=http%3A%2F%2F127.0.0.1%2Fx%3Fa%3D1&tags=art%2C%20inkora");
    // The server side recomputes the signature from the bytes it received.
    QJsonObject check;
    check[QStringLiteral("method")] = QStringLiteral("POST");
    check[QStringLiteral("url")] = provider.server.url(QString::fromStdString(post.target)).toString();
    check[QStringLiteral("authorization")] = QString::fromStdString(post.header("Authorization"));
    check[QStringLiteral("body_b64")] = QString::fromLatin1(QByteArray::fromStdString(post.body).toBase64());
    // Both secrets are given in plain form, AS+2 and not AS%2B2. They are needed to recompute the
    // signature and are not part of the request itself.
    check[QStringLiteral("client_secret")] = QStringLiteral("cs1");
    check[QStringLiteral("token_secret")] = QStringLiteral("AS+2");
    QJsonObject tampered = check;
    // One added byte turns the last tag into "inkorax" while the signature stays the same. This
    // shows that the script really depends on the body and does not accept everything.
    tampered[QStringLiteral("body_b64")] = QString::fromLatin1((QByteArray::fromStdString(post.body) + "x").toBase64());
    QTemporaryDir dir;
    // The folder is still there when the last line of this test searches for secrets, and in.json
    // holds AS+2 in plain text. It must therefore lie outside the test's home folder.
    dir.setAutoRemove(qEnvironmentVariableIsEmpty("INKORA_KEEP_TEST_HOME"));
    QFile in(dir.filePath(QStringLiteral("in.json")));
    ASSERT_TRUE(in.open(QIODevice::WriteOnly));
    in.write(QJsonDocument(QJsonArray{check, tampered}).toJson());
    // Closing writes out the buffered data, which the script needs before it starts reading.
    in.close();
    QProcess py;
    py.start(QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3"),
             {test::dataPath(QStringLiteral("oauth_reference.py")), QStringLiteral("verify"), in.fileName(),
              dir.filePath(QStringLiteral("out.json"))});
    // Waits up to a minute. It also returns false when Python could not be started, so a missing
    // interpreter fails here.
    ASSERT_TRUE(py.waitForFinished(60000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    QFile out(dir.filePath(QStringLiteral("out.json")));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    const QByteArray verdict = out.readAll();
    // The answers follow the order of the input: the real request, then the altered one. The text
    // is compared exactly, so the script may not add a line break.
    EXPECT_EQ(verdict, "[true, false]");

    // "meta" status 401 in a 200 reply logs the user out.
    test::Reply expired;
    expired.contentType = "application/json";
    expired.body = R"({"meta":{"status":401,"msg":"Not Authorized"},"response":[]})";
    provider.server.setReply("/v2/user/info", expired);
    LoginResult again;
    service.readUserInfoWithBlock([&](const platform::OptionalError& e, const QVariant&) {
        ++again.calls;
        again.error = e;
    });
    waitForCalls(again, 1);
    ASSERT_TRUE(again.error);
    EXPECT_EQ(again.error->code, 401);
    // Lets pending work finish before the logged-out state is checked, as the block may be called
    // before the logout is complete.
    test::runFor(0.1);
    EXPECT_FALSE(service.isLoggedIn());
    EXPECT_EQ(store->count(), 0);
    EXPECT_EQ(filesContaining(kSecrets), QStringList());
}

// Hands refusals to the navigation decision as if the provider had redirected. The view controller
// shows the message itself and reports a cancel, so that the owner of the login stays quiet.
TEST(OAuthLogin, DenyOnTheAuthorizePageSaysTheLoginWasRefusedAndAsksForNoAccessToken)
{
    Provider provider;
    auto store = std::make_shared<platform::MemoryKeyStore>();
    TumblrService service;
    provider.configure(service, store);
    auto vc = service.authVC();
    vc->view();
    platform::WebPage* page = vc->webView()->webView();
    LoginResult result;
    vc->setBlock([&](const platform::OptionalError& e, const QVariant&) {
        ++result.calls;
        result.error = e;
    });
    // Both ways providers say no: "denied" with the request token, and an OAuth 2 style error.
    for (const char* refusal : {"?denied=RT%2Fx", "?error=access_denied&error_description=no"}) {
        SCOPED_TRACE(refusal);
        // The counter runs on over both rounds, so each round waits for one more call than it
        // began with.
        const int before = result.calls;
        EXPECT_FALSE(vc->shouldStartLoad(*page, QUrl(provider.callback + QString::fromLatin1(refusal)),
                                         platform::WebNavigationType::LinkClicked));
        waitForCalls(result, before + 1);
        ASSERT_TRUE(result.error);
        EXPECT_TRUE(PopupManager::isCancelError(result.error)) << "the owner shows no second message";
        const auto alerts = platform::AlertView::visibleAlerts();
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_EQ(alerts.first()->message(), platform::localized(QStringLiteral("Error_LoginRefused")));
        // The alert must be gone before the next round, which again expects exactly one visible.
        // Running the pending events lets the dismissal take effect.
        alerts.first()->dismissWithClickedButtonIndex(0, false);
        test::runPending();
        // Set again for the next round, so that each refusal starts with a block in place.
        vc->setBlock([&](const platform::OptionalError& e, const QVariant&) {
            ++result.calls;
            result.error = e;
        });
    }
    EXPECT_EQ(provider.server.hits("/oauth/access_token"), 0);
    EXPECT_FALSE(vc->isAuthenticated());
}
