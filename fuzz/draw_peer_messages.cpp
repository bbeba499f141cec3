// Any bytes as a drawing message from a peer: the first byte picks the message type
// (0x10000 + byte % 17), the rest is the payload. Every decoder must either refuse it
// or give values a canvas can use, and a new drawing must either be refused or be a
// document whose layers have one size within the limits.
#include "canvas/DrawingInfo.h"
#include "base/MutableUIImage.h"
#include "peer/DrawPeerDocument.h"
#include "peer/DrawPeerProtocol.h"

#include <QByteArray>

#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace inkora;
using namespace inkora::DrawPeerProtocol;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::uint32_t type = kFirstType + data[0] % 17;
    const char* p = reinterpret_cast<const char*>(data + 1);
    const auto n = std::uint32_t(size - 1);
    switch (type) {
    case kToolStart:
        if (auto r = decodeToolStart(p, n)) {
            if (!std::isfinite(r->x) || !std::isfinite(r->width) || r->blendMode < 0 || r->blendMode >= kBlendModeCount
                || n < kToolStartSize || (r->flags & ~kToolFlagMask))
                std::abort();
        }
        break;
    case kToolMove:
        if (decodeMoves(p, n).size() > n / kMoveSize)
            std::abort();
        break;
    case kForegroundRect:
        if (auto r = decodeRect(p, n)) {
            if (r->width() <= 0 || r->height() <= 0 || n < kRectHeaderSize)
                std::abort();
            (void)DrawPeerDocument::decodeImage(p + kRectHeaderSize, n - kRectHeaderSize,
                                                QSize(int(std::min(r->width(), 4096.0)), int(std::min(r->height(), 4096.0))));
        }
        break;
    case kEdit:
        (void)decodeEdit(p, n);
        break;
    case kBackgroundOnTop:
        (void)decodeBackgroundOnTop(p, n);
        break;
    case kNewDrawing:
        if (auto doc = DrawPeerDocument::parseNewDrawing(QByteArray(p, qsizetype(n)))) {
            const int side = DrawPeerDocument::maxSide();
            if (!doc->foreground() || !doc->background() || doc->width() < 1 || int(doc->width()) > side
                || doc->foreground()->pixelWidth() != doc->background()->pixelWidth()
                || doc->foreground()->pixelHeight() != doc->background()->pixelHeight())
                std::abort();
        }
        break;
    default:
        (void)DrawPeerDocument::decodeImage(p, n);
        break;
    }
    return 0;
}
