// The thumbnail grid and the full-screen folder picker: visible rows, paging,
// captions, the thumbnail cache, picks over a loopback package and PDF pages.
#include "TestSupport.h"
#include "services/TestHttpServer.h"
#include "sources/PackageServer.h"

#include "platform/graphics/ImageIO.h"
#include "services/ApplicationServer.h"
#include "sources/ImageListView.h"
#include "sources/ImageListViewController.h"
#include "services/PackageImage.h"
#include "ui/PopupManager.h"

#include <QBuffer>
#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <gtest/gtest.h>

using namespace inkora;
using inkora::test::PackageServer;
using inkora::test::waitUntil;

namespace {

// Encodes a blue PNG in memory. Callers choose different sizes so that a picked picture can be
// told from a thumbnail by its width.
QByteArray png(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::blue);
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return out;
}

// A folder answered from memory; thumbnails are real files.
class MemoryFolder : public RemoteFilesDataSource {
public:
    QList<UserFile> files;
    bool paged = false;
    // Page i answers the i-th request. The token passed in is ignored, so the order of calls alone
    // decides what comes back.
    QList<RemoteFilesDataSourcePagingResult> pages;
    int pageRequests = 0;
    int thumbnailRequests = 0;
    QString thumbnailFile;

    // The block runs before this returns, which is why tests can check the cell count straight
    // after loading, without waiting.
    void getFilesMetadata(FilesBlock block, const QString&) override { block(std::nullopt, files); }
    bool supportsPaging() const override { return paged; }
    void getFilesMetadataPaged(const QVariant&, PagedBlock block) override
    {
        // The counter also rises for requests past the last page, which are answered with an
        // error. A test can therefore count failed requests as well.
        const int i = pageRequests++;
        if (i < pages.size())
            block(std::nullopt, pages[i]);
        else
            block(platform::Error{platform::kURLErrorDomain, 500, {}, {}}, std::nullopt);
    }
    std::shared_ptr<ServiceRequest> downloadUserFile(const UserFile&, PathBlock block, ProgressBlock) override
    {
        block(std::nullopt, QString());
        return nullptr;
    }
    void downloadThumbnailForUserFile(const UserFile&, PathBlock block) override
    {
        // Counting here lets a test tell a thumbnail taken from the grid's memory cache from one
        // requested again.
        ++thumbnailRequests;
        block(std::nullopt, thumbnailFile);
    }
};

// Each file gets a different thumbnail path, /thumb/0, /thumb/1 and so on, but nothing exists
// there; the picture comes from the folder's `thumbnailFile`. Title and remote path stay unset
// until a test fills them in.
QList<UserFile> someFiles(int n)
{
    QList<UserFile> out;
    for (int i = 0; i < n; ++i) {
        UserFile f;
        f.localThumbnailPath = QStringLiteral("/thumb/%1").arg(i);
        out.append(f);
    }
    return out;
}

} // namespace

TEST(ImageList, VisibleRangeFollowsThePitch)
{
    struct Case {
        double w, h, y;
        int first, end;
    };
    // A cell of 90 by 120 with a margin of 6 on both sides gives a pitch of 102 by 132. So 320 /
    // 102 gives 3 columns and 480 / 132 gives 3.6, hence 4 rows plus 1, or 15 cells. At offset 140
    // one whole row of 132 is gone, which moves the range to 3..18. `end` is exclusive.
    const Case cases[] = {
        {320, 480, 0, 0, 15},    // 3 columns, 4 rows (3.6 rounded up) + 1
        {320, 480, 140, 3, 18},  // row 0 left the screen
        {101, 480, 0, 0, 0},     // narrower than one pitch: no columns
        {1024, 132, 0, 0, 20},   // 10 columns, 1 row + 1
    };
    for (const Case& c : cases) {
        const auto r = ImageListView::visibleRange(c.w, c.h, c.y, 90, 120, 6, 6);
        EXPECT_EQ(r.first, c.first) << c.w << "x" << c.h << "@" << c.y;
        EXPECT_EQ(r.end, c.end) << c.w << "x" << c.h << "@" << c.y;
    }
}

