// One picture that uses most of the drawing calls, saved for a person to look at.
#include "TestSupport.h"

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/UIGraphics.h"

#include <QPolygonF>

#include <gtest/gtest.h>

#include <cmath>

using namespace inkora::platform;

namespace {

ImagePtr checker(int n, int cell)
{
    auto s = PixelStorage::allocate(n, n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const bool on = ((x / cell) + (y / cell)) % 2 == 0;
            std::uint8_t* p = s->row(y) + x * 4;
            p[0] = on ? 40 : 230;
            p[1] = on ? 160 : 230;
            p[2] = on ? 240 : 230;
            p[3] = 255;
        }
    // A red marker in the top-left cell shows which way is up.
    for (int y = 0; y < cell; ++y)
        for (int x = 0; x < cell; ++x) {
            std::uint8_t* p = s->row(y) + x * 4;
            p[0] = 0;
            p[1] = 0;
            p[2] = 255;
        }
    return Image::create(s);
}

} // namespace

TEST(GraphicsShowcase, DrawsACompositionOfMostCalls)
{
    UIGraphics::ImageContext ic(QSizeF(400, 300), true, 2.0);
    GraphicsContext* ctx = UIGraphics::getCurrentContext();
    ASSERT_TRUE(ctx && ctx->isValid());

    const Gradient sky({Color::rgb(0.2, 0.3, 0.6), Color::rgb(0.95, 0.8, 0.6)});
    ctx->drawLinearGradient(sky, QPointF(0, 0), QPointF(0, 300), GradientDrawsBeforeStartLocation | GradientDrawsAfterEndLocation);

    // A star with a soft shadow.
    ctx->saveGState();
    ctx->setShadowWithColor(QSizeF(6, 6), 10, Color::white(0, 0.6));
    ctx->setFillColorWithColor(Color::yellowColor());
    for (int i = 0; i < 10; ++i) {
        const double a = -M_PI / 2 + i * M_PI / 5;
        const double r = i % 2 ? 22 : 55;
        const double x = 80 + r * std::cos(a), y = 80 + r * std::sin(a);
        if (i == 0)
            ctx->moveToPoint(x, y);
        else
            ctx->addLineToPoint(x, y);
    }
    ctx->closePath();
    ctx->fillPath();
    ctx->restoreGState();

    // Dashed curve with round caps.
    ctx->saveGState();
    ctx->setStrokeColorWithColor(Color::white(1, 0.9));
    ctx->setLineWidth(6);
    ctx->setLineCap(LineCap::Round);
    ctx->setLineDash(0, {1, 12});
    ctx->moveToPoint(20, 270);
    ctx->addCurveToPoint(120, 150, 220, 320, 380, 200);
    ctx->strokePath();
    ctx->restoreGState();

    // A pattern-filled circle and a translucent layer of two overlapping discs.
    ctx->saveGState();
    ctx->setFillColorWithColor(Color::pattern(checker(16, 4)));
    ctx->fillEllipseInRect(QRectF(170, 30, 90, 90));
    ctx->setAlpha(0.6);
    ctx->beginTransparencyLayer();
    ctx->setFillColorWithColor(Color::redColor());
    ctx->fillEllipseInRect(QRectF(290, 30, 60, 60));
    ctx->setFillColorWithColor(Color::blueColor());
    ctx->fillEllipseInRect(QRectF(320, 50, 60, 60));
    ctx->endTransparencyLayer();
    ctx->restoreGState();

    // The same picture both ways, and tilted in perspective.
    auto pic = checker(48, 12);
    ctx->drawImageInRect(*pic, QRectF(20, 160, 48, 48));
    ctx->drawImage(QRectF(80, 160, 48, 48), *pic);
    QPolygonF from, to;
    from << QPointF(0, 0) << QPointF(48, 0) << QPointF(48, 48) << QPointF(0, 48);
    to << QPointF(170, 150) << QPointF(230, 160) << QPointF(240, 230) << QPointF(160, 240);
    QTransform t;
    ASSERT_TRUE(QTransform::quadToQuad(from, to, t));
    ctx->drawImageWithTransform(*pic, QRectF(0, 0, 48, 48), t);

    // Radial glow through a ring-shaped clip, blended with multiply.
    ctx->saveGState();
    ctx->addEllipseInRect(QRectF(270, 140, 100, 100));
    ctx->addEllipseInRect(QRectF(295, 165, 50, 50));
    ctx->eoClip();
    ctx->setBlendMode(BlendMode::Multiply);
    const Gradient glow({Color::whiteColor(), Color::rgb(0.8, 0.1, 0.5)});
    ctx->drawRadialGradient(glow, QPointF(320, 190), 0, QPointF(320, 190), 50, 0);
    ctx->restoreGState();

    auto image = ic.image();
    ASSERT_TRUE(image);
    image->qimage().save(inkora::test::screenshotPath(QStringLiteral("graphics_showcase.png")));
    // UIKit-way picture upright (red marker top-left), Core Graphics way upside down
    // in this flipped space (marker bottom-left).
    const QImage q = image->qimage();
    EXPECT_EQ(q.pixel(2 * 22, 2 * 162), 0xFFFF0000u);
    EXPECT_EQ(q.pixel(2 * 82, 2 * 206), 0xFFFF0000u);
}
