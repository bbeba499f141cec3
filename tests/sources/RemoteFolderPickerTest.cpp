// The online folders as a person meets them in the running program: the
// file-hosting and photo-hosting folders opened from the image sources, fed by a
// loopback provider, listed with their thumbnails, a photo, a text file and an
// HTML page picked with presses where the window shows them (each becomes a
// picture), and Cancel pressed while the listing still loads.
#include "shell/ShellTestSupport.h"
#include "services/TestHttpServer.h"

#include "canvas/DrawableImageView.h"
#include "canvas/DrawingInfo.h"
#include "effects/ImageEditorViewController.h"
#include "platform/foundation/Strings.h"
#include "platform/keychain/KeyStore.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Window.h"
#include "platform/web/WebPage.h"
#include "ui/SafeUIWebView.h"
#include "services/DropboxService.h"
#include "services/FlickrService.h"
#include "services/OAuthViewController.h"
#include "services/WebTokenLoginViewController.h"
#include "shell/RemoteImageSourcesSetup.h"
#include "shell/helpers/DrawHelper.h"
#include "shell/helpers/ImagePickerHelper.h"
#include "sources/ImageListViewController.h"
#include "sources/RemoteImageSources.h"
#include "ui/OverlayController.h"
#include "ui/PopupManager.h"
#include "ui/ProgressHud.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace inkora;

namespace {

// A picture of one flat colour, so that a test can recognise it after download and editing by
// looking at its pixels.
std::string pngOf(QSize size, QColor colour)
{
    QImage img(size, QImage::Format_ARGB32);
    img.fill(colour);
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return out.toStdString();
}

test::Reply reply(const std::string& body, const char* type = "application/octet-stream")
{
    test::Reply r;
    r.body = body;
    r.contentType = type;
    return r;
}

// A press and release where the window shows `global`, given to whatever lies on
// top there (a HUD takes it, as it would from a person).
QWidget* clickAt(QWidget* window, const QPoint& global)
{
    // Asks the window which widget lies at the point instead of sending the press straight to the
    // intended one, so anything covering it is found out. No child at that point gives null and no
    // press is made.
    QWidget* hit = window->childAt(window->mapFromGlobal(global));
    if (hit)
        QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFromGlobal(global));
    return hit;
}

// Aims at the middle of the target but returns the widget that really took the press. Callers
// compare the two with within().
QWidget* clickAsShown(QWidget* window, QWidget* target)
{
    return clickAt(window, target->mapToGlobal(target->rect().center()));
}

// Real time going by with the event loop running (the web engine lays pages out).
void realPause(double seconds)
{
    // The tests run on a virtual clock, so this one measures real milliseconds. The limit handed
    // on is a second longer than the pause, which leaves the elapsed time to end the wait.
    QElapsedTimer t;
    t.start();
    test::runUntil([&] { return t.elapsed() >= seconds * 1000; }, seconds + 1);
}

// Presses a link of a loaded page where the window shows it.
void clickLinkAsShown(QWidget* window, platform::WebPage& page, const QString& id)
{
    // Filled in by the script's callback, which comes through the event loop; the wait below keeps
    // both variables alive for it.
    QVariant where;
    bool got = false;
    // The page may be zoomed to fit: the link's place as a share of the view.
    page.evaluateJavaScript(QStringLiteral("(function(){var r=document.getElementById('%1').getBoundingClientRect();"
                                           "return [(r.left + r.width / 2) / window.innerWidth,"
                                           " (r.top + r.height / 2) / window.innerHeight];})()")
                                .arg(id),
                            [&](const QVariant& v) {
                                where = v;
                                got = true;
                            });
    ASSERT_TRUE(test::runUntil([&] { return got; }, 10));
    // The two shares are scaled by the view's size: a link centred at 0.25 across a view 400 wide
    // is pressed at x = 100.
    const QVariantList xy = where.toList();
    ASSERT_EQ(xy.size(), 2);
    const QPoint at(int(xy[0].toDouble() * page.view()->width()), int(xy[1].toDouble() * page.view()->height()));
    clickAt(window, page.view()->mapToGlobal(at));
}

// A press often lands on a child of the widget meant, such as a label in a button, so descendants
// count as hits. A null hit is a miss.
bool within(QWidget* hit, QWidget* target)
{
    return hit && (hit == target || target->isAncestorOf(hit));
}

