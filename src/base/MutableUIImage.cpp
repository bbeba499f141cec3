/*
 * Creates bitmaps of 4-byte pixels whose storage is shared by an image and a drawing context, so
 * the same bytes can be drawn into and edited directly. The size-checked creators allocate or wrap
 * the storage and pass it to make(), while the shallow copy reuses the source's storage and
 * context. Code that edits bytes flushes the context first and marks it dirty afterwards; the
 * innermost masked copy leaves both to its caller. Rectangle copies run from clamping through
 * mirroring into memory rows to bands of rows on workers. Flood fill is handed to one process-wide
 * engine, guarded by a mutex.
 */
#include "base/MutableUIImage.h"

#include "base/MutableUIImageInternal.h"

#include "platform/foundation/Dispatch.h"
#include "platform/graphics/ImageIO.h"
#include "base/DeviceHardware.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace inkora {

using platform::GraphicsContext;
using platform::Image;
using platform::ImageOrientation;
using platform::PixelStorage;
using mutable_image_internal::forEachPart;

// --- layout ---

BitmapLayout BitmapLayout::forBitmapInfo(std::uint32_t bitmapInfo)
{
    BitmapLayout l;
    l.bitmapInfo = bitmapInfo;
    const std::uint32_t alpha = bitmapInfo & 0x1Fu;
    // Bit 0x2000 and the low five bits are left out of the test, so 0x1006 and 0x3001 both select
    // the 16-bit layout. The low five bits then choose the component size: 6 gives 5 bits, 1 gives
    // 4. Any other value keeps the defaults of BitmapLayout.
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
    // The product is formed in 64 bits and then narrowed to 32. The creators have refused sizes
    // that do not fit by calling byteLength() first; a new path to this constructor needs the same
    // check, because m_length bounds the fills and scans below.
    m_length = std::uint32_t(std::uint64_t(m_pixels->width()) * std::uint64_t(m_pixels->height()) *
                             std::uint64_t(m_layout.bytesPerPixel));
    setPixels(m_pixels, 1.0, orientation);
}

MutableUIImage::~MutableUIImage() = default;

MutableUIImagePtr MutableUIImage::make(std::shared_ptr<PixelStorage> pixels, BitmapLayout layout,
                                       ImageOrientation orientation)
{
    if (!pixels)
        return nullptr;
    // The 16-bit layouts have no drawing context on this platform; nothing makes them.
    if (layout.bytesPerPixel != 4)
        return nullptr;
    // The context gets its own reference to the storage before the pointer is moved into the
    // image, so both work on the same bytes.
    auto context = std::make_shared<GraphicsContext>(pixels);
    if (!context->isValid())
        return nullptr;
    auto image = std::make_shared<MutableUIImage>(Token{}, std::move(pixels), std::move(context), layout, orientation);
    // With this set, y counts from the last memory row: y = 0 is the bottom row of the buffer. The
    // two-image copies refuse to run when the images differ in it.
    image->m_invertY = true;
    return image;
}

namespace {

// Bytes of a w × h bitmap of 4-byte pixels, or 0 when it does not fit the 32-bit length.
std::size_t byteLength(int width, int height)
{
    if (width < 1 || height < 1)
        return 0;
    // The largest int width and height still give a product below 2^64, so this cannot wrap. 32768
    // × 32767 pixels need 4294836224 bytes and pass; 32768 × 32768 need 4294967296, one more than
    // 32 bits hold, and give 0. The row test keeps `width * 4`, which the creators compute as an
    // int, from overflowing.
    const std::uint64_t n = std::uint64_t(width) * std::uint64_t(height) * 4u;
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

// Null data means new storage of the same size, and dataLength is then ignored. Otherwise the data
// must cover the whole bitmap with tightly packed rows of width × 4 bytes; a longer buffer is
// accepted and its tail is not used.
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
    // data() detaches an array that is shared, so a caller who kept a copy does not see what is
    // drawn here. The empty release function below exists for its capture: it keeps the array, and
    // so this pointer, alive as long as the storage holds the function.
    auto* bytes = reinterpret_cast<std::uint8_t*>(held->data());
    return make(PixelStorage::wrap(bytes, width, height, width * 4, [held] {}), layout, orientation);
}

// No length is passed, so the caller must guarantee width × height × 4 bytes that stay valid until
// the release function runs. When the arguments are refused here, release is not called and the
// memory remains the caller's to free.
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
    // The bitmap has exactly the pixel size of the image, which lets setDataFromImage() copy rows
    // instead of drawing.
    auto bitmap = create(image.pixelWidth(), image.pixelHeight(), bitmapInfo);
    if (!bitmap)
        return nullptr;
    bitmap->setDataFromImage(image);
    return bitmap;
}

