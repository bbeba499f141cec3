/*
 * Manages pixel blocks and the images laid over them. A block is allocated zeroed or wrapped
 * around existing bytes; an image adds a scale and an orientation and holds the block by shared
 * pointer. Crops go on sharing that block, while copying, importing a QImage and turning a picture
 * fill new bytes. Sizes are checked before memory is requested, and failures come back as null
 * pointers or null QImages.
 */
#include "platform/graphics/Image.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <limits>
#include <new>

namespace inkora::platform {

// --- PixelStorage ---

std::shared_ptr<PixelStorage> PixelStorage::allocate(int width, int height)
{
    if (width < 1 || height < 1)
        return nullptr;
    const std::size_t bpr = std::size_t(width) * 4;
    // A row length must fit an int, which QImage and m_bytesPerRow use, so the widest row is
    // 536870911 pixels. The height is compared with a quotient because the product itself could
    // wrap around.
    if (bpr > std::size_t(std::numeric_limits<int>::max()) ||
        std::size_t(height) > std::numeric_limits<std::size_t>::max() / bpr)
        return nullptr;
    const std::size_t bytes = bpr * std::size_t(height);
    // Zeroed by the allocator, which knows fresh pages from the system are zero already
    // (they are then first touched by whoever draws, on whichever thread, and a
    // picture's untouched rows cost no memory), and
    // cache-line aligned, so that threads working on neighbouring column bands of rows
    // whose length is a multiple of 64 bytes never share a line.
    constexpr std::size_t kAlign = 64;
    if (bytes > std::numeric_limits<std::size_t>::max() - kAlign)
        return nullptr;
    void* raw = std::calloc(1, bytes + kAlign);
    if (!raw)
        return nullptr;
    // Rounds up to a multiple of 64: an address ending in 0x10 moves 48 bytes on to 0x40. The
    // shift is at most 63 bytes, which the extra 64 cover.
    auto* aligned = reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(raw) + kAlign - 1) & ~(kAlign - 1));
    // free must get the address calloc gave, not the aligned one, so the deleter carries raw.
    std::shared_ptr<std::uint8_t[]> block(aligned, [raw](std::uint8_t*) { std::free(raw); });
    return wrap(std::move(block), width, height, int(bpr));
}

std::shared_ptr<PixelStorage> PixelStorage::wrap(std::uint8_t* data, int width, int height, int bytesPerRow,
                                                 std::function<void()> release)
{
    // 4LL makes the product 64 bits wide, so a huge width cannot overflow and slip through. When
    // the arguments are refused, release is dropped without being run and the bytes stay the
    // caller's.
    if (!data || width < 1 || height < 1 || bytesPerRow < width * 4LL || bytesPerRow % 4 != 0)
        return nullptr;
    std::shared_ptr<PixelStorage> s(new PixelStorage);
    s->m_data = data;
    s->m_width = width;
    s->m_height = height;
    s->m_bytesPerRow = bytesPerRow;
    s->m_release = std::move(release);
    return s;
}

std::shared_ptr<PixelStorage> PixelStorage::wrap(std::shared_ptr<std::uint8_t[]> block, int width, int height,
                                                 int bytesPerRow)
{
    auto s = wrap(block.get(), width, height, bytesPerRow);
    if (s)
        s->m_block = std::move(block);
    return s;
}

PixelStorage::~PixelStorage()
{
    if (m_release)
        m_release();
}

QImage PixelStorage::qimage()
{
    return QImage(m_data, m_width, m_height, m_bytesPerRow, QImage::Format_ARGB32_Premultiplied);
}

QImage PixelStorage::transparentQImage(int width, int height)
{
    auto storage = allocate(width, height);
    if (!storage)
        return QImage();
    // The image carries a heap-allocated share of the storage, which Qt passes to the cleanup
    // function when the last QImage using these bytes goes. The views from qimage and constQImage
    // hold no such share.
    auto* held = new std::shared_ptr<PixelStorage>(storage);
    return QImage(storage->data(), width, height, storage->bytesPerRow(), QImage::Format_ARGB32_Premultiplied,
                  [](void* p) { delete static_cast<std::shared_ptr<PixelStorage>*>(p); }, held);
}

QImage PixelStorage::constQImage() const
{
    return QImage(static_cast<const uchar*>(m_data), m_width, m_height, m_bytesPerRow,
                  QImage::Format_ARGB32_Premultiplied);
}

// --- Image ---

Image::Image(std::shared_ptr<PixelStorage> pixels, double scale, ImageOrientation orientation)
{
    setPixels(std::move(pixels), scale, orientation);
}

Image::~Image() = default;

void Image::setPixels(std::shared_ptr<PixelStorage> pixels, double scale, ImageOrientation orientation)
{
    m_pixels = std::move(pixels);
    // size divides by the scale, so zero, negative, infinite and NaN values become 1.
    m_scale = (scale > 0 && std::isfinite(scale)) ? scale : 1.0;
    const int o = static_cast<int>(orientation);
    m_orientation = (o >= 0 && o <= 7) ? orientation : ImageOrientation::Up;
}

ImagePtr Image::create(std::shared_ptr<PixelStorage> pixels, double scale, ImageOrientation orientation)
{
    if (!pixels)
        return nullptr;
    return std::make_shared<Image>(std::move(pixels), scale, orientation);
}

