// Image files: sniffing, PNG and JPEG through Qt, JPEG 2000 through OpenJPEG (checked
// against OpenJPEG's own command-line decoder).
#include "TestSupport.h"

#include "platform/foundation/Paths.h"
#include "platform/graphics/ImageIO.h"
#include "platform/graphics/JpegWriter.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cmath>

#include <sys/stat.h>

using namespace inkora::platform;

namespace {

// A picture with a gradient, a hard edge and translucent corner.
ImagePtr testPicture(int w, int h, bool translucent)
{
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int a = 255;
            if (translucent && x < w / 4 && y < h / 4)
                a = 60 + (x * 7 + y * 3) % 100;
            img.setPixel(x, y, qRgba(x * 255 / std::max(1, w - 1), y * 255 / std::max(1, h - 1), (x < w / 2) ? 40 : 220, a));
        }
    return Image::fromQImage(img);
}

QImage unpremultiplied(const Image& image)
{
    return image.qimage().convertToFormat(QImage::Format_ARGB32);
}

double psnr(const QImage& a, const QImage& b)
{
    double se = 0;
    long n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int d[3] = {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)};
            for (int v : d)
                se += v * v;
            n += 3;
        }
    if (se == 0)
        return 99;
    return 10 * std::log10(255.0 * 255.0 / (se / double(n)));
}

// A JPEG with an EXIF orientation tag (6: the stored picture is shown turned 90°
// clockwise).
QByteArray jpegWithOrientation(const QImage& img, int orientation)
{
    QByteArray jpeg;
    QBuffer buf(&jpeg);
    buf.open(QIODevice::WriteOnly);
    QImageWriter w(&buf, "jpeg");
    w.setQuality(95);
    w.write(img);
    QByteArray exif("Exif\0\0", 6);
    exif += QByteArray("II*\0\x08\0\0\0", 8);             // TIFF header, IFD at 8
    exif += QByteArray("\x01\0", 2);                        // one entry
    exif += QByteArray("\x12\x01\x03\0\x01\0\0\0", 8);     // orientation, SHORT, count 1
    exif += char(orientation);
    exif += QByteArray("\0\0\0", 3);
    exif += QByteArray("\0\0\0\0", 4);                      // no next IFD
    QByteArray app1("\xFF\xE1", 2);
    const int len = exif.size() + 2;
    app1 += char(len >> 8);
    app1 += char(len & 0xFF);
    app1 += exif;
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

} // namespace

