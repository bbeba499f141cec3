#pragma once
#include "tools/SoftDrawTool.h"

#include <memory>

namespace inkora {

// The smudge: drags paint along the stroke. Every stamp lifts the square under the
// previous stamp and lays it down at the new place through the soft brush's fading
// disc (used only as a clip), at an alpha that follows the pressure.
class SmudgeDrawTool : public SoftDrawTool {
public:
    void setAdjustedWidth(double width) override;
    // By device: 150 on a recent tablet, else 100 or 50; whatever the width.
    long long maxIterations() const override { return deviceStampLimit(150); }

    void stampInContext(platform::GraphicsContext& context, QPointF from, QPointF to) override;
    void renderInContext(platform::GraphicsContext& context, QPointF point) override;
    // Copies the rectangle (moved by half a unit right and down) from the foreground
    // into the scratch square, through the mask when one is given.
    void updateImageRefWithRect(const QRectF& rect, const MutableUIImage* mask);

    const std::shared_ptr<MutableUIImage>& imageRef() const { return m_imageRef; }

private:
    std::shared_ptr<MutableUIImage> m_imageRef;
};

} // namespace inkora
