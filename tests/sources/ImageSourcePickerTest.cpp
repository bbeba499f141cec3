/*
 * Checks the ways a picture comes into the program: the grid that offers the sources, the reader
 * that turns bytes into an image, the folder picker and the camera view. The grid tests go from a
 * set of conditions to the list of items and on to what a tap reports. The reader and picker tests
 * encode small pictures in memory, partly red so that orientation and identity show in single
 * pixels, and write them to the test folders where a file is needed. Thumbnails are decoded away
 * from the main thread, so the picker test asks the model once, processes events until the work
 * has settled, and asks again. The clipboard and the conditions override belong to the whole
 * process, and the tests that set them clear them at the end.
 */
#include "TestSupport.h"

#include "platform/foundation/Paths.h"
#include "sources/CameraCaptureView.h"
#include "sources/CustomImagePickerViewController.h"
#include "sources/ImageSourcePickerViewController.h"
#include "sources/PictureReader.h"
#include "services/CustomPhotoAlbum.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QThread>
#include <QtEndian>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace inkora;

namespace {

// Reduces the items to their type numbers in the order given, so that one comparison checks both
// which items are there and how they are arranged.
QList<int> types(const QList<ImageSourceInfo>& items)
{
    QList<int> out;
    for (const ImageSourceInfo& i : items)
        out << i.type;
    return out;
}

// Encodes into memory. For JPEG the transformation is stored as an orientation beside unturned
// pixels, which is what the upright test needs. The quality of 95 keeps the colours close enough
// for reddish.
QByteArray encode(const QImage& image, const char* format, QImageIOHandler::Transformations t = {})
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setTransformation(t);
    writer.setQuality(95);
    writer.write(image);
    return buffer.data();
}

// Red on the left third, white elsewhere.
QImage leftRed(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    // The painter is a temporary and ends with this statement, so it no longer holds the image
    // when that is returned. The width is divided as a whole number: 40 pixels give 13 red
    // columns.
    QPainter(&img).fillRect(0, 0, w / 3, h, Qt::red);
    return img;
}

// Uses wide margins instead of comparing with pure red, because JPEG and scaling shift the colours
// slightly.
bool reddish(const QColor& c)
{
    return c.red() > 200 && c.green() < 60 && c.blue() < 60;
}

} // namespace

TEST(ImageSourceGrid, ItemsFollowTheirConditionsInGridOrder)
{
    using C = ImageSourcePickerViewController::Conditions;
    struct Case {
        C conditions;
        QList<int> expected;
    };
    // Only two conditions are turned off and the rest keep their defaults, so the list loses 1 and
    // 2 and nothing else.
    C none;
    none.documentPicker = false;
    none.photoLibrary = false;
    // The three conditions together add 3, 12, 13 and 14 to the nine default items, which makes
    // thirteen.
    C all;
    all.camera = true;
    all.pasteboardImage = true;
    all.allowBlank = true;
    C sibling;
    sibling.siblingProduct = true;
    C noWebPages;
    noWebPages.webSearch = false;
    const Case cases[] = {
        {noWebPages, {1, 2, 4, 5, 6, 7, 8, 9}},                     // no web search without web pages
        {C{}, {1, 2, 4, 5, 6, 7, 8, 9, 10}},                        // no camera, nothing to paste
        {all, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14}},          // everything: 13 items
        {none, {4, 5, 6, 7, 8, 9, 10}},
        {sibling, {1, 2, 4, 5, 6, 8, 9, 10}},                        // no photo-sharing folder
    };
    for (const Case& c : cases)
        EXPECT_EQ(types(ImageSourcePickerViewController::itemsFor(c.conditions)), c.expected);
    // Source 11 has no item of its own.
    EXPECT_FALSE(types(ImageSourcePickerViewController::itemsFor(all)).contains(11));
}

TEST(ImageSourceGrid, TheRunningProgramOffersPasteOnlyForAnImageAndNoCameraWithoutOne)
{
    // Text on the clipboard shows that the paste item depends on an image being there, not merely
    // on the clipboard holding something.
    QApplication::clipboard()->setText(QStringLiteral("words"));
    auto c = ImageSourcePickerViewController::currentConditions(false);
    EXPECT_FALSE(c.pasteboardImage);
    // Compared with the camera view's own answer rather than a fixed value, so the test holds on
    // machines with and without a camera.
    EXPECT_EQ(c.camera, CameraCaptureView::cameraAvailable());
    // Has no parent and is not deleted here: the clipboard takes ownership in setMimeData.
    auto* data = new QMimeData;
    data->setData(QStringLiteral("image/png"), encode(leftRed(8, 8), "PNG"));
    QApplication::clipboard()->setMimeData(data);
    // The conditions are a snapshot of the moment, so they have to be asked for again after the
    // clipboard has changed.
    c = ImageSourcePickerViewController::currentConditions(true);
    EXPECT_TRUE(c.pasteboardImage);
    EXPECT_TRUE(c.allowBlank);
#ifdef INKORA_HAVE_WEBENGINE
    EXPECT_TRUE(c.webSearch);
#else
    EXPECT_FALSE(c.webSearch) << "a build without web pages offers no web search";
#endif
    QApplication::clipboard()->clear();
}