// The copy shares storage and context with the source, so a change to the pixels through one shows
// in the other. Only the image object is new: it keeps the layout and the row direction, but its
// orientation is Up whatever the source had.
MutableUIImagePtr MutableUIImage::createWithMutableUIImage(const MutableUIImage& source)
{
    auto copy = std::make_shared<MutableUIImage>(Token{}, source.m_pixels, source.m_context, source.m_layout,
                                                 ImageOrientation::Up);
    copy->m_invertY = source.m_invertY;
    GraphicsContext& c = *copy->m_context;
    // These settings land on the shared context and therefore also apply to later drawing through
    // the source.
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
    return GraphicsContext::create(width(), height());
}

platform::ImagePtr MutableUIImage::CIImage() const
{
    return Image::create(m_pixels, 1.0, orientation());
}

// --- bytes ---

void MutableUIImage::setRawData(const void* bytes)
{
    if (!bytes || bytes == rawData())
        return;
    // Flushing comes first so that drawing still pending in the context cannot land on top of the
    // new bytes. The caller's buffer must hold m_length bytes and must not partly overlap the
    // bitmap, since memcpy does not allow that.
    m_context->flush();
    std::memcpy(rawData(), bytes, m_length);
    m_context->markDirty();
}

void MutableUIImage::clear()
{
    m_context->flush();
    std::memset(rawData(), 0, m_length);
    m_context->markDirty();
}

void MutableUIImage::clearWithWhite()
{
    m_context->flush();
    // The value 255 goes into all four channels, alpha included, so the result is opaque white.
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
    // With equal sizes the rows are copied directly, in reverse order for a DownMirrored image.
    // When the image already uses this very storage, copying in reverse would overwrite rows not
    // yet read, so invertRows() swaps them in place instead; without a flip nothing has to move.
    if (src->width() == width() && src->height() == height()) {
        const bool flip = image.orientation() == ImageOrientation::DownMirrored;
        const std::size_t rowBytes = std::size_t(width()) * 4;
        const int h = height();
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
            // Mirroring maps the rectangle from y = -height … 0 onto height … 0, so the image
            // still covers the whole bitmap, upside down. The state saved above keeps the flip and
            // the copy mode out of later drawing.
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

// The row is mirrored first and clamped afterwards, so a point outside gives the nearest edge
// pixel rather than a null pointer. In an inverted bitmap 100 rows high, y = 0 is memory row 99,
// and y = 120 becomes -21 and then row 0.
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
    // Mirrors the row but keeps the column. With w = 4 and 12 pixels, i = 1 gives f = 10, whose
    // row starts at 10 - 2 = 8; adding column 1 gives pixel 9, the second one of the last row.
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
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h))
        return std::nullopt;
    if (x < 0)
        x = 0;
    if (y < 0)
        y = 0;
    if (x >= W - w)
        x = W - w;
    if (y >= H - h)
        y = H - h;
    // Truncation comes after the move, so position and size lose their fractions separately: x =
    // 95.5 with w = 10.5 is moved to 89.5 and ends as x = 89, w = 10.
    x = std::trunc(x);
    y = std::trunc(y);
    w = std::trunc(w);
    h = std::trunc(h);
    if (w <= 0 || h <= 0)
        return std::nullopt;
    const double x1 = std::max(x, 0.0);
    const double y1 = std::max(y, 0.0);
    const double x2 = std::min(x + w, double(W));
    const double y2 = std::min(y + h, double(H));
    const double rw = x2 - x1;
    const double rh = y2 - y1;
    if (rw <= 0 || rh <= 0)
        return std::nullopt;
    // The limit is tested while the values are still doubles, before the conversion to int.
    const double limit = platform::kMaxPixelCoordinate;
    if (x1 > limit || y1 > limit || rw > limit || rh > limit)
        return std::nullopt;
    return QRect(int(x1), int(y1), int(rw), int(rh));
}

