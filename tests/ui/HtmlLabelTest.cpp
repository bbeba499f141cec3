/*
 * Checks that values passed to the HTML builder come out as one styled page, that a label takes
 * touches only when its text holds a link, and that the web view wrapper passes load events to its
 * delegate until it is destroyed. Loads do not finish within the call that starts them, so the
 * tests run pending events before they look at a result or at the delegate's counters.
 */
#include "TestSupport.h"

#include "platform/uikit/ViewHelpers.h"
#include "platform/web/DesktopBrowserPage.h"
#include "ui/HtmlLabel.h"

#include <gtest/gtest.h>

using namespace inkora;

TEST(HtmlLabel, StyledPageFormat)
{
    // The size 14.7 is expected as 14px: the fraction is dropped, not rounded up to 15.
    const QString page = HtmlLabel::getStyledHTMLTextBlockForText(QStringLiteral("<p>Hi <a href='x'>there</a></p>"),
                                                                  QStringLiteral("#FFFFFF"), QStringLiteral("#0000FF"),
                                                                  QStringLiteral("#000077"), QStringLiteral("Liberation Sans"), 14.7);
    EXPECT_EQ(page, QStringLiteral("<html><head><style type='text/css'>body { font-size: 14px; text-decoration:none; color: #FFFFFF; "
                                   "font-family: 'Liberation Sans'; text-shadow:0 1px 0 #000077; } a:link { text-decoration:none; "
                                   "color: #0000FF; font-weight: bold; } p, div { margin-bottom: 5px; margin-top: 5px; } p { "
                                   "text-indent: 25px; }</style></head><body><p>Hi <a href='x'>there</a></p></body></html>"));
    // Text values stay inside their style values; placeholders in the fragment stay as they are.
    const QString hostile = HtmlLabel::getStyledHTMLTextBlockForText(
        QStringLiteral("100% %1"), QStringLiteral("red; } body { background: url(x)"), QStringLiteral("#00F"),
        QStringLiteral("#000"), QStringLiteral("Evil'</style><script>alert(1)</script>"), 12);
    EXPECT_FALSE(hostile.contains(QStringLiteral("</style><script>")));
    EXPECT_FALSE(hostile.contains(QStringLiteral("} body { background")));
    // The fragment's %1 must survive, so values cannot be filled in by steps that scan text
    // already inserted.
    EXPECT_TRUE(hostile.contains(QStringLiteral("<body>100% %1</body>")));
    // The one closing tag is the page's own; the one in the font name must not end the style block
    // early.
    EXPECT_EQ(hostile.count(QStringLiteral("</style>")), 1);
}

TEST(HtmlLabel, TouchesOnlyWithALinkAndThePageIsBuiltOnEveryLayoutPass)
{
    std::unique_ptr<HtmlLabel> plain(HtmlLabel::labelWithFrame(QRect(0, 0, 280, 80), QStringLiteral("<p>Just words</p>")));
    EXPECT_EQ(plain->webView()->backend(), platform::WebPage::Backend::DesktopBrowser);
    EXPECT_FALSE(platform::view::isUserInteractionEnabled(plain.get()));
    EXPECT_FALSE(plain->webView()->isScrollingEnabled());
    EXPECT_FALSE(plain->webView()->scalesPageToFit());
    EXPECT_EQ(plain->dataDetectorTypes(), DataDetectorNone);
    EXPECT_FALSE(platform::view::isOpaque(plain.get()));
    // A difference is compared because creating the label may already have run layout passes.
    const int passes = plain->layoutCount();
    plain->layoutSubviews();
    EXPECT_EQ(plain->layoutCount(), passes + 1);

    std::unique_ptr<HtmlLabel> linked(
        HtmlLabel::labelWithFrame(QRect(0, 0, 280, 80), QStringLiteral("Read the <a href='https://example.org/faq'>FAQ</a>")));
    EXPECT_TRUE(platform::view::isUserInteractionEnabled(linked.get()));
    test::runPending();
    // The cast relies on the label using the DesktopBrowser backend, as checked on the plain label
    // above.
    auto* browser = static_cast<platform::DesktopBrowserPage*>(linked->webView())->textBrowser();
    EXPECT_EQ(browser->toPlainText(), QStringLiteral("Read the FAQ"));

    // Seen on a dark background, as a label.
    QWidget back;
    back.resize(300, 100);
    back.setAutoFillBackground(true);
    QPalette p = back.palette();
    p.setColor(QPalette::Window, QColor(40, 44, 60));
    back.setPalette(p);
    linked->setParent(&back);
    // setParent() puts a widget at (0, 0) of its new parent and leaves it hidden, so the move and
    // show() must follow it.
    linked->move(10, 10);
    back.show();
    linked->show();
    test::runPending();
    test::grabAndSave(&back, QStringLiteral("html-label"));
    // `back` is destroyed before `linked` and deletes its children, so keeping the pointer would
    // delete the label twice.
    linked.release(); // owned by `back` now
}

TEST(SafeUIWebView, ForwardsMessagesAndClearsItsDelegateWhenDestroyed)
{
    struct Counting : platform::WebPageDelegate {
        int starts = 0, finishes = 0;
        bool refuse = false;
        bool shouldStartLoad(platform::WebPage&, const QUrl&, platform::WebNavigationType) override { return !refuse; }
        void didStartLoad(platform::WebPage&) override { ++starts; }
        void didFinishLoad(platform::WebPage&) override { ++finishes; }
    } counting;
    {
        // The view sits in an inner block so that it dies before the delegate it points to, whose
        // counters are read afterwards.
        SafeUIWebView view(QRect(0, 0, 200, 100), nullptr, platform::WebPage::Backend::DesktopBrowser);
        EXPECT_FALSE(view.loading());
        EXPECT_TRUE(view.scalesPageToFit());
        EXPECT_EQ(view.dataDetectorTypes(), DataDetectorLink);
        EXPECT_EQ(view.webView()->view()->geometry(), QRect(0, 0, 200, 100));
        // Without a delegate a load is allowed.
        view.loadHTMLString(QStringLiteral("<p>one</p>"));
        // The first load is finished before the delegate is set, so it cannot add to the counts:
        // page two alone gives 1 and 1.
        test::runPending();
        view.setDelegate(&counting);
        view.loadHTMLString(QStringLiteral("<p>two</p>"));
        test::runPending();
        EXPECT_EQ(counting.starts, 1);
        EXPECT_EQ(counting.finishes, 1);
        counting.refuse = true;
        view.loadHTMLString(QStringLiteral("<p>three</p>"));
        test::runPending();
        EXPECT_EQ(counting.starts, 1);
        // Loads are allowed again here; otherwise the refusal, not the destruction, would explain
        // the silence checked below.
        counting.refuse = false;
        // Destroyed with a load under way: the delegate hears nothing more.
        view.loadHTMLString(QStringLiteral("<p>four</p>"));
    }
    test::runPending();
    EXPECT_EQ(counting.starts, 1);
    EXPECT_EQ(counting.finishes, 1);
}
