// Every screen, sheet, popover, HUD and alert of the running program has a way
// out: the backgrounds list closes with Cancel and Escape and picks with one
// choice, Escape closes whatever is in front, Tutorials without its server ends
// in a message with Retry, and the Internet test follows the network as it changes.
#include "ShellTestSupport.h"

#include "sources/PackageServer.h"

#include "base/Analytics.h"
#include "canvas/SketchbookViewController.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Strings.h"
#include "platform/net/Reachability.h"
#include "platform/uikit/ActionSheet.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Anchor.h"
#include "platform/uikit/Popover.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/Window.h"
#include "platform/web/WebEngineWebPage.h"
#include "services/ApplicationServer.h"
#include "services/HttpRequest.h"
#include "services/PackageImage.h"
#include "services/TestHttpServer.h"
#include "settings/EditionSettings.h"
#include "settings/UserSettings.h"
#include "shell/RemoteImageSourcesSetup.h"
#include "shell/ToolboxViewController.h"
#include "shell/helpers/DrawHelper.h"
#include "shell/helpers/ImagePickerHelper.h"
#include "shell/helpers/ToolHelper.h"
#include "sources/ImageListView.h"
#include "sources/PackageImageListViewController.h"
#include "sources/RemoteImageSources.h"
#include "canvas/DrawableImageView.h"
#include "ui/Balloonet.h"
#include "ui/PopupManager.h"
#include "ui/ProgressHud.h"
#include "ui/ProgressHudExtension.h"
#include "ui/WebViewViewController.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QWebEngineView>

using namespace inkora;
using inkora::test::PackageReply;
using inkora::test::PackageServer;

namespace {

// Expected texts go through the same lookup as the program's own, so the checks hold in whatever
// language the run uses.
QString L(const char* key)
{
    return platform::localized(QString::fromLatin1(key));
}

// Reads just the event names from the log, one JSON object per line. A missing file gives an empty
// list, so a test can delete the log and go on.
QStringList eventNames()
{
    QStringList out;
    QFile f(Analytics::filePath());
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (!o.isEmpty())
            out << o.value("event").toString();
    }
    return out;
}

// Builds a small one-colour picture in memory, encoded as PNG, to serve as a reply body.
std::string png(QColor colour)
{
    QImage img(40, 30, QImage::Format_ARGB32);
    img.fill(colour);
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return out.toStdString();
}

// Searches the whole stack of each navigation controller, unlike popoverScreen(), which looks at
// the top screen. The backgrounds list is therefore still found while a category's grid is pushed
// on it.
template <class T>
T* modalScreen()
{
    for (const auto& m : PopupManager::sharedInstance().modals()) {
        platform::ViewController* content = m.get();
        if (auto* nav = dynamic_cast<platform::NavigationController*>(content)) {
            for (const auto& s : nav->viewControllers())
                if (auto* t = dynamic_cast<T*>(s.get()))
                    return t;
            // None of the stack's screens matched, so the search moves on to the next modal.
            continue;
        }
        if (auto* t = dynamic_cast<T*>(content))
            return t;
    }
    return nullptr;
}

// Answers the first popover whose own screen, or whose topmost one inside a navigation controller,
// is a T; null when there is none.
template <class T>
T* popoverScreen()
{
    for (const auto& c : PopupManager::sharedInstance().containers()) {
        if (!c->popover)
            continue;
        auto* content = c->popover->contentViewController().get();
        if (auto* nav = dynamic_cast<platform::NavigationController*>(content))
            content = nav->topViewController();
        if (auto* t = dynamic_cast<T*>(content))
            return t;
    }
    return nullptr;
}

bool anyActionSheet()
{
    for (const auto& c : PopupManager::sharedInstance().containers())
        if (c->actionSheet)
            return true;
    return false;
}

// Presses Cancel where an alert has one. A negative index means it has none, and then button 0 is
// pressed, so that an alert with a single OK goes away too.
void closeAlerts()
{
    for (auto* a : platform::AlertView::visibleAlerts())
        a->dismissWithClickedButtonIndex(a->cancelButtonIndex() >= 0 ? a->cancelButtonIndex() : 0, false);
}

