/*
 * Stores encoded images in the pasteboard file of the app group's container and reads them back,
 * first intact and then with damaged bytes. The file's path follows from the process-wide group
 * name, so that name has to be set before the path is asked for. Items come back as raw bytes,
 * while images holds only those that decode.
 */
#include "TestSupport.h"

#include "platform/foundation/AppGroup.h"
#include "platform/foundation/Paths.h"
#include "platform/media/PrivatePasteboard.h"

#include <QBuffer>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

using namespace inkora;

namespace {

QByteArray pngBytes(QSize size, QColor color)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return bytes;
}

} // namespace

TEST(PrivatePasteboard, ItemsLiveInTheGroupsContainerAndComeBackInOrder)
{
    // The group name is shared by the whole process, so it is put back at the end for the tests
    // that follow.
    const QString before = platform::AppGroup::name();
    platform::AppGroup::setName(QStringLiteral("group.test.pasteboard"));
    const QString container = platform::Paths::appGroupContainer(QStringLiteral("group.test.pasteboard"));
    EXPECT_TRUE(PrivatePasteboard::filePath().startsWith(container)) << PrivatePasteboard::filePath().toStdString();
    EXPECT_TRUE(PrivatePasteboard::filePath().endsWith(QStringLiteral("Pasteboards/private.pasteboard")));

    QFile::remove(PrivatePasteboard::filePath());
    EXPECT_TRUE(PrivatePasteboard::items().isEmpty());
    EXPECT_FALSE(QFile::exists(PrivatePasteboard::filePath())); // reading never creates it
    // The two images differ in size, so the sizes checked below prove the order as well as the
    // content.
    ASSERT_TRUE(PrivatePasteboard::setItems({pngBytes({3, 2}, Qt::red), pngBytes({5, 4}, Qt::blue)}));
    const auto images = PrivatePasteboard::images();
    ASSERT_EQ(images.size(), 2);
    EXPECT_EQ(images[0]->uprightQImage().size(), QSize(3, 2));
    EXPECT_EQ(images[1]->uprightQImage().size(), QSize(5, 4));
    QFile::remove(PrivatePasteboard::filePath());
    platform::AppGroup::setName(before);
}

TEST(PrivatePasteboard, RefusesDamagedContent)
{
    ASSERT_TRUE(PrivatePasteboard::setItems({"abc", pngBytes({4, 4}, Qt::red)}));
    EXPECT_EQ(PrivatePasteboard::items().size(), 2);
    EXPECT_EQ(PrivatePasteboard::images().size(), 1); // "abc" is no image
    // A length running past the end, and a wrong header.
    QFile f(PrivatePasteboard::filePath());
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    // "abc" had length 3. With byte 15 the low byte, the two changed bytes make it at least
    // 0x7f7f, or 32639, far more than the file holds.
    bytes[15] = char(0x7f); // first item's length, low byte
    bytes[14] = char(0x7f);
    // Reading left the position at the end, where a write would append and leave the damaged
    // length out of effect.
    f.seek(0);
    f.write(bytes);
    f.close();
    // The intact second item is not salvaged: one bad length empties the whole result.
    EXPECT_TRUE(PrivatePasteboard::items().isEmpty());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("NOTAPBRD\0\0\0\1");
    f.close();
    EXPECT_TRUE(PrivatePasteboard::items().isEmpty());
}
