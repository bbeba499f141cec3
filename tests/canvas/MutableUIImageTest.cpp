/*
 * Checks a bitmap of four bytes a pixel down to its single bytes: ownership, copying, masking,
 * blurring, flood fill and export. The usual pattern is to fill memory with the helpers below, run
 * one operation and compare with a snapshot. The helpers count rows in memory order, while the
 * bitmap's own rectangles count from the last row as long as invertY is on, which is the default;
 * a rectangle then starts at memory row height − y − its height. The worker count, the prepared
 * disc and the flood fill engine are shared by the whole process, so tests that depend on one set
 * it first.
 */
#include "TestSupport.h"

#include "base/MutableUIImage.h"
#include "base/MutableUIImageInternal.h"
#include "platform/device/DeviceProfile.h"
#include "platform/graphics/GraphicsContext.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>

#include <array>
#include <cstring>
#include <random>
#include <vector>

using namespace inkora;
using inkora::platform::DeviceProfile;
using inkora::platform::ImageOrientation;

namespace {

using Pixel = std::array<std::uint8_t, 4>;

// Reads a pixel by memory row, whatever invertY says, and without a range check. In a bitmap 7
// wide, column 2 of row 1 starts at byte (7 + 2) × 4 = 36. The bytes come in the order blue,
// green, red, alpha.
Pixel at(const MutableUIImage& img, int x, int memoryRow)
{
    const std::uint8_t* p = img.rawData() + (std::size_t(memoryRow) * img.width() + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

void put(MutableUIImage& img, int x, int memoryRow, Pixel v)
{
    std::memcpy(img.rawData() + (std::size_t(memoryRow) * img.width() + x) * 4, v.data(), 4);
}

// Every pixel a different, recognisable value: (x, row, x ^ row, 255).
void fillPattern(MutableUIImage& img)
{
    // Values are cut to a byte, so the pattern stays unique only up to 256 columns and rows. With
    // alpha 255 no colour byte exceeds its alpha, which keeps the pixels valid as premultiplied
    // ones.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            put(img, x, y, {std::uint8_t(x), std::uint8_t(y), std::uint8_t(x ^ y), 255});
}

// A fixed seed gives the same bytes on every run, so a test can refill a bitmap and still use an
// expectation computed earlier. The colours may exceed their alpha, which doesn't matter to
// operations that treat the channels separately.
void fillRandom(MutableUIImage& img, unsigned seed)
{
    std::mt19937 rng(seed);
    for (std::uint32_t i = 0; i < img.length(); ++i)
        img.rawData()[i] = std::uint8_t(rng());
}

// A copy, so it keeps the old bytes while the bitmap is changed in place.
std::vector<std::uint8_t> bytesOf(const MutableUIImage& img)
{
    return std::vector<std::uint8_t>(img.rawData(), img.rawData() + img.length());
}

// Changes the core count and leaves the rest of the current profile as it is. The setting stays in
// force after the test, so a test that needs a certain count has to set it itself.
void useCores(unsigned cores)
{
    DeviceProfile p = DeviceProfile::current();
    p.cores = cores;
    DeviceProfile::setCurrent(p);
}

} // namespace

// --- creating, ownership, views ---

TEST(MutableUIImage, NewBitmapIsZeroedWithTheStandardLayout)
{
    auto img = MutableUIImage::create(7, 5);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width(), 7);
    EXPECT_EQ(img->height(), 5);
    EXPECT_EQ(img->length(), 7u * 5u * 4u);
    // 7 × 4 with no padding at the end of a row. The pixel helpers rely on this when they compute
    // offsets from the width alone.
    EXPECT_EQ(img->bytesPerRow(), 28u);
    EXPECT_EQ(img->bytesPerPixel(), 4u);
    EXPECT_EQ(img->bitsPerComponent(), 8u);
    EXPECT_EQ(img->bitsPerPixel(), 32u);
    EXPECT_EQ(img->bitmapInfo(), 8194u);
    EXPECT_TRUE(img->invertY());
    EXPECT_EQ(img->scale(), 1.0);
    EXPECT_EQ(img->size(), QSizeF(7, 5));
    auto b = bytesOf(*img);
    EXPECT_TRUE(std::all_of(b.begin(), b.end(), [](auto v) { return v == 0; }));
    EXPECT_TRUE(img->hasNonOpaquePixel());
    // The cached answer has to agree with a fresh scan both here, on zeroed bytes, and after
    // clearing with white.
    EXPECT_TRUE(img->hasNonOpaquePixelCached());
    EXPECT_FALSE(img->hasNonTransparentPixel());

    img->clearWithWhite();
    b = bytesOf(*img);
    EXPECT_TRUE(std::all_of(b.begin(), b.end(), [](auto v) { return v == 255; }));
    EXPECT_FALSE(img->hasNonOpaquePixel());
    EXPECT_FALSE(img->hasNonOpaquePixelCached());
    EXPECT_TRUE(img->hasNonTransparentPixel());

    img->clear();
    EXPECT_FALSE(img->hasNonTransparentPixel());
}

TEST(MutableUIImage, NoBitmapBelowOnePixel)
{
    // Zero and negative sides are covered separately, and two negative-free zero sides together,
    // so a check of the product alone would not be enough to explain the table.
    const std::pair<int, int> sizes[] = {{0, 5}, {5, 0}, {-1, 3}, {3, -7}, {0, 0}};
    for (auto [w, h] : sizes) {
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        EXPECT_FALSE(MutableUIImage::create(w, h));
        EXPECT_FALSE(MutableUIImage::create(w, h, QByteArray(64, 'x')));
        std::uint8_t bytes[64] = {};
        EXPECT_FALSE(MutableUIImage::createWithBytesNoCopy(w, h, bytes));
    }
    // A byte block too short for the size is refused rather than read past its end.
    EXPECT_FALSE(MutableUIImage::create(4, 4, QByteArray(63, 'x')));
    // The block is judged by the length passed with it: 16 bytes against the 4 × 4 × 4 = 64 that
    // the size needs.
    std::shared_ptr<std::uint8_t[]> block(new std::uint8_t[16]());
    EXPECT_FALSE(MutableUIImage::create(4, 4, block, 16));
}

TEST(MutableUIImage, BitmapInfoLayouts)
{
    struct Case {
        std::uint32_t info;
        int bytes, bitsPerComponent, bitsPerPixel;
    };
    const Case cases[] = {
        {8194, 4, 8, 32},          {0, 4, 8, 32},           {0x1000, 2, 5, 16},      {0x1000 | 0x2000, 2, 5, 16},
        {0x1000 | 1, 2, 4, 16},    {0x1000 | 4, 2, 4, 16},  {0x1000 | 5, 2, 5, 16},  {0x4000 | 0x2000, 4, 8, 32},
        {0x1000 | 0x2000 | 3, 2, 4, 16},
    };
    // In this table the values containing 0x1000 give two bytes a pixel. Among them a low part of
    // 1, 3 or 4 gives 4 bits a component, and 0 or 5 gives 5.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.info);
        const BitmapLayout l = BitmapLayout::forBitmapInfo(c.info);
        EXPECT_EQ(l.bytesPerPixel, c.bytes);
        EXPECT_EQ(l.bitsPerComponent, c.bitsPerComponent);
        EXPECT_EQ(l.bitsPerPixel, c.bitsPerPixel);
    }
}

