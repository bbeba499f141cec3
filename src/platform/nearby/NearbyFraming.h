#pragma once
// The frame every peer message travels in: u32 type, u32 payload length, payload,
// all little-endian. A data message holds any number of frames back to back; a
// stream holds exactly one.
#include <QByteArray>

#include <cstdint>
#include <functional>

namespace inkora::platform::nearby {

constexpr std::uint32_t kFrameHeaderSize = 8;

QByteArray encodeFrame(std::uint32_t type, std::uint32_t length, const void* bytes);
void writeLittleEndian32(char* out, std::uint32_t v);
std::uint32_t readLittleEndian32(const char* in);

// One frame found in a message: the payload points into the message and is valid
// only while the message is.
struct FrameView {
    std::uint32_t type = 0;
    std::uint32_t length = 0;
    const char* payload = nullptr;
};

// Walks the frames of one message in order, calling `frame` for each complete one
// (answering false stops the walk). A frame whose payload runs past the end of the
// message, or a tail shorter than a header, ends the walk; such leftovers are
// counted in the diagnostics. Answers the number of frames handed over.
int forEachFrame(const char* data, std::size_t size, const std::function<bool(const FrameView&)>& frame);

} // namespace inkora::platform::nearby
