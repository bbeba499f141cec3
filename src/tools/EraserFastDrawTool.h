#pragma once
#include "tools/StrokeDrawTool.h"

namespace inkora {

// The hard eraser: a stroke with the clear colour in copy blending, so every pixel under
// it becomes transparent at once. Owned by the eraser.
class EraserFastDrawTool : public StrokeDrawTool {
public:
    void setupDefaults() override;
    using StrokeDrawTool::drawToContext;
    void drawToContext(platform::GraphicsContext& context) override;
    int blendMode() const override { return 17; }

    // The width a piece is drawn with: the adjusted width, times the pressure limited
    // to 0.2…1 while the stylus is down.
    double pressureWidth() const;
};

} // namespace inkora