TEST(MutableUIImage, BorrowedBytesAreUsedInPlaceAndNeverFreed)
{
    // 48 bytes for 4 × 3 pixels, with 8 more in front. The bitmap starts behind those 8, so a
    // write before its region would show in them.
    std::vector<std::uint8_t> mapping(4 * 3 * 4 + 8, 0xAB);
    int released = 0;
    {
        // The callback counts releases. It has to run once, when the last bitmap using the bytes
        // goes away.
        auto img = MutableUIImage::createWithBytesNoCopy(4, 3, mapping.data() + 8, [&] { ++released; });
        ASSERT_TRUE(img);
        EXPECT_EQ(img->rawData(), mapping.data() + 8);
        EXPECT_EQ(at(*img, 0, 0), (Pixel{0xAB, 0xAB, 0xAB, 0xAB}));

        // Drawing through the context lands in the borrowed memory: user y = 0 is the
        // last memory row.
        auto& c = img->getContext();
        c.setRGBFillColor(1, 0, 0, 1);
        c.fillRect(QRectF(0, 0, 1, 1));
        // Drawing may still be pending in the context, so it is flushed before the raw bytes are
        // read. The pixel lies at 8 + 2 × 16 = 40: the blue byte there is 0, red and alpha are
        // 255.
        c.flush();
        EXPECT_EQ(mapping[8 + 2 * 16 + 0], 0);
        EXPECT_EQ(mapping[8 + 2 * 16 + 2], 255);
        EXPECT_EQ(mapping[8 + 2 * 16 + 3], 255);

        auto copy = img->shallowCopy();
        img.reset();
        EXPECT_EQ(released, 0); // the shallow copy still uses the bytes
        EXPECT_EQ(copy->rawData(), mapping.data() + 8);
    }
    // The copy went away at the end of the block above, and two owners still led to a single
    // release.
    EXPECT_EQ(released, 1);
    EXPECT_EQ(mapping[0], 0xAB); // nothing before the region was touched
}

TEST(MutableUIImage, ByteArrayAndSharedBlockHoldTheirBytes)
{
    QByteArray data(2 * 2 * 4, '\0');
    data[0] = char(9);
    auto img = MutableUIImage::create(2, 2, data, 8194, ImageOrientation::Down);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->rawData()[0], 9);
    EXPECT_EQ(img->orientation(), ImageOrientation::Down);
    data.clear(); // the bitmap keeps its own reference
    EXPECT_EQ(img->rawData()[0], 9);

    std::shared_ptr<std::uint8_t[]> block(new std::uint8_t[16]());
    auto shared = MutableUIImage::create(2, 2, block, 16);
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->rawData(), block.get());
    // The write shows in `block` itself, so the bitmap uses the shared memory in place instead of
    // copying it.
    shared->clearWithWhite();
    EXPECT_EQ(block[5], 255);

    // No block: new zeroed bytes.
    auto fresh = MutableUIImage::create(2, 2, std::shared_ptr<std::uint8_t[]>(), 0);
    // A null block is a request for new memory, so its length of 0 is not refused as too short.
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(fresh->hasNonTransparentPixel());
}

TEST(MutableUIImage, ShallowCopySharesBytesAndContextWithANewImageView)
{
    auto img = MutableUIImage::create(3, 3);
    img->setInvertY(false);
    img->setHasNonOpaquePixelCached(true);
    auto copy = img->shallowCopy();
    EXPECT_EQ(copy->rawData(), img->rawData());
    // The context is shared as well as the bytes, so drawing through the copy reaches the original
    // without any synchronising step.
    EXPECT_EQ(&copy->getContext(), &img->getContext());
    EXPECT_FALSE(copy->invertY());
    EXPECT_NE(copy.get(), img.get());

    // Blue at full strength is stored as 255, 0, 0, 255, because blue is the first byte of a
    // pixel.
    copy->getContext().setRGBFillColor(0, 0, 1, 1);
    copy->getContext().fillRect(QRectF(0, 0, 3, 3));
    copy->getContext().flush();
    EXPECT_EQ(at(*img, 1, 1), (Pixel{255, 0, 0, 255}));
    // The image view shows the current bytes without a copy.
    EXPECT_EQ(img->qimage().pixel(2, 2), qRgba(0, 0, 255, 255));
    // constBits() doesn't detach the image, so equal pointers prove that the view wraps the
    // bitmap's own memory.
    EXPECT_EQ(img->qimage().constBits(), img->rawData());
}

TEST(MutableUIImage, SetRawDataAndImageData)
{
    auto img = MutableUIImage::create(2, 2);
    std::uint8_t src[16];
    for (int i = 0; i < 16; ++i)
        src[i] = std::uint8_t(i * 10);
    img->setRawData(src);
    EXPECT_EQ(bytesOf(*img), std::vector<std::uint8_t>(src, src + 16));
    // Source and target are the same address here, and the contents have to survive that.
    img->setRawData(img->rawData()); // its own bytes: nothing to do
    EXPECT_EQ(bytesOf(*img), std::vector<std::uint8_t>(src, src + 16));

    // createWithImage holds the image's pixels and keeps its orientation; a
    // down-mirrored image is drawn flipped vertically.
    auto rows = MutableUIImage::create(2, 3);
    fillPattern(*rows);
    // The source image has a scale of 2 and a turned orientation. The orientation is carried over
    // without moving a byte, while the scale starts again at 1.
    auto plain = MutableUIImage::createWithImage(*platform::Image::create(rows->pixels(), 2.0, ImageOrientation::Left));
    ASSERT_TRUE(plain);
    EXPECT_NE(plain->rawData(), rows->rawData());
    EXPECT_EQ(bytesOf(*plain), bytesOf(*rows));
    EXPECT_EQ(plain->orientation(), ImageOrientation::Left);
    EXPECT_EQ(plain->scale(), 1.0);
    EXPECT_TRUE(plain->invertY());

    auto mirrored =
        MutableUIImage::createWithImage(*platform::Image::create(rows->pixels(), 1.0, ImageOrientation::DownMirrored));
    ASSERT_TRUE(mirrored);
    // Row y has to come from row 2 − y, so the middle one of the three rows stays where it is.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(at(*mirrored, x, y), at(*rows, x, 2 - y));
}

// --- pixel access ---

