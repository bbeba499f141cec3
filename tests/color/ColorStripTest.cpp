/*
 * Checks the built-in colours from three sides: the fixed list that globalColors() returns, the
 * texture files and thumbnail atlases the list names, and the strip that lays the list out as
 * swatches. A choice in the strip is a position, which becomes a list index and from there a
 * drawing colour. The indexes written out here are part of what is checked, so an entry added in
 * the middle of the list shifts them. The texture cache is static and outlives a test, so the
 * tests that compare textures or count cache entries empty it first.
 */
#include "TestSupport.h"

#include "color/ColorPickerScrollView.h"
#include "base/ColorValues.h"
#include "color/CustomColor.h"
#include "platform/foundation/Paths.h"
#include "platform/graphics/ImageIO.h"
#include "base/Analytics.h"
#include "base/FreeFunctions.h"
#include "platform/uikit/Animation.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

// Stands in the global namespace beside QString, where googletest finds it by argument-dependent
// lookup; inside the unnamed namespace below it would not be found.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

using namespace inkora;
using platform::Color;

namespace {

// Gives a null image for a colour without a pattern, which samePixels() then reports as different.
// The conversion to one pixel format lets images from different decoders be compared.
QImage imageOf(const Color& c)
{
    return c.patternImage() ? c.patternImage()->uprightQImage().convertToFormat(QImage::Format_ARGB32_Premultiplied) : QImage();
}

// The decoded bundle texture of a name, as the cache keeps it.
QImage bundleTexture(const QString& name)
{
    // Reads the file directly and not through CustomColor, so the expected pixels do not depend on
    // the cache being tested.
    auto image = platform::ImageIO::readFile(ResourceBundlePath() + QStringLiteral("/images/Textures/") + name);
    // copy() makes a deep copy, so the result does not rely on the decoded image that is released
    // on return. An unreadable file gives a null image.
    return image ? image->uprightQImage().copy() : QImage();
}

// Same size and the same pixels.
bool samePixels(const QImage& a, const QImage& b)
{
    // Two null images have equal sizes and no pixels to differ in, so without the isNull() test
    // two failed reads would count as a match.
    if (a.size() != b.size() || a.isNull())
        return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return false;
    return true;
}

QStringList analyticsLines()
{
    // An unreadable file gives an empty list, so callers check for that before they take last().
    // Skipping empty parts drops the piece after the final newline, which makes last() the newest
    // event.
    QFile f(Analytics::filePath());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

TEST(BuiltInColours, TheListHasItsStoredOrderAndNames)
{
    const auto& list = ColorPickerScrollView::globalColors();
    // A fatal check, because the fixed indexes below would read past the end of a shorter list.
    ASSERT_EQ(list.size(), 114u);
    EXPECT_TRUE(list[0]->noColor());
    EXPECT_FALSE(list[0]->rgbColor());
    EXPECT_FALSE(list[0]->color());
    for (size_t i = 1; i < list.size(); ++i)
        EXPECT_FALSE(list[i]->noColor()) << i;

    // Entry 1 is the transparent one: it has an RGB form with alpha 0, and its drawing colour is
    // the clear colour itself, not a pattern.
    ASSERT_TRUE(list[1]->rgbColor());
    EXPECT_EQ(list[1]->rgbColor()->alpha(), 0);
    EXPECT_EQ(*list[1]->color(), Color::clearColor());
    // Samples taken mostly where one family of names gives way to the next, so an inserted or lost
    // entry shows up. The order is not alphabetical: Rock2 stands at 52 and Rock1 at 93.
    const struct {
        size_t index;
        const char* file;
        quint32 rgba; // 0 for a texture (no nominal colour)
    } rows[] = {{2, "Texture_White.png", 0xFFFFFFFF},   {3, "Texture_Black.png", 0x000000FF},
                {4, "Texture_Red.png", 0xFF0000FF},     {8, "Texture_Orange.png", 0xFF8000FF},
                {9, "Texture_Brown.png", 0x964D00FF},   {11, "Texture_Gray.png", 0x808080FF},
                {13, "Texture_Maroon.png", 0x800000FF}, {14, "Texture_Alien1.j2k", 0},
                {21, "Texture_Alien8.j2k", 0},          {22, "Texture_Brick1.j2k", 0},
                {52, "Texture_Rock2.j2k", 0},           {53, "Texture_Fun1.j2k", 0},
                {93, "Texture_Rock1.j2k", 0},           {111, "Texture_Wood5.j2k", 0},
                {112, "Texture_Hatch1.png", 0},         {113, "Texture_Hatch2.j2k", 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.index);
        EXPECT_EQ(list[r.index]->fullImageFileName(), QLatin1String(r.file));
        if (r.rgba) {
            ASSERT_TRUE(list[r.index]->rgbColor());
            // Brown shows the rounding to bytes: 0.59 × 255 = 150.45 gives 0x96, and 0.3 × 255,
            // just over 76.5 in single precision, gives 0x4D.
            EXPECT_EQ(ColorValues::rgbaHex(*list[r.index]->rgbColor()), r.rgba);
        } else {
            EXPECT_FALSE(list[r.index]->rgbColor());
        }
    }
    // Brown keeps its single-precision constants; grey is monochrome.
    EXPECT_EQ(list[9]->rgbColor()->components()[0], 0.5899999737739563);
    // The float 0.3 widened to double is 0.30000001192092896. The comparison is exact, so a
    // constant written as the double 0.3 would fail here.
    EXPECT_EQ(list[9]->rgbColor()->components()[1], 0.30000001192092896);
    // A monochrome colour has one grey component, which rgbaHex() repeats for red, green and blue:
    // 0.5 × 255 = 127.5 rounds to 0x80 in each.
    EXPECT_EQ(list[11]->rgbColor()->model(), Color::Model::Monochrome);
}

// The generator draws every file of the list and an atlas sprite pair per file.
TEST(BuiltInColours, TheGeneratedFilesMatchTheTable)
{
    const auto& list = ColorPickerScrollView::globalColors();
    for (double scale : {1.0, 2.0, 3.0}) {
        QFile f(ResourceBundlePath() + QLatin1Char('/') + CustomColor::atlasDescriptionFile(scale));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
        const QJsonObject frames = QJsonDocument::fromJson(f.readAll()).object().value("frames").toObject();
        // Entry 0 has no file, which leaves 113 names with a rounded and an outlined sprite each.
        // Together with the lookups below, the exact count also rules out frames that belong to no
        // entry.
        EXPECT_EQ(frames.size(), 2 * 113);
        for (size_t i = 1; i < list.size(); ++i)
            for (bool outline : {false, true})
                EXPECT_TRUE(frames.contains(CustomColor::spriteName(list[i]->fullImageFileName(), outline, scale)))
                    << i << " at scale " << scale;
        EXPECT_TRUE(QFile::exists(ResourceBundlePath() + QLatin1Char('/') + CustomColor::atlasImageFile(scale)));
    }
    // QDir::Files leaves out subfolders, so the Thumbnails folder inside this one does not appear
    // among the textures.
    QStringList files = QDir(ResourceBundlePath() + QStringLiteral("/images/Textures")).entryList(QDir::Files, QDir::Name);
    QStringList expected;
    for (size_t i = 1; i < list.size(); ++i)
        expected << list[i]->fullImageFileName();
    // The list has its own order while the folder is read by name, so both are put in name order.
    // Comparing whole lists then catches a file without an entry as well as an entry without a
    // file.
    expected.sort();
    EXPECT_EQ(files, expected);
}

TEST(BuiltInColours, SpriteNamesFollowTheScreenScale)
{
    // The texture's own extension is dropped and the sprite name ends in .png, for a .j2k texture
    // too.
    EXPECT_EQ(CustomColor::spriteName("Texture_Red.png", false, 2), QStringLiteral("Texture_Red_Roundedv2@2x.png"));
    EXPECT_EQ(CustomColor::spriteName("Texture_Alien1.j2k", false, 2), QStringLiteral("Texture_Alien1_Roundedv2@2x.png"));
    EXPECT_EQ(CustomColor::spriteName("Texture_Alien1.j2k", true, 2), QStringLiteral("Texture_Alien1_Outlinev2@2x.png"));
    // A fractional scale takes the lower set: 3.5 gives @3x, and 1.5 below gives the name without
    // a suffix, as scale 1 does.
    EXPECT_EQ(CustomColor::spriteName("Texture_Alien1.j2k", true, 3.5), QStringLiteral("Texture_Alien1_Outlinev2@3x.png"));
    EXPECT_EQ(CustomColor::spriteName("Texture_Alien1.j2k", false, 1.5), QStringLiteral("Texture_Alien1_Roundedv2.png"));
    EXPECT_EQ(CustomColor::atlasImageFile(2), QStringLiteral("images/Textures/Thumbnails/Texture_Thumbnails@2x.png"));
    EXPECT_EQ(CustomColor::atlasDescriptionFile(1), QStringLiteral("images/Textures/Thumbnails/Texture_Thumbnails.json"));
    // Every entry with a file has both rectangles inside the atlas.
    auto atlas = CustomColor::atlasImage();
    ASSERT_TRUE(atlas);
    for (const auto& c : ColorPickerScrollView::globalColors()) {
        // The entry without a colour names no file and so has no sprites to look up.
        if (c->noColor())
            continue;
        // These rectangles are fractions of the atlas size, so a right or bottom edge may reach 1.
        // The 1e-9 allows for rounding in the division and the sum.
        const QRectF r = c->roundedImageRect(), o = c->outlineImageRect();
        EXPECT_FALSE(r.isEmpty());
        EXPECT_FALSE(o.isEmpty());
        EXPECT_LE(r.right(), 1.0 + 1e-9);
        EXPECT_LE(o.bottom(), 1.0 + 1e-9);
        ASSERT_TRUE(c->thumbnailImageRounded());
        // The thumbnail must be as wide in pixels as its rectangle in the atlas, which ties the
        // normalised and the pixel rectangles to the same sprite.
        EXPECT_EQ(c->thumbnailImageRounded()->pixelWidth(), int(c->roundedImageRectNonNormalized().width()));
    }
}

TEST(BuiltInColours, PlainColoursDrawWithTheirSwatchPattern)
{
    CustomColor::clearTextureCache();
    auto red = ColorPickerScrollView::globalColors()[4];
    auto c = red->color();
    ASSERT_TRUE(c);
    // A plain colour has two forms: color() is the texture pattern used for drawing, while
    // rgbColor() stays the nominal red.
    EXPECT_TRUE(c->isPattern());
    EXPECT_TRUE(samePixels(imageOf(*c), bundleTexture("Texture_Red.png")));
    EXPECT_EQ(*red->rgbColor(), Color::redColor());
    ASSERT_TRUE(red->fullImage());
}

TEST(BuiltInColours, TheEleventhTextureEvictsTheOldestAndAMissingFileIsTriedAgain)
{
    CustomColor::clearTextureCache();
    const auto& list = ColorPickerScrollView::globalColors();
    // Indexes 14 to 24 are eleven different textures, one more than the cache holds.
    for (size_t i = 14; i < 25; ++i)
        ASSERT_TRUE(list[i]->color()) << i;
    const auto& cache = CustomColor::textureCache();
    ASSERT_EQ(cache.size(), 10u);
    // The newest texture is at the front, so the first one requested, entry 14, is the one that
    // had to go.
    EXPECT_EQ(cache.front().fileName, list[24]->fullImageFileName());
    for (const auto& t : cache)
        EXPECT_NE(t.fileName, list[14]->fullImageFileName());
    // Asking for the evicted texture reads it again and puts it in front; the size stays at 10
    // because another one makes room.
    ASSERT_TRUE(list[14]->color());
    EXPECT_EQ(CustomColor::textureCache().front().fileName, list[14]->fullImageFileName());
    EXPECT_EQ(CustomColor::textureCache().size(), 10u);

    // A custom colour whose file appears later is read on the next request.
    auto custom = CustomColor::initWithFileName(QString(), std::nullopt);
    custom->setCustomImageFileName("Later.png");
    // The failed read must leave nothing behind in the cache, or the request after the file is
    // saved would still find no image.
    EXPECT_FALSE(custom->color());
    EXPECT_FALSE(custom->fullImage());
    // The sides differ so that a swapped width and height would be noticed.
    QImage img(8, 4, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::blue);
    ASSERT_TRUE(img.save(TexturesDirectory() + "/Later.png"));
    ASSERT_TRUE(custom->color());
    EXPECT_EQ(custom->fullImage()->size(), QSizeF(8, 4));
}

TEST(BuiltInColours, DamagedOrHugeFilesGiveNoImage)
{
    const QString dir = TexturesDirectory();
    {
        // The inner blocks close each file before the loop below reads it; until then the written
        // bytes may still sit in QFile's buffer.
        QFile f(dir + "/Broken.j2k");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromHex("0000000c6a5020200d0a870a") + QByteArray(40, '\x7f'));
    }
    {
        // A PNG header claiming 60000 × 60000 pixels: refused before decoding.
        QImage small(2, 2, QImage::Format_ARGB32);
        small.fill(Qt::red);
        small.save(dir + "/Huge.png");
        QFile f(dir + "/Huge.png");
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray data = f.readAll();
        const quint32 side = 60000;
        // In a PNG the width takes bytes 16 to 19 and the height bytes 20 to 23, highest byte
        // first. 60000 is 0x0000EA60, so each side becomes 00 00 EA 60. At four bytes a pixel such
        // an image would need about 14.4 GB.
        for (int k = 0; k < 2; ++k)
            for (int b = 0; b < 4; ++b)
                data[16 + k * 4 + b] = char((side >> (24 - 8 * b)) & 0xff);
        // readAll() leaves the position at the end, so without the seek the changed bytes would be
        // appended after the old header.
        f.seek(0);
        f.write(data);
    }
    for (const char* name : {"Broken.j2k", "Huge.png"}) {
        SCOPED_TRACE(name);
        SelectedColor choice(Color::rgb(0, 1, 0), 0, QLatin1String(name));
        // Starts at a size that is not the expected one, so the check for 0 × 0 proves that the
        // call wrote it.
        QSizeF size(1, 1);
        const Color c = ColorPickerScrollView::getSelectedColor(choice, true, &size);
        // The choice's own colour is drawn instead.
        EXPECT_EQ(c.model(), Color::Model::Pattern);
        EXPECT_EQ(imageOf(c).pixel(0, 0), QColor(0, 255, 0).rgba());
        EXPECT_EQ(size, QSizeF(0, 0));
    }
}

TEST(ColourStrip, StripsCountTheirSwatches)
{
    // The short strips stop before the first texture-only entry at index 14: entries 0 to 13 give
    // 14 swatches, and leaving out the transparent one gives 13. The extended ones run to the end
    // of the list.
    const struct {
        bool transparent, extended;
        int count;
    } rows[] = {{true, true, 114}, {false, true, 113}, {false, false, 13}, {true, false, 14}};
    for (const auto& r : rows) {
        ColorPickerScrollView strip(false, r.transparent, r.extended);
        EXPECT_EQ(strip.pickerViews().size(), r.count);
        // A new strip's index() equals the number of swatches, one past the last position, so no
        // swatch is chosen yet.
        EXPECT_EQ(strip.index(), r.count);
        EXPECT_TRUE(strip.colorWheelView());
        EXPECT_FALSE(strip.addColor(nullptr)); // one wheel only
    }
    ColorPickerScrollView plain(false);
    EXPECT_EQ(plain.pickerViews().size(), 114);
    EXPECT_EQ(plain.pageWidth(), 40);
    EXPECT_EQ(plain.pageHeight(), 36);
    EXPECT_EQ(plain.horizontalPadding(), 5);
    EXPECT_EQ(plain.verticalPadding(), 5);
    // Without the transparent entry position 3 is red.
    ColorPickerScrollView noClear(false, false, true);
    auto* view = qobject_cast<ColorView*>(noClear.viewAtIndex(3));
    ASSERT_TRUE(view);
    // The view keeps its position in the strip, 3, although its colour is entry 4 of the list.
    EXPECT_EQ(view->index(), 3);
    EXPECT_EQ(*view->color()->rgbColor(), Color::redColor());
    const SelectedColor picked = view->selectedColor();
    EXPECT_EQ(picked.selectedIndex(), 3);
    EXPECT_EQ(*picked.rgbColor(), Color::redColor());
    // The choice carries no file name for a built-in colour. A name would take precedence over the
    // index when the choice is turned into a drawing colour.
    EXPECT_TRUE(picked.fileName().isEmpty());
}

TEST(ColourStrip, PositionsBecomeListIndexes)
{
    const auto& list = ColorPickerScrollView::globalColors();
    EXPECT_FALSE(ColorPickerScrollView::getCustomColorAtIndex(0, true));
    EXPECT_FALSE(ColorPickerScrollView::getCustomColorAtIndex(0, false));
    // The flag says that the strip has no transparent entry: with true, positions from 1 on move
    // up by one to skip it, so 3 becomes list index 4.
    EXPECT_EQ(ColorPickerScrollView::getCustomColorAtIndex(3, true), list[4]);
    EXPECT_EQ(ColorPickerScrollView::getCustomColorAtIndex(3, false), list[3]);
    EXPECT_EQ(ColorPickerScrollView::getCustomColorAtIndex(113, false), list[113]);
    // 113 moves up to 114, which is past the end and is held to the last entry.
    EXPECT_EQ(ColorPickerScrollView::getCustomColorAtIndex(113, true), list[113]);
    EXPECT_EQ(ColorPickerScrollView::getCustomColorAtIndex(5000, false), list[113]);
    EXPECT_EQ(ColorPickerScrollView::getCustomColorAtIndex(-1, false), list[113]); // compared as unsigned
    EXPECT_EQ(ColorPickerScrollView::getCustomColorAtIndex(std::numeric_limits<qint64>::min(), true), list[113]);
    // Has to follow the lookups directly, since it takes the last event in the file. The recorded
    // Index is the list index after limiting, 113, not the huge negative position passed in.
    const QStringList lines = analyticsLines();
    ASSERT_FALSE(lines.isEmpty());
    const QVariantMap last = QJsonDocument::fromJson(lines.last().toUtf8()).toVariant().toMap();
    EXPECT_EQ(last.value("event").toString(), QStringLiteral("ColorSelected"));
    EXPECT_EQ(last.value("parameters").toMap().value("Index").toInt(), 113);
}

TEST(ColourStrip, StoredChoicesBecomeDrawingColours)
{
    CustomColor::clearTextureCache();
    const QImage red = bundleTexture("Texture_Red.png"), black = bundleTexture("Texture_Black.png");
    ASSERT_FALSE(red.isNull());
    SelectedColor choice(Color::redColor(), 3, QString());
    QSizeF size(9, 9);
    // Position 3 with the flag set is entry 4, red. The same choice without it is entry 3, black,
    // so the position decides and not the red stored in the choice.
    EXPECT_TRUE(samePixels(imageOf(ColorPickerScrollView::getSelectedColor(choice, true, &size)), red));
    // A plain colour reports no texture size, even though it is drawn with a texture.
    EXPECT_EQ(size, QSizeF(0, 0));
    EXPECT_TRUE(samePixels(imageOf(ColorPickerScrollView::getSelectedColor(choice, false)), black));
    // If the two textures were alike, the checks above could not tell the entries apart.
    EXPECT_FALSE(samePixels(red, black));

    // Position 0 without a colour: black, and the choice itself becomes black.
    SelectedColor none;
    // The choice is passed by reference and is changed by the call, as the checks on `none` below
    // show.
    const Color c = ColorPickerScrollView::getSelectedColor(none, true, &size);
    ASSERT_TRUE(c.isPattern());
    EXPECT_EQ(imageOf(c).size(), QSize(128, 128));
    EXPECT_EQ(imageOf(c).pixel(64, 64), qRgba(0, 0, 0, 255));
    ASSERT_TRUE(none.rgbColor());
    EXPECT_EQ(*none.rgbColor(), Color::blackColor());

    // A texture gives its size.
    SelectedColor texture(std::nullopt, 14, QString());
    ColorPickerScrollView::getSelectedColor(texture, false, &size);
    EXPECT_EQ(size, QSizeF(128, 128));
    // The transparent entry stays the clear colour.
    SelectedColor clear(std::nullopt, 1, QString());
    EXPECT_EQ(ColorPickerScrollView::getSelectedColor(clear, false), Color::clearColor());

    // A file name wins over the index.
    QImage img(6, 3, QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor(10, 20, 30));
    ASSERT_TRUE(img.save(TexturesDirectory() + "/PenToolCustomImage.png"));
    SelectedColor file(Color::redColor(), 3, "PenToolCustomImage.png");
    const Color fc = ColorPickerScrollView::getSelectedColor(file, true, &size);
    EXPECT_EQ(imageOf(fc).pixel(0, 0), QColor(10, 20, 30).rgba());
    EXPECT_EQ(size, QSizeF(6, 3));

    // The pattern of a plain colour; transparent and pattern colours stay.
    EXPECT_EQ(ColorPickerScrollView::getPatternColor(Color::clearColor()), Color::clearColor());
    // Compares the image pointers: a pattern colour has to come back with the very same image, not
    // a redrawn copy.
    EXPECT_EQ(ColorPickerScrollView::getPatternColor(fc).patternImage(), fc.patternImage());
}

TEST(ColourStrip, HighlightingReportsAsThePickerBaseSays)
{
    ColorPickerScrollView strip(false, true, false);
    std::vector<std::pair<qint64, bool>> reports;
    // The callback refers to local variables, so `reports` is declared before it. A view that is
    // not a ColorView is recorded as -1.
    strip.setViewChanged([&](PickerScrollView&, QWidget* v, bool) {
        auto* cv = qobject_cast<ColorView*>(v);
        reports.push_back({cv ? cv->index() : -1, cv && cv->color() && cv->color()->rgbColor().has_value()});
    });
    // Moving to the wheel's position with false is not reported, whereas a swatch further down is
    // reported with the same flag.
    strip.highlightViewAtIndex(0, false);
    EXPECT_TRUE(reports.empty());
    strip.setColorWheelColor(SelectedColor(Color::blueColor(), 0, QString()));
    strip.highlightViewAtIndex(0, true); // no view controller in a window: reported
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first, 0);
    EXPECT_EQ(*strip.highlightedColor()->rgbColor(), Color::blueColor());
    strip.highlightViewAtIndex(4, false);
    ASSERT_EQ(reports.size(), 2u);
    // The size is checked with ASSERT before each element is read, because a missing report would
    // make the index run past the vector.
    EXPECT_EQ(reports[1].first, 4);
    EXPECT_EQ(*strip.highlightedColor()->rgbColor(), Color::redColor());

