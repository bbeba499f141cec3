// The online share targets in the launched program against loopback servers:
// the photo-hosting and blog posts with their toasts and bytes, the
// file-hosting upload with its name rule, cancel and failures, and the
// compose-sheet targets this system does not have.
#include "ShellTestSupport.h"
#include "services/RawHttpServer.h"
#include "services/TestHttpServer.h"

#include "canvas/DrawableImageView.h"
#include "canvas/DrawingInfo.h"
#include "base/MutableUIImage.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Strings.h"
#include "platform/graphics/ImageIO.h"
#include "platform/keychain/KeyStore.h"
#include "platform/net/Reachability.h"
#include "platform/uikit/AlertView.h"
#include "base/Analytics.h"
#include "services/DropboxService.h"
#include "services/FlickrService.h"
#include "services/OAuthViewController.h"
#include "services/ShareViewController.h"
#include "services/TitleDescriptionViewController.h"
#include "services/TumblrService.h"
#include "settings/AppConstants.h"
#include "settings/Theme.h"
#include "shell/helpers/DrawHelper.h"
#include "shell/helpers/ShareHelper.h"
#include "services/RemoteFilesDataSource.h"
#include "ui/PopupManager.h"
#include "ui/ProgressHud.h"
#include "ui/SingleLineEditViewController.h"
#include "ui/ToastView.h"
#include "ui/UIPlaceHolderTextView.h"

#include <QApplication>
#include <QDir>
#include <QFile>

using namespace inkora;
using inkora::test::ShellTest;

