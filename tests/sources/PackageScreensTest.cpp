// The package list and package grid screens over a loopback package server.
#include "TestSupport.h"
#include "services/TestHttpServer.h"
#include "sources/PackageServer.h"

#include "color/ColorPickerScrollView.h"
#include "services/ApplicationServer.h"
#include "settings/UserSettings.h"
#include "sources/PackageImageListViewController.h"
#include "sources/PackageImagePickerViewController.h"

#include <QBuffer>
#include <QGraphicsDropShadowEffect>
#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

using namespace inkora;
using inkora::test::PackageServer;
using inkora::test::waitUntil;

namespace {

// Draws a picture that is transparent except for a black block over its middle half, and returns
// it as PNG bytes. For 20 by 20 the block covers 5 to 14 on each axis, since the loops run from 20
// / 4 up to but not including 60 / 4.
std::string png(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    for (int y = h / 4; y < 3 * h / 4; ++y)
        for (int x = w / 4; x < 3 * w / 4; ++x)
            img.setPixelColor(x, y, Qt::black);
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return out.toStdString();
}

// The second name is the first with "t_" in front, so the entry for "a.png" goes with the server's
// "t_a.png". The URLs stay empty, and tint is what later decides whether the grid builds its
// header.
PackageImagePtr entry(const QString& name, const QString& category, bool tint = false)
{
    return std::make_shared<PackageImage>(QStringLiteral("pk"), QUrl(), name, QUrl(), QStringLiteral("t_") + name,
                                          QString(), category, tint);
}

} // namespace

// The categories a, b, a, ? must give three groups: the second "a" joins the group opened by the
// first instead of starting another after "b", and "?" is kept as a category like the others.
TEST(PackageScreens, CategoriesKeepTheirFirstOccurrenceAndListOrder)
{
    const PackageImageList list = {entry("1", "a"), entry("2", "b"), entry("3", "a"), entry("4", "?")};
    const auto groups = PackageImageListViewController::groupByCategory(list);
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups[0].first, QStringLiteral("a"));
    EXPECT_EQ(groups[1].first, QStringLiteral("b"));
    EXPECT_EQ(groups[2].first, QStringLiteral("?"));
    ASSERT_EQ(groups[0].second.size(), 2);
    EXPECT_EQ(groups[0].second[0]->fileName, QStringLiteral("1"));
    EXPECT_EQ(groups[0].second[1]->fileName, QStringLiteral("3"));
}

// Runs the same checks twice on a fresh screen each time. The first round fills the cache from the
// server; the second has only that cache to read from.
TEST(PackageScreens, ListShowsCategoryRowsWithThumbnailsAndWorksOfflineFromTheCache)
{
    // Held by pointer so that the server can be destroyed in the middle of the test.
    auto server = std::make_unique<PackageServer>();
    ApplicationServer::setWebRoot(server->webRoot());
    // The two "Stars" entries are split by a "Hearts" one, so the rows prove the grouping: Stars
    // comes first with two images, then Hearts with one. The max-age lets the list still be used
    // once the server is gone.
    server->setList("pk", {200, R"([{"FileName":"s1.png","ThumbnailFileName":"t1.png","Category":"Stars"},
        {"FileName":"h1.png","ThumbnailFileName":"bad.png","Category":"Hearts"},
        {"FileName":"s2.png","ThumbnailFileName":"t2.png","Category":"Stars"}])", "max-age=3600"});
    server->setFile("t1.png", {200, png(20, 20), "max-age=3600"});
    // Sent with status 200, so what fails is the decoding and not the download.
    server->setFile("bad.png", {200, "not a picture", {}});
    for (int round = 0; round < 2; ++round) {
        auto vc = platform::ViewController::create<PackageImageListViewController>(QStringLiteral("pk"));
        vc->view()->resize(320, 480);
        vc->firstWillAppear();
        ASSERT_TRUE(waitUntil([&] { return vc->loaded(); })) << round;
        // The list being loaded does not mean the thumbnails have been set, so queued work runs
        // before the rows are read.
        inkora::test::runPending();
        const auto rows = vc->items();
        ASSERT_EQ(rows.size(), 2) << round;
        EXPECT_EQ(rows[0].text(), QStringLiteral("Stars"));
        EXPECT_EQ(rows[1].text(), QStringLiteral("Hearts"));
        EXPECT_TRUE(rows[0].image());
        EXPECT_FALSE(rows[1].image()); // a thumbnail that does not decode: no image, the row stays
        EXPECT_EQ(vc->imagesOfCategory(QStringLiteral("Stars")).size(), 2);
        // The second round runs with the server gone: list and thumbnail from the cache.
        server.reset();
    }
}

