#include "tools/SprayDrawTool.h"

#include "base/MutableUIImage.h"
#include "platform/foundation/Dispatch.h"
#include "platform/graphics/GraphicsContext.h"
#include "tools/RandomSource.h"

#include <algorithm>
#include <cmath>

namespace inkora {

void SprayDrawTool::setupDefaults()
{
    SoftDrawTool::setupDefaults();
    m_shapeImages.clear();
    setSoftness(0.5);
    setDotWidthRangeInner(8);
    setDotWidthRangeOuter(4);
    setRandomCount(24);
    setSpraySpacingModifier(0.05f);
    setSprayMinSpacing(1.0f);
    setSprayDotCountModifierInner(0.2f);
    setSprayDotCountModifierOuter(0.5f);
    setInnerWidthPercentage(0.9f);
}

void ChalkDrawTool::setupDefaults()
{
    SprayDrawTool::setupDefaults();
    setSoftness(0.25);
    setDotWidthRangeInner(18);
    setDotWidthRangeOuter(12);
    setRandomCount(30);
    setSpraySpacingModifier(0.05f);
    setSprayMinSpacing(5.0f);
    setSprayDotCountModifierInner(0.1f);
    setSprayDotCountModifierOuter(0.25f);
    setInnerWidthPercentage(0.9f);
}

void SprayDrawTool::reset()
{
    SoftDrawTool::reset();
    m_shapeImages.clear();
}

void SprayDrawTool::setDotWidthRangeInner(unsigned v)
{
    m_dotWidthRangeInner = v;
    reset();
}

void SprayDrawTool::setDotWidthRangeOuter(unsigned v)
{
    m_dotWidthRangeOuter = v;
    reset();
}

void SprayDrawTool::setRandomCount(unsigned v)
{
    m_randomCount = std::max(v, 1u);
    reset();
}

void SprayDrawTool::setSpraySpacingModifier(float v)
{
    m_spraySpacingModifier = v;
    reset();
}

void SprayDrawTool::setSprayMinSpacing(float v)
{
    m_sprayMinSpacing = v;
    reset();
}

void SprayDrawTool::setSprayDotCountModifierInner(float v)
{
    m_sprayDotCountModifierInner = v;
    reset();
}

void SprayDrawTool::setSprayDotCountModifierOuter(float v)
{
    m_sprayDotCountModifierOuter = v;
    reset();
}

void SprayDrawTool::beginAtPoint(QPointF point, bool isTap)
{
    ensureShapeImage();
    SoftDrawTool::beginAtPoint(point, isTap);
}

void SprayDrawTool::moved(QPointF point)
{
    const double length = std::hypot(point.x() - lastPoint().x(), point.y() - lastPoint().y());
    setSpacing(std::max(static_cast<double>(m_sprayMinSpacing), length * static_cast<double>(m_spraySpacingModifier)));
    SoftDrawTool::moved(point);
}

void SprayDrawTool::tapped(QPointF point)
{
    ensureShapeImage();
    SoftDrawTool::tapped(point);
}

void SprayDrawTool::renderInContext(platform::GraphicsContext& context, QPointF point)
{
    if (m_shapeImages.empty())
        return;
    // The patterns are always randomCount many (a rebuild replaces them all); the
    // modulo of their number keeps the pick inside even if a build stopped short.
    setShapeImage(m_shapeImages[RandomSource::next() % m_shapeImages.size()]);
    SoftDrawTool::renderInContext(context, point);
}

std::shared_ptr<MutableUIImage> SprayDrawTool::createShapeImage(double W, double s)
{
    if (!(W > 0) || W > 1024)
        return nullptr;
    const double S = std::max(W, 3.0);
    m_shapeImages.clear();

    // All geometry in signed integers, so that a dot wider than its area gives the
    // smallest range instead of wrapping round.
    const auto innerCount =
        static_cast<std::int64_t>(std::ceil(static_cast<float>(S * static_cast<double>(m_sprayDotCountModifierInner))));
    const auto outerCount =
        static_cast<std::int64_t>(std::ceil(static_cast<float>(S * static_cast<double>(m_sprayDotCountModifierOuter))));
    const auto R = static_cast<std::int64_t>(S / 2);
    const auto o = static_cast<std::int64_t>(S - S * static_cast<double>(m_innerWidthPercentage));
    const std::int64_t A = static_cast<std::int64_t>(S) - 2 * o;
    const auto N = static_cast<std::int64_t>(S);
    DotCache cache;

    // The dots of every pattern are placed first, in order, as they take the random
    // values; the patterns are then drawn and coloured over the worker threads.
    std::vector<std::vector<PlacedDot>> dots(m_randomCount);
    for (auto& pattern : dots) {
        placeDots(pattern, innerCount, m_dotWidthRangeInner, R, o, A, s, cache);
        placeDots(pattern, outerCount, m_dotWidthRangeOuter, R, 0, N, s, cache);
    }
    std::vector<std::shared_ptr<MutableUIImage>> built(m_randomCount);
    const auto mode = blendMode();
    const double alpha = opacity();
    // Small patterns are quicker made on this thread than handed to others.
    const std::size_t workers = N >= 256 ? 8 : 1;
    platform::Dispatch::apply(m_randomCount, [&](std::size_t i) {
        std::shared_ptr<MutableUIImage> pattern = MutableUIImage::create(static_cast<int>(N), static_cast<int>(N));
        if (!pattern)
            return;
        platform::GraphicsContext& ctx = pattern->getContext();
        ctx.saveGState();
        ctx.setBlendMode(mode);
        ctx.setAlpha(alpha);
        for (const PlacedDot& dot : dots[i])
            ctx.drawImage(dot.square, *dot.image);
        ctx.restoreGState();
        built[i] = colorShapeMask(*pattern);
    }, workers);
    // A pattern that could not be made ends the set, as the ones after it.
    for (auto& pattern : built) {
        if (!pattern)
            break;
        m_shapeImages.push_back(std::move(pattern));
    }
    m_areaMasks.clear();
    m_scaledDots.clear();
    return m_shapeImages.empty() ? nullptr : m_shapeImages.back();
}

void SprayDrawTool::placeDots(std::vector<PlacedDot>& dots, std::int64_t count, unsigned range, std::int64_t R,
                              std::int64_t o, std::int64_t A, double s, DotCache& cache)
{
    std::int64_t placed = 0, failedAtStart = 0;
    while (placed < count) {
        const std::int64_t d = range ? std::max<std::int64_t>(RandomSource::next() % range, 1) : 1;
        if (tryPoint(dots, R, R * R, o, A, d, s, cache)) {
            ++placed;
        } else if (placed == 0 && ++failedAtStart >= 32) {
            return; // this ring is left out of the pattern
        }
    }
}

bool SprayDrawTool::tryPointInContext(platform::GraphicsContext& ctx, std::int64_t R, std::int64_t R2,
                                      std::int64_t o, std::int64_t A, std::int64_t d, double s, DotCache& cache)
{
    std::vector<PlacedDot> dots;
    const bool inside = tryPoint(dots, R, R2, o, A, d, s, cache);
    for (const PlacedDot& dot : dots)
        ctx.drawImage(dot.square, *dot.image);
    return inside;
}

bool SprayDrawTool::tryPoint(std::vector<PlacedDot>& dots, std::int64_t R, std::int64_t R2, std::int64_t o,
                             std::int64_t A, std::int64_t d, double s, DotCache& cache)
{
    const std::int64_t range = A - d > 1 ? A - d : 1;
    const std::int64_t x = static_cast<std::int64_t>(RandomSource::next() % static_cast<std::uint64_t>(range)) + o;
    const std::int64_t y = static_cast<std::int64_t>(RandomSource::next() % static_cast<std::uint64_t>(range)) + o;
    // The corner of the dot, not its centre, must lie inside the circle.
    if ((x - R) * (x - R) + (y - R) * (y - R) >= R2)
        return false;
    std::shared_ptr<MutableUIImage>& mask = cache[d];
    if (!mask) {
        std::shared_ptr<MutableUIImage>& shared = m_areaMasks[{A, s}];
        if (!shared)
            shared = createShapeMask(static_cast<double>(A), s);
        mask = shared;
    }
    if (!mask)
        return true;
    // The mask scaled into a d × d square once, by the very draw a dot would make at
    // a whole-unit corner; every dot then copies it at its corner (within a level of
    // scaling the mask for each dot, whose sample positions shift a little with it).
    ScaledDot& scaled = m_scaledDots[{mask.get(), d}];
    if (!scaled.mask) {
        scaled.mask = mask;
        scaled.dot = MutableUIImage::create(static_cast<int>(d), static_cast<int>(d));
        if (scaled.dot)
            scaled.dot->getContext().drawImage(QRectF(0, 0, static_cast<double>(d), static_cast<double>(d)), *mask);
    }
    const QRectF square(static_cast<double>(x), static_cast<double>(y), static_cast<double>(d), static_cast<double>(d));
    dots.push_back({square, scaled.dot ? scaled.dot.get() : mask.get()});
    return true;
}

} // namespace inkora