namespace {

// Looks up the text the program itself shows, so the expectations hold in whatever language the
// test runs.
QString L(const char* key)
{
    return platform::localized(QString::fromLatin1(key));
}

// Fills the value into the text's %@ placeholder, as in the toast that names the service an upload
// has started for.
QString formatted(const char* key, const QString& value)
{
    return L(key).replace(QStringLiteral("%@"), value);
}

// Returns the whole log, or an empty string when the file can't be opened, so a check for an entry
// then fails in the ordinary way.
QString analyticsText()
{
    QFile f(Analytics::filePath());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Goes through the widgets that exist, shown or hidden, so a toast counts until it is destroyed. A
// check that a text is missing therefore also covers toasts that have already faded from view.
QStringList toastTexts()
{
    QStringList out;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* t = qobject_cast<ToastView*>(w))
            out.append(t->text());
    return out;
}

QStringList alertMessages()
{
    QStringList out;
    for (platform::AlertView* a : platform::AlertView::visibleAlerts())
        out.append(a->message());
    return out;
}

// A small opaque picture, or the same one with a single transparent pixel in the corner. That one
// pixel decides between JPEG and PNG where the format follows the content.
MutableUIImagePtr picture(bool clearPixel)
{
    QImage image(40, 30, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(30, 120, 200));
    if (clearPixel)
        image.setPixelColor(0, 0, QColor(0, 0, 0, 0));
    auto m = MutableUIImage::createWithImage(*platform::Image::fromQImage(image));
    // The result is dropped on purpose: the call makes the scan happen before the picture is
    // handed on, and hasNonOpaquePixelCached() can then give the answer.
    m->hasNonOpaquePixel();
    return m;
}

test::Reply jsonReply(const std::string& body, int status = 200)
{
    test::Reply r;
    r.status = status;
    r.contentType = "application/json";
    r.body = body;
    return r;
}

// Unlike the JSON variant, this leaves the content type at the reply's default.
test::Reply textReply(const std::string& body, int status = 200)
{
    test::Reply r;
    r.status = status;
    r.body = body;
    return r;
}

// Puts a finished login into the key store under the service's name, so that a share goes on to
// the caption without a login first. It must be called before the share starts.
void logIn(platform::KeyStore& store, const char* service)
{
    store.write(QString::fromLatin1(service), QStringLiteral("OAuthAccessToken"), QStringLiteral("AT1"));
    store.write(QString::fromLatin1(service), QStringLiteral("OAuthTokenSecret"), QStringLiteral("AS1"));
    store.write(QString::fromLatin1(service), QStringLiteral("OAuthIsLoggedIn"), QStringLiteral("1"));
}

// Points the share services at a loopback server and a key store in memory, both made new for each
// test, and counts the notifications of completed shares. The tests start a share, answer its
// dialogs through the helpers here and then read the server's log.
class OnlineShareTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // Set before the launch, so the program sees a network from the start, whatever the
        // machine running the test has.
        platform::Reachability::sharedInstance().setStatusOverride(platform::Reachability::Status::ReachableViaWiFi);
        launch();
        delegate->window()->resize(1024, 768);
        delegate->window()->show();
        test::runPending();
        const QString root = server.url(QString()).toString();
        // These services are singletons that outlive a test, while the server and the key store
        // belong to the fixture. They have to be set up again each time, or they would still use
        // those of the test before.
        for (OAuthService* s : std::initializer_list<OAuthService*>{&FlickrService::sharedInstance(),
                                                                     &TumblrService::sharedInstance()}) {
            s->setClientKey(QStringLiteral("ck1"), QStringLiteral("cs1"), server.url("/OAuthCallback").toString(),
                            QString());
            s->setHosts(root, root, QStringLiteral("127.0.0.1"));
            s->authVC()->setKeyStore(store);
        }
        auto session = std::make_shared<DropboxSession>(QStringLiteral("appkey1"), QStringLiteral("secret1"),
                                                        QStringLiteral("sandbox"));
        // The session gets its addresses and its key store before the service receives it.
        DropboxSession::Configuration c;
        c.authorizationURL = server.url(QStringLiteral("/oauth2/authorize")).toString();
        c.apiHost = root;
        // The added path keeps file contents apart from other calls in the server's log: an upload
        // of x.jpg shows up as /content/1/files_put/sandbox/x.jpg.
        c.contentHost = server.url(QStringLiteral("/content")).toString();
        c.redirectURL = QStringLiteral("inkora://dropbox-login");
        c.cookieDomain = QStringLiteral("127.0.0.1");
        session->configure(c);
        session->setKeyStore(store);
        DropboxService::sharedInstance().setSession(session);
        // The token is kept because the observer captures the fixture and has to be removed before
        // the fixture is destroyed.
        shared = platform::NotificationCenter::defaultCenter().addObserver(
            ShareHelper::kNotificationShareCompleted, this, [this](const platform::Notification&) { ++completions; });
    }
    void TearDown() override
    {
        platform::NotificationCenter::defaultCenter().removeObserver(shared);
        // Alerts and popups left by a test are closed here, so that the next one doesn't count
        // them as its own.
        for (platform::AlertView* a : platform::AlertView::visibleAlerts())
            a->dismissWithClickedButtonIndex(0, false);
        PopupManager::sharedInstance().dismissPopupsAnimated(false);
        platform::Reachability::sharedInstance().clearStatusOverride();
        ShellTest::TearDown();
    }
    ShareHelper* share() const { return main()->shareHelper(); }
    // The picture as the share helper prepares it from the current drawing, in contrast to
    // picture(), which is made by hand.
    MutableUIImagePtr canvasPicture(int service) const { return share()->preparedImageForService(service, nullptr); }

    // Types the caption into the open dialog and presses Done (or Cancel).
    void answerCaption(const QString& caption, bool cancel = false)
    {
        // A failed assertion leaves this helper but not the calling test, which then goes on to
        // its own checks.
        ASSERT_TRUE(test::waitUntil([&] { return bool(share()->captionDialog()); }, 20)) << "no caption dialog";
        auto dialog = share()->captionDialog();
        // The dialog can exist before its field does. The outcome of this wait is ignored, because
        // the caption can also be set on the dialog itself when no field appears.
        test::waitUntil([&] { return dialog->titleField() != nullptr; }, 5);
        if (dialog->titleField())
            dialog->titleField()->setText(caption);
        else
            dialog->setScribbletTitle(caption);
        if (cancel)
            dialog->cancelTapped();
        else
            dialog->doneTapped();
    }
    // The photo-hosting upload is multipart: a raw server keeps its body as sent.
    void usePhotoHostingServer(test::RawHttpServer& raw)
    {
        // Replaces the addresses from SetUp for this one service, so its requests go to the raw
        // server and are missing from the log of the fixture's server.
        const QString root = raw.url(QString()).toString();
        FlickrService::sharedInstance().setHosts(root, root, QStringLiteral("127.0.0.1"));
    }
    std::vector<test::RecordedRequest> hitsOn(const std::string& prefix) const
    {
        std::vector<test::RecordedRequest> out;
        // Searching backwards from position 0 can match at the very start and nowhere else, which
        // makes this a prefix test. A short prefix such as /v2/blog thus gathers the requests for
        // any blog.
        for (const auto& r : server.log())
            if (r.path.rfind(prefix, 0) == 0)
                out.push_back(r);
        return out;
    }

    test::TestHttpServer server;
    // Shared by the three services. A test that writes a token here changes what the running
    // program finds.
    std::shared_ptr<platform::MemoryKeyStore> store = std::make_shared<platform::MemoryKeyStore>();
    platform::NotificationCenter::Token shared{};
    // Counts the completion notifications since the start of the test, so later steps compare with
    // the running total.
    int completions = 0;
};

} // namespace