TEST(ImageIO, FormatsAreRecognisedByTheirFirstBytes)
{
    struct Case {
        QByteArray bytes;
        ImageFormat format;
    };
    const Case cases[] = {
        {QByteArray("\x89PNG\r\n\x1A\n....", 12), ImageFormat::PNG},
        {QByteArray("\xFF\xD8\xFF\xE0", 4), ImageFormat::JPEG},
        {QByteArray("\x00\x00\x00\x0CjP  \r\n\x87\n", 12), ImageFormat::JPEG2000},
        {QByteArray("\xFF\x4F\xFF\x51", 4), ImageFormat::JPEG2000},
        {QByteArray("GIF89a"), ImageFormat::GIF},
        {QByteArray("RIFF\0\0\0\0WEBPVP8 ", 16), ImageFormat::WebP},
        {QByteArray("II*\0", 4), ImageFormat::TIFF},
        {QByteArray("<svg"), ImageFormat::Unknown},
        {QByteArray(), ImageFormat::Unknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImageIO::sniffFormat(c.bytes), c.format) << c.bytes.toHex().toStdString();
    // A PNG named like a JPEG is still a PNG; garbage is no image.
    const QByteArray png = ImageIO::pngData(*testPicture(5, 4, false));
    EXPECT_EQ(ImageIO::sniffFormat(png), ImageFormat::PNG);
    EXPECT_EQ(ImageIO::read(QByteArray("\x89PNG\r\n\x1A\ngarbage", 15)), nullptr);
    EXPECT_EQ(ImageIO::read(QByteArray("not an image")), nullptr);
}

TEST(ImageIO, PngRoundTripKeepsPixelsAndJpegHonoursQualityAndOrientation)
{
    auto picture = testPicture(17, 9, true);
    const QByteArray png = ImageIO::pngData(*picture);
    auto back = ImageIO::read(png, 2.0);
    ASSERT_TRUE(back);
    EXPECT_DOUBLE_EQ(back->scale(), 2.0);
    EXPECT_EQ(back->size(), QSizeF(8.5, 4.5));
    EXPECT_EQ(back->qimage(), picture->qimage());
    // The file is written upright: an oriented image is turned before encoding.
    auto turned = Image::create(picture->pixels(), 1.0, ImageOrientation::Right);
    auto upright = ImageIO::read(ImageIO::pngData(*turned));
    ASSERT_TRUE(upright);
    EXPECT_EQ(upright->pixelWidth(), 9);
    EXPECT_EQ(upright->pixelHeight(), 17);

    auto opaque = testPicture(64, 48, false);
    const QByteArray low = ImageJPEGRepresentation(*opaque, 0.1);
    const QByteArray high = ImageJPEGRepresentation(*opaque, 0.95);
    EXPECT_EQ(ImageIO::sniffFormat(low), ImageFormat::JPEG);
    EXPECT_LT(low.size(), high.size());
    auto decoded = ImageIO::read(high);
    ASSERT_TRUE(decoded);
    EXPECT_GT(psnr(unpremultiplied(*decoded), unpremultiplied(*opaque)), 30);

    // EXIF orientation is applied on import: 4 × 2 stored, 2 × 4 upright.
    QImage stored(32, 16, QImage::Format_RGB32);
    stored.fill(Qt::blue);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            stored.setPixel(x, y, qRgb(255, 0, 0));
    const QByteArray exif = jpegWithOrientation(stored, 6);
    auto oriented = ImageIO::read(exif);
    ASSERT_TRUE(oriented);
    EXPECT_EQ(oriented->pixelWidth(), 16);
    EXPECT_EQ(oriented->pixelHeight(), 32);
    EXPECT_EQ(oriented->orientation(), ImageOrientation::Up);
    EXPECT_EQ(ImageIO::pixelSize(exif), QSize(16, 32));
    // Turned clockwise: the stored top-left quadrant lands at the top-right.
    EXPECT_GT(qRed(oriented->qimage().pixel(12, 4)), 200);
    EXPECT_LT(qRed(oriented->qimage().pixel(4, 4)), 60);
    EXPECT_LT(qRed(oriented->qimage().pixel(12, 28)), 60);

    auto thumb = ImageIO::readThumbnail(high, 16);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->pixelWidth(), 16);
    EXPECT_EQ(thumb->pixelHeight(), 12);
}

// The largest difference of any colour channel between two pictures of one size.
int maxChannelDifference(const QImage& a, const QImage& b)
{
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
        }
    return worst;
}