int MutableUIImage::workerCount()
{
    return int(std::clamp<unsigned>(DeviceHardware::cores(), 1u, 8u));
}

// Gives contiguous bands that cover the rows exactly once, with the remainder in the last band.
// Ten rows for four workers become (0,2), (2,2), (4,2) and (6,4). With fewer rows than workers
// each band has one row.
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

// Below this amount of work waking the workers costs more than it saves: a brush
// square is copied on the calling thread (the result is the same).
constexpr std::size_t kMinCopyBytesToSplit = 256 * 1024;

} // namespace

// Calls fn(first, count) for bands that together cover the rows; with no rows it is not called.
// Bands may run at the same time, so fn must write only what belongs to its own rows.
void mutable_image_internal::forEachPart(int rows, std::size_t work, std::size_t minWork,
                                         const std::function<void(int, int)>& fn)
{
    if (work < minWork) {
        if (rows > 0)
            fn(0, rows);
        return;
    }
    // Each worker gets at least `minWork`: a small square wakes only as many
    // workers as pay for themselves.
    const std::size_t affordable = std::max<std::size_t>(1, work / std::max<std::size_t>(1, minWork));
    const int workers = int(std::min<std::size_t>(std::size_t(MutableUIImage::workerCount()), affordable));
    const auto parts = MutableUIImage::splitRows(rows, workers);
    if (parts.size() <= 1) {
        for (const auto& [first, count] : parts)
            fn(first, count);
        return;
    }
    // The lambda refers to `parts` and `fn` on this stack frame, so the bands have to be finished
    // before this function returns. Callers also rely on that when they mark the context dirty
    // straight afterwards.
    platform::Dispatch::apply(
        parts.size(), [&](std::size_t i) { fn(parts[i].first, parts[i].second); }, std::size_t(workers));
}

// --- rectangle copies ---

namespace {

// A clamped rectangle of an image in memory rows (mirrored when the image counts y
// from its last row).
QRect memoryRows(const MutableUIImage& image, QRect r)
{
    // In an image 100 rows high, a rectangle with y = 10 and height 20 starts at memory row 100 -
    // 10 - 20 = 70. The size stays the same.
    if (image.invertY())
        r.moveTop(image.height() - r.y() - r.height());
    return r;
}

} // namespace

