#pragma once
#include "tools/DrawToolActionDelegate.h"
#include "tools/SoftDrawTool.h"

#include <memory>

namespace inkora {

class EraserFastDrawTool;

// The eraser. At every input event it picks one of two ways: the soft eraser, which
// stamps the soft brush's fading disc in destination-out blending, or, when the eraser
// is hard or at full strength, its fast eraser, a clear stroke in copy blending. Its
// observer always sees the eraser, whichever way drew.
//
// Opacity is stored inverted: setOpacity(u) stores 1 − u (u = 0 erases completely).
class EraserDrawTool : public SoftDrawTool, public DrawToolActionDelegate {
public:
    void initWithDelegate(DrawToolDelegate* delegate) override;
    void setupDefaults() override;
    void beginAtPoint(QPointF point, bool isTap) override;
    void moved(QPointF point) override;
    void moveEnded() override;
    void tapped(QPointF point) override;
    void setIsAutomated(bool automated) override;
    void setOpacity(double opacity) override;
    void setWidth(double width) override;
    void setAdjustedWidth(double width) override;
    void setDelegate(DrawToolDelegate* delegate) override;
    void setStylusIsDown(bool down) override;
    void setPressure(double pressure) override;

    // Softness ≤ 0.01 or stored opacity ≥ 0.99 (single precision): the fast eraser.
    bool usesFastEraser() const;
    const std::shared_ptr<EraserFastDrawTool>& fastEraser() const { return m_fastEraser; }

    // The fast eraser's reports, passed on as the eraser's own.
    void drawToolBeginAtPoint(BaseDrawTool& tool, QPointF point) override;
    void drawToolMoved(BaseDrawTool& tool, QPointF point) override;
    void drawToolMoveEnded(BaseDrawTool& tool) override;
    void drawToolTapped(BaseDrawTool& tool, QPointF point) override;

private:
    std::shared_ptr<EraserFastDrawTool> m_fastEraser;
};

} // namespace inkora
