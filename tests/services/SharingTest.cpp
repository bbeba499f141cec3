// The share grid, the caption dialog, album saving and the print renderer, with
// real files, a real PDF printer and screenshots in the light and dark themes.
#include "PixelProbe.h"
#include "TestSupport.h"

#include "platform/foundation/Paths.h"
#include "platform/foundation/Strings.h"
#include "platform/graphics/ImageIO.h"
#include "platform/uikit/Animation.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Window.h"
#include "services/CustomPhotoAlbum.h"
#include "services/ShareViewController.h"
#include "services/TitleDescriptionViewController.h"
#include "services/UIImageUIPrintPageRenderer.h"
#include "settings/Theme.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace inkora;
using platform::ViewController;

namespace {

platform::ImagePtr solid(int w, int h, QColor color)
{
    // A new QImage has undefined contents, so it must be filled before use.
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return platform::Image::fromQImage(image);
}

// Shows a screen in a navigation controller in a window, so that its view is
// loaded and it gets its first appearance.
struct Shown {
    // Declared before the window, so it is destroyed after it and the window never outlives the
    // controller it shows.
    std::shared_ptr<platform::NavigationController> nav;
    std::unique_ptr<platform::Window> window;
    Shown(const ViewController::Ptr& screen, QSize size)
    {
        nav = ViewController::create<platform::NavigationController>(screen);
        window = std::make_unique<platform::Window>();
        // The size is set before the window is shown, so the first layout is made at the size the
        // test asked for.
        window->resize(size);
        window->setRootViewController(nav);
        window->show();
        test::runPending();
    }
};

QStringList captionsOf(ShareViewController& grid)
{
    // Builds the item lists directly, with no window or loaded view, so the lists can be checked
    // on their own.
    grid.setupItems();
    return grid.captions();
}

} // namespace