TEST(ImageIO, JpegWriterFeedsEveryPixelLayoutLikeQtsConvertedRowsAndReportsFailures)
{
    // Odd sizes (partial blocks), translucent corners: each layout must give the
    // picture Qt's writer gives for the same pixels converted to RGB888.
    // (copies: the picture's own image shares the pixels the picture owns)
    const QImage source = testPicture(67, 45, true)->qimage().copy();
    const QImage opaqueSource = testPicture(67, 45, false)->qimage().copy();
    struct Case {
        const char* name;
        QImage image;
    };
    const Case cases[] = {
        {"premultiplied, translucent", source.convertToFormat(QImage::Format_ARGB32_Premultiplied)},
        {"premultiplied, opaque", opaqueSource.convertToFormat(QImage::Format_ARGB32_Premultiplied)},
        {"argb32", source.convertToFormat(QImage::Format_ARGB32)},
        {"rgb32", opaqueSource.convertToFormat(QImage::Format_RGB32)},
        {"rgb888", opaqueSource.convertToFormat(QImage::Format_RGB888)},
        {"rgba8888", source.convertToFormat(QImage::Format_RGBA8888)},
        {"rgb16 (converted)", opaqueSource.convertToFormat(QImage::Format_RGB16)},
        {"grayscale (converted)", opaqueSource.convertToFormat(QImage::Format_Grayscale8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray reference;
        QBuffer buf(&reference);
        buf.open(QIODevice::WriteOnly);
        QImageWriter w(&buf, "jpeg");
        w.setQuality(90);
        ASSERT_TRUE(w.write(c.image.convertToFormat(QImage::Format_RGB888)));
        QString error;
        const QByteArray ours = JpegWriter::encode(c.image, 90, &error);
        ASSERT_FALSE(ours.isEmpty()) << error.toStdString();
        const QImage a = QImage::fromData(ours, "JPEG"), b = QImage::fromData(reference, "JPEG");
        ASSERT_EQ(a.size(), c.image.size());
        EXPECT_NE(a.format(), QImage::Format_Grayscale8) << "always a colour file";
        EXPECT_LE(maxChannelDifference(a, b), 2);
        EXPECT_NEAR(double(ours.size()), double(reference.size()), reference.size() * 0.05);
    }

    // Quality, resolution and texts are written; the public call writes the upright picture.
    QImage dense = opaqueSource.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    dense.setDotsPerMeterX(11811); // 300 dpi
    dense.setDotsPerMeterY(5906);  // 150 dpi
    dense.setText(QStringLiteral("Software"), QStringLiteral("Inkora"));
    const QByteArray withInfo = JpegWriter::encode(dense, 90);
    const QImage info = QImage::fromData(withInfo, "JPEG");
    EXPECT_EQ(qRound(info.dotsPerMeterX() * 0.0254), 300);
    EXPECT_EQ(qRound(info.dotsPerMeterY() * 0.0254), 150);
    EXPECT_TRUE(withInfo.contains("Software: Inkora"));
    EXPECT_LT(JpegWriter::encode(dense, 10).size(), JpegWriter::encode(dense, 100).size());
    auto turned = Image::create(Image::fromQImage(dense)->pixels(), 1.0, ImageOrientation::Right);
    EXPECT_EQ(QImage::fromData(ImageIO::jpegData(*turned, 0.9), "JPEG").size(), QSize(45, 67));

    // What libjpeg refuses comes back empty with its reason, and nothing is left half made.
    QString error;
    EXPECT_TRUE(JpegWriter::encode(QImage(65536, 2, QImage::Format_RGB32), 90, &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(JpegWriter::encode(QImage(), 90, &error).isEmpty());
    EXPECT_TRUE(ImageIO::jpegData(*Image::fromQImage(QImage(65536, 2, QImage::Format_ARGB32_Premultiplied)), 0.9).isEmpty());
    // And the writer works again after a failure.
    EXPECT_FALSE(JpegWriter::encode(dense, 90).isEmpty());
}

TEST(ImageIO, Jpeg2000RoundTripDecodesWithOpenJpegsOwnTool)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("opj_decompress"));
    if (tool.isEmpty())
        GTEST_SKIP() << "opj_decompress (libopenjp2-tools) is not installed";
    auto picture = testPicture(40, 30, true);
    const QByteArray lossless = ImageIO::jpeg2000Data(*picture, 1.0);
    ASSERT_FALSE(lossless.isEmpty());
    EXPECT_EQ(ImageIO::sniffFormat(lossless), ImageFormat::JPEG2000);
    const QString dir = inkora::test::home();
    const QString jp2 = QDir(dir).filePath(QStringLiteral("picture.jp2"));
    const QString png = QDir(dir).filePath(QStringLiteral("picture.png"));
    ASSERT_TRUE(ImageIO::writeFile(jp2, lossless));
    QProcess p;
    p.start(tool, {QStringLiteral("-i"), jp2, QStringLiteral("-o"), png});
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    QImage decoded(png);
    ASSERT_FALSE(decoded.isNull());
    decoded = decoded.convertToFormat(QImage::Format_ARGB32);
    const QImage original = unpremultiplied(*picture);
    ASSERT_EQ(decoded.size(), original.size());
    // Lossless: every opaque pixel exactly; translucent ones up to the rounding of
    // premultiplied storage.
    int worst = 0;
    for (int y = 0; y < decoded.height(); ++y)
        for (int x = 0; x < decoded.width(); ++x) {
            const QRgb a = decoded.pixel(x, y), b = original.pixel(x, y);
            EXPECT_EQ(qAlpha(a), qAlpha(b));
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b))});
            if (qAlpha(b) == 255) {
                ASSERT_EQ(a, b) << x << "," << y;
            }
        }
    EXPECT_LE(worst, 3);
    // Our own decoder reads it back to the same premultiplied bytes.
    auto ours = ImageIO::read(lossless);
    ASSERT_TRUE(ours);
    EXPECT_EQ(ours->qimage(), picture->qimage());

    // Lossy: smaller as the quality falls, close at high quality.
    QImage noisy(128, 96, QImage::Format_RGB32);
    unsigned seed = 12345;
    for (int y = 0; y < noisy.height(); ++y)
        for (int x = 0; x < noisy.width(); ++x) {
            seed = seed * 1103515245u + 12345u;
            const int n = int((seed >> 16) % 41) - 20;
            noisy.setPixel(x, y, qRgb(std::clamp(x * 2 + n, 0, 255), std::clamp(y * 2 - n, 0, 255), 128 + n));
        }
    auto photo = Image::fromQImage(noisy);
    const QByteArray full = ImageIO::jpeg2000Data(*photo, 1.0);
    const QByteArray q9 = ImageIO::jpeg2000Data(*photo, 0.9);
    const QByteArray q5 = ImageIO::jpeg2000Data(*photo, 0.5);
    const QByteArray q1 = ImageIO::jpeg2000Data(*photo, 0.1);
    ASSERT_FALSE(q1.isEmpty());
    EXPECT_LT(q9.size(), full.size());
    EXPECT_LT(q5.size(), q9.size());
    EXPECT_LT(q1.size(), q5.size());
    auto back9 = ImageIO::read(q9);
    ASSERT_TRUE(back9);
    EXPECT_GT(psnr(unpremultiplied(*back9), unpremultiplied(*photo)), 30);
    EXPECT_EQ(ImageIO::read(q9.left(q9.size() / 3)), nullptr);
}

