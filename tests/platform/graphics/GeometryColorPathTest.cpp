/*
 * Fixes the edge rules of the rectangle and transform helpers, the colour type and the path type.
 * Null, empty and touching rectangles are told apart, because unions and intersections treat them
 * differently. Colours are checked through their components, their conversions and an equality
 * that takes the colour model into account. Paths are probed mostly through bounding boxes and
 * points that lie inside or outside. Results that come from trigonometry or curves are compared
 * with a tolerance, the rest mostly exactly.
 */
#include "TestSupport.h"

#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace inkora::platform;

TEST(Geometry, ValidRectangleRule)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        QRectF r;
        bool valid;
    };
    // The limit is exclusive: 2147483647 fails as an origin and as a width, while 2147483646
    // passes. Negative sizes are invalid here, although rectIntegral accepts them and standardizes
    // them.
    const Case cases[] = {
        {{0, 0, 1, 1}, true},
        {{-5, -5, 10, 10}, true},
        {{0, 0, 0, 10}, false},
        {{0, 0, 10, -1}, false},
        {{0, 0, 2147483646, 1}, true},
        {{0, 0, 2147483647, 1}, false},
        {{2147483647, 0, 1, 1}, false},
        {{0, 0, inf, 1}, false},
        {{nan, 0, 1, 1}, false},
        {{0, 0, 1, nan}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isValidRect(c.r), c.valid) << c.r.x() << " " << c.r.y() << " " << c.r.width() << " " << c.r.height();
    EXPECT_EQ(checkedInt(12.9), 12);
    // Cuts towards zero; rounding down would give -13.
    EXPECT_EQ(checkedInt(-12.9), -12);
    EXPECT_FALSE(checkedInt(nan));
    EXPECT_FALSE(checkedInt(3e9));
    // Where checkedInt reports failure, truncatedInt returns its second argument.
    EXPECT_EQ(truncatedInt(inf, -1), -1);
}

TEST(Geometry, IntegralUnionIntersectionAndNull)
{
    // Edges are rounded outwards, not sizes. Vertically 1.2 … 4.1 becomes 1 … 5, a height of 4;
    // rounding 2.9 up alone would give 3 and cut off the lower edge.
    EXPECT_EQ(rectIntegral(QRectF(0.5, 1.2, 2.0, 2.9)), QRectF(0, 1, 3, 4));
    EXPECT_EQ(rectIntegral(QRectF(-0.5, -0.5, 1, 1)), QRectF(-1, -1, 2, 2));
    EXPECT_EQ(rectIntegral(QRectF(3, 3, -2, -2)), QRectF(1, 1, 2, 2)); // standardized first
    EXPECT_TRUE(rectIsNull(rectIntegral(rectNull())));
    // A zero-sized rectangle takes part in a union; only the null rectangle is ignored.
    EXPECT_EQ(rectUnion(QRectF(0, 0, 0, 0), QRectF(10, 10, 5, 5)), QRectF(0, 0, 15, 15));
    EXPECT_EQ(rectUnion(rectNull(), QRectF(10, 10, 5, 5)), QRectF(10, 10, 5, 5));
    EXPECT_EQ(rectUnion(QRectF(10, 10, 5, 5), rectNull()), QRectF(10, 10, 5, 5));
    // Rectangles that lie apart give the null rectangle; for the touching pair below only
    // emptiness is checked.
    EXPECT_TRUE(rectIsNull(rectIntersection(QRectF(0, 0, 1, 1), QRectF(5, 5, 1, 1))));
    EXPECT_EQ(rectIntersection(QRectF(0, 0, 4, 4), QRectF(2, 2, 4, 4)), QRectF(2, 2, 2, 2));
    EXPECT_TRUE(rectIsEmpty(rectIntersection(QRectF(0, 0, 1, 1), QRectF(1, 0, 1, 1)))); // touching
    EXPECT_FALSE(rectIntersectsRect(QRectF(0, 0, 1, 1), QRectF(1, 0, 1, 1)));
    EXPECT_TRUE(rectContainsPoint(QRectF(0, 0, 2, 2), QPointF(0, 0)));
    // The near edges belong to the rectangle and the far ones do not, so adjoining rectangles
    // never both claim a point.
    EXPECT_FALSE(rectContainsPoint(QRectF(0, 0, 2, 2), QPointF(2, 1)));
    // Taking 3 from both sides of a width of 4 leaves -2, which yields the null rectangle.
    EXPECT_TRUE(rectIsNull(rectInset(QRectF(0, 0, 4, 4), 3, 0)));
    EXPECT_EQ(rectInset(QRectF(0, 0, 4, 4), 1, 1), QRectF(1, 1, 2, 2));
    // Transform conventions: concat(t1, t2) = t1 * t2, t1 applied first.
    const QTransform t = affineTransformMakeTranslation(10, 0) * affineTransformMakeScale(2, 2);
    // (1, 1) moves to (11, 1) and then doubles to (22, 2); scaling first would give (12, 2).
    EXPECT_EQ(t.map(QPointF(1, 1)), QPointF(22, 2));
    // The new translation is applied before the existing scale, so it is measured in scaled units.
    EXPECT_EQ(affineTransformTranslate(affineTransformMakeScale(2, 2), 10, 0).map(QPointF(1, 1)), QPointF(22, 2));
    const QPointF r = affineTransformMakeRotation(M_PI / 2).map(QPointF(1, 0));
    EXPECT_NEAR(r.x(), 0, 1e-12);
    EXPECT_NEAR(r.y(), 1, 1e-12);
}

