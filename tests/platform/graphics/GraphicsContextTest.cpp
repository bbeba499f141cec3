#include "TestSupport.h"

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/UIGraphics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace inkora::platform;

namespace {

// BGRA bytes of one pixel in memory-row coordinates.
std::array<int, 4> px(const GraphicsContext& ctx, int x, int row)
{
    const std::uint8_t* p = ctx.data() + std::size_t(row) * ctx.bytesPerRow() + std::size_t(x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

std::array<int, 4> px(const Image& image, int x, int row)
{
    const std::uint8_t* p = image.pixels()->row(row) + std::size_t(x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

using BGRA = std::array<int, 4>;
const BGRA kRed{0, 0, 255, 255};
const BGRA kGreen{0, 255, 0, 255};
const BGRA kBlue{255, 0, 0, 255};
const BGRA kClear{0, 0, 0, 0};

// A 2 × 3 picture whose four corners differ: top-left red, top-right green,
// bottom-left blue, bottom-right white; the middle row is grey.
ImagePtr asymmetricImage(ImageOrientation o = ImageOrientation::Up)
{
    auto s = PixelStorage::allocate(2, 3);
    auto put = [&](int x, int y, BGRA c) {
        for (int k = 0; k < 4; ++k)
            s->row(y)[x * 4 + k] = std::uint8_t(c[std::size_t(k)]);
    };
    put(0, 0, kRed);
    put(1, 0, kGreen);
    put(0, 1, {128, 128, 128, 255});
    put(1, 1, {128, 128, 128, 255});
    put(0, 2, kBlue);
    put(1, 2, {255, 255, 255, 255});
    return Image::create(s, 1.0, o);
}

} // namespace

TEST(GraphicsContextCoordinates, FillAtOriginLandsInTheLastMemoryRow)
{
    std::vector<std::uint8_t> bytes(4 * 4 * 4, 0);
    GraphicsContext ctx(bytes.data(), 4, 4, 16);
    ASSERT_TRUE(ctx.isValid());
    ctx.setRGBFillColor(1, 0, 0, 1);
    ctx.fillRect(QRectF(0, 0, 1, 1));
    EXPECT_EQ(px(ctx, 0, 3), kRed);
    EXPECT_EQ(px(ctx, 0, 0), kClear);
    // The caller's bytes are the ones drawn (no copy).
    EXPECT_EQ(bytes[3 * 16 + 2], 255);
    EXPECT_EQ(ctx.getCTM(), QTransform());
}

TEST(GraphicsContextCoordinates, TranslateScaleRotateAndConcatFollowCoreGraphics)
{
    auto ctx = GraphicsContext::create(10, 10);
    ctx->setRGBFillColor(0, 0, 1, 1);
    ctx->saveGState();
    ctx->translateCTM(5, 5);
    ctx->rotateCTM(M_PI / 2); // +x now points up (y up)
    // user (1…2, 0…1) → device x 4…5, y 6…7 → memory row 10 − 7 = 3
    ctx->fillRect(QRectF(1, 0, 1, 1));
    ctx->restoreGState();
    EXPECT_EQ(px(*ctx, 4, 3), kBlue);
    EXPECT_EQ(px(*ctx, 5, 3), kClear);
    EXPECT_EQ(px(*ctx, 4, 2), kClear);
    ctx->saveGState();
    ctx->concatCTM(QTransform(1, 0, 0, -1, 0, 10)); // flipped: y down from the top
    ctx->scaleCTM(2, 2);
    ctx->fillRect(QRectF(0, 0, 1, 1));
    ctx->restoreGState();
    EXPECT_EQ(px(*ctx, 0, 0), kBlue);
    EXPECT_EQ(px(*ctx, 1, 1), kBlue);
    EXPECT_EQ(px(*ctx, 2, 2), kClear);
    EXPECT_EQ(ctx->getCTM(), QTransform());
}

TEST(GraphicsContextImages, CoreGraphicsWayKeepsMemoryRowsUIKitWayFlipsThem)
{
    auto image = asymmetricImage();
    // Core Graphics way over the whole bitmap: the same bytes.
    auto cg = GraphicsContext::create(2, 3);
    cg->drawImage(QRectF(0, 0, 2, 3), *image);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(px(*cg, x, y), px(*image, x, y)) << x << "," << y;

    // UIKit way into a plain bitmap context (no flip of its own): rows reversed.
    auto ui = GraphicsContext::create(2, 3);
    ui->drawImageInRect(*image, QRectF(0, 0, 2, 3));
    EXPECT_EQ(px(*ui, 0, 2), kRed);
    EXPECT_EQ(px(*ui, 1, 2), kGreen);
    EXPECT_EQ(px(*ui, 0, 0), kBlue);

    // UIKit way into an image context: upright again.
    UIGraphics::ImageContext ic(QSizeF(2, 3));
    UIGraphics::getCurrentContext()->drawImageInRect(*image, QRectF(0, 0, 2, 3));
    auto shot = ic.image();
    ASSERT_TRUE(shot);
    EXPECT_EQ(px(*shot, 0, 0), kRed);
    EXPECT_EQ(px(*shot, 1, 0), kGreen);
    EXPECT_EQ(px(*shot, 0, 2), kBlue);
}

TEST(GraphicsContextImages, UIKitWayHonoursEachOrientation)
{
    struct Case {
        ImageOrientation o;
        QSize size;      // upright size
        QPoint redAt;    // where the stored top-left (red) lands, upright
        QPoint blueAt;   // where the stored bottom-left (blue) lands
    };
    const Case cases[] = {
        {ImageOrientation::Up, {2, 3}, {0, 0}, {0, 2}},
        {ImageOrientation::Down, {2, 3}, {1, 2}, {1, 0}},
        {ImageOrientation::Left, {3, 2}, {0, 1}, {2, 1}},
        {ImageOrientation::Right, {3, 2}, {2, 0}, {0, 0}},
        {ImageOrientation::UpMirrored, {2, 3}, {1, 0}, {1, 2}},
        {ImageOrientation::DownMirrored, {2, 3}, {0, 2}, {0, 0}},
        {ImageOrientation::LeftMirrored, {3, 2}, {0, 0}, {2, 0}},
        {ImageOrientation::RightMirrored, {3, 2}, {2, 1}, {0, 1}},
    };
    for (const Case& c : cases) {
        auto image = asymmetricImage(c.o);
        EXPECT_EQ(image->size(), QSizeF(c.size)) << int(c.o);
        UIGraphics::ImageContext ic(image->size());
        UIGraphics::getCurrentContext()->drawImageAtPoint(*image, QPointF(0, 0));
        auto shot = ic.image();
        ASSERT_TRUE(shot);
        EXPECT_EQ(px(*shot, c.redAt.x(), c.redAt.y()), kRed) << int(c.o);
        EXPECT_EQ(px(*shot, c.blueAt.x(), c.blueAt.y()), kBlue) << int(c.o);
        // The same through the copy that turns pixels upright.
        const QImage upright = image->uprightQImage();
        EXPECT_EQ(upright.pixel(c.redAt), 0xFFFF0000u) << int(c.o);
    }
}

TEST(ImageModel, SizeScaleAndSharedSubImages)
{
    auto image = asymmetricImage(ImageOrientation::Left);
    EXPECT_EQ(image->size(), QSizeF(3, 2));
    auto retina = Image::create(image->pixels(), 2.0, ImageOrientation::Up);
    EXPECT_EQ(retina->size(), QSizeF(1, 1.5));
    EXPECT_EQ(retina->bytes(), image->bytes()); // same pixels

    // The bottom row of the stored pixels, shared rather than copied.
    auto part = image->imageInRect(QRectF(0, 1.5, 5, 9));
    ASSERT_TRUE(part);
    EXPECT_EQ(part->pixelWidth(), 2);
    EXPECT_EQ(part->pixelHeight(), 2);
    EXPECT_EQ(part->orientation(), ImageOrientation::Up);
    EXPECT_EQ(px(*part, 0, 1), kBlue);
    image->pixels()->row(2)[3] = 7; // writing the source shows through
    EXPECT_EQ(px(*part, 0, 1)[3], 7);
    EXPECT_EQ(image->imageInRect(QRectF(5, 5, 2, 2)), nullptr);
    EXPECT_EQ(image->imageInRect(QRectF(0, 0, 0, 2)), nullptr);
    // A sub-image outlives its source image object.
    auto orphan = asymmetricImage()->imageInRect(QRectF(1, 0, 1, 1));
    ASSERT_TRUE(orphan);
    EXPECT_EQ(px(*orphan, 0, 0), kGreen);
}

TEST(GraphicsContextImages, LayersDrawTheirCurrentBytes)
{
    std::vector<std::uint8_t> bytes(2 * 3 * 4, 0);
    GraphicsContext layer(bytes.data(), 2, 3, 8);
    layer.setRGBFillColor(1, 0, 0, 1);
    layer.fillRect(QRectF(0, 2, 2, 1)); // its top row
    auto ctx = GraphicsContext::create(4, 6);
    ctx->setInterpolationQuality(InterpolationQuality::None);
    ctx->drawLayerInRect(QRectF(0, 0, 4, 6), layer);
    EXPECT_EQ(px(*ctx, 0, 0), kRed);
    EXPECT_EQ(px(*ctx, 3, 1), kRed);
    EXPECT_EQ(px(*ctx, 0, 2), kClear);
}

// A picture stamped again and again is read afresh each time: changed bytes show, and
// a picture made after another one went (perhaps at the same address, another size)
// draws its own pixels.
TEST(GraphicsContextImages, RepeatedDrawsReadThePicturesCurrentBytes)
{
    auto ctx = GraphicsContext::create(4, 6);
    ctx->setInterpolationQuality(InterpolationQuality::None);
    ImagePtr image = asymmetricImage();
    ctx->drawImage(QRectF(0, 0, 2, 3), *image);
    EXPECT_EQ(px(*ctx, 0, 3), kRed);
    for (int k = 0; k < 4; ++k)
        image->pixels()->row(0)[k] = std::uint8_t(kGreen[std::size_t(k)]);
    ctx->drawImage(QRectF(0, 0, 2, 3), *image);
    EXPECT_EQ(px(*ctx, 0, 3), kGreen);
    auto other = GraphicsContext::create(4, 6);
    other->drawImage(QRectF(0, 0, 2, 3), *image);
    EXPECT_EQ(px(*other, 0, 3), kGreen);

    for (int round = 0; round < 8; ++round) {
        image.reset();
        auto s = PixelStorage::allocate(1 + round % 3, 1 + round % 2);
        ASSERT_TRUE(s);
        const BGRA c = round % 2 ? kBlue : kRed;
        for (int y = 0; y < s->height(); ++y)
            for (int x = 0; x < s->width(); ++x)
                for (int k = 0; k < 4; ++k)
                    s->row(y)[x * 4 + k] = std::uint8_t(c[std::size_t(k)]);
        image = Image::create(s, 1.0, ImageOrientation::Up);
        auto target = GraphicsContext::create(4, 4);
        target->setInterpolationQuality(InterpolationQuality::None);
        target->drawImage(QRectF(0, 0, s->width(), s->height()), *image);
        EXPECT_EQ(px(*target, 0, 3), c) << round;
        EXPECT_EQ(px(*target, s->width() - 1, 4 - s->height()), c) << round;
        EXPECT_EQ(px(*target, s->width(), 3), kClear) << round;
        EXPECT_EQ(px(*target, 0, 3 - s->height()), kClear) << round;
    }
}

TEST(GraphicsContextCoverage, DeviceCoverageWithinBoxesIgnoresTheBytesOutsideThem)
{
    // Coverage over 20 × 10 device pixels at (2, 3) that is zero outside two
    // overlapping boxes; the boxed call gets the same bytes with rubbish outside them.
    const int w = 20, h = 10, ox = 2, oy = 3;
    const int stride = GraphicsContext::strideForWidth(w, GraphicsContext::Format::Alpha8);
    const std::vector<QRect> boxes{QRect(3, 4, 6, 5), QRect(7, 6, 9, 6)};
    std::vector<std::uint8_t> clean(std::size_t(stride) * h, 0), rubbish(clean.size(), 0xff);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (const QRect& b : boxes)
                if (b.contains(x + ox, y + oy)) {
                    const std::size_t i = std::size_t(y) * std::size_t(stride) + std::size_t(x);
                    clean[i] = rubbish[i] = std::uint8_t((x * 37 + y * 11) % 256);
                }
    struct Setup {
        const char* name;
        std::function<void(GraphicsContext&)> apply;
    };
    const Setup setups[] = {
        {"plain", [](GraphicsContext&) {}},
        {"scaled, half alpha", [](GraphicsContext& c) {
             c.scaleCTM(2, -1);
             c.setAlpha(0.5);
         }},
        {"shadow", [](GraphicsContext& c) { c.setShadowWithColor(QSizeF(3, -2), 2, Color::rgb(0, 0, 0, 0.8)); }},
        {"multiply", [](GraphicsContext& c) { c.setBlendMode(BlendMode::Multiply); }},
        {"layer", [](GraphicsContext& c) { c.beginTransparencyLayer(); }},
    };
    for (const Setup& setup : setups) {
        SCOPED_TRACE(setup.name);
        auto draw = [&](const std::vector<std::uint8_t>& coverage, const std::vector<QRect>& within) {
            auto c = GraphicsContext::create(32, 24);
            c->setRGBFillColor(0.2, 0.6, 0.9, 1);
            c->fillRect(QRectF(0, 0, 32, 24));
            c->saveGState();
            setup.apply(*c);
            c->setRGBFillColor(0.9, 0.1, 0.3, 0.9);
            c->fillDeviceCoverage(ox, oy, w, h, coverage.data(), stride, within);
            if (std::string(setup.name) == "layer")
                c->endTransparencyLayer();
            c->restoreGState();
            return c;
        };
        const auto expected = draw(clean, {});
        const auto boxed = draw(rubbish, boxes);
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 32; ++x)
                ASSERT_EQ(px(*boxed, x, y), px(*expected, x, y)) << x << "," << y;
    }
}

TEST(GraphicsContextCoverage, DeviceCoverageFillsLikeTheShapeWithAlphaClipAndShadow)
{
    // A coverage mask of a 4 × 2 block at device (3, 1) (memory rows), half covered in
    // its last column.
    const int stride = GraphicsContext::strideForWidth(8, GraphicsContext::Format::Alpha8);
    std::vector<std::uint8_t> mask(std::size_t(stride) * 4, 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            mask[std::size_t(y) * std::size_t(stride) + std::size_t(x)] = x == 3 ? 128 : 255;

    auto plain = GraphicsContext::create(16, 8);
    plain->setRGBFillColor(1, 0, 0, 1);
    // Any user transform: the mask stays in device pixels.
    plain->translateCTM(5, 2);
    plain->scaleCTM(2, -3);
    plain->fillDeviceCoverage(3, 1, 8, 4, mask.data(), stride);
    EXPECT_EQ(px(*plain, 3, 1), kRed);
    EXPECT_EQ(px(*plain, 5, 2), kRed);
    EXPECT_NEAR(px(*plain, 6, 1)[3], 128, 1);
    EXPECT_EQ(px(*plain, 7, 1), kClear);
    EXPECT_EQ(px(*plain, 3, 3), kClear);
    EXPECT_EQ(px(*plain, 2, 1), kClear);

    // The state's alpha and clip apply.
    auto clipped = GraphicsContext::create(16, 8);
    clipped->setRGBFillColor(0, 0, 1, 1);
    clipped->setAlpha(0.5);
    clipped->clipToRect(QRectF(0, 0, 5, 8)); // user space y up: memory columns 0–4
    clipped->fillDeviceCoverage(3, 1, 8, 4, mask.data(), stride);
    EXPECT_NEAR(px(*clipped, 3, 1)[3], 128, 1);
    EXPECT_NEAR(px(*clipped, 4, 1)[0], 128, 1);
    EXPECT_EQ(px(*clipped, 5, 1), kClear);

    // A shadow falls beside the shape as for a path fill.
    auto shadowed = GraphicsContext::create(16, 8);
    shadowed->setRGBFillColor(0, 1, 0, 1);
    shadowed->setShadowWithColor(QSizeF(6, 0), 0, Color::rgb(0, 0, 0, 1));
    shadowed->fillDeviceCoverage(3, 1, 8, 4, mask.data(), stride);
    EXPECT_EQ(px(*shadowed, 4, 1), kGreen);
    EXPECT_EQ(px(*shadowed, 10, 1)[3], 255);
    EXPECT_EQ(px(*shadowed, 10, 1)[1], 0);

    // Unusable input draws nothing.
    auto untouched = GraphicsContext::create(16, 8);
    untouched->setRGBFillColor(1, 0, 0, 1);
    untouched->fillDeviceCoverage(0, 0, 8, 4, nullptr, stride);
    untouched->fillDeviceCoverage(0, 0, 8, 4, mask.data(), 2);
    untouched->fillDeviceCoverage(0, 0, 0, 4, mask.data(), stride);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(px(*untouched, x, y), kClear);
}

#include "platform/graphics/GraphicsContextInternal.h"

#include <QImage>
#include <random>

// A large smooth picture draw split into row bands on the workers gives the bytes of
// the same draw done whole, whatever the transform, clip, alpha or blend mode.
TEST(GraphicsContext, LargeSmoothPictureDrawsInBandsGiveTheSameBytes)
{
    QImage q(1500, 1100, QImage::Format_ARGB32_Premultiplied);
    std::mt19937 rng(5);
    for (int y = 0; y < q.height(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(q.scanLine(y));
        for (int x = 0; x < q.width(); ++x) {
            const std::uint32_t a = (x / 7 + y / 5) % 3 ? 255u : 128u;
            const std::uint32_t noise = rng();
            const std::uint32_t r = ((noise & 0xFF) * a) / 255, g = (((x + y) & 0xFF) * a) / 255,
                                b = (((noise >> 8) & 0xFF) * a) / 255;
            row[x] = a << 24 | r << 16 | g << 8 | b;
        }
    }
    const auto picture = Image::fromQImage(q);
    ASSERT_TRUE(picture);
    struct Case {
        const char* name;
        std::function<void(GraphicsContext&)> setUp;
        QRectF rect;
        bool splits = false; // known to be drawn in bands
    };
    const std::vector<Case> cases = {
        {"scaled down, fractional place", [](GraphicsContext&) {}, QRectF(10.3, 20.7, 900.5, 660.25)},
        {"rotated and scaled",
         [](GraphicsContext& c) {
             c.translateCTM(500, 300);
             c.rotateCTM(0.3);
             c.scaleCTM(0.8, 0.7);
         },
         QRectF(-400, -300, 1000, 740)},
        {"clipped to rectangles", [](GraphicsContext& c) { c.clipToRects({QRectF(30, 40, 500, 300), QRectF(600, 100, 300, 600)}); },
         QRectF(0, 0, 1000, 800)},
        {"half alpha, multiply",
         [](GraphicsContext& c) {
             c.setAlpha(0.5);
             c.setBlendMode(BlendMode::Multiply);
         },
         QRectF(5, 5, 1000, 750)},
        {"scaled up", [](GraphicsContext&) {}, QRectF(-200, -100, 2200, 1600)},
        // Picture pixels of 1.5 and 2 canvas pixels from a whole pixel: drawn in bands.
        {"scaled by halves at whole pixels", [](GraphicsContext&) {}, QRectF(30, 40, 1000, 550), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes[2];
        for (int banded = 0; banded < 2; ++banded) {
            graphics_internal::setBandedImageDrawing(banded == 1);
            auto ctx = GraphicsContext::create(1100, 900);
            ASSERT_TRUE(ctx);
            // A background, so that alpha and blend modes have something to work on.
            ctx->setRGBFillColor(0.2, 0.5, 0.7, 1);
            ctx->fillRect(QRectF(0, 0, 1100, 900));
            c.setUp(*ctx);
            const int before = graphics_internal::bandedImageDraws();
            ctx->drawImageInRect(*picture, c.rect);
            if (banded == 1 && c.splits) {
                EXPECT_EQ(graphics_internal::bandedImageDraws(), before + 1);
            }
            ctx->flush();
            bytes[banded].assign(ctx->data(), ctx->data() + std::size_t(ctx->bytesPerRow()) * 900);
        }
        graphics_internal::setBandedImageDrawing(true);
        EXPECT_TRUE(bytes[0] == bytes[1]);
        EXPECT_NE(std::count(bytes[1].begin(), bytes[1].end(), std::uint8_t(0)), std::ptrdiff_t(bytes[1].size()));
    }
}
