/*
 * Checks the compression helper's contract for its two working types, 2 and 3, and for types it
 * rejects. The tests first pin the worst-case output bound, then use that bound as the capacity
 * for compressing and unpacking, and finally feed in bad capacities, bad streams and an unknown
 * type. Failure is read from the returned length alone, and its sign depends on the type.
 */
#include "TestSupport.h"

#include "canvas/CompressionHelper.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdlib>
#include <random>
#include <vector>

using inkora::CompressionHelper;

TEST(Compression, WorstCaseLengthTable)
{
    struct Row {
        std::uint64_t n;
        std::uint32_t type;
        std::uint64_t bound;
    };
    // For type 2 the bound is n + n / 255 + 272, so 255 gives 255 + 1 + 272 = 528. 0x7E000000 is
    // the largest input LZ4 accepts; one byte more leaves just 256.
    const Row rows[] = {
        {0, 2, 272},
        {255, 2, 528},
        {40000, 2, 40000 + 40000 / 255 + 272},
        {0x7E000000ull, 2, 0x7E000000ull + 0x7E000000ull / 255 + 272},
        {0x7E000001ull, 2, 256},
        {2113929217ull, 2, 256},
        {0x100000005ull, 2, 256}, // never wraps into a small bound
        {1000, 3, compressBound(1000)},
        {0, 7, 0},
        {1000, 7, 0},
        {1000, 0, 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(CompressionHelper::maxCompressionLengthForLength(r.n, r.type), r.bound) << r.n << " type " << r.type;
    EXPECT_EQ(CompressionHelper::defaultCompressionType(), 2u);
    // Without a type argument the default applies, so this must equal the {255, 2} row.
    EXPECT_EQ(CompressionHelper::maxCompressionLengthForLength(255), 528u);
}

TEST(Compression, RoundTripsBothTypesAndDetectsShortOutput)
{
    std::vector<unsigned char> zeros(4 * 100 * 100, 0);
    std::vector<unsigned char> noise(50000);
    // A fixed seed repeats the same bytes on every run, so a failure can be reproduced.
    std::mt19937 rng(7);
    for (auto& b : noise)
        b = static_cast<unsigned char>(rng());

    for (std::uint32_t type : {2u, 3u}) {
        for (const auto* input : {&zeros, &noise}) {
            const std::uint64_t cap = CompressionHelper::maxCompressionLengthForLength(input->size(), type);
            void* block = CompressionHelper::mallocLength(input->size(), type);
            ASSERT_NE(block, nullptr);
            const std::int64_t packed =
                CompressionHelper::compressBytes(input->data(), input->size(), block, cap, type);
            ASSERT_GT(packed, 0) << "type " << type;
            // Only the zeros have a size limit: 40000 equal bytes shrink to a few hundred at most,
            // while noise barely shrinks or even grows.
            if (input == &zeros) {
                EXPECT_LT(packed, 1000);
            }
            std::vector<unsigned char> out(input->size());
            EXPECT_EQ(CompressionHelper::decompressBytes(block, packed, out.data(), out.size(), type),
                      static_cast<std::int64_t>(input->size()));
            EXPECT_EQ(out, *input);

            // One byte too small: LZ4 answers negative, zlib 0.
            std::vector<unsigned char> shortOut(input->size() - 1);
            const std::int64_t r =
                CompressionHelper::decompressBytes(block, packed, shortOut.data(), shortOut.size(), type);
            if (type == 2)
                EXPECT_LT(r, 0);
            else
                EXPECT_EQ(r, 0);
            // The block comes from mallocLength and the caller owns it, releasing it with free.
            std::free(block);
        }
    }
}

TEST(Compression, FailuresAnswerZeroOrNegative)
{
    std::vector<unsigned char> input(4096, 0x5A), out(8192, 0);
    // Output capacity too small for the compressed form.
    std::vector<unsigned char> noise(4096);
    std::mt19937 rng(3);
    for (auto& b : noise)
        b = static_cast<unsigned char>(rng());
    // Random bytes are needed here, because 4096 equal ones could fit into 100 bytes.
    EXPECT_EQ(CompressionHelper::compressBytes(noise.data(), noise.size(), out.data(), 100, 2), 0);
    EXPECT_EQ(CompressionHelper::compressBytes(noise.data(), noise.size(), out.data(), 100, 3), 0);

    // Bytes that are not a stream of the type.
    const char junk[] = "this is not compressed data at all";
    EXPECT_EQ(CompressionHelper::decompressBytes(junk, sizeof junk, out.data(), out.size(), 3), 0);
    EXPECT_LT(CompressionHelper::decompressBytes("\xF0\xFF\xFF", 3, out.data(), out.size(), 2), 0);

    // Type 7: every call answers 0 and allocates nothing.
    EXPECT_EQ(CompressionHelper::mallocLength(100, 7), nullptr);
    // The 8192-byte output is ample, so the 0 comes from the type and not from lack of room.
    EXPECT_EQ(CompressionHelper::compressBytes(input.data(), input.size(), out.data(), out.size(), 7), 0);
    EXPECT_EQ(CompressionHelper::decompressBytes(input.data(), input.size(), out.data(), out.size(), 7), 0);
}
