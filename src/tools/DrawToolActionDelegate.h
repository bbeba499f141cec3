#pragma once
#include <QPointF>

namespace inkora {

class BaseDrawTool;

// The observer of a tool's input (the peer-drawing helper, the eraser for its fast
// eraser). Told later on the main thread, in the order the tool was driven, and never
// while the tool is automated. A tap arrives as a begin followed by a tap.
class DrawToolActionDelegate {
public:
    virtual ~DrawToolActionDelegate() = default;
    virtual void drawToolBeginAtPoint(BaseDrawTool& tool, QPointF point) = 0;
    virtual void drawToolMoved(BaseDrawTool& tool, QPointF point) = 0;
    virtual void drawToolMoveEnded(BaseDrawTool& tool) = 0;
    virtual void drawToolTapped(BaseDrawTool& tool, QPointF point) = 0;
};

} // namespace inkora
