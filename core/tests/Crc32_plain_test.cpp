/*
 * Compares crc32Update with zlib's crc32 over the same pseudo-random bytes, across many lengths,
 * start addresses and starting values, then checks one known sum and a long run of zeros.
 */
#include "core/internal/Crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

TEST(Crc32, AgreesWithZlib) {
    std::mt19937 random(12345);
    // The 64 spare bytes keep the furthest read inside: offset 13 plus length 70000 ends at 70013
    // of 70064.
    std::vector<uint8_t> data(70000 + 64);
    for (auto& b : data) b = static_cast<uint8_t>(random());
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 300; ++n) lengths.push_back(n);
    for (size_t n : {1000u, 4096u, 4099u, 65536u, 70000u}) lengths.push_back(n);
    for (size_t length : lengths) {
        for (size_t offset : {0u, 1u, 7u, 13u}) {
            for (uint32_t start : {0u, 0xFFFFFFFFu, 0x12345678u}) {
                const uint8_t* p = data.data() + offset;
                uint32_t zlibs = static_cast<uint32_t>(crc32(start, p, static_cast<uInt>(length)));
                ASSERT_EQ(dusk::crc32Update(start, p, length), zlibs) << length << " at " << offset;
            }
        }
    }
    // Known values.
    const char* text = "The quick brown fox jumps over the lazy dog";
    // 43 is the text's length without its closing zero.
    EXPECT_EQ(dusk::crc32Update(0, reinterpret_cast<const uint8_t*>(text), 43), 0x414FA339u);
    std::vector<uint8_t> zeros(1 << 20, 0);
    EXPECT_EQ(dusk::crc32Update(0, zeros.data(), zeros.size()),
              static_cast<uint32_t>(crc32(0, zeros.data(), static_cast<uInt>(zeros.size()))));
}
