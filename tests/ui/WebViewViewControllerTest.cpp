/*
 * Drives the web screens from the link rules up to real page loads. The first two tests need no
 * web engine: they ask the rules directly and inspect the buttons built when the screen first
 * appears. The others, built only when the engine is available, show screens in a window against a
 * loopback server, click links in the page and compare the page address, the server's request
 * counts and the addresses handed to the desktop browser. Screens are configured before they first
 * appear, and waits are bounded so that a stuck load fails the test.
 */
#include "LaunchRecorder.h"
#include "TestSupport.h"
#include "WebPageClicks.h"
#include "services/TestHttpServer.h"

#include "platform/foundation/Strings.h"
#include "platform/uikit/Animation.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Window.h"
#include "settings/Theme.h"
#include "ui/HtmlLabel.h"
#include "ui/SafeUIWebView.h"
#include "ui/VideoViewController.h"
#include "ui/WebViewViewController.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

using namespace inkora;
using platform::BarButtonItem;
using platform::WebPage;

namespace {

// The title and links go into the markup unescaped, so callers pass ready HTML.
test::Reply page(const std::string& title, const std::string& links)
{
    test::Reply r;
    r.contentType = "text/html";
    r.body = "<html><head><title>" + title + "</title></head><body style='margin:0;background:#f4f1ea;font-family:sans-serif'>"
             "<h2 style='margin:12px'>" + title + "</h2>" + links + "</body></html>";
    return r;
}

// The id is what the tests name when they click a link in the page.
std::string link(const std::string& id, const std::string& href, const std::string& text)
{
    return "<p style='margin:12px'><a id='" + id + "' href='" + href + "'>" + text + "</a></p>";
}

// The condition is never true, so this waits the full time. It serves checks that something did
// not happen, which have no event to wait for.
void settle(double seconds)
{
    test::waitUntil([] { return false; }, seconds);
}

} // namespace

TEST(WebViewViewController, LinkRulesInOrder)
{
    // Rules run on the request alone: no page needs to load for them.
    auto screen = WebViewViewController::initWithURL(QUrl(QStringLiteral("http://127.0.0.1:1/tutorials")), QStringLiteral("Tutorials"));
    screen->setDisabledPathPrefixes({QStringLiteral("/watch")});
    // An address can end at its host or carry a single slash. These are different paths, so both
    // are listed.
    screen->setDisabledPaths({QString(), QStringLiteral("/")});
    screen->setOpenInSafariStrings({QStringLiteral("paypal")});
    test::LaunchRecorder browser;
    // Only fills the page argument; the decision comes from the address.
    auto dummy = WebPage::create(WebPage::Backend::DesktopBrowser);
    // allowed is the answer the rule gives, and opensOutside tells whether one more address
    // reached the desktop browser. Both false means the link is dropped.
    struct Case {
        const char* url;
        bool allowed;
        bool opensOutside;
    };
    // The cases also fix the order of the rules. "/watch?via=paypal" matches a refused prefix and
    // the hand-over string, and must not open the browser, so the path rules have to come first.
    const Case cases[] = {
        {"http://site.example/tutorials", true, false},
        {"http://site.example/watch?v=1", false, false},
        {"http://site.example/watchlist", false, false}, // a prefix, not a folder
        {"http://site.example", false, false},           // the empty path
        {"http://site.example/", false, false},
        {"http://site.example/tutorials/", true, false},
        {"https://www.paypal.com/donate", false, true},
        {"http://site.example/watch?via=paypal", false, false}, // refused before it is handed over
        {"http://site.example/give?to=PayPal", true, false},    // case counts
        // Handed over only as web addresses; the screen refuses the rest as well.
        {"javascript:location='https://www.paypal.com'", false, false},
        {"file:///home/user/paypal.html", false, false},
        {"data:text/html,paypal", false, false},
    };
    for (const Case& c : cases) {
        // Adds the address to a failure message, since all cases share the same two checks.
        SCOPED_TRACE(c.url);
        // The recorder keeps its list over the whole loop, so each case compares the growth and
        // not the total.
        const int before = browser.opened().size();
        EXPECT_EQ(screen->shouldStartLoad(*dummy, QUrl(QString::fromLatin1(c.url)), platform::WebNavigationType::LinkClicked), c.allowed);
        EXPECT_EQ(browser.opened().size() - before, c.opensOutside ? 1 : 0);
    }
}

