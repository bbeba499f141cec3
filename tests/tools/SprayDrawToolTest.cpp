#include "TestSupport.h"

#include "RecordingCanvas.h"
#include "tools/RandomSource.h"
#include "tools/SprayDrawTool.h"

#include <QByteArray>

#include <gtest/gtest.h>

using namespace inkora;
using inkora::test::RecordingCanvas;

namespace {

QByteArray bytes(const MutableUIImage& image)
{
    image.getContext().flush();
    return QByteArray(reinterpret_cast<const char*>(image.rawData()), static_cast<int>(image.length()));
}

// All patterns of one build, byte for byte.
QByteArray patterns(SprayDrawTool& tool)
{
    QByteArray all;
    for (const auto& p : tool.shapeImages())
        all += bytes(*p);
    return all;
}

template <class Tool>
std::shared_ptr<Tool> sprayOfWidth(RecordingCanvas& canvas, double width)
{
    auto tool = BaseDrawTool::create<Tool>(&canvas);
    tool->setColor(platform::Color::rgb(0.8, 0.1, 0.1, 1));
    tool->setWidth(width);
    tool->ensureShapeImage();
    return tool;
}

} // namespace

TEST(SprayDrawTool, DefaultsOfSprayAndChalk)
{
    RecordingCanvas canvas(8, 8);
    auto spray = BaseDrawTool::create<SprayDrawTool>(&canvas);
    auto chalk = BaseDrawTool::create<ChalkDrawTool>(&canvas);
    EXPECT_DOUBLE_EQ(spray->softness(), 0.5);
    EXPECT_EQ(spray->dotWidthRangeInner(), 8u);
    EXPECT_EQ(spray->dotWidthRangeOuter(), 4u);
    EXPECT_EQ(spray->randomCount(), 24u);
    EXPECT_EQ(spray->sprayMinSpacing(), 1.0f);
    EXPECT_DOUBLE_EQ(chalk->softness(), 0.25);
    EXPECT_EQ(chalk->dotWidthRangeInner(), 18u);
    EXPECT_EQ(chalk->dotWidthRangeOuter(), 12u);
    EXPECT_EQ(chalk->randomCount(), 30u);
    EXPECT_EQ(chalk->sprayMinSpacing(), 5.0f);
    EXPECT_EQ(chalk->sprayDotCountModifierOuter(), 0.25f);
    EXPECT_TRUE(spray->shapeImages().empty()) << "built at the first begin";
}

TEST(SprayDrawTool, SeededPatternsAreReproducible)
{
    RecordingCanvas canvas(8, 8);
    QByteArray first, again, other;
    {
        RandomSource::Scoped seed(42);
        auto tool = sprayOfWidth<SprayDrawTool>(canvas, 20);
        ASSERT_EQ(tool->shapeImages().size(), 24u);
        EXPECT_EQ(tool->shapeImage(), tool->shapeImages().back());
        EXPECT_EQ(tool->shapeImages().front()->width(), 20);
        first = patterns(*tool);
        // Patterns differ from each other.
        EXPECT_NE(bytes(*tool->shapeImages()[0]), bytes(*tool->shapeImages()[1]));
    }
    {
        RandomSource::Scoped seed(42);
        again = patterns(*sprayOfWidth<SprayDrawTool>(canvas, 20));
    }
    {
        RandomSource::Scoped seed(43);
        other = patterns(*sprayOfWidth<SprayDrawTool>(canvas, 20));
    }
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
    // Every pattern holds paint, and none outside its square's circle corner region
    // beyond what the dots reach: the corner pixel stays clear.
    RandomSource::Scoped seed(7);
    auto chalk = sprayOfWidth<ChalkDrawTool>(canvas, 40);
    ASSERT_EQ(chalk->shapeImages().size(), 30u);
    for (const auto& p : chalk->shapeImages()) {
        EXPECT_TRUE(p->hasNonTransparentPixel());
        EXPECT_EQ(p->getPixelAt(0, 0)[3], 0);
    }
}

