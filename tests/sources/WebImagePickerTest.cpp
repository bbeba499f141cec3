// The web picker against a loopback page: a double tap on an IMG and on a CSS
// background picks the picture; other schemes and short bodies are refused.
#include "TestSupport.h"
#include "services/TestHttpServer.h"

#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Window.h"
#include "platform/web/WebPage.h"
#include "settings/UserSettings.h"
#include "sources/WebImagePickerViewController.h"

#include <QBuffer>
#include <QImage>
#include <QTest>

#include <algorithm>

#include <gtest/gtest.h>

using namespace inkora;
using inkora::test::Reply;
using inkora::test::TestHttpServer;
using inkora::test::waitUntil;

namespace {

// Encodes a one-coloured picture of w by h pixels. The tests tell pictures apart by their width,
// so each one needs its own.
std::string png(int w, int h, QColor c)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return out.toStdString();
}

} // namespace

// The keyword may be in capitals and the address in double, single or no quotes. A value that is
// not a url(...) form, such as none, a gradient or an empty string, gives an empty address.
TEST(WebImagePicker, BackgroundAddressesAreTakenOutOfTheirUrlForm)
{
    const std::pair<const char*, const char*> cases[] = {
        {R"(url("http://127.0.0.1/a.png"))", "http://127.0.0.1/a.png"},
        {"url(http://127.0.0.1/b.png)", "http://127.0.0.1/b.png"},
        {"URL('http://127.0.0.1/c.png')", "http://127.0.0.1/c.png"},
        {"none", ""},
        {"linear-gradient(red, blue)", ""},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(WebImagePickerViewController::addressFromBackgroundImage(QString::fromLatin1(in)),
                  QString::fromLatin1(out))
            << in;
}

TEST(WebImagePicker, DoubleTapPicksAnImageOrABackgroundAndRefusesOtherSchemes)
{
    // Without the engine there is no page to tap, so the test is skipped and not failed.
    if (!platform::WebPage::webEngineAvailable())
        GTEST_SKIP() << "built without the web engine";
    UserSettings::sharedInstance().setExplainedImageSave(true);
    TestHttpServer server;
    Reply page;
    page.contentType = "text/html";
    // With no margin and fixed positions, page and view coordinates agree: the IMG covers x 0 to
    // 100 and the background box x 200 to 300. The IMG sits inside a link, so the tap has to pick
    // the picture where a plain click would follow the link.
    page.body = R"HTML(<html><body style="margin:0">
        <a href="/elsewhere"><img src="/red.png" style="position:absolute;left:0;top:0;width:100px;height:100px"></a>
        <div style="position:absolute;left:200px;top:0;width:100px;height:100px;background-image:url('/blue.png')"></div>
        </body></html>)HTML";
    server.setReply("/page", page);
    Reply red, blue, tiny;
    red.body = png(40, 30, Qt::red);
    red.contentType = "image/png";
    blue.body = png(20, 10, Qt::blue);
    blue.contentType = "image/png";
    // Six bytes, just the GIF signature, stand for a body too short to be a picture.
    tiny.body = "GIF89a";
    server.setReply("/red.png", red);
    server.setReply("/blue.png", blue);
    server.setReply("/tiny.png", tiny);

    struct Case {
        QPointF point;
        int width;
    };
    // Both boxes are 100 pixels wide on the page, while the served pictures are 40 and 20 wide.
    // The expected widths therefore show that the served picture was picked, not its scaled
    // display.
    for (const Case c : {Case{{50, 50}, 40}, Case{{250, 50}, 20}}) {
        auto vc = platform::ViewController::create<WebImagePickerViewController>(server.url(QStringLiteral("/page")));
        bool done = false;
        // A cancelled dismissal leaves done false, so the wait below runs out and the test fails.
        vc->setDismissed([&done](BaseViewController&, bool cancelled) { done = !cancelled; });
        platform::Window window;
        window.resize(400, 300);
        window.setRootViewController(vc);
        window.show();
        QString state;
        // The script's answer arrives through a callback, so a poll may see the result of an
        // earlier one. Before the IMG is parsed the script gives 0, which is not "true" and keeps
        // the wait going.
        ASSERT_TRUE(waitUntil([&] {
            vc->webView()->evaluateJavaScript(QStringLiteral("document.images.length && document.images[0].complete"),
                                              [&state](const QVariant& v) { state = v.toString(); });
            return state == QLatin1String("true");
        }, 30));
        vc->tapped(c.point);
        ASSERT_TRUE(waitUntil([&] { return done; }, 30));
        ASSERT_TRUE(vc->pickedImage());
        EXPECT_EQ(vc->pickedImage()->pixelWidth(), c.width);
    }

    // An empty address is enough from here on: pickURL is called directly, with no page and no
    // tap.
    auto vc = platform::ViewController::create<WebImagePickerViewController>(QUrl());
    vc->loadViewIfNeeded();
    const int before = server.totalHits();
    vc->pickURL(QStringLiteral("file:///etc/passwd"));
    // A refused scheme leaves no request behind, so this can be checked at once.
    EXPECT_FALSE(vc->request());
    vc->pickURL(server.url(QStringLiteral("/tiny.png")).toString());
    ASSERT_TRUE(vc->request());
    // The request is cleared when it ends, also when its body is refused, so a null request marks
    // the end.
    ASSERT_TRUE(waitUntil([&] { return !vc->request(); }));
    EXPECT_FALSE(vc->pickedImage());
    // One more hit in total: the short body was fetched once, and the file address added nothing.
    EXPECT_EQ(server.totalHits(), before + 1);
    // An inline picture is decoded without any request.
    const QByteArray inlinePng = QByteArray::fromStdString(png(3, 2, Qt::green)).toBase64();
    vc->pickURL(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(inlinePng));
    // No wait is needed, since the picture is set by the time pickURL returns.
    ASSERT_TRUE(vc->pickedImage());
    EXPECT_EQ(vc->pickedImage()->pixelWidth(), 3);
}

// The bar's two arrows sit side by side, back on the left: pressing the left one
// goes back in the page's history and the right one forward again.
TEST(WebImagePicker, BackIsTheLeftArrowAndForwardTheRight)
{
    if (!platform::WebPage::webEngineAvailable())
        GTEST_SKIP() << "built without the web engine";
    TestHttpServer server;
    Reply first, second;
    first.contentType = second.contentType = "text/html";
    first.body = "<html><body>first</body></html>";
    second.body = "<html><body>second</body></html>";
    server.setReply("/first", first);
    server.setReply("/second", second);

    auto vc = platform::ViewController::create<WebImagePickerViewController>(server.url(QStringLiteral("/first")));
    // The arrows belong to the navigation bar, so the picker has to sit inside a navigation
    // controller to show them.
    auto nav = platform::ViewController::create<platform::NavigationController>(vc);
    platform::Window window;
    window.resize(600, 400);
    window.setRootViewController(nav);
    window.show();
    // Both conditions count: the address can change while the page is still loading, and a click
    // at that point would meet an unfinished history.
    const auto at = [&](const char* path) {
        return waitUntil([&] { return vc->webView()->url().path() == QLatin1String(path) && !vc->webView()->isLoading(); },
                         30);
    };
    ASSERT_TRUE(at("/first"));
    // The second load gives the history an entry to go back to.
    vc->webView()->load(server.url(QStringLiteral("/second")));
    ASSERT_TRUE(at("/second"));

    // The picture buttons on the right of the bar, as shown, left to right.
    QList<QWidget*> arrows;
    // Items may be null, have no custom view or be hidden. What passes the filter are the widgets
    // that can be clicked.
    for (const auto& item : vc->navigationItem().rightBarButtonItems())
        if (item && item->customView() && item->customView()->isVisible())
            arrows << item->customView();
    ASSERT_EQ(arrows.size(), 2);
    // Centres are mapped to the window, so buttons with different parents can be compared.
    const auto centre = [&](QWidget* w) { return w->mapTo(&window, w->rect().center()); };
    // Sorting by position on screen keeps the test independent of the order in which the bar
    // stores its items.
    std::sort(arrows.begin(), arrows.end(), [&](QWidget* a, QWidget* b) { return centre(a).x() < centre(b).x(); });
    const auto clickAt = [](QWidget* arrow) { QTest::mouseClick(arrow, Qt::LeftButton); };
    // The order of the clicks matters: there is a page to go forward to only after going back.
    clickAt(arrows[0]);
    EXPECT_TRUE(at("/first")) << "the left arrow goes back";
    clickAt(arrows[1]);
    EXPECT_TRUE(at("/second")) << "the right arrow goes forward";
}