ProgressHud* shownHud(QWidget* window)
{
    for (ProgressHud* hud : window->findChildren<ProgressHud*>())
        if (hud->isShowing())
            return hud;
    return nullptr;
}

// Searches the modals from the last to the first, so the most recently added picker wins. It
// returns an owning pointer, which keeps the picker alive for as long as the caller holds it; the
// tests therefore reset theirs once they are done.
std::shared_ptr<ImageListViewController> shownPicker()
{
    const auto modals = PopupManager::sharedInstance().modals();
    for (auto it = modals.rbegin(); it != modals.rend(); ++it) {
        auto* nav = dynamic_cast<platform::NavigationController*>(it->get());
        if (nav && nav->topViewController())
            if (auto picker = std::dynamic_pointer_cast<ImageListViewController>(nav->topViewController()->shared_from_this()))
                return picker;
    }
    return nullptr;
}

// Looks at the first controller of each panel's stack, not the top one, so the editor is still
// found when another screen has been pushed over it.
std::shared_ptr<ImageEditorViewController> shownEditor()
{
    for (const auto& panel : OverlayController::sharedInstance().overlayViewVCs())
        if (auto* nav = dynamic_cast<platform::NavigationController*>(panel.get()))
            if (!nav->viewControllers().isEmpty())
                if (auto e = std::dynamic_pointer_cast<ImageEditorViewController>(nav->viewControllers().first()))
                    return e;
    return nullptr;
}

// Share of the picture's pixels that pass the test.
double share(const QImage& img, const std::function<bool(QColor)>& test)
{
    qint64 hits = 0;
    for (int y = 0; y < img.height(); y += 2)
        for (int x = 0; x < img.width(); x += 2)
            hits += test(img.pixelColor(x, y));
    return double(hits) / double(((img.width() + 1) / 2) * ((img.height() + 1) / 2));
}

// A password store that answers the way the desktop's does: the event loop runs
// while it waits for its answer.
class WaitingKeyStore : public platform::MemoryKeyStore {
public:
    ReadResult read(const QString& service, const QString& account) override
    {
        QCoreApplication::processEvents();
        return MemoryKeyStore::read(service, account);
    }
    Status write(const QString& service, const QString& account, const QString& value) override
    {
        QCoreApplication::processEvents();
        return MemoryKeyStore::write(service, account, value);
    }
};

// Goes through each modal's whole stack, so a login screen that lies under another one still
// counts as shown.
bool loginSheetShown()
{
    for (const auto& modal : PopupManager::sharedInstance().modals())
        if (auto* nav = dynamic_cast<platform::NavigationController*>(modal.get()))
            for (const auto& screen : nav->viewControllers())
                if (dynamic_cast<WebTokenLoginViewController*>(screen.get()))
                    return true;
    return false;
}

