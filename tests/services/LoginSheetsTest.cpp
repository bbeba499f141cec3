// The web logins as the program runs them: presented as sheets in its window by
// the popup manager, each page served by a loopback provider and answered with
// presses delivered where the window's own hit-testing sends them (so a HUD or
// layer on top takes them, as it would from a person), with the HUD of the
// running login beside the sheet.
#include "TestSupport.h"
#include "platform/uikit/UikitTestSupport.h"
#include "services/TestHttpServer.h"

#include "platform/foundation/Strings.h"
#include "platform/keychain/KeyStore.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Window.h"
#include "services/DropboxService.h"
#include "services/FacebookService.h"
#include "services/InstagramService.h"
#include "services/WebTokenLoginViewController.h"
#include "shell/SettingsViewController.h"
#include "settings/SocialInvitationService.h"
#include "ui/PopupManager.h"
#include "ui/ProgressHud.h"
#include "ui/SafeUIWebView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

using namespace inkora;

namespace {

// Real time going by with the event loop running (timers, the web engine).
void pause(double seconds)
{
    // The time limit is one second more than the wait asked for, so a normal pause ends by the
    // clock in the condition and not by running out. pause(0.5) is done once 500 ms have passed
    // and would give up after 1.5 s.
    QElapsedTimer t;
    t.start();
    test::runUntil([&] { return t.elapsed() >= seconds * 1000; }, seconds + 1);
}

// The two links carry their answer in different places: "deny" in the query of the hand-back
// address, "allow" in its fragment. Both are relative, so they resolve against the test server and
// match the redirect address that the tests configure as server.url("/handback"). The ids "no" and
// "yes" are what clickLinkAsShown looks up.
const char kConsentPage[] =
    "<html><body style='font-family:sans-serif;padding:24px'><h1>Sign in</h1>"
    "<p>Inkora would like to use your account.</p>"
    "<a id='no' href='/handback?error=denied' style='display:inline-block;padding:10px 18px'>deny</a> "
    "<a id='yes' href='/handback#access_token=PAGE-TOKEN' style='display:inline-block;padding:10px 18px'>allow</a>"
    "</body></html>";

// A press and release at a point of `window`, given to whatever the window shows
// on top there. Answers the widget that got it.
QWidget* clickAt(QWidget* window, const QPoint& global)
{
    // childAt wants coordinates of the window and answers the deepest visible child there, or null
    // where there is none. Aiming by position, not by widget, is what lets a covering layer take
    // the press and the test notice it.
    QWidget* hit = window->childAt(window->mapFromGlobal(global));
    // The point is mapped again into the coordinates of the widget that was hit, because
    // mouseClick counts from that widget's own corner. With nothing hit no event is sent and the
    // caller gets null, which isWithin reports as a failure.
    if (hit)
        QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFromGlobal(global));
    return hit;
}

// Presses the middle of `target`, but the answer is whichever widget really took the press.
// Callers must compare the two with isWithin, since a return that isn't null doesn't mean the
// target was reached.
QWidget* clickAsShown(QWidget* window, QWidget* target)
{
    return clickAt(window, target->mapToGlobal(target->rect().center()));
}

// Clicks a link of a loaded page at its place on the screen.
QWidget* clickLinkAsShown(QWidget* window, platform::WebPage& page, const QString& id)
{
    // The script's answer comes through a callback, so the event loop has to run until `got` is
    // set. An answer that isn't a list of two numbers, as when the page has no element with this
    // id, is recorded as a test failure.
    QVariant where;
    bool got = false;
    page.evaluateJavaScript(QStringLiteral("(function(){var r=document.getElementById('%1').getBoundingClientRect();"
                                           "return [(r.left + r.width / 2) / window.innerWidth,"
                                           " (r.top + r.height / 2) / window.innerHeight];})()")
                                .arg(id),
                            [&](const QVariant& v) {
                                where = v;
                                got = true;
                            });
    if (!test::runUntil([&] { return got; }, 10) || where.toList().size() != 2) {
        ADD_FAILURE() << "no place for #" << id.toStdString() << ": " << where.toString().toStdString();
        return nullptr;
    }
    // A link centred at x = 90 in a page 900 units wide gives the share 0.1. In a view 450 pixels
    // wide that is pixel 45, whatever zoom the page has.
    const QVariantList xy = where.toList();
    // The page may be zoomed to fit: its place as a share of the view.
    const QPoint at(int(xy[0].toDouble() * page.view()->width()), int(xy[1].toDouble() * page.view()->height()));
    return clickAt(window, page.view()->mapToGlobal(at));
}