TEST(Color, ModelsComponentsAndEqualityAsUIKit)
{
    const Color white = Color::whiteColor();
    EXPECT_EQ(white.model(), Color::Model::Monochrome);
    EXPECT_EQ(white.components(), (std::vector<double>{1, 1}));
    EXPECT_NE(white, Color::rgb(1, 1, 1, 1)); // different colour spaces
    EXPECT_EQ(Color::rgb(0.2, 0.4, 0.6), Color::rgb(0.2, 0.4, 0.6, 1));
    EXPECT_EQ(Color::rgb(2, -1, 0.5).components(), (std::vector<double>{1, 0, 0.5, 1})); // clamped
    // -1 lies outside the range of components, so a value that was not written cannot pass for a
    // result.
    double r = -1, g = -1, b = -1, a = -1, w = -1;
    EXPECT_TRUE(Color::grayColor().getRed(&r, &g, &b, &a));
    EXPECT_EQ(r, 0.5);
    EXPECT_EQ(b, 0.5);
    // Conversion works one way: a grey can be read as red, green and blue, but an RGB colour does
    // not answer as white.
    EXPECT_FALSE(Color::redColor().getWhite(&w, &a));
    EXPECT_TRUE(Color::white(0.25, 0.5).getWhite(&w, &a));
    EXPECT_EQ(w, 0.25);
    EXPECT_EQ(a, 0.5);
    EXPECT_EQ(Color::clearColor().alpha(), 0);
    EXPECT_EQ(Color::redColor().withAlphaComponent(0.3).alpha(), 0.3);

    auto tile = Image::create(PixelStorage::allocate(2, 2));
    const Color p = Color::pattern(tile);
    EXPECT_TRUE(p.isPattern());
    EXPECT_FALSE(p.getRed(&r, &g, &b, &a));
    EXPECT_EQ(p, Color::pattern(tile));
    // Patterns compare by their tile: a second image of the same size makes a different colour.
    EXPECT_NE(p, Color::pattern(Image::create(PixelStorage::allocate(2, 2))));
}

TEST(Color, HueSaturationBrightness)
{
    struct Case {
        Color c;
        double h, s, v;
    };
    // Hue is a fraction of a full turn, so magenta at 300 of 360 degrees is 5/6. For (0.5, 0.25,
    // 0.25) the saturation is (0.5 - 0.25) / 0.5 = 0.5.
    const Case cases[] = {
        {Color::redColor(), 0, 1, 1},
        {Color::greenColor(), 1.0 / 3, 1, 1},
        {Color::blueColor(), 2.0 / 3, 1, 1},
        {Color::magentaColor(), 5.0 / 6, 1, 1},
        {Color::rgb(0.5, 0.25, 0.25), 0, 0.5, 0.5},
        {Color::grayColor(), 0, 0, 0.5},                  // greys: hue 0
        {Color::rgb(0.3, 0.3, 0.3), 0, 0, 0.3},
        {Color::blackColor(), 0, 0, 0},
    };
    for (const Case& c : cases) {
        double h, s, v, a;
        // ASSERT, because the variables are uninitialised and must not be read if the call fails.
        ASSERT_TRUE(c.c.getHue(&h, &s, &v, &a));
        EXPECT_NEAR(h, c.h, 1e-9) << c.c.description().toStdString();
        EXPECT_NEAR(s, c.s, 1e-9);
        EXPECT_NEAR(v, c.v, 1e-9);
        // And back.
        double r0, g0, b0, r1, g1, b1;
        c.c.getRed(&r0, &g0, &b0, nullptr);
        Color::hsb(h, s, v).getRed(&r1, &g1, &b1, nullptr);
        EXPECT_NEAR(r0, r1, 1e-9);
        EXPECT_NEAR(g0, g1, 1e-9);
        EXPECT_NEAR(b0, b1, 1e-9);
    }
    double r, g, b;
    Color::hsb(1.0, 1, 1).getRed(&r, &g, &b, nullptr); // hue 1 wraps to red
    EXPECT_EQ(r, 1);
    EXPECT_EQ(g, 0);
}