TEST(SprayDrawTool, SmallAndOversizedWidths)
{
    RecordingCanvas canvas(8, 8);
    RandomSource::Scoped seed(1);
    // Width 2 is built as 3: 3 × 3 patterns.
    auto tool = sprayOfWidth<SprayDrawTool>(canvas, 2);
    ASSERT_FALSE(tool->shapeImages().empty());
    EXPECT_EQ(tool->shapeImages().front()->width(), 3);
    // Above 1024 nothing is built and the old patterns stay...
    EXPECT_EQ(tool->createShapeImage(2000, 0.5), nullptr);
    EXPECT_EQ(tool->shapeImages().size(), 24u);
    // ...but after a reset there are none, and stamps draw nothing.
    tool->reset();
    tool->setWidth(2000);
    tool->ensureShapeImage();
    EXPECT_TRUE(tool->shapeImages().empty());
    RecordingCanvas big(64, 64);
    tool->setDelegate(&big);
    tool->tapped(QPointF(32, 32));
    EXPECT_FALSE(big.foreground->hasNonTransparentPixel());
}

TEST(SprayDrawTool, ResettingSettersEmptyThePatterns)
{
    RecordingCanvas canvas(8, 8);
    RandomSource::Scoped seed(3);
    auto tool = sprayOfWidth<SprayDrawTool>(canvas, 20);
    ASSERT_EQ(tool->shapeImages().size(), 24u);
    tool->setRandomCount(5);
    EXPECT_TRUE(tool->shapeImages().empty());
    tool->ensureShapeImage();
    EXPECT_EQ(tool->shapeImages().size(), 5u);
    tool->setRandomCount(0);
    EXPECT_EQ(tool->randomCount(), 1u);
    tool->setInnerWidthPercentage(0.5f); // only stored
    tool->ensureShapeImage();
    EXPECT_EQ(tool->shapeImages().size(), 1u);
    tool->setInnerWidthPercentage(0.8f);
    EXPECT_EQ(tool->shapeImages().size(), 1u);
}

TEST(SprayDrawTool, SpacingFollowsTheSegmentLength)
{
    RecordingCanvas canvas(256, 64);
    RandomSource::Scoped seed(5);
    struct Case {
        bool chalk;
        double length, spacing;
    } cases[] = {{false, 100, 5}, {false, 10, 1}, {true, 100, 5}, {true, 10, 5}, {true, 200, 10}};
    for (const Case& c : cases) {
        std::shared_ptr<SprayDrawTool> tool = c.chalk ? std::static_pointer_cast<SprayDrawTool>(
                                                            sprayOfWidth<ChalkDrawTool>(canvas, 20))
                                                      : sprayOfWidth<SprayDrawTool>(canvas, 20);
        tool->beginAtPoint(QPointF(10, 30), false);
        tool->moved(QPointF(10 + c.length, 30));
        EXPECT_NEAR(tool->spacing(), c.spacing, 1e-5) << c.chalk << " " << c.length;
    }
}

TEST(SprayDrawTool, DotRangesAreSigned)
{
    // A dot wider than its area gets the smallest range (its corner at the area's
    // offset) instead of a range wrapped round to four billion.
    RecordingCanvas canvas(8, 8);
    auto tool = BaseDrawTool::create<SprayDrawTool>(&canvas);
    auto ctx = platform::GraphicsContext::create(20, 20);
    SprayDrawTool::DotCache cache;
    RandomSource::setGenerator([] { return 7u; });
    // R 10, offset 2, area 16: a 17-wide dot lands at (2, 2), outside the circle.
    EXPECT_FALSE(tool->tryPointInContext(*ctx, 10, 100, 2, 16, 17, 0.5, cache));
    EXPECT_TRUE(cache.empty());
    // A 4-wide dot: range 12, corner at (9, 9), inside; its mask is cached.
    EXPECT_TRUE(tool->tryPointInContext(*ctx, 10, 100, 2, 16, 4, 0.5, cache));
    EXPECT_EQ(cache.count(4), 1u);
    ASSERT_TRUE(cache[4]);
    EXPECT_EQ(cache[4]->width(), 16) << "a disc as wide as the area, drawn scaled";
    RandomSource::useSystem();
}

TEST(SprayDrawTool, DragPaintsScatteredDotsAndATapOnePattern)
{
    RecordingCanvas canvas(128, 64);
    RandomSource::Scoped seed(11);
    auto tool = sprayOfWidth<SprayDrawTool>(canvas, 24);
    tool->tapped(QPointF(32, 32));
    int painted = 0;
    for (int y = 20; y < 44; ++y)
        for (int x = 20; x < 44; ++x)
            painted += canvas.alpha(x, y) > 0 ? 1 : 0;
    EXPECT_GT(painted, 10);
    EXPECT_LT(painted, 24 * 24 * 3 / 4) << "a scatter, not a disc";
    EXPECT_EQ(canvas.alpha(32, 50), 0);
    EXPECT_EQ(canvas.undoSteps, 1);
}
