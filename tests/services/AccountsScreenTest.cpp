// The accounts screen over the real service clients (password stores in
// memory, logins against a loopback server or its hand-back), and the generic
// login screen; screenshots of both in the light and dark themes.
#include "TestSupport.h"
#include "services/TestHttpServer.h"

#include "platform/foundation/Strings.h"
#include "platform/keychain/KeyStore.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Animation.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Window.h"
#include "services/DropboxService.h"
#include "services/FacebookService.h"
#include "services/FlickrService.h"
#include "services/InstagramService.h"
#include "services/LoginViewController.h"
#include "services/OAuthViewController.h"
#include "services/PinterestService.h"
#include "services/TumblrService.h"
#include "shell/AccountsViewController.h"
#include "settings/Theme.h"
#include "ui/BaseTableViewController.h"
#include "ui/PopupManager.h"

#include <QApplication>

#include <gtest/gtest.h>

using namespace inkora;
using platform::AlertView;

namespace {

// Takes the lookup key of a text, not the text itself, so the checks below hold in whichever
// language the tests run.
QString L(const char* key)
{
    return platform::localized(QString::fromLatin1(key));
}

// Puts a finished login straight into the store, bypassing the service. Nothing tells an open
// screen about it, so callers either do this before open() or call reloadData() afterwards.
void logIn(platform::KeyStore& store, const char* service)
{
    store.write(QString::fromLatin1(service), QStringLiteral("OAuthAccessToken"), QStringLiteral("AT1"));
    store.write(QString::fromLatin1(service), QStringLiteral("OAuthTokenSecret"), QStringLiteral("AS1"));
    store.write(QString::fromLatin1(service), QStringLiteral("OAuthIsLoggedIn"), QStringLiteral("1"));
}

// The services are process-wide singletons, so the constructor points them at this test's own
// server and store each time, and no login carries over from an earlier test. Members are
// destroyed in reverse order: the window goes before the navigation controller and the screen it
// shows, and these go before the store and the server.
struct Accounts : ::testing::Test {
    platform::Animation::ImmediateScope immediate;
    test::TestHttpServer server;
    std::shared_ptr<platform::MemoryKeyStore> store = std::make_shared<platform::MemoryKeyStore>();
    std::shared_ptr<AccountsViewController> screen;
    std::shared_ptr<platform::NavigationController> nav;
    std::unique_ptr<platform::Window> window;

    Accounts()
    {
        // The web engine reads this from the environment when it starts, so it has to be set
        // before a test shows the first login page.
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        const QString root = server.url(QString()).toString();
        // Both services are driven through their common base class, with one loopback address for
        // both of their hosts and for the callback.
        for (OAuthService* s : std::initializer_list<OAuthService*>{&FlickrService::sharedInstance(),
                                                                     &TumblrService::sharedInstance()}) {
            s->setClientKey(QStringLiteral("ck1"), QStringLiteral("cs1"), server.url("/OAuthCallback").toString(),
                            QString());
            s->setHosts(root, root, QStringLiteral("127.0.0.1"));
            s->authVC()->setKeyStore(store);
        }
        auto session = std::make_shared<DropboxSession>(QStringLiteral("appkey1"), QStringLiteral("secret1"),
                                                        QStringLiteral("sandbox"));
        DropboxSession::Configuration c;
        c.authorizationURL = server.url(QStringLiteral("/oauth2/authorize")).toString();
        c.apiHost = root;
        c.contentHost = root;
        // A tap never leads back here by itself in these tests: the test passes an address
        // starting with exactly this text to handleOpenURL, so the two must stay the same.
        c.redirectURL = QStringLiteral("inkora://dropbox-login");
        c.cookieDomain = QStringLiteral("127.0.0.1");
        session->configure(c);
        session->setKeyStore(store);
        DropboxService::sharedInstance().setSession(session);
        InstagramService::sharedInstance().setKeyStore(store);
        FacebookService::sharedInstance().setKeyStore(store);
        // The login page has to be in place before a row is tapped, because the tap is what makes
        // the screen request it.
        test::Reply page;
        page.contentType = "text/html";
        page.body = "<html><body><h1>Loopback files</h1><p>Allow Inkora?</p></body></html>";
        server.setReply("/oauth2/authorize", page);
    }
    // Alerts and popups are reached through process-wide lists and would outlive the fixture. They
    // are closed here, and pending work is run, while the screen, store and server still exist,
    // since members are destroyed only after this body.
    ~Accounts() override
    {
        for (AlertView* a : AlertView::visibleAlerts())
            a->dismissWithClickedButtonIndex(0, false);
        PopupManager::sharedInstance().dismissPopupsAnimated(false);
        PopupManager::sharedInstance().dismissViewControllers();
        test::runPending();
    }
    // Builds a new screen, navigation controller and window on every call, so a test may call it
    // more than once. The final run of pending work lets the table build its rows before a test
    // reads its cells.
    void open()
    {
        screen = platform::ViewController::create<AccountsViewController>();
        nav = platform::ViewController::create<platform::NavigationController>(screen);
        window = std::make_unique<platform::Window>();
        platform::Window::setMainWindow(window.get());
        window->resize(540, 520);
        window->setRootViewController(nav);
        window->show();
        PopupManager::sharedInstance().setRootViewController(nav);
        test::runPending();
    }
    TableViewCell* cell(int row) { return screen->savedTableView()->cellForRowAtIndexPath({0, row}); }
    // A row without a cell or label gives "?", so a missing row fails as a readable text
    // difference instead of a null access.
    QString caption(int row)
    {
        auto* label = cell(row) ? cell(row)->findChild<BaseLabel*>() : nullptr;
        return label ? label->text() : QStringLiteral("?");
    }
    // "G" green, "R" red per row.
    QString colours()
    {
        QString out;
        for (int r = 0; r < AccountsViewController::kRowCount; ++r) {
            // The letters follow row order: Dropbox, Instagram, Tumblr, Facebook, Flickr. With
            // only Dropbox and Tumblr logged in the result is "GRGRR". A missing cell or a cell
            // without a colour gives "?", and a colour other than pure green or red gives "x".
            const std::optional<QColor> c = cell(r) ? cell(r)->backgroundColor() : std::nullopt;
            out += !c ? QLatin1Char('?') : *c == QColor(Qt::green) ? QLatin1Char('G') : *c == QColor(Qt::red) ? QLatin1Char('R') : QLatin1Char('x');
        }
        return out;
    }
    void tap(int row)
    {
        screen->savedTableView()->tapRowAtIndexPath({0, row});
        test::runPending();
    }
    // Null when no alert is showing, so callers assert on it before they use it.
    AlertView* alert()
    {
        const auto alerts = AlertView::visibleAlerts();
        return alerts.isEmpty() ? nullptr : alerts.last();
    }
};

} // namespace

