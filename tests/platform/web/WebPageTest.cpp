#include "LaunchRecorder.h"
#include "TestSupport.h"
#include "services/TestHttpServer.h"

#include "platform/web/DesktopBrowserPage.h"
#include "platform/web/WebEngineWebPage.h"
#include "platform/web/WebPage.h"

#include <QTest>
#include <QTextBrowser>

#include <gtest/gtest.h>

using namespace inkora;
using platform::WebNavigationType;
using platform::WebPage;

namespace {

// Records the page's messages; refuses paths starting with "/no".
struct Recorder : platform::WebPageDelegate {
    struct Ask {
        QUrl url;
        WebNavigationType type;
    };
    std::vector<Ask> asked;
    std::vector<QString> events;
    std::vector<platform::Error> errors;
    bool shouldStartLoad(WebPage&, const QUrl& url, WebNavigationType type) override
    {
        asked.push_back({url, type});
        return !url.path().startsWith(QLatin1String("/no"));
    }
    void didStartLoad(WebPage&) override { events.push_back(QStringLiteral("start")); }
    void didFinishLoad(WebPage& page) override { events.push_back(QStringLiteral("finish ") + page.url().path()); }
    void didFailLoad(WebPage&, const platform::Error& e) override
    {
        events.push_back(QStringLiteral("fail %1").arg(e.code));
        errors.push_back(e);
    }
    int finished() const
    {
        return int(std::count_if(events.begin(), events.end(), [](const QString& e) { return !e.startsWith(QLatin1String("start")); }));
    }
};

std::string linkPage(const std::string& title, const std::vector<std::pair<std::string, std::string>>& links)
{
    std::string body = "<html><head><title>" + title + "</title></head><body style='margin:0'>";
    for (const auto& [id, href] : links)
        body += "<p><a id='" + id + "' href='" + href + "' style='display:block;height:30px'>" + id + "</a></p>";
    return body + "</body></html>";
}

test::Reply html(const std::string& body)
{
    test::Reply r;
    r.body = body;
    r.contentType = "text/html";
    return r;
}

} // namespace

TEST(DesktopBrowserPage, ShowsHtmlWithoutScriptAndOpensAllowedAddressesInTheBrowser)
{
    test::LaunchRecorder browser;
    platform::DesktopBrowserPage page;
    Recorder rec;
    page.setDelegate(&rec);
    page.view()->resize(300, 200);

    // HTML: the delegate is asked about the base (about:blank without one);
    // start and finish come on a later turn.
    page.loadHtml(QStringLiteral("<p>Hello <a href='http://127.0.0.1:9/no-thanks'>no</a> "
                                 "<a href='https://example.org/yes'>yes</a><img src='file:///etc/hostname'></p>"));
    ASSERT_EQ(rec.asked.size(), 1u);
    EXPECT_EQ(rec.asked[0].url, QUrl(QStringLiteral("about:blank")));
    EXPECT_TRUE(rec.events.empty());
    EXPECT_TRUE(page.isLoading());
    test::runPending();
    EXPECT_EQ(rec.events, (std::vector<QString>{QStringLiteral("start"), QStringLiteral("finish blank")}));
    EXPECT_FALSE(page.isLoading());
    EXPECT_TRUE(page.textBrowser()->toPlainText().startsWith(QStringLiteral("Hello")));
    // The fragment reads no file of the machine.
    EXPECT_FALSE(page.textBrowser()->loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("file:///etc/hostname"))).isValid());

    // Links: asked as link clicks; refused ones go nowhere, allowed ones to the browser.
    emit page.textBrowser()->anchorClicked(QUrl(QStringLiteral("http://127.0.0.1:9/no-thanks")));
    emit page.textBrowser()->anchorClicked(QUrl(QStringLiteral("https://example.org/yes")));
    emit page.textBrowser()->anchorClicked(QUrl(QStringLiteral("javascript:alert(1)")));
    ASSERT_EQ(rec.asked.size(), 3u);
    EXPECT_EQ(rec.asked[1].type, WebNavigationType::LinkClicked);
    EXPECT_EQ(browser.opened(), QList<QUrl>{QUrl(QStringLiteral("https://example.org/yes"))});
    EXPECT_TRUE(page.textBrowser()->toPlainText().startsWith(QStringLiteral("Hello")));

    // An address: refused stays put; allowed opens in the browser and the view says so.
    page.load(QUrl(QStringLiteral("https://example.org/no/page")));
    test::runPending();
    EXPECT_EQ(browser.opened().size(), 1);
    page.load(QUrl(QStringLiteral("https://example.org/about?app=1")));
    test::runPending();
    EXPECT_EQ(browser.opened().last(), QUrl(QStringLiteral("https://example.org/about?app=1")));
    EXPECT_TRUE(page.textBrowser()->toPlainText().contains(QStringLiteral("example.org/about")));
    // Addresses the delegate allows but that are no web addresses never leave the
    // program: the load fails as unsupported.
    for (const QString& address : test::refusedAddresses()) {
        rec.errors.clear();
        page.load(QUrl(address));
        test::runPending();
        EXPECT_EQ(browser.opened().size(), 2) << address.toStdString();
        ASSERT_EQ(rec.errors.size(), 1u) << address.toStdString();
        EXPECT_EQ(rec.errors[0].code, -1002);
    }
    EXPECT_EQ(browser.launched.size(), 2);
    EXPECT_FALSE(page.canGoBack());
    EXPECT_TRUE(page.cookies().isEmpty());

    // Script never runs here.
    bool answered = false;
    page.evaluateJavaScript(QStringLiteral("1+1"), [&](const QVariant& v) {
        answered = true;
        EXPECT_FALSE(v.isValid());
    });
    test::runPending();
    EXPECT_TRUE(answered);
}

