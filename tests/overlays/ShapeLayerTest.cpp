/*
 * Checks the pure geometry behind arrows, triangles, circles, squares and lines, then the frame
 * and the drawing of a shape layer built from such paths. Two drag points go in, a path comes out,
 * and its vertices are compared with hand-computed ones. Arrow sizes are worked out first from
 * line widths, scale and device, and are then an input to the arrow path. The last two tests put
 * paths on layers and look at the frame, the rendered pixels and the shadow values.
 */
#include "overlays/CAShapeLayerWithType.h"
#include "platform/graphics/UIGraphics.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace inkora;
using platform::Path;

namespace {

// Keeps the end points of moves and lines only. Curves and the closing element are skipped, so a
// closed outline has to return to its start with a line for that point to be listed.
std::vector<QPointF> points(const Path& p)
{
    std::vector<QPointF> out;
    for (const auto& e : p.elements())
        if (e.type == Path::ElementType::MoveTo || e.type == Path::ElementType::LineTo)
            out.push_back(e.points[0]);
    return out;
}

void expectPoints(const Path& p, const std::vector<QPointF>& want)
{
    const auto got = points(p);
    // A fatal check, because the loop indexes both lists by the wanted size. It leaves this helper
    // only, and the calling test goes on.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(got[i].x(), want[i].x(), 1e-9) << "vertex " << i;
        EXPECT_NEAR(got[i].y(), want[i].y(), 1e-9) << "vertex " << i;
    }
}

} // namespace

TEST(ShapeGeometry, ArrowSizesFollowTheWidthsTheScaleAndTheDevice)
{
    struct Case {
        double border, fill, scale;
        bool pad;
        double k, t, h;
    };
    const Case cases[] = {
        {5, 4, 1, true, 50, 4, 3},     // the defaults on a pad
        {5, 4, 0.5, true, 100, 8, 6},  // fit zoom 0.5: twice as large in drawing pixels
        {5, 4, 1, false, 25, 2, 3},    // a phone
        {2, 9, 2, true, 25, 2, 2.5},   // the inner width is the wider one
        {5, 4, 0, true, 50, 4, 3},     // a scale of 0 is taken as 1
    };
    // The rows agree with k = 50 / scale and t = 4 / scale, both halved off the pad, and h =
    // (wider width + 1) / 2 / scale, which the device doesn't touch. Row four: 50 / 2 = 25, 4 / 2
    // = 2, and (9 + 1) / 2 / 2 = 2.5.
    for (const Case& c : cases) {
        const auto s = ShapeGeometry::arrowSizes(c.border, c.fill, c.scale, c.pad);
        EXPECT_DOUBLE_EQ(s.k, c.k) << c.border << ' ' << c.scale;
        EXPECT_DOUBLE_EQ(s.t, c.t) << c.border << ' ' << c.scale;
        EXPECT_DOUBLE_EQ(s.h, c.h) << c.border << ' ' << c.scale;
    }
}

TEST(ShapeGeometry, ArrowOutlineHasItsEightVerticesRotatedAndPlacedAtTheStart)
{
    // Here h = 3 is half the shaft's thickness, t = 4 is how far the head stands out beyond the
    // shaft, and k = 50 is the head's length. For the arrow along y = 20 the shaft edge is at 20 -
    // 3 = 17, the head's corner at 17 - 4 = 13 and the tip at x = 110 + 50 = 160.
    const ShapeGeometry::ArrowSizes z{50, 4, 3};
    // Along +x from (10, 20), 100 long: the tip lies k beyond the end.
    const Path right = ShapeGeometry::arrowPath(QPointF(10, 20), QPointF(110, 20), z);
    expectPoints(right, {{10, 20}, {10, 17}, {110, 17}, {110, 13}, {160, 20}, {110, 27}, {110, 23}, {10, 23}, {10, 20}});
    EXPECT_EQ(right.elements().back().type, Path::ElementType::Close);
    // Straight down from the origin: the outline turned by 90°.
    const Path down = ShapeGeometry::arrowPath(QPointF(0, 0), QPointF(0, 100), z);
    expectPoints(down, {{0, 0}, {3, 0}, {3, 100}, {7, 100}, {0, 150}, {-7, 100}, {-3, 100}, {-3, 0}, {0, 0}});
    // Start and end on the same point: no outline.
    EXPECT_TRUE(ShapeGeometry::arrowPath(QPointF(5, 5), QPointF(5, 5), z).isEmpty());
}