TEST(MutableUIImage, PixelLookupClampsAndHonoursInvertY)
{
    auto img = MutableUIImage::create(5, 4);
    const auto* base = img->rawData();
    struct Case {
        bool invertY;
        int x, y;
        int column, memoryRow;
    };
    // Clamping comes before the flip: with invertY, y = 40 becomes 3 and then memory row 4 − 1 − 3
    // = 0, while y = −100 becomes 0 and then row 3. For (2, 1) the row is 2, so the offset is (2 ×
    // 5 + 2) × 4 = 48.
    const Case cases[] = {
        {false, -5, -5, 0, 0}, {false, 2, 1, 2, 1},   {false, 99, 99, 4, 3}, {false, 4, -1, 4, 0},
        {true, 0, 0, 0, 3},    {true, -5, -5, 0, 3},  {true, 2, 1, 2, 2},    {true, 3, 3, 3, 0},
        {true, 7, 40, 4, 0},   {true, 1, -100, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.invertY << " (" << c.x << ", " << c.y << ")");
        img->setInvertY(c.invertY);
        EXPECT_EQ(img->getPixelAt(c.x, c.y) - base, (c.memoryRow * 5 + c.column) * 4);
    }

    // Linear index: the same column, mirrored row under invertY.
    img->setInvertY(false);
    EXPECT_EQ(img->getPixelAtIndex(7) - base, 7 * 4);
    // Index 7 in a bitmap 5 wide is column 2 of row 1. Flipped, row 1 of 4 becomes memory row 2,
    // while the column stays.
    img->setInvertY(true);
    EXPECT_EQ(img->getPixelAtIndex(0) - base, 15 * 4);
    EXPECT_EQ(img->getPixelAtIndex(7) - base, (2 * 5 + 2) * 4);
    EXPECT_EQ(img->getPixelAtIndex(19) - base, 4 * 4);
    // Outside indexes stay inside the bitmap.
    EXPECT_EQ(img->getPixelAtIndex(-3), img->getPixelAtIndex(0));
    EXPECT_EQ(img->getPixelAtIndex(1000), img->getPixelAtIndex(19));
}

// --- clamping and splitting ---

TEST(MutableUIImage, RectangleClamping)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // An empty `out` means that the rectangle is rejected and the caller has nothing to work on.
    struct Case {
        QRectF in;
        std::optional<QRect> out;
    };
    // Against a 100 × 50 bitmap.
    const Case cases[] = {
        {QRectF(10, 10, 20, 20), QRect(10, 10, 20, 20)},
        {QRectF(-5, -3, 20, 20), QRect(0, 0, 20, 20)},
        {QRectF(96, 0, 10, 10), QRect(90, 0, 10, 10)},       // moved back inside, not cut
        {QRectF(0, 45, 10, 10), QRect(0, 40, 10, 10)},
        {QRectF(1.7, 2.9, 10.9, 3.2), QRect(1, 2, 10, 3)},   // truncated
        {QRectF(0, 0, 150, 20), QRect(0, 0, 100, 20)},       // wider than the bitmap
        {QRectF(-10, -10, 300, 300), QRect(0, 0, 100, 50)},
        {QRectF(5, 5, 0, 10), std::nullopt},
        {QRectF(5, 5, 10, -1), std::nullopt},
        {QRectF(5, 5, 0.5, 10), std::nullopt},
        {QRectF(nan, 0, 10, 10), std::nullopt},
        {QRectF(0, 0, inf, 10), std::nullopt},
        {QRectF(0, 0, 10, 3e9), QRect(0, 0, 10, 50)},
    };
    // A rectangle is shifted before it is shortened: x = 96 with width 10 would end at 106, so it
    // moves to 90 and keeps its width. Fractions are cut off first, which leaves a width of 0.5 as
    // 0 and gets it rejected. A height of 3e9 is beyond int and still has to come out as 50.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in.x() << ", " << c.in.y() << ", " << c.in.width() << ", "
                                        << c.in.height());
        EXPECT_EQ(MutableUIImage::clampRect(c.in, 100, 50), c.out);
    }
}

TEST(MutableUIImage, RowsAreSplitOverAtMostEightWorkers)
{
    using Parts = std::vector<std::pair<int, int>>;
    // Parts are {first row, count}. Ten rows over four workers give 10 ÷ 4 = 2 rows each, and the
    // last part also takes the remainder, so it has 4. With fewer rows than workers there is one
    // part per row, which keeps empty parts out.
    EXPECT_EQ(MutableUIImage::splitRows(1, 4), (Parts{{0, 1}}));
    EXPECT_EQ(MutableUIImage::splitRows(10, 4), (Parts{{0, 2}, {2, 2}, {4, 2}, {6, 4}}));
    EXPECT_EQ(MutableUIImage::splitRows(10, 1), (Parts{{0, 10}}));
    EXPECT_EQ(MutableUIImage::splitRows(3, 8), (Parts{{0, 1}, {1, 1}, {2, 1}}));
    EXPECT_EQ(MutableUIImage::splitRows(17, 8).back(), (std::pair<int, int>{14, 3}));
    EXPECT_TRUE(MutableUIImage::splitRows(0, 8).empty());

    // A reported core count of 0 still gives one worker, and counts above 8 are capped.
    const std::pair<unsigned, int> cores[] = {{0, 1}, {1, 1}, {4, 4}, {8, 8}, {9, 8}, {300, 8}};
    for (auto [reported, workers] : cores) {
        useCores(reported);
        EXPECT_EQ(MutableUIImage::workerCount(), workers) << reported;
    }
}

// --- plain copy ---

TEST(MutableUIImage, CopyMovesARectangleStickingOutBackInside)
{
    const int W = 30;
    auto src = MutableUIImage::create(W, 20);
    auto dst = MutableUIImage::create(40, 40);
    // With invertY off, y is the memory row, so the expectation below needs no conversion. Both
    // bitmaps must have the same setting, or the copy does nothing.
    src->setInvertY(false);
    dst->setInvertY(false);
    fillPattern(*src);
    // The source would span columns 26 to 35 of 30, so it moves left to start at column 20, which
    // is W − 10. The target stays where it was asked for.
    src->copyRect(QRectF(W - 4, 3, 10, 10), *dst, QRectF(0, 0, 10, 10));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ(at(*dst, x, y), at(*src, W - 10 + x, 3 + y)) << x << ", " << y;
    // The first column to the right of the target, which must still be zero.
    EXPECT_EQ(at(*dst, 10, 0), (Pixel{0, 0, 0, 0}));
}