// Launches the program for each test and points both hosting services at one loopback server and
// one key store. A test sets its replies, opens a source, then finds and presses the screens
// through the helpers. The services, the popup manager and the installed source handlers are
// shared by the whole process, so TearDown has to put them back.
class RemoteFolderPicker : public test::ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // The web engine reads this when it starts its processes, so it is set before the program
        // is launched.
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        test::useVirtualClock();
        launch();
        ASSERT_TRUE(main());
        installRemoteImageSources();
        // The bare address of this test's server; the paths that the services add to it are the
        // keys for setReply and hits.
        root = server.url(QString()).toString();
        // Kept before configureFiles replaces it, so that TearDown can hand the shared service its
        // own session again.
        editionSession = DropboxService::sharedInstance().session();
        configureFiles(root);
        FlickrService& photos = FlickrService::sharedInstance();
        photos.setClientKey(QStringLiteral("ck1"), QStringLiteral("cs1"), server.url("/OAuthCallback").toString(),
                            QString());
        photos.setHosts(root, root, QStringLiteral("127.0.0.1"));
        // The same store as the file-hosting session uses, so a test can log in to either service
        // by writing its entries there.
        photos.authVC()->setKeyStore(store);
    }
    void TearDown() override
    {
        // Lets go of replies still held back, so that no request is left hanging while the screens
        // are taken down.
        server.release();
        for (platform::AlertView* a : platform::AlertView::visibleAlerts())
            a->dismissWithClickedButtonIndex(0, false);
        PopupManager::sharedInstance().dismissPopupsAnimated(false);
        PopupManager::sharedInstance().dismissViewControllers();
        // Time for the closing animations to finish before the handlers and the session they may
        // use are taken away.
        test::runFor(1.0);
        // Empty handlers replace the ones SetUp installed, which would otherwise stay in place for
        // the tests that follow.
        RemoteImageSources::installOpener({});
        RemoteImageSources::installFolderLogin({});
        RemoteImageSources::installFolderScreen({});
        DropboxService::sharedInstance().setSession(editionSession);
        ShellTest::TearDown();
    }
    // Builds a fresh session over the key store and makes it the current one. Only the API host
    // varies: a test can send the listing to a path that hangs while login and file contents keep
    // their usual addresses. It may be called again within a test.
    void configureFiles(const QString& apiHost)
    {
        auto session = std::make_shared<DropboxSession>(QStringLiteral("appkey1"), QStringLiteral("secret1"),
                                                        QStringLiteral("sandbox"));
        DropboxSession::Configuration c;
        c.authorizationURL = server.url(QStringLiteral("/oauth2/authorize")).toString();
        c.apiHost = apiHost;
        c.contentHost = server.url(QStringLiteral("/content")).toString();
        // Not a web address: the login page's "Allow" link leads here with the token in its
        // fragment, and that is how the login ends.
        c.redirectURL = QStringLiteral("inkora://dropbox-login");
        c.cookieDomain = QStringLiteral("127.0.0.1");
        session->configure(c);
        session->setKeyStore(store);
        DropboxService::sharedInstance().setSession(session);
        // The table belongs to the class and not to the session, so a listing from an earlier test
        // could otherwise still be in it.
        GetFileMetadataDropboxRequest::clearListingTable();
    }
    QWidget* window() const { return delegate->window(); }
    // Writes the entries that the service looks up instead of going through its login pages. The
    // token and its secret share one made-up value. The assertion at the end catches a changed key
    // name here and not later as a login sheet nobody expected.
    void logInToPhotoHosting()
    {
        for (const char* account : {"OAuthAccessToken", "OAuthTokenSecret"})
            store->write(QStringLiteral("Flickr"), QString::fromLatin1(account), QStringLiteral("AT1"));
        store->write(QStringLiteral("Flickr"), QStringLiteral("OAuthIsLoggedIn"), QStringLiteral("1"));
        ASSERT_TRUE(FlickrService::sharedInstance().isLoggedIn());
    }
    // Opens a source from the image sources, as the Insert Picture list does.
    void openSource(int source)
    {
        main()->imageHelper()->setImagePickerMode(0);
        main()->imageHelper()->handleImagePickerSource(source, platform::Anchor());
        test::runFor(0.3);
    }
    // The picker once its listing has come and its thumbnails show.
    std::shared_ptr<ImageListViewController> listedPicker(int cells)
    {
        std::shared_ptr<ImageListViewController> picker;
        const bool listed = test::runUntil(
            [&] {
                picker = shownPicker();
                if (!picker || shownHud(window()) || picker->imageListView()->allViews().size() != cells)
                    return false;
                for (ImageListImageView* cell : picker->imageListView()->allViews())
                    if (cell->image().isNull())
                        return false;
                return true;
            },
            30);
        // The last poll may have found a picker that was not ready, so the pointer alone does not
        // tell success.
        return listed ? picker : nullptr;
    }
    // Presses a cell where the window shows it; answers the picture the editor
    // opened on, and leaves the editor with Done (the picture becomes the drawing).
    QImage pick(ImageListViewController& picker, int index)
    {
        // value() gives null for an index out of range, where [] would not check.
        ImageListImageView* cell = picker.imageListView()->allViews().value(index);
        if (!cell)
            return {};
        EXPECT_TRUE(within(clickAsShown(window(), cell), picker.imageListView()));
        std::shared_ptr<ImageEditorViewController> editor;
        // The editor can appear before its picture does, so the wait asks for both.
        test::runUntil([&] { return (editor = shownEditor()) && editor->image(); }, 30);
        if (!editor || !editor->image())
            return {};
        // A deep copy, taken before Done closes the editor, so that the pixels do not depend on
        // the editor's image.
        const QImage picture = editor->image()->uprightQImage().copy();
        EXPECT_TRUE(test::finishImageEditor());
        return picture;
    }
    // Cancel on the picker while its listing hangs: the picker and every HUD go,
    // and a press on the drawing reaches the drawing.
    void cancelWhileListing(const std::string& listingPath)
    {
        // Both conditions matter: the request must have reached the server, or Cancel would be
        // tested before any listing was under way.
        ASSERT_TRUE(test::runUntil([&] { return server.hits(listingPath) >= 1 && shownPicker(); }, 30));
        auto picker = shownPicker();
        auto item = picker->navigationItem().leftBarButtonItem();
        ASSERT_TRUE(item && item->view());
        EXPECT_TRUE(within(clickAsShown(window(), item->view()), item->view()))
            << "the HUD of the listing must not cover the picker's Cancel";
        // Drops the test's own reference, which would otherwise keep the closed picker alive and
        // change what the late reply meets.
        picker.reset();
        test::runFor(1.0);
        EXPECT_FALSE(shownPicker());
        EXPECT_FALSE(loginSheetShown());
        EXPECT_FALSE(shownHud(window()));
        DrawableImageView* canvas = main()->drawHelper()->drawableImage();
        ASSERT_TRUE(canvas);
        const QPoint middle = canvas->mapToGlobal(canvas->rect().center());
        QWidget* hit = nullptr;
        // A closing sheet's last picture may still be fading out in real time.
        test::runUntil(
            [&] {
                // The faded splash picture is deleted on the event loop's next turn.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                // The hit is looked up again on each turn, since the widget on top changes while
                // the old pictures disappear; the last one found is used below.
                return within(hit = window()->childAt(window()->mapFromGlobal(middle)), canvas);
            },
            5);
        std::string path;
        // Lists the widgets from the hit up to the window, with class and object names, so that a
        // failure tells what was covering the canvas.
        for (QWidget* w = hit; w; w = w->parentWidget())
            path += std::string(w->metaObject()->className()) + "(" + w->objectName().toStdString() + ") ";
        if (auto* label = qobject_cast<QLabel*>(hit))
            path += " text " + label->text().toStdString() + " pixmap " + std::to_string(!label->pixmap().isNull());
        EXPECT_TRUE(within(hit, canvas)) << path;
        // The listing answering late opens nothing and says nothing.
        server.release();
        test::runFor(1.0);
        EXPECT_FALSE(shownPicker());
        EXPECT_TRUE(platform::AlertView::visibleAlerts().isEmpty());
    }

    // What shows, for a failure's message.
    std::string state()
    {
        std::string out = "login sheet " + std::to_string(loginSheetShown()) + ", picker "
                          + std::to_string(bool(shownPicker())) + ", HUD " + std::to_string(bool(shownHud(window())))
                          + ", requests:";
        for (const auto& r : server.log())
            out += " " + r.target;
        if (auto picker = shownPicker()) {
            out += ", cells " + std::to_string(picker->imageListView()->allViews().size()) + " with pictures";
            for (ImageListImageView* cell : picker->imageListView()->allViews())
                out += cell->image().isNull() ? " no" : " yes";
        }
        return out;
    }

    test::TestHttpServer server;
    // Held as the plain in-memory type but created as the waiting one, so each lookup by either
    // service runs the event loop.
    std::shared_ptr<platform::MemoryKeyStore> store = std::make_shared<WaitingKeyStore>();
    QString root;
    std::shared_ptr<DropboxSession> editionSession;
};

} // namespace

