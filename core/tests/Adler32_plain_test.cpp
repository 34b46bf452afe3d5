/*
 * Checks adler32Update against zlib over many lengths, alignments and starting values, then
 * against one fixed checksum.
 */
#include "core/internal/Adler32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

TEST(Adler32, AgreesWithZlib) {
    std::mt19937 random(2024);
    // Must hold the longest length plus the largest offset: 16673 + 15 = 16688 of these 16856
    // bytes.
    std::vector<uint8_t> data(3 * 5552 + 200);
    for (auto& b : data) b = static_cast<uint8_t>(random());
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 100; ++n) lengths.push_back(n);
    // Around the 32-byte blocks and the reduction interval.
    for (size_t n : {5535u, 5536u, 5537u, 5552u, 5553u, 11072u, 11104u, 3u * 5552u + 17u}) lengths.push_back(n);
    // The start 0xFFF0FFF0 has both 16-bit sums at 65520, the largest value below the modulus
    // 65521, so they wrap almost at once.
    for (size_t length : lengths)
        for (size_t offset : {0u, 1u, 15u})
            for (uint32_t start : {1u, 0xFFF0FFF0u, 0x12345678u % 65521u}) {
                const uint8_t* p = data.data() + offset;
                const uint32_t zlibs = static_cast<uint32_t>(adler32(start, p, static_cast<uInt>(length)));
                ASSERT_EQ(dusk::adler32Update(start, p, length), zlibs) << length << " at " << offset;
            }
    // All bytes 255 make the sums largest between reductions.
    std::vector<uint8_t> full(1 << 20, 0xFF);
    EXPECT_EQ(dusk::adler32Update(1, full.data(), full.size()),
              static_cast<uint32_t>(adler32(1, full.data(), static_cast<uInt>(full.size()))));
    const char* text = "Wikipedia";
    // A known value, so this check does not depend on the linked zlib.
    EXPECT_EQ(dusk::adler32Update(1, reinterpret_cast<const uint8_t*>(text), 9), 0x11E60398u);
}
