#include "TestSupport.h"

#include "RecordingCanvas.h"
#include "tools/RandomSource.h"
#include "tools/SprayDrawTool.h"

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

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

namespace {

// The patterns as the dot-by-dot description builds them: every try draws its dot
// width's disc (as wide as the dot's area) scaled into the dot's square. Uses the
// tool's own random source and mask, and draws every dot from the whole mask.
std::vector<QByteArray> patternsDrawnDotByDot(SprayDrawTool& tool, double W, double s)
{
    const double S = std::max(W, 3.0);
    const auto inner = std::int64_t(std::ceil(float(S * double(tool.sprayDotCountModifierInner()))));
    const auto outer = std::int64_t(std::ceil(float(S * double(tool.sprayDotCountModifierOuter()))));
    const auto R = std::int64_t(S / 2);
    const auto o = std::int64_t(S - S * double(tool.innerWidthPercentage()));
    const std::int64_t A = std::int64_t(S) - 2 * o, N = std::int64_t(S);
    std::map<std::int64_t, std::shared_ptr<MutableUIImage>> masks;
    std::vector<QByteArray> out;
    for (unsigned i = 0; i < tool.randomCount(); ++i) {
        auto pattern = MutableUIImage::create(int(N), int(N));
        platform::GraphicsContext& ctx = pattern->getContext();
        ctx.saveGState();
        ctx.setBlendMode(tool.blendMode());
        ctx.setAlpha(tool.opacity());
        auto ring = [&](std::int64_t count, unsigned range, std::int64_t off, std::int64_t area) {
            std::int64_t placed = 0, failed = 0;
            while (placed < count) {
                const std::int64_t d = range ? std::max<std::int64_t>(RandomSource::next() % range, 1) : 1;
                const std::int64_t span = area - d > 1 ? area - d : 1;
                const std::int64_t x = std::int64_t(RandomSource::next() % std::uint64_t(span)) + off;
                const std::int64_t y = std::int64_t(RandomSource::next() % std::uint64_t(span)) + off;
                if ((x - R) * (x - R) + (y - R) * (y - R) >= R * R) {
                    if (placed == 0 && ++failed >= 32)
                        return;
                    continue;
                }
                auto& mask = masks[d];
                if (!mask)
                    mask = tool.createShapeMask(double(area), s);
                ctx.drawImage(QRectF(double(x), double(y), double(d), double(d)), *mask);
                ++placed;
            }
        };
        ring(inner, tool.dotWidthRangeInner(), o, A);
        ring(outer, tool.dotWidthRangeOuter(), 0, N);
        ctx.restoreGState();
        out.push_back(bytes(*tool.colorShapeMask(*pattern)));
    }
    return out;
}

} // namespace

// The build draws each dot from its mask scaled once into a dot-sized square; the
// patterns are those of scaling the mask for every dot, for the spray and the chalk,
// small and large widths, at full and part opacity: within one level, as the scaled
// draw's fixed-point sample positions shift a little with the dot's corner.
TEST(SprayDrawTool, PatternsMatchDrawingEveryDotFromTheWholeMask)
{
    RecordingCanvas canvas(64, 64);
    for (bool chalk : {false, true})
        for (double width : {3.0, 24.0, 90.0, 256.0})
            for (double opacity : {1.0, 0.6}) {
                SCOPED_TRACE(testing::Message() << (chalk ? "chalk " : "spray ") << width << " opacity " << opacity);
                std::shared_ptr<SprayDrawTool> tool = chalk ? std::shared_ptr<SprayDrawTool>(BaseDrawTool::create<ChalkDrawTool>(&canvas))
                                                            : BaseDrawTool::create<SprayDrawTool>(&canvas);
                tool->setColor(platform::Color::rgb(0.2, 0.5, 0.9, 1));
                tool->setOpacity(opacity);
                tool->setWidth(width);
                std::vector<QByteArray> built;
                {
                    RandomSource::Scoped seed(41);
                    tool->ensureShapeImage();
                    for (const auto& p : tool->shapeImages())
                        built.push_back(bytes(*p));
                }
                RandomSource::Scoped seed(41);
                const std::vector<QByteArray> expected =
                    patternsDrawnDotByDot(*tool, tool->adjustedWidth(), tool->softness());
                ASSERT_EQ(built.size(), expected.size());
                ASSERT_FALSE(built.empty());
                if (width > 3) { // a 3-wide pattern may hold no dot
                    EXPECT_TRUE(std::any_of(built[0].begin(), built[0].end(), [](char c) { return c != 0; }));
                }
                for (std::size_t i = 0; i < built.size(); ++i) {
                    int worst = 0;
                    for (qsizetype k = 0; k < built[i].size(); ++k)
                        worst = std::max(worst, std::abs(int(std::uint8_t(built[i][k])) -
                                                         int(std::uint8_t(expected[i][k]))));
                    EXPECT_LE(worst, 1) << "pattern " << i;
                }
            }
}