TEST(ImageList, LoadsVisibleCellsCachesThumbnailsAndKeepsTheHighlightedOne)
{
    const QString thumb = inkora::test::home() + QStringLiteral("/t.png");
    ASSERT_TRUE(platform::ImageIO::writeFile(thumb, png(30, 30)));
    auto folder = std::make_shared<MemoryFolder>();
    // Thirty files are twice what fits in 320 by 480, so half the cells start outside the visible
    // range.
    folder->files = someFiles(30);
    // These files cover the caption rules: file 1 has only a remote path and shows its last part,
    // c.jpg; file 2 has a title, which wins over the path; file 3 has the title "no caption",
    // which gives no label. File 0 has neither and gets no label either.
    folder->files[1].remotePath = QStringLiteral("a/b/c.jpg");
    folder->files[2].remotePath = QStringLiteral("x/y.jpg");
    folder->files[2].title = QStringLiteral("Holiday");
    folder->files[3].title = QStringLiteral("no caption");
    folder->thumbnailFile = thumb;

    ImageListView grid;
    grid.setDataSource(folder);
    grid.setFrame(QRectF(0, 0, 320, 480));
    grid.show();
    grid.loadDataWithBlock(nullptr);
    // A cell exists for every file at once, but only the 15 visible ones ask for a thumbnail.
    ASSERT_EQ(grid.allViews().size(), 30);
    EXPECT_EQ(grid.visibleViews().size(), 15);
    EXPECT_EQ(folder->thumbnailRequests, 15);
    // The folder answers at once, yet the picture reaches the cell later, so this waits for the
    // last visible cell. Cell 15, the first one outside, must still be empty.
    ASSERT_TRUE(waitUntil([&] { return !grid.allViews()[14]->image().isNull(); }));
    EXPECT_TRUE(grid.allViews()[15]->image().isNull());

    EXPECT_EQ(grid.allViews()[0]->captionLabel(), nullptr);
    ASSERT_NE(grid.allViews()[1]->captionLabel(), nullptr);
    EXPECT_EQ(ImageListImageView::captionForFile(folder->files[1]), QStringLiteral("c.jpg"));
    EXPECT_EQ(ImageListImageView::captionForFile(folder->files[2]), QStringLiteral("Holiday"));
    EXPECT_EQ(grid.allViews()[3]->captionLabel(), nullptr);

    // Scrolling row 0 away unloads it, except the highlighted cell 0.
    grid.setContentOffset(QPointF(0, 140));
    // Offset 140 is past the 132 of row 0, so cells 0 to 2 leave the range. The test never
    // highlights a cell itself: cell 0 is the highlighted one after loading.
    grid.updateVisibleViews();
    EXPECT_FALSE(grid.allViews()[0]->image().isNull());
    EXPECT_TRUE(grid.allViews()[1]->image().isNull());
    // Back again: from the memory cache, without another download.
    const int before = folder->thumbnailRequests;
    grid.setContentOffset(QPointF(0, 0));
    grid.updateVisibleViews();
    // There is no wait here, so the cached picture has to be back in the cell by the time the
    // update returns.
    EXPECT_FALSE(grid.allViews()[1]->image().isNull());
    EXPECT_EQ(folder->thumbnailRequests, before);
}

TEST(ImageList, PagingStopsOnAnEmptyPageANullTokenOrAnError)
{
    struct Case {
        const char* name;
        QList<RemoteFilesDataSourcePagingResult> pages;
        int cells;
        int requests;
    };
    // The empty page ends paging although it carries a further token. A null token ends it after
    // one request, with its 5 files kept. In the error case the second request runs past the one
    // prepared page, and the 100 cells already loaded remain.
    const QList<Case> cases = {
        {"empty page", {{someFiles(100), QVariant(QStringLiteral("t1"))}, {{}, QVariant(QStringLiteral("t2"))}}, 100, 2},
        {"null token", {{someFiles(5), QVariant()}}, 5, 1},
        {"error", {{someFiles(100), QVariant(QStringLiteral("t1"))}}, 100, 2},
    };
    for (const Case& c : cases) {
        auto folder = std::make_shared<MemoryFolder>();
        folder->paged = true;
        folder->pages = c.pages;
        ImageListView grid;
        grid.setDataSource(folder);
        grid.setFrame(QRectF(0, 0, 320, 480));
        grid.loadDataWithBlock(nullptr);
        // Each round jumps to the end of the content and reports the end of scrolling by hand.
        // Four rounds are more than any case needs, so a grid that failed to stop would show a
        // higher request count.
        for (int i = 0; i < 4; ++i) {
            grid.setContentOffset(QPointF(0, grid.contentSize().height()));
            grid.scrollViewDidEndDecelerating();
        }
        EXPECT_EQ(grid.allViews().size(), c.cells) << c.name;
        EXPECT_EQ(folder->pageRequests, c.requests) << c.name;
        EXPECT_TRUE(grid.noMorePages()) << c.name;
    }
}

