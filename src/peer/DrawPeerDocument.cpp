/*
 * Decodes pictures that came from a peer and builds an in-memory drawing from them. The payload
 * header gives two byte lengths; the foreground is decoded first, and its pixel size becomes the
 * size the background must match. A layer of length zero is left out, but at least one must be
 * present.
 */
#include "peer/DrawPeerDocument.h"

#include "canvas/DrawingInfo.h"
#include "base/MutableUIImage.h"
#include "peer/DrawPeerProtocol.h"
#include "platform/graphics/ImageIO.h"
#include "base/DeviceHardware.h"

#include <algorithm>

namespace inkora::DrawPeerDocument {

int maxSide() { return std::max(1, DeviceHardware::maxSuggestedImageSize()); }

platform::ImagePtr decodeImage(const char* bytes, std::uint32_t length, QSize size)
{
    if (!bytes || length == 0)
        return nullptr;
    const QByteArray copy(bytes, qsizetype(length));
    const QSize s = platform::ImageIO::pixelSize(copy);
    if (!s.isValid() || s.width() < 1 || s.height() < 1)
        return nullptr;
    // The side limit is not tested when a size is given; parseNewDrawing() passes the size of a
    // foreground that has already met it.
    if (size.isValid() ? s != size : (s.width() > maxSide() || s.height() > maxSide()))
        return nullptr;
    auto image = platform::ImageIO::read(copy);
    if (!image || image->pixelWidth() != s.width() || image->pixelHeight() != s.height())
        return nullptr;
    return image;
}

std::shared_ptr<DrawingInfo> parseNewDrawing(const QByteArray& payload)
{
    using namespace DrawPeerProtocol;
    const auto h = decodeNewDrawing(payload.constData(), std::uint32_t(payload.size()));
    if (!h)
        return nullptr;
    // Both lengths were checked against the payload, so these offsets stay inside it: with a
    // foreground of 100 bytes, the background starts at 20 + 100 = 120.
    const char* at = payload.constData() + kNewDrawingHeaderSize;
    platform::ImagePtr fg, bg;
    if (h->foregroundLength > 0 && !(fg = decodeImage(at, h->foregroundLength)))
        return nullptr;
    // A default QSize is invalid, so a background without a foreground is held to maxSide()
    // instead.
    const QSize size = fg ? QSize(fg->pixelWidth(), fg->pixelHeight()) : QSize();
    if (h->backgroundLength > 0 && !(bg = decodeImage(at + h->foregroundLength, h->backgroundLength, size)))
        return nullptr;
    if (!fg && !bg)
        return nullptr;
    const auto bitmap = [](const platform::ImagePtr& i) -> platform::ImagePtr {
        return i ? platform::ImagePtr(MutableUIImage::createWithImage(*i)) : nullptr;
    };
    // The background comes first here, the reverse of the payload's order.
    return DrawingInfo::create(bitmap(bg), bitmap(fg), QString(), QString());
}

} // namespace inkora::DrawPeerDocument