// Copies nothing, without any report, when the images count rows in different directions or when
// the clamped sizes differ. The latter happens when a rectangle larger than one of the images is
// cut there but not in the other.
void MutableUIImage::copyRect(const QRectF& rect, MutableUIImage& target, const QRectF& atRect) const
{
    if (m_invertY != target.m_invertY)
        return;
    auto src = clampRect(rect, width(), height());
    auto dst = clampRect(atRect, target.width(), target.height());
    if (!src || !dst || src->width() != dst->width() || src->height() != dst->height())
        return;
    const QRect s = memoryRows(*this, *src);
    const QRect d = memoryRows(target, *dst);

    m_context->flush();
    target.m_context->flush();
    const std::size_t rowBytes = std::size_t(s.width()) * bytesPerPixel();
    const std::size_t srcStride = bytesPerRow();
    const std::size_t dstStride = std::size_t(target.width()) * bytesPerPixel();
    const std::uint8_t* from = rawData() + std::size_t(s.y()) * srcStride + std::size_t(s.x()) * bytesPerPixel();
    std::uint8_t* to = target.rawData() + std::size_t(d.y()) * dstStride + std::size_t(d.x()) * bytesPerPixel();
    const int h = s.height();

    if (target.rawData() == rawData() && s.intersects(d)) {
        // Overlapping rectangles of the same bytes: one ordered pass, like memmove,
        // so that no row is read after it was overwritten.
        if (d.y() <= s.y()) {
            for (int k = 0; k < h; ++k)
                std::memmove(to + k * dstStride, from + k * srcStride, rowBytes);
        } else {
            // Moving rows 10 … 19 to 12 … 21 has to start with row 19: starting with row 10 would
            // overwrite row 12 before it was read. memmove covers the overlap inside a single row.
            for (int k = h - 1; k >= 0; --k)
                std::memmove(to + k * dstStride, from + k * srcStride, rowBytes);
        }
    } else {
        forEachPart(h, rowBytes * std::size_t(h), kMinCopyBytesToSplit, [&](int first, int count) {
            for (int k = first; k < first + count; ++k)
                std::memcpy(to + k * dstStride, from + k * srcStride, rowBytes);
        });
    }
    target.m_context->markDirty();
}

// The mask must be exactly as large as the clamped rectangle. Because it covers the whole
// rectangle and counts rows in the same direction as the images, its memory row k belongs to
// memory row k of the mirrored rectangles and needs no mirroring of its own.
void MutableUIImage::copyRect(const QRectF& rect, MutableUIImage& target, const QRectF& atRect,
                              const MutableUIImage& mask) const
{
    if (m_invertY != target.m_invertY || m_invertY != mask.m_invertY)
        return;
    auto src = clampRect(rect, width(), height());
    auto dst = clampRect(atRect, target.width(), target.height());
    if (!src || !dst)
        return;
    if (src->width() != dst->width() || src->width() != mask.width() || src->height() != dst->height() ||
        src->height() != mask.height())
        return;
    const QRect s = memoryRows(*this, *src);
    const QRect d = memoryRows(target, *dst);

    // All three contexts are flushed here, before any worker starts, because the overload that
    // copies the pixels does no flushing itself.
    m_context->flush();
    target.m_context->flush();
    mask.m_context->flush();
    const int w = s.width();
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
        // The three rectangles of a band start at the same offset `first`, which keeps source,
        // target and mask rows paired.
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
    std::uint8_t straight[256][256];
    std::uint8_t scaled[256][256];
    MaskTables()
    {
        for (unsigned a = 0; a < 256; ++a)
            for (unsigned c = 0; c < 256; ++c) {
                // Undoes the alpha premultiplication: a = 128, c = 64 gives (16320 + 64) / 128 =
                // 128. A channel above its alpha wraps to the low byte: a = 100, c = 200 gives 510
                // and is stored as 254. The row for a = 0 is filled with 0 to avoid the division.
                straight[a][c] = a == 0 ? 0 : std::uint8_t(((c * 255u + a / 2) / a) & 0xFFu);
                // Multiplies by the new alpha, which is the first index here: 128 with a mask of
                // 64 gives (8192 + 127) / 255 = 32. The two steps together turn channel 64 at
                // alpha 128 into 32 at alpha 64.
                scaled[a][c] = std::uint8_t((c * a + 127) / 255);
            }
    }
};

const MaskTables& maskTables()
{
    // Built on the first call; the language makes that initialization safe when several threads
    // arrive together.
    static const MaskTables tables;
    return tables;
}

