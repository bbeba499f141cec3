#pragma once
// A picture as an overlay's content: the picture aspect-fitted into the view's bounds.
#include "overlays/OverlayContentRenderer.h"
#include "platform/graphics/Image.h"

#include <QWidget>

namespace inkora {

class OverlayPictureView : public QWidget, public OverlayDrawableContent {
    Q_OBJECT
public:
    explicit OverlayPictureView(platform::ImagePtr image, QWidget* parent = nullptr);
    const platform::ImagePtr& image() const { return m_image; }
    void drawContent(platform::GraphicsContext& context, const QSizeF& size, double pixelScale) const override;
    double nativePixelScale(const QSizeF& size) const override;

private:
    platform::ImagePtr m_image;
};

} // namespace inkora
