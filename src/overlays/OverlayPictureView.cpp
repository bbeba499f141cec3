/*
 * Paints an image aspect-fitted into whatever size the caller passes; drawing and the pixel
 * density query compute the same fit, so they agree, and both treat a missing or null image as
 * nothing.
 */
#include "overlays/OverlayPictureView.h"

#include "ui/Helpers.h"

namespace inkora {

OverlayPictureView::OverlayPictureView(platform::ImagePtr image, QWidget* parent)
    : QWidget(parent), m_image(std::move(image))
{
    if (m_image)
        resize(m_image->size().toSize());
}

double OverlayPictureView::nativePixelScale(const QSizeF& size) const
{
    if (!m_image || m_image->isNull())
        return 0;
    const QRectF fit = Helpers::fitSize(m_image->size(), QRectF(QPointF(0, 0), size), false);
    // An image 400 wide at scale 2, fitted 200 wide, gives 800 ÷ 200 = 4.
    return fit.width() > 0 ? m_image->size().width() * m_image->scale() / fit.width() : 0;
}

void OverlayPictureView::drawContent(platform::GraphicsContext& context, const QSizeF& size, double) const
{
    if (!m_image || m_image->isNull())
        return;
    const QRectF fit = Helpers::fitSize(m_image->size(), QRectF(QPointF(0, 0), size), false);
    context.drawImageInRect(*m_image, fit);
}

} // namespace inkora
