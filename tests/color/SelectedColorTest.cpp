/*
 * Checks a stored colour choice, made up of an optional colour, a position and a file name. The
 * constructor tidies what it is given, while the setters do not, so a path can still reach the
 * image lookup through setFileName(). The lookup itself therefore has to keep to the textures
 * folder.
 */
#include "TestSupport.h"

#include "base/SelectedColor.h"
#include "platform/foundation/Paths.h"
#include "platform/graphics/Image.h"
#include "base/DeviceHardware.h"
#include "base/FreeFunctions.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

using namespace inkora;
using platform::Color;

TEST(SelectedColor, InitialiserKeepsRGBAndGreyColoursAndTheBareFileName)
{
    const SelectedColor rgb(Color::rgb(0, 1, 0, 1), 5, QStringLiteral("/some/folder/tex.png"));
    ASSERT_TRUE(rgb.rgbColor());
    EXPECT_EQ(*rgb.rgbColor(), Color::rgb(0, 1, 0, 1));
    EXPECT_EQ(rgb.selectedIndex(), 5);
    EXPECT_EQ(rgb.fileName(), QStringLiteral("tex.png"));

    // A negative position is kept as it is, so range checks are left to whoever uses it.
    const SelectedColor grey(Color::white(0.5, 1), -2, QString());
    ASSERT_TRUE(grey.rgbColor());
    EXPECT_EQ(grey.selectedIndex(), -2);
    EXPECT_TRUE(grey.fileName().isNull());

    // A pattern is dropped because a choice holds only grey or RGB colours. The trailing slash is
    // ignored when the last part of the path is taken, so "a/b/" gives "b".
    const SelectedColor pattern(Color::pattern(platform::Image::fromQImage(QImage(2, 2, QImage::Format_ARGB32))), 0,
                                QStringLiteral("a/b/"));
    EXPECT_FALSE(pattern.rgbColor().has_value());
    EXPECT_EQ(pattern.fileName(), QStringLiteral("b"));

    // The setters assign as they are given (the settings reader relies on it).
    SelectedColor plain;
    EXPECT_FALSE(plain.rgbColor());
    EXPECT_EQ(plain.selectedIndex(), 0);
    plain.setFileName(QStringLiteral("x/y.png"));
    EXPECT_EQ(plain.fileName(), QStringLiteral("x/y.png"));
}

TEST(SelectedColor, ImageFromFileNameReadsOnlyFromTheTexturesFolder)
{
    const QString textures = TexturesDirectory();
    QImage img(3, 2, QImage::Format_ARGB32);
    img.fill(Qt::blue);
    ASSERT_TRUE(img.save(textures + QStringLiteral("/mine.png")));
    // A file beside the textures folder, to be reached by no name.
    ASSERT_TRUE(img.save(QDir(textures).absoluteFilePath(QStringLiteral("../outside.png"))));

    SelectedColor c;
    EXPECT_EQ(c.imageFromFileName(), nullptr);
    c.setFileName(QStringLiteral(""));
    EXPECT_EQ(c.imageFromFileName(), nullptr);
    c.setFileName(QStringLiteral("missing.png"));
    EXPECT_EQ(c.imageFromFileName(), nullptr);

    c.setFileName(QStringLiteral("mine.png"));
    auto image = c.imageFromFileName();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixelWidth(), 3);
    EXPECT_EQ(image->pixelHeight(), 2);
    auto resized = c.imageFromFileNameOfSize(QSizeF(6, 4));
    ASSERT_NE(resized, nullptr);
    EXPECT_EQ(resized->pixelWidth(), 6);

    // Set through the setter because the constructor would cut the name down to "outside.png". The
    // file does exist, so a null result means that the path was refused and not that nothing was
    // found.
    c.setFileName(QStringLiteral("../outside.png"));
    EXPECT_EQ(c.imageFromFileName(), nullptr);
    // Names the parent folder rather than a file.
    c.setFileName(QStringLiteral(".."));
    EXPECT_EQ(c.imageFromFileName(), nullptr);
}

TEST(SelectedColor, TexturesLieInTheAppGroupContainer)
{
    const QString container = platform::Paths::appGroupContainer(AppGroupName());
    EXPECT_EQ(TexturesDirectory(), platform::Paths::join(container, QStringLiteral("Textures")));
}