TEST(WebViewViewController, DescriptionButtonsAndCancelByDefault)
{
    platform::Animation::ImmediateScope immediate;
    // (Fragment screens: their labels need no web engine.)
    auto about = WebViewViewController::initWithHTML(QStringLiteral("<p>About</p>"), QStringLiteral("About"));
    EXPECT_EQ(about->title(), QStringLiteral("About"));
    // The description is the key, a colon and the class name; without a key the first part reads
    // "(null)".
    EXPECT_EQ(about->analyticsDescription(), QStringLiteral("(null):WebViewViewController"));
    about->setAnalyticsKey(QStringLiteral("About"));
    EXPECT_EQ(about->analyticsDescription(), QStringLiteral("About:WebViewViewController"));
    EXPECT_TRUE(about->cancelByDefault());

    // Without a left item: a fixed space of -20, back, forward, a flexible space.
    about->setShowBackForwardButtons(true);
    // Called by hand because no window shows the screen. The left row is built here, so the flag
    // has to be set earlier.
    about->firstWillAppear();
    auto left = about->navigationItem().leftBarButtonItems();
    // Stops the test on a wrong size, because the entries are indexed next.
    ASSERT_EQ(left.size(), 4);
    EXPECT_EQ(left[0]->systemItem(), BarButtonItem::SystemItem::FixedSpace);
    EXPECT_EQ(left[0]->width(), -20);
    EXPECT_EQ(left[1], about->backItem());
    EXPECT_EQ(left[2], about->forwardItem());
    EXPECT_EQ(left[3]->systemItem(), BarButtonItem::SystemItem::FlexibleSpace);
    // The done button was not asked for, so the right side stays empty.
    EXPECT_FALSE(about->navigationItem().rightBarButtonItem());

    // With a left item (the what's-new page puts Done there) it leads the row.
    auto news = WebViewViewController::initWithHTML(QStringLiteral("<p>News</p>"), QStringLiteral("News"));
    auto done = BarButtonItem::withSystemItem(BarButtonItem::SystemItem::Done);
    // Set before the first appearance, because the row is built around whatever left item is
    // present then.
    news->navigationItem().setLeftBarButtonItem(done);
    news->setShowBackForwardButtons(true);
    news->setShowDoneButton(true);
    news->firstWillAppear();
    left = news->navigationItem().leftBarButtonItems();
    // The existing item plus the four of the row make five. Place 1 now holds a flexible space,
    // where the row without a left item began with a fixed one.
    ASSERT_EQ(left.size(), 5);
    EXPECT_EQ(left[0], done);
    EXPECT_EQ(left[1]->systemItem(), BarButtonItem::SystemItem::FlexibleSpace);
    EXPECT_EQ(left[4]->systemItem(), BarButtonItem::SystemItem::FlexibleSpace);
    EXPECT_EQ(news->navigationItem().rightBarButtonItem()->systemItem(), BarButtonItem::SystemItem::Done);

    // Closed without Done: reported as cancelled, once.
    std::vector<bool> reports;
    news->setDismissed([&](BaseViewController&, bool cancelled) { reports.push_back(cancelled); });
    // Drops the last reference, so the screen is destroyed here and reports from its destruction.
    // One entry in the list shows that it reported once.
    news.reset();
    EXPECT_EQ(reports, std::vector<bool>{true});

    // A fragment screen shows a label that takes touches.
    auto fragment = WebViewViewController::initWithHTML(QStringLiteral("<p>Thanks</p>"), QStringLiteral("Credits"));
    fragment->firstWillAppear();
    ASSERT_TRUE(fragment->webView());
    EXPECT_EQ(fragment->webView()->html(), QStringLiteral("<p>Thanks</p>"));
    // A fragment is shown from text already at hand, so there is no activity indicator.
    EXPECT_FALSE(fragment->activityView());
    // Neither a URL nor a fragment: nothing is made.
    auto empty = WebViewViewController::initWithHTML(QString(), QStringLiteral("Empty"));
    empty->firstWillAppear();
    EXPECT_FALSE(empty->webView());
}

#ifdef INKORA_HAVE_WEBENGINE