// Starts logged out, goes through the login page and then picks the three files one by one. Each
// pick closes the picker, so the folder is opened anew for the next; the later openings need no
// login because the token is in place by then.
TEST_F(RemoteFolderPicker, FileHostingLoginListsThumbnailsAndEveryPickBecomesAPicture)
{
    if (!platform::WebPage::webEngineAvailable())
        GTEST_SKIP() << "no web engine in this build";
    // The &amp; in the link is HTML for a plain &, so the address followed ends in
    // access_token=T9&uid=1. Its scheme and host match the redirect address given to the session.
    server.setReply("/oauth2/authorize",
                    reply("<html><body style='font-family:sans-serif;padding:24px'><h1>Loopback files</h1>"
                          "<a id='yes' href='inkora://dropbox-login#access_token=T9&amp;uid=1' "
                          "style='display:inline-block;padding:10px 18px'>Allow</a></body></html>",
                          "text/html"));
    // Makes one file record of the listing. The days run from newest to oldest in the order the
    // files are listed, so the expected captions hold both for the server's order and for newest
    // first.
    const auto entry = [](const std::string& path, const std::string& day) {
        return R"({"path":")" + path + R"(","is_dir":false,"rev":"r1","modified":")" + day
               + R"( Jan 2025 10:00:00 +0000"})";
    };
    server.setReply("/1/metadata/sandbox/",
                    reply(R"({"path":"/","is_dir":true,"hash":"H1","contents":[)" + entry("/photo.png", "Fri, 03")
                              + "," + entry("/notes.txt", "Thu, 02") + "," + entry("/page.html", "Wed, 01") + "]}",
                          "application/json"));
    // Only the photo has a thumbnail reply. It has the photo's colour but is smaller, so the cell
    // can be checked by a single pixel.
    server.setReply("/content/1/thumbnails/sandbox/photo.png", reply(pngOf({64, 64}, QColor(30, 160, 60)), "image/png"));
    server.setReply("/content/1/files/sandbox/photo.png", reply(pngOf({320, 200}, QColor(30, 160, 60)), "image/png"));
    server.setReply("/content/1/files/sandbox/notes.txt",
                    reply("Shopping list\nbread\nmilk\napples and pears\n", "text/plain"));
    server.setReply("/content/1/files/sandbox/page.html",
                    reply("<html><body><h1 style='color:#d00000'>Red heading</h1><p>Some words below it.</p>"
                          "<img src='http://127.0.0.1:9/not-loaded.png'></body></html>",
                          "text/html"));
    // The login sheet is expected only without a token, so this must hold before the source is
    // opened.
    ASSERT_FALSE(DropboxService::sharedInstance().isLoggedIn());

    // Logged out: the login sheet first; its "Allow", pressed where it shows,
    // then the folder with its listing and thumbnails.
    openSource(6);
    std::shared_ptr<WebTokenLoginViewController> login;
    ASSERT_TRUE(test::runUntil(
        [&] {
            for (const auto& modal : PopupManager::sharedInstance().modals())
                if (auto* nav = dynamic_cast<platform::NavigationController*>(modal.get()))
                    if (nav->topViewController())
                        login = std::dynamic_pointer_cast<WebTokenLoginViewController>(
                            nav->topViewController()->shared_from_this());
            // A page that is not loading may also be one that has not begun, so the address must
            // already be an http one. The view must be visible too, since the link is pressed
            // through the window.
            return login && login->webView() && login->webView()->webView() && !login->webView()->webView()->isLoading()
                   && login->webView()->webView()->url().scheme().startsWith(QLatin1String("http"))
                   && login->webView()->webView()->view()->isVisible();
        },
        30)) << state();
    // A page laid out to fit may still move for a moment: pressed again when the
    // first press landed before the link had settled.
    for (int press = 0; press < 3 && loginSheetShown(); ++press) {
        realPause(0.5);
        clickLinkAsShown(window(), *login->webView()->webView(), QStringLiteral("yes"));
        test::runUntil([&] { return !loginSheetShown(); }, 3);
    }
    login.reset();
    auto picker = listedPicker(3);
    ASSERT_TRUE(picker) << "the folder never listed: " << state();
    EXPECT_TRUE(DropboxService::sharedInstance().isLoggedIn());
    EXPECT_FALSE(loginSheetShown()) << "the login sheet closes before the folder shows";
    // Exactly one request each: the login page is not loaded again and the listing is not fetched
    // twice around the login.
    EXPECT_EQ(server.hits("/oauth2/authorize"), 1);
    EXPECT_EQ(server.hits("/1/metadata/sandbox/"), 1);
    QStringList captions;
    for (ImageListImageView* cell : picker->imageListView()->allViews())
        captions << ImageListImageView::captionForFile(cell->file());
    EXPECT_EQ(captions, (QStringList{"photo.png", "notes.txt", "page.html"}));
    // The photo shows its own thumbnail; the documents the document icon.
    const QImage thumb = picker->imageListView()->allViews()[0]->image();
    // The middle pixel must have the exact colour of the thumbnail reply; a document icon in its
    // place would fail here.
    EXPECT_EQ(thumb.pixelColor(thumb.width() / 2, thumb.height() / 2), QColor(30, 160, 60));
    test::grabAndSave(window(), QStringLiteral("sources-file-hosting-folder"));

    // The photo.
    const QImage photo = pick(*picker, 0);
    // The pointer would otherwise keep the closed picker alive into the next opening.
    picker.reset();
    ASSERT_FALSE(photo.isNull());
    // Asks for the exact colour, so a picture that was tinted or blended on its way into the
    // editor fails; the remaining tenth leaves room for edges.
    EXPECT_GT(share(photo, [](QColor c) { return c == QColor(30, 160, 60); }), 0.9);
    EXPECT_FALSE(shownPicker());
    ASSERT_TRUE(main()->drawHelper()->drawableImage());

    // Logged in now: the folder opens at once; the text file is a page of its words.
    openSource(6);
    picker = listedPicker(3);
    ASSERT_TRUE(picker);
    const QImage notes = pick(*picker, 1);
    picker.reset();
    ASSERT_FALSE(notes.isNull());
    // Two limits together describe a page of text: more than 0.8 of the samples nearly white, and
    // more than 0.0005, or 1 in 2000, dark. A blank page fails the second and a dark picture the
    // first.
    EXPECT_GT(share(notes, [](QColor c) { return c.lightness() > 240; }), 0.8) << "a white page";
    EXPECT_GT(share(notes, [](QColor c) { return c.lightness() < 100; }), 0.0005) << "with dark words";

    // The HTML page, drawn as a page: its red heading shows.
    openSource(6);
    picker = listedPicker(3);
    ASSERT_TRUE(picker);
    const QImage page = pick(*picker, 2);
    picker.reset();
    ASSERT_FALSE(page.isNull());
    // Red must be strong and green and blue weak, so neither black text nor white paper counts.
    // The share is small because the heading fills little of the page.
    EXPECT_GT(share(page, [](QColor c) { return c.red() > 150 && c.green() < 90 && c.blue() < 90; }), 0.0005);
    EXPECT_EQ(server.hits("/not-loaded.png"), 0);
    EXPECT_TRUE(platform::AlertView::visibleAlerts().isEmpty());
}