// Looks in the active window first, then in every top-level window, and answers the first HUD that
// is showing. Hidden HUDs still in the widget tree are passed over. With no active window the
// first loop runs over an empty list.
ProgressHud* visibleHud()
{
    for (ProgressHud* h : QApplication::activeWindow() ? QApplication::activeWindow()->findChildren<ProgressHud*>()
                                                       : QList<ProgressHud*>{})
        if (h->isShowing())
            return h;
    for (QWidget* top : QApplication::topLevelWidgets())
        for (ProgressHud* h : top->findChildren<ProgressHud*>())
            if (h->isShowing())
                return h;
    return nullptr;
}

// Runs the program against a local package server with the network forced to Wi-Fi, so that the
// results don't depend on the machine. Tests open something, leave it by click or by escape(), and
// then check through the popup manager what is left.
class WayOutTest : public test::ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        test::useVirtualClock();
        Analytics::startWithAppId(QStringLiteral("test"));
        // Features that ask for the network go ahead without a real one. The Internet test lifts
        // this override again.
        platform::Reachability::sharedInstance().setStatusOverride(platform::Reachability::Status::ReachableViaWiFi);
        // The server's root and the image sources are in place before launch(), so the program
        // never starts with other ones.
        ApplicationServer::setWebRoot(server.webRoot());
        installRemoteImageSources();
        UserSettings::sharedInstance().setShowConfirmationDialogs(false);
        launch();
        ASSERT_TRUE(main());
        window = delegate->window();
        // escape() depends on the focus widget and visibleHud() on the active window, so the
        // window is made active by hand instead of leaving it to the desktop.
        window->activateWindow();
        QApplication::setActiveWindow(window);
        closeAll(); // the one-time get-started message
        // Emptied after closeAll(), so events from the launch and from closing the first message
        // are not counted.
        QFile::remove(Analytics::filePath());
    }
    // The openers, the network source, the status override and the alert presenter are set for the
    // whole process. Each is put back here, or it would carry over into the next test.
    void TearDown() override
    {
        closeAll();
        RemoteImageSources::installOpener({});
        RemoteImageSources::installFolderLogin({});
        RemoteImageSources::installFolderScreen({});
        platform::Reachability::sharedInstance().setSource({});
        platform::Reachability::sharedInstance().setStatusOverride(platform::Reachability::Status::Unknown);
        HttpRequest::setInternetRequiredAlertPresenter({});
        ShellTest::TearDown();
    }
    // Writes a settings file that holds nothing but the web root, nested under "product", and
    // makes the program's constants follow it.
    static void writeEdition(const QString& webRoot)
    {
        const QString path = EditionSettings::userFilePath();
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(*platform::Json::write(QVariantMap{{QStringLiteral("product"), QVariantMap{{QStringLiteral("webRoot"), webRoot}}}}));
        // Closed before the reload, so that the text has left QFile's buffer and is on the disk
        // when it is read back.
        f.close();
        EditionSettings::reload();
        // This follows the reload, so that the constants are worked out from the new settings and
        // not from the old ones.
        AppConstants::resetForTesting();
    }
    // Alerts go first, then popups, then modal screens. The virtual second lets the closing
    // finish, so the next step starts with an empty screen.
    void closeAll()
    {
        closeAlerts();
        PopupManager::sharedInstance().dismissPopupsAnimated(false);
        PopupManager::sharedInstance().dismissViewControllers();
        test::runFor(1.0);
    }
    // Escape as the keyboard sends it: to the widget with the focus, through
    // the window's shortcuts.
    void escape()
    {
        // A focus widget in another window is not used; the key then goes to the program's window
        // itself.
        QWidget* target = QApplication::focusWidget();
        QTest::keyClick(target && target->window() == window ? target : window, Qt::Key_Escape);
        test::runFor(0.6);
    }
    // Two pictures in one category, "Paper", so the list has a single row and its grid two cells.
    // The delay holds back the full pictures but not the thumbnails: the grid fills at once, while
    // a download can be kept running long enough to be cancelled.
    void useServerPackage(int fullDelayMs)
    {
        server.setList(PackageIds::backgroundPack().toStdString(),
                       {200, R"([{"FileName":"paper.png","ThumbnailFileName":"t_paper.png","Category":"Paper"},
                                 {"FileName":"linen.png","ThumbnailFileName":"t_linen.png","Category":"Paper"}])", {}});
        server.setFile("t_paper.png", {200, png(Qt::red), {}});
        server.setFile("t_linen.png", {200, png(Qt::blue), {}});
        server.setFile("paper.png", {200, png(Qt::red), {}, fullDelayMs});
        server.setFile("linen.png", {200, png(Qt::blue), {}, fullDelayMs});
    }
    // Opens the backgrounds source and its one category; answers the list.
    PackageImageListViewController* openBackgrounds()
    {
        main()->imageHelper()->handleImagePickerSource(4, platform::Anchor());
        PackageImageListViewController* list = nullptr;
        // ASSERT needs a function that returns void, so a timeout is only recorded here and the
        // callers check the pointer.
        EXPECT_TRUE(test::runUntil([&] {
            list = modalScreen<PackageImageListViewController>();
            // One item, not two, because the list shows categories and both pictures share theirs.
            return list && list->loaded() && list->items().size() == 1;
        }, 20)) << "the backgrounds list did not show the server's category";
        return list;
    }
    // Answers null until the category's grid is there and has a cell at this index, so that tests
    // can poll it with runUntil(). Cell 0 is paper.png and cell 1 linen.png, in the server's
    // order.
    static ImageListImageView* cell(PackageImageListViewController* list, int index)
    {
        auto picker = list->pickerVC();
        if (!picker || !picker->imagePicker())
            return nullptr;
        const auto& cells = picker->imagePicker()->allViews();
        return index < cells.size() ? cells[index] : nullptr;
    }

    // A member of the fixture, so it is listening before SetUp() passes on its root and outlives
    // the program taken down in TearDown().
    PackageServer server;
    // Owned by the app delegate; set after the launch.
    platform::Window* window = nullptr;
};

