/*
 * Keeps a bitmap that can be drawn into through a graphics context and edited directly as bytes in
 * the same storage. The creating functions check the size and meet in make(), except for shallow
 * copies, which share storage and context with their source. Direct edits flush the context first
 * and mark it dirty afterwards. Rectangles for copying and blurring pass through clampRect() and,
 * while m_invertY is set, are turned from a y counted from the bottom into stored rows counted
 * from the top. Large copies and blurs are split into bands of rows for several workers. The flood
 * fill engine and the blur's circle cache are shared by all bitmaps, each behind its own mutex.
 */
#include "canvas/MutableUIImage.h"

#include "platform/foundation/Dispatch.h"
#include "platform/graphics/ImageIO.h"
#include "ui/DeviceHardware.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>

namespace inkora {

using platform::GraphicsContext;
using platform::Image;
using platform::ImageOrientation;
using platform::PixelStorage;

// --- layout ---

BitmapLayout BitmapLayout::forBitmapInfo(std::uint32_t bitmapInfo)
{
    BitmapLayout l;
    l.bitmapInfo = bitmapInfo;
    const std::uint32_t alpha = bitmapInfo & 0x1Fu;
    // The low five bits and 0x2000 are ignored in this test; what remains must be exactly 0x1000.
    // So 0x1002 gives a 16-bit layout with 4 bits a component and 0x1006 one with 5, while 8194
    // (0x2002) keeps the defaults.
    if ((bitmapInfo & ~0x1Fu & ~0x2000u) == 0x1000u) {
        l.bytesPerPixel = 2;
        l.bitsPerPixel = 16;
        l.bitsPerComponent = (alpha >= 1 && alpha <= 4) ? 4 : 5;
    }
    return l;
}

// --- creating ---

MutableUIImage::MutableUIImage(Token, std::shared_ptr<PixelStorage> pixels, std::shared_ptr<GraphicsContext> context,
                               BitmapLayout layout, ImageOrientation orientation)
    : m_pixels(std::move(pixels))
    , m_context(std::move(context))
    , m_layout(layout)
{
    // Multiplied in 64 bits and then cut to 32; the creating functions use byteLength() beforehand
    // to refuse sizes whose product would not fit.
    m_length = std::uint32_t(std::uint64_t(m_pixels->width()) * std::uint64_t(m_pixels->height()) *
                             std::uint64_t(m_layout.bytesPerPixel));
    setPixels(m_pixels, 1.0, orientation);
}

MutableUIImage::~MutableUIImage() = default;

// A null storage, such as a failed allocation passed straight in, gives a null image, so callers
// need not check it themselves.
MutableUIImagePtr MutableUIImage::make(std::shared_ptr<PixelStorage> pixels, BitmapLayout layout,
                                       ImageOrientation orientation)
{
    if (!pixels)
        return nullptr;
    // The 16-bit layouts have no drawing context on this platform; nothing makes them.
    if (layout.bytesPerPixel != 4)
        return nullptr;
    // The context is built from the storage before the pointer is moved into the image below.
    auto context = std::make_shared<GraphicsContext>(pixels);
    if (!context->isValid())
        return nullptr;
    auto image = std::make_shared<MutableUIImage>(Token{}, std::move(pixels), std::move(context), layout, orientation);
    // From here on y = 0 means the last stored row for pixel access, copies and blurs.
    image->m_invertY = true;
    return image;
}

namespace {

// Bytes of a w × h bitmap of 4-byte pixels, or 0 when it does not fit the 32-bit length.
std::size_t byteLength(int width, int height)
{
    if (width < 1 || height < 1)
        return 0;
    const std::uint64_t n = std::uint64_t(width) * std::uint64_t(height) * 4u;
    // The second limit is for one row, since the stride is passed on as an int. As to the whole,
    // 32768 × 32768 pixels take 4294967296 bytes, one more than 32 bits can count, and are
    // refused.
    if (n > std::numeric_limits<std::uint32_t>::max() || std::uint64_t(width) * 4u > std::uint64_t(INT32_MAX))
        return 0;
    return std::size_t(n);
}

} // namespace

MutableUIImagePtr MutableUIImage::create(int width, int height, std::uint32_t bitmapInfo)
{
    if (!byteLength(width, height))
        return nullptr;
    return make(PixelStorage::allocate(width, height), BitmapLayout::forBitmapInfo(bitmapInfo),
                ImageOrientation::Up);
}

// Null data means fresh storage. A buffer that is given must hold tightly packed rows of width · 4
// bytes; one that is too short is refused, and extra bytes at the end go unused.
MutableUIImagePtr MutableUIImage::create(int width, int height, std::shared_ptr<std::uint8_t[]> data,
                                         std::size_t dataLength, std::uint32_t bitmapInfo,
                                         ImageOrientation orientation)
{
    const std::size_t need = byteLength(width, height);
    if (!need)
        return nullptr;
    const BitmapLayout layout = BitmapLayout::forBitmapInfo(bitmapInfo);
    if (!data)
        return make(PixelStorage::allocate(width, height), layout, orientation);
    if (dataLength < need)
        return nullptr;
    return make(PixelStorage::wrap(std::move(data), width, height, width * 4), layout, orientation);
}

// Follows the same rules as the shared buffer above, with an empty array taking the place of null.
MutableUIImagePtr MutableUIImage::create(int width, int height, QByteArray data, std::uint32_t bitmapInfo,
                                         ImageOrientation orientation)
{
    const std::size_t need = byteLength(width, height);
    if (!need)
        return nullptr;
    const BitmapLayout layout = BitmapLayout::forBitmapInfo(bitmapInfo);
    if (data.isEmpty())
        return make(PixelStorage::allocate(width, height), layout, orientation);
    if (std::size_t(data.size()) < need)
        return nullptr;
    // The array is detached here once so that writing the pixels never copies it later.
    auto held = std::make_shared<QByteArray>(std::move(data));
    auto* bytes = reinterpret_cast<std::uint8_t*>(held->data());
    // The release callback does nothing when called; its capture is what keeps the array alive for
    // as long as the storage holds the callback.
    return make(PixelStorage::wrap(bytes, width, height, width * 4, [held] {}), layout, orientation);
}

// The length of the buffer cannot be checked here: it has to cover width · height · 4 bytes and
// stay valid until release is called. When the pointer or the size is refused, release has not
// been handed on and the bytes remain the caller's to free.
MutableUIImagePtr MutableUIImage::createWithBytesNoCopy(int width, int height, void* bytes,
                                                        std::function<void()> release)
{
    if (!bytes || !byteLength(width, height))
        return nullptr;
    return make(PixelStorage::wrap(static_cast<std::uint8_t*>(bytes), width, height, width * 4, std::move(release)),
                BitmapLayout::forBitmapInfo(platform::kBitmapInfo8194), ImageOrientation::Up);
}

MutableUIImagePtr MutableUIImage::createWithImage(const Image& image, std::uint32_t bitmapInfo)
{
    if (image.isNull())
        return nullptr;
    // The new bitmap has the image's own pixel size, so no scaling takes place when its data is
    // set.
    auto bitmap = create(image.pixelWidth(), image.pixelHeight(), bitmapInfo);
    if (!bitmap)
        return nullptr;
    bitmap->setDataFromImage(image);
    return bitmap;
}

// Copies the pointers, not the pixels: drawing or writing through either object changes both. It
// does not go through make(), so m_invertY has to be carried over by hand, and the orientation
// becomes Up whatever the source had.
MutableUIImagePtr MutableUIImage::createWithMutableUIImage(const MutableUIImage& source)
{
    auto copy = std::make_shared<MutableUIImage>(Token{}, source.m_pixels, source.m_context, source.m_layout,
                                                 ImageOrientation::Up);
    copy->m_invertY = source.m_invertY;
    GraphicsContext& c = *copy->m_context;
    // These settings land on the shared context and therefore hold for the source as well.
    c.setShouldAntialias(true);
    c.setShouldSmoothFonts(true);
    c.setShouldSubpixelPositionFonts(true);
    c.setShouldSubpixelQuantizeFonts(true);
    return copy;
}

MutableUIImagePtr MutableUIImage::shallowCopy() const
{
    return createWithMutableUIImage(*this);
}

// --- drawing views ---

std::unique_ptr<GraphicsContext> MutableUIImage::newLayer() const
{
    // A context of its own with the same pixel size; nothing of this bitmap is drawn into it.
    return GraphicsContext::create(width(), height());
}

platform::ImagePtr MutableUIImage::CIImage() const
{
    return Image::create(m_pixels, 1.0, orientation());
}

// --- bytes ---

void MutableUIImage::setRawData(const void* bytes)
{
    // Copying the bitmap onto itself would change nothing, and memcpy does not allow overlapping
    // areas. Any other source must supply m_length bytes.
    if (!bytes || bytes == rawData())
        return;
    // Drawing issued earlier has to reach the bytes before they are replaced, or it could end up
    // on top of the new contents.
    m_context->flush();
    std::memcpy(rawData(), bytes, m_length);
    m_context->markDirty();
}

void MutableUIImage::clear()
{
    m_context->flush();
    // Zero in all four bytes is fully transparent black.
    std::memset(rawData(), 0, m_length);
    m_context->markDirty();
}

void MutableUIImage::clearWithWhite()
{
    m_context->flush();
    // 255 in all four bytes sets alpha along with the colours, which gives opaque white.
    std::memset(rawData(), 255, m_length);
    m_context->markDirty();
}

void MutableUIImage::setDataFromImage(const Image& image)
{
    // Drawing the stored pixels over the whole bitmap with blend mode copy and no
    // interpolation is a row copy when the sizes agree (they do for createWithImage).
    if (image.isNull())
        return;
    const auto& src = image.pixels();
    m_context->flush();
    if (src->width() == width() && src->height() == height()) {
        // A DownMirrored image is copied with its rows reversed: with four rows, source row 0 goes
        // to row 3 and row 3 to row 0.
        const bool flip = image.orientation() == ImageOrientation::DownMirrored;
        const std::size_t rowBytes = std::size_t(width()) * 4;
        const int h = height();
        // When the image shares this bitmap's bytes, a row copy would overwrite rows still to be
        // read. Then there is either nothing to do or an in-place reversal.
        if (src->data() != rawData()) {
            for (int y = 0; y < h; ++y)
                std::memcpy(rowPointer(flip ? h - 1 - y : y), src->row(y), rowBytes);
        } else if (flip) {
            invertRows();
        }
    } else {
        GraphicsContext& c = *m_context;
        c.saveGState();
        c.setBlendMode(platform::BlendMode::Copy);
        c.setInterpolationQuality(platform::InterpolationQuality::None);
        if (image.orientation() == ImageOrientation::DownMirrored) {
            // With the y axis negated, the rectangle from −height to 0 covers the bitmap from
            // height to 0, so the picture fills it upside down.
            c.scaleCTM(1, -1);
            c.drawImage(QRectF(0, -height(), width(), height()), image);
        } else {
            c.drawImage(QRectF(0, 0, width(), height()), image);
        }
        c.restoreGState();
    }
    m_context->markDirty();
    setPixels(m_pixels, 1.0, image.orientation());
}

// Coordinates outside the bitmap answer the nearest edge pixel, so the pointer stays inside the
// storage. With a height of 100 and m_invertY set, y = 0 becomes row 99, and y = −5 becomes 104
// and is clamped to 99. The context is neither flushed nor marked here; that is left to whoever
// writes through the pointer.
std::uint8_t* MutableUIImage::getPixelAt(int x, int y) const
{
    const int w = width();
    const int h = height();
    if (m_invertY)
        y = h - 1 - y;
    x = std::clamp(x, 0, w - 1);
    y = std::clamp(y, 0, h - 1);
    return rawData() + std::size_t(x) * bytesPerPixel() + std::size_t(y) * bytesPerRow();
}

std::uint8_t* MutableUIImage::getPixelAtIndex(std::int64_t i) const
{
    const std::int64_t w = width();
    const std::int64_t count = std::int64_t(m_length / 4);
    i = std::clamp<std::int64_t>(i, 0, count - 1);
    // Mirrors the row and keeps the column. In a bitmap 4 wide and 3 high, i = 1 gives f = 10,
    // whose row starts at 8, and the result is 8 + 1 = 9: column 1 of the last row.
    if (m_invertY) {
        const std::int64_t f = count - i - 1;
        i = (i % w) + f - (f % w);
    }
    return rawData() + 4 * i;
}

// --- shared rules ---

std::optional<QRect> MutableUIImage::clampRect(const QRectF& rect, int W, int H)
{
    double x = rect.x();
    double y = rect.y();
    double w = rect.width();
    double h = rect.height();
    // NaN would slip through the comparisons below, and neither it nor an infinity can be
    // converted to int.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h))
        return std::nullopt;
    // A rectangle that sticks out is slid inside with its size kept, not cut. In a width of 100, x
    // = 95 with w = 10 moves to 90, and x = −5 moves to 0 while w stays 10.
    if (x < 0)
        x = 0;
    if (y < 0)
        y = 0;
    if (x >= W - w)
        x = W - w;
    if (y >= H - h)
        y = H - h;
    // Fractions are dropped after sliding. A width of 0.7 becomes 0 and the rectangle is refused.
    x = std::trunc(x);
    y = std::trunc(y);
    w = std::trunc(w);
    h = std::trunc(h);
    if (w <= 0 || h <= 0)
        return std::nullopt;
    // Cutting matters when the rectangle is larger than the bitmap. With W = 100 and w = 120 the
    // sliding leaves x at −20, and the part from 0 to 100 remains.
    const double x1 = std::max(x, 0.0);
    const double y1 = std::max(y, 0.0);
    const double x2 = std::min(x + w, double(W));
    const double y2 = std::min(y + h, double(H));
    const double rw = x2 - x1;
    const double rh = y2 - y1;
    if (rw <= 0 || rh <= 0)
        return std::nullopt;
    const double limit = platform::kMaxPixelCoordinate;
    if (x1 > limit || y1 > limit || rw > limit || rh > limit)
        return std::nullopt;
    return QRect(int(x1), int(y1), int(rw), int(rh));
}

int MutableUIImage::workerCount()
{
    // At least one worker, even if the core count comes back as 0, and at most eight.
    return int(std::clamp<unsigned>(DeviceHardware::cores(), 1u, 8u));
}

// The parts follow each other without gaps and cover all rows, the last one taking the remainder.
// Ten rows for four workers give 2, 2, 2 and 4; three rows for eight workers give three parts of
// one row.
std::vector<std::pair<int, int>> MutableUIImage::splitRows(int rows, int workers)
{
    std::vector<std::pair<int, int>> parts;
    if (rows < 1)
        return parts;
    const int n = std::max(1, std::min(rows, workers));
    const int each = rows / n;
    for (int i = 0; i < n; ++i) {
        const int first = i * each;
        parts.emplace_back(first, i == n - 1 ? rows - each * (n - 1) : each);
    }
    return parts;
}

namespace {

// Below these amounts of work waking the workers costs more than it saves: a brush
// square is blurred or copied on the calling thread (the result is the same).
constexpr std::size_t kMinBlurPixelsToSplit = 64 * 64;
// In 4-byte pixels this is reached by a square of 256 × 256.
constexpr std::size_t kMinCopyBytesToSplit = 256 * 1024;

// Runs fn(first, count) for each part of `rows`, in parallel when there is more than one
// and the work (in any unit) reaches `minWork`.
void forEachPart(int rows, std::size_t work, std::size_t minWork, const std::function<void(int, int)>& fn)
{
    if (work < minWork) {
        if (rows > 0)
            fn(0, rows);
        return;
    }
    const int workers = MutableUIImage::workerCount();
    const auto parts = MutableUIImage::splitRows(rows, workers);
    if (parts.size() <= 1) {
        for (const auto& [first, count] : parts)
            fn(first, count);
        return;
    }
    // Parts may run at the same time, so fn must write only to its own rows. The captures are
    // references to locals, which is sound only because this call waits for all parts to finish.
    platform::Dispatch::apply(
        parts.size(), [&](std::size_t i) { fn(parts[i].first, parts[i].second); }, std::size_t(workers));
}

} // namespace

// --- rectangle copies ---

void MutableUIImage::copyRect(const QRectF& rect, MutableUIImage& target, const QRectF& atRect) const
{
    // The two bitmaps have to count y in the same direction; otherwise nothing is copied.
    if (m_invertY != target.m_invertY)
        return;
    auto src = clampRect(rect, width(), height());
    auto dst = clampRect(atRect, target.width(), target.height());
    // Clamping happens separately for each rectangle and can cut them differently. There is no
    // scaling, so unequal sizes end the copy.
    if (!src || !dst || src->width() != dst->width() || src->height() != dst->height())
        return;
    // From here on the rectangles are in stored rows. In a height of 100, a rectangle at y = 10
    // that is 20 high starts at row 100 − 10 − 20 = 70.
    QRect s = *src;
    QRect d = *dst;
    if (m_invertY)
        s.moveTop(height() - s.y() - s.height());
    if (target.m_invertY)
        d.moveTop(target.height() - d.y() - d.height());

    m_context->flush();
    target.m_context->flush();
    const std::size_t rowBytes = std::size_t(s.width()) * bytesPerPixel();
    const std::size_t srcStride = bytesPerRow();
    const std::size_t dstStride = std::size_t(target.width()) * bytesPerPixel();
    const std::uint8_t* from = rawData() + std::size_t(s.y()) * srcStride + std::size_t(s.x()) * bytesPerPixel();
    std::uint8_t* to = target.rawData() + std::size_t(d.y()) * dstStride + std::size_t(d.x()) * bytesPerPixel();
    const int h = s.height();

    // Compares the bytes rather than the objects, so that a shallow copy sharing the storage is
    // recognised too.
    if (target.rawData() == rawData() && s.intersects(d)) {
        // Overlapping rectangles of the same bytes: one ordered pass, like memmove,
        // so that no row is read after it was overwritten.
        if (d.y() <= s.y()) {
            // When the rows move up, or stay level, the top one goes first; when they move down,
            // the bottom one does. memmove takes care of the overlap within a row.
            for (int k = 0; k < h; ++k)
                std::memmove(to + k * dstStride, from + k * srcStride, rowBytes);
        } else {
            for (int k = h - 1; k >= 0; --k)
                std::memmove(to + k * dstStride, from + k * srcStride, rowBytes);
        }
    } else {
        // Without overlap the order does not matter, so the rows can be copied in parallel bands.
        forEachPart(h, rowBytes * std::size_t(h), kMinCopyBytesToSplit, [&](int first, int count) {
            for (int k = first; k < first + count; ++k)
                std::memcpy(to + k * dstStride, from + k * srcStride, rowBytes);
        });
    }
    // The source was only read, so the target alone is marked.
    target.m_context->markDirty();
}

void MutableUIImage::copyRect(const QRectF& rect, MutableUIImage& target, const QRectF& atRect,
                              const MutableUIImage& mask) const
{
    if (m_invertY != target.m_invertY || m_invertY != mask.m_invertY)
        return;
    auto src = clampRect(rect, width(), height());
    auto dst = clampRect(atRect, target.width(), target.height());
    if (!src || !dst)
        return;
    // The mask has to be exactly as large as the copied rectangle; it is laid over it and not
    // positioned.
    if (src->width() != dst->width() || src->width() != mask.width() || src->height() != dst->height() ||
        src->height() != mask.height())
        return;
    // Only these two rectangles are turned into stored rows. The mask covers the whole rectangle
    // and counts y the same way, so its stored row k already belongs to row k of s.
    QRect s = *src;
    QRect d = *dst;
    if (m_invertY)
        s.moveTop(height() - s.y() - s.height());
    if (target.m_invertY)
        d.moveTop(target.height() - d.y() - d.height());

    m_context->flush();
    target.m_context->flush();
    mask.m_context->flush();
    const int w = s.width();
    // Here the copy goes row by row on the calling thread, as parallel bands could overwrite rows
    // another band has yet to read. Overlap within one row is handled by the pixel order in the
    // overload called below.
    if (target.rawData() == rawData() && s.intersects(d)) {
        // Same bytes, overlapping: ordered rows (the pixel rule reads each source pixel
        // once, so rows in the direction of the move keep the source intact).
        if (d.y() <= s.y()) {
            for (int k = 0; k < s.height(); ++k)
                copyRect(QRect(s.x(), s.y() + k, w, 1), target, QRect(d.x(), d.y() + k, w, 1), mask,
                         QRect(0, k, w, 1));
        } else {
            for (int k = s.height() - 1; k >= 0; --k)
                copyRect(QRect(s.x(), s.y() + k, w, 1), target, QRect(d.x(), d.y() + k, w, 1), mask,
                         QRect(0, k, w, 1));
        }
    } else {
        forEachPart(s.height(), std::size_t(w) * 4 * std::size_t(s.height()), kMinCopyBytesToSplit,
                    [&](int first, int count) {
            copyRect(QRect(s.x(), s.y() + first, w, count), target, QRect(d.x(), d.y() + first, w, count), mask,
                     QRect(0, first, w, count));
        });
    }
    target.m_context->markDirty();
}

namespace {

// The two divisions of the masked copy's pixel rule, for every byte pair:
// straight[a][c] = ((c · 255 + ⌊a / 2⌋) / a) mod 256 and scaled[m][c] = (c · m + 127) / 255.
struct MaskTables {
    // Undoes the premultiplication, then applies the new alpha. A colour byte of 64 at alpha 128
    // becomes (64 · 255 + 64) / 128 = 128, and with a mask value of 64 that becomes (128 · 64 +
    // 127) / 255 = 32.
    std::uint8_t straight[256][256];
    std::uint8_t scaled[256][256];
    MaskTables()
    {
        for (unsigned a = 0; a < 256; ++a)
            for (unsigned c = 0; c < 256; ++c) {
                // Alpha 0 has no straight colour and would divide by zero, so its row holds 0. A
                // colour byte above its alpha exceeds 255 and wraps: 200 at alpha 100 gives 510,
                // stored as 254.
                straight[a][c] = a == 0 ? 0 : std::uint8_t(((c * 255u + a / 2) / a) & 0xFFu);
                scaled[a][c] = std::uint8_t((c * a + 127) / 255);
            }
    }
};

// The tables are filled on the first call. C++ runs the initialiser of a local static once, even
// when several workers arrive together.
const MaskTables& maskTables()
{
    static const MaskTables tables;
    return tables;
}

} // namespace

// Works on stored rows and expects rectangles that already lie inside their bitmaps; only the
// sizes are compared. It neither flushes nor marks the contexts, since it runs once per band or
// row and its caller does both around the whole copy.
void MutableUIImage::copyRect(const QRect& rect, MutableUIImage& target, const QRect& atRect,
                              const MutableUIImage& mask, const QRect& maskRect) const
{
    const int w = rect.width();
    const int h = rect.height();
    if (w <= 0 || h <= 0 || atRect.width() != w || atRect.height() != h || maskRect.width() != w ||
        maskRect.height() != h)
        return;
    const std::size_t srcStride = bytesPerRow();
    const std::size_t dstStride = target.bytesPerRow();
    const std::size_t maskStride = mask.bytesPerRow();
    const MaskTables& tables = maskTables();
    // When the pixels move right within the same bytes, going from left to right would overwrite
    // source pixels before they are read, so the row runs backwards.
    const bool overlapSameRow = target.rawData() == rawData() && atRect.x() > rect.x();
    for (int k = 0; k < h; ++k) {
        const std::uint8_t* s = rawData() + std::size_t(rect.y() + k) * srcStride + std::size_t(rect.x()) * 4;
        std::uint8_t* d = target.rawData() + std::size_t(atRect.y() + k) * dstStride + std::size_t(atRect.x()) * 4;
        const std::uint8_t* m = mask.rawData() + std::size_t(maskRect.y() + k) * maskStride +
            std::size_t(maskRect.x()) * 4;
        auto pixel = [&](int x) {
            std::uint32_t v;
            std::memcpy(&v, s + 4 * x, 4); // B, G, R, A in the bytes 0 … 3
            const unsigned mv = m[4 * x + 3];
            const unsigned a = v >> 24;
            std::uint32_t out;
            // The mask's alpha replaces the pixel's own; the two are not multiplied, and the old
            // target pixel plays no part. A zero in either writes a fully transparent pixel and
            // thereby clears the target there.
            if (mv == 0 || a == 0) {
                out = 0;
            } else if (a == mv) {
                // The alpha is already the wanted one, so the pixel is taken over as it is,
                // without rounding through the tables.
                out = v;
            } else {
                const std::uint8_t* unpremultiply = tables.straight[a];
                const std::uint8_t* scale = tables.scaled[mv];
                out = std::uint32_t(scale[unpremultiply[v & 0xFF]]) |
                    std::uint32_t(scale[unpremultiply[(v >> 8) & 0xFF]]) << 8 |
                    std::uint32_t(scale[unpremultiply[(v >> 16) & 0xFF]]) << 16 | (mv << 24);
            }
            std::memcpy(d + 4 * x, &out, 4);
        };
        if (overlapSameRow) {
            for (int x = w - 1; x >= 0; --x)
                pixel(x);
        } else {
            for (int x = 0; x < w; ++x)
                pixel(x);
        }
    }
}

// --- flood fill ---

namespace {

std::mutex& floodFillMutex()
{
    static std::mutex m;
    return m;
}

// Hands out a reference to shared state, so it may be used only while floodFillMutex() is held.
FloodFillEngine& floodFillEngine()
{
    static FloodFillEngine e;
    return e;
}

} // namespace

void MutableUIImage::setFloodFillEngine(FloodFillEngine engine)
{
    std::lock_guard lock(floodFillMutex());
    floodFillEngine() = std::move(engine);
}

bool MutableUIImage::hasFloodFillEngine()
{
    std::lock_guard lock(floodFillMutex());
    // Only newMask counts here; an engine that offers maskBounds alone is reported as none.
    return bool(floodFillEngine().newMask);
}

platform::ImageMask MutableUIImage::newMaskFromPoint(const QPointF& point, double tolerance, bool colorReplace,
                                                     QRectF* rect, bool alphaOnly) const
{
    FloodFillEngine engine;
    {
        std::lock_guard lock(floodFillMutex());
        // The engine is copied under the lock and called after it is released. A long fill
        // therefore does not hold up other threads, and an engine that calls setFloodFillEngine()
        // does not deadlock.
        engine = floodFillEngine();
    }
    if (engine.newMask)
        return engine.newMask(*this, point, tolerance, colorReplace, alphaOnly, rect);
    // No engine: nothing is selected.
    if (rect)
        *rect = QRectF();
    // One byte a pixel with a stride equal to the width; 255 throughout is the mask in which no
    // pixel is selected.
    std::vector<std::uint8_t> none(std::size_t(width()) * std::size_t(height()), 255);
    return platform::ImageMask::create(width(), height(), none.data(), width(), platform::ImageMask::Kind::ImageMask);
}

QRectF MutableUIImage::maskRectFromPoint(const QPointF& point, double tolerance, bool colorReplace,
                                         bool alphaOnly) const
{
    FloodFillEngine engine;
    {
        std::lock_guard lock(floodFillMutex());
        engine = floodFillEngine();
    }
    // The bounds function is preferred because it spares building a mask. Without it a full mask
    // is made and dropped, and just its rectangle is kept; without either the answer is an empty
    // rectangle.
    if (engine.maskBounds)
        return engine.maskBounds(*this, point, tolerance, colorReplace, alphaOnly);
    if (engine.newMask) {
        QRectF r;
        engine.newMask(*this, point, tolerance, colorReplace, alphaOnly, &r);
        return r;
    }
    return QRectF();
}

// --- blur ---

namespace {

using CirclePair = std::pair<VectorWrapper, VectorWrapper>;

// The mutex guards all the other fields. lastRadius and current belong together and describe the
// pair prepared last. The pairs are shared and constant, so a blur can go on using its own after
// the map has been emptied.
struct CircleCache {
    std::mutex mutex;
    std::map<int, std::shared_ptr<const CirclePair>> entries;
    int lastRadius = -1;
    std::shared_ptr<const CirclePair> current;
};

CircleCache& circleCache()
{
    static CircleCache c;
    return c;
}

// How many radii the span cache keeps before it drops the others.
constexpr std::size_t kCircleCacheLimit = 32;

std::shared_ptr<const CirclePair> makeCircle(int R)
{
    auto pair = std::make_shared<CirclePair>();
    // 64 bits keep the squares below from overflowing for a large radius.
    const std::int64_t r = R;
    const std::size_t n = std::size_t(2 * r + 1);
    pair->first.pixels.resize(n);
    for (std::int64_t i = 0; i <= 2 * r; ++i) {
        // The first column j with (i − R)² + (j − R)² ≤ R²: R − ⌊√(R² − (i − R)²)⌋.
        const std::int64_t rest = r * r - (i - r) * (i - r);
        // The floating-point root may be off by one for large values; the two loops correct it to
        // the exact integer root.
        auto m = std::int64_t(std::sqrt(double(rest)));
        while (m * m > rest)
            --m;
        while ((m + 1) * (m + 1) <= rest)
            ++m;
        const std::int64_t j = r - m;
        // For R = 2 the five spans start at 2, 1, 0, 1, 2 and are 1, 3, 5, 3, 1 long.
        pair->first.pixels[std::size_t(i)] = PixelRange{std::uint32_t(j), std::uint32_t(2 * r + 1 - 2 * j)};
    }
    // The disc is symmetric: column spans equal row spans.
    pair->second = pair->first;
    return pair;
}

// Exact round(S / count) = ⌊(2S + count) / (2 count)⌋ through a multiplication, for the
// fixed window of the middle of a line.
struct WindowDivider {
    std::uint64_t multiplier = 0;
    std::uint32_t window = 1;
    bool exact = false;