TEST(ImageSourceGrid, ATapReportsTheSourceAndClosesUnlessABlockTakesIt)
{
    // Replaces the live conditions, so that the grid does not depend on the clipboard or camera of
    // the machine. The override is static and stays until it is set to an empty function at the
    // end of the test.
    ImageSourcePickerViewController::setConditionsOverride([](bool allowBlank) {
        ImageSourcePickerViewController::Conditions c;
        c.allowBlank = allowBlank;
        return c;
    });
    auto grid = platform::ViewController::create<ImageSourcePickerViewController>();
    grid->setAllowBlank(true);
    int reports = 0;
    // Starts as true so that the check for false below can succeed only if the closing block has
    // written to it.
    bool wasCancelled = true;
    grid->setDismissed([&](BaseViewController&, bool cancelled) {
        ++reports;
        wasCancelled = cancelled;
    });
    // No window shows the grid, so the test loads the view and runs the first appearance itself
    // before it reads the items.
    grid->view();
    grid->firstWillAppear();
    EXPECT_EQ(types(grid->items()).mid(grid->items().size() - 2), (QList<int>{13, 14}));
    EXPECT_EQ(grid->numberOfViewsForPagingGridView(*grid->gridView()), int(grid->items().size()));
    grid->pickSource(13);
    EXPECT_EQ(grid->pickedSourceType(), 13);
    EXPECT_EQ(reports, 1);
    EXPECT_FALSE(wasCancelled);

    // The second grid has a block, which changes the outcome of a tap: the block hears the source
    // and the dismissed handler is not called.
    auto held = platform::ViewController::create<ImageSourcePickerViewController>();
    int heard = 0;
    held->setBlock([&](ImageSourcePickerViewController&, int source) { heard = source; });
    int closed = 0;
    held->setDismissed([&](BaseViewController&, bool) { ++closed; });
    held->pickSource(5);
    EXPECT_EQ(heard, 5);
    EXPECT_EQ(closed, 0) << "the block's owner closes the grid";
    EXPECT_TRUE(held->cancelByDefault());
    ImageSourcePickerViewController::setConditionsOverride({});
}

