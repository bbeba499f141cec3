#pragma once
#include "effects/ImageRotateScaleMoveView.h"

namespace inkora {

// A picture overlay placed by stamp mode. It behaves exactly as its base; the
// class marks the overlays the mode placed, so that Done can count them.
class StampOverlay : public ImageRotateScaleMoveView {
    Q_OBJECT
public:
    using ImageRotateScaleMoveView::ImageRotateScaleMoveView;
};

} // namespace inkora