#if defined(__SSE2__)
// Four pixels of the same rule without the tables: the straight value ⌊(255 c + ⌊a/2⌋) ÷ a⌋
// as ⌊(x + ½) · fl(1/a)⌋ in single precision (exact: the product errs by under 0.02 ÷ a
// while the half keeps it 0.5 ÷ a clear of the integers on both sides), and
// ⌊(q m + 127) ÷ 255⌋ as (t + 1 + ⌊t / 256⌋) ÷ 256 on 16 bits. The tests compare every
// (a, m, c) with the rule.
inline __m128i maskedPixels4(__m128i v, __m128i maskPixels)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i a32 = _mm_srli_epi32(v, 24), m32 = _mm_srli_epi32(maskPixels, 24);
    // A pixel becomes 0 when its own alpha or the mask's is 0. This also discards the lanes whose
    // reciprocal below is 1 / 0.
    const __m128i none = _mm_or_si128(_mm_cmpeq_epi32(a32, zero), _mm_cmpeq_epi32(m32, zero));
    const __m128i same = _mm_cmpeq_epi32(a32, m32);
    if (_mm_movemask_epi8(_mm_or_si128(none, same)) == 0xFFFF)
        return _mm_andnot_si128(none, v); // copied or cleared, no arithmetic
    const __m128 reciprocals = _mm_div_ps(_mm_set1_ps(1.0f), _mm_cvtepi32_ps(a32));
    const __m128i alphaLanes16 = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
    const __m128i lowByte = _mm_set1_epi32(0xFF);
    const __m128 half = _mm_set1_ps(0.5f);
    auto quotients = [&](__m128i x16, __m128 r) {
        // Keeping the low byte gives the same wrap as the table, and it keeps the values small
        // enough that the signed packing below does not saturate them.
        return _mm_and_si128(_mm_cvttps_epi32(_mm_mul_ps(_mm_add_ps(_mm_cvtepi32_ps(x16), half), r)), lowByte);
    };
    auto twoPixels = [&](__m128i px16, __m128i mk16, __m128 r0, __m128 r1) {
        // px16: two pixels as 16-bit channels; mk16: the mask's two pixels likewise.
        const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(px16, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
        // Spreads the mask's alpha, the fourth 16-bit lane of each pixel, over all four lanes so
        // that one multiplication serves every channel.
        const __m128i m = _mm_shufflehi_epi16(_mm_shufflelo_epi16(mk16, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
        // The largest value is 255 · 255 + 127 = 65152, which fits 16 unsigned bits. Unpacking
        // with zero afterwards keeps it unsigned; a signed widening would turn the upper half
        // negative.
        const __m128i x = _mm_add_epi16(_mm_mullo_epi16(px16, _mm_set1_epi16(255)), _mm_srli_epi16(a, 1));
        // Quotients reach 65152 ÷ 1; only their low byte counts.
        const __m128i q = _mm_packs_epi32(quotients(_mm_unpacklo_epi16(x, zero), r0),
                                          quotients(_mm_unpackhi_epi16(x, zero), r1));
        const __m128i t = _mm_add_epi16(_mm_mullo_epi16(q, m), _mm_set1_epi16(127));
        // For q = 128 and m = 64, t is 8319 and (8319 + 1 + 32) >> 8 is 32, as in the table. The
        // sum peaks at 65152 + 1 + 254 = 65407, so it does not overflow 16 bits.
        const __m128i r = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_set1_epi16(1)), _mm_srli_epi16(t, 8)), 8);
        // The alpha lanes take the mask's alpha unchanged instead of the computed product.
        return _mm_or_si128(_mm_andnot_si128(alphaLanes16, r), _mm_and_si128(alphaLanes16, m));
    };
    const __m128 r0 = _mm_shuffle_ps(reciprocals, reciprocals, _MM_SHUFFLE(0, 0, 0, 0));
    const __m128 r1 = _mm_shuffle_ps(reciprocals, reciprocals, _MM_SHUFFLE(1, 1, 1, 1));
    const __m128 r2 = _mm_shuffle_ps(reciprocals, reciprocals, _MM_SHUFFLE(2, 2, 2, 2));
    const __m128 r3 = _mm_shuffle_ps(reciprocals, reciprocals, _MM_SHUFFLE(3, 3, 3, 3));
    const __m128i formula =
        _mm_packus_epi16(twoPixels(_mm_unpacklo_epi8(v, zero), _mm_unpacklo_epi8(maskPixels, zero), r0, r1),
                         twoPixels(_mm_unpackhi_epi8(v, zero), _mm_unpackhi_epi8(maskPixels, zero), r2, r3));
    // Pixels whose alpha equals the mask's keep their exact bytes. The formula would alter a
    // channel above its alpha: 200 at alpha 100 would come back as 100.
    const __m128i kept = _mm_or_si128(_mm_and_si128(same, v), _mm_andnot_si128(same, formula));
    return _mm_andnot_si128(none, kept);
}
#endif

} // namespace