TEST_F(Accounts, RowsInOrderRedUntilLoggedInGreenAfterAndLogoutAsksFirst)
{
    open();
    EXPECT_EQ(screen->title(), L("Accounts"));
    const QStringList captions{L("Dropbox"), L("Instagram"), L("Tumblr"), L("Facebook"), L("Flickr")};
    for (int r = 0; r < 5; ++r)
        EXPECT_EQ(caption(r), captions[r]);
    EXPECT_EQ(colours(), "RRRRR");
    auto* label = cell(0)->findChild<BaseLabel*>();
    ASSERT_TRUE(label);
    EXPECT_EQ(label->textColor(), platform::Color::fromQColor(Qt::black));

    // The file-hosting login: its page, then the hand-back links the account.
    tap(AccountsViewController::DropboxRow);
    // Waiting for the request proves that the tap really opened the login page; the hand-back
    // below would link the account even without it.
    ASSERT_TRUE(test::waitUntil([&] { return server.hits("/oauth2/authorize") >= 1; }, 30));
    EXPECT_TRUE(DropboxService::sharedInstance().handleOpenURL(QUrl("inkora://dropbox-login#access_token=T9&uid=1")));
    // The result of the wait is left unchecked on purpose: the comparison on the next line fails
    // in the same case and also prints the colours that were found.
    test::waitUntil([&] { return colours() == "GRRRR"; }, 10);
    EXPECT_EQ(colours(), "GRRRR");

    // A blog login stored elsewhere shows at the next rebuild.
    logIn(*store, "Tumblr");
    screen->reloadData();
    test::runPending();
    EXPECT_EQ(colours(), "GRGRR");

    // Logging out asks with the row's caption; Cancel changes nothing.
    tap(AccountsViewController::TumblrRow);
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title(), L("Logout"));
    EXPECT_EQ(alert()->message(), L("Tumblr"));
    EXPECT_EQ(alert()->buttonTitleAtIndex(0), L("Cancel"));
    EXPECT_EQ(alert()->buttonTitleAtIndex(1), L("OK"));
    // Cancel is pressed through the alert's own cancel index, while the second round presses index
    // 1, which the title check above has shown to be OK.
    alert()->dismissWithClickedButtonIndex(alert()->cancelButtonIndex(), false);
    test::runPending();
    EXPECT_EQ(colours(), "GRGRR");
    EXPECT_TRUE(TumblrService::sharedInstance().isLoggedIn());
    // OK logs out that one service only.
    tap(AccountsViewController::TumblrRow);
    ASSERT_TRUE(alert());
    alert()->dismissWithClickedButtonIndex(1, false);
    test::runPending();
    EXPECT_EQ(colours(), "GRRRR");
    EXPECT_FALSE(TumblrService::sharedInstance().isLoggedIn());
    // Both services keep their logins in the same store, so this shows that the logout did not
    // clear the whole store.
    EXPECT_TRUE(DropboxService::sharedInstance().isLoggedIn());
}

