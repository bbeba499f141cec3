#include "canvas/CompressionHelper.h"

#include <lz4.h>
#include <zlib.h>

#include <atomic>
#include <climits>
#include <cstdlib>

namespace inkora {

namespace {

std::atomic<std::uint32_t> g_defaultType{CompressionHelper::kLZ4};

// Largest input the LZ4 block format takes (LZ4_MAX_INPUT_SIZE).
constexpr std::uint64_t kLZ4MaxInput = 0x7E000000;

// LZ4 and zlib count in int and uLong; a capacity beyond that is simply capped,
// which is always safe for the output side.
int clampToInt(std::uint64_t n)
{
    return n > static_cast<std::uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(n);
}

} // namespace

std::uint64_t CompressionHelper::maxCompressionLengthForLength(std::uint64_t n, std::uint32_t type)
{
    switch (type) {
    case kLZ4:
        // The LZ4 bound (n + n/255 + 16, or 0 beyond the block format's limit) plus
        // 256 bytes of slack. Compared as a 64-bit number so that a length past 4 GiB
        // can never wrap into a small bound.
        return (n > kLZ4MaxInput ? 0 : n + n / 255 + 16) + 256;
    case kZlib:
        return compressBound(static_cast<uLong>(n));
    default:
        return 0;
    }
}

std::uint64_t CompressionHelper::maxCompressionLengthForLength(std::uint64_t n)
{
    return maxCompressionLengthForLength(n, defaultCompressionType());
}

void* CompressionHelper::mallocLength(std::uint64_t n, std::uint32_t type)
{
    const std::uint64_t len = maxCompressionLengthForLength(n, type);
    if (len == 0)
        return nullptr;
    return std::malloc(static_cast<std::size_t>(len));
}

void* CompressionHelper::mallocLength(std::uint64_t n)
{
    return mallocLength(n, defaultCompressionType());
}

std::int64_t CompressionHelper::compressBytes(const void* input, std::uint64_t inputLength, void* output,
                                              std::uint64_t outputLength, std::uint32_t type)
{
    if (!input || !output)
        return 0;
    switch (type) {
    case kLZ4:
        if (inputLength > kLZ4MaxInput)
            return 0;
        // Same contract as the older LZ4_compress_limitedOutput: 0 when it does not fit.
        return LZ4_compress_default(static_cast<const char*>(input), static_cast<char*>(output),
                                    static_cast<int>(inputLength), clampToInt(outputLength));
    case kZlib: {
        uLongf destLen = static_cast<uLongf>(outputLength);
        if (compress2(static_cast<Bytef*>(output), &destLen, static_cast<const Bytef*>(input),
                      static_cast<uLong>(inputLength), 9)
            != Z_OK)
            return 0;
        return static_cast<std::int64_t>(destLen);
    }
    default:
        return 0;
    }
}

std::int64_t CompressionHelper::compressBytes(const void* input, std::uint64_t inputLength, void* output,
                                              std::uint64_t outputLength)
{
    return compressBytes(input, inputLength, output, outputLength, defaultCompressionType());
}

std::int64_t CompressionHelper::decompressBytes(const void* input, std::uint64_t inputLength, void* output,
                                                std::uint64_t outputLength, std::uint32_t type)
{
    if (!input || !output)
        return 0;
    switch (type) {
    case kLZ4:
        if (inputLength > static_cast<std::uint64_t>(INT_MAX))
            return -1;
        return LZ4_decompress_safe(static_cast<const char*>(input), static_cast<char*>(output),
                                   static_cast<int>(inputLength), clampToInt(outputLength));
    case kZlib: {
        uLongf destLen = static_cast<uLongf>(outputLength);
        if (uncompress(static_cast<Bytef*>(output), &destLen, static_cast<const Bytef*>(input),
                       static_cast<uLong>(inputLength))
            != Z_OK)
            return 0;
        return static_cast<std::int64_t>(destLen);
    }
    default:
        return 0;
    }
}

std::int64_t CompressionHelper::decompressBytes(const void* input, std::uint64_t inputLength, void* output,
                                                std::uint64_t outputLength)
{
    return decompressBytes(input, inputLength, output, outputLength, defaultCompressionType());
}

std::uint32_t CompressionHelper::defaultCompressionType()
{
    return g_defaultType.load(std::memory_order_relaxed);
}

void CompressionHelper::setDefaultCompressionType(std::uint32_t type)
{
    g_defaultType.store(type, std::memory_order_relaxed);
}

} // namespace inkora