TEST(PictureReader, RefusesWhatIsNoSafePictureAndTurnsExifPicturesUpright)
{
    const QByteArray png = encode(leftRed(30, 20), "PNG");
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // A copy that shares its bytes with png until data() is called for writing. That call detaches
    // it, so png stays intact for the cases below.
    QByteArray huge = png;
    // The header claims 20000 × 20000 pixels (400 megapixels).
    const quint32 side = qToBigEndian<quint32>(20000);
    // In a PNG the 8-byte signature and the 8 bytes of chunk length and type come first, so the
    // width is at byte 16 and the height at byte 20. Both are big-endian, hence the conversion.
    memcpy(huge.data() + 16, &side, 4);
    memcpy(huge.data() + 20, &side, 4);
    const QByteArray jpeg = encode(leftRed(60, 40), "JPEG");
    const Case bad[] = {
        {"empty", QByteArray()},
        {"words", QByteArray("not a picture at all")},
        {"truncated", png.left(png.size() / 2)},
        // The decoder would fill the missing rows with grey.
        {"truncated jpeg", jpeg.left(jpeg.size() * 2 / 3)},
        {"huge header", huge},
    };
    for (const Case& c : bad)
        EXPECT_FALSE(PictureReader::read(c.bytes)) << c.name;
    // A thumbnail is refused on the same structure check as a full read: a
    // chunk ahead of the pixels that claims more bytes than the file holds.
    {
        // 33 bytes are the signature (8) and the whole header chunk (4 + 4 + 13 + 4 = 25), so the
        // extra chunk lands exactly on a chunk boundary.
        QByteArray lying = png.left(33);
        // 7fffffff is a length of 2147483647 bytes, the largest a PNG chunk may state.
        lying += QByteArray::fromHex("7fffffff") + "tEXt" + "Comment";
        lying += png.mid(33);
        const QString path = platform::Paths::join(inkora::test::home(), QStringLiteral("lying.png"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(lying);
        f.close();
        EXPECT_FALSE(PictureReader::readThumbnailFile(path, 10));
        // The unaltered picture goes through the same call, which shows that the refusal above
        // comes from the inserted chunk and not from the path or the small size.
        const QString good = platform::Paths::join(inkora::test::home(), QStringLiteral("good.png"));
        QFile g(good);
        ASSERT_TRUE(g.open(QIODevice::WriteOnly));
        g.write(png);
        g.close();
        EXPECT_TRUE(PictureReader::readThumbnailFile(good, 10));
    }
    EXPECT_FALSE(PictureReader::acceptableSize(QSize(0, 0)));
    // This pair marks the border: 10000 × 10000, or 100000000 pixels, still passes, and one more
    // column does not.
    EXPECT_FALSE(PictureReader::acceptableSize(QSize(10001, 10000)));
    EXPECT_TRUE(PictureReader::acceptableSize(QSize(10000, 10000)));

    // Stored on its side with an orientation that says so: it arrives upright.
    const QByteArray rotated = encode(leftRed(40, 20), "JPEG", QImageIOHandler::TransformationRotate90);
    auto image = PictureReader::read(rotated);
    ASSERT_TRUE(image);
    // 40 × 20 turned by a quarter gives 20 × 40. The 13 red columns become the top 13 rows, so row
    // 3 is red and row 36 is white.
    EXPECT_EQ(QSize(image->pixelWidth(), image->pixelHeight()), QSize(20, 40));
    // The left third of the stored picture is now the top.
    EXPECT_TRUE(reddish(image->uprightQImage().pixelColor(10, 3)));
    EXPECT_FALSE(reddish(image->uprightQImage().pixelColor(10, 36)));
    // An empty path gives an empty result like an unreadable file does.
    auto thumb = PictureReader::readThumbnailFile(QString(), 10);
    EXPECT_FALSE(thumb);
}

TEST(PictureLibrary, ListsTheFoldersPicturesAndDecodesThumbnailsOffTheMainThread)
{
    const QString folder = platform::Paths::join(inkora::test::home(), QStringLiteral("Many"));
    QDir().mkpath(folder);
    const QByteArray jpeg = encode(leftRed(400, 300), "JPEG");
    for (int i = 0; i < 30; ++i) {
        // The number is padded to two digits, so that sorting by name matches the count and row n
        // of the model is picture n.
        QFile f(folder + QStringLiteral("/p%1.jpg").arg(i, 2, 10, QLatin1Char('0')));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(i == 7 ? jpeg.left(100) : jpeg); // one truncated file
    }
    {
        // Overwrites p01 with a green square. It differs from its neighbours in colour and shape,
        // so a thumbnail delivered to the wrong row would show.
        QImage green(300, 300, QImage::Format_RGB32);
        green.fill(Qt::green);
        QFile f(folder + QStringLiteral("/p01.jpg"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(encode(green, "JPEG"));
    }
    QFile(folder + QStringLiteral("/notes.txt")).open(QIODevice::WriteOnly);
    // The text file is left out, but the truncated p07 is counted: the list does not depend on
    // whether a file can be decoded.
    EXPECT_EQ(CustomImagePickerViewController::pictureFiles(folder).size(), 30);
    EXPECT_EQ(CustomImagePickerViewController::pictureFiles(folder, 12).size(), 12);
    EXPECT_TRUE(CustomImagePickerViewController::pictureFiles(folder + QStringLiteral("/none")).isEmpty());

    auto picker = platform::ViewController::create<CustomImagePickerViewController>();
    QList<CustomImagePickerViewController::Result> results;
    picker->setImagePickerFinishedBlock([&](CustomImagePickerViewController&,
                                            const CustomImagePickerViewController::Result& r,
                                            const platform::OptionalError&, bool cancelled) {
        if (!cancelled)
            results.append(r);
    });
    picker->setFolder(folder);
    QWidget* view = picker->view();
    view->resize(800, 600);
    view->show();
    ASSERT_TRUE(picker->gridView());
    EXPECT_EQ(picker->files().size(), 30);
    // The thumbnails of the cells asked for arrive from the pool.
    auto* model = picker->gridView()->model();
    // The first request returns nothing yet and sets off the decoding; the pixmap is read from the
    // same index after the wait.
    EXPECT_FALSE(model->index(0, 0).data(Qt::DecorationRole).isValid()) << "not decoded on the main thread";
    for (int row = 1; row < 12; ++row)
        model->index(row, 0).data(Qt::DecorationRole);
    // Events are processed in each round so that finished thumbnails can reach the model on this
    // thread. A bare sleep would keep them waiting. The number of rounds is limited, so a stuck
    // decode fails the test instead of hanging it.
    for (int i = 0; i < 300 && !picker->thumbnailsSettled(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    EXPECT_TRUE(picker->thumbnailsSettled());
    const QPixmap first = model->index(0, 0).data(Qt::DecorationRole).value<QPixmap>();
    // The longer side becomes 160: 400 × 300 is scaled by 0.4 to 160 × 120, and the green 300 ×
    // 300 becomes 160 × 160.
    EXPECT_EQ(first.size(), QSize(160, 120));
    // Each cell keeps its own picture's pixels.
    const QImage second = model->index(1, 0).data(Qt::DecorationRole).value<QPixmap>().toImage();
    EXPECT_EQ(second.size(), QSize(160, 160));
    EXPECT_GT(second.pixelColor(80, 80).green(), 200);
    // The red third of a thumbnail 160 wide ends near x = 53, so x = 10 is well inside it.
    EXPECT_TRUE(reddish(first.toImage().pixelColor(10, 60)));
    EXPECT_TRUE(model->index(7, 0).data(Qt::DecorationRole).isValid()) << "a damaged file keeps an empty cell";
    picker->pickFile(folder + QStringLiteral("/p07.jpg"));
    picker->pickFile(folder + QStringLiteral("/p08.jpg"));
    ASSERT_EQ(results.size(), 2);
    // A file that cannot be decoded still gives a result: the address is filled in and the image
    // is empty, so callers have to test the image before using it.
    EXPECT_FALSE(results[0].image);
    EXPECT_EQ(results[0].url, QUrl::fromLocalFile(folder + QStringLiteral("/p07.jpg")));
    ASSERT_TRUE(results[1].image);
    // The picked image has its full width of 400, not the 160 of the thumbnail.
    EXPECT_EQ(results[1].image->pixelWidth(), 400);
    // Nothing the user chose is moved or changed.
    EXPECT_EQ(QFileInfo(folder + QStringLiteral("/p07.jpg")).size(), 100);
    view->hide();
}

TEST(CameraCapture, WithoutACameraCapturingStopsQuietly)
{
    // The expectations below hold only without a camera, and the skip leaves the test at once.
    if (CameraCaptureView::cameraAvailable())
        GTEST_SKIP() << "a camera is connected";
    CameraCaptureView view;
    int failures = 0;
    QObject::connect(&view, &CameraCaptureView::captureFailed, [&] { ++failures; });
    view.startCapturing();
    // A second start after a failed one tries again and reports again, which makes two failures.
    // No half-open session is left between them.
    view.startCapturing();
    EXPECT_FALSE(view.hasSession());
    EXPECT_FALSE(view.isCapturing());
    EXPECT_EQ(failures, 2);
    EXPECT_FALSE(view.captureStill([](const QImage&) {}));
    // Stopping without a session has to return normally; nothing is checked after it.
    view.stopCapturing();
}

TEST(PictureLibrary, ThePicturesFolderListsTheProgramsOwnAlbumsToo)
{
    const QByteArray png = encode(leftRed(30, 20), "PNG");
    QString inAlbum, inKeyboard;
    // The call returns an optional error, so false means the picture was saved. The path it was
    // written to comes back through the last argument.
    ASSERT_FALSE(CustomPhotoAlbum::saveImageData(png, QStringLiteral("png"), QStringLiteral("Inkora"), &inAlbum));
    ASSERT_FALSE(CustomPhotoAlbum::saveImageData(png, QStringLiteral("png"), QStringLiteral("Keyboard"), &inKeyboard));
    const QString loose = platform::Paths::join(platform::Paths::pictures(), QStringLiteral("loose.png"));
    {
        // The inner scope closes the file, so its bytes are on disk before the picker looks at the
        // folder.
        QFile f(loose);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(png);
    }
    // No folder is set, so the picker lists its default, the pictures folder.
    auto picker = platform::ViewController::create<CustomImagePickerViewController>();
    picker->view();
    const QStringList listed = picker->files();
    // The whole list is compared, order included: loose pictures come first, then those in the
    // albums. Another picture left in these folders by a different test would make this fail.
    EXPECT_EQ(listed, (QStringList{loose, inAlbum, inKeyboard})) << listed.join(QLatin1Char(' ')).toStdString();
    // A saved picture is picked from there without choosing another folder.
    QList<CustomImagePickerViewController::Result> results;
    picker->setImagePickerFinishedBlock([&](CustomImagePickerViewController&,
                                            const CustomImagePickerViewController::Result& r,
                                            const platform::OptionalError&, bool) { results.append(r); });
    picker->pickFile(inAlbum);
    ASSERT_EQ(results.size(), 1);
    EXPECT_TRUE(results.first().image);
    // Another folder lists only its own pictures.
    picker->setFolder(platform::Paths::picturesAlbum(QStringLiteral("Inkora")));
    // The view is already loaded here, so a change of folder has to replace the list straight
    // away.
    EXPECT_EQ(picker->files(), QStringList{inAlbum});
}
