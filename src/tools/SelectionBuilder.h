#pragma once
#include "platform/graphics/GraphicsContext.h"

#include <QPointF>
#include <QRectF>

#include <cstdint>
#include <memory>
#include <vector>

namespace inkora {

class MutableUIImage;

// The flood-fill and colour-replace selection over one bitmap of 4 bytes a pixel
// (B, G, R, A, premultiplied, rows following each other directly). It selects either the
// 4-connected region around a picked point whose pixels are close to the picked pixel,
// or every close pixel of the bitmap, optionally judging by alpha alone, and answers a
// mask of one byte a pixel in the bitmap's memory order plus the selection's bounding
// rectangle in the bitmap's own (invertY) coordinates.
//
// Mask bytes: 255 untouched, 254 reached but not selected, 0 selected. As an image mask
// 0 lets paint through and 255 blocks it.
class SelectionBuilder {
public:
    // `pixels` must stay valid while the builder runs. The point is rounded down; the
    // picked pixel is read with the bitmap's clamped lookup (invertY honoured); the
    // tolerance is a percentage (0…100).
    SelectionBuilder(const std::uint8_t* pixels, int width, int height, bool invertY, QPointF point,
                     double tolerance, bool colorReplace, bool alphaOnly, bool smoothEdge);

    // Over a bitmap (its bytes, size and invertY), which must outlive the builder.
    SelectionBuilder(const MutableUIImage& bitmap, QPointF point, double tolerance, bool colorReplace,
                     bool alphaOnly, bool smoothEdge);

    // Makes the builder the engine behind MutableUIImage's flood-fill entry points
    // (newMaskFromPoint, maskRectFromPoint), which run one builder with smooth edges
    // off. Idempotent; the first tool created calls it too.
    static void installAsFloodFillEngine();

    // The integer tolerance on the 0…255 scale: ⌊min(p/100, 1) × 255⌋, or 1 below 0.005.
    static int toleranceFromPercentage(double percentage);

    // Runs the selection (once; later calls answer the same rectangle) and returns its
    // rectangle. A picked point outside the bitmap gives the zero rectangle; a rejected
    // seed gives a rectangle without positive width.
    QRectF floodFillQuad();
    QRectF maskBounds() { return floodFillQuad(); }

    // Runs the selection, writes its rectangle through `rect` when given, and hands over
    // the mask bytes (width × height, memory order). Call at most once.
    std::vector<std::uint8_t> takeMaskAndGetRect(QRectF* rect);

    // Runs the selection, writes its rectangle through `rect` when given, and answers the
    // mask as an image mask (0 lets paint through). Call at most once.
    platform::ImageMask newMaskAndGetRect(QRectF* rect);

    const std::vector<std::uint8_t>& maskData() const { return m_mask; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    int tolerance() const { return m_tolerance; }
    int toleranceSquared() const { return m_toleranceSquared; }
    std::uint32_t pickedPixel() const { return m_pickedPixel; }
    QPoint pickedPoint() const { return {m_pickedX, m_pickedY}; }
    bool colorReplace() const { return m_colorReplace; }
    bool alphaOnly() const { return m_alphaOnly; }
    bool smoothEdge() const { return m_smoothEdge; }

private:
    QRectF doColorReplace();
    QRectF doFloodFill();

    const std::uint8_t* m_pixels;
    int m_width;
    int m_height;
    bool m_invertY;
    int m_pickedX;
    int m_pickedY;
    std::uint32_t m_pickedPixel = 0;
    int m_tolerance;
    int m_toleranceSquared;
    bool m_colorReplace;
    bool m_alphaOnly;
    bool m_smoothEdge;
    bool m_ran = false;
    QRectF m_rect;
    std::vector<std::uint8_t> m_mask;
};

} // namespace inkora
