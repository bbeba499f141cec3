#pragma once
// Images: shared pixel bytes plus a scale and one of the eight orientations, the
// counterpart of a UIImage over a CGImage.
//
// Pixels are always 4 bytes B, G, R, A in memory, colour premultiplied by alpha
// (Core Graphics bitmap info 8194, Cairo ARGB32 and QImage ARGB32_Premultiplied on a
// little-endian machine). The first memory row is the image's top row. Several images
// (and a GraphicsContext) may share one PixelStorage: an image over a bitmap always
// shows the bitmap's current bytes, nothing is copied to draw or show it.
#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QTransform>

#include <cstdint>
#include <functional>
#include <memory>

namespace inkora::platform {

// UIImageOrientation numbers.
enum class ImageOrientation : int {
    Up = 0,
    Down = 1,          // rotated 180°
    Left = 2,          // rotated 90° counter-clockwise
    Right = 3,         // rotated 90° clockwise
    UpMirrored = 4,    // flipped horizontally
    DownMirrored = 5,  // flipped vertically
    LeftMirrored = 6,
    RightMirrored = 7,
};

// The bitmap info of every pixel buffer of the program.
inline constexpr std::uint32_t kBitmapInfo8194 = 8194;

// A block of 32-bit premultiplied BGRA pixels, owned or borrowed. Its geometry never
// changes. Thread safety is the users' affair (see the pixel code).
class PixelStorage {
public:
    // Zeroed (transparent) pixels owned by the storage; nullptr when w or h < 1 or
    // the size does not fit in memory.
    static std::shared_ptr<PixelStorage> allocate(int width, int height);
    // Borrowed bytes: never copied; `release` (optional) runs when the storage goes.
    // bytesPerRow must be at least width × 4 and a multiple of 4.
    static std::shared_ptr<PixelStorage> wrap(std::uint8_t* data, int width, int height, int bytesPerRow,
                                              std::function<void()> release = {});
    // Shares ownership of a byte block (the bytes are used in place, not copied).
    static std::shared_ptr<PixelStorage> wrap(std::shared_ptr<std::uint8_t[]> block, int width, int height,
                                              int bytesPerRow);
    ~PixelStorage();
    PixelStorage(const PixelStorage&) = delete;
    PixelStorage& operator=(const PixelStorage&) = delete;

    int width() const { return m_width; }
    int height() const { return m_height; }
    int bytesPerRow() const { return m_bytesPerRow; }
    std::size_t byteCount() const { return std::size_t(m_bytesPerRow) * std::size_t(m_height); }
    std::uint8_t* data() { return m_data; }
    const std::uint8_t* data() const { return m_data; }
    std::uint8_t* row(int y) { return m_data + std::size_t(y) * std::size_t(m_bytesPerRow); }
    const std::uint8_t* row(int y) const { return m_data + std::size_t(y) * std::size_t(m_bytesPerRow); }

    // A QImage (ARGB32_Premultiplied) over these very bytes. Painting on it writes
    // the storage; do not let it outlive the storage.
    QImage qimage();
    // Read-only QImage over the bytes (copy-on-write: writing to it detaches).
    QImage constQImage() const;
    // A transparent ARGB32_Premultiplied QImage of its own on storage from allocate
    // (a large one on large pages, zeroed without touching it); null when it cannot be had.
    static QImage transparentQImage(int width, int height);

private:
    PixelStorage() = default;
    std::uint8_t* m_data = nullptr;
    int m_width = 0;
    int m_height = 0;
    int m_bytesPerRow = 0;
    std::function<void()> m_release;
    std::shared_ptr<std::uint8_t[]> m_block;
};

class Image;
using ImagePtr = std::shared_ptr<Image>;
using ConstImagePtr = std::shared_ptr<const Image>;

class Image {
public:
    // A null image (no pixels).
    Image() = default;
    Image(std::shared_ptr<PixelStorage> pixels, double scale = 1.0, ImageOrientation orientation = ImageOrientation::Up);
    virtual ~Image();

    // The image over the same pixels with another scale and orientation
    // (imageWithCGImage:scale:orientation:).
    static ImagePtr create(std::shared_ptr<PixelStorage> pixels, double scale = 1.0,
                           ImageOrientation orientation = ImageOrientation::Up);
    // Copies a QImage's pixels into a new image (converted to premultiplied BGRA).
    static ImagePtr fromQImage(const QImage& image, double scale = 1.0,
                               ImageOrientation orientation = ImageOrientation::Up);
    // A copy of this image's pixels with the same scale and orientation.
    ImagePtr copy() const;
    // CGImageCreateWithImageInRect: the stored pixels inside `rect` (pixel units, y down
    // from the first row; made integral and limited to the image), sharing the bytes
    // without copying; scale 1, orientation up. nullptr when nothing is left.
    ImagePtr imageInRect(const QRectF& rect) const;

    bool isNull() const { return !m_pixels; }
    // Size in points: pixel size ÷ scale, width and height swapped for the four
    // left/right orientations (UIImage size).
    QSizeF size() const;
    double scale() const { return m_scale; }
    ImageOrientation orientation() const { return m_orientation; }
    // Stored pixel size, orientation ignored (CGImageGetWidth / Height).
    int pixelWidth() const { return m_pixels ? m_pixels->width() : 0; }
    int pixelHeight() const { return m_pixels ? m_pixels->height() : 0; }
    int bytesPerRow() const { return m_pixels ? m_pixels->bytesPerRow() : 0; }
    std::uint32_t bitmapInfo() const { return kBitmapInfo8194; }

    const std::shared_ptr<PixelStorage>& pixels() const { return m_pixels; }
    const std::uint8_t* bytes() const { return m_pixels ? m_pixels->data() : nullptr; }

    // The stored pixels as a QImage over the same bytes (no copy, orientation ignored).
    QImage qimage() const;
    // A QImage of the picture as it is meant to be seen: orientation applied (a copy
    // unless the orientation is up).
    QImage uprightQImage() const;

    // The transform that takes the stored pixels (0, 0, width, height; y down) to the
    // upright picture as UIKit shows it (y down; width and height swapped for the
    // left/right orientations).
    static QTransform orientationTransform(ImageOrientation o, double width, double height);
    // Whether the orientation swaps width and height (left, right and their mirrors).
    static bool orientationSwapsSize(ImageOrientation o);

    // A picture with the orientation applied to its pixels and orientation up (the same
    // image when it is already up).
    ImagePtr uprightImage() const;

protected:
    // For subclasses that create their pixels first.
    void setPixels(std::shared_ptr<PixelStorage> pixels, double scale, ImageOrientation orientation);

private:
    std::shared_ptr<PixelStorage> m_pixels;
    double m_scale = 1.0;
    ImageOrientation m_orientation = ImageOrientation::Up;
};

} // namespace inkora::platform