TEST(MutableUIImage, CopyUnderInvertYFlipsBothRectangles)
{
    auto src = MutableUIImage::create(8, 6);
    auto dst = MutableUIImage::create(10, 9);
    fillPattern(*src);
    // invertY rectangle (1, 0, 3, 2) is memory rows 4 … 5; target (2, 1, 3, 2) is rows 6 … 7.
    src->copyRect(QRectF(1, 0, 3, 2), *dst, QRectF(2, 1, 3, 2));
    // Row k of the source rectangle lands in row k of the target: the flip places the rectangles
    // and does not turn the rows inside them over.
    for (int k = 0; k < 2; ++k)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(at(*dst, 2 + x, 6 + k), at(*src, 1 + x, 4 + k));
    // The rows directly above and below the target, to catch a copy that is shifted or one row too
    // high.
    EXPECT_EQ(at(*dst, 2, 5), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(at(*dst, 2, 8), (Pixel{0, 0, 0, 0}));
}

TEST(MutableUIImage, CopiesThatDoNothing)
{
    auto src = MutableUIImage::create(16, 16);
    auto dst = MutableUIImage::create(16, 16);
    auto mask = MutableUIImage::create(4, 4);
    fillPattern(*src);
    // An opaque mask lets everything through and the pattern has full alpha, so a masked copy that
    // ran would change the target. Unchanged bytes therefore mean that the copy was refused.
    mask->clearWithWhite();
    const auto untouched = bytesOf(*dst);

    struct Case {
        const char* what;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"invertY differs", [&] { dst->setInvertY(false); src->copyRect(QRectF(0, 0, 4, 4), *dst, QRectF(0, 0, 4, 4)); }},
        {"masked, invertY differs",
         [&] { dst->setInvertY(false); src->copyRect(QRectF(0, 0, 4, 4), *dst, QRectF(0, 0, 4, 4), *mask); }},
        {"mask invertY differs",
         [&] { mask->setInvertY(false); src->copyRect(QRectF(0, 0, 4, 4), *dst, QRectF(0, 0, 4, 4), *mask); }},
        {"sizes differ", [&] { src->copyRect(QRectF(0, 0, 4, 4), *dst, QRectF(0, 0, 5, 4)); }},
        {"rejected rectangle", [&] { src->copyRect(QRectF(0, 0, 0, 4), *dst, QRectF(0, 0, 0, 4)); }},
        {"mask wider", [&] { src->copyRect(QRectF(0, 0, 3, 4), *dst, QRectF(0, 0, 3, 4), *mask); }},
        {"mask higher", [&] { src->copyRect(QRectF(0, 0, 4, 5), *dst, QRectF(0, 0, 4, 5), *mask); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Some cases switch invertY off and leave it so. Both flags are set again here, or a later
        // case would be refused for that reason instead of its own.
        dst->setInvertY(true);
        mask->setInvertY(true);
        c.run();
        EXPECT_EQ(bytesOf(*dst), untouched);
    }
}

TEST(MutableUIImage, CopyGivesTheSameBytesWithAnyWorkerCount)
{
    // Large enough that both copies are split into bands with eight cores.
    auto src = MutableUIImage::create(700, 460);
    // The mask has to be exactly as large as the copied rectangle. With 401 rows, eight workers
    // get 50 each and the last gets 51, so uneven bands are covered.
    auto mask = MutableUIImage::create(600, 401);
    fillRandom(*src, 7);
    fillRandom(*mask, 8);
    std::vector<std::uint8_t> plain[2], masked[2];
    const unsigned cores[] = {1, 8};
    for (int i = 0; i < 2; ++i) {
        useCores(cores[i]);
        auto d1 = MutableUIImage::create(650, 450);
        // Both rectangles lie fully inside their bitmaps, so no clamping takes part in the
        // comparison.
        src->copyRect(QRectF(60, 40, 600, 401), *d1, QRectF(10, 20, 600, 401));
        plain[i] = bytesOf(*d1);
        auto d2 = MutableUIImage::create(650, 450);
        src->copyRect(QRectF(60, 40, 600, 401), *d2, QRectF(10, 20, 600, 401), *mask);
        masked[i] = bytesOf(*d2);
    }
    EXPECT_EQ(plain[0], plain[1]);
    EXPECT_EQ(masked[0], masked[1]);
    // Shows that the mask really had an effect; otherwise the masked comparison would only repeat
    // the plain one.
    EXPECT_NE(plain[0], masked[0]);
}

TEST(MutableUIImage, CopyWithinOneBitmapOverlapping)
{
    // Copying a rectangle onto an overlapping place of the same bitmap reads every
    // source row before it is overwritten.
    for (int dy : {-3, 3}) {
        SCOPED_TRACE(dy);
        // Eight cores are reported so that a split into bands, if the copy makes one, also has to
        // respect the overlap.
        useCores(8);
        auto img = MutableUIImage::create(40, 40);
        img->setInvertY(false);
        fillPattern(*img);
        // The expected pixels must come from this snapshot, since the copy overwrites part of its
        // own source. A shift of 3 down would read overwritten rows if copied from the top, and a
        // shift of 3 up if copied from the bottom.
        std::vector<std::uint8_t> original = bytesOf(*img);
        img->copyRect(QRectF(5, 10, 20, 20), *img, QRectF(7, 10 + dy, 20, 20));
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) {
                const std::uint8_t* o = original.data() + ((10 + y) * 40 + 5 + x) * 4;
                ASSERT_EQ(at(*img, 7 + x, 10 + dy + y), (Pixel{o[0], o[1], o[2], o[3]})) << x << ", " << y;
            }
    }
}

// --- masked copy ---

TEST(MutableUIImage, MaskedCopyPixelRule)
{
    // The result takes the mask's alpha in place of the source's. Colour is first divided by the
    // source alpha and then multiplied by the mask's: 64 at alpha 128 gives (64 × 255 + 64) ÷ 128
    // = 128, which at mask alpha 255 stays 128. For 100 at alpha 200 it is 128 again, and at mask
    // alpha 100 that becomes (128 × 100 + 127) ÷ 255 = 50.
    struct Case {
        Pixel source;
        std::uint8_t maskAlpha;
        Pixel result;
    };
    const Case cases[] = {
        {{64, 32, 128, 128}, 255, {128, 64, 255, 255}},
        {{64, 32, 128, 128}, 128, {64, 32, 128, 128}}, // a = m: unchanged
        {{64, 32, 128, 128}, 0, {0, 0, 0, 0}},
        {{64, 32, 128, 0}, 200, {0, 0, 0, 0}},          // a = 0
        {{100, 50, 200, 200}, 100, {50, 25, 100, 100}}, // straight (128, 64, 255) at alpha 100
        {{10, 20, 30, 255}, 51, {2, 4, 6, 51}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.source[0]) << "," << int(c.source[3]) << " m " << int(c.maskAlpha));
        auto src = MutableUIImage::create(1, 1);
        auto dst = MutableUIImage::create(1, 1);
        auto mask = MutableUIImage::create(1, 1);
        put(*src, 0, 0, c.source);
        put(*dst, 0, 0, {1, 2, 3, 4}); // replaced, never blended
        // The colour bytes of the mask are set to 9 to show that they play no part.
        put(*mask, 0, 0, {9, 9, 9, c.maskAlpha});
        src->copyRect(QRectF(0, 0, 1, 1), *dst, QRectF(0, 0, 1, 1), *mask);
        EXPECT_EQ(at(*dst, 0, 0), c.result);
    }
}