// Answers false both when the element is absent and when the page doesn't reply within 10 seconds,
// so it can be polled while a page is still coming up.
bool pageContains(platform::WebPage& page, const QString& id)
{
    bool got = false, found = false;
    page.evaluateJavaScript(QStringLiteral("document.getElementById('%1') !== null").arg(id), [&](const QVariant& v) {
        found = v.toBool();
        got = true;
    });
    return test::runUntil([&] { return got; }, 10) && found;
}

::testing::AssertionResult isWithin(QWidget* hit, QWidget* target)
{
    // A press on a compound widget often lands on one of its inner children, as with the web view,
    // so a descendant of the target counts as well as the target itself. A null hit fails, and the
    // message names the class and object that took the press instead.
    if (hit && (hit == target || target->isAncestorOf(hit)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the press went to "
                                         << (hit ? hit->metaObject()->className() : "nothing") << " "
                                         << (hit ? hit->objectName().toStdString() : std::string());
}

// Searches the window's whole widget tree, so a HUD counts wherever it was attached. One that
// exists but isn't showing is passed over, and null means that no HUD is up.
ProgressHud* shownHud(QWidget* window)
{
    for (ProgressHud* hud : window->findChildren<ProgressHud*>())
        if (hud->isShowing())
            return hud;
    return nullptr;
}

// Gives each test a window of its own whose root screen presents the sheets, plus a loopback
// server and a key store in memory. The popup manager is a singleton that outlives the test, so
// the constructor points it at this root and the destructor has to take that away again.
struct LoginSheets : ::testing::Test {
    LoginSheets()
    {
        // The web engine reads this variable when it starts, so it has to be set before the first
        // page is created. Without it the engine may refuse to start where its sandbox can't run,
        // for example under the root user.
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        window->resize(900, 760);
        PopupManager::sharedInstance().setRootViewController(root); // this test's window presents
        server.setReply("/login", page());
    }
    ~LoginSheets() override
    {
        // Sheets and alerts are closed while the root controller is still set, and the event loop
        // then runs for a moment so that work queued by the closing can finish. Only after that is
        // the root withdrawn from the manager.
        PopupManager::sharedInstance().dismissViewControllers();
        for (platform::AlertView* a : platform::AlertView::visibleAlerts())
            a->dismissWithClickedButtonIndex(0, false);
        // The installed invitation service is program-wide, so one put in by a test is removed
        // here and the next test starts without it.
        SocialInvitationService::install(nullptr);
        pause(0.1);
        PopupManager::sharedInstance().setRootViewController(nullptr);
    }
    static test::Reply page()
    {
        test::Reply r;
        r.contentType = "text/html";
        r.body = kConsentPage;
        return r;
    }
    // The screen on top of the popup manager's stack, once it shows a loaded page.
    template <class Screen>
    std::shared_ptr<Screen> loadedLogin()
    {
        // Polled for up to 30 seconds. Each round starts again from the manager's current stack,
        // because the sheet may not be up yet or may have been replaced since the last look.
        std::shared_ptr<Screen> screen;
        test::runUntil(
            [&] {
                // A screen that was already on the stack before this test would otherwise be taken
                // for the new login, so a last entry found in `leftOver` counts as no login yet.
                const auto modals = PopupManager::sharedInstance().modals();
                if (modals.isEmpty() || leftOver.contains(modals.last()))
                    return false;
                // Logins are expected inside a navigation controller, and the screen wanted is the
                // one on top of it. A sheet of another kind just keeps the wait going.
                auto* nav = dynamic_cast<platform::NavigationController*>(modals.last().get());
                if (!nav || !nav->topViewController())
                    return false;
                // The cast gives null when the top screen isn't of the kind asked for. The shared
                // pointer keeps the screen alive for the caller even after the sheet closes, which
                // is why the tests reset it between logins.
                screen = std::dynamic_pointer_cast<Screen>(nav->topViewController()->shared_from_this());
                // The view has to be visible for hit-testing to find it, and the load finished for
                // its links to have a place. The scheme check accepts http and https, so a blank
                // or locally made page doesn't count as the provider's.
                return screen && screen->webView() && screen->webView()->webView()
                       && screen->webView()->webView()->view()->isVisible() && !screen->webView()->webView()->isLoading()
                       && screen->webView()->webView()->url().scheme().startsWith(QLatin1String("http"));
            },
            30);
        // The event loop runs a little longer before anything is pressed, and the screen may lose
        // its web view in that time. The checks are therefore repeated before it is handed out.
        pause(0.3);
        if (!screen || !screen->webView() || !screen->webView()->webView())
            return nullptr; // closed meanwhile
        return screen;
    }
    // Null when the screen has no left bar button, so callers assert the result before pressing
    // it.
    static QWidget* cancelButton(platform::ViewController& vc)
    {
        auto item = vc.navigationItem().leftBarButtonItem();
        return item ? item->view() : nullptr;
    }

    // Declared before `root`, which is given its address, and `root` before `window`, which shows
    // it. Members are built in this order and destroyed in reverse.
    QStringList names;
    std::shared_ptr<test::LoggingScreen> root = test::loggingScreen("root", &names);
    std::unique_ptr<platform::Window> window = test::shownWindow(root);
    test::TestHttpServer server;
    std::shared_ptr<platform::MemoryKeyStore> store = std::make_shared<platform::MemoryKeyStore>();
    // Compares with the stack as it was when the fixture was built, not with an empty list.
    // Screens left by an earlier test therefore don't make a properly closed login look as if it
    // were still open.
    bool noLoginShown() const { return PopupManager::sharedInstance().modals() == leftOver; }
    // Screens an earlier test of this process left on the popup manager's stack.
    const QList<platform::ViewController::Ptr> leftOver = PopupManager::sharedInstance().modals();
};

// A Facebook service with its dialog, API host and hand-back all pointed at the test server, and
// its keys kept in the fixture's memory store. The server also gets a profile reply for "/me", so
// a lookup of the user after "allow" finds Ann Lee instead of failing.
struct Facebook {
    FacebookService service;
    Facebook(test::TestHttpServer& server, const std::shared_ptr<platform::MemoryKeyStore>& store)
    {
        FacebookService::Configuration c;
        c.dialogURL = server.url(QStringLiteral("/login")).toString();
        c.graphHost = server.url(QString()).toString();
        c.redirectURL = server.url(QStringLiteral("/handback")).toString();
        c.cookieDomain = QStringLiteral("127.0.0.1");
        service.configure(c);
        service.setKeyStore(store);
        test::Reply me;
        me.contentType = "application/json";
        me.body = R"({"id":"42","first_name":"Ann","last_name":"Lee"})";
        server.setReply("/me", me);
    }
};

} // namespace

// Runs two logins on one service: the first goes through the page's "allow", the second can't
// reach its provider and is cancelled. `continued` counts the completion calls over both, so it
// must be 1 after the first and still 1 at the end.
TEST_F(LoginSheets, PhotoSharingLoginEndsAfterTheAllowClickAndOfflineShowsTheProgramsMessage)
{
    if (!platform::WebPage::webEngineAvailable())
        GTEST_SKIP() << "no web engine in this build";
    InstagramService service;
    InstagramService::Configuration c;
    c.authorizationURL = server.url(QStringLiteral("/login")).toString();
    c.clientId = QStringLiteral("CLIENT1");
    c.redirectURL = server.url(QStringLiteral("/handback")).toString();
    c.apiHost = server.url(QString()).toString();
    c.cookieDomain = QStringLiteral("127.0.0.1");
    service.configure(c);
    service.setKeyStore(store);

    int continued = 0;
    service.loginWithRootViewController(nullptr, [&] { ++continued; });
    auto login = loadedLogin<InstagramLoginViewController>();
    ASSERT_TRUE(login);
    // "Allow": the page's own link, taken by the screen inside the engine's navigation.
    EXPECT_TRUE(isWithin(clickLinkAsShown(window.get(), *login->webView()->webView(), QStringLiteral("yes")),
                         login->webView()->webView()->view()));
    ASSERT_TRUE(test::runUntil([&] { return continued == 1; }, 20));
    // The extra half second gives the sheet time to close. The hand-back is then checked to have
    // been caught before any request left: the token was read from the address, and the server
    // never saw "/handback".
    pause(0.5);
    EXPECT_TRUE(noLoginShown());
    EXPECT_EQ(service.accessToken(), "PAGE-TOKEN");
    EXPECT_EQ(server.hits("/handback"), 0);
    login.reset();

    // Offline: the program's own message with Retry, and Cancel still ends the screen.
    service.logout();
    // Port 9 of the loopback address stands for a provider that can't be reached. The logout
    // before it matters, since the service would otherwise still hold the token of the first
    // login.
    c.authorizationURL = QStringLiteral("http://127.0.0.1:9/login");
    service.configure(c);
    service.loginWithRootViewController(nullptr, [&] { ++continued; });
    // loadedLogin isn't used here because it waits for an http page that has finished loading.
    // This wait looks for the program's own message instead, recognised by an element with the id
    // "retry".
    std::shared_ptr<InstagramLoginViewController> offline;
    ASSERT_TRUE(test::runUntil(
        [&] {
            const auto modals = PopupManager::sharedInstance().modals();
            auto* nav = modals.isEmpty() || leftOver.contains(modals.last())
                            ? nullptr
                            : dynamic_cast<platform::NavigationController*>(modals.last().get());
            if (nav && nav->topViewController())
                offline = std::dynamic_pointer_cast<InstagramLoginViewController>(
                    nav->topViewController()->shared_from_this());
            return offline && offline->webView() && pageContains(*offline->webView()->webView(), QStringLiteral("retry"));
        },
        30));
    pause(0.5);
    test::grabAndSave(window.get(), QStringLiteral("services-photo-sharing-login-offline"));
    QWidget* cancel = cancelButton(*offline);
    ASSERT_TRUE(cancel);
    EXPECT_TRUE(isWithin(clickAsShown(window.get(), cancel), cancel));
    ASSERT_TRUE(test::runUntil([&] { return noLoginShown(); }, 10));
    // Cancelling must not run the completion block, so the count stays where the successful login
    // left it.
    EXPECT_EQ(continued, 1);
    EXPECT_FALSE(service.isLoggedIn());
}

// Four logins in a row on one service, ended by Cancel, Escape, "deny" and "allow". `calls` runs
// from 1 to 4, so a callback that came twice or not at all shows up at the next count. Each round
// also waits until both HUD and sheet are gone before the next begins.
TEST_F(LoginSheets, SocialLoginSheetTakesCancelEscapeAndItsPageWhileTheHudWaitsBelowIt)
{
    if (!platform::WebPage::webEngineAvailable())
        GTEST_SKIP() << "no web engine in this build";
    Facebook f(server, store);
    int calls = 0;
    platform::OptionalError error;
    auto start = [&] {
        f.service.loginWithPermissions({QStringLiteral("user_photos")}, false, [&](const platform::OptionalError& e) {
            ++calls;
            error = e;
        });
    };

    // Cancel, pressed once the HUD has risen.
    start();
    auto login = loadedLogin<WebTokenLoginViewController>();
    ASSERT_TRUE(login);
    pause(1.0);
    ASSERT_TRUE(shownHud(window.get())); // the login runs
    test::grabAndSave(window.get(), QStringLiteral("services-social-login-with-hud"));
    QWidget* cancel = cancelButton(*login);
    ASSERT_TRUE(cancel);
    EXPECT_TRUE(isWithin(clickAsShown(window.get(), cancel), cancel));
    ASSERT_TRUE(test::runUntil([&] { return calls == 1; }, 10));
    ASSERT_TRUE(error);
    // Either form of cancellation is accepted: the popup manager's own cancel error or the
    // service's login-cancelled code.
    EXPECT_TRUE(PopupManager::isCancelError(error) || error->code == FacebookService::ErrorLoginCancelled);
    // Polled and not checked at once, because the callback may come before the HUD and the sheet
    // have finished leaving.
    EXPECT_TRUE(test::runUntil([&] { return !shownHud(window.get()) && noLoginShown(); }, 5));
    login.reset();

    // Escape closes the sheet as Cancel does.
    start();
    login = loadedLogin<WebTokenLoginViewController>();
    ASSERT_TRUE(login);
    pause(1.0);
    // A key goes to the widget with the focus, as it would from a keyboard, and to the window only
    // when nothing has the focus.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window.get(), Qt::Key_Escape);
    ASSERT_TRUE(test::runUntil([&] { return calls == 2; }, 10));
    EXPECT_TRUE(error);
    EXPECT_TRUE(test::runUntil([&] { return !shownHud(window.get()) && noLoginShown(); }, 5));
    login.reset();

    // The page's "deny": the hand-back ends the login with an error.
    start();
    login = loadedLogin<WebTokenLoginViewController>();
    ASSERT_TRUE(login);
    pause(1.0);
    EXPECT_TRUE(isWithin(clickLinkAsShown(window.get(), *login->webView()->webView(), QStringLiteral("no")),
                         login->webView()->webView()->view()));
    ASSERT_TRUE(test::runUntil([&] { return calls == 3; }, 20));
    EXPECT_TRUE(error);
    EXPECT_FALSE(f.service.isLoggedIn());
    EXPECT_TRUE(test::runUntil([&] { return !shownHud(window.get()) && noLoginShown(); }, 5));
    // A message put up for the refusal would lie over the next sheet and take its presses, so any
    // open alert is closed before the last login starts.
    for (platform::AlertView* a : platform::AlertView::visibleAlerts())
        a->dismissWithClickedButtonIndex(0, false);
    login.reset();

    // The page's own "allow" completes the login.
    start();
    login = loadedLogin<WebTokenLoginViewController>();
    ASSERT_TRUE(login);
    pause(1.0);
    EXPECT_TRUE(isWithin(clickLinkAsShown(window.get(), *login->webView()->webView(), QStringLiteral("yes")),
                         login->webView()->webView()->view()));
    ASSERT_TRUE(test::runUntil([&] { return calls == 4; }, 20));
    // The description is only read when the expectation fails, and then there is an error to read
    // it from.
    EXPECT_FALSE(error) << error->description.toStdString();
    EXPECT_TRUE(f.service.isLoggedIn());
    EXPECT_TRUE(test::runUntil([&] { return !shownHud(window.get()) && noLoginShown(); }, 5));
    EXPECT_EQ(server.hits("/handback"), 0);
}

// Follows an invitation from the "Friends" alert through its "Share" button to the login sheet,
// then cancels there. The error has to travel back to the block given at the start, and nothing
// may have been posted to the feed.
TEST_F(LoginSheets, TheInvitationsLoginSheetCanBeCancelledWhileItsHudRuns)
{
    if (!platform::WebPage::webEngineAvailable())
        GTEST_SKIP() << "no web engine in this build";
    Facebook f(server, store);
    SocialInvitationService::install(std::make_shared<FacebookInvitationService>(f.service));
    // Two levels of optional: the outer one tells whether the block was called at all, the inner
    // one whether it was given an error. Success would be a set outer value holding an empty inner
    // one.
    std::optional<platform::OptionalError> heard;
    SettingsViewController::inviteFacebookFriendsWithBlock([&](const platform::OptionalError& e) { heard = e; },
                                                           root->view(), QStringLiteral("center"));
    ASSERT_FALSE(platform::AlertView::visibleAlerts().isEmpty());
    platform::AlertView* alert = platform::AlertView::visibleAlerts().last();
    ASSERT_EQ(alert->title(), platform::localized(QStringLiteral("Friends")));
    QWidget* share = nullptr;
    // The button is found by its localized title, so the test doesn't depend on the order of the
    // buttons. If none matches, `share` stays null and the assertion stops the test.
    for (int i = 0; i < alert->numberOfButtons(); ++i)
        if (alert->buttonTitleAtIndex(i) == platform::localized(QStringLiteral("Share")))
            share = alert->buttonAtIndex(i);
    ASSERT_TRUE(share);
    pause(0.4);
    EXPECT_TRUE(isWithin(clickAsShown(window.get(), share), share));

    auto login = loadedLogin<WebTokenLoginViewController>();
    ASSERT_TRUE(login);
    pause(3.0); // both HUDs are past their grace time
    ASSERT_TRUE(shownHud(window.get()));
    test::grabAndSave(window.get(), QStringLiteral("services-invitation-login-with-hud"));
    QWidget* cancel = cancelButton(*login);
    ASSERT_TRUE(cancel);
    EXPECT_TRUE(isWithin(clickAsShown(window.get(), cancel), cancel));
    ASSERT_TRUE(test::runUntil([&] { return heard.has_value(); }, 10));
    // Tests the inner optional: the block was called, and with an error.
    EXPECT_TRUE(*heard);
    EXPECT_TRUE(test::runUntil([&] { return !shownHud(window.get()) && noLoginShown(); }, 5));
    EXPECT_EQ(server.hits("/me/feed"), 0);
}

// The same check for three providers: "deny" must give one alert with the refusal text, close the
// sheet and leave the user logged out. Photo sharing and the social network use the shared
// "/login" page, while file hosting gets its own because its hand-back uses the program's scheme.
TEST_F(LoginSheets, DenyOnAProvidersPageSaysTheLoginWasRefusedAndTheSheetCloses)
{
    if (!platform::WebPage::webEngineAvailable())
        GTEST_SKIP() << "no web engine in this build";
    // The file-hosting provider hands a refusal back through the program's scheme.
    test::Reply files = page();
    // Inside the HTML attribute "&amp;" reads as a plain "&", so the link's fragment carries two
    // fields, error and error_description.
    files.body = "<html><body><h1>Files</h1><a id='no' href='inkora://dropbox-login#error=access_denied&amp;"
                 "error_description=The+user+chose+not+to+give+your+app+access' "
                 "style='display:inline-block;padding:10px 18px'>deny</a></body></html>";
    server.setReply("/files-login", files);
    auto session = std::make_shared<DropboxSession>(QStringLiteral("appkey1"), QStringLiteral("secret1"),
                                                    QStringLiteral("sandbox"));
    DropboxSession::Configuration fc;
    fc.authorizationURL = server.url(QStringLiteral("/files-login")).toString();
    fc.apiHost = fc.contentHost = server.url(QString()).toString();
    fc.redirectURL = QStringLiteral("inkora://dropbox-login");
    fc.cookieDomain = QStringLiteral("127.0.0.1");
    session->configure(fc);
    session->setKeyStore(store);
    DropboxService dropbox;
    dropbox.setSession(session);

    InstagramService instagram;
    InstagramService::Configuration ic;
    ic.authorizationURL = server.url(QStringLiteral("/login")).toString();
    ic.clientId = QStringLiteral("CLIENT1");
    ic.redirectURL = server.url(QStringLiteral("/handback")).toString();
    ic.apiHost = server.url(QString()).toString();
    ic.cookieDomain = QStringLiteral("127.0.0.1");
    instagram.configure(ic);
    instagram.setKeyStore(store);
    Facebook facebook(server, store);

    int continued = 0;
    // Pairs each provider's way of starting a login with its way of telling whether one is active,
    // so a single loop can drive services with different interfaces.
    struct Case {
        const char* name;
        std::function<void()> start;
        std::function<bool()> loggedIn;
    };
    const Case cases[] = {
        {"file hosting", [&] { dropbox.authenticateWithBlock([&] { ++continued; }); },
         [&] { return dropbox.isLoggedIn(); }},
        {"photo sharing", [&] { instagram.loginWithRootViewController(nullptr, [&] { ++continued; }); },
         [&] { return instagram.isLoggedIn(); }},
        {"social network",
         [&] {
             // This callback comes for failures too, so only a call without an error is counted:
             // `!e` adds 1 on success and 0 on a refusal. The other two blocks count every call.
             facebook.service.loginWithPermissions({QStringLiteral("user_photos")}, false,
                                                   [&](const platform::OptionalError& e) { continued += !e; });
         },
         [&] { return facebook.service.isLoggedIn(); }},
    };
    const QString refused = platform::localized(QStringLiteral("Error_LoginRefused"));
    // Makes sure that the text was really looked up. Were the key itself returned, the later
    // comparison could pass with the bare key shown to the user.
    ASSERT_NE(refused, QStringLiteral("Error_LoginRefused"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.start();
        // All three login screens are fetched through this one type, so each has to be a
        // WebTokenLoginViewController or derive from it.
        auto login = loadedLogin<WebTokenLoginViewController>();
        ASSERT_TRUE(login);
        EXPECT_TRUE(isWithin(clickLinkAsShown(window.get(), *login->webView()->webView(), QStringLiteral("no")),
                             login->webView()->webView()->view()));
        // One message that says so, the sheet gone, nothing logged in.
        ASSERT_TRUE(test::runUntil([&] { return !platform::AlertView::visibleAlerts().isEmpty() && noLoginShown(); }, 20));
        // Leaves time for a second message to appear, so that the count of one below means
        // something.
        pause(0.5);
        const auto alerts = platform::AlertView::visibleAlerts();
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_EQ(alerts.first()->message(), refused);
        EXPECT_EQ(alerts.first()->numberOfButtons(), 1);
        EXPECT_FALSE(c.loggedIn());
        EXPECT_EQ(continued, 0);
        // Its OK, pressed where it shows, leaves the window free.
        QWidget* ok = alerts.first()->buttonAtIndex(0);
        ASSERT_TRUE(ok);
        EXPECT_TRUE(isWithin(clickAsShown(window.get(), ok), ok));
        ASSERT_TRUE(test::runUntil([&] { return platform::AlertView::visibleAlerts().isEmpty(); }, 10));
        EXPECT_TRUE(test::runUntil([&] { return !shownHud(window.get()); }, 5));
        login.reset();
    }
    EXPECT_EQ(server.hits("/handback"), 0);
}
