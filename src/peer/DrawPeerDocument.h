#pragma once
// Pictures and documents received from a peer: decoded only after their pixel size
// was read from the header and found acceptable, so that a frame cannot make the
// receiver allocate or install a picture of another size than the drawing's.
#include "platform/graphics/Image.h"

#include <QByteArray>
#include <QSize>

#include <cstdint>
#include <memory>

namespace inkora {

class DrawingInfo;

namespace DrawPeerDocument {

// The largest side a received picture may have (the device's suggested image size).
int maxSide();
// Decodes an image of exactly `size` (any size from 1 to maxSide when invalid).
platform::ImagePtr decodeImage(const char* bytes, std::uint32_t length, QSize size = QSize());
// The document of a new-drawing payload: both layers present must decode to one
// size; nullptr for anything else. The document lives in memory.
std::shared_ptr<DrawingInfo> parseNewDrawing(const QByteArray& payload);

} // namespace DrawPeerDocument
} // namespace inkora