TEST(MutableUIImage, MaskRowsFollowTheRectangleInMemoryOrder)
{
    auto src = MutableUIImage::create(4, 6);
    auto dst = MutableUIImage::create(4, 6);
    auto mask = MutableUIImage::create(2, 2);
    src->clearWithWhite();
    // Mask memory row 0 lets through, row 1 blocks.
    put(*mask, 0, 0, {0, 0, 0, 255});
    // Mask row 1 stays at the zero bytes of a new bitmap, which is what blocks it.
    put(*mask, 1, 0, {0, 0, 0, 255});
    // invertY rectangle (1, 0, 2, 2) is memory rows 4 … 5: row 4 gets mask row 0.
    src->copyRect(QRectF(1, 0, 2, 2), *dst, QRectF(1, 0, 2, 2), *mask);
    EXPECT_EQ(at(*dst, 1, 4), (Pixel{255, 255, 255, 255}));
    EXPECT_EQ(at(*dst, 2, 4), (Pixel{255, 255, 255, 255}));
    // Had the mask been flipped together with the rectangle, this row would be white and row 4
    // empty.
    EXPECT_EQ(at(*dst, 1, 5), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(at(*dst, 0, 4), (Pixel{0, 0, 0, 0}));
}

// --- blur ---

namespace {

// The filter along one line as plain sums over the positions it names (no running sum).
void referenceLine(std::vector<std::array<int, 4>>& line, int a, PixelRange span)
{
    // `s` is the length of the line and `a` the window, which is odd, so `h` positions lie on
    // either side of the centre.
    const int s = int(line.size());
    const int h = a / 2;
    const auto in = line;
    auto out = line;
    // Adding a half and cutting off rounds to nearest, which is right here because sums of bytes
    // can't be negative.
    auto rnd = [](double v) { return int(v + 0.5); };
    for (int c = 0; c < 4; ++c) {
        // At the start the window is cut off at the edge and divided by what is left: with a
        // window of 5, position 0 averages 3 values and position 1 averages 4.
        for (int p = 0; p < h; ++p) {
            double sum = 0;
            for (int q = 0; q <= p + h; ++q)
                sum += in[q][c];
            out[p][c] = rnd(sum / (p + h + 1));
        }
        // In the middle, the `h` positions behind come from the output and the other h + 1 from
        // the input, `a` values together. With a window of 5, position 2 uses out[0], out[1] and
        // in[2] to in[4]. Positions must be filled in ascending order for this to work.
        for (int p = h; p <= s - h - 1; ++p) {
            double sum = 0;
            for (int q = p - h; q < p; ++q)
                sum += out[q][c];
            for (int q = p; q <= p + h; ++q)
                sum += in[q][c];
            out[p][c] = rnd(sum / a);
        }
        // At the end there are s − p outputs and always the last `h` inputs, hence the divisor s +
        // h − p. With 60 positions and a window of 5, the last one averages out[57], in[58] and
        // in[59], and 60 + 2 − 59 = 3.
        for (int p = s - h; p < s; ++p) {
            double sum = 0;
            for (int q = p - h; q <= s - h - 1; ++q)
                sum += out[q][c];
            for (int q = s - h; q < s; ++q)
                sum += in[q][c];
            out[p][c] = rnd(sum / (s + h - p));
        }
    }
    // The original values outside the span are put back only now, because the filter has to run
    // over the whole line to give the right values inside it.
    for (int p = 0; p < s; ++p)
        if (p < int(span.start) || p >= int(span.start + span.length))
            out[p] = in[p];
    line = out;
}

// Blurs the memory square (x0, y0, s) of a copy of `img` with the reference filter.
std::vector<std::uint8_t> referenceBlur(const MutableUIImage& img, int x0, int y0, int s, int a)
{
    std::vector<std::uint8_t> bytes = bytesOf(img);
    const int W = img.width();
    // For an even side, 2R + 1 is one more than the side. The extra span is not used, and a span
    // reaching one position too far does no harm, since the restoring loop stops at the line's
    // end.
    const int R = s / 2;
    std::vector<PixelRange> spans;
    for (int i = 0; i <= 2 * R; ++i) {
        int first = -1;
        // Stops at the first position inside the disc. One is found for each row, because the
        // centre column is inside for any distance up to R. The disc is symmetric, so the length
        // follows from the start alone.
        for (int j = 0; j <= 2 * R && first < 0; ++j)
            if ((i - R) * (i - R) + (j - R) * (j - R) <= R * R)
                first = j;
        spans.push_back({std::uint32_t(first), std::uint32_t(2 * R + 1 - 2 * first)});
    }
    auto px = [&](int x, int y) { return bytes.data() + (std::size_t(y) * W + x) * 4; };
    // Rows first, then columns over the already blurred rows. The order matters, because rounding
    // and the disc limit after the first pass feed into the second.
    for (int pass = 0; pass < 2; ++pass) {
        for (int k = 0; k < s; ++k) {
            // The line is copied out before filtering, so a pass can read and write the same
            // memory, with a stride of one pixel or of one row.
            std::vector<std::array<int, 4>> line(s);
            for (int p = 0; p < s; ++p) {
                const std::uint8_t* q = pass == 0 ? px(x0 + p, y0 + k) : px(x0 + k, y0 + p);
                line[p] = {q[0], q[1], q[2], q[3]};
            }
            referenceLine(line, a, spans[k]);
            for (int p = 0; p < s; ++p) {
                std::uint8_t* q = pass == 0 ? px(x0 + p, y0 + k) : px(x0 + k, y0 + p);
                for (int c = 0; c < 4; ++c)
                    q[c] = std::uint8_t(line[p][c]);
            }
        }
    }
    return bytes;
}

} // namespace

TEST(MutableUIImage, BlurWindowRules)
{
    // The size is raised to an odd number of at least 3 and then limited to the largest odd number
    // that fits the side: 4 gives 5, and 100 gives 59 on a side of 60 but 61 on a side of 61.
    // Sides below 3 give 0, which means no blur.
    struct Case {
        int size, side, window;
    };
    const Case cases[] = {
        {4, 60, 5},   {5, 60, 5},   {1, 60, 3},   {-7, 60, 3},  {100, 60, 59}, {60, 60, 59},
        {100, 61, 61}, {10, 4, 3},  {10, 3, 3},   {10, 2, 0},   {10, 1, 0},    {8, 9, 9},
        {101, 2048, 101}, {2, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MutableUIImage::blurWindow(c.size, c.side), c.window) << c.size << " on " << c.side;
}

TEST(MutableUIImage, BlurMatchesTheFilterOnTheSquareOnly)
{
    struct Case {
        QRectF rect;
        int size;
        bool invertY;
        unsigned cores;
        int x0, y0, s, a; // memory square and window expected
    };
    // The side is the smaller dimension left after cutting to the bitmap. In the last case 50 x 50
    // at (100, 70) in 130 x 80 leaves 30 x 10, so the side is 10; unlike a copy, the blur does not
    // shift the rectangle back inside. In the fourth case a size of 200 shrinks to a window of 69,
    // and the flipped square starts at row 80 − 70 − 0 = 10.
    const Case cases[] = {
        {QRectF(10, 5, 100, 60), 4, false, 8, 10, 5, 60, 5},  // size 4 on 100 × 60: 60² square, window 5
        {QRectF(10, 5, 100, 60), 4, true, 8, 10, 80 - 60 - 5, 60, 5},
        {QRectF(3, 2, 37, 41), 9, false, 1, 3, 2, 37, 9},
        {QRectF(0, 0, 70, 70), 200, true, 4, 0, 10, 70, 69},
        {QRectF(100, 70, 50, 50), 7, false, 8, 100, 70, 10, 7}, // cut to the bitmap first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rect.x() << "," << c.rect.y() << " " << c.rect.width() << "x"
                                        << c.rect.height() << " n " << c.size << " invertY " << c.invertY);
        useCores(c.cores);
        auto img = MutableUIImage::create(130, 80);
        fillRandom(*img, 11);
        img->setInvertY(c.invertY);
        // Computed before the blur, which works in place and destroys its input.
        const auto expected = referenceBlur(*img, c.x0, c.y0, c.s, c.a);
        const auto before = bytesOf(*img);
        img->blurRect(c.rect, c.size);
        const auto after = bytesOf(*img);
        // Guards against an expectation that happens to equal the input, where a blur that did
        // nothing would pass.
        EXPECT_NE(after, before);
        ASSERT_EQ(after, expected);
    }
}

TEST(MutableUIImage, BlurKeepsPremultipliedPixelsValid)
{
    // Red lines with soft edges on a transparent layer: blurred, no colour byte may
    // rise above its alpha, at every size the blur brush takes with the zoom.
    for (int side : {4, 7, 16, 33, 64, 130}) {
        for (int size : {3, 9}) {
            auto img = MutableUIImage::create(140, 140);
            for (int y = 0; y < 140; ++y)
                for (int x = 0; x < 140; ++x) {
                    // Distance from the middle of a vertical line; the lines repeat every 20
                    // columns. Alpha is 255 up to distance 2, then 195, 135 and 75, and 0 from 6
                    // on.
                    const int d = std::abs(x % 20 - 10);
                    const std::uint8_t alpha = d < 3 ? 255 : d < 6 ? std::uint8_t(255 - 60 * (d - 2)) : 0;
                    put(*img, x, y, {0, 0, alpha, alpha});
                }
            img->blurRect(QRectF(2, 3, side, side), size);
            for (int y = 0; y < 140; ++y)
                for (int x = 0; x < 140; ++x) {
                    const Pixel p = at(*img, x, y);
                    // Stricter than red not exceeding alpha: both channels start equal and go
                    // through the same sums and rounding, so they have to stay equal.
                    ASSERT_TRUE(p[0] == 0 && p[1] == 0 && p[2] == p[3])
                        << "side " << side << " size " << size << " at " << x << ", " << y << ": " << int(p[2])
                        << " red over alpha " << int(p[3]);
                }
        }
    }
}

TEST(MutableUIImage, BlurOfALargeSquareMatchesTheFilter)
{
    // Wider than one group of columns done together; a window past the 16-bit sums.
    for (unsigned cores : {1u, 3u})
        for (int window : {31, 271}) {
            useCores(cores);
            auto img = MutableUIImage::create(300, 290);
            fillRandom(*img, 21);
            const auto expected = referenceBlur(*img, 5, 0, 290, window);
            // The rectangle is cut to 295 x 290, so the square has a side of 290. With a window of
            // 271 a sum can reach 271 × 255 = 69105, more than the 65535 that 16 bits hold.
            img->blurRect(QRectF(5, 0, 400, 400), window);
            ASSERT_EQ(bytesOf(*img), expected) << cores << " cores, window " << window;
        }
}

TEST(MutableUIImage, BlurSplitOverWorkersMatchesTheFilter)
{
    // Large enough to be shared by several workers, in rows and columns that are no
    // multiple of the lines done together, off the bitmap's corner.
    auto img = MutableUIImage::create(530, 523);
    fillRandom(*img, 31);
    // The rectangle used below is 515 x 519, so the square has a side of 515. It starts at memory
    // row 523 − 515 − 4 = 4, which shows that the side is reduced before the flip; flipping the
    // full 519 rows would give row 0.
    const auto expected = referenceBlur(*img, 9, 4, 515, 21);
    for (unsigned cores : {1u, 4u, 8u}) {
        useCores(cores);
        // Refilled from the same seed, because the previous round blurred the bitmap in place. The
        // expectation computed once then holds for each worker count.
        fillRandom(*img, 31);
        img->blurRect(QRectF(9, 4, 515, 519), 21);
        ASSERT_EQ(bytesOf(*img), expected) << cores << " cores";
    }
}

TEST(MutableUIImage, BlurMeansRoundExactlyForEverySum)
{
    EXPECT_EQ(mutable_image_internal::firstInexactBlurMean(1023), 0);
}

TEST(MutableUIImage, BlurKeepsUniformSquaresAndDiscCorners)
{
    auto img = MutableUIImage::create(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            put(*img, x, y, {40, 80, 120, 200});
    const auto uniform = bytesOf(*img);
    // The mean of equal values is that value, even where the window is cut off at an edge, because
    // the divisor is the number of values really summed.
    img->blurRect(QRectF(0, 0, 64, 64), 15);
    EXPECT_EQ(bytesOf(*img), uniform);

    // A sharp pattern: the corners outside the inscribed disc keep their bytes, the
    // centre changes.
    fillPattern(*img);
    const auto pattern = bytesOf(*img);
    img->blurRect(QRectF(0, 0, 64, 64), 9);
    // The disc has radius 32 around (32, 32). The closest of these points is (60, 61), at 28² +
    // 29² = 1625 against 32² = 1024, so it is outside as well.
    for (auto [x, y] : {std::pair{0, 0}, {63, 0}, {0, 63}, {63, 63}, {3, 2}, {60, 61}})
        EXPECT_EQ(at(*img, x, y), (Pixel{pattern[(y * 64 + x) * 4], pattern[(y * 64 + x) * 4 + 1],
                                         pattern[(y * 64 + x) * 4 + 2], pattern[(y * 64 + x) * 4 + 3]}))
            << x << ", " << y;
    // This byte holds x ^ y, which is 0 here but 63 one column to the left, so averaging has to
    // move it.
    EXPECT_NE(at(*img, 32, 32)[2], pattern[(32 * 64 + 32) * 4 + 2]);
}

TEST(MutableUIImage, BlurOfTooSmallSquaresDoesNothing)
{
    auto img = MutableUIImage::create(20, 20);
    fillRandom(*img, 3);
    const auto before = bytesOf(*img);
    // Two rectangles have a side of 2, one is empty, one lies wholly outside the bitmap and one
    // has a width that is not a number.
    for (const QRectF& r : {QRectF(0, 0, 2, 10), QRectF(0, 0, 10, 2), QRectF(5, 5, 0, 0), QRectF(-30, -30, 10, 10),
                            QRectF(0, 0, std::nan(""), 4)})
        img->blurRect(r, 5);
    EXPECT_EQ(bytesOf(*img), before);
}

TEST(MutableUIImage, DiscSpans)
{
    // Prepares the disc that currentCircle() then returns, so the two calls belong together. For
    // radius 2, the row one step from the centre allows dx² ≤ 4 − 1 = 3, so it runs one pixel to
    // either side: start 1, length 3.
    MutableUIImage::calculateCircleForRadius(2);
    auto circle = MutableUIImage::currentCircle();
    ASSERT_TRUE(circle);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> rows;
    for (const PixelRange& r : circle->first.pixels)
        rows.emplace_back(r.start, r.length);
    EXPECT_EQ(rows, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{2, 1}, {1, 3}, {0, 5}, {1, 3}, {2, 1}}));
    ASSERT_EQ(circle->second.pixels.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(circle->second.pixels[i].start, circle->first.pixels[i].start);

    // The same radius again keeps the prepared pair; radii beyond 1999 work too.
    MutableUIImage::calculateCircleForRadius(2);
    // Compares the pointers, so an equal disc that had been built again would fail here.
    EXPECT_EQ(MutableUIImage::currentCircle(), circle);
    MutableUIImage::calculateCircleForRadius(2500);
    auto big = MutableUIImage::currentCircle();
    // A disc has 2R + 1 rows: the first touches a single pixel in the centre column, and the
    // middle one spans the full 5001.
    ASSERT_EQ(big->first.pixels.size(), 5001u);
    EXPECT_EQ(big->first.pixels[0].start, 2500u);
    EXPECT_EQ(big->first.pixels[0].length, 1u);
    EXPECT_EQ(big->first.pixels[2500].start, 0u);
    EXPECT_EQ(big->first.pixels[2500].length, 5001u);
    MutableUIImage::calculateCircleForRadius(2);
    EXPECT_EQ(MutableUIImage::currentCircle(), circle); // from the cache
}

// --- whole bitmap ---

TEST(MutableUIImage, InvertRows)
{
    // Covers a single row, even counts where rows exchange in pairs, and an odd count where the
    // middle row stays.
    for (int h : {1, 2, 3, 4}) {
        SCOPED_TRACE(h);
        auto img = MutableUIImage::create(3, h);
        fillPattern(*img);
        const auto before = bytesOf(*img);
        img->invertRows();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < 3; ++x) {
                const std::uint8_t* o = before.data() + ((h - 1 - y) * 3 + x) * 4;
                EXPECT_EQ(at(*img, x, y), (Pixel{o[0], o[1], o[2], o[3]}));
            }
    }
}

