/*
 * Packs a message into a frame and walks a buffer of such frames. Both directions rely on the same
 * header: type, then payload length, each as a little-endian 32-bit number.
 */
#include "platform/nearby/NearbyFraming.h"

#include "platform/nearby/NearbyDiagnostics.h"

#include <cstring>

namespace inkora::platform::nearby {

void writeLittleEndian32(char* out, std::uint32_t v)
{
    // Lowest byte first on any machine: 0x12345678 is written as 78 56 34 12.
    out[0] = char(v & 0xff);
    out[1] = char((v >> 8) & 0xff);
    out[2] = char((v >> 16) & 0xff);
    out[3] = char((v >> 24) & 0xff);
}

std::uint32_t readLittleEndian32(const char* in)
{
    // Read as unsigned, since a signed char of 0x80 or more would spread its sign bit over the
    // higher bytes.
    const auto* u = reinterpret_cast<const unsigned char*>(in);
    return std::uint32_t(u[0]) | (std::uint32_t(u[1]) << 8) | (std::uint32_t(u[2]) << 16) | (std::uint32_t(u[3]) << 24);
}

QByteArray encodeFrame(std::uint32_t type, std::uint32_t length, const void* bytes)
{
    // A null pointer gives a header with length 0, whatever length was passed.
    const bool withPayload = bytes && length > 0;
    QByteArray frame(qsizetype(kFrameHeaderSize + (withPayload ? length : 0)), Qt::Uninitialized);
    writeLittleEndian32(frame.data(), type);
    writeLittleEndian32(frame.data() + 4, withPayload ? length : 0);
    if (withPayload)
        std::memcpy(frame.data() + kFrameHeaderSize, bytes, length);
    return frame;
}

int forEachFrame(const char* data, std::size_t size, const std::function<bool(const FrameView&)>& frame)
{
    int delivered = 0;
    std::size_t at = 0;
    while (data && size - at >= kFrameHeaderSize) {
        FrameView f;
        f.type = readLittleEndian32(data + at);
        f.length = readLittleEndian32(data + at + 4);
        at += kFrameHeaderSize;
        // Comparing with the bytes left avoids a sum that could overflow.
        if (f.length > size - at) {
            NearbyDiagnostics::count("frame past message end",
                                     QStringLiteral("type %1 announces %2, %3 left").arg(f.type).arg(f.length).arg(size - at));
            return delivered;
        }
        // Points into the caller's buffer, so it lives no longer than data.
        f.payload = data + at;
        at += f.length;
        ++delivered;
        if (!frame(f))
            return delivered;
    }
    if (at < size)
        NearbyDiagnostics::count("short frame", QStringLiteral("%1 bytes left").arg(size - at));
    return delivered;
}

} // namespace inkora::platform::nearby