TEST(ImageIO, DamagedOrHugeJpeg2000IsRefusedWithoutCrashing)
{
    // A codestream header claiming 100000 × 100000 pixels and nothing after it.
    QByteArray huge("\xFF\x4F\xFF\x51\x00\x29\x00\x00", 8);
    auto be32 = [&](quint32 v) {
        for (int s = 24; s >= 0; s -= 8)
            huge += char((v >> s) & 0xFF);
    };
    be32(100000); be32(100000); be32(0); be32(0);
    be32(100000); be32(100000); be32(0); be32(0);
    huge += QByteArray("\x00\x01\x07\x01\x01", 5);
    EXPECT_EQ(ImageIO::read(huge), nullptr);

    // Every prefix and some flipped bytes of a real file.
    auto picture = testPicture(20, 12, true);
    const QByteArray good = ImageIO::jpeg2000Data(*picture, 0.8);
    ASSERT_FALSE(good.isEmpty());
    for (int n = 0; n < good.size(); n += 7)
        (void)ImageIO::read(good.left(n)); // must not crash
    unsigned seed = 7;
    for (int i = 0; i < 40; ++i) {
        QByteArray bad = good;
        for (int k = 0; k < 4; ++k) {
            seed = seed * 1103515245u + 12345u;
            const int at = 12 + int((seed >> 8) % unsigned(bad.size() - 12));
            bad[at] = char(bad[at] ^ char(1 + (seed >> 20) % 255));
        }
        auto img = ImageIO::read(bad);
        if (img) {
            EXPECT_GT(img->pixelWidth(), 0);
        }
    }
}

// A header claiming more pixels than a picture may have is refused before the
// pixels are allocated (the GIFs here, found by fuzzing, claim 14406 × 14648),
// whole or as a thumbnail; a path that is no regular file is never opened (a named
// pipe would block the reader until someone writes to it).
TEST(ImageIO, HugeHeadersAndFilesThatAreNotRegularAreRefused)
{
    // The second claims it only in its logical screen, which the decoder fills.
    for (const char* name : {"huge-gif-header", "huge-gif-screen"}) {
        SCOPED_TRACE(name);
        QFile fixture(QStringLiteral(INKORA_SOURCE_DIR "/fuzz/corpus/image_decode/") + QLatin1String(name));
        ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
        const QByteArray gif = fixture.readAll();
        EXPECT_EQ(ImageIO::sniffFormat(gif), ImageFormat::GIF);
        EXPECT_EQ(ImageIO::read(gif), nullptr);
        EXPECT_EQ(ImageIO::readThumbnail(gif, 256), nullptr);
    }

    const QString dir = QDir(inkora::test::home()).filePath(QStringLiteral("not-regular"));
    QDir().mkpath(dir);
    const QString pipe = QDir(dir).filePath(QStringLiteral("pipe.png"));
    QFile::remove(pipe);
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    EXPECT_FALSE(Paths::isRegularFile(pipe));
    EXPECT_FALSE(Paths::isRegularFile(dir));
    EXPECT_FALSE(Paths::isRegularFile(QDir(dir).filePath(QStringLiteral("missing.png"))));
    EXPECT_EQ(ImageIO::readFile(pipe), nullptr); // returns at once instead of waiting for a writer
    EXPECT_EQ(ImageIO::readFile(dir), nullptr);
    const QString good = QDir(dir).filePath(QStringLiteral("good.png"));
    ASSERT_TRUE(ImageIO::writeFile(good, ImageIO::pngData(*testPicture(4, 3, false))));
    EXPECT_TRUE(Paths::isRegularFile(good));
    EXPECT_NE(ImageIO::readFile(good), nullptr);
}
