#pragma once
// MutableUIImage: the program's bitmap. Every layer of a drawing, every undo
// rectangle, every scratch bitmap of a tool and every flattened picture is one.
//
// It owns, shares or borrows a block of 4-byte pixels (B, G, R, A, premultiplied:
// bitmap info 8194) and puts two views over the very same bytes: a bitmap
// GraphicsContext (getContext) and the Image it derives from, so the bitmap can be
// drawn, shown and encoded at any time and always shows its current pixels.
//
// Coordinates: with invertY set (every new bitmap), y counts from the last memory
// row upwards, the way Core Graphics addresses a bitmap. Pixel access, rectangle
// copies and the blur honour it; whole-block operations ignore it.
//
// Threads: the bitmap is not locked. Copies and blurs split their rows over at most
// 8 workers and join them before returning.
#include "platform/graphics/Geometry.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"

#include <QByteArray>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace inkora {

class MutableUIImage;
using MutableUIImagePtr = std::shared_ptr<MutableUIImage>;

// Blur support: the run of positions of one row (or column) of a disc inside the disc.
struct PixelRange {
    std::uint32_t start = 0;
    std::uint32_t length = 0;
};

// The spans of one disc, one per row (or column).
struct VectorWrapper {
    std::vector<PixelRange> pixels;
};

// A pixel's location and its 4 bytes from before a blur pass wrote it.
struct OriginalPixel {
    std::uint8_t* location = nullptr;
    std::uint32_t value = 0;
};

// Declared beside the pixel buffer; nothing uses it.
struct PointList {
    QVariantMap pointsX;
    QVariantMap pointsY;
};

// The pixel geometry a Core Graphics bitmap info stands for.
struct BitmapLayout {
    std::uint32_t bitmapInfo = platform::kBitmapInfo8194;
    int bytesPerPixel = 4;
    int bitsPerComponent = 8;
    int bitsPerPixel = 32;

    // 0x1000 (16-bit words) with the alpha bits and 0x2000 removed: 2 bytes a pixel,
    // 4 bits a component for alpha parts 1 … 4, else 5. Anything else: 4 bytes a pixel.
    static BitmapLayout forBitmapInfo(std::uint32_t bitmapInfo);
};

// The flood-fill engine the fill entry points hand over to. The drawing tools'
// SelectionBuilder installs itself here (MutableUIImage::setFloodFillEngine); until
// one is installed, a fill selects nothing: the mask is all 255 and the rectangle
// is the zero rectangle.
struct FloodFillEngine {
    // Runs a fill from `point` and answers an image mask of the bitmap's size (0 where
    // a pixel was selected); writes the fill's bounding rectangle (in the bitmap's
    // invertY convention) through `rect` when given.
    std::function<platform::ImageMask(const MutableUIImage& image, const QPointF& point, double tolerance,
                                      bool colorReplace, bool alphaOnly, QRectF* rect)>
        newMask;
    // Only the bounding rectangle of that fill.
    std::function<QRectF(const MutableUIImage& image, const QPointF& point, double tolerance, bool colorReplace,
                         bool alphaOnly)>
        maskBounds;
};

class MutableUIImage : public platform::Image {
    struct Token {};

public:
    // --- creating (nullptr when width or height is below 1) ---

