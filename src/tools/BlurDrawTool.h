#pragma once
#include "tools/StampDrawTool.h"

#include <memory>

namespace inkora {

class MutableUIImage;

// The blur: blurs the foreground in place under every stamp, a square of the brush
// width, with a blur size that follows the pressure. Stamps lie a fifth of the square
// apart, so each pixel of a stroke is blurred about five times.
class BlurDrawTool : public StampDrawTool {
public:
    void setupDefaults() override;
    void beginAtPoint(QPointF point, bool isTap) override;
    void drawToContext(platform::GraphicsContext& context) override;
    // At least 3 (so at least 4 after even rounding).
    void setAdjustedWidth(double width) override;
    // By device: 200 on a recent tablet, else 100 or 50; whatever the width.
    long long maxIterations() const override { return deviceStampLimit(200); }

    void stampInContext(platform::GraphicsContext& context, QPointF from, QPointF to);
    void renderInContext(platform::GraphicsContext& context, QPointF point);
    // The blur size at the current pressure: intensity × pressure, truncated.
    int blurSize() const;

    float blurIntensity() const { return m_blurIntensity; }
    void setBlurIntensity(double intensity) override { m_blurIntensity = static_cast<float>(intensity); }
    const std::shared_ptr<MutableUIImage>& imageRef() const { return m_imageRef; }

private:
    float m_blurIntensity = 3;
    std::shared_ptr<MutableUIImage> m_imageRef;
};

} // namespace inkora