TEST(MutableUIImage, ResizedImageCarriesTheTransparencyAnswer)
{
    auto img = MutableUIImage::create(40, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            put(*img, x, y, {255, 0, 0, 255});
    // Set against the facts on purpose: the picture is opaque, so a copy that looked at its own
    // pixels would answer false. The true below can only have been handed over.
    img->setHasNonOpaquePixelCached(true);
    // The fractions are cut off, giving 10 x 5. The colour is uniform, so scaling can't change it
    // and one pixel is enough to check.
    auto small = img->resizedImageOfSize(QSizeF(10.9, 5.2));
    ASSERT_TRUE(small);
    EXPECT_EQ(small->width(), 10);
    EXPECT_EQ(small->height(), 5);
    EXPECT_TRUE(small->hasNonOpaquePixelCached());
    EXPECT_EQ(at(*small, 5, 2), (Pixel{255, 0, 0, 255}));
    EXPECT_FALSE(img->resizedImageOfSize(QSizeF(0, 5)));
    EXPECT_FALSE(img->resizedImageOfSize(QSizeF(std::nan(""), 5)));
}

// --- flood fill hand-over ---

TEST(MutableUIImage, FloodFillWithoutAnEngineSelectsNothing)
{
    MutableUIImage::setFloodFillEngine({});
    auto img = MutableUIImage::create(6, 4);
    // Starts with a non-empty value, so the check can see that the call clears it when nothing is
    // selected.
    QRectF r(1, 2, 3, 4);
    const auto mask = img->newMaskFromPoint(QPointF(2, 2), 10, false, &r, false);
    EXPECT_EQ(r, QRectF());
    // Even without an engine the mask is a real one of the bitmap's size, so a caller can use it
    // without a special case.
    ASSERT_FALSE(mask.isNull());
    EXPECT_EQ(mask.width(), 6);
    EXPECT_EQ(mask.height(), 4);
    EXPECT_EQ(mask.coverageAt(2, 2), 0); // an image mask of 255: nothing painted
    EXPECT_EQ(img->maskRectFromPoint(QPointF(2, 2), 10, false, false), QRectF());
}

TEST(MutableUIImage, FloodFillIsHandedToTheInstalledEngine)
{
    struct Call {
        QPointF point;
        double tolerance = 0;
        bool colorReplace = false, alphaOnly = false;
        const MutableUIImage* image = nullptr;
    } last;
    FloodFillEngine engine;
    // The lambda refers to the local `last`, while the engine is stored for the whole process. It
    // therefore has to be removed before this test returns.
    engine.newMask = [&](const MutableUIImage& image, const QPointF& p, double t, bool cr, bool ao, QRectF* rect) {
        last = {p, t, cr, ao, &image};
        // The rectangle is optional for the caller, so the engine has to accept a null pointer.
        if (rect)
            *rect = QRectF(1, 1, 2, 2);
        // In a mask of this kind a sample of 0 paints fully, which is why the coverage is read
        // back as 255 below.
        std::vector<std::uint8_t> zeros(std::size_t(image.width()) * image.height(), 0);
        return platform::ImageMask::create(image.width(), image.height(), zeros.data(), image.width(),
                                           platform::ImageMask::Kind::ImageMask);
    };
    MutableUIImage::setFloodFillEngine(engine);
    EXPECT_TRUE(MutableUIImage::hasFloodFillEngine());
    auto img = MutableUIImage::create(5, 5);
    QRectF r;
    // The rectangle stands between the two flags in this call but comes last in the engine's
    // signature, so the flags have to be passed on in the right places.
    const auto mask = img->newMaskFromPoint(QPointF(3.5, 1), 42, true, &r, true);
    EXPECT_EQ(last.point, QPointF(3.5, 1));
    EXPECT_EQ(last.tolerance, 42);
    EXPECT_TRUE(last.colorReplace);
    EXPECT_TRUE(last.alphaOnly);
    EXPECT_EQ(last.image, img.get());
    EXPECT_EQ(r, QRectF(1, 1, 2, 2));
    EXPECT_EQ(mask.coverageAt(0, 0), 255);
    // Without a bounds function the rectangle comes from a fill.
    EXPECT_EQ(img->maskRectFromPoint(QPointF(0, 0), 1, false, false), QRectF(1, 1, 2, 2));
    MutableUIImage::setFloodFillEngine({});
    EXPECT_FALSE(MutableUIImage::hasFloodFillEngine());
}

// --- JPEG 2000 export, read back by OpenJPEG's own decoder ---

TEST(MutableUIImage, JPEG2000ExportDecodesWithOpjDecompress)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("opj_decompress"));
    ASSERT_FALSE(tool.isEmpty()) << "opj_decompress (libopenjp2-tools) is needed";

    // Gradients with a little noise: lossless keeps every byte, lossy comes out smaller.
    auto img = MutableUIImage::create(48, 32);
    std::mt19937 rng(5);
    // The largest values are 47 × 5 + 7 = 242, 31 × 7 + 7 = 224 and 78 × 3 = 234, so no byte wraps
    // round and the gradients stay smooth.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x)
            put(*img, x, y,
                {std::uint8_t(x * 5 + (rng() & 7)), std::uint8_t(y * 7 + (rng() & 7)), std::uint8_t((x + y) * 3), 255});

    // Writes the file, runs the tool on it and loads the result. Failures are reported with
    // EXPECT, because the ASSERT macros return without a value and can't be used in a lambda that
    // returns an image.
    auto decode = [&](const QByteArray& jp2, const QString& name) {
        const QString in = inkora::test::home() + QLatin1Char('/') + name + QStringLiteral(".jp2");
        const QString out = inkora::test::home() + QLatin1Char('/') + name + QStringLiteral(".png");
        QFile f(in);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(jp2);
        // Closed before the tool starts, so that buffered bytes are on disk when the other process
        // reads them.
        f.close();
        QProcess p;
        p.start(tool, {QStringLiteral("-i"), in, QStringLiteral("-o"), out});
        EXPECT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return QImage(out).convertToFormat(QImage::Format_ARGB32);
    };

    const QByteArray lossless = MutableUIImage::convertToJPEG2000(*img, 1.0);
    ASSERT_FALSE(lossless.isEmpty());
    const QImage exact = decode(lossless, QStringLiteral("lossless"));
    ASSERT_EQ(exact.size(), QSize(48, 32));
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x) {
            const Pixel p = at(*img, x, y);
            // The bitmap stores blue first, so the bytes are taken in reverse for qRgba. Row y is
            // compared with memory row y: the export writes the first memory row as the top of the
            // picture, whatever invertY says.
            ASSERT_EQ(exact.pixel(x, y), qRgba(p[2], p[1], p[0], 255)) << x << ", " << y;
        }

    const QByteArray lossy = MutableUIImage::convertToJPEG2000(*img, 0.8);
    ASSERT_FALSE(lossy.isEmpty());
    EXPECT_LT(lossy.size(), lossless.size());
    const QImage approx = decode(lossy, QStringLiteral("lossy"));
    ASSERT_EQ(approx.size(), QSize(48, 32));
    double error = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x) {
            const Pixel p = at(*img, x, y);
            error += std::abs(qRed(approx.pixel(x, y)) - p[2]) + std::abs(qGreen(approx.pixel(x, y)) - p[1]);
        }
    // The mean difference over two channels of 48 × 32 pixels, 3072 values. Closeness is asked for
    // on average, since single pixels of a lossy picture may be further off.
    EXPECT_LT(error / (48 * 32 * 2), 10.0);

    EXPECT_TRUE(MutableUIImage::convertToJPEG2000(platform::Image(), 1.0).isEmpty());
}

