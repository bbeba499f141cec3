#pragma once
// ImageRotateScaleMoveView: the movable overlay that carries a picture (inserted
// pictures, stamps, collage pictures). Its content is an image view that hugs the
// picture's proportions; the actions popover adds "Edit" (the image editor on the
// picture) and "Glow" (the shadow popover).
#include "overlays/OverlayContentRenderer.h"
#include "overlays/RotateScaleMoveView.h"
#include "platform/graphics/Image.h"
#include "ui/FittingUIImageView.h"

#include <memory>

namespace inkora {

class ImageEditorViewController;

// The picture content: fitted like any FittingUIImageView, drawn (on screen and
// when burned) as the picture aspect-fitted into its current size.
class OverlayImageView : public FittingUIImageView, public OverlayDrawableContent {
    Q_OBJECT
public:
    explicit OverlayImageView(QWidget* parent = nullptr);
    const platform::ImagePtr& picture() const { return m_picture; }
    void setPicture(platform::ImagePtr picture);
    void drawContent(platform::GraphicsContext& context, const QSizeF& size, double pixelScale) const override;
    // Draws only its picture (a shared, unchanging image).
    bool canDrawOffMainThread() const override { return true; }
    double nativePixelScale(const QSizeF& size) const override;

private:
    platform::ImagePtr m_picture;
};

class ImageRotateScaleMoveView : public RotateScaleMoveView {
    Q_OBJECT
public:
    explicit ImageRotateScaleMoveView(const QRectF& frame = QRectF(), QWidget* parent = nullptr);

    // Null until the first setImage.
    OverlayImageView* imageView() const { return m_imageView; }
    platform::ImagePtr image() const;
    // The first call makes the content; every call shows the picture fitted into the
    // overlay's bounds (a fresh overlay's bounds are empty: the first placement gives
    // the default box and the picture is fitted into it). A null picture is ignored.
    void setImage(const platform::ImagePtr& image);
    // The image editor on the picture (options 0, free ratio); its result replaces the
    // picture and keeps frame, content bounds and transform.
    void editTapped(RotateScaleMoveView& overlay);
    void glowTapped(RotateScaleMoveView& overlay);
    // The editor that editTapped opened (while it lives).
    std::shared_ptr<ImageEditorViewController> editor() const { return m_editor.lock(); }

protected:
    void changeEvent(QEvent* e) override;

private:
    void fitContentToPicture();

    OverlayImageView* m_imageView = nullptr;
    std::weak_ptr<ImageEditorViewController> m_editor;
};

} // namespace inkora