// Works on memory rows: the rectangles must already be clamped and mirrored, since only their
// sizes are compared here. The caller also flushes the contexts before and marks the target dirty
// after.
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
    // When pixels move to the right within the same bytes, a row has to be copied from its right
    // end. Moving by two from the left, writing pixel 0 would destroy source pixel 2 before it was
    // read.
    const bool overlapSameRow = target.rawData() == rawData() && atRect.x() > rect.x();
    auto copyRows = [&](int first, int count) {
        for (int k = first; k < first + count; ++k) {
            const std::uint8_t* s = rawData() + std::size_t(rect.y() + k) * srcStride + std::size_t(rect.x()) * 4;
            std::uint8_t* d = target.rawData() + std::size_t(atRect.y() + k) * dstStride + std::size_t(atRect.x()) * 4;
            const std::uint8_t* m =
                mask.rawData() + std::size_t(maskRect.y() + k) * maskStride + std::size_t(maskRect.x()) * 4;
            auto pixel = [&](int x) {
                std::uint32_t v;
                std::memcpy(&v, s + 4 * x, 4); // B, G, R, A in the bytes 0 … 3
                // Only the mask's alpha byte counts; its colour channels are ignored.
                const unsigned mv = m[4 * x + 3];
                const unsigned a = v >> 24;
                std::uint32_t out;
                if (mv == 0 || a == 0) {
                    out = 0;
                } else if (a == mv) {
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
                int x = 0;
#if defined(__SSE2__)
                // Four at a time; the source is read before the target is written, so a
                // row copied onto itself further left stays right.
                for (; x + 4 <= w; x += 4) {
                    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x));
                    const __m128i mk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + 4 * x));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * x), maskedPixels4(v, mk));
                }
#endif
                // Takes the pixels left over from the groups of four, such as 8 and 9 of a row of
                // ten, or the whole row in a build without SSE2.
                for (; x < w; ++x)
                    pixel(x);
            }
        }
    };
    // Rows of another image are independent and go to the workers in bands; a copy
    // within one image keeps its row order.
    if (target.rawData() == rawData() || mask.rawData() == target.rawData())
        copyRows(0, h);
    else
        mutable_image_internal::forEachPart(h, std::size_t(w) * std::size_t(h) * 4, kMinCopyBytesToSplit, copyRows);
}

// --- flood fill ---

namespace {

std::mutex& floodFillMutex()
{
    static std::mutex m;
    return m;
}

// Read and replaced only while floodFillMutex() is held, so callers work on a copy taken under the
// lock.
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
    return bool(floodFillEngine().newMask);
}

platform::ImageMask MutableUIImage::newMaskFromPoint(const QPointF& point, double tolerance, bool colorReplace,
                                                     QRectF* rect, bool alphaOnly) const
{
    FloodFillEngine engine;
    {
        // The engine is copied under the lock and run after its release, so a long fill does not
        // block other threads, and replacing the engine meanwhile does not affect the running
        // call.
        std::lock_guard lock(floodFillMutex());
        engine = floodFillEngine();
    }
    if (engine.newMask)
        return engine.newMask(*this, point, tolerance, colorReplace, alphaOnly, rect);
    // No engine: nothing is selected.
    if (rect)
        *rect = QRectF();
    std::vector<std::uint8_t> none(std::size_t(width()) * std::size_t(height()), 255);
    return platform::ImageMask::create(width(), height(), none.data(), width(), platform::ImageMask::Kind::ImageMask);
}