TEST(MutableUIImage, MaskedCopyFollowsTheRuleForEveryAlphaMaskAndChannel)
{
    // Memory row a holds alpha a with every channel value (and other bytes in the other
    // channels); 258 a row, so that four-pixel groups and a row's tail both see them all.
    const int w = 258;
    auto src = MutableUIImage::create(w, 256);
    auto dst = MutableUIImage::create(w, 256);
    auto mask = MutableUIImage::create(w, 256);
    // Columns 256 and 257 wrap to the values 0 and 1. Each of the three channels runs through all
    // 256 values, the third because 7 is odd, and in a different order, so mixed-up channels would
    // show.
    auto channels = [](unsigned x) {
        const unsigned c = x & 0xFF;
        return std::array<unsigned, 3>{c, 255 - c, (c * 7) & 0xFF};
    };
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = src->rawData() + std::size_t(y) * src->bytesPerRow() + std::size_t(x) * 4;
            const auto ch = channels(unsigned(x));
            // Colour bytes may exceed the alpha here, so the rule is also checked on pixels that
            // aren't valid premultiplied ones.
            p[0] = std::uint8_t(ch[0]), p[1] = std::uint8_t(ch[1]), p[2] = std::uint8_t(ch[2]), p[3] = std::uint8_t(y);
        }
    for (unsigned m = 0; m < 256; ++m) {
        // Only the alpha byte of the mask is written. The target is not cleared between rounds,
        // since a masked copy replaces what was there.
        for (std::size_t i = 0; i < mask->length(); i += 4)
            mask->rawData()[i + 3] = std::uint8_t(m);
        // The rectangles cover the full height of three bitmaps with the same invertY, so the flip
        // starts at row 0 and memory rows line up.
        src->copyRect(QRectF(0, 0, w, 256), *dst, QRectF(0, 0, w, 256), *mask);
        for (unsigned a = 0; a < 256; ++a)
            for (int x = 0; x < w; ++x) {
                const std::uint8_t* got = dst->rawData() + std::size_t(a) * dst->bytesPerRow() + std::size_t(x) * 4;
                const auto ch = channels(unsigned(x));
                std::uint8_t expected[4] = {0, 0, 0, 0};
                for (int k = 0; k < 3 && a != 0 && m != 0; ++k) {
                    // The quotient is cut to a byte: a channel of 200 at alpha 100 gives (51000 +
                    // 50) ÷ 100 = 510, which wraps to 254. Where alpha and mask are equal the
                    // channel is taken as it is, without the division, which makes a difference
                    // for such values.
                    const unsigned straight = ((ch[std::size_t(k)] * 255 + a / 2) / a) & 0xFF;
                    expected[k] = std::uint8_t(a == m ? ch[std::size_t(k)] : (straight * m + 127) / 255);
                }
                // If either alpha is 0 the whole pixel is zero; otherwise the alpha is the mask's
                // own value.
                expected[3] = std::uint8_t(a != 0 && m != 0 ? m : 0);
                ASSERT_EQ(std::memcmp(got, expected, 4), 0) << "x " << x << " a " << a << " m " << m;
            }
    }
}