// The program's web root points where nothing listens.
class NoServerTest : public WayOutTest {
protected:
    // The edition file has to be written first, because the base SetUp() launches the program. The
    // base still points ApplicationServer at the local test server; what changes here is the web
    // link that Tutorials uses.
    void SetUp() override
    {
        writeEdition(QStringLiteral("http://127.0.0.1:1"));
        WayOutTest::SetUp();
    }
};

} // namespace

// The backgrounds list: Cancel and Escape close it; one click on a picture
// starts its download under a HUD whose cancel logs the event and leaves the
// list open; a download that ends closes the list and opens the editor.
TEST_F(WayOutTest, TheBackgroundsListClosesWithCancelOrEscapeAndOneChoiceDownloadsThePicture)
{
    // Full pictures take four seconds, so that the cancels below reach a download that is still
    // running.
    useServerPackage(4000);
    // Cancel, then Escape (also with the category's grid pushed on it).
    for (const bool useEscape : {false, true}) {
        SCOPED_TRACE(useEscape);
        PackageImageListViewController* list = openBackgrounds();
        ASSERT_TRUE(list);
        const auto cancel = list->navigationItem().leftBarButtonItem();
        ASSERT_TRUE(cancel);
        EXPECT_EQ(cancel->systemItem(), platform::BarButtonItem::SystemItem::Cancel);
        if (useEscape) {
            // Opens the category, so Escape meets a stack of two screens. It must close the whole
            // sheet, not go back one step, and the empty list of modals below shows that.
            list->tableView()->tapRowAtIndexPath({0, 0});
            ASSERT_TRUE(test::runUntil([&] { return cell(list, 1) != nullptr; }, 10));
            escape();
        } else {
            cancel->trigger();
            test::runFor(0.6);
        }
        EXPECT_FALSE(modalScreen<PackageImageListViewController>());
        EXPECT_TRUE(PopupManager::sharedInstance().modals().isEmpty());
    }

    // One click on a picture downloads it; the HUD's cancel leaves the list.
    PackageImageListViewController* list = openBackgrounds();
    ASSERT_TRUE(list);
    list->tableView()->tapRowAtIndexPath({0, 0});
    ASSERT_TRUE(test::runUntil([&] { return cell(list, 1) != nullptr; }, 10));
    // Gives the pushed grid time to settle, so that the click lands on the cell where it ends up.
    test::runFor(0.5);
    QTest::mouseClick(cell(list, 1), Qt::LeftButton, {}, cell(list, 1)->rect().center());
    ProgressHud* hud = nullptr;
    ASSERT_TRUE(test::runUntil([&] { return (hud = visibleHud()) != nullptr; }, 10)) << "no download HUD";
    EXPECT_EQ(hud->labelText(), L("Downloading"));
    // Determinate is the mode that shows how far the download has got, as opposed to a plain
    // spinner.
    EXPECT_EQ(hud->mode(), ProgressHud::Mode::Determinate);
    auto* cancelImage = hud->findChild<QWidget*>(QStringLiteral("hudCancelImage"));
    ASSERT_TRUE(cancelImage);
    QTest::mouseClick(cancelImage, Qt::LeftButton, {}, cancelImage->rect().center());
    // Waits for both the HUD and the list's download to be gone, so the next click does not meet
    // one that is still ending.
    ASSERT_TRUE(test::runUntil([&] { return !visibleHud() && !list->download(); }, 10));
    test::runFor(0.5);
    EXPECT_TRUE(eventNames().contains(QStringLiteral("BackgroundImageDownloadCancel")));
    EXPECT_TRUE(platform::AlertView::visibleAlerts().isEmpty()) << "a cancel shows no error";
    ASSERT_EQ(modalScreen<PackageImageListViewController>(), list) << "the list stays open";

    // Escape on the HUD is its cancel, and the list still stays.
    QFile::remove(Analytics::filePath());
    QTest::mouseClick(cell(list, 0), Qt::LeftButton, {}, cell(list, 0)->rect().center());
    ASSERT_TRUE(test::runUntil([&] { return visibleHud() != nullptr; }, 10));
    escape();
    ASSERT_TRUE(test::runUntil([&] { return !visibleHud() && !list->download(); }, 10));
    // The log was deleted after the first cancel, so this event can only come from Escape.
    EXPECT_TRUE(eventNames().contains(QStringLiteral("BackgroundImageDownloadCancel")));
    ASSERT_EQ(modalScreen<PackageImageListViewController>(), list);

    // A download that ends closes the list and hands the picture to the editor.
    server.setFile("linen.png", {200, png(Qt::blue), {}, 0});
    // The picture cancelled first is picked again, now served without delay. A cancelled download
    // must not keep the same cell from starting a new one.
    QTest::mouseClick(cell(list, 1), Qt::LeftButton, {}, cell(list, 1)->rect().center());
    ASSERT_TRUE(test::runUntil([&] { return !modalScreen<PackageImageListViewController>(); }, 20));
    EXPECT_TRUE(test::finishImageEditor()) << "the picked background reaches the editor";
}