// Prefers the engine's bounds-only function. Without one it has the full mask made, drops it and
// keeps the rectangle, which stays empty if the engine does not set it. With neither function the
// result is an empty rectangle.
QRectF MutableUIImage::maskRectFromPoint(const QPointF& point, double tolerance, bool colorReplace,
                                         bool alphaOnly) const
{
    FloodFillEngine engine;
    {
        std::lock_guard lock(floodFillMutex());
        engine = floodFillEngine();
    }
    if (engine.maskBounds)
        return engine.maskBounds(*this, point, tolerance, colorReplace, alphaOnly);
    if (engine.newMask) {
        QRectF r;
        engine.newMask(*this, point, tolerance, colorReplace, alphaOnly, &r);
        return r;
    }
    return QRectF();
}

// --- whole bitmap ---

void MutableUIImage::invertRows()
{
    const int h = height();
    if (h < 2)
        return;
    m_context->flush();
    const std::size_t rowBytes = bytesPerRow();
    // Row pairs are swapped through a small buffer, in bands of pairs on the workers.
    auto swapPairs = [&](int first, int count) {
        constexpr std::size_t kChunk = 4096;
        std::uint8_t buffer[kChunk];
        for (int k = first; k < first + count; ++k) {
            std::uint8_t* a = rowPointer(k);
            std::uint8_t* b = rowPointer(h - 1 - k);
            for (std::size_t at = 0; at < rowBytes; at += kChunk) {
                const std::size_t n = std::min(kChunk, rowBytes - at);
                std::memcpy(buffer, a + at, n);
                std::memcpy(a + at, b + at, n);
                std::memcpy(b + at, buffer, n);
            }
        }
    };
    // Half the height counts the pairs: five rows swap 0 with 4 and 1 with 3, and row 2 stays.
    // Each pair belongs to one band, and each call of swapPairs has its own stack buffer, so
    // workers share no memory they write.
    mutable_image_internal::forEachPart(h / 2, rowBytes * std::size_t(h), kMinCopyBytesToSplit, swapPairs);
    m_context->markDirty();
}

// Scans the alpha bytes again on every call and stops at the first one that is not 255. The result
// is also kept in m_hasNonOpaquePixelCached, which resizedImageOfSize() passes on.
bool MutableUIImage::hasNonOpaquePixel()
{
    m_hasNonOpaquePixelCached = false;
    m_context->flush();
    const std::uint8_t* p = rawData();
    // m_length is a multiple of 4 and at most 4294967292, so the last index is 4294967291 and the
    // next step, 4294967295, ends the loop without wrapping.
    for (std::uint32_t i = 3; i < m_length; i += 4) {
        if (p[i] != 255) {
            m_hasNonOpaquePixelCached = true;
            break;
        }
    }
    return m_hasNonOpaquePixelCached;
}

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
    // A dimension that does not convert to int gives nullptr here; zero and negative ones are
    // refused by create().
    const auto w = platform::checkedInt(size.width());
    const auto h = platform::checkedInt(size.height());
    if (!w || !h)
        return nullptr;
    auto resized = create(*w, *h);
    if (!resized)
        return nullptr;
    m_context->flush();
    GraphicsContext& c = resized->getContext();
    c.saveGState();
    c.setInterpolationQuality(platform::InterpolationQuality::High);
    c.drawImage(QRectF(0, 0, *w, *h), *this);
    c.restoreGState();
    c.flush();
    // The flag is carried over without scanning the new pixels, so it is only as current as the
    // source's last hasNonOpaquePixel() call.
    resized->m_hasNonOpaquePixelCached = m_hasNonOpaquePixelCached;
    return resized;
}

QByteArray MutableUIImage::convertToJPEG2000(const Image& image, double quality)
{
    if (image.isNull())
        return QByteArray();
    // An image that is really a mutable bitmap may have drawing pending in its context; flushing
    // brings its bytes up to date before the encoder reads them.
    if (auto* bitmap = dynamic_cast<const MutableUIImage*>(&image))
        bitmap->getContext().flush();
    return platform::ImageIO::jpeg2000Data(image, quality);
}

} // namespace inkora
