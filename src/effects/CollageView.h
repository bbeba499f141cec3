#pragma once
// CollageView: a picture placed in a hole of a collage frame. The hole's mask
// stays fixed over the hole while the picture moves, scales and turns inside it;
// the picture shows, and takes touches, only where the mask is opaque.
#include "overlays/CollageHoles.h"
#include "effects/ImageRotateScaleMoveView.h"

#include <QRegion>

namespace inkora {

class CollageView : public ImageRotateScaleMoveView {
    Q_OBJECT
public:
    explicit CollageView(const QRectF& frame = QRectF(), QWidget* parent = nullptr);

    // The hole's mask over the overlay's bounds (one byte a pixel, first row the top).
    void setHoleMask(CollageHoleMask mask);
    const CollageHoleMask& holeMask() const { return m_mask; }
    // The mask as an alpha-only picture, for burning the picture through it.
    const platform::ImagePtr& maskImage() const { return m_maskImage; }

    // Whether a point of the overlay's own coordinates lies inside the hole.
    bool pointInMask(const QPointF& point) const;
    // Handles first; otherwise only points inside the hole reach the picture (the
    // overlay then comes to the front).
    Hit hitTest(const QPointF& point) override;

protected:
    QRegion inputRegion(const QRegion& region, double scale) const override;

private:
    CollageHoleMask m_mask;
    platform::ImagePtr m_maskImage;
    mutable QRegion m_holeRegion;
    mutable double m_holeRegionScale = 0;
};

} // namespace inkora