// One engine start-up: a tutorials screen in a window against a loopback site.
TEST(WebViewViewController, TutorialsScreenRefusesHandsOverGoesBackAndForthAndTearsDownWhileLoading)
{
    // The engine reads this variable when it starts, so it is set before the first page is made.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    platform::Animation::ImmediateScope immediate;
    SetInkoraTheme(kThemeDark);
    test::runPending();
    test::LaunchRecorder browser;
    test::TestHttpServer server;
    // One link for each outcome: refused by prefix, refused by exact path, handed to the browser,
    // and allowed.
    const std::string links = link("watch", "/watch?v=abc", "A video page") + link("home", "/", "The site's home page") +
                              link("donate", "https://www.paypal.com/donate?to=inkora", "Donate") +
                              link("next", "/tutorials/2", "Next tutorial");
    // Only the two tutorial pages get a reply. The refused addresses need none, as no request for
    // them should arrive.
    server.setReply("/tutorials", page("Tutorials", links));
    server.setReply("/tutorials/2", page("Layers and blend modes", link("back", "/tutorials", "Back to the list")));

    auto screen = WebViewViewController::initWithURL(server.url(QStringLiteral("/tutorials")), QStringLiteral("Tutorials"));
    screen->setShowDoneButton(true);
    screen->setShowBackForwardButtons(true);
    screen->setDisabledPathPrefixes({QStringLiteral("/watch")});
    screen->setDisabledPaths({QString(), QStringLiteral("/")});
    screen->setOpenInSafariStrings({QStringLiteral("paypal")});
    std::vector<bool> reports;
    // The list is filled by reference and stays empty until Done is triggered near the end.
    screen->setDismissed([&](BaseViewController&, bool cancelled) { reports.push_back(cancelled); });

    auto nav = platform::ViewController::create<platform::NavigationController>(screen);
    platform::Window window;
    window.resize(480, 420);
    window.setRootViewController(nav);
    window.show();

    // Showing the window made the web view. The test stops if it is missing, as it is dereferenced
    // just below.
    ASSERT_TRUE(screen->webView());
    EXPECT_EQ(screen->analyticsDescription(), QStringLiteral("(null):WebViewViewController"));
    // The outer call gives the screen's view and the inner one the page it wraps. The reference is
    // good only as long as the screen lives.
    WebPage& web = *screen->webView()->webView();
    ASSERT_EQ(web.backend(), WebPage::Backend::WebEngine);
    EXPECT_TRUE(screen->activityView()->isAnimating());
    // The indicator stopping marks the end of the first load. The long limit leaves room for the
    // engine to start.
    ASSERT_TRUE(test::waitUntil([&] { return !screen->activityView()->isAnimating(); }, 20));
    EXPECT_EQ(web.url().path(), QStringLiteral("/tutorials"));
    EXPECT_EQ(server.hits("/tutorials"), 1);

    // Video pages and the home page are refused; the page stays.
    test::clickLink(web, QStringLiteral("watch"));
    test::clickLink(web, QStringLiteral("home"));
    // A refused click gives no signal, so the test allows half a second for a wrong request to
    // reach the server.
    settle(0.5);
    EXPECT_EQ(server.hits("/watch"), 0);
    EXPECT_EQ(server.hits("/"), 0);
    EXPECT_EQ(web.url().path(), QStringLiteral("/tutorials"));

    // The donation link goes to the desktop browser; the screen keeps its page.
    test::clickLink(web, QStringLiteral("donate"));
    ASSERT_TRUE(test::waitUntil([&] { return !browser.opened().isEmpty(); }, 10));
    EXPECT_EQ(browser.opened().first(), QUrl(QStringLiteral("https://www.paypal.com/donate?to=inkora")));
    // The browser already has the address; this wait gives the screen time to navigate as well,
    // which it must not do.
    settle(0.3);
    EXPECT_EQ(web.url().path(), QStringLiteral("/tutorials"));

    // Another tutorial loads; back and forward through the bar buttons.
    test::clickLink(web, QStringLiteral("next"));
    // The address can change while the page is still loading, so both conditions are needed before
    // going on.
    ASSERT_TRUE(test::waitUntil([&] { return web.url().path() == QStringLiteral("/tutorials/2") && !web.isLoading(); }, 20));
    settle(0.3);
    test::grabAndSave(&window, QStringLiteral("web-screen"));
    screen->backItem()->trigger();
    ASSERT_TRUE(test::waitUntil([&] { return web.url().path() == QStringLiteral("/tutorials") && !web.isLoading(); }, 20));
    // Going back must keep the later entry in the history, otherwise the forward button below
    // would have nowhere to go.
    EXPECT_TRUE(web.canGoForward());
    screen->forwardItem()->trigger();
    ASSERT_TRUE(test::waitUntil([&] { return web.url().path() == QStringLiteral("/tutorials/2") && !web.isLoading(); }, 20));

    // Done reports not cancelled.
    ASSERT_TRUE(screen->navigationItem().rightBarButtonItem());
    screen->navigationItem().rightBarButtonItem()->trigger();
    // A single false: Done reports once, and not as a cancel.
    EXPECT_EQ(reports, std::vector<bool>{false});

    // A screen destroyed while its page still loads hears nothing afterwards.
    {
        // The block holds the only reference, so the screen is destroyed at its closing brace.
        auto loading = WebViewViewController::initWithURL(server.url(QStringLiteral("/hang")), QStringLiteral("Slow"));
        loading->view()->resize(300, 200);
        loading->firstWillAppear();
        // Waits until the request has reached the server. Without this the screen might be
        // destroyed before its load had really begun.
        ASSERT_TRUE(test::waitUntil([&] { return server.hits("/hang") == 1; }, 20));
        EXPECT_TRUE(loading->webView()->isLoading());
    }
    // Lets the held request finish now that its screen is gone. The wait after it gives late
    // signals time to arrive, so a call into the destroyed screen would show up here.
    server.release();
    settle(0.5);

    // The video screen loads its page under a Done button.
    auto video = VideoViewController::initWithURL(server.url(QStringLiteral("/embed/abc?rel=0&allownetworking=0")));
    video->view()->resize(320, 240);
    ASSERT_TRUE(video->webView());
    EXPECT_EQ(video->navigationItem().rightBarButtonItem()->systemItem(), BarButtonItem::SystemItem::Done);
    // Requests are counted by path without the query, while the log keeps the full target. The
    // next check uses the log to show that the query arrives unchanged.
    ASSERT_TRUE(test::waitUntil([&] { return server.hits("/embed/abc") == 1; }, 20));
    EXPECT_EQ(server.log().back().target, "/embed/abc?rel=0&allownetworking=0");
}

