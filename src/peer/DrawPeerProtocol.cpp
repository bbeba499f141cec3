/*
 * Converts the drawing messages between structs and byte payloads of fixed layout. Each encoder
 * and its decoder share the same offsets, so a field can move only if both change together. The
 * encoders write through the small put functions at the top; the decoders test the length, read
 * with readU32() and readF32(), then test the values. A refusal returns an empty optional and
 * records its reason through fail(), while decodeMoves() returns the points it read up to that
 * place.
 */
#include "peer/DrawPeerProtocol.h"

#include <QtEndian>

#include <cmath>
#include <cstring>

namespace inkora::DrawPeerProtocol {

namespace {

void putU32(QByteArray& b, int at, std::uint32_t v)
{
    // Works for any offset, as qToLittleEndian writes to unaligned memory; the caller must have
    // made the buffer at least at + 4 bytes long.
    qToLittleEndian<quint32>(v, b.data() + at);
}
void putI32(QByteArray& b, int at, std::int32_t v) { putU32(b, at, std::uint32_t(v)); }
void putF32(QByteArray& b, int at, double v)
{
    // Reals narrow to single precision here, so a QPointF coordinate of 0.1 arrives as the nearest
    // float, not as the same double.
    const float f = float(v);
    std::uint32_t u;
    // Copies the bit pattern, which a pointer cast could not do within the aliasing rules: 1.0
    // becomes 0x3F800000 and is stored as 00 00 80 3F.
    std::memcpy(&u, &f, 4);
    putU32(b, at, u);
}
bool finite(float f) { return std::isfinite(f); }
// Records the fault if the caller asked for it. The decoders use it before a comma, as in
// "fail(...), std::nullopt", so the result false is discarded there. Nothing resets the fault on
// success, so a caller should start it at Fault::None.
bool fail(Fault* out, Fault f)
{
    if (out)
        *out = f;
    return false;
}

} // namespace

std::uint32_t readU32(const char* p) { return qFromLittleEndian<quint32>(p); }
float readF32(const char* p)
{
    const std::uint32_t u = readU32(p);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

bool isStreamType(std::uint32_t type)
{
    return type == kNewDrawing || type == kPatternImage || type == kForegroundImage || type == kBackgroundImage
        || type == kForegroundRect;
}

const char* faultName(Fault f)
{
    switch (f) {
    case Fault::None: return "none";
    case Fault::Short: return "short payload";
    case Fault::NotFinite: return "non-finite number";
    case Fault::BadSize: return "size out of range";
    case Fault::BadBlendMode: return "unknown blend mode";
    case Fault::BadLength: return "image length beyond the payload";
    }
    // Reached only by a value cast from outside the enumeration. With no default case, a compiler
    // can warn when a new fault lacks a name.
    return "?";
}

QByteArray encodeToolStart(const ToolStart& r)
{
    // Fifteen 4-byte fields fill bytes 0 to 59 and the flags byte 60; bytes 61 to 63 stay zero.
    QByteArray b(int(kToolStartSize), '\0');
    putU32(b, 0, r.toolIndex);
    putF32(b, 4, r.x);
    putF32(b, 8, r.y);
    putF32(b, 12, r.width);
    putI32(b, 16, r.colorIndex);
    putU32(b, 20, r.colorRGBA);
    putF32(b, 24, r.opacity);
    putF32(b, 28, r.tolerance);
    putF32(b, 32, r.glowAmount);
    putU32(b, 36, r.glowRGBA);
    putU32(b, 40, r.tintRGBA);
    putF32(b, 44, r.softness);
    putF32(b, 48, r.cloneX);
    putF32(b, 52, r.cloneY);
    putI32(b, 56, r.blendMode);
    // Bits 6 and 7 are cleared here and again on decoding, so flags of 0xC1 travel as 0x01.
    b[60] = char(r.flags & kToolFlagMask);
    return b;
}

QByteArray encodeMove(QPointF p) { return encodeMoves({p}); }

QByteArray encodeMoves(const std::vector<QPointF>& points)
{
    QByteArray b(int(points.size() * kMoveSize), '\0');
    for (std::size_t i = 0; i < points.size(); ++i) {
        // The first four bytes of each record stay zero and decodeMoves() skips them. The third
        // point has its record at 24, x at 28 and y at 32.
        putF32(b, int(i * kMoveSize + 4), points[i].x());
        putF32(b, int(i * kMoveSize + 8), points[i].y());
    }
    return b;
}

QByteArray encodeNewDrawing(const NewDrawingHeader& h, const QByteArray& foreground, const QByteArray& background)
{
    QByteArray b(int(kNewDrawingHeaderSize), '\0');
    putU32(b, 0, h.width);
    putU32(b, 4, h.height);
    putU32(b, 8, h.layerLength);
    // The lengths come from the arrays themselves; the two length fields in h are ignored, so they
    // cannot disagree with the bytes appended below.
    putU32(b, 12, std::uint32_t(foreground.size()));
    putU32(b, 16, std::uint32_t(background.size()));
    b.reserve(b.size() + foreground.size() + background.size());
    b += foreground;
    b += background;
    return b;
}

QByteArray encodeRect(const QRectF& rect, const QByteArray& image)
{
    QByteArray b(int(kRectHeaderSize), '\0');
    putF32(b, 0, rect.x());
    putF32(b, 4, rect.y());
    putF32(b, 8, rect.width());
    putF32(b, 12, rect.height());
    return b + image;
}

QByteArray encodeBackgroundOnTop(bool onTop) { return QByteArray(1, onTop ? '\1' : '\0'); }

QByteArray encodeEdit(const Edit& e)
{
    QByteArray b(int(kEditSize), '\0');
    putF32(b, 0, e.degrees);
    putF32(b, 4, e.crop.x());
    putF32(b, 8, e.crop.y());
    putF32(b, 12, e.crop.width());
    putF32(b, 16, e.crop.height());
    putF32(b, 20, e.resize.width());
    putF32(b, 24, e.resize.height());
    // Bit 0 is the horizontal flip and bit 1 the vertical one, so both together give 3. Bytes 29
    // to 31 stay zero.
    b[28] = char((e.flipHorizontal ? 1 : 0) | (e.flipVertical ? 2 : 0));
    return b;
}

std::optional<ToolStart> decodeToolStart(const char* p, std::uint32_t length, Fault* fault)
{
    if (length < kToolStartSize || !p)
        return fail(fault, Fault::Short), std::nullopt;
    ToolStart r;
    r.toolIndex = readU32(p);
    r.x = readF32(p + 4);
    r.y = readF32(p + 8);
    r.width = readF32(p + 12);
    r.colorIndex = std::int32_t(readU32(p + 16));
    r.colorRGBA = readU32(p + 20);
    r.opacity = readF32(p + 24);
    r.tolerance = readF32(p + 28);
    r.glowAmount = readF32(p + 32);
    r.glowRGBA = readU32(p + 36);
    r.tintRGBA = readU32(p + 40);
    r.softness = readF32(p + 44);
    r.cloneX = readF32(p + 48);
    r.cloneY = readF32(p + 52);
    r.blendMode = std::int32_t(readU32(p + 56));
    r.flags = std::uint8_t(p[60]) & kToolFlagMask;
    // NaN must be caught here, because later range comparisons with it would all be false and let
    // it through.
    for (float f : {r.x, r.y, r.width, r.opacity, r.tolerance, r.glowAmount, r.softness, r.cloneX, r.cloneY})
        if (!finite(f))
            return fail(fault, Fault::NotFinite), std::nullopt;
    // The field is read as signed, so 0xFFFFFFFF becomes -1 and is refused; 27 is the last mode
    // accepted.
    if (r.blendMode < 0 || r.blendMode >= kBlendModeCount)
        return fail(fault, Fault::BadBlendMode), std::nullopt;
    return r;
}

std::vector<QPointF> decodeMoves(const char* p, std::uint32_t length, Fault* fault)
{
    std::vector<QPointF> out;
    if (!p)
        return out;
    out.reserve(length / kMoveSize);
    // With a length of 30, records are read at 0 and 12; at 24 the test 36 <= 30 fails, and the
    // last 6 bytes are left.
    for (std::uint32_t at = 0; at + kMoveSize <= length; at += kMoveSize) {
        const float x = readF32(p + at + 4), y = readF32(p + at + 8);
        if (!finite(x) || !finite(y)) {
            // The points before this record are still returned, so a caller can get both a fault
            // and a list that is not empty.
            fail(fault, Fault::NotFinite);
            break;
        }
        out.emplace_back(x, y);
    }
    return out;
}

std::optional<NewDrawingHeader> decodeNewDrawing(const char* p, std::uint32_t length, Fault* fault)
{
    if (length < kNewDrawingHeaderSize || !p)
        return fail(fault, Fault::Short), std::nullopt;
    NewDrawingHeader h;
    h.width = readU32(p);
    h.height = readU32(p + 4);
    h.layerLength = readU32(p + 8);
    h.foregroundLength = readU32(p + 12);
    h.backgroundLength = readU32(p + 16);
    // Summed in 64 bits: two lengths of 0x80000000 would wrap in 32 bits and leave a need of only
    // 20. Bytes beyond the need are accepted.
    const std::uint64_t need = std::uint64_t(kNewDrawingHeaderSize) + h.foregroundLength + h.backgroundLength;
    if (need > length)
        return fail(fault, Fault::BadLength), std::nullopt;
    return h;
}

std::optional<QRectF> decodeRect(const char* p, std::uint32_t length, Fault* fault)
{
    if (length < kRectHeaderSize || !p)
        return fail(fault, Fault::Short), std::nullopt;
    const float x = readF32(p), y = readF32(p + 4), w = readF32(p + 8), h = readF32(p + 12);
    if (!finite(x) || !finite(y) || !finite(w) || !finite(h))
        return fail(fault, Fault::NotFinite), std::nullopt;
    // QRectF itself allows empty and negative sizes, so they are refused here. The test relies on
    // NaN having been ruled out above.
    if (w <= 0 || h <= 0)
        return fail(fault, Fault::BadSize), std::nullopt;
    return QRectF(x, y, w, h);
}

std::optional<bool> decodeBackgroundOnTop(const char* p, std::uint32_t length, Fault* fault)
{
    if (length < 1 || !p)
        return fail(fault, Fault::Short), std::nullopt;
    return p[0] != 0;
}

std::optional<Edit> decodeEdit(const char* p, std::uint32_t length, Fault* fault)
{
    if (length < kEditSize || !p)
        return fail(fault, Fault::Short), std::nullopt;
    float f[7];
    for (int i = 0; i < 7; ++i) {
        // Seven reals occupy bytes 0 to 27, which leaves byte 28 for the flip bits.
        f[i] = readF32(p + 4 * i);
        if (!finite(f[i]))
            return fail(fault, Fault::NotFinite), std::nullopt;
    }
    Edit e;
    e.degrees = f[0];
    // Only finiteness was tested, so an empty or negative crop or resize also arrives here and its
    // range is for the caller to judge.
    e.crop = QRectF(f[1], f[2], f[3], f[4]);
    e.resize = QSizeF(f[5], f[6]);
    e.flipHorizontal = p[28] & 1;
    e.flipVertical = p[28] & 2;
    return e;
}

} // namespace inkora::DrawPeerProtocol
