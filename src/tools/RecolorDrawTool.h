#pragma once
#include "tools/PenDrawTool.h"

#include <cstdint>
#include <memory>

namespace inkora {

class MutableUIImage;

// The recolour brush: the pen drawing in blend mode Color (hue and saturation of the
// brush, lightness of the drawing), clipped, when the tolerance is below 1, to the
// pixels close to the one under the start of the stroke.
class RecolorDrawTool : public PenDrawTool {
public:
    void setupDefaults() override;
    // A plain colour whose red (or grey level) is exactly 0.5 is used with red 0.49.
    void setColor(const platform::Color& color) override;
    void beginAtPoint(QPointF point, bool isTap) override;
    void moved(QPointF point) override;
    void addCircleCenteredAt(QPointF center, double circleRadius, double updateRadius) override;
    using PenDrawTool::drawToContext;
    void drawToContext(platform::GraphicsContext& context, const platform::Color& color, double width) override;

    double recolorTolerance() const { return m_recolorTolerance; }
    void setRecolorTolerance(double tolerance) override { m_recolorTolerance = tolerance; }
    // The foreground pixel under the start of the stroke, bytes B, G, R, A as a word.
    std::uint32_t recolorTolerancePixel() const { return m_tolerancePixel; }
    const std::shared_ptr<MutableUIImage>& mask() const { return m_mask; }

    void updateTolerancePixelFromPoint(QPointF point);
    // Builds the clip mask for the current path and answers the rectangle it covers
    // (whole pixels, inside the bitmap; empty when the path lies outside it).
    QRectF updateMask();
    void updateMaskPixels();

private:
    double m_recolorTolerance = 1.0;
    std::uint32_t m_tolerancePixel = 0;
    std::shared_ptr<MutableUIImage> m_mask;
};

} // namespace inkora
