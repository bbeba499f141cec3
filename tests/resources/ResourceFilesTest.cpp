// The pictures, masks, textures and data files the program names are there and
// can be read.
#include "TestSupport.h"

#include "platform/graphics/ImageIO.h"
#include "base/FreeFunctions.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace inkora;

namespace {

// Folder around the resource bundle: absolutePath() drops the last path component, so
// "/r/KRFR.bundle" gives "/r". This relies on the bundle path having no trailing slash, with which
// QFileInfo would return the bundle folder itself.
QString resources()
{
    return QFileInfo(ResourceBundlePath()).absolutePath();
}

// Builds the file names from three groups: plain colours as .png, numbered families as .j2k, and
// the two hatches. Both texture tests below use this list, so a texture added here also needs
// thumbnails in all three atlases.
QStringList textureFiles()
{
    QStringList names;
    for (const char* c : {"Transparency", "White", "Black", "Red", "Green", "Blue", "Yellow", "Orange", "Brown", "Purple",
                          "Gray", "Fuchsia", "Maroon"})
        names << QStringLiteral("Texture_%1.png").arg(c);
    // Both ends of a range are included: {"Cloth", 1, 14} yields Texture_Cloth1.j2k to
    // Texture_Cloth14.j2k. Rock has two entries, 2 to 2 and 1 to 1, so number 2 comes before
    // number 1 in the list.
    const struct {
        const char* family;
        int from, to;
    } families[] = {{"Alien", 1, 8}, {"Brick", 1, 1}, {"Chocolate", 1, 1}, {"Cloth", 1, 14}, {"Grass", 1, 3},
                    {"Clouds", 1, 2}, {"Fire", 1, 6}, {"Gold", 1, 1}, {"Glass", 1, 2}, {"Rock", 2, 2},
                    {"Fun", 1, 18}, {"Food", 1, 1}, {"Lace", 1, 3}, {"Marble", 1, 5}, {"Metal", 1, 11},
                    {"Paper", 1, 2}, {"Rock", 1, 1}, {"Sand", 1, 3}, {"Space", 1, 6}, {"Stars", 1, 1},
                    {"Tile", 1, 1}, {"Water", 1, 2}, {"Wood", 1, 5}};
    for (const auto& f : families)
        for (int i = f.from; i <= f.to; ++i)
            names << QStringLiteral("Texture_%1%2.j2k").arg(f.family).arg(i);
    // Listed by hand because the two differ in file type, which the family loop cannot express.
    names << "Texture_Hatch1.png" << "Texture_Hatch2.j2k";
    return names;
}

// Collects the path instead of failing at once, so one run names every unreadable picture. The
// pointer is tested before the image is asked anything, since readFile() may return null.
void expectReadable(const QString& path, QStringList& bad)
{
    const platform::ImagePtr image = platform::ImageIO::readFile(path);
    if (!image || image->isNull() || image->pixelWidth() < 1)
        bad << path;
}

} // namespace

TEST(ResourceFiles, TexturesOfTheColourStrip)
{
    const QStringList names = textureFiles();
    // 13 plain colours, 98 family files and 2 hatches make 113. Change this number together with
    // the tables in textureFiles().
    ASSERT_EQ(names.size(), 113);
    QStringList bad;
    for (const QString& n : names)
        expectReadable(ResourceBundlePath() + "/images/Textures/" + n, bad);
    EXPECT_TRUE(bad.isEmpty()) << bad.join('\n').toStdString();
    // The plain colours draw with exactly their colour.
    const platform::ImagePtr red = platform::ImageIO::readFile(ResourceBundlePath() + "/images/Textures/Texture_Red.png");
    // Stops here on a null image, because the next line dereferences it.
    ASSERT_TRUE(red);
    // An exact comparison, alpha included, so even a slight colour shift or transparency fails.
    // The picture must be at least 6 by 6 pixels for this position to exist.
    EXPECT_EQ(red->uprightQImage().pixelColor(5, 5), QColor(255, 0, 0));
}

// Looks up two sprites, rounded and outlined, for each texture in the frames table of each atlas,
// and checks that their rectangles lie within the atlas picture.
TEST(ResourceFiles, ThumbnailAtlasDescribesEverySwatchAtEachScale)
{
    const QStringList names = textureFiles();
    // The empty string stands for the unscaled atlas, whose file names carry no suffix.
    for (const QString& scale : {QString(), QStringLiteral("@2x"), QStringLiteral("@3x")}) {
        SCOPED_TRACE(scale.toStdString());
        const QString base = "images/Textures/Thumbnails/Texture_Thumbnails" + scale;
        // Data that does not parse gives an empty object rather than an error, so a broken table
        // shows up below as the first sprite without a frame.
        const QJsonObject frames = QJsonDocument::fromJson(KRDAT(base + ".json")).object().value("frames").toObject();
        const QImage atlas = QImage::fromData(KRDAT(base + ".png"));
        ASSERT_FALSE(atlas.isNull());
        // The scale goes before the extension: "@2x" becomes "@2x.png".
        const QString suffix = scale.isEmpty() ? QStringLiteral(".png") : scale + ".png";
        for (const QString& n : names) {
            for (const char* kind : {"_Roundedv2", "_Outlinev2"}) {
                const QString sprite = n.section('.', 0, 0) + kind + suffix;
                const QJsonObject f = frames.value(sprite).toObject().value("frame").toObject();
                ASSERT_FALSE(f.isEmpty()) << sprite.toStdString();
                // toInt() gives 0 for a missing number. A frame whose width and height are both 0
                // makes a null rectangle, which contains() rejects, so such an entry fails too.
                const QRect r(f.value("x").toInt(), f.value("y").toInt(), f.value("w").toInt(), f.value("h").toInt());
                EXPECT_TRUE(atlas.rect().contains(r)) << sprite.toStdString();
            }
        }
    }
}