ImagePtr Image::fromQImage(const QImage& image, double scale, ImageOrientation orientation)
{
    if (image.isNull())
        return nullptr;
    const QImage src = image.format() == QImage::Format_ARGB32_Premultiplied
        ? image
        : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    auto storage = PixelStorage::allocate(src.width(), src.height());
    if (!storage)
        return nullptr;
    const std::size_t rowBytes = std::size_t(src.width()) * 4;
    for (int y = 0; y < src.height(); ++y)
        std::memcpy(storage->row(y), src.constScanLine(y), rowBytes);
    return create(std::move(storage), scale, orientation);
}

ImagePtr Image::copy() const
{
    if (!m_pixels)
        return nullptr;
    auto storage = PixelStorage::allocate(m_pixels->width(), m_pixels->height());
    if (!storage)
        return nullptr;
    // Only the visible width is copied, so the copy of a crop gets short rows of its own and does
    // not hold on to the parent's bytes.
    const std::size_t rowBytes = std::size_t(m_pixels->width()) * 4;
    for (int y = 0; y < m_pixels->height(); ++y)
        std::memcpy(storage->row(y), m_pixels->row(y), rowBytes);
    return create(std::move(storage), m_scale, m_orientation);
}

ImagePtr Image::imageInRect(const QRectF& rect) const
{
    // The negated comparisons refuse a NaN width or height too.
    if (!m_pixels || !(rect.width() > 0) || !(rect.height() > 0))
        return nullptr;
    // Rounded outwards: left 1.5 and width 2 reach from 1.5 to 3.5 and give columns 1 to 3, with
    // right = 4 exclusive.
    const double x0 = std::floor(rect.left()), y0 = std::floor(rect.top());
    const double x1 = std::ceil(rect.left() + rect.width()), y1 = std::ceil(rect.top() + rect.height());
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
        return nullptr;
    // Clamped while still a double, as converting an out-of-range value to int is undefined.
    const int left = int(std::clamp(x0, 0.0, double(m_pixels->width())));
    const int top = int(std::clamp(y0, 0.0, double(m_pixels->height())));
    const int right = int(std::clamp(x1, 0.0, double(m_pixels->width())));
    const int bottom = int(std::clamp(y1, 0.0, double(m_pixels->height())));
    if (right <= left || bottom <= top)
        return nullptr;
    std::shared_ptr<PixelStorage> parent = m_pixels;
    // The part keeps the parent's row length and starts left × 4 bytes into row top. The empty
    // release function matters for its capture: it holds the parent until the part is destroyed.
    auto part = PixelStorage::wrap(parent->row(top) + std::size_t(left) * 4, right - left, bottom - top,
                                   parent->bytesPerRow(), [parent] {});
    return create(std::move(part));
}

bool Image::orientationSwapsSize(ImageOrientation o)
{
    switch (o) {
    case ImageOrientation::Left:
    case ImageOrientation::Right:
    case ImageOrientation::LeftMirrored:
    case ImageOrientation::RightMirrored: return true;
    default: return false;
    }
}

QSizeF Image::size() const
{
    if (!m_pixels)
        return QSizeF(0, 0);
    // A 200 × 100 picture at scale 2 is 100 × 50 points, and 50 × 100 when turned Left.
    const double w = m_pixels->width() / m_scale;
    const double h = m_pixels->height() / m_scale;
    return orientationSwapsSize(m_orientation) ? QSizeF(h, w) : QSizeF(w, h);
}

QImage Image::qimage() const
{
    if (!m_pixels)
        return QImage();
    return std::as_const(*m_pixels).constQImage();
}

QTransform Image::orientationTransform(ImageOrientation o, double w, double h)
{
    // QTransform maps x' = m11·x + m21·y + dx and y' = m12·x + m22·y + dy. Left thus gives x' = y
    // and y' = w − x, taking the stored top right corner (w, 0) to (0, 0). The offsets bring the
    // turned picture back to non-negative coordinates.
    switch (o) {
    case ImageOrientation::Up: return QTransform();
    case ImageOrientation::Down: return QTransform(-1, 0, 0, -1, w, h);
    case ImageOrientation::Left: return QTransform(0, -1, 1, 0, 0, w);
    case ImageOrientation::Right: return QTransform(0, 1, -1, 0, h, 0);
    case ImageOrientation::UpMirrored: return QTransform(-1, 0, 0, 1, w, 0);
    case ImageOrientation::DownMirrored: return QTransform(1, 0, 0, -1, 0, h);
    case ImageOrientation::LeftMirrored: return QTransform(0, 1, 1, 0, 0, 0);
    case ImageOrientation::RightMirrored: return QTransform(0, -1, -1, 0, h, w);
    }
    return QTransform();
}

QImage Image::uprightQImage() const
{
    if (!m_pixels)
        return QImage();
    const QImage stored = qimage();
    // This view borrows the bytes, so it must not be used after the storage is gone; the turned
    // picture below owns its pixels.
    if (m_orientation == ImageOrientation::Up)
        return stored;
    const int w = m_pixels->width(), h = m_pixels->height();
    const bool swap = orientationSwapsSize(m_orientation);
    QImage out(swap ? h : w, swap ? w : h, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    // Source mode replaces pixels, alpha included, instead of blending them.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.setTransform(orientationTransform(m_orientation, w, h));
    p.drawImage(0, 0, stored);
    p.end();
    return out;
}

ImagePtr Image::uprightImage() const
{
    if (!m_pixels)
        return nullptr;
    if (m_orientation == ImageOrientation::Up)
        return create(m_pixels, m_scale, m_orientation);
    return fromQImage(uprightQImage(), m_scale, ImageOrientation::Up);
}

} // namespace inkora::platform