    explicit WindowDivider(std::uint32_t a)
        : window(a)
    {
        // With x = 2S + a ≤ 511 a and d = 2a, x · d < 2^54 keeps ⌊x · M / 2^54⌋ exact
        // for M = ⌊2^54 / d⌋ + 1, and x · M stays below 2^64.
        const std::uint64_t d = 2ull * a;
        // This is the largest x · d, 511 a · 2a = 1022 a², compared in floating point so that the
        // test itself cannot overflow. It holds for windows up to about four million; larger ones
        // use the plain division.
        exact = 1022.0 * double(a) * double(a) < 18014398509481984.0; // 2^54
        multiplier = (1ull << 54) / d + 1;
    }
    std::uint32_t operator()(std::uint32_t S) const
    {
        // For a window of 3, a sum of 10 gives 23 / 6 = 3 and a sum of 11 gives 25 / 6 = 4, the
        // nearest whole means.
        const std::uint64_t x = 2ull * S + window;
        if (exact)
            return std::uint32_t((x * multiplier) >> 54);
        return std::uint32_t(x / (2ull * window));
    }
};

// The same rounding for the shrinking windows at both ends of a line, where the count changes at
// each position and no fixed multiplier would do.
inline std::uint32_t roundDiv(std::uint32_t S, std::uint32_t count)
{
    return std::uint32_t((2ull * S + count) / (2ull * count));
}

// The smoothing filter along several lines at once. Line l, position p is the pixel at
// base + l · laneStride + p · posStride. Bytes 0, 1, 2 are three channels; byte 3 is
// never touched. Pixels outside each line's span are saved first and put back at the
// end, after taking part in the sums with their smoothed values. FixedLanes > 0 fixes
// the number of lines at compile time; 0 takes `lanes`.
//
// Columns are done as many neighbouring lines stepping down the rows together, so
// that every step reads whole row segments instead of one pixel a row.
struct LineScratch {
    // Kept by the caller between calls, so that a band of many lines does not allocate for each
    // one.
    std::vector<std::uint32_t> saved; // 4-byte values of the pixels outside the disc
    std::vector<std::uint32_t> sums;  // three running sums a line
};

// Needs an odd window a with 3 ≤ a ≤ s, as blurWindow() gives it. Smoothing happens in place and
// in rising order of p: the values behind p are already smoothed, those ahead are still input.
// Changing the order of the steps or the direction would change the picture.
template <int FixedLanes>
void smoothLines(std::uint8_t* base, std::ptrdiff_t laneStride, std::ptrdiff_t posStride, int s, int a,
                 const WindowDivider& divide, const PixelRange* spans, int lanes, LineScratch& scratch)
{
    const int L = FixedLanes > 0 ? FixedLanes : lanes;
    const int h = a / 2;
    auto at = [&](int l, int p) { return base + l * laneStride + std::ptrdiff_t(p) * posStride; };
    auto outside = [&](int l, int& start, int& end) {
        // Spans are cut to the side s because an even side has one span position more than pixels.
        // For s = 4 the radius is 2, and the first line, starting at 2 with length 1, has the
        // positions 0, 1 and 3 outside.
        start = int(std::min<std::uint32_t>(spans[l].start, std::uint32_t(s)));
        end = int(std::min<std::uint64_t>(std::uint64_t(spans[l].start) + spans[l].length, std::uint64_t(s)));
        end = std::max(end, start);
    };

    auto& saved = scratch.saved;
    saved.clear();
    for (int l = 0; l < L; ++l) {
        int start, end;
        outside(l, start, end);
        for (int p = 0; p < start; ++p) {
            std::uint32_t v;
            std::memcpy(&v, at(l, p), 4);
            saved.push_back(v);
        }
        for (int p = end; p < s; ++p) {
            std::uint32_t v;
            std::memcpy(&v, at(l, p), 4);
            saved.push_back(v);
        }
    }

    scratch.sums.resize(std::size_t(3) * std::size_t(L));
    std::uint32_t* S = scratch.sums.data();

    // 1. Leading edge: means of the input values 0 … p + h.
    for (int l = 0; l < L; ++l) {
        std::uint32_t sum[3] = {0, 0, 0};
        for (int p = 0; p < h; ++p) {
            const std::uint8_t* px = at(l, p);
            sum[0] += px[0];
            sum[1] += px[1];
            sum[2] += px[2];
        }
        S[3 * l] = sum[0];
        S[3 * l + 1] = sum[1];
        S[3 * l + 2] = sum[2];
    }
    for (int p = 0; p < h; ++p) {
        // With a = 5, h is 2: position 0 is the mean of 3 values and position 1 the mean of 4. The
        // value read at p + h lies ahead of the one written, so it is still input.
        const std::uint32_t count = std::uint32_t(p + h + 1);
        for (int l = 0; l < L; ++l) {
            const std::uint8_t* in = at(l, p + h);
            std::uint8_t* out = at(l, p);
            for (int c = 0; c < 3; ++c) {
                S[3 * l + c] += in[c];
                out[c] = std::uint8_t(roundDiv(S[3 * l + c], count));
            }
        }
    }

    // 2. The window 0 … 2h as the line now stands.
    for (int l = 0; l < L; ++l)
        S[3 * l] = S[3 * l + 1] = S[3 * l + 2] = 0;
    // Summed afresh, since step 1 has replaced the first h values by smoothed ones and the running
    // sums still contain their inputs.
    for (int p = 0; p <= 2 * h; ++p)
        for (int l = 0; l < L; ++l) {
            const std::uint8_t* px = at(l, p);
            S[3 * l] += px[0];
            S[3 * l + 1] += px[1];
            S[3 * l + 2] += px[2];
        }

    // 3. Middle: h smoothed values on the left, h + 1 input values from p on.
    const std::ptrdiff_t aheadOffset = std::ptrdiff_t(h + 1) * posStride;
    const std::ptrdiff_t behindOffset = std::ptrdiff_t(h) * posStride;
    // Ends one position before the last full window, because the update reads the pixel at p + h +
    // 1, which must not pass s − 1.
    for (int p = h; p <= s - h - 2; ++p) {
        std::uint8_t* px = at(0, p);
        std::uint32_t* sum = S;
        for (int l = 0; l < L; ++l, px += laneStride, sum += 3) {
            const std::uint8_t* ahead = px + aheadOffset;
            const std::uint8_t* behind = px - behindOffset;
            for (int c = 0; c < 3; ++c) {
                const std::uint32_t input = px[c];
                const std::uint32_t v = divide(sum[c]);
                px[c] = std::uint8_t(v);
                // Turns the sum for p into the one for p + 1: the input at p gives way to its
                // smoothed value, the pixel ahead enters and the one h behind leaves. With a = 3
                // and a window of 4, 10, 19 the sum is 33 and v is 11; if 20 follows, the new sum
                // is 33 + 11 + 20 − 10 − 4 = 50 = 11 + 19 + 20.
                sum[c] = sum[c] + v + ahead[c] - input - behind[c];
            }
        }
    }

    // 4. The last position of the full window.
    for (int l = 0; l < L; ++l) {
        // This window already reaches the end of the line, so there is no pixel ahead and the sum
        // is not moved on.
        std::uint8_t* px = at(l, s - h - 1);
        for (int c = 0; c < 3; ++c)
            px[c] = std::uint8_t(divide(S[3 * l + c]));
    }

    // 5. The window s − 2h … s − 1 as the line now stands.
    for (int l = 0; l < L; ++l)
        S[3 * l] = S[3 * l + 1] = S[3 * l + 2] = 0;
    for (int p = s - 2 * h; p < s; ++p)
        for (int l = 0; l < L; ++l) {
            const std::uint8_t* px = at(l, p);
            S[3 * l] += px[0];
            S[3 * l + 1] += px[1];
            S[3 * l + 2] += px[2];
        }

    // 6. Trailing edge: shrinking windows that keep the input values they write over.
    for (int p = s - h; p < s; ++p) {
        // Runs from 2h down to h + 1; with a = 5 the last two positions are means of 4 and 3
        // values. The smoothed results are not put back into the sums.
        const std::uint32_t count = std::uint32_t(s + h - p);
        for (int l = 0; l < L; ++l) {
            std::uint8_t* px = at(l, p);
            const std::uint8_t* behind = px - behindOffset;
            for (int c = 0; c < 3; ++c) {
                px[c] = std::uint8_t(roundDiv(S[3 * l + c], count));
                S[3 * l + c] -= behind[c];
            }
        }
    }

    // 7. Pixels outside the disc get their bytes back.
    std::size_t k = 0;
    // Must visit lines and positions in the order in which they were saved, since k simply counts
    // through the list.
    for (int l = 0; l < L; ++l) {
        int start, end;
        outside(l, start, end);
        for (int p = 0; p < start; ++p)
            std::memcpy(at(l, p), &saved[k++], 4);
        for (int p = end; p < s; ++p)
            std::memcpy(at(l, p), &saved[k++], 4);
    }
}

} // namespace

namespace {

// Makes the spans of `radius` the current pair (from the cache when it has them) and
// answers them; one lock, so a blur always gets the spans of its own radius.
std::shared_ptr<const CirclePair> prepareCircle(int radius)
{
    CircleCache& cache = circleCache();
    std::lock_guard lock(cache.mutex);
    // Repeated blurs with the same brush size end here without a search in the map.
    if (radius == cache.lastRadius && cache.current)
        return cache.current;
    auto it = cache.entries.find(radius);
    if (it != cache.entries.end()) {
        cache.current = it->second;
    } else {
        // The whole map is emptied rather than one entry; pairs still in use live on through their
        // shared pointers.
        if (cache.entries.size() >= kCircleCacheLimit)
            cache.entries.clear();
        cache.current = makeCircle(radius);
        cache.entries.emplace(radius, cache.current);
    }
    cache.lastRadius = radius;
    return cache.current;
}

} // namespace

// Makes this radius the one currentCircle() answers. A negative radius is ignored and the current
// pair stays.
void MutableUIImage::calculateCircleForRadius(int radius)
{
    if (radius >= 0)
        prepareCircle(radius);
}

std::shared_ptr<const std::pair<VectorWrapper, VectorWrapper>> MutableUIImage::currentCircle()
{
    CircleCache& cache = circleCache();
    std::lock_guard lock(cache.mutex);
    // Null until a radius has been prepared. A blur also prepares its own radius, so the answer
    // can change between two calls.
    return cache.current;
}

// Answers an odd window between 3 and the side, or 0 when none fits. Size 10 on a side of 64
// becomes 11, size 20 on a side of 8 becomes 7, and a side of 2 gives 0 because 3 is the smallest
// window.
int MutableUIImage::blurWindow(int blurSize, int side)
{
    if (side < 1)
        return 0;
    int a = std::min(blurSize, side - 1);
    a = std::max(a, 3);
    if (a % 2 == 0)
        ++a;
    return a > side ? 0 : a;
}

void MutableUIImage::blurRect(const QRectF& rect, int blurSize)
{
    const int W = width();
    const int H = height();
    // Cutting to the bitmap comes first, so a rectangle over the edge loses its outer part here
    // instead of being slid inside by clampRect().
    const QRectF inside = platform::rectIntersection(rect, QRectF(0, 0, W, H));
    if (platform::rectIsNull(inside) || !platform::isValidRect(inside))
        return;
    const auto clamped = clampRect(inside, W, H);
    if (!clamped)
        return;
    // The blurred area is a square with the shorter side, placed at the rectangle's x and y; what
    // is left of the longer side stays untouched.
    const int s = std::min(clamped->width(), clamped->height());
    const int a = blurWindow(blurSize, s);
    if (a == 0)
        return;
    const int x0 = clamped->x();
    // The square's own side is used for the turn, not the rectangle's height: with H = 100, s = 20
    // and y = 10 it starts at stored row 70.
    const int y0 = m_invertY ? H - s - clamped->y() : clamped->y();
    if (y0 < 0 || y0 + s > H)
        return;

    // Radius s / 2 yields 2 · (s / 2) + 1 spans, which is s for an odd side and s + 1 for an even
    // one.
    const auto circle = prepareCircle(s / 2);
    if (!circle || circle->first.pixels.size() < std::size_t(s) || circle->second.pixels.size() < std::size_t(s))
        return;
    const PixelRange* rowSpans = circle->first.pixels.data();
    const PixelRange* columnSpans = circle->second.pixels.data();

    m_context->flush();
    std::uint8_t* square = rawData() + std::size_t(y0) * bytesPerRow() + std::size_t(x0) * 4;
    const std::ptrdiff_t stride = std::ptrdiff_t(bytesPerRow());
    const WindowDivider divide(static_cast<std::uint32_t>(a));

    // Pass 1: rows.
    const std::size_t pixels = std::size_t(s) * std::size_t(s);
    // Each row is smoothed on its own, so dividing the rows among workers does not change the
    // result. Each part has its own scratch space for the same reason.
    forEachPart(s, pixels, kMinBlurPixelsToSplit, [&](int first, int count) {
        LineScratch scratch;
        scratch.saved.reserve(std::size_t(s));
        for (int k = first; k < first + count; ++k)
            smoothLines<1>(square + k * stride, 0, 4, s, a, divide, rowSpans + k, 1, scratch);
    });
    // Pass 2: columns, up to 128 neighbouring columns stepping down the rows together.
    constexpr int kLanes = 128;
    // The columns read what the rows have written, so this pass may start only after the first has
    // finished completely. Here the parts are ranges of columns: 300 columns in one part go as
    // 128, 128 and 44.
    forEachPart(s, pixels, kMinBlurPixelsToSplit, [&](int first, int count) {
        LineScratch scratch;
        for (int k = first; k < first + count; k += kLanes) {
            const int lanes = std::min(kLanes, first + count - k);
            smoothLines<0>(square + 4 * k, 4, stride, s, a, divide, columnSpans + k, lanes, scratch);
        }
    });
    m_context->markDirty();
}

// --- whole bitmap ---

void MutableUIImage::invertRows()
{
    const int h = height();
    if (h < 2)
        return;
    m_context->flush();
    const std::size_t rowBytes = bytesPerRow();
    std::vector<std::uint8_t> buffer(rowBytes);
    // Swaps rows from the outside in. With five rows, 0 changes places with 4 and 1 with 3, and
    // the middle one stays.
    for (int k = 0; k < h / 2; ++k) {
        std::uint8_t* a = rowPointer(k);
        std::uint8_t* b = rowPointer(h - 1 - k);
        std::memcpy(buffer.data(), a, rowBytes);
        std::memcpy(a, b, rowBytes);
        std::memcpy(b, buffer.data(), rowBytes);
    }
    m_context->markDirty();
}

// Scans the alpha bytes afresh on each call and leaves the answer in m_hasNonOpaquePixelCached,
// which resizedImageOfSize() passes on.
bool MutableUIImage::hasNonOpaquePixel()
{
    m_hasNonOpaquePixelCached = false;
    m_context->flush();
    const std::uint8_t* p = rawData();
    // The 32-bit index cannot wrap for sizes byteLength() admits: m_length is then at most
    // 4294967292, and the last step stops at 4294967295.
    for (std::uint32_t i = 3; i < m_length; i += 4) {
        if (p[i] != 255) {
            m_hasNonOpaquePixelCached = true;
            break;
        }
    }
    return m_hasNonOpaquePixelCached;
}

// Stops at the first pixel with any alpha; a fully transparent bitmap is read to its end. The
// answer is not cached.
bool MutableUIImage::hasNonTransparentPixel() const
{
    m_context->flush();
    const std::uint8_t* p = rawData();
    for (std::uint32_t i = 3; i < m_length; i += 4)
        if (p[i] != 0)
            return true;
    return false;
}

MutableUIImagePtr MutableUIImage::resizedImageOfSize(const QSizeF& size) const
{
    const auto w = platform::checkedInt(size.width());
    const auto h = platform::checkedInt(size.height());
    if (!w || !h)
        return nullptr;
    // Sizes below one pixel or too large for a 32-bit length are refused by create() and give
    // null.
    auto resized = create(*w, *h);
    if (!resized)
        return nullptr;
    // The source's own pending drawing has to be in its bytes before they are read for scaling.
    m_context->flush();
    GraphicsContext& c = resized->getContext();
    c.saveGState();
    c.setInterpolationQuality(platform::InterpolationQuality::High);
    c.drawImage(QRectF(0, 0, *w, *h), *this);
    c.restoreGState();
    c.flush();
    // The flag is taken over from the source and not worked out for the new pixels, so it is as
    // current as the source's last hasNonOpaquePixel() call.
    resized->m_hasNonOpaquePixelCached = m_hasNonOpaquePixelCached;
    return resized;
}

QByteArray MutableUIImage::convertToJPEG2000(const Image& image, double quality)
{
    if (image.isNull())
        return QByteArray();
    // Only this kind of image has a context with drawing that may still be pending; it is flushed
    // so that the encoder sees the finished pixels.
    if (auto* bitmap = dynamic_cast<const MutableUIImage*>(&image))
        bitmap->getContext().flush();
    return platform::ImageIO::jpeg2000Data(image, quality);
}

} // namespace inkora