TEST(ShareGrid, ItemsFollowTheHandOverAndTheDevice)
{
    // The icons checked at the end come from the theme, so one has to be set before the grid is
    // built.
    SetInkoraTheme(kThemeLight);
    struct Case {
        const char* name;
        QString returnText;
        bool returnImage;
        // Whether the extra first item is expected.
        bool returnItem;
    };
    // The extra item needs both the caption and the icon; with one of them alone the grid is the
    // same as with no hand-over. The percent sign in the caption must come through unchanged.
    const std::vector<Case> cases{
        {"no hand-over", {}, false, false},
        {"caption and icon", QStringLiteral("Back to Notes 100%"), true, true},
        {"caption without icon", QStringLiteral("Back"), false, false},
        {"icon without caption", {}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto grid = ViewController::create<ShareViewController>();
        grid->setReturnUrlText(c.returnText);
        if (c.returnImage)
            grid->setReturnUrlImage(solid(10, 10, Qt::blue));
        const QStringList captions = captionsOf(*grid);
        QStringList fixed{"OtherApps", "CameraRoll", "TextMessage", "Tweet", "Facebook", "Dropbox", "Instagram",
                          "Title_SketchBook", "Copy", "Email", "Flickr", "Print", "Tumblr"};
        // Runs parallel to the captions: the number at a position is the service of the caption at
        // that position, so "TextMessage", third in the list, is 12. The numbers don't follow the
        // display order.
        QList<int> services{2, 5, 12, 3, 4, 7, 8, 9, 10, 11, 13, 14, 15};
        if (c.returnItem) {
            // Goes in front as service 1 and moves the rest by one place: "Print" is at index 11
            // without it and at 12 with it.
            fixed.prepend(c.returnText);
            services.prepend(1);
        }
        EXPECT_EQ(captions, fixed);
        EXPECT_EQ(grid->services(), services);
        // The message item has the text-message icon; the other-apps item the "more" icon.
        const int message = int(grid->services().indexOf(12));
        EXPECT_EQ(grid->images()[message].toLongLong(), 99);
        EXPECT_EQ(grid->images()[grid->services().indexOf(2)].toLongLong(), 112);
        if (c.returnItem) {
            // The first item shows the picture handed over, not an icon from the theme.
            EXPECT_EQ(grid->imageAt(0), grid->returnUrlImage());
        }
        // No item is missing its icon (the theme draws every one of them).
        for (int i = 0; i < grid->captions().size(); ++i)
            EXPECT_TRUE(grid->imageAt(i) && !grid->imageAt(i)->isNull()) << i;
    }
}

TEST(ShareGrid, TappingAnItemReportsItsNumberAndCancelReportsCancelled)
{
    platform::Animation::ImmediateScope immediate;
    for (bool cancel : {false, true}) {
        auto grid = ViewController::create<ShareViewController>();
        grid->setReturnUrlText(QStringLiteral("Back to 50% Notes"));
        grid->setReturnUrlImage(solid(20, 20, Qt::green));
        // A counter and not a flag, so that a second report for one tap or cancel would be
        // noticed.
        int reports = 0;
        bool cancelled = false;
        grid->setDismissed([&](BaseViewController&, bool c) {
            ++reports;
            cancelled = c;
        });
        Shown shown(grid, QSize(450, 500));
        ASSERT_FALSE(grid->gridView()->views().isEmpty());
        // The hand-over caption is the other program's text, shown as it is.
        EXPECT_EQ(grid->gridView()->views().first()->label()->text(), QStringLiteral("Back to 50% Notes"));
        // As plain text, any markup in a caption from another program appears as characters and is
        // not interpreted.
        EXPECT_EQ(grid->gridView()->views().first()->label()->textFormat(), Qt::PlainText);
        if (cancel) {
            grid->cancelTapped();
        } else {
            // Found by its tag: the hand-over item is in front here, so a fixed position would
            // depend on it.
            PagingGridViewView* print = nullptr;
            for (PagingGridViewView* v : grid->gridView()->views())
                if (v->tag() == ShareViewController::Print)
                    print = v;
            ASSERT_TRUE(print);
            print->clicker()->click();
            // Runs whatever the click has queued, so the report is in before it is counted.
            test::runPending();
        }
        EXPECT_EQ(reports, 1);
        EXPECT_EQ(cancelled, cancel);
        if (!cancel) {
            // Checked for the tap alone, since cancelling picks nothing.
            EXPECT_EQ(grid->pickedService(), ShareViewController::Print);
        }
    }
}

TEST(CaptionDialog, ResultsFollowTheRowsAndTheTexts)
{
    platform::Animation::ImmediateScope immediate;
    struct Case {
        const char* name;
        bool visibility;
        bool overwrite;
        bool description;
        QString typed;
        bool tickCopy;
        QString title;
        // No value means that the visibility row was not shown, which is different from an answer
        // given in it.
        std::optional<QString> visible;
        bool overwriteAnswer;
    };
    // Whitespace is cut from both ends, so "  My cat \n" becomes "My cat" with its inner space
    // kept. Visibility has an answer only if its row is shown, and the untouched row gives
    // "ALL_FRIENDS". Overwriting is the answer in all cases but the one where the copy box is
    // ticked.
    const std::vector<Case> cases{
        {"spaces and line breaks only", false, false, false, QStringLiteral("  \n\t "), false, QString(""),
         std::nullopt, true},
        {"trimmed title", false, false, true, QStringLiteral("  My cat \n"), false, QStringLiteral("My cat"),
         std::nullopt, true},
        {"visibility untouched", true, false, false, QStringLiteral("x"), false, QStringLiteral("x"),
         QStringLiteral("ALL_FRIENDS"), true},
        {"save as copy ticked", false, true, false, QStringLiteral("y"), true, QStringLiteral("y"), std::nullopt,
         false},
        {"save as copy shown, not ticked", false, true, false, QStringLiteral("z"), false, QStringLiteral("z"),
         std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto dialog = ViewController::create<TitleDescriptionViewController>();
        dialog->setShowVisibilityOption(c.visibility);
        dialog->setShowOverwriteOption(c.overwrite);
        dialog->setShowDescription(c.description);
        // A title from before, so the whitespace-only case shows that an emptied field replaces
        // the old title instead of leaving it.
        dialog->setScribbletTitle(QStringLiteral("old"));
        int reports = 0;
        dialog->setDismissed([&](BaseTableViewController&, bool cancelled) {
            ++reports;
            EXPECT_FALSE(cancelled);
        });
        Shown shown(dialog, QSize(500, 400));
        ASSERT_TRUE(dialog->titleField());
        EXPECT_EQ(dialog->titleField()->text(), QStringLiteral("old"));
        // The optional rows must exist exactly when they were asked for; a row that is off has a
        // null pointer, not a hidden widget.
        EXPECT_EQ(dialog->descriptionField() != nullptr, c.description);
        EXPECT_EQ(dialog->visibilityLabel() != nullptr, c.visibility);
        EXPECT_EQ(dialog->overwriteCell() != nullptr, c.overwrite);
        dialog->titleField()->setText(c.typed);
        if (c.tickCopy)
            dialog->overwriteTapped();
        dialog->doneTapped();
        EXPECT_EQ(reports, 1);
        // Needs its own check because Qt compares a null string and an empty one as equal, so the
        // comparison below could not tell them apart.
        EXPECT_FALSE(dialog->scribbletTitle().isNull());
        EXPECT_EQ(dialog->scribbletTitle(), c.title);
        EXPECT_EQ(dialog->visibility(), c.visible);
        EXPECT_EQ(dialog->overwriteExisting(), c.overwriteAnswer);
    }
}

TEST(CaptionDialog, TheReturnKeyMovesOnOrFinishesAndIsNeverTyped)
{
    platform::Animation::ImmediateScope immediate;
    // Without a description the title is the last field and Return finishes the dialog. With one,
    // Return in the title reports nothing yet and the second Return, in the description, finishes
    // it.
    for (bool description : {false, true}) {
        SCOPED_TRACE(description ? "with description" : "title only");
        auto dialog = ViewController::create<TitleDescriptionViewController>();
        dialog->setShowDescription(description);
        int reports = 0;
        dialog->setDismissed([&](BaseTableViewController&, bool) { ++reports; });
        Shown shown(dialog, QSize(500, 400));
        dialog->titleField()->setText(QStringLiteral("Sunset"));
        // The event carries the text "\r" as a real key press does, so a text field that handled
        // it as usual would insert a line break.
        QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        // Delivered straight to the field, so the test doesn't depend on which window has the
        // keyboard focus.
        QCoreApplication::sendEvent(dialog->titleField(), &ret);
        test::runPending();
        EXPECT_EQ(dialog->titleField()->text(), QStringLiteral("Sunset"));
        EXPECT_EQ(reports, description ? 0 : 1);
        if (description) {
            dialog->descriptionField()->setText(QStringLiteral("red sky"));
            QKeyEvent ret2(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
            QCoreApplication::sendEvent(dialog->descriptionField(), &ret2);
            test::runPending();
            EXPECT_EQ(dialog->descriptionField()->text(), QStringLiteral("red sky"));
            EXPECT_EQ(reports, 1);
            EXPECT_EQ(dialog->scribbletDescription(), QStringLiteral("red sky"));
        }
    }
}

TEST(PhotoAlbum, SavesUnderNewNamesAndRefusesAReadOnlyAlbum)
{
    const QString album = QStringLiteral("Inkora");
    QStringList saved;
    // Saves follow each other without a pause, so the names must differ even when the time hardly
    // does.
    for (int i = 0; i < 3; ++i) {
        QString path;
        const auto error = CustomPhotoAlbum::saveImageData(platform::ImageIO::pngData(*solid(8, 4, Qt::red)),
                                                           QStringLiteral("png"), album, &path);
        ASSERT_FALSE(error) << error->description.toStdString();
        saved << path;
    }
    // Drops repeated paths, so the count stays at 3 only if all the names were different.
    saved.removeDuplicates();
    EXPECT_EQ(saved.size(), 3);
    const QDir dir(platform::Paths::picturesAlbum(album));
    // Only the three pictures: no temporary file is left behind.
    EXPECT_EQ(dir.entryList(QDir::Files | QDir::Hidden).size(), 3);
    for (const QString& p : saved) {
        // The reported path must lie in the album's folder, and reading it back shows that it
        // names a complete picture.
        EXPECT_TRUE(p.startsWith(dir.absolutePath()));
        auto image = platform::ImageIO::readFile(p);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixelWidth(), 8);
    }

    // The block form: JPEG for an opaque picture, one call.
    int calls = 0;
    CustomPhotoAlbum::saveImageToPhotoLibrary(*solid(5, 5, Qt::blue), false, album,
                                              [&](const platform::OptionalError& e) {
                                                  ++calls;
                                                  EXPECT_FALSE(e);
                                              });
    // Checked without running the event loop, so the block must have been called before the save
    // returned.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(dir.entryList({QStringLiteral("*.jpg")}, QDir::Files).size(), 1);

    // An album that cannot be made or written (here a file stands where its folder
    // would be, which holds even for a user whom permissions do not stop): the
    // access error, naming the album, and nothing written.
    const QString locked = QStringLiteral("Locked");
    const QString lockedPath = platform::Paths::join(platform::Paths::pictures(), locked);
    {
        // The inner scope closes the blocking file before the save is tried; it stays on disk,
        // empty.
        QFile blocker(lockedPath);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    calls = 0;
    CustomPhotoAlbum::saveImageToPhotoLibrary(*solid(5, 5, Qt::blue), true, locked,
                                              [&](const platform::OptionalError& e) {
                                                  ++calls;
                                                  // A failed assertion here leaves just this block,
                                                  // not the test, so the number of calls is still
                                                  // checked afterwards.
                                                  ASSERT_TRUE(e);
                                                  EXPECT_EQ(e->code, -3311);
                                                  EXPECT_EQ(e->domain, QStringLiteral("ALAssetsLibraryErrorDomain"));
                                                  EXPECT_TRUE(e->description.contains(locked));
                                                  // The "%@" is the placeholder of the message text;
                                                  // it must have been replaced by the album's name.
                                                  EXPECT_FALSE(e->description.contains(QStringLiteral("%@")));
                                              });
    EXPECT_EQ(calls, 1);
    // The file in the way has no bytes, as when it was made, so the failed save wrote nothing into
    // it.
    EXPECT_EQ(QFileInfo(lockedPath).size(), 0);
}

TEST(PhotoAlbum, ATakenNameIsNeverReplaced)
{
    QTemporaryDir dir(platform::Paths::join(test::home(), QStringLiteral("XXXXXX")));
    // The base name is given and not generated, so the clash is certain and doesn't hang on the
    // clock.
    const QString base = QStringLiteral("Inkora-2014-12-20T14_31_04Z");
    QFile first(dir.filePath(base + QStringLiteral(".png")));
    ASSERT_TRUE(first.open(QIODevice::WriteOnly));
    first.write("theirs");
    // Closing writes the buffered bytes out, so the file is complete on disk before the second one
    // is tried.
    first.close();
    QString path;
    ASSERT_FALSE(CustomPhotoAlbum::writeNewFile(dir.path(), base, QStringLiteral("png"), "ours", &path));
    // The first alternative name is "-2", placed before the extension; the taken name counts as
    // number one.
    EXPECT_EQ(QFileInfo(path).fileName(), base + QStringLiteral("-2.png"));
    QFile f(first.fileName());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The two contents differ, so an overwritten first file would read "ours" here.
    EXPECT_EQ(f.readAll(), QByteArray("theirs"));
}

namespace {

// The page of a PDF as a picture (pdftoppm), or a null image without poppler.
QImage renderPdf(const QString& pdf)
{
    const QString out = pdf + QStringLiteral("-page");
    QProcess p;
    // At 36 dots per inch an A4 page is about 298 by 421 pixels, enough for probing colours. With
    // -singlefile the output has no page number in its name, so the file to load is known.
    p.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("36"), QStringLiteral("-png"),
                                         QStringLiteral("-singlefile"), pdf, out});
    // Also false when the program could not be started, so a missing pdftoppm ends here with a
    // null image.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    return QImage(out + QStringLiteral(".png"));
}

// A landscape picture: red left half, blue right half.
platform::ImagePtr twoColours(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.fillRect(0, 0, w / 2, h, Qt::red);
    // The right part takes what the left one leaves, so an odd width is covered too: 301 gives 150
    // and 151.
    p.fillRect(w / 2, 0, w - w / 2, h, Qt::blue);
    // Painting must have ended before the image is passed on.
    p.end();
    return platform::Image::fromQImage(image);
}

// Both limits matter: white paper has full red but also full blue, so it counts as neither colour.
bool reddish(QColor c) { return c.red() > 180 && c.blue() < 90; }
bool bluish(QColor c) { return c.blue() > 180 && c.red() < 90; }

} // namespace

TEST(PrintRenderer, ALandscapePictureIsTurnedAndFittedOnAPortraitPage)
{
    struct Case {
        const char* name;
        QRectF page;
        QSizeF picture;
        QRectF expected;
        bool turned;
    };
    // In the first case the turned picture is 200 by 400, so the scale is the smaller of 600/200
    // and 800/400, which is 2. That gives 800 by 400 around the page's centre (300, 400), starting
    // at (-100, 200). The third page starts at (10, 20): the picture fills its width and 200 units
    // of height are left, half of them above, so y is 20 + 100 = 120.
    const std::vector<Case> cases{
        {"landscape on portrait", {0, 0, 600, 800}, {400, 200}, {-100, 200, 800, 400}, true},
        {"portrait on portrait", {0, 0, 600, 800}, {200, 400}, {100, 0, 400, 800}, false},
        {"landscape on landscape", {10, 20, 800, 600}, {400, 200}, {10, 120, 800, 400}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UIImageUIPrintPageRenderer r;
        r.setImage(solid(int(c.picture.width()), int(c.picture.height()), Qt::red));
        EXPECT_EQ(r.numberOfPages(), 1);
        QTransform t;
        // The rectangle is in coordinates before the turn, which is why it may stick out of the
        // page; the transform carries it to its place.
        const QRectF rect = r.drawRect(c.page, &t);
        EXPECT_EQ(rect, c.expected);
        EXPECT_EQ(t.isIdentity(), !c.turned);
        // Whatever the turn, the picture lands inside the page.
        const QRectF onPage = t.mapRect(rect);
        EXPECT_TRUE(c.page.adjusted(-0.5, -0.5, 0.5, 0.5).contains(onPage));
    }

    // For real: a PDF file on an A4 portrait page, looked at with pdftoppm.
    const QString pdf = platform::Paths::join(test::home(), QStringLiteral("print.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    UIImageUIPrintPageRenderer renderer;
    // Two colours, because a plain picture would look the same whichever way it was turned.
    renderer.setImage(twoColours(300, 200));
    // Asserted before the rendering, so printing itself is tested even where the pixel checks have
    // to be skipped.
    ASSERT_TRUE(renderer.print(printer));
    const QImage page = renderPdf(pdf);
    if (page.isNull())
        GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
    ASSERT_LT(page.width(), page.height());
    // Turned a quarter turn clockwise: the red left half is on top, the blue below,
    // each spanning the page's width.
    const int cx = page.width() / 2;
    // Sampled an eighth of the page's height from the middle, clear of the edge where the two
    // colours meet.
    EXPECT_TRUE(reddish(page.pixelColor(cx, page.height() / 2 - page.height() / 8)));
    EXPECT_TRUE(bluish(page.pixelColor(cx, page.height() / 2 + page.height() / 8)));
    // The points near the sides tell a turned picture from an unturned one: without the turn, red
    // would fill the left half and blue the right, and the sample at 11/12 of the width would be
    // blue.
    EXPECT_TRUE(reddish(page.pixelColor(page.width() / 12, page.height() / 2 - page.height() / 8)));
    EXPECT_TRUE(reddish(page.pixelColor(page.width() * 11 / 12, page.height() / 2 - page.height() / 8)));
}

// --- screenshots -------------------------------------------------------------------

struct SharingScreenshots : ::testing::TestWithParam<qint64> {
    // A member, so it lasts from before SetUp() until the test body has ended.
    platform::Animation::ImmediateScope immediate;
    void SetUp() override { SetInkoraTheme(GetParam()); }
    // The theme's folder name is part of the file name, so the pictures of one theme don't replace
    // those of the other.
    QString name(const char* what) const
    {
        return QStringLiteral("sharing-%1-%2").arg(QString::fromLatin1(what), ThemeFolderName(GetParam()));
    }
};

TEST_P(SharingScreenshots, ShareGrid)
{
    auto grid = ViewController::create<ShareViewController>();
    grid->setTitle(platform::localized(QStringLiteral("Label_SaveImage")));
    Shown shown(grid, QSize(450, 500));
    // No hand-over was set, so just the 13 fixed items are there.
    EXPECT_EQ(grid->gridView()->views().size(), 13);
    test::grabAndSave(shown.window.get(), name("grid"));
}

TEST_P(SharingScreenshots, CaptionDialog)
{
    auto dialog = ViewController::create<TitleDescriptionViewController>();
    dialog->setTitle(platform::localized(QStringLiteral("Title_SketchBook")));
    dialog->setShowDescription(false);
    dialog->setShowOverwriteOption(true);
    // The title contains markup on purpose: the picture shows whether the field displays it as
    // typed.
    dialog->setScribbletTitle(QStringLiteral("Harbour at dusk <b>2</b>"));
    Shown shown(dialog, QSize(540, 320));
    // Ticks the copy box, so the picture shows the row in its changed state.
    dialog->overwriteTapped();
    test::runPending();
    test::grabAndSave(shown.window.get(), name("caption"));
}

// The names become part of the test names, so googletest needs them to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Themes, SharingScreenshots, ::testing::Values(kThemeLight, kThemeDark),
                         [](const auto& info) { return ThemeFolderName(info.param).toStdString(); });

TEST(CaptionDialog, ThePlaceholderIsDrawnInThePlaceholderColourNotLikeText)
{
    platform::Animation::ImmediateScope immediate;
    // Both values are cast, because a braced list in a loop needs one common type.
    for (qint64 theme : {qint64(kThemeLight), qint64(kThemeDark)}) {
        SCOPED_TRACE(theme);
        // The theme is in place before the dialog is created, so its colours are those of the
        // theme under test.
        SetInkoraTheme(theme);
        test::runPending();
        auto dialog = ViewController::create<TitleDescriptionViewController>();
        Shown shown(dialog, QSize(500, 400));
        UIPlaceHolderTextView* field = dialog->titleField();
        ASSERT_TRUE(field);
        test::grabAndSave(shown.window.get(), QStringLiteral("caption-dialog-%1").arg(theme));
        const QImage empty = field->grab().toImage();
        // The background is taken from the picture itself, so the same test works for light and
        // dark paper.
        const QColor paper = test::dominantColor(empty);
        const QColor hint = test::strongestInk(empty, paper);
        // Without this check a field with no placeholder at all would go on with a meaningless
        // colour.
        ASSERT_GT(test::colorDistance(hint, paper), 40) << "no placeholder drawn";
        // The same field with real text: the text is drawn in another colour.
        field->setText(QStringLiteral("Title"));
        test::runPending();
        const QImage typed = field->grab().toImage();
        // Measured against the same paper colour as the placeholder, so the two inks can be
        // compared with each other.
        const QColor text = test::strongestInk(typed, paper);
        EXPECT_GT(test::colorDistance(hint, text), 40)
            << "placeholder " << hint.name().toStdString() << " text " << text.name().toStdString();
        // Being unlike the text is not enough; the placeholder must also be close to the colour
        // that the application's palette sets for it.
        EXPECT_LT(test::colorDistance(hint, QApplication::palette().color(QPalette::PlaceholderText)), 40)
            << hint.name().toStdString();
    }
}