TEST(WebViewViewController, UnreachablePageShowsOwnThemedMessageAndRetryLoadsAgain)
{
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    platform::Animation::ImmediateScope immediate;
    // Each theme gets its own server, screen and window, so the request count starts from zero in
    // both rounds.
    for (int theme : {kThemeLight, kThemeDark}) {
        SetInkoraTheme(theme);
        test::runPending();
        test::TestHttpServer server;
        server.setReply("/about", page("About", ""));
        // Nothing listens on port 1: the load fails at once.
        auto screen = WebViewViewController::initWithURL(QUrl(QStringLiteral("http://127.0.0.1:1/about")), QStringLiteral("About"));
        auto nav = platform::ViewController::create<platform::NavigationController>(screen);
        platform::Window window;
        window.resize(480, 420);
        window.setRootViewController(nav);
        window.show();
        ASSERT_TRUE(screen->webView());
        WebPage& web = *screen->webView()->webView();
        // The message is itself a page that has to load, so the flag alone is not enough; loading
        // must have ended too.
        ASSERT_TRUE(test::waitUntil([&] { return screen->showsNotLoadedPage() && !web.isLoading(); }, 20));
        QString text;
        bool got = false;
        // The page's text arrives through a callback, so each attempt asks, waits up to 5 s for
        // the answer and then looks for the message. got is reset every time so that an earlier
        // answer does not count. The outer wait repeats the question while the text is not there
        // yet, and the script answers with an empty string if the document has no body.
        ASSERT_TRUE(test::waitUntil([&] {
            got = false;
            web.evaluateJavaScript(QStringLiteral("document.body ? document.body.innerText : ''"), [&](const QVariant& v) {
                text = v.toString();
                got = true;
            });
            test::waitUntil([&] { return got; }, 5);
            return text.contains(platform::localized(QStringLiteral("Text_PageCouldNotBeLoaded")));
        }, 20)) << text.toStdString();
        EXPECT_TRUE(text.contains(platform::localized(QStringLiteral("Button_Retry"))));
        EXPECT_FALSE(text.contains(QStringLiteral("ERR_"))) << "the engine's own error page must not show";
        // The page takes the theme's cell colours (white in the light theme).
        settle(0.3);
        const QImage shot = window.grab().toImage();
        // The expected colour comes from the application palette. In the light theme it is also
        // pinned to white, so the palette and the page cannot both be wrong in the same way.
        const QColor expected = QApplication::palette().color(QPalette::Base);
        if (theme == kThemeLight) {
            EXPECT_EQ(expected, QColor(Qt::white));
        }
        // Samples the middle of the width, 20 pixels above the bottom edge, where the page's
        // background is expected.
        const QColor sample = shot.pixelColor(shot.width() / 2, shot.height() - 20);
        // Adds the differences of the three channels: being off by 4 in each gives 12 and passes,
        // 5 in each gives 15 and fails.
        EXPECT_LE(std::abs(sample.red() - expected.red()) + std::abs(sample.green() - expected.green()) +
                      std::abs(sample.blue() - expected.blue()), 12)
            << sample.name().toStdString() << " vs " << expected.name().toStdString();
        test::grabAndSave(&window, theme == kThemeLight ? QStringLiteral("web-not-loaded-light") : QStringLiteral("web-not-loaded-dark"));

        // Retry loads the screen's address again (now one that answers).
        screen->setUrl(server.url(QStringLiteral("/about")));
        test::clickLink(web, QStringLiteral("retry"));
        // Three things must hold together: the server saw one request, loading has ended, and the
        // message page is no longer marked as showing.
        ASSERT_TRUE(test::waitUntil([&] { return server.hits("/about") == 1 && !web.isLoading() && !screen->showsNotLoadedPage(); }, 20));
        EXPECT_EQ(web.url().path(), QStringLiteral("/about"));
    }
}

#endif

