#pragma once
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"

#include <QRectF>
#include <QSizeF>

#include <memory>

namespace inkora {

class DrawableImageView;

// The canvas's change reports. Every report is optional: the bodies here do nothing.
class DrawableImageViewDelegate {
public:
    virtual ~DrawableImageViewDelegate() = default;
    virtual void drawableImageViewDidSelectColor(DrawableImageView&, const platform::Color&) {}
    // An undo step exists now (delivered later on the main thread).
    virtual void drawableImageViewDidSaveUndo(DrawableImageView&) {}
    virtual void drawableImageViewDidUndo(DrawableImageView&, bool moreUndoAvailable) {}
    virtual void drawableImageViewDidRedo(DrawableImageView&, bool moreRedoAvailable) {}
    virtual void drawableImageViewDidMergeToForeground(DrawableImageView&) {}
    virtual void drawableImageViewDidMergeToBackground(DrawableImageView&) {}
    virtual void drawableImageViewForegroundDidChange(DrawableImageView&, const platform::ImagePtr&) {}
    virtual void drawableImageViewBackgroundDidChange(DrawableImageView&, const platform::ImagePtr&) {}
    // The pixels of a changed rectangle (a notified undo step).
    virtual void drawableImageViewDidChangeForegroundWithRect(DrawableImageView&, const QRectF&,
                                                              const platform::ImagePtr&)
    {
    }
    virtual void drawableImageViewDidSwapForegroundAndBackground(DrawableImageView&) {}
    virtual void drawableImageViewDidMaskToForeground(DrawableImageView&) {}
    virtual void drawableImageViewBackgroundOnTopDidChange(DrawableImageView&) {}
    virtual void drawableImageViewFlipped(DrawableImageView&, bool flippedHorizontal, bool flippedVertical,
                                          double rotatedDegrees, const QRectF& cropped, const QSizeF& resized)
    {
    }
};

} // namespace inkora