    // A colour from the wheel is reported with position 0.
    strip.colorWheelColorPicked(Color::greenColor());
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[2].first, 0);
    EXPECT_EQ(*strip.colorWheelColor().rgbColor(), Color::greenColor());
    // Cancelling the picker a tap on the wheel opened (the highlight moved there
    // unreported) puts the highlight back on the swatch highlighted before.
    QWidget* before = strip.pickerViews()[4];
    strip.highlightViewAtIndex(0, false);
    EXPECT_EQ(reports.size(), 3u);
    // A null colour means the picker was cancelled. The highlight goes from the wheel back to
    // `before`, and that move is reported.
    strip.fullPickerFinished(nullptr, before, strip.pickerViews()[0]);
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_EQ(reports[3].first, 4);
    // Here the highlight was on the wheel already, so there is nothing to put back and no report.
    strip.fullPickerFinished(nullptr, strip.pickerViews()[0], strip.pickerViews()[0]);
    EXPECT_EQ(reports.size(), 4u);
}

TEST(ColourStrip, KeysThatScrollTheRowEndItsOpeningOffsetAsTapsAndTheWheelDo)
{
    // The offsets are read straight after each key press with no waiting for an animation, so this
    // scope has to last for the whole test.
    platform::Animation::ImmediateScope immediate;
    QWidget host;
    host.resize(600, 80);
    // The host widget owns the strip and deletes it as its child.
    auto* strip = new ColorPickerScrollView(false, true, true, &host);
    // At 40 to a page, position 20 lies about 800 along the row, well outside a frame 300 wide, so
    // the row has to open scrolled.
    strip->highlightViewAtIndex(20, false);
    strip->setFrame(QRectF(0, 0, 300, 50));
    host.show();
    QApplication::processEvents();
    const double opening = strip->contentOffset().x();
    ASSERT_GT(opening, 0) << "the chosen swatch is shown";
    // The user scrolls on with the keyboard; a wider frame then keeps where they are.
    strip->setFocus();
    QTest::keyClick(strip, Qt::Key_Right);
    QTest::keyClick(strip, Qt::Key_Right);
    const double scrolled = strip->contentOffset().x();
    ASSERT_GT(scrolled, opening) << "the keys scroll the row";
    // If the opening offset were still in force, the new width would lead to a fresh offset for
    // swatch 20 and lose the user's place.
    strip->setFrame(QRectF(0, 0, 400, 50));
    EXPECT_DOUBLE_EQ(strip->contentOffset().x(), scrolled);
}