TEST_F(OnlineShareTest, TheFileNameRuleKeepsOnlyALowerCasePngAndCleansWhatWasTyped)
{
    struct Case {
        QString typed;
        bool nonOpaque;
        QString name;
        bool png;
    };
    // 146 letters and the four characters of the extension make exactly 150, the longest name that
    // passes unchanged.
    const QString long150 = QString(146, QLatin1Char('a')) + QStringLiteral(".png");
    // The three values are the typed name, whether the picture has transparency, and the expected
    // result. A lower-case .png is kept even for an opaque picture. Any other ending gives way to
    // the one that suits the picture, so x.PNG becomes x.jpg when opaque. Slashes, backslashes,
    // control characters, leading dots and outer blanks are dropped, which turns ../../etc/passwd
    // into etcpasswd.jpg.
    const std::vector<Case> cases{
        {"x.png", false, "x.png", true},
        {"x.png", true, "x.png", true},
        {"x.PNG", true, "x.png", true},
        {"x.PNG", false, "x.jpg", false},
        {"x", true, "x.png", true},
        {"x", false, "x.jpg", false},
        {"holiday.jpeg", true, "holiday.png", true},
        {"a/b\\c.png", false, "abc.png", true},
        {"../../etc/passwd", false, "etcpasswd.jpg", false},
        {"  tab\tname\n.png", false, "tabname.png", true},
        {long150, false, long150, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        const ShareHelper::UploadName u = ShareHelper::uploadNameForFileHosting(c.typed, c.nonOpaque);
        EXPECT_EQ(u.name, c.name);
        EXPECT_EQ(u.png, c.png);
    }
    // Nothing usable left: a generated name, never a hidden or climbing one.
    for (const QString& typed : {QString(), QStringLiteral("..."), QStringLiteral(".."), QStringLiteral("/"),
                                 QStringLiteral("\x01\x02")}) {
        const ShareHelper::UploadName u = ShareHelper::uploadNameForFileHosting(typed, false);
        EXPECT_FALSE(u.name.startsWith('.')) << u.name.toStdString();
        EXPECT_TRUE(u.name.endsWith(".jpg")) << u.name.toStdString();
        // The extension alone has four characters, so a longer name proves that something stands
        // before it.
        EXPECT_GT(u.name.size(), 4);
        EXPECT_FALSE(u.name.contains('/'));
    }
    // At most 150 characters, the extension kept.
    const ShareHelper::UploadName longOne = ShareHelper::uploadNameForFileHosting(QString(151, 'b'), true);
    // 151 letters with .png would make 155 characters. The stem is cut to 146, so the extension
    // still fits within the limit.
    EXPECT_EQ(longOne.name.size(), ShareHelper::kMaxUploadNameLength);
    EXPECT_TRUE(longOne.name.endsWith(".png"));
}

TEST_F(OnlineShareTest, PhotoHostingPostsTheScannedFormatWithTheDefaultCaptionAndToasts)
{
    logIn(*store, "Flickr");
    test::RawHttpServer raw;
    raw.setReply(200, "<rsp stat=\"ok\"><photoid>7</photoid></rsp>");
    usePhotoHostingServer(raw);
    MutableUIImagePtr p = canvasPicture(ShareViewController::Flickr);
    ASSERT_TRUE(p);
    ASSERT_FALSE(p->hasNonOpaquePixelCached()); // the paper makes it opaque: JPEG
    share()->doFlickrWithImage(p);
    // A caption of blanks counts as none, and the post carries the default one.
    answerCaption(QStringLiteral("   "));
    // Checked without waiting: the first toast has to be up as soon as the dialog is confirmed.
    EXPECT_TRUE(toastTexts().contains(formatted("Text_UploadStarted", L("Flickr"))));
    ASSERT_TRUE(test::waitUntil([&] { return toastTexts().contains(formatted("Text_UploadComplete", L("Flickr"))); }, 30));
    const auto posts = raw.requests();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].target(), "/services/upload/");
    const std::string& body = posts[0].body;
    EXPECT_NE(body.find(ShareHelper::defaultCaption().toStdString()), std::string::npos);
    EXPECT_NE(body.find("image/jpeg"), std::string::npos);
    // These are the first bytes of a JPEG file. Finding them shows that the data matches the type
    // the part declares.
    EXPECT_NE(body.find("\xFF\xD8\xFF"), std::string::npos);
    QString tags = AppConstants::appName();
    // The app's name goes out as a single tag, so its spaces are taken out before the search.
    tags.remove(' ');
    EXPECT_NE(body.find(tags.toStdString()), std::string::npos);
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(analyticsText().contains("ImageShareCompleted"));

    // A picture with transparency goes as PNG, the typed caption as typed.
    share()->doFlickrWithImage(picture(true));
    answerCaption(QStringLiteral("<b>Tom & Jerry</b>"));
    // The first share already counted one, so two means that this one has ended as well.
    ASSERT_TRUE(test::waitUntil([&] { return completions == 2; }, 30));
    ASSERT_EQ(raw.requests().size(), 2u);
    const std::string second = raw.requests()[1].body;
    EXPECT_NE(second.find("image/png"), std::string::npos);
    // The hex escape ends at the P, which is not a hex digit, so the text searched for is the byte
    // 0x89 followed by PNG.
    EXPECT_NE(second.find("\x89PNG"), std::string::npos);
    // Multipart parts are sent without escaping, so the markup and the ampersand appear in the
    // body exactly as typed.
    EXPECT_NE(second.find("<b>Tom & Jerry</b>"), std::string::npos);
}