TEST(DesktopBrowserPage, DestroyedBeforeItsLoadFinishesTellsNobody)
{
    Recorder rec;
    {
        platform::DesktopBrowserPage page;
        page.setDelegate(&rec);
        page.loadHtml(QStringLiteral("<p>x</p>"));
    }
    test::runPending();
    EXPECT_TRUE(rec.events.empty());
}

#ifdef INKORA_HAVE_WEBENGINE

// One engine start-up for all of these: loads, link decisions, redirects,
// history, cookies, HTML with a base and script.
TEST(WebEngineWebPage, NavigationDecisionsHistoryCookiesAndScriptAgainstALoopbackServer)
{
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    test::TestHttpServer server;
    server.setReply("/", html(linkPage("home", {{"refused", "/no-way"}, {"second", "/second"}, {"redirect", "/redirect"}})));
    server.setReply("/second", html(linkPage("second", {})));
    server.setReply("/third", html(linkPage("third", {})));
    test::Reply redirect;
    redirect.status = 302;
    redirect.headers = {{"Location", "/no-target"}};
    server.setReply("/redirect", redirect);
    test::Reply cookie = html(linkPage("cookie", {}));
    cookie.headers = {{"Set-Cookie", "session=abc123; Path=/"}};
    server.setReply("/cookie", cookie);
    server.setReply("/missing", [] {
        test::Reply r = html("<html><body>nothing here</body></html>");
        r.status = 404;
        return r;
    }());

    QWidget window;
    window.resize(400, 300);
    auto page = WebPage::create(WebPage::Backend::WebEngine, &window);
    ASSERT_TRUE(page);
    Recorder rec;
    page->setDelegate(&rec);
    page->view()->setGeometry(window.rect());
    window.show();

    // Generous limits: the engine starts slowly on a loaded machine and under sanitizers.
    const auto waitFinished = [&](int count) { return test::waitUntil([&] { return rec.finished() >= count; }, 60); };
    // Clicks a link where the page shows it, once the page is ready for input: a
    // click that lands before the view takes input is lost, so it is repeated until
    // the delegate is asked about a navigation.
    const auto clickLink = [&](const QString& id) {
        const size_t before = rec.asked.size();
        for (int attempt = 0; attempt < 10 && rec.asked.size() == before; ++attempt) {
            QVariant where;
            bool got = false;
            page->evaluateJavaScript(QStringLiteral("(function(){var r=document.getElementById('%1').getBoundingClientRect();"
                                                    "return [r.left + 5, r.top + r.height / 2];})()")
                                         .arg(id),
                                     [&](const QVariant& v) {
                                         where = v;
                                         got = true;
                                     });
            ASSERT_TRUE(test::waitUntil([&] { return got; }, 30));
            const QVariantList xy = where.toList();
            ASSERT_EQ(xy.size(), 2);
            QWidget* target = page->view()->focusProxy() ? page->view()->focusProxy() : page->view();
            QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(int(xy[0].toDouble()), int(xy[1].toDouble())));
            test::waitUntil([&] { return rec.asked.size() > before; }, 3);
        }
    };

    // The first load is asked about too.
    page->load(server.url(QStringLiteral("/")));
    ASSERT_TRUE(waitFinished(1));
    EXPECT_EQ(rec.asked.at(0).url, server.url(QStringLiteral("/")));
    EXPECT_EQ(rec.events, (std::vector<QString>{QStringLiteral("start"), QStringLiteral("finish /")}));

    // A refused link does not load and raises no message; the page stays.
    clickLink(QStringLiteral("refused"));
    ASSERT_GE(rec.asked.size(), 2u);
    EXPECT_EQ(rec.asked[1].url.path(), QStringLiteral("/no-way"));
    EXPECT_EQ(rec.asked[1].type, WebNavigationType::LinkClicked);
    test::waitUntil([] { return false; }, 0.3);
    EXPECT_EQ(rec.events.size(), 2u);
    EXPECT_EQ(server.hits("/no-way"), 0);
    EXPECT_EQ(page->url().path(), QStringLiteral("/"));

    // An allowed link loads; then a typed address.
    clickLink(QStringLiteral("second"));
    ASSERT_TRUE(waitFinished(2));
    EXPECT_EQ(page->url().path(), QStringLiteral("/second"));
    page->load(server.url(QStringLiteral("/third")));
    ASSERT_TRUE(waitFinished(3));

    // Back and forward, asked as such.
    ASSERT_TRUE(page->canGoBack());
    EXPECT_FALSE(page->canGoForward());
    page->goBack();
    ASSERT_TRUE(waitFinished(4));
    EXPECT_EQ(page->url().path(), QStringLiteral("/second"));
    EXPECT_EQ(rec.asked.back().type, WebNavigationType::BackForward);
    EXPECT_TRUE(page->canGoForward());
    page->goForward();
    ASSERT_TRUE(waitFinished(5));
    EXPECT_EQ(page->url().path(), QStringLiteral("/third"));

    // A redirect is asked about; refusing it ends the started load as cancelled.
    page->load(server.url(QStringLiteral("/redirect")));
    ASSERT_TRUE(waitFinished(6));
    EXPECT_EQ(rec.asked.back().url.path(), QStringLiteral("/no-target"));
    EXPECT_EQ(rec.events.back(), QStringLiteral("fail -999"));
    EXPECT_EQ(server.hits("/no-target"), 0);

    // A server's own error page is a page that finished.
    page->load(server.url(QStringLiteral("/missing")));
    ASSERT_TRUE(waitFinished(7));
    EXPECT_EQ(rec.events.back(), QStringLiteral("finish /missing"));

    // Nobody listening: a failure with the URL error domain.
    page->load(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server.port() == 1 ? 2 : 1)));
    ASSERT_TRUE(waitFinished(8));
    EXPECT_TRUE(rec.events.back().startsWith(QStringLiteral("fail")));
    EXPECT_EQ(rec.errors.back().domain, platform::kURLErrorDomain);

    // Cookies: set by a page, kept, sent back, deleted by domain.
    page->load(server.url(QStringLiteral("/cookie")));
    ASSERT_TRUE(waitFinished(9));
    ASSERT_TRUE(test::waitUntil([&] { return !page->cookies().isEmpty(); }, 5));
    EXPECT_EQ(page->cookies().first().name(), QByteArray("session"));
    page->setCookie(QNetworkCookie("extra", "1"), server.url(QStringLiteral("/")));
    test::waitUntil([] { return false; }, 1.0);
    page->load(server.url(QStringLiteral("/second")));
    ASSERT_TRUE(waitFinished(10));
    const std::string sent = server.log().back().header("Cookie");
    EXPECT_NE(sent.find("session=abc123"), std::string::npos) << sent;
    EXPECT_NE(sent.find("extra=1"), std::string::npos) << sent;
    page->deleteCookiesWithDomainContaining(QStringLiteral("127.0.0"));
    EXPECT_TRUE(page->cookies().isEmpty());
    test::waitUntil([] { return false; }, 1.0);
    page->load(server.url(QStringLiteral("/third")));
    ASSERT_TRUE(waitFinished(11));
    EXPECT_EQ(server.log().back().header("Cookie"), "");

    // HTML with a base: the base is what the delegate sees; script answers.
    page->loadHtml(QStringLiteral("<html><head><title>Label</title></head><body>hi</body></html>"), server.url(QStringLiteral("/base/")));
    ASSERT_TRUE(waitFinished(12));
    EXPECT_EQ(rec.asked.back().url, server.url(QStringLiteral("/base/")));
    EXPECT_EQ(page->url(), server.url(QStringLiteral("/base/")));
    QVariant title;
    page->evaluateJavaScript(QStringLiteral("document.title"), [&](const QVariant& v) { title = v; });
    ASSERT_TRUE(test::waitUntil([&] { return title.isValid(); }, 10));
    EXPECT_EQ(title.toString(), QStringLiteral("Label"));
}

#endif