    // A zeroed bitmap (transparent black) owning its bytes.
    static MutableUIImagePtr create(int width, int height, std::uint32_t bitmapInfo = platform::kBitmapInfo8194);
    // A bitmap over a shared byte block (at least width × 4 × height bytes, else
    // nullptr); a null block means new zeroed bytes.
    static MutableUIImagePtr create(int width, int height, std::shared_ptr<std::uint8_t[]> data,
                                    std::size_t dataLength, std::uint32_t bitmapInfo = platform::kBitmapInfo8194,
                                    platform::ImageOrientation orientation = platform::ImageOrientation::Up);
    // A bitmap holding a byte array's bytes. The bitmap keeps its own reference; the
    // array must hold at least width × 4 × height bytes, else nullptr. An empty array
    // means new zeroed bytes.
    static MutableUIImagePtr create(int width, int height, QByteArray data,
                                    std::uint32_t bitmapInfo = platform::kBitmapInfo8194,
                                    platform::ImageOrientation orientation = platform::ImageOrientation::Up);
    // Borrows width × 4 × height bytes at `bytes` (a memory mapping, say) and never
    // frees them; the provider keeps them valid while the bitmap is used. `release`,
    // when given, runs once the last view of the bytes is gone.
    static MutableUIImagePtr createWithBytesNoCopy(int width, int height, void* bytes,
                                                   std::function<void()> release = {});
    // A bitmap of the image's pixel size (size × scale, truncated) holding its pixels,
    // keeping the image's orientation for its own image view.
    static MutableUIImagePtr createWithImage(const platform::Image& image,
                                             std::uint32_t bitmapInfo = platform::kBitmapInfo8194);
    // initWithMutableUIImage: / shallowCopy: shares the bytes and the context with the
    // source and makes only a new image view; drawing into either changes both.
    static MutableUIImagePtr createWithMutableUIImage(const MutableUIImage& source);
    MutableUIImagePtr shallowCopy() const;

    MutableUIImage(Token, std::shared_ptr<platform::PixelStorage> pixels,
                   std::shared_ptr<platform::GraphicsContext> context, BitmapLayout layout,
                   platform::ImageOrientation orientation);
    ~MutableUIImage() override;

    // --- geometry ---
    int width() const { return pixelWidth(); }
    int height() const { return pixelHeight(); }
    std::uint32_t length() const { return m_length; }
    std::uint32_t bitmapInfo() const { return m_layout.bitmapInfo; }
    std::uint64_t bytesPerRow() const { return std::uint64_t(width()) * std::uint64_t(m_layout.bytesPerPixel); }
    std::uint64_t bytesPerPixel() const { return std::uint64_t(m_layout.bytesPerPixel); }
    std::uint64_t bitsPerComponent() const { return std::uint64_t(m_layout.bitsPerComponent); }
    std::uint64_t bitsPerPixel() const { return std::uint64_t(m_layout.bitsPerPixel); }
    int renderingIntent() const { return 0; }

    bool invertY() const { return m_invertY; }
    void setInvertY(bool on) { m_invertY = on; }
    bool hasNonOpaquePixelCached() const { return m_hasNonOpaquePixelCached; }
    void setHasNonOpaquePixelCached(bool on) { m_hasNonOpaquePixelCached = on; }

    // --- drawing views ---
    // The bitmap context over the bytes (shared with shallow copies).
    platform::GraphicsContext& getContext() const { return *m_context; }
    // A new offscreen context of the bitmap's size (a Core Graphics layer).
    std::unique_ptr<platform::GraphicsContext> newLayer() const;
    // An image over the same bytes (the bitmap's image view as a plain image).
    platform::ImagePtr CIImage() const;
    const std::shared_ptr<platform::GraphicsContext>& context() const { return m_context; }

    // --- bytes ---
    std::uint8_t* rawData() const { return m_pixels->data(); }
    // Copies length() bytes from `bytes` unless they are this bitmap's own.
    void setRawData(const void* bytes);
    void clear();          // every byte 0 (transparent)
    void clearWithWhite(); // every byte 255 (opaque white)
    // Draws an image over the whole bitmap (blend mode copy, no interpolation);
    // a down-mirrored image is drawn flipped vertically.
    void setDataFromImage(const platform::Image& image);

    // Pointer to the pixel at (x, y): y mirrored when invertY is set, then both
    // clamped into the bitmap, so outside coordinates read the nearest edge pixel.
    std::uint8_t* getPixelAt(int x, int y) const;
    // Pointer to the pixel with linear index i (row by row; mirrored row under invertY),
    // clamped into the bitmap.
    std::uint8_t* getPixelAtIndex(std::int64_t index) const;

