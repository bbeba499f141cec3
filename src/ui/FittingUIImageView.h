#pragma once
#include "ui/TransparentViews.h"

#include <QRectF>

namespace inkora {

// An image view whose frame always hugs its image's proportions: a frame or bounds
// given to it is narrowed to the image's size fitted (centred, whole points) into it.
class FittingUIImageView : public TransparentHitTestImageView {
    Q_OBJECT
public:
    using TransparentHitTestImageView::TransparentHitTestImageView;
    void setFrame(const QRectF& frame);
    // The same fit for the size; the bounds origin is always (0, 0).
    void setBounds(const QRectF& bounds);
};

} // namespace inkora