TEST(ImageList, PdfFirstPageIsRenderedAt2048OnWhite)
{
#ifndef INKORA_HAVE_POPPLER
    GTEST_SKIP() << "built without Poppler";
#else
    struct Case {
        double w, h;
        int outW, outH;
    };
    // The longer side becomes 2048 and the other follows the page's shape: 612 * 2048 / 792 is
    // about 1582.5. The fraction is why the checks below allow one pixel either way.
    for (const Case& c : {Case{612, 792, 1582, 2048}, Case{792, 612, 2048, 1582}}) {
        const QString path = inkora::test::home() + QStringLiteral("/page.pdf");
        {
            // The inner block matters: the painter and then the writer are destroyed at its end,
            // which completes the PDF before it is read back.
            QPdfWriter writer(path);
            writer.setPageSize(QPageSize(QSizeF(c.w, c.h), QPageSize::Point));
            writer.setPageMargins(QMarginsF(0, 0, 0, 0));
            QPainter p(&writer);
            // Only the top left corner is painted. The pixel tested near the bottom right is
            // therefore bare page, and its white has to come from the rendering.
            p.fillRect(QRectF(0, 0, 100, 100), Qt::black);
        }
        const QImage img = ImageListViewController::imageFromPdfDocument(path);
        ASSERT_FALSE(img.isNull());
        EXPECT_NEAR(img.width(), c.outW, 1);
        EXPECT_NEAR(img.height(), c.outH, 1);
        EXPECT_EQ(img.pixelColor(img.width() - 5, img.height() - 5), QColor(Qt::white));
    }
    // HTML posing as PDF, and a broken PDF.
    const QString fake = inkora::test::home() + QStringLiteral("/fake.pdf");
    // The first body has the right file name but the wrong content; the second starts with a PDF
    // header and then breaks off. Both must give a null image.
    for (const QByteArray& body : {QByteArray("<html><body>hi</body></html>"), QByteArray("%PDF-1.4\n1 0 obj <<")}) {
        ASSERT_TRUE(platform::ImageIO::writeFile(fake, body));
        EXPECT_TRUE(ImageListViewController::imageFromPdfDocument(fake).isNull());
    }
#endif
}

TEST(ImageList, PickerDownloadsThePickedFileAndRefusesOtherFiles)
{
    PackageServer server;
    ApplicationServer::setWebRoot(server.webRoot());
    PackageImageList images;
    for (const char* n : {"good.png", "notes.bin", "broken.png"})
        images.append(std::make_shared<PackageImage>(QStringLiteral("pk"), QUrl(), QString::fromLatin1(n), QUrl(),
                                                     QStringLiteral("t.png"), QString(), QString(), false));
    server.setFile("t.png", {200, png(10, 10).toStdString(), {}});
    server.setFile("good.png", {200, png(40, 20).toStdString(), {}, 150});
    // The length is given because the data begins with a zero byte; without it the string would
    // end there and be empty.
    server.setFile("notes.bin", {200, std::string("\x00\x01\x02\xff", 4), {}});
    server.setFile("broken.png", {200, "\x89PNG broken", {}});
    auto source = std::make_shared<PackageImagesDataSource>(QStringLiteral("pk"), images);

    auto vc = platform::ViewController::create<ImageListViewController>();
    vc->setDataSource(source);
    bool done = false;
    vc->setDismissed([&done](BaseViewController&, bool cancelled) { done = !cancelled; });
    vc->view()->resize(400, 600);
    // The controller is not shown in a window, so its first appearance is triggered by hand. The
    // data source and callback are set before, since this call fills the grid.
    vc->firstWillAppear();
    ImageListView* grid = vc->imageListView();
    ASSERT_EQ(grid->allViews().size(), 3);
    ASSERT_TRUE(grid->viewChanged());

    // Files that are no picture: an error, the grid stays open.
    for (int i : {1, 2}) {
        // After the request is gone the event loop runs a little longer, so that a dismissal
        // arriving late would still be noticed.
        grid->highlightViewAtIndex(i, true);
        ASSERT_TRUE(waitUntil([&] { return !vc->request(); }));
        inkora::test::runFor(0.1);
        EXPECT_FALSE(done);
        EXPECT_FALSE(vc->image());
    }
    // A second pick while the download runs is refused.
    grid->highlightViewAtIndex(0, true);
    ASSERT_TRUE(vc->request());
    // The running request is kept for comparison: a refused pick must leave this same object in
    // place, neither cancelling nor replacing it.
    const auto first = vc->request();
    grid->highlightViewAtIndex(1, true);
    EXPECT_EQ(vc->request(), first);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    ASSERT_TRUE(vc->image());
    EXPECT_EQ(vc->image()->pixelWidth(), 40);
    // The one hit comes from the loop above. If the refused pick had reached the server, there
    // would be two.
    EXPECT_EQ(server.fileHits()["notes.bin"], 1);
    // The popup manager is shared by the whole process, so anything still open is closed before
    // the next test starts.
    PopupManager::sharedInstance().dismissViewControllers();
}