    // --- rectangle copies ---
    // Copies a rectangle of this bitmap into a rectangle of `target`. Nothing happens
    // when the invertY conventions differ, a rectangle fails clamping, or the clamped
    // sizes differ.
    void copyRect(const QRectF& rect, MutableUIImage& target, const QRectF& atRect) const;
    // The same through a mask bitmap of exactly the rectangles' size (its alpha byte
    // is the mask; addressed from its first memory row). Replaces, never blends.
    void copyRect(const QRectF& rect, MutableUIImage& target, const QRectF& atRect, const MutableUIImage& mask) const;
    // The single-threaded worker of the masked copy: memory-row rectangles, already
    // clamped and flipped.
    void copyRect(const QRect& rect, MutableUIImage& target, const QRect& atRect, const MutableUIImage& mask,
                  const QRect& maskRect) const;

    // --- flood fill (handed to the installed FloodFillEngine) ---
    platform::ImageMask newMaskFromPoint(const QPointF& point, double tolerance, bool colorReplace, QRectF* rect,
                                         bool alphaOnly) const;
    QRectF maskRectFromPoint(const QPointF& point, double tolerance, bool colorReplace, bool alphaOnly) const;
    static void setFloodFillEngine(FloodFillEngine engine);
    static bool hasFloodFillEngine();

    // --- blur ---
    // Prepares (or takes from the class-wide cache) the disc spans of radius R.
    static void calculateCircleForRadius(int radius);
    // The rows and columns spans of the radius prepared last (null before any).
    static std::shared_ptr<const std::pair<VectorWrapper, VectorWrapper>> currentCircle();
    // Disc blur of the square at the rectangle's origin whose side is the rectangle's
    // shorter one; the square's corners outside the inscribed disc and every alpha
    // byte keep their values.
    void blurRect(const QRectF& rect, int blurSize);

    // --- whole bitmap ---
    void invertRows();
    bool hasNonOpaquePixel();
    bool hasNonTransparentPixel() const;
    // A new bitmap of the size (truncated) with this one drawn into it.
    MutableUIImagePtr resizedImageOfSize(const QSizeF& size) const;
    // JPEG 2000 data of any image, lossy quality 0 … 1 (1 is lossless); empty when
    // encoding fails.
    static QByteArray convertToJPEG2000(const platform::Image& image, double quality);

    // --- the rules the copies and the blur share (exposed for their tests) ---
    // Clamps a rectangle against a W × H bitmap: negative origins become 0, a rectangle
    // sticking out right or below is moved back inside keeping its size, the values
    // are truncated, intersected with the bitmap; nullopt when the result is empty or
    // not a usable number.
    static std::optional<QRect> clampRect(const QRectF& rect, int width, int height);
    // Workers for the parallel loops: the device's cores, 1 … 8.
    static int workerCount();
    // Splits `rows` rows over the workers: min(rows, workers) parts of ⌊rows / parts⌋
    // rows, the remainder to the last. (first row, row count) pairs.
    static std::vector<std::pair<int, int>> splitRows(int rows, int workers);
    // The blur window for a blur size and a square side: 0 when no blur is made.
    static int blurWindow(int blurSize, int side);
    // The workers that blur a square of that side (1 for small squares).
    static int blurWorkers(int side);

private:
    static MutableUIImagePtr make(std::shared_ptr<platform::PixelStorage> pixels, BitmapLayout layout,
                                  platform::ImageOrientation orientation);
    std::uint8_t* rowPointer(int memoryRow) const { return m_pixels->data() + std::size_t(memoryRow) * bytesPerRow(); }

    std::shared_ptr<platform::PixelStorage> m_pixels;
    std::shared_ptr<platform::GraphicsContext> m_context;
    BitmapLayout m_layout;
    std::uint32_t m_length = 0;
    bool m_invertY = true;
    bool m_hasNonOpaquePixelCached = false;
};

} // namespace inkora