TEST_F(OnlineShareTest, APhotoHosting401EndsInTheErrorAndLogsOutWithoutSuccess)
{
    logIn(*store, "Flickr");
    test::RawHttpServer raw;
    raw.setReply(401, "oauth_problem=token_rejected");
    usePhotoHostingServer(raw);
    share()->doFlickrWithImage(picture(false));
    answerCaption(QStringLiteral("x"));
    // The alert marks the end of the failed share; the login state, toasts and counts are read
    // after it.
    ASSERT_TRUE(test::waitUntil([&] { return !alertMessages().isEmpty(); }, 30));
    EXPECT_FALSE(FlickrService::sharedInstance().isLoggedIn());
    EXPECT_FALSE(toastTexts().contains(formatted("Text_UploadComplete", L("Flickr"))));
    EXPECT_EQ(completions, 0);
    EXPECT_TRUE(analyticsText().contains("ImageShareFailed"));
}

TEST_F(OnlineShareTest, BlogPostsJpegAlwaysWithTagsLinkAndTheDefaultCaption)
{
    logIn(*store, "Tumblr");
    // The post goes to the host in the primary blog's address, myblog.example, and not to the
    // blog's name, which is deliberately different here.
    server.setReply("/v2/user/info",
                    jsonReply(R"({"meta":{"status":200},"response":{"user":{"name":"ann","blogs":[)"
                              R"({"name":"two","url":"http://myblog.example/","primary":true}]}}})"));
    server.setReply("/v2/blog/myblog.example/post", jsonReply(R"({"meta":{"status":201},"response":{"id":1}})", 201));
    bool finished = false, success = false;
    // Shared to the file host as "Collage one" before: the caption proposed is
    // that name, without the extension the upload gave the file.
    main()->drawHelper()->info()->setFileName(QStringLiteral("Collage one.jpg"));
    share()->doTumblrWithImage(picture(true), true, [&](bool ok) { finished = true; success = ok; });
    // Waits for the field as well as the dialog, because the proposed text is read from it
    // directly below.
    ASSERT_TRUE(test::waitUntil([&] { return share()->captionDialog() && share()->captionDialog()->titleField(); }, 20));
    EXPECT_EQ(share()->captionDialog()->titleField()->text(), QStringLiteral("Collage one"));
    // Clearing the proposed name does not bring it back: the post falls back to the default
    // caption.
    answerCaption(QString());
    ASSERT_TRUE(test::waitUntil([&] { return finished; }, 30));
    EXPECT_TRUE(success);
    const auto posts = hitsOn("/v2/blog/myblog.example/post");
    ASSERT_EQ(posts.size(), 1u);
    // Takes the form body apart into decoded values. Pairs are split at the ampersand and at their
    // first equals sign, so further ones stay in the value.
    const QByteArray body = QByteArray::fromStdString(posts[0].body);
    QMap<QString, QByteArray> form;
    for (const QByteArray& pair : body.split('&')) {
        const int eq = pair.indexOf('=');
        // The plus signs turn into spaces before the percent codes are decoded. In the other order
        // a real plus would be lost: a+b%2Bc must give "a b+c".
        form.insert(QString::fromLatin1(pair.left(eq)),
                    QByteArray::fromPercentEncoding(QByteArray(pair.mid(eq + 1)).replace('+', ' ')));
    }
    EXPECT_EQ(QString::fromUtf8(form.value("caption")), ShareHelper::defaultCaption());
    EXPECT_EQ(QString::fromUtf8(form.value("link")), AppConstants::appWebLink());
    QString tags = AppConstants::appName();
    tags.remove(' ');
    EXPECT_EQ(QString::fromUtf8(form.value("tags")), tags);
    // JPEG even though the picture has a clear pixel.
    const QByteArray data = form.value("data").isEmpty() ? form.value("data[0]") : form.value("data");
    // The format is told from the image bytes themselves, not from a name or a declared type.
    EXPECT_EQ(platform::ImageIO::sniffFormat(data), platform::ImageFormat::JPEG);

    // Without a completion block the toasts tell start and end; a refused post ends in the error.
    server.setReply("/v2/blog/myblog.example/post", jsonReply(R"({"meta":{"status":500,"msg":"down"}})", 500));
    share()->doTumblrWithImage(picture(false), true, {});
    answerCaption(QStringLiteral("hi"));
    EXPECT_TRUE(toastTexts().contains(formatted("Text_UploadStarted", L("Tumblr"))));
    ASSERT_TRUE(test::waitUntil([&] { return !alertMessages().isEmpty(); }, 30));
    EXPECT_FALSE(toastTexts().contains(formatted("Text_UploadComplete", L("Tumblr"))));
    // The one completion is from the first post, which sent the notification although it also had
    // a completion block. The refused post adds none.
    EXPECT_EQ(completions, 1);
}

TEST_F(OnlineShareTest, AFailedLoginStopsTheShareBeforeAnyUpload)
{
    // Not logged in and the provider refuses the request token.
    server.setReply("/oauth/request_token", textReply("no", 500));
    // success starts out true, so finding it false proves that the block was called with a
    // failure.
    bool finished = false, success = true;
    share()->doTumblrWithImage(picture(false), true, [&](bool ok) { finished = true; success = ok; });
    ASSERT_TRUE(test::waitUntil([&] { return finished; }, 30));
    EXPECT_FALSE(success);
    EXPECT_FALSE(share()->captionDialog());
    // The prefix covers posts to any blog, so an empty list means that no post was tried.
    EXPECT_TRUE(hitsOn("/v2/blog").empty());
}

TEST_F(OnlineShareTest, FileHostingUploadsUnderTheRuleNameAndCancelOrFailureLeavesNoSpool)
{
    store->write(QStringLiteral("Dropbox"), QStringLiteral("OAuthAccessToken"), QStringLiteral("TOKEN1"));
    // This host is asked to store a file under a path that ends in the upload name. The reply is
    // set for x.jpg, the name that x.PNG turns into for an opaque picture.
    server.setReply("/content/1/files_put/sandbox/x.jpg", jsonReply(R"({"rev":"r1","path":"/x.jpg"})"));
    // Through the name screen, as a person does it.
    share()->doDropboxWithImage(picture(false));
    ASSERT_TRUE(test::waitUntil([&] { return bool(share()->fileNameEditor()); }, 20));
    auto editor = share()->fileNameEditor();
    // The editor's limit is the same 150 characters that the name rule enforces.
    EXPECT_EQ(editor->maxLength(), 150);
    test::waitUntil([&] { return editor->textField() != nullptr; }, 5);
    ASSERT_TRUE(editor->textField());
    editor->textField()->setText(QStringLiteral("x.PNG"));
    editor->doneTapped();
    ASSERT_TRUE(test::waitUntil([&] { return completions == 1; }, 30));
    const auto puts = hitsOn("/content/1/files_put/sandbox/x.jpg");
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(platform::ImageIO::sniffFormat(QByteArray::fromStdString(puts[0].body)), platform::ImageFormat::JPEG);
    // The drawing takes on the name the file was uploaded under, not the one that was typed.
    EXPECT_EQ(main()->drawHelper()->info()->fileName(), QStringLiteral("x.jpg"));
    EXPECT_TRUE(toastTexts().contains(formatted("Text_UploadComplete", L("Dropbox"))));
    EXPECT_TRUE(alertMessages().isEmpty());

    // A refused token ends in the error and no spool file.
    server.setReply("/content/1/files_put/sandbox/y.png", jsonReply(R"({"error":"expired"})", 401));
    // Starts at the upload, without the name screen. The lower-case ending is kept, so the file is
    // y.png.
    share()->saveDropBoxImageWithFileName(QStringLiteral("y.png"), picture(true));
    ASSERT_TRUE(test::waitUntil([&] { return !alertMessages().isEmpty(); }, 30));
    // The spool file lies in the user's files folder under the upload name, where it would look
    // like one of the user's own files if it stayed.
    EXPECT_FALSE(QFile::exists(QDir(UserFile::userFilesFolder()).filePath("y.png")));
    EXPECT_EQ(completions, 1);
    // Cleared so that the check for no alerts further down speaks for the cancelled upload alone.
    for (platform::AlertView* a : platform::AlertView::visibleAlerts())
        a->dismissWithClickedButtonIndex(0, false);

    // Cancelled through the HUD: silent, no spool file, the HUD gone.
    store->write(QStringLiteral("Dropbox"), QStringLiteral("OAuthAccessToken"), QStringLiteral("TOKEN1"));
    test::Reply slow = jsonReply("{}");
    // Three seconds hold the reply back long enough for the cancel to reach an upload that is
    // still running.
    slow.delayMs = 3000;
    server.setReply("/content/1/files_put/sandbox/z.jpg", slow);
    share()->saveDropBoxImageWithFileName(QStringLiteral("z"), picture(false));
    ASSERT_TRUE(share()->request());
    // The cancel should come after the request has reached the server. The wait also ends once the
    // log holds more than two requests, the number of uploads made before this one.
    ASSERT_TRUE(test::waitUntil([&] { return !hitsOn("/content/1/files_put/sandbox/z.jpg").empty() || server.log().size() > 2; }, 10));
    share()->cancelHudTapped();
    // request() is set while an upload runs, so its becoming null marks the end of the cancelled
    // one.
    ASSERT_TRUE(test::waitUntil([&] { return !share()->request(); }, 30));
    // Polled, since the HUD need not vanish in the same moment as the request. A hidden one that
    // still exists is accepted.
    EXPECT_TRUE(test::waitUntil([&] {
        for (QWidget* w : QApplication::allWidgets())
            if (qobject_cast<ProgressHud*>(w) && w->isVisible())
                return false;
        return true;
    }, 10)) << "the HUD stayed";
    EXPECT_TRUE(alertMessages().isEmpty());
    EXPECT_FALSE(QFile::exists(QDir(UserFile::userFilesFolder()).filePath("z.jpg")));
    EXPECT_EQ(completions, 1);
}

TEST_F(OnlineShareTest, ComposeSheetTargetsSayTheyAreNotHereAndTheGridLeavesOutTheRest)
{
    // The log may already hold entries from the launch; its length marks where the new ones begin.
    const QString before = analyticsText();
    share()->processShareService(ShareViewController::Twitter, picture(false));
    share()->processShareService(ShareViewController::Facebook, picture(false));
    test::runFor(0.5);
    const QStringList messages = alertMessages();
    EXPECT_TRUE(messages.contains(formatted("Text_ShareNotOnThisSystem", L("Tweet")))) << messages.join('|').toStdString();
    EXPECT_TRUE(messages.contains(formatted("Text_ShareNotOnThisSystem", L("Facebook"))));
    // Cuts off what was there before, so the failures found below come from these two shares.
    const QString logged = analyticsText().mid(before.size());
    EXPECT_TRUE(logged.contains("ImageShareFailed"));
    EXPECT_TRUE(logged.contains("Twitter"));
    EXPECT_TRUE(logged.contains("FacebookBuiltIn"));

    auto grid = platform::ViewController::create<ShareViewController>();
    // Fills the grid's list of services without showing the grid, which is enough to see what it
    // would offer.
    grid->setupItems();
    for (int service : {int(ShareViewController::Snaptee), int(ShareViewController::SinaWeibo),
                        int(ShareViewController::TencentWeibo)})
        EXPECT_FALSE(grid->services().contains(service)) << service;
    EXPECT_TRUE(grid->services().contains(int(ShareViewController::Dropbox)));
}

