#pragma once
#include "tools/SoftDrawTool.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace inkora {

// The spray can: a soft brush whose stamp is a random scatter of small soft dots.
// Whenever the shape is rebuilt the tool draws `randomCount` different dot patterns,
// each filling a square of the brush width, and every stamp picks one of them at
// random (RandomSource). The spacing between stamps follows the finger's speed.
class SprayDrawTool : public SoftDrawTool {
public:
    void setupDefaults() override;
    void reset() override;
    void beginAtPoint(QPointF point, bool isTap) override;
    void moved(QPointF point) override;
    void tapped(QPointF point) override;
    void renderInContext(platform::GraphicsContext& context, QPointF point) override;

    // Builds every pattern and answers the last one (nullptr, keeping the old patterns,
    // for a width not above 0 or above 1024).
    std::shared_ptr<MutableUIImage> createShapeImage(double width, double softness) override;

    // Mask images of the dots of one pattern build, by dot width.
    using DotCache = std::map<std::int64_t, std::shared_ptr<MutableUIImage>>;
    // Tries one dot of width d in the area of width A at offset o of a pattern whose
    // circle has radius R: false when its corner falls outside the circle.
    bool tryPointInContext(platform::GraphicsContext& context, std::int64_t radius, std::int64_t radiusSquared,
                           std::int64_t offset, std::int64_t width, std::int64_t dotWidth, double softness,
                           DotCache& cache);

    const std::vector<std::shared_ptr<MutableUIImage>>& shapeImages() const { return m_shapeImages; }

    unsigned dotWidthRangeInner() const { return m_dotWidthRangeInner; }
    void setDotWidthRangeInner(unsigned v);
    unsigned dotWidthRangeOuter() const { return m_dotWidthRangeOuter; }
    void setDotWidthRangeOuter(unsigned v);
    unsigned randomCount() const { return m_randomCount; }
    void setRandomCount(unsigned v);
    float spraySpacingModifier() const { return m_spraySpacingModifier; }
    void setSpraySpacingModifier(float v);
    float sprayMinSpacing() const { return m_sprayMinSpacing; }
    void setSprayMinSpacing(float v);
    float sprayDotCountModifierInner() const { return m_sprayDotCountModifierInner; }
    void setSprayDotCountModifierInner(float v);
    float sprayDotCountModifierOuter() const { return m_sprayDotCountModifierOuter; }
    void setSprayDotCountModifierOuter(float v);
    float innerWidthPercentage() const { return m_innerWidthPercentage; }
    void setInnerWidthPercentage(float v) { m_innerWidthPercentage = v; }

private:
    // A dot of a pattern: the square it fills and the picture drawn there.
    struct PlacedDot {
        QRectF square;
        const platform::Image* image;
    };
    // Places `count` dots of widths 1 … range − 1; gives up when the first 32 tries fail.
    void placeDots(std::vector<PlacedDot>& dots, std::int64_t count, unsigned range, std::int64_t radius,
                   std::int64_t offset, std::int64_t width, double softness, DotCache& cache);
    // As tryPointInContext, adding the dot to `dots` instead of drawing it.
    bool tryPoint(std::vector<PlacedDot>& dots, std::int64_t radius, std::int64_t radiusSquared, std::int64_t offset,
                  std::int64_t width, std::int64_t dotWidth, double softness, DotCache& cache);

    unsigned m_dotWidthRangeInner = 8;
    unsigned m_dotWidthRangeOuter = 4;
    unsigned m_randomCount = 24;
    float m_spraySpacingModifier = 0.05f;
    float m_sprayMinSpacing = 1.0f;
    float m_sprayDotCountModifierInner = 0.2f;
    float m_sprayDotCountModifierOuter = 0.5f;
    float m_innerWidthPercentage = 0.9f;
    std::vector<std::shared_ptr<MutableUIImage>> m_shapeImages;
    // Within one build: the disc mask of each area width (every dot width of an area
    // gets the same disc), and each mask drawn once into a dot-sized square, so a dot
    // copies its square instead of scaling the whole mask again. Emptied after the build.
    std::map<std::pair<std::int64_t, double>, std::shared_ptr<MutableUIImage>> m_areaMasks;
    struct ScaledDot {
        std::shared_ptr<MutableUIImage> mask; // keeps the key's mask alive
        std::shared_ptr<MutableUIImage> dot;
    };
    std::map<std::pair<const MutableUIImage*, std::int64_t>, ScaledDot> m_scaledDots;
};

// The chalk: the spray with larger, fewer dots, a softer edge and wider spacing.
class ChalkDrawTool : public SprayDrawTool {
public:
    void setupDefaults() override;
};

} // namespace inkora
