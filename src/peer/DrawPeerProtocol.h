#pragma once
// The shared-drawing messages and their payloads, byte for byte: little-endian
// fields, single-precision reals, colours as 0xRRGGBBAA values. Encoders write into
// a zero-filled buffer; decoders check every length before they read and answer
// nothing for a payload that is too short or holds a value no canvas can use.
#include <QByteArray>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <optional>
#include <vector>

namespace inkora::DrawPeerProtocol {

enum MessageType : std::uint32_t {
    kNewDrawing = 0x10000,
    kToolStart = 0x10001,
    kToolMove = 0x10002,
    kToolEnd = 0x10003,
    kDrawingReceived = 0x10004,
    kPatternImage = 0x10005,
    kUndo = 0x10006,
    kRedo = 0x10007,
    kMergeToForeground = 0x10008,
    kMergeToBackground = 0x10009,
    kForegroundImage = 0x1000A,
    kBackgroundImage = 0x1000B,
    kForegroundRect = 0x1000C,
    kSwapLayers = 0x1000D,
    kMaskToForeground = 0x1000E,
    kBackgroundOnTop = 0x1000F,
    kEdit = 0x10010,
};
constexpr std::uint32_t kFirstType = kNewDrawing;
constexpr std::uint32_t kLastType = kEdit;
inline bool isDrawingType(std::uint32_t t) { return t >= kFirstType && t <= kLastType; }
// Payloads holding an image travel as streams.
bool isStreamType(std::uint32_t type);

constexpr std::uint32_t kNewDrawingHeaderSize = 20;
constexpr std::uint32_t kToolStartSize = 64;
constexpr std::uint32_t kMoveSize = 12;
constexpr std::uint32_t kRectHeaderSize = 16;
constexpr std::uint32_t kEditSize = 32;
// Core Graphics blend modes 0 … 27.
constexpr int kBlendModeCount = 28;

// Flag bits of the tool start (byte 60).
enum ToolFlag : std::uint8_t {
    kFlagColorReplace = 1 << 0,
    kFlagSmoothEdge = 1 << 1,
    kFlagTap = 1 << 2,
    kFlagPattern = 1 << 3,
    kFlagCloneStampMode = 1 << 4,
    kFlagCalligraphyMode = 1 << 5,
};
constexpr std::uint8_t kToolFlagMask = 0x3F;

struct ToolStart {
    std::uint32_t toolIndex = 0;
    float x = 0, y = 0;
    float width = 0;
    std::int32_t colorIndex = -1;
    std::uint32_t colorRGBA = 0;
    float opacity = 1.0f;
    float tolerance = 0;
    float glowAmount = 0;
    std::uint32_t glowRGBA = 0;
    std::uint32_t tintRGBA = 0;
    float softness = 0;
    float cloneX = 0, cloneY = 0;
    std::int32_t blendMode = 0;
    std::uint8_t flags = 0;
    bool operator==(const ToolStart&) const = default;
};

struct NewDrawingHeader {
    std::uint32_t width = 0, height = 0, layerLength = 0;
    std::uint32_t foregroundLength = 0, backgroundLength = 0;
};

struct Edit {
    float degrees = 0;
    QRectF crop;
    QSizeF resize;
    bool flipHorizontal = false, flipVertical = false;
};

// --- encoding ---
QByteArray encodeToolStart(const ToolStart& r);
QByteArray encodeMove(QPointF p);
QByteArray encodeMoves(const std::vector<QPointF>& points);
QByteArray encodeNewDrawing(const NewDrawingHeader& h, const QByteArray& foreground, const QByteArray& background);
QByteArray encodeRect(const QRectF& rect, const QByteArray& image);
QByteArray encodeBackgroundOnTop(bool onTop);
QByteArray encodeEdit(const Edit& e);

// --- decoding (the length first; then every field a canvas relies on) ---
// Why a payload was refused, for the diagnostics log.
enum class Fault { None, Short, NotFinite, BadSize, BadBlendMode, BadLength };
const char* faultName(Fault f);

// At least 64 bytes; finite reals, a blend mode among the 28. The tool index is
// checked against the canvas's tool list by the caller.
std::optional<ToolStart> decodeToolStart(const char* bytes, std::uint32_t length, Fault* fault = nullptr);
// One point for each whole 12 bytes (a shorter remainder is ignored). A record with a
// non-finite coordinate ends the list there.
std::vector<QPointF> decodeMoves(const char* bytes, std::uint32_t length, Fault* fault = nullptr);
// At least 20 bytes, and both image lengths inside the payload.
std::optional<NewDrawingHeader> decodeNewDrawing(const char* bytes, std::uint32_t length, Fault* fault = nullptr);
// At least 16 bytes, a finite rectangle of positive size; the image follows at 16.
std::optional<QRectF> decodeRect(const char* bytes, std::uint32_t length, Fault* fault = nullptr);
std::optional<bool> decodeBackgroundOnTop(const char* bytes, std::uint32_t length, Fault* fault = nullptr);
// At least 32 bytes, finite reals.
std::optional<Edit> decodeEdit(const char* bytes, std::uint32_t length, Fault* fault = nullptr);

// Raw little-endian access, for tests and tools.
std::uint32_t readU32(const char* p);
float readF32(const char* p);

} // namespace inkora::DrawPeerProtocol