TEST(ResourceFiles, NamedPicturesMasksAndPickerImages)
{
    // Paths are relative to the folder around the bundles, hence the bundle name in the last
    // entry. The list is kept by hand: a new picture is covered once its name is added.
    QStringList files = {"transparency.png", "transparency_small.png", "SparkleCell1.png", "greenButton.png",
                         "greenButtonActivated.png", "browser-back.png", "browser-forward.png",
                         "book_background_right.jpg", "book_background_left.jpg", "activity_sketchbook.png",
                         "activity_instagram.png", "button_stretch.png", "x-icon.png", "check-mark-icon.png",
                         "inkoraicon.png", "exit_full_screen.png", "button_add_black@2x.png", "document-icon.png",
                         "globe-icon.png", "letter-icon.png", "redo-icon.png", "undo-icon.png", "back-x-icon.png",
                         "change-background.png", "copy-icon.png", "trash-icon.png", "brush-icon.png", "fill-icon.png",
                         "eraser-icon.png", "Default.png", "Default-568h@2x.png", "Default-Portrait-667h@2x.png",
                         "Default-Landscape-667h@2x.png", "Default-Portrait-736h@3x.png",
                         "Default-Landscape-736h@3x.png", "Default-Portrait.png", "Default-Landscape.png",
                         "KRFR.bundle/images/Other/mask_circle.png"};
    for (const char* m : {"square-mask", "mask-diagonal-left-bottom", "mask-diagonal-right-bottom", "mask-diagonal-left-top",
                          "mask-diagonal-right-top", "mask-right", "mask-left", "mask-bottom", "mask-top", "2hearts",
                          "abstract-balls", "abstract-shape", "batman-logo", "batman", "brush-strokes", "brush-strokes2",
                          "butterfly", "circiles", "circle", "cloud", "easter-egg", "flower", "heart", "leaf", "moon",
                          "paint", "pattern3", "rabbit", "rays", "splash", "square-pattern", "square-pattern2", "star",
                          "waterdrops"}) {
        // A mask needs both a full picture and a thumbnail: "heart" stands for blend_heart.png and
        // blend_thumbnail_heart.png.
        files << QStringLiteral("blend_%1.png").arg(m) << QStringLiteral("blend_thumbnail_%1.png").arg(m);
    }
    for (const char* p : {"default/vmcolorpicker-addtofavorites.png", "default/vmcolorpicker-favorites.png",
                          "default/vmcolorpicker-hue.png", "default/vmcolorpicker-wheel.png", "default/vmcolorpicker-import.png",
                          "dark/vmcolorpicker-addtofavorites-dark.png", "dark/vmcolorpicker-favorites-dark.png",
                          "dark/vmcolorpicker-hue-v3-dark.png", "dark/vmcolorpicker-wheel-dark.png",
                          "dark/vmcolorpicker-import-dark.png", "light/vmcolorpicker-addtofavorites-light.png",
                          "light/vmcolorpicker-favorites-light.png", "light/vmcolorpicker-hue-v3-light.png",
                          "light/vmcolorpicker-wheel-light.png", "light/vmcolorpicker-import-light.png",
                          "common/vmcolorpicker-checkerboard.png", "common/vmcolorpicker-color-bar.png",
                          "common/vmcolorpicker-brightnessguide.png", "common/vmcolorpicker-colormap.png"})
        files << QStringLiteral("VMColorPicker.bundle/images/") + p;
    QStringList bad;
    for (const QString& f : files)
        expectReadable(resources() + "/" + f, bad);
    EXPECT_TRUE(bad.isEmpty()) << bad.join('\n').toStdString();
    // Masks act through their alpha: the heart is opaque in its middle, clear in a corner.
    const QImage heart(resources() + "/blend_heart.png");
    // The position must lie inside the picture, so the mask has to be at least 257 by 301 pixels.
    EXPECT_EQ(qAlpha(heart.pixel(256, 300)), 255);
    EXPECT_EQ(qAlpha(heart.pixel(4, 4)), 0);
    // The colour map shows hue across and saturation falling downwards.
    const QImage map(resources() + "/VMColorPicker.bundle/images/common/vmcolorpicker-colormap.png");
    // Hue runs from 0 to 1 and is -1 for greys, so this corner must be a real red, not white or
    // grey.
    EXPECT_NEAR(map.pixelColor(0, 0).hsvHueF(), 0.0, 0.01);
    // Samples just inside the upper and lower edges. In a linear fall over 256 rows, row 2 would
    // have a saturation of about 0.99 and row 253 about 0.01, which leaves room for rounding
    // within both limits.
    EXPECT_GT(map.pixelColor(128, 2).hsvSaturationF(), 0.95);
    EXPECT_LT(map.pixelColor(128, 253).hsvSaturationF(), 0.05);
}