// Escape closes whatever is in front, as its Cancel, Done, close button or a
// press outside would, and runs nothing else.
TEST_F(WayOutTest, EscapeClosesEverySheetPopoverHudAndAlertInFront)
{
    // No picture is downloaded in this test; the package just gives the backgrounds list something
    // to show.
    useServerPackage(0);
    // Chromium's sandbox can't start in some environments, such as a container run as root. The
    // variable is read when the web engine starts, so it is set before the first page is made.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    test::TestHttpServer pages;
    test::Reply login;
    login.contentType = "text/html";
    // A page that takes every key for itself, as a login form's script may.
    login.body = "<html><body><form><input id='user' autofocus></form>"
                 "<script>document.addEventListener('keydown', function(e) { e.preventDefault(); });</script>"
                 "</body></html>";
    pages.setReply("/login", login);

    ToolHelper* tools = main()->toolHelper();
    QStringList ran;
    for (int i = 0; i < 13; ++i)
        tools->toolboxCommands[size_t(i)] = [&ran, i] { ran << QString::number(i); };
    int hudCancels = 0;
    // -2 is no button's index and also differs from -1, the usual mark for no button, so an alert
    // that never answered can't pass for one that was cancelled.
    int alertAnswer = -2;
    // QPointer turns null when its widget is deleted, so isOpen can still be asked after the HUD
    // or balloon has closed and gone.
    QPointer<ProgressHud> hud;
    QPointer<Balloonet> balloon;
    std::shared_ptr<WebViewViewController> page;

    // isOpen is polled twice, to see the thing appear and then to see it go. closedRight is asked
    // only after that.
    struct Case {
        const char* name;
        std::function<void()> open;
        std::function<bool()> isOpen;
        std::function<bool()> closedRight; // what closing must (not) have done
    };
    const std::vector<Case> cases = {
        {"the toolbox popover", [&] { tools->toolsTapped(); },
         [&] { return popoverScreen<ToolboxViewController>() != nullptr; }, [&] { return ran.isEmpty(); }},
        {"the effects action sheet", [&] { tools->startEffectAndShowColorFilter(false); }, [&] { return anyActionSheet(); },
         [] { return true; }},
        {"the sketchbook", [&] { tools->showSketchbookWithBlock({}); },
         [&] { return modalScreen<SketchbookViewController>() != nullptr; }, [] { return true; }},
        {"the backgrounds list", [&] { main()->imageHelper()->handleImagePickerSource(4, platform::Anchor()); },
         [&] { return modalScreen<PackageImageListViewController>() != nullptr; }, [] { return true; }},
        {"a sheet whose web page has the focus",
         [&] {
             page = WebViewViewController::initWithURL(pages.url(QStringLiteral("/login")), QStringLiteral("Log In"));
             page->setShowDoneButton(true);
             // The screen reports that it wants to close, and this handler has to take it down.
             // Without it neither Done nor Escape would remove the sheet.
             page->setDismissed([](BaseViewController& s, bool) {
                 PopupManager::sharedInstance().dismissViewController(&s, true);
             });
             PopupManager::sharedInstance().presentViewController(page, QStringLiteral("Log In"),
                                                                  platform::ModalPresentationStyle::FormSheet, true);
             // The page's key handler and its focused input exist only once the page has loaded.
             ASSERT_TRUE(test::runUntil([&] { return page->webView() && !page->webView()->isLoading(); }, 30));
             auto* web = dynamic_cast<platform::WebEngineWebPage*>(page->webView()->webView());
             ASSERT_TRUE(web && web->webEngineView());
             // Keys for a web view go to its focus proxy, an inner widget that may not be there
             // yet, so the focus is set again until it holds. Otherwise escape() would send the
             // key elsewhere and the page's own key handler would never be put to the test.
             ASSERT_TRUE(test::runUntil([&] {
                 QWidget* inner = web->webEngineView()->focusProxy();
                 if (inner)
                     inner->setFocus();
                 return inner && QApplication::focusWidget() == inner;
             }, 10));
         },
         [&] { return modalScreen<WebViewViewController>() != nullptr; }, [] { return true; }},
        {"a spinner with a cancel",
         [&] {
             hud = ProgressHudExtension::showHUDAnimated(true);
             QImage cancelImage(24, 24, QImage::Format_ARGB32);
             cancelImage.fill(Qt::white);
             // The HUD does not hide by itself here; the cancel handler does it. The count must
             // end at exactly 1, so an Escape that is handled twice fails as well.
             ProgressHudExtension::makeHUDCancellable(hud, hud, [&] { ++hudCancels; hud->hide(false); }, cancelImage);
         },
         [&] { return hud && hud->isShowing(); }, [&] { return hudCancels == 1; }},
        {"the scissors options popover",
         [&] {
             DrawableImageView* canvas = main()->drawHelper()->drawableImage();
             balloon = Balloonet::showPopoverAtPoint(QPointF(canvas->width() / 2.0, canvas->height() / 2.0), canvas,
                                                     QStringList{L("Cut"), L("Copy")}, QList<int>{}, nullptr);
         },
         [&] { return balloon && balloon->isVisible(); }, [] { return true; }},
        {"an alert",
         [&] {
             // Cancel is the first button, so an answer of 0 shows that Escape pressed Cancel and
             // did not just hide the alert.
             PopupManager::sharedInstance().showAlert(QStringLiteral("Question"), QStringLiteral("Keep it?"),
                                                      {L("Cancel"), L("OK")},
                                                      [&](platform::AlertView&, int i) { alertAnswer = i; });
         },
         [] { return !platform::AlertView::visibleAlerts().isEmpty(); }, [&] { return alertAnswer == 0; }},
    };
    // Each case starts from an empty screen, since the round before ended in closeAll(). That is
    // why nothing at all may be left open after Escape.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.open();
        test::runFor(0.6);
        // Makes sure the thing is really there. Escape on an empty screen would otherwise pass
        // every check below.
        ASSERT_TRUE(test::runUntil(c.isOpen, 20));
        escape();
        EXPECT_TRUE(test::runUntil([&] { return !c.isOpen(); }, 5));
        EXPECT_TRUE(c.closedRight());
        EXPECT_TRUE(PopupManager::sharedInstance().modals().isEmpty());
        EXPECT_FALSE(PopupManager::sharedInstance().isPopupVisible());
        closeAll();
    }
}