TEST_F(Accounts, AFailedPhotoHostingLoginShowsTheErrorAndTheRowStaysRed)
{
    // The request token is the first step of an OAuth 1.0 login, so status 500 here ends the login
    // before any page is shown. The lambda is called at once and only serves to build the reply in
    // place.
    server.setReply("/oauth/request_token", [] {
        test::Reply r;
        r.status = 500;
        r.body = "down";
        return r;
    }());
    open();
    tap(AccountsViewController::FlickrRow);
    // The alert depends on the server's answer, which may arrive after tap() has returned, so it
    // has to be waited for.
    ASSERT_TRUE(test::waitUntil([&] { return alert() != nullptr; }, 30));
    EXPECT_EQ(colours(), "RRRRR");
}

TEST_F(Accounts, ScreenshotsInBothThemesWithMixedStates)
{
    // Written once, before the loop: the store outlives both screens. Tumblr is the third row and
    // Flickr the fifth, hence "RRGRG" in both themes.
    logIn(*store, "Tumblr");
    logIn(*store, "Flickr");
    for (qint64 theme : {kThemeLight, kThemeDark}) {
        // The theme is set before the screen is built, so each picture shows a screen created in
        // that theme.
        SetInkoraTheme(theme);
        test::runPending();
        open();
        EXPECT_EQ(colours(), "RRGRG");
        QApplication::processEvents();
        test::grabAndSave(window.get(), theme == kThemeDark ? QStringLiteral("accounts-dark")
                                                            : QStringLiteral("accounts-light"));
        // Ends the window before the next pass replaces the screen and the navigation controller
        // that it shows.
        window.reset();
    }
    // The theme is shared by the whole process, so it is put back for the tests that follow.
    SetInkoraTheme(kThemeLight);
}

TEST(LoginScreen, ReturnMovesOnThenLogsInAFailureKeepsTheTextAndSuccessCloses)
{
    platform::Animation::ImmediateScope immediate;
    PinterestService::sharedInstance().setClientKey(QStringLiteral("unused"));
    for (qint64 theme : {kThemeLight, kThemeDark}) {
        SetInkoraTheme(theme);
        auto login = platform::ViewController::create<LoginViewController>();
        login->setUsername(QStringLiteral("ann@example.com"));
        int attempts = 0;
        // Has three states: empty while the screen is open, false when it closed after a login,
        // true when it was cancelled.
        std::optional<bool> closed;
        // The block only counts and checks the password. The test plays the service itself and
        // reports each outcome later through loginCompletedWithError.
        login->setLoginBlock([&](LoginViewController& s) {
            ++attempts;
            EXPECT_EQ(s.password(), QStringLiteral("secret"));
        });
        login->setDismissed([&](BaseTableViewController&, bool cancelled) { closed = cancelled; });
        auto nav = platform::ViewController::create<platform::NavigationController>(login);
        platform::Window window;
        window.resize(540, 360);
        window.setRootViewController(nav);
        window.show();
        PopupManager::sharedInstance().setRootViewController(nav);
        test::runPending();
        EXPECT_EQ(login->usernameCaption(), L("Email"));
        ASSERT_TRUE(login->usernameField());
        EXPECT_EQ(login->username(), QStringLiteral("ann@example.com"));
        EXPECT_EQ(login->passwordField()->echoMode(), QLineEdit::Password);

        // Return in the first field is accepted but starts no login; the same key in the password
        // field below starts one.
        EXPECT_TRUE(login->textFieldShouldReturn(login->usernameField()));
        EXPECT_EQ(attempts, 0);
        login->passwordField()->setText(QStringLiteral("secret"));
        QApplication::processEvents();
        test::grabAndSave(&window, theme == kThemeDark ? QStringLiteral("login-dark") : QStringLiteral("login-light"));
        EXPECT_FALSE(login->textFieldShouldReturn(login->passwordField()));
        EXPECT_EQ(attempts, 1);
        login->loginCompletedWithError(platform::Error{QStringLiteral("Test"), 1, QStringLiteral("Wrong password"), {}});
        test::runPending();
        // This asks whether the optional is empty, so it means "not closed yet", not "closed
        // without cancelling".
        EXPECT_FALSE(closed);
        EXPECT_EQ(login->username(), QStringLiteral("ann@example.com"));
        EXPECT_EQ(login->password(), QStringLiteral("secret"));
        for (AlertView* a : AlertView::visibleAlerts())
            a->dismissWithClickedButtonIndex(0, false);
        // The Done button is a second way to the same login block, and it works again after a
        // failure.
        login->doneTapped();
        EXPECT_EQ(attempts, 2);
        login->loginCompletedWithError(std::nullopt);
        test::runPending();
        // The first check is that the screen closed at all, the second that it did not report a
        // cancel.
        ASSERT_TRUE(closed);
        EXPECT_FALSE(*closed);
    }
    // A caption set before loading stays.
    auto named = platform::ViewController::create<LoginViewController>();
    named->setUsernameCaption(QStringLiteral("User"));
    // Asking for the view loads it, which is the moment a default such as the "Email" seen above
    // could replace the caption.
    named->view();
    EXPECT_EQ(named->usernameCaption(), QStringLiteral("User"));
    SetInkoraTheme(kThemeLight);
}