TEST(ShapeGeometry, TriangleSitsOnTheLowerPointAndReversedDragsGiveTheSameShapes)
{
    // Straight up or straight down: the base on the lower point, apex a above it.
    const std::vector<QPointF> upright = {{100, 200}, {50, 200}, {100, 100}, {150, 200}, {100, 200}};
    // The drag length is 100, so the apex is 100 above the base and the base reaches 50 to each
    // side of x = 100.
    expectPoints(ShapeGeometry::trianglePath(QPointF(100, 200), QPointF(100, 100)), upright);
    expectPoints(ShapeGeometry::trianglePath(QPointF(100, 100), QPointF(100, 200)), upright);
    // A diagonal drag of length 50: the base is horizontal, on y = max(S.y, E.y).
    const std::vector<QPointF> diagonal = {{15, 40}, {-10, 40}, {15, -10}, {40, 40}, {15, 40}};
    // The base is centred on the middle of the drag, x = 15, and reaches 25 to each side, from -10
    // to 40. The apex is at 40 - 50 = -10.
    expectPoints(ShapeGeometry::trianglePath(QPointF(0, 0), QPointF(30, 40)), diagonal);
    expectPoints(ShapeGeometry::trianglePath(QPointF(30, 40), QPointF(0, 0)), diagonal);

    // The drag runs right to left and downwards, so the rectangle must be normalised to a positive
    // width: left 20, top 10, 60 × 60.
    const QPointF a(80, 10), b(20, 70);
    EXPECT_EQ(ShapeGeometry::dragRect(a, b), QRectF(20, 10, 60, 60));
    EXPECT_EQ(ShapeGeometry::circlePath(a, b), ShapeGeometry::circlePath(b, a));
    EXPECT_EQ(ShapeGeometry::squarePath(a, b), ShapeGeometry::squarePath(b, a));
    EXPECT_EQ(ShapeGeometry::circlePath(a, b).boundingBox(), QRectF(20, 10, 60, 60));
    EXPECT_EQ(ShapeGeometry::circlePath(QPointF(0, 0), QPointF(40, 10)).boundingBox(), QRectF(0, 0, 40, 10))
        << "not forced to a circle";
}

TEST(ShapeGeometry, FrameGrowsByTheStrokeDoubledForArrowsAndRaisedByAWiderInnerLine)
{
    CAShapeLayer line;
    line.path = ShapeGeometry::linePath(QPointF(0, 0), QPointF(100, 0));
    line.lineWidth = 5;
    EXPECT_EQ(ShapeGeometry::shapeFrame(line, false), QRectF(-5, -5, 110, 10)) << "a flat line keeps a height";
    EXPECT_EQ(ShapeGeometry::shapeFrame(line, true), QRectF(-10, -10, 120, 20)) << "arrows: margin doubled";

    // The layer takes ownership of the inner one, so its path and width are set before the move.
    // Its width of 8 beats the outer 5 and becomes the margin: 100 + 2 × 8 = 116 wide, 16 high.
    auto inner = std::make_unique<CAShapeLayer>();
    inner->path = line.path;
    inner->lineWidth = 8;
    line.addSublayer(std::move(inner));
    EXPECT_EQ(ShapeGeometry::shapeFrame(line, false), QRectF(-8, -8, 116, 16));

    // An empty path gives a null frame, and callers can tell by usableFrame, which also refuses a
    // NaN coordinate.
    CAShapeLayer empty;
    EXPECT_TRUE(ShapeGeometry::shapeFrame(empty, false).isNull());
    EXPECT_FALSE(ShapeGeometry::usableFrame(ShapeGeometry::shapeFrame(empty, false)));
    EXPECT_FALSE(ShapeGeometry::usableFrame(QRectF(0, 0, std::nan(""), 4)));
}

TEST(ShapeGeometry, LayerDrawsFromItsBoundsCentreWithGroupOpacityAndItsGlowAsAShadow)
{
    // A layer of bounds 20 × 20 at position (0, 0) draws its origin at (−10, −10).
    CAShapeLayer l;
    l.bounds = QRectF(0, 0, 20, 20);
    l.path.addRect(QRectF(10, 10, 10, 10));
    l.fillColor = platform::Color::rgb(1, 0, 0);
    l.strokeColor.reset();
    l.opacity = 0.5;
    platform::UIGraphics::ImageContext ic(QSizeF(20, 20), false, 1);
    // Cancels the shift of (-10, -10), so layer coordinates and pixels coincide and the square
    // covers pixels 10 to 19.
    ic.context()->translateCTM(10, 10);
    l.render(*ic.context());
    // The conversion undoes premultiplication. Half-opaque red then reads as alpha 128 with red
    // still 255, not as red 128.
    const QImage img = ic.image()->qimage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(qAlpha(img.pixel(2, 2)), 0);
    EXPECT_NEAR(qAlpha(img.pixel(15, 15)), 128, 2) << "the square lands at (10, 10) − (10, 10) + (10, 10)";
    EXPECT_NEAR(qRed(img.pixel(15, 15)), 255, 2);

    EXPECT_FALSE(l.layerShadow().casts()) << "no glow colour";
    l.shadowColor = platform::Color::rgb(0, 1, 0);
    l.shadowOpacity = 0.8;
    l.shadowRadius = 6;
    l.shadowOffset = QSizeF(2, -3);
    const LayerShadow s = l.layerShadow();
    EXPECT_TRUE(s.casts());
    EXPECT_DOUBLE_EQ(s.opacity, 0.8);
    EXPECT_DOUBLE_EQ(s.radius, 6);
    EXPECT_EQ(s.offset, QSizeF(2, -3));
}