// Takes the grid through both header cases with the same three images. The plain case comes first
// and must show no header, button or shadow; the tinted case must show them all.
TEST(PackageScreens, GridClampsTheStartIndexReportsChangesAndBuildsTheTintHeader)
{
    PackageServer server;
    ApplicationServer::setWebRoot(server.webRoot());
    for (const char* n : {"t_a.png", "t_b.png", "t_c.png"})
        server.setFile(n, {200, png(30, 30), {}});

    struct Case {
        bool tint;
        bool header;
    };
    for (const Case c : {Case{false, false}, Case{true, true}}) {
        auto vc = platform::ViewController::create<PackageImagePickerViewController>();
        vc->images = {entry("a.png", "x", c.tint), entry("b.png", "x", c.tint), entry("c.png", "x", c.tint)};
        vc->packageId = QStringLiteral("pk");
        // Past the end on purpose: with three images the last index is 2, and 7 must be brought
        // down to it when the screen appears.
        vc->startIndex = 7;
        QList<int> changes;
        QList<std::pair<int, bool>> picks;
        // Both callbacks are set before the screen appears, so that whatever the opening highlight
        // reports is recorded too.
        vc->imageChangedBlock = [&](const PackageImagePtr& e, int i) {
            EXPECT_TRUE(e);
            changes.append(i);
        };
        vc->imagePickedBlock = [&](const PackageImagePtr&, int i, bool dbl) { picks.append({i, dbl}); };
        vc->view()->resize(400, 500);
        vc->firstWillAppear();
        inkora::test::runPending();
        ASSERT_TRUE(vc->imagePicker());
        EXPECT_EQ(vc->startIndex, 2) << c.tint;
        EXPECT_EQ(vc->selectedImage(), vc->images[2]);
        // The thumbnail arrives over the network after the views exist. The header preview is
        // checked further down, so the selected cell must have its picture first.
        ASSERT_TRUE(waitUntil([&] { return !vc->imagePicker()->allViews()[2]->image().isNull(); }));
        inkora::test::runPending();
        EXPECT_EQ(vc->staticHeader() != nullptr, c.header) << c.tint;
        if (c.header) {
            ASSERT_TRUE(vc->fillPicker());
            EXPECT_EQ(vc->fillPicker()->customColorFileName(), QStringLiteral("CollageCustomImage.png"));
            EXPECT_FALSE(vc->previewImage()->pixmap().isNull());
            EXPECT_TRUE(vc->fillColor.has_value());
            EXPECT_EQ(vc->imagePicker()->geometry().top(), int(PackageImagePickerViewController::headerHeight()));
            EXPECT_TRUE(vc->navigationItem().rightBarButtonItem());
            // The header casts its shadow on the grid, and keeps it across a resize.
            const int h = int(PackageImagePickerViewController::headerHeight());
            ASSERT_TRUE(vc->headerShadow());
            const QImage shot = vc->view()->grab().toImage();
            // Compares the first row under the header with one 8 points lower, which lies beyond
            // the shadow's height of 3. The margin of 10 keeps a tiny difference in shade from
            // passing as a shadow.
            EXPECT_LT(shot.pixelColor(200, h).lightness() + 10, shot.pixelColor(200, h + 8).lightness())
                << "a darker band under the header";
            // The preview's own shadow: grey at opacity 0.8, radius 1, one point to the right.
            auto* previewShadow =
                qobject_cast<QGraphicsDropShadowEffect*>(vc->previewImage()->parentWidget()->graphicsEffect());
            ASSERT_TRUE(previewShadow);
            // An alpha of 204 is 0.8 of 255.
            EXPECT_EQ(previewShadow->color(), QColor(128, 128, 128, 204));
            EXPECT_EQ(previewShadow->blurRadius(), 1.0);
            EXPECT_EQ(previewShadow->offset(), QPointF(1, 0));
            vc->view()->show();
            vc->view()->resize(600, 500);
            inkora::test::runPending();
            vc->view()->hide();
            // The view went from 400 to 600 wide, so the shadow must have followed the new width
            // while keeping its place at the header's lower edge.
            EXPECT_EQ(vc->headerShadow()->geometry(), QRect(0, h, 600, 3));
        } else {
            EXPECT_FALSE(vc->navigationItem().rightBarButtonItem());
            EXPECT_FALSE(vc->headerShadow());
        }
        // The opening highlight is no change; a move is one; a double tap is a pick.
        const qsizetype opening = changes.size();
        vc->imagePicker()->highlightViewAtIndex(0, true);
        ASSERT_EQ(changes.size(), opening + 1);
        EXPECT_EQ(changes.last(), 0);
        vc->addTapped();
        // A single entry also shows that the highlight before it was not reported as a pick. The
        // pick carries index 0, where the highlight moved, and false because no double tap was
        // made.
        ASSERT_EQ(picks.size(), 1);
        EXPECT_EQ(picks[0], std::make_pair(0, false));
    }
}
