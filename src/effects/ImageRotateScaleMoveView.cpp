/*
 * Carries a picture in a movable overlay and ties two extra menu entries to the image editor and
 * the shadow popover. The first setImage creates the content view and later calls only exchange
 * its picture; both then fit the content frame to the picture's proportions. While the overlay has
 * no bounds that fit is impossible, and changeEvent makes it once the overlay is placed in a
 * parent. A result from the editor goes directly to the content view and so skips the fitting.
 */
#include "effects/ImageRotateScaleMoveView.h"

#include "effects/ImageEditorViewController.h"
#include "platform/foundation/Strings.h"
#include "ui/Helpers.h"

#include <QEvent>
#include <QPointer>

#include <cmath>

namespace inkora {

using platform::localized;

OverlayImageView::OverlayImageView(QWidget* parent) : FittingUIImageView(parent) {}

void OverlayImageView::setPicture(platform::ImagePtr picture)
{
    m_picture = std::move(picture);
    setImage(m_picture ? m_picture->qimage() : QImage());
}

double OverlayImageView::nativePixelScale(const QSizeF& size) const
{
    if (!m_picture || m_picture->isNull())
        return 0;
    const QRectF fit = Helpers::fitSize(m_picture->size(), QRectF(QPointF(0, 0), size), false);
    // Picture pixels per point of drawn width: a picture 400 points wide at scale 2 has 800 pixels
    // and, drawn 200 wide, gives 4. The fit must be the same as in drawContent, or the ratio would
    // not match what is drawn.
    return fit.width() > 0 ? m_picture->size().width() * m_picture->scale() / fit.width() : 0;
}

void OverlayImageView::drawContent(platform::GraphicsContext& context, const QSizeF& size, double) const
{
    if (!m_picture || m_picture->isNull())
        return;
    const QRectF fit = Helpers::fitSize(m_picture->size(), QRectF(QPointF(0, 0), size), false);
    context.drawImageInRect(*m_picture, fit);
}

ImageRotateScaleMoveView::ImageRotateScaleMoveView(const QRectF& frame, QWidget* parent)
    : RotateScaleMoveView(frame, parent)
{
}

platform::ImagePtr ImageRotateScaleMoveView::image() const
{
    return m_imageView ? m_imageView->picture() : nullptr;
}

void ImageRotateScaleMoveView::setImage(const platform::ImagePtr& image)
{
    if (!image || image->isNull())
        return;
    if (!m_imageView) {
        m_imageView = new OverlayImageView;
        m_imageView->setPicture(image);
        setContentView(m_imageView);
        QPointer<ImageRotateScaleMoveView> weak(this);
        // Entries are recognised by their localised text, so the keys compared here must be the
        // ones listed in customOptions below. The handlers act on the overlay passed in as
        // picking.
        customOptionBlock = [weak](RotateScaleMoveView& picking, const QString& item) {
            if (!weak)
                return;
            if (item == localized(QStringLiteral("Edit")))
                weak->editTapped(picking);
            else if (item == localized(QStringLiteral("Glow")))
                weak->glowTapped(picking);
        };
        customOptions = {localized(QStringLiteral("Edit")), localized(QStringLiteral("Glow"))};
    } else {
        m_imageView->setPicture(image);
    }
    fitContentToPicture();
}

void ImageRotateScaleMoveView::fitContentToPicture()
{
    const platform::ImagePtr pic = image();
    const QRectF box = bounds();
    if (!pic || !(box.width() > 0) || !(box.height() > 0))
        return;
    const QRectF fit = Helpers::fitSize(pic->size(), box);
    // A very narrow fit is not applied: a 1000 × 2 picture in a 100 × 100 box would be only 0.2
    // high, and the content frame stays as it was.
    if (fit.width() >= 1 && fit.height() >= 1)
        setContentFrame(fit);
}

void ImageRotateScaleMoveView::changeEvent(QEvent* e)
{
    // Removal from a parent also sends ParentChange, but then parentWidget() is null and nothing
    // is fitted.
    const bool placing = e->type() == QEvent::ParentChange && parentWidget() && !removed();
    // An explicit content size (a picture kept at its pixel size) stays; the default
    // box of the first placement is narrowed to the picture's proportions.
    const bool explicitContent = contentFrame().width() >= 1 && contentFrame().height() >= 1;
    // The base class may set the default box while handling the event, so whether a content size
    // was already given has to be read before this call.
    RotateScaleMoveView::changeEvent(e);
    if (placing && !explicitContent && image()) {
        const QRectF fit = Helpers::fitSize(image()->size(), contentFrame());
        if (fit.width() >= 1 && fit.height() >= 1)
            setContentFrame(fit);
    }
}

void ImageRotateScaleMoveView::editTapped(RotateScaleMoveView& overlay)
{
    auto* target = qobject_cast<ImageRotateScaleMoveView*>(&overlay);
    if (!target || !target->image())
        return;
    // The editor can finish after the overlay is gone, so its block holds only a guarded pointer
    // and tests it.
    QPointer<ImageRotateScaleMoveView> weak(target);
    // Only a weak reference is kept, so this member does not prolong the editor's life.
    m_editor = ImageEditorViewController::showImageEditorWithImage(
        target->image(), 0, 0, std::nullopt, [weak](ImageEditorViewController& editor) {
            // The new picture is shown inside the content's current frame; the frame,
            // the content bounds and the transform stay.
            if (weak && weak->m_imageView && editor.image()) {
                // Goes to the content view and not through setImage, which would fit the content
                // frame to the new picture's proportions.
                weak->m_imageView->setPicture(editor.image());
                weak->update();
                weak->setContentTransform(weak->contentTransform());
            }
        });
}

void ImageRotateScaleMoveView::glowTapped(RotateScaleMoveView& overlay)
{
    overlay.showShadowPopover();
}

} // namespace inkora
