// Clips, masks, shadows, layers, gradients, patterns and projective drawing.
#include "TestSupport.h"

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/ImageIO.h"
#include "platform/graphics/UIGraphics.h"

#include <QImage>
#include <QPolygonF>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

using namespace inkora::platform;

namespace {

using BGRA = std::array<int, 4>;

BGRA px(const GraphicsContext& ctx, int x, int row)
{
    const std::uint8_t* p = ctx.data() + std::size_t(row) * ctx.bytesPerRow() + std::size_t(x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

BGRA px(const Image& image, int x, int row)
{
    const std::uint8_t* p = image.pixels()->row(row) + std::size_t(x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

const BGRA kRed{0, 0, 255, 255};
const BGRA kBlue{255, 0, 0, 255};
const BGRA kClear{0, 0, 0, 0};

ImagePtr solid(int w, int h, BGRA top, BGRA bottom)
{
    auto s = PixelStorage::allocate(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < 4; ++k)
                s->row(y)[x * 4 + k] = std::uint8_t((y < h / 2 ? top : bottom)[std::size_t(k)]);
    return Image::create(s);
}

void save(const GraphicsContext& ctx, const QString& name)
{
    QImage img(ctx.data(), ctx.width(), ctx.height(), ctx.bytesPerRow(), QImage::Format_ARGB32_Premultiplied);
    img.save(inkora::test::screenshotPath(name));
}

} // namespace

TEST(GraphicsClip, ImageMaskPaintsWhereItsSampleIsZero)
{
    // 4 × 4 mask: the top-left quadrant 0 (paint), the rest 255 (masked out).
    std::vector<std::uint8_t> samples(16, 255);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            samples[std::size_t(y * 4 + x)] = 0;
    const ImageMask mask = ImageMask::create(4, 4, samples.data(), 4, ImageMask::Kind::ImageMask);
    auto ctx = GraphicsContext::create(4, 4);
    ctx->setInterpolationQuality(InterpolationQuality::None);
    ctx->setRGBFillColor(1, 0, 0, 1);
    ctx->saveGState();
    ctx->clipToMask(QRectF(0, 0, 4, 4), mask);
    ctx->fillRect(QRectF(0, 0, 4, 4));
    ctx->restoreGState();
    // The mask's first row is the top of the rectangle: the first memory rows.
    EXPECT_EQ(px(*ctx, 0, 0), kRed);
    EXPECT_EQ(px(*ctx, 1, 1), kRed);
    EXPECT_EQ(px(*ctx, 2, 0), kClear);
    EXPECT_EQ(px(*ctx, 0, 2), kClear);
    EXPECT_EQ(px(*ctx, 3, 3), kClear);
    // Restoring the state lifts the clip.
    ctx->fillRect(QRectF(0, 0, 4, 4));
    EXPECT_EQ(px(*ctx, 3, 3), kRed);

    // The same samples as an alpha mask paint the other three quadrants.
    auto other = GraphicsContext::create(4, 4);
    other->setInterpolationQuality(InterpolationQuality::None);
    other->clipToMask(QRectF(0, 0, 4, 4), ImageMask::create(4, 4, samples.data(), 4, ImageMask::Kind::Alpha));
    other->setRGBFillColor(0, 0, 1, 1);
    other->fillRect(QRectF(0, 0, 4, 4));
    EXPECT_EQ(px(*other, 0, 0), kClear);
    EXPECT_EQ(px(*other, 3, 3), kBlue);
}

TEST(GraphicsClip, MaskClipsIntersectAndCombineWithPathClips)
{
    auto ctx = GraphicsContext::create(8, 8);
    ctx->setInterpolationQuality(InterpolationQuality::None);
    // An image whose alpha decides: its top half opaque.
    auto half = solid(8, 8, kRed, kClear);
    ctx->clipToMask(QRectF(0, 0, 8, 8), *half);
    ctx->clipToRect(QRectF(0, 0, 4, 8)); // the left half (user space)
    ctx->setRGBFillColor(0, 0, 1, 1);
    ctx->fillRect(QRectF(0, 0, 8, 8));
    EXPECT_EQ(px(*ctx, 1, 1), kBlue);
    EXPECT_EQ(px(*ctx, 6, 1), kClear);
    EXPECT_EQ(px(*ctx, 1, 6), kClear);
    // Translucent mask values scale the paint; blend modes still apply within the mask.
    auto soft = GraphicsContext::create(1, 1);
    const std::uint8_t sample = 128;
    soft->clipToMask(QRectF(0, 0, 1, 1), ImageMask::create(1, 1, &sample, 1, ImageMask::Kind::Alpha));
    soft->setRGBFillColor(1, 1, 1, 1);
    soft->fillRect(QRectF(0, 0, 1, 1));
    EXPECT_NEAR(px(*soft, 0, 0)[3], 128, 1);
}

TEST(GraphicsShadow, ShadowHasItsColourOffsetAndBlurExtent)
{
    auto ctx = GraphicsContext::create(80, 80);
    ctx->setShadowWithColor(QSizeF(10, -10), 0, Color::blueColor());
    ctx->setRGBFillColor(1, 0, 0, 1);
    // Device y 40 … 60 is memory rows 20 … 40.
    ctx->fillRect(QRectF(10, 40, 20, 20));
    // A positive height moves the shadow up in Core Graphics space: here it is -10,
    // so the shadow lies 10 rows further down in memory and 10 columns to the right.
    EXPECT_EQ(px(*ctx, 15, 25), kRed);
    EXPECT_EQ(px(*ctx, 25, 35), kRed);        // the shape over its own shadow
    EXPECT_EQ(px(*ctx, 35, 45), kBlue);       // shadow only
    EXPECT_EQ(px(*ctx, 35, 25), kClear);      // beside the shape, above the shadow
    EXPECT_EQ(px(*ctx, 41, 45), kClear);      // past the hard shadow's edge
    save(*ctx, "graphics_shadow_hard.png");

    // Blur 8: σ = 4; the shadow softens and spreads about 3σ beyond its edge.
    auto blurred = GraphicsContext::create(80, 80);
    blurred->setShadowWithColor(QSizeF(10, -10), 8, Color::rgb(0, 0, 1, 1));
    blurred->setRGBFillColor(1, 0, 0, 1);
    blurred->fillRect(QRectF(10, 40, 20, 20));
    save(*blurred, "graphics_shadow_blur.png");
    // Half strength on the shadow's edge (between columns 39 and 40), middle of its side.
    const int row = 40;
    EXPECT_NEAR((px(*blurred, 39, row)[3] + px(*blurred, 40, row)[3]) / 2.0, 128, 6);
    int lastLit = 0;
    for (int x = 40; x < 80; ++x)
        if (px(*blurred, x, row)[3] > 0)
            lastLit = x;
    EXPECT_GT(lastLit, 40 + 4);       // more than σ beyond the edge
    EXPECT_LE(lastLit, 40 + 12 + 1);  // within 3σ
    // Colour: pure blue where only the shadow lies.
    const BGRA s = px(*blurred, 38, 48);
    EXPECT_GT(s[3], 100);
    EXPECT_EQ(s[1], 0);
    EXPECT_EQ(s[2], 0);
    EXPECT_EQ(s[0], s[3]);
    // The shape itself is untouched by its shadow.
    EXPECT_EQ(px(*blurred, 15, 25), kRed);
    // A shadow is part of the state and goes with restore.
    auto plain = GraphicsContext::create(20, 20);
    plain->saveGState();
    plain->setShadow(QSizeF(3, 3), 0);
    EXPECT_TRUE(plain->hasShadow());
    plain->restoreGState();
    EXPECT_FALSE(plain->hasShadow());
    plain->setShadowWithColor(QSizeF(3, 3), 2, std::nullopt);
    EXPECT_FALSE(plain->hasShadow());
}

TEST(GraphicsLayer, TransparencyLayerCompositesOnceWithTheOuterAlpha)
{
    auto ctx = GraphicsContext::create(30, 10);
    ctx->setAlpha(0.5);
    ctx->beginTransparencyLayer();
    ctx->setRGBFillColor(1, 0, 0, 1);
    ctx->fillRect(QRectF(0, 0, 20, 10));
    ctx->fillRect(QRectF(10, 0, 20, 10));
    EXPECT_DOUBLE_EQ(ctx->alpha(), 1.0); // inside, drawing starts at full alpha
    ctx->endTransparencyLayer();
    EXPECT_DOUBLE_EQ(ctx->alpha(), 0.5);
    // Overlap and single areas alike: one composite at half alpha.
    EXPECT_NEAR(px(*ctx, 5, 5)[3], 128, 1);
    EXPECT_NEAR(px(*ctx, 15, 5)[3], 128, 1);
    EXPECT_NEAR(px(*ctx, 25, 5)[2], 128, 1);

    // A layer with a shadow casts one shadow for everything in it.
    auto sh = GraphicsContext::create(40, 20);
    sh->setShadowWithColor(QSizeF(0, -5), 0, Color::blackColor());
    sh->beginTransparencyLayer();
    sh->setRGBFillColor(1, 0, 0, 1);
    sh->fillRect(QRectF(5, 10, 10, 10));
    sh->fillRect(QRectF(20, 10, 10, 10));
    sh->endTransparencyLayer();
    EXPECT_EQ(px(*sh, 7, 2), kRed);
    EXPECT_EQ(px(*sh, 7, 12), (BGRA{0, 0, 0, 255}));
    EXPECT_EQ(px(*sh, 22, 12), (BGRA{0, 0, 0, 255}));
}

TEST(GraphicsGradient, LinearAndRadialGradientsHonourTheExtendOptions)
{
    const Gradient g({Color::redColor(), Color::blueColor()});
    auto none = GraphicsContext::create(100, 1);
    none->drawLinearGradient(g, QPointF(25, 0), QPointF(75, 0), 0);
    EXPECT_EQ(px(*none, 10, 0)[3], 0);
    EXPECT_EQ(px(*none, 90, 0)[3], 0);
    EXPECT_GT(px(*none, 26, 0)[2], 240);
    EXPECT_GT(px(*none, 74, 0)[0], 240);
    auto both = GraphicsContext::create(100, 1);
    both->drawLinearGradient(g, QPointF(25, 0), QPointF(75, 0),
                             GradientDrawsBeforeStartLocation | GradientDrawsAfterEndLocation);
    EXPECT_EQ(px(*both, 10, 0), kRed);
    EXPECT_EQ(px(*both, 90, 0), kBlue);
    const BGRA mid = px(*both, 50, 0);
    EXPECT_NEAR(mid[2], 128, 8);
    EXPECT_NEAR(mid[0], 128, 8);
    auto after = GraphicsContext::create(100, 1);
    after->drawLinearGradient(g, QPointF(25, 0), QPointF(75, 0), GradientDrawsAfterEndLocation);
    EXPECT_EQ(px(*after, 10, 0)[3], 0);
    EXPECT_EQ(px(*after, 90, 0), kBlue);

    auto radial = GraphicsContext::create(41, 41);
    radial->drawRadialGradient(g, QPointF(20, 20), 0, QPointF(20, 20), 10, 0);
    EXPECT_GT(px(*radial, 20, 20)[2], 230);
    EXPECT_EQ(px(*radial, 2, 2)[3], 0);
    auto radialAfter = GraphicsContext::create(41, 41);
    radialAfter->drawRadialGradient(g, QPointF(20, 20), 0, QPointF(20, 20), 10, GradientDrawsAfterEndLocation);
    EXPECT_EQ(px(*radialAfter, 2, 2), kBlue);
}

TEST(GraphicsPattern, PatternTilesAreAnchoredAtTheBaseOrigin)
{
    // Tile: 2 × 2, top row red, bottom row blue.
    auto tile = solid(2, 2, kRed, kBlue);
    // A bitmap context anchors at its bottom-left: with 3 rows the bottom tile takes
    // memory rows 1 (its top, red) and 2 (blue); row 0 is the next tile's bottom row.
    auto ctx = GraphicsContext::create(2, 3);
    ctx->setInterpolationQuality(InterpolationQuality::None);
    ctx->setFillColorWithColor(Color::pattern(tile));
    ctx->fillRect(QRectF(0, 0, 2, 3));
    EXPECT_EQ(px(*ctx, 0, 0), kBlue);
    EXPECT_EQ(px(*ctx, 0, 1), kRed);
    EXPECT_EQ(px(*ctx, 1, 2), kBlue);
    // The CTM does not move the tiles.
    auto moved = GraphicsContext::create(2, 3);
    moved->setInterpolationQuality(InterpolationQuality::None);
    moved->translateCTM(0, 1);
    moved->setFillColorWithColor(Color::pattern(tile));
    moved->fillRect(QRectF(0, -1, 2, 3));
    EXPECT_EQ(px(*moved, 0, 0), kBlue);
    EXPECT_EQ(px(*moved, 0, 1), kRed);
    // An image context anchors at its top-left.
    UIGraphics::ImageContext ic(QSizeF(2, 3));
    UIGraphics::getCurrentContext()->setInterpolationQuality(InterpolationQuality::None);
    UIGraphics::getCurrentContext()->drawImageAsPatternInRect(*tile, QRectF(0, 0, 2, 3));
    auto shot = ic.image();
    ASSERT_TRUE(shot);
    EXPECT_EQ(px(*shot, 0, 0), kRed);
    EXPECT_EQ(px(*shot, 0, 1), kBlue);
    EXPECT_EQ(px(*shot, 0, 2), kRed);
}

TEST(GraphicsProjective, SquareDrawnThroughAPerspectiveTransformFillsItsTrapezoid)
{
    auto square = solid(20, 20, kRed, kBlue);
    QPolygonF from;
    from << QPointF(0, 0) << QPointF(20, 0) << QPointF(20, 20) << QPointF(0, 20);
    QPolygonF to;
    to << QPointF(30, 20) << QPointF(70, 20) << QPointF(90, 80) << QPointF(10, 80);
    QTransform t;
    ASSERT_TRUE(QTransform::quadToQuad(from, to, t));
    ASSERT_FALSE(t.isAffine());
    for (int route = 0; route < 2; ++route) {
        UIGraphics::ImageContext ic(QSizeF(100, 100));
        GraphicsContext* ctx = UIGraphics::getCurrentContext();
        if (route == 1) {
            // A non-rectangular clip sends the drawing through a scratch layer.
            ctx->addEllipseInRect(QRectF(-50, -50, 200, 200));
            ctx->clip();
        }
        ctx->drawImageWithTransform(*square, QRectF(0, 0, 20, 20), t);
        auto shot = ic.image();
        ASSERT_TRUE(shot);
        shot->qimage().save(inkora::test::screenshotPath(QStringLiteral("graphics_projective_%1.png").arg(route)));
        EXPECT_EQ(px(*shot, 50, 22), kRed) << route;
        EXPECT_EQ(px(*shot, 50, 78), kBlue) << route;
        EXPECT_EQ(px(*shot, 13, 77)[3], 255) << route;  // near the wide bottom-left corner
        EXPECT_EQ(px(*shot, 15, 25)[3], 0) << route;    // outside the narrow top
        EXPECT_EQ(px(*shot, 5, 50)[3], 0) << route;
        EXPECT_EQ(px(*shot, 50, 90)[3], 0) << route;
    }
}

TEST(GraphicsPaint, StrokesDashesAntialiasingAndEvenOdd)
{
    auto ctx = GraphicsContext::create(20, 20);
    ctx->setShouldAntialias(false);
    ctx->setRGBStrokeColor(0, 0, 1, 1);
    ctx->setLineWidth(2);
    ctx->moveToPoint(0, 10);
    ctx->addLineToPoint(20, 10);
    EXPECT_FALSE(ctx->isPathEmpty());
    ctx->strokePath();
    EXPECT_TRUE(ctx->isPathEmpty()); // painting consumes the path
    EXPECT_EQ(px(*ctx, 5, 9), kBlue); // device y 9 … 11 → rows 9 … 10
    EXPECT_EQ(px(*ctx, 5, 10), kBlue);
    EXPECT_EQ(px(*ctx, 5, 8), kClear);
    EXPECT_EQ(px(*ctx, 5, 11), kClear);

    auto dash = GraphicsContext::create(20, 1);
    dash->setShouldAntialias(false);
    dash->setLineDash(0, {4, 4});
    dash->setRGBStrokeColor(1, 0, 0, 1);
    dash->moveToPoint(0, 0.5);
    dash->addLineToPoint(20, 0.5);
    dash->strokePath();
    EXPECT_EQ(px(*dash, 1, 0), kRed);
    EXPECT_EQ(px(*dash, 5, 0), kClear);
    EXPECT_EQ(px(*dash, 9, 0), kRed);

    // Antialiasing on gives partial coverage on a half-pixel edge; off gives none.
    for (bool aa : {true, false}) {
        auto c = GraphicsContext::create(4, 1);
        c->setShouldAntialias(aa);
        c->setRGBFillColor(1, 1, 1, 1);
        c->fillRect(QRectF(0, 0, 1.5, 1));
        const int a = px(*c, 1, 0)[3];
        if (aa)
            EXPECT_NEAR(a, 128, 2);
        else
            EXPECT_TRUE(a == 0 || a == 255);
    }

    // Even-odd leaves the hole of two nested squares; non-zero fills it.
    for (bool eo : {true, false}) {
        auto c = GraphicsContext::create(10, 10);
        c->setRGBFillColor(1, 0, 0, 1);
        c->addRect(QRectF(0, 0, 10, 10));
        c->addRect(QRectF(3, 3, 4, 4));
        EXPECT_EQ(c->pathContainsPoint(QPointF(5, 5), eo ? PathDrawingMode::EOFill : PathDrawingMode::Fill), !eo);
        if (eo)
            c->eoFillPath();
        else
            c->fillPath();
        EXPECT_EQ(px(*c, 5, 5)[3], eo ? 0 : 255);
        EXPECT_EQ(px(*c, 1, 1)[3], 255);
    }
}

TEST(GraphicsPaint, CurrentPathSurvivesStateChangesAndArcsRunTheCoreGraphicsWay)
{
    auto ctx = GraphicsContext::create(40, 40);
    ctx->moveToPoint(10, 10);
    ctx->saveGState();
    ctx->addLineToPoint(30, 10);
    ctx->restoreGState(); // the path is not part of the state
    EXPECT_EQ(ctx->getPathCurrentPoint(), QPointF(30, 10));
    ctx->addQuadCurveToPoint(30, 30, 10, 30);
    const QRectF box = ctx->getPathBoundingBox();
    EXPECT_EQ(box, QRectF(10, 10, 20, 20));
    ctx->beginPath();
    // Counter-clockwise (clockwise = 0) from 0 to π/2 passes through the upper right (y up).
    ctx->addArc(20, 20, 10, 0, M_PI / 2, 0);
    ctx->closePath();
    EXPECT_TRUE(ctx->pathContainsPoint(QPointF(27, 27), PathDrawingMode::Fill));
    EXPECT_FALSE(ctx->pathContainsPoint(QPointF(15, 15), PathDrawingMode::Fill));
    ctx->beginPath();
    ctx->addArc(20, 20, 10, 0, M_PI / 2, 1); // clockwise: the other three quarters
    ctx->closePath();
    EXPECT_FALSE(ctx->pathContainsPoint(QPointF(27, 27), PathDrawingMode::Fill));
    EXPECT_TRUE(ctx->pathContainsPoint(QPointF(15, 15), PathDrawingMode::Fill));
}

TEST(GraphicsContextSetup, UnusableGeometryGivesAnInertContext)
{
    GraphicsContext bad(nullptr, 10, 10, 40);
    EXPECT_FALSE(bad.isValid());
    bad.fillRect(QRectF(0, 0, 1, 1)); // does nothing, does not crash
    std::vector<std::uint8_t> bytes(16);
    GraphicsContext narrow(bytes.data(), 4, 1, 8); // row shorter than 4 × 4 bytes
    EXPECT_FALSE(narrow.isValid());
    EXPECT_EQ(GraphicsContext::create(0, 5), nullptr);

    // Alpha-only contexts give alpha masks.
    auto a8 = GraphicsContext::create(5, 2, GraphicsContext::Format::Alpha8);
    ASSERT_TRUE(a8);
    EXPECT_EQ(a8->bytesPerRow(), 8);
    a8->fillRect(QRectF(0, 0, 2, 1)); // the last memory row
    const ImageMask m = a8->makeAlphaMask();
    EXPECT_EQ(m.coverageAt(0, 1), 255);
    EXPECT_EQ(m.coverageAt(0, 0), 0);
    EXPECT_EQ(m.coverageAt(3, 1), 0);

    // An image context of no pixels is current but draws nothing and gives no image.
    UIGraphics::beginImageContext(QSizeF(0, 10));
    ASSERT_NE(UIGraphics::getCurrentContext(), nullptr);
    EXPECT_FALSE(UIGraphics::getCurrentContext()->isValid());
    EXPECT_EQ(UIGraphics::getImageFromCurrentImageContext(), nullptr);
    UIGraphics::endImageContext();
    EXPECT_EQ(UIGraphics::getCurrentContext(), nullptr);
}

TEST(GraphicsImageContext, ScaleOpaqueAndRectFillCopy)
{
    UIGraphics::beginImageContext(QSizeF(3, 2), true, 2.0);
    GraphicsContext* ctx = UIGraphics::getCurrentContext();
    ASSERT_TRUE(ctx && ctx->isValid());
    EXPECT_EQ(ctx->width(), 6);
    EXPECT_EQ(ctx->height(), 4);
    Color::rgb(1, 0, 0, 0.5).setFill();
    UIGraphics::RectFill(QRectF(0, 0, 1, 1)); // copy: the translucent colour replaces
    auto image = UIGraphics::getImageFromCurrentImageContext();
    UIGraphics::endImageContext();
    ASSERT_TRUE(image);
    EXPECT_DOUBLE_EQ(image->scale(), 2.0);
    EXPECT_EQ(image->size(), QSizeF(3, 2));
    // Opaque: alpha forced to 255 (colour as if over black).
    EXPECT_EQ(px(*image, 1, 1), (BGRA{0, 0, 128, 255}));
    EXPECT_EQ(px(*image, 2, 2), (BGRA{0, 0, 0, 255}));
}

TEST(GraphicsClip, DrawingAnImageMaskIntoAnAlphaBitmapGivesItsCoverage)
{
    // Hole pixels (sample 0) at 255, rejected neighbours (254) at 1, the rest at 0.
    const std::uint8_t samples[6] = {0, 254, 255, 255, 0, 0};
    const ImageMask mask = ImageMask::create(3, 2, samples, 3, ImageMask::Kind::ImageMask);
    auto a8 = GraphicsContext::create(3, 2, GraphicsContext::Format::Alpha8);
    a8->setInterpolationQuality(InterpolationQuality::None);
    a8->drawImageMask(QRectF(0, 0, 3, 2), mask);
    const std::uint8_t* row0 = a8->data();
    const std::uint8_t* row1 = a8->data() + a8->bytesPerRow();
    EXPECT_EQ(row0[0], 255);
    EXPECT_EQ(row0[1], 1);
    EXPECT_EQ(row0[2], 0);
    EXPECT_EQ(row1[0], 0);
    EXPECT_EQ(row1[1], 255);
    // Its picture clips like the mask did.
    auto picture = a8->makeImage();
    ASSERT_TRUE(picture);
    EXPECT_EQ(px(*picture, 0, 0), (BGRA{0, 0, 0, 255}));
    auto ctx = GraphicsContext::create(3, 2);
    ctx->setInterpolationQuality(InterpolationQuality::None);
    ctx->clipToMask(QRectF(0, 0, 3, 2), *picture);
    ctx->setRGBFillColor(0, 0, 1, 1);
    ctx->fillRect(QRectF(0, 0, 3, 2));
    EXPECT_EQ(px(*ctx, 0, 0), kBlue);
    EXPECT_EQ(px(*ctx, 2, 0), kClear);
    EXPECT_EQ(px(*ctx, 2, 1), kBlue);
}

TEST(GraphicsContextSetup, PushedContextsAreCurrentInOrder)
{
    auto a = GraphicsContext::create(2, 2);
    auto b = GraphicsContext::create(2, 2);
    EXPECT_EQ(UIGraphics::getCurrentContext(), nullptr);
    {
        UIGraphics::PushContext pa(a.get());
        EXPECT_EQ(UIGraphics::getCurrentContext(), a.get());
        {
            UIGraphics::PushContext pb(b.get());
            Color::redColor().setFill();
            UIGraphics::RectFill(QRectF(0, 0, 1, 1));
            // Not an image context: no picture.
            EXPECT_EQ(UIGraphics::getImageFromCurrentImageContext(), nullptr);
        }
        EXPECT_EQ(UIGraphics::getCurrentContext(), a.get());
    }
    EXPECT_EQ(UIGraphics::getCurrentContext(), nullptr);
    EXPECT_EQ(px(*b, 0, 1), kRed);
    EXPECT_EQ(px(*a, 0, 1), kClear);
}

TEST(GraphicsLayer, SpecialModesAndMasksWorkInsideLayers)
{
    auto ctx = GraphicsContext::create(8, 4);
    ctx->setRGBFillColor(1, 1, 1, 1);
    ctx->fillRect(QRectF(0, 0, 8, 4));
    ctx->beginTransparencyLayer();
    ctx->setRGBFillColor(0.5, 0.5, 0.5, 1);
    ctx->fillRect(QRectF(0, 0, 4, 4));
    ctx->setBlendMode(BlendMode::PlusDarker);
    ctx->fillRect(QRectF(0, 0, 2, 4)); // grey plus-darker grey: black-ish
    ctx->setBlendMode(BlendMode::Copy);
    ctx->setRGBFillColor(0, 0, 1, 0.5);
    ctx->fillRect(QRectF(6, 0, 1, 4)); // copy inside the layer: translucent blue
    const std::uint8_t sample = 0;
    ctx->clipToMask(QRectF(3, 0, 1, 4), ImageMask::create(1, 1, &sample, 1, ImageMask::Kind::ImageMask));
    ctx->setBlendMode(BlendMode::Normal);
    ctx->setRGBFillColor(1, 0, 0, 1);
    ctx->fillRect(QRectF(0, 0, 8, 4)); // only column 3 passes the mask
    ctx->endTransparencyLayer();
    EXPECT_LE(px(*ctx, 0, 1)[2], 2);
    EXPECT_EQ(px(*ctx, 0, 1)[3], 255);
    EXPECT_NEAR(px(*ctx, 2, 1)[2], 128, 1);
    EXPECT_EQ(px(*ctx, 3, 1), kRed);
    EXPECT_EQ(px(*ctx, 5, 1), (BGRA{255, 255, 255, 255}));
    // Translucent blue over white once the layer is composited.
    const BGRA blue = px(*ctx, 6, 1);
    EXPECT_EQ(blue[0], 255);
    EXPECT_NEAR(blue[1], 128, 2);
}

TEST(GraphicsShadow, ImageContextsMeasureShadowsInPointsWithYDown)
{
    UIGraphics::ImageContext ic(QSizeF(20, 10), false, 2.0);
    GraphicsContext* ctx = UIGraphics::getCurrentContext();
    ctx->setShadowWithColor(QSizeF(3, 2), 0, Color::blackColor());
    ctx->setFillColorWithColor(Color::redColor());
    ctx->fillRect(QRectF(0, 0, 4, 4)); // pixels 0 … 8
    auto image = ic.image();
    ASSERT_TRUE(image);
    // The shadow is 6 pixels right and 4 pixels down.
    EXPECT_EQ(px(*image, 12, 10), (BGRA{0, 0, 0, 255}));
    EXPECT_EQ(px(*image, 12, 2)[3], 0);
    EXPECT_EQ(px(*image, 4, 4), kRed);
}

TEST(GraphicsPaint, CopyWithAlphaReplacesWithTheScaledSource)
{
    auto image = solid(2, 2, kRed, kRed);
    auto ctx = GraphicsContext::create(2, 2);
    ctx->setRGBFillColor(0, 0, 1, 1);
    ctx->fillRect(QRectF(0, 0, 2, 2));
    ctx->setBlendMode(BlendMode::Copy);
    ctx->setAlpha(0.5);
    ctx->drawImage(QRectF(0, 0, 2, 2), *image);
    // Half-transparent red, no blue left.
    const BGRA p = px(*ctx, 0, 0);
    EXPECT_EQ(p[0], 0);
    EXPECT_NEAR(p[2], 128, 1);
    EXPECT_NEAR(p[3], 128, 1);
}

TEST(GraphicsImages, InterpolationQualityAndTiling)
{
    auto s = PixelStorage::allocate(2, 1);
    s->row(0)[2] = 255; // red, then blue
    s->row(0)[3] = 255;
    s->row(0)[4] = 255;
    s->row(0)[7] = 255;
    const Image twoPixels(s);
    for (auto q : {InterpolationQuality::None, InterpolationQuality::Default}) {
        auto ctx = GraphicsContext::create(8, 1);
        ctx->setInterpolationQuality(q);
        ctx->drawImage(QRectF(0, 0, 8, 1), twoPixels);
        const BGRA left = px(*ctx, 3, 0), right = px(*ctx, 4, 0);
        if (q == InterpolationQuality::None) {
            EXPECT_EQ(left, kRed);
            EXPECT_EQ(right, kBlue);
        } else {
            EXPECT_GT(left[0], 0); // some blue mixed in near the middle
            EXPECT_GT(right[2], 0);
        }
        // The image's edges stay sharp: the first and last pixels are unmixed.
        EXPECT_EQ(px(*ctx, 0, 0), kRed);
        EXPECT_EQ(px(*ctx, 7, 0), kBlue);
    }
    // Tiles of the given rectangle's size from its origin, over the whole clip.
    auto tiled = GraphicsContext::create(7, 1);
    tiled->setInterpolationQuality(InterpolationQuality::None);
    tiled->drawTiledImage(QRectF(1, 0, 2, 1), twoPixels);
    EXPECT_EQ(px(*tiled, 0, 0), kBlue);
    EXPECT_EQ(px(*tiled, 1, 0), kRed);
    EXPECT_EQ(px(*tiled, 2, 0), kBlue);
    EXPECT_EQ(px(*tiled, 5, 0), kRed);
}

TEST(GraphicsShadow, AbsurdShadowValuesDrawTheShapeAndNothingElse)
{
    auto ctx = GraphicsContext::create(10, 10);
    ctx->setShadowWithColor(QSizeF(1e30, -1e30), 1e30, Color::blackColor());
    ctx->setRGBFillColor(1, 0, 0, 1);
    ctx->fillRect(QRectF(2, 2, 4, 4));
    EXPECT_EQ(px(*ctx, 3, 5), kRed);
    EXPECT_EQ(px(*ctx, 8, 8), kClear);
    ctx->setShadowWithColor(QSizeF(std::nan(""), 0), 2, Color::blackColor());
    EXPECT_FALSE(ctx->hasShadow());
}

TEST(GraphicsImageContext, TintRecipeKeepsLightnessAndShapeTakesHue)
{
    // A grey disc-like picture: opaque light grey left half, opaque dark grey right
    // half, transparent bottom row.
    auto s = PixelStorage::allocate(4, 4);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            std::uint8_t* p = s->row(y) + x * 4;
            const std::uint8_t v = x < 2 ? 200 : 60;
            p[0] = p[1] = p[2] = v;
            p[3] = 255;
        }
    auto grey = Image::create(s, 2.0);
    UIGraphics::ImageContext ic(grey->size(), false, grey->scale());
    GraphicsContext* ctx = UIGraphics::getCurrentContext();
    Color::redColor().setFill();
    ctx->translateCTM(0, grey->size().height());
    ctx->scaleCTM(1, -1);
    ctx->setBlendMode(BlendMode::Color);
    const QRectF all(QPointF(0, 0), grey->size());
    ctx->drawImage(all, *grey);
    ctx->clipToMask(all, *grey);
    ctx->fillRect(all);
    auto tinted = ic.image();
    ASSERT_TRUE(tinted);
    const BGRA light = px(*tinted, 0, 0), dark = px(*tinted, 3, 0);
    // Red hue, lightness kept (light stays lighter than dark), shape kept.
    EXPECT_GT(light[2], light[1]);
    EXPECT_EQ(light[1], light[0]);
    EXPECT_GT(dark[2], dark[1]);
    EXPECT_GT(light[2] + light[1], dark[2] + dark[1]);
    EXPECT_EQ(px(*tinted, 1, 3)[3], 0);
    EXPECT_EQ(light[3], 255);
}

TEST(GraphicsPaint, StrokedPathReplacesTheCurrentPath)
{
    auto ctx = GraphicsContext::create(20, 20);
    ctx->setLineWidth(4);
    ctx->moveToPoint(2, 10);
    ctx->addLineToPoint(18, 10);
    ctx->replacePathWithStrokedPath();
    EXPECT_TRUE(ctx->pathContainsPoint(QPointF(10, 11.5), PathDrawingMode::Fill));
    EXPECT_FALSE(ctx->pathContainsPoint(QPointF(10, 12.5), PathDrawingMode::Fill));
    const QRectF box = ctx->getPathBoundingBox();
    EXPECT_NEAR(box.top(), 8, 1e-6);
    EXPECT_NEAR(box.height(), 4, 1e-6);
    // Dashed: the gaps are not in the outline.
    ctx->beginPath();
    ctx->setLineDash(0, {4, 4});
    ctx->moveToPoint(0, 10);
    ctx->addLineToPoint(20, 10);
    ctx->replacePathWithStrokedPath();
    EXPECT_TRUE(ctx->pathContainsPoint(QPointF(2, 10), PathDrawingMode::Fill));
    EXPECT_FALSE(ctx->pathContainsPoint(QPointF(6, 10), PathDrawingMode::Fill));
}

TEST(GraphicsPattern, TranslucentPatternColoursFillAndStroke)
{
    auto tile = solid(2, 2, kRed, kRed);
    const Color half = Color::pattern(tile).withAlphaComponent(0.5);
    auto ctx = GraphicsContext::create(10, 10);
    ctx->setFillColorWithColor(half);
    ctx->fillRect(QRectF(0, 0, 4, 4));
    EXPECT_NEAR(px(*ctx, 1, 8)[3], 128, 1);
    EXPECT_NEAR(px(*ctx, 1, 8)[2], 128, 1);
    ctx->setShouldAntialias(false);
    ctx->setStrokeColorWithColor(half);
    ctx->setLineWidth(2);
    ctx->moveToPoint(6, 0);
    ctx->addLineToPoint(6, 10);
    ctx->strokePath();
    EXPECT_NEAR(px(*ctx, 6, 5)[3], 128, 1);
    EXPECT_EQ(px(*ctx, 8, 5)[3], 0);
    // With the context alpha as well: the two multiply.
    ctx->setAlpha(0.5);
    ctx->fillRect(QRectF(8, 0, 2, 2));
    EXPECT_NEAR(px(*ctx, 9, 9)[3], 64, 1);
}

TEST(GraphicsShadow, BlurFollowsAGaussianOfHalfTheBlurValue)
{
    for (double blur : {2.0, 8.0, 20.0}) {
        const double sigma = blur / 2;
        auto ctx = GraphicsContext::create(260, 120);
        ctx->setShadowWithColor(QSizeF(100, 0), blur, Color::blackColor());
        ctx->fillRect(QRectF(0, 0, 50, 120)); // shadow over x 100 … 150, full height
        const int row = 60;
        double worst = 0;
        for (int x = 140; x < 170; ++x) {
            const double d = (x + 0.5 - 150) / sigma;
            const double want = 255 * 0.5 * std::erfc(d / std::sqrt(2.0));
            worst = std::max(worst, std::fabs(px(*ctx, x, row)[3] - want));
        }
        EXPECT_LT(worst, 6) << "blur " << blur;
    }
}