// Tutorials with nothing answering at the web root: the program's own "could
// not be loaded" page with Retry, and Escape (Done) leaves it.
TEST_F(NoServerTest, TutorialsEndsInAMessageWithRetry)
{
    // Set here too, because this test may run on its own.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Checks first that the dead address has reached the constants; otherwise the page would be
    // loaded from somewhere else.
    ASSERT_EQ(AppConstants::appWebLink(), QStringLiteral("http://127.0.0.1:1"));
    main()->toolHelper()->showTutorials();
    WebViewViewController* page = nullptr;
    ASSERT_TRUE(test::runUntil([&] { return (page = modalScreen<WebViewViewController>()) != nullptr; }, 10));
    // The message is itself a page that has to load, so the flag alone is not enough: its text can
    // be read only when loading is over.
    ASSERT_TRUE(test::runUntil([&] { return page->showsNotLoadedPage() && page->webView() && !page->webView()->isLoading(); }, 30))
        << page->url().toString().toStdString();
    platform::WebPage& web = *page->webView()->webView();
    QString text;
    // The script's answer comes later through a callback, so an inner wait runs until it is there.
    // The outer one asks again until the message is in the text, since the body may still be
    // missing or empty at first.
    ASSERT_TRUE(test::runUntil([&] {
        bool got = false;
        web.evaluateJavaScript(QStringLiteral("document.body ? document.body.innerText : ''"), [&](const QVariant& v) {
            text = v.toString();
            got = true;
        });
        test::runUntil([&] { return got; }, 5);
        return text.contains(L("Text_PageCouldNotBeLoaded"));
    }, 30)) << text.toStdString();
    EXPECT_TRUE(text.contains(L("Button_Retry")));
    // The message shows on the screen, not only in the page: dark text in the
    // upper half of the page's area.
    QWidget* view = web.view();
    ASSERT_TRUE(view);
    // Samples every second pixel in both directions and counts those with a grey value under 96.
    // An all-white area gives 0 and fails, while more than 20 means that text was painted. It is
    // repeated because painting can lag behind loading.
    EXPECT_TRUE(test::runUntil([&] {
        const QImage shot = view->grab().toImage();
        int dark = 0;
        for (int y = 0; y < shot.height() / 2; y += 2)
            for (int x = 0; x < shot.width(); x += 2)
                dark += qGray(shot.pixel(x, y)) < 96;
        return dark > 20;
    }, 10)) << "the page area is blank";
    escape();
    EXPECT_TRUE(test::runUntil([&] { return !modalScreen<WebViewViewController>(); }, 5));
}