// Starts with a token in the store, so that no login sheet comes between the source and its
// listing.
TEST_F(RemoteFolderPicker, CancelWhileTheFileHostingListingLoadsLeavesNoHudAndTheWindowAnswers)
{
    store->write(QStringLiteral("Dropbox"), QStringLiteral("OAuthAccessToken"), QStringLiteral("T9"));
    // Called a second time, after the token is written, so that the new session starts with it and
    // sends its API requests below "/hang".
    configureFiles(server.url(QStringLiteral("/hang")).toString());
    openSource(6);
    cancelWhileListing("/hang/1/metadata/sandbox/");
}

// The photo service is logged in through the store, so no web engine is needed here and the test
// is not skipped without one.
TEST_F(RemoteFolderPicker, PhotoHostingListsThumbnailsAndAPickBecomesAPicture)
{
    logInToPhotoHosting();
    // The listing carries full addresses for the picture and its small square version. Both lead
    // back to this server, so their paths must match the replies set below.
    const std::string photo = server.url(QStringLiteral("/p/123_o.png")).toString().toStdString();
    const std::string square = server.url(QStringLiteral("/p/123_sq.png")).toString().toStdString();
    server.setReply("/services/rest/", reply(R"({"photos":{"page":1,"photo":[{"id":"123","title":"Lake","url_o":")"
                                                 + photo + R"(","url_sq":")" + square + R"(","lastupdate":"1700000000"}]}})",
                                             "application/json"));
    server.setReply("/p/123_sq.png", reply(pngOf({75, 75}, QColor(40, 90, 200)), "image/png"));
    server.setReply("/p/123_o.png", reply(pngOf({300, 240}, QColor(40, 90, 200)), "image/png"));

    openSource(9);
    auto picker = listedPicker(1);
    ASSERT_TRUE(picker) << "the folder never listed";
    // The caption comes from the photo's title and not from its file name, which would be
    // "123_o.png".
    EXPECT_EQ(ImageListImageView::captionForFile(picker->imageListView()->allViews()[0]->file()), "Lake");
    const QImage picked = pick(*picker, 0);
    picker.reset();
    ASSERT_FALSE(picked.isNull());
    EXPECT_GT(share(picked, [](QColor c) { return c == QColor(40, 90, 200); }), 0.9);
    EXPECT_FALSE(shownPicker());
}

TEST_F(RemoteFolderPicker, CancelWhileThePhotoHostingListingLoadsLeavesNoHudAndTheWindowAnswers)
{
    logInToPhotoHosting();
    // Only the second host is moved below "/hang"; the listing goes there, while the first keeps
    // the plain address.
    FlickrService::sharedInstance().setHosts(root, server.url(QStringLiteral("/hang")).toString(),
                                             QStringLiteral("127.0.0.1"));
    openSource(9);
    cancelWhileListing("/hang/services/rest/");
}