TEST(Path, BuildingBoundingBoxesContainmentAndTransforms)
{
    Path p;
    p.addLineToPoint(5, 5); // no current point: ignored
    EXPECT_TRUE(p.isEmpty());
    p.moveToPoint(0, 0);
    p.addQuadCurveToPoint(10, 20, 20, 0);
    p.closeSubpath();
    EXPECT_EQ(p.boundingBox(), QRectF(0, 0, 20, 20));       // control point included
    EXPECT_NEAR(p.pathBoundingBox().height(), 10, 1e-6);  // the curve peaks halfway
    EXPECT_TRUE(p.containsPoint(QPointF(10, 5)));
    // Inside the bounding box, but above the curve's peak of 10, so the test has to follow the
    // curve itself.
    EXPECT_FALSE(p.containsPoint(QPointF(10, 15)));
    EXPECT_EQ(p.currentPoint(), QPointF(0, 0));            // back at the subpath's start

    Path rects;
    rects.addRect(QRectF(0, 0, 10, 10));
    rects.addRect(QRectF(3, 3, 4, 4));
    // Both rectangles run the same way round, so the inner point is wound twice: inside by the
    // winding rule, outside by even-odd.
    EXPECT_TRUE(rects.containsPoint(QPointF(5, 5), FillRule::Winding));
    EXPECT_FALSE(rects.containsPoint(QPointF(5, 5), FillRule::EvenOdd));

    Path e;
    e.addEllipseInRect(QRectF(0, 0, 20, 10));
    EXPECT_EQ(e.elements().front().points[0], QPointF(20, 5)); // starts at the right-most point
    EXPECT_TRUE(e.containsPoint(QPointF(10, 5)));
    // Within the bounding box but off the ellipse: 0.9² + 0.8² = 1.45, which is more than 1.
    EXPECT_FALSE(e.containsPoint(QPointF(1, 1)));
    const Path moved = e.transformed(QTransform::fromTranslate(100, 0));
    EXPECT_TRUE(moved.containsPoint(QPointF(110, 5)));
    EXPECT_EQ(moved.boundingBox(), QRectF(100, 0, 20, 10));
    const QTransform t = QTransform::fromTranslate(100, 0);
    // The transform moves the path, not the point; moving the point would put it at x = 210,
    // outside.
    EXPECT_TRUE(e.containsPoint(QPointF(110, 5), FillRule::Winding, &t));

    // Arcs: a full circle; a clockwise quarter from 0 to −π/2 (y up: the lower right).
    Path circle;
    circle.addArc(0, 0, 10, 0, 2 * M_PI, false);
    const QRectF cb = circle.pathBoundingBox();
    EXPECT_NEAR(cb.width(), 20, 1e-3);
    EXPECT_NEAR(cb.height(), 20, 1e-3);
    Path quarter;
    quarter.moveToPoint(0, 0);
    // A line joins the current point to the arc's start at (10, 0), so closing the subpath makes a
    // pie slice.
    quarter.addArc(0, 0, 10, 0, -M_PI / 2, true);
    quarter.closeSubpath();
    EXPECT_TRUE(quarter.containsPoint(QPointF(4, -4)));
    EXPECT_FALSE(quarter.containsPoint(QPointF(4, 4)));
    EXPECT_NEAR(quarter.currentPoint().x(), 0, 1e-9);

    // Tangent arc: a rounded corner between two lines.
    Path corner;
    corner.moveToPoint(0, 0);
    // With radius 5 the arc touches the two lines at (5, 0) and (10, 5), and the current point
    // ends at the second.
    corner.addArcToPoint(10, 0, 10, 10, 5);
    EXPECT_NEAR(corner.currentPoint().x(), 10, 1e-9);
    EXPECT_NEAR(corner.currentPoint().y(), 5, 1e-9);
    EXPECT_NEAR(corner.pathBoundingBox().right(), 10, 1e-3);
    // The path is compared after a round trip, so the conversion has to give back identical
    // elements.
    EXPECT_EQ(Path::fromQPainterPath(e.toQPainterPath()).toQPainterPath(), e.toQPainterPath());
}
