#pragma once
#include <cstdint>

namespace inkora {

// The one place pixel data is compressed: a compression type number selects the
// library call. No framing is added (no header, length or checksum); callers keep
// the lengths they need beside the data.
//
//   2  one raw LZ4 block
//   3  a zlib stream (header and checksum) at level 9
//   any other type: nothing available, every call answers 0
class CompressionHelper {
public:
    static constexpr std::uint32_t kLZ4 = 2;
    static constexpr std::uint32_t kZlib = 3;

    // Worst-case compressed length of n input bytes.
    static std::uint64_t maxCompressionLengthForLength(std::uint64_t n, std::uint32_t type);
    static std::uint64_t maxCompressionLengthForLength(std::uint64_t n);

    // A new uninitialised block of the worst-case length; release it with std::free.
    // nullptr for an unknown type or when memory is short.
    static void* mallocLength(std::uint64_t n, std::uint32_t type);
    static void* mallocLength(std::uint64_t n);

    // Bytes written into the output block (capacity outputLength); 0 when the output
    // does not fit or the type is unknown.
    static std::int64_t compressBytes(const void* input, std::uint64_t inputLength, void* output,
                                      std::uint64_t outputLength, std::uint32_t type);
    static std::int64_t compressBytes(const void* input, std::uint64_t inputLength, void* output,
                                      std::uint64_t outputLength);

    // Bytes produced into the output block (capacity outputLength). LZ4 answers a
    // negative number for malformed input or a too small output; zlib answers 0.
    static std::int64_t decompressBytes(const void* input, std::uint64_t inputLength, void* output,
                                        std::uint64_t outputLength, std::uint32_t type);
    static std::int64_t decompressBytes(const void* input, std::uint64_t inputLength, void* output,
                                        std::uint64_t outputLength);

    // Class-wide default type, initially 2 (LZ4).
    static std::uint32_t defaultCompressionType();
    static void setDefaultCompressionType(std::uint32_t type);
};

} // namespace inkora
