#pragma once
// The full-size picture of the blend screen: an opaque black base, the lower
// picture, then the upper picture shown only through the mask, which is stretched
// over the whole picture.
#include "platform/graphics/Image.h"

#include <QPointF>

namespace inkora {

struct BlendComposeInput {
    platform::ConstImagePtr image1; // rows stored bottom row first (a foreground layer)
    platform::ConstImagePtr image2; // rows top row first (a background layer)
    platform::ConstImagePtr mask;   // upright; its alpha decides; null shows only the lower picture
    bool backgroundOnTop = false;   // picture 2 lies on top
    double alpha1 = 0.5;
    double alpha2 = 0.5;
    QPointF offset1;                // in result pixels
    QPointF offset2;
};

// The composed picture at image1's size, rows top row first, flagged vertically
// mirrored (orientation 5) so that a foreground layer shows it upright. Null when
// image1 is missing or empty or the bitmap cannot be made.
platform::ImagePtr composeBlend(const BlendComposeInput& in);

// The mask stretched to exactly width × height (aspect not kept), upright or, with
// mirrorDown, turned over vertically; fully transparent for a missing mask.
QImage stretchBlendMask(const platform::ConstImagePtr& mask, int width, int height, bool mirrorDown);

} // namespace inkora
