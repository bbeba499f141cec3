#pragma once
// Holes of a collage frame: a region of transparent pixels found by a 4-connected
// flood over the frame's alpha, its bounding rectangle and its 8-bit hole mask.
#include <QRect>
#include <QRectF>
#include <QSizeF>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace inkora {

// Leaves bytes unset on resize: a large buffer is then first written by the
// code that fills it, not cleared beforehand.
template <typename T>
struct UninitializedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };
    UninitializedAllocator() = default;
    template <typename U>
    UninitializedAllocator(const UninitializedAllocator<U>&) noexcept
    {
    }
    template <typename U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>)
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using CollageHoleBytes = std::vector<std::uint8_t, UninitializedAllocator<std::uint8_t>>;

// The region reached from a seed, over premultiplied BGRA pixels. The fill spreads
// left, right, up and down from every reached pixel whose alpha is not 255; alpha
// 255 stops it. Reached pixels with alpha below 128 are hole pixels; 128 to 254 are
// crossed (they join areas) but not part of the hole.
struct CollageHoleRegion {
    QRect rect;                   // bounds every reached pixel; empty for a seed outside or on alpha 255
    int width = 0, height = 0;    // the frame's size
    // One sample a pixel of `rect`, rows top first and rect width apart: 0 hole,
    // 254 crossed, 255 elsewhere (every pixel outside `rect` is elsewhere too).
    CollageHoleBytes samples;
    std::uint8_t sampleAt(int x, int y) const
    {
        if (!rect.contains(x, y))
            return 255;
        return samples[std::size_t(y - rect.top()) * std::size_t(rect.width()) + std::size_t(x - rect.left())];
    }
};

// A large frame is read in bands of rows over at most maxWorkers threads.
CollageHoleRegion findCollageHoleRegion(const std::uint8_t* bgra, int width, int height, int bytesPerRow,
                                        const QPointF& point, std::size_t maxWorkers = 8);

// Whether any region of the frame may take a picture (one pass over every
// pixel, however many holes there are).
bool collageFrameHasHole(const std::uint8_t* bgra, int width, int height, int bytesPerRow);

// Whether a region may take a picture: a finite, valid rectangle of at least 16 × 16.
bool collageHoleAcceptable(const QRectF& rect);

// The 8-bit hole mask of an accepted region: rect width × height, rows of exactly
// width bytes, first row the rectangle's top; alpha 255 on hole pixels, 1 on crossed
// ones, 0 elsewhere.
struct CollageHoleMask {
    int width = 0, height = 0;
    CollageHoleBytes alpha;
    // Inside the hole: alpha 250 or more at the point truncated towards zero.
    bool contains(double x, double y) const;
};
CollageHoleMask collageHoleMask(const CollageHoleRegion& region, std::size_t maxWorkers = 8);
// The same, turning the region's samples into the mask without a copy.
CollageHoleMask collageHoleMask(CollageHoleRegion&& region, std::size_t maxWorkers = 8);

// The largest side a picture placed in a hole may have: 1.5 × the hole's longer
// side, at most `maxSuggested`.
double collageInsertLimit(const QSizeF& holeSize, double maxSuggested);

} // namespace inkora