// The Internet test reads the network again at every feature that needs it: a
// network that comes while the program runs opens Tutorials, one that goes
// brings back the Internet-required message.
TEST_F(NoServerTest, TheInternetTestFollowsTheNetworkAsItChanges)
{
    auto& reachability = platform::Reachability::sharedInstance();
    // The source below reads this at every call, so changing it is like the network coming or
    // going while the program runs.
    std::atomic<bool> online{false};
    reachability.setSource([&] {
        return online ? platform::Reachability::Status::ReachableViaWiFi : platform::Reachability::Status::NotReachable;
    });
    // Lifts the Wi-Fi override from SetUp(), so that the status comes from the source. The source
    // is set first, so the machine's real network is not asked in between.
    reachability.clearStatusOverride();
    int internetAlerts = 0;
    // Takes the place of the alert, so nothing has to be closed. Only the Internet-required title
    // counts; the comparison adds 1 or 0.
    HttpRequest::setInternetRequiredAlertPresenter(
        [&](const QString& title, const QString&, const QString&) { internetAlerts += title == L("Title_InternetRequired"); });

    ToolHelper* tools = main()->toolHelper();
    // The third pass matters most: if the "online" answer of the second were remembered, Tutorials
    // would open again instead of giving the message.
    for (const bool nowOnline : {false, true, false}) {
        SCOPED_TRACE(nowOnline);
        online = nowOnline;
        internetAlerts = 0;
        tools->showTutorials();
        test::runFor(0.6);
        EXPECT_EQ(internetAlerts, nowOnline ? 0 : 1);
        // The page opens although nothing answers at the web root, since what is tested is the
        // network's status and not the server.
        EXPECT_EQ(modalScreen<WebViewViewController>() != nullptr, nowOnline);
        closeAll();
    }
}