TEST(ImageList, TextAndHtmlFilesOfAFolderArePicturesOfTheirPages)
{
    PackageServer server;
    ApplicationServer::setWebRoot(server.webRoot());
    PackageImageList images;
    for (const char* n : {"notes.txt", "page.html", "letter.docx"})
        images.append(std::make_shared<PackageImage>(QStringLiteral("pk"), QUrl(), QString::fromLatin1(n), QUrl(),
                                                     QStringLiteral("t.png"), QString(), QString(), false));
    server.setFile("t.png", {200, png(10, 10).toStdString(), {}});
    // The literal is split after \xa9 because the "c" that follows is a hex digit and would be
    // read as part of the escape.
    server.setFile("notes.txt", {200, "Shopping list\nmilk\nbread\n\xc3\xa9" "clairs", {}});
    // The page's picture names a file of this machine: it is not read.
    const QString local = inkora::test::home() + QStringLiteral("/secret.png");
    {
        // Solid green appears nowhere else in the page, so a single green pixel in the result
        // would show that this file had been read.
        QImage green(200, 200, QImage::Format_RGB32);
        green.fill(Qt::green);
        ASSERT_TRUE(green.save(local));
    }
    server.setFile("page.html", {200,
                                 ("<html><body><h1 style='color:#ff0000'>Red title</h1><p>Words.</p><img src='file://"
                                  + local.toStdString() + "' width='200' height='200'></body></html>"),
                                 {}});
    // The data contains zero bytes, so its length is given: 8 bytes of header and 6 of "binary".
    // The split keeps the "b" out of the last hex escape.
    server.setFile("letter.docx", {200, std::string("PK\x03\x04\x14\x00\x06\x00" "binary", 14), {}});
    auto source = std::make_shared<PackageImagesDataSource>(QStringLiteral("pk"), images);

    // Runs one pick from start to end with a fresh controller, so no state carries over between
    // files. The result is null unless the controller was dismissed without being cancelled.
    const auto pick = [&](int index) -> platform::ImagePtr {
        auto vc = platform::ViewController::create<ImageListViewController>();
        vc->setDataSource(source);
        // The rectangle is 800 wide while the view is 400. The pages come out 800 wide, so it is
        // the rectangle that sets their width.
        vc->setRect(QRectF(0, 0, 800, 600));
        bool done = false;
        vc->setDismissed([&done](BaseViewController&, bool cancelled) { done = !cancelled; });
        vc->view()->resize(400, 600);
        vc->firstWillAppear();
        vc->imageListView()->highlightViewAtIndex(index, true);
        // This has to be an EXPECT: a failing ASSERT returns without a value, which a lambda
        // returning an image cannot do.
        EXPECT_TRUE(waitUntil([&] { return !vc->request(); }));
        inkora::test::runFor(0.1);
        PopupManager::sharedInstance().dismissViewControllers();
        return done ? vc->image() : nullptr;
    };
    const auto count = [](const QImage& img, const std::function<bool(QColor)>& match) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += match(img.pixelColor(x, y)) ? 1 : 0;
        return n;
    };

    const platform::ImagePtr text = pick(0);
    ASSERT_TRUE(text) << "a text file is a picture";
    const QImage t = text->uprightQImage();
    EXPECT_EQ(t.width(), 800);
    EXPECT_EQ(t.pixelColor(2, 2), QColor(Qt::white));
    // The threshold keeps a few stray dark pixels from passing as text.
    EXPECT_GT(count(t, [](QColor c) { return c.lightness() < 80; }), 200) << "its words are drawn";

    const platform::ImagePtr html = pick(1);
    ASSERT_TRUE(html) << "an HTML page is a picture";
    const QImage h = html->uprightQImage();
    EXPECT_EQ(h.width(), 800);
    // The margins around pure red leave room for small colour shifts, while the pale pixels at
    // smoothed letter edges are not counted.
    EXPECT_GT(count(h, [](QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; }), 50)
        << "its styled title";
    // The check is for exactly zero, as even a partly drawn 200 by 200 square would give many
    // matches.
    EXPECT_EQ(count(h, [](QColor c) { return c.green() > 200 && c.red() < 60 && c.blue() < 60; }), 0)
        << "no file of this machine is drawn into the page";

    EXPECT_FALSE(pick(2)) << "an office document cannot be rendered here";
    // One hit shows that the document was downloaded and then turned down, not skipped because of
    // its name.
    EXPECT_EQ(server.fileHits()["letter.docx"], 1);
}
