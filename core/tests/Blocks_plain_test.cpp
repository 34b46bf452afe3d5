#include "core/internal/Blocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

TEST(Blocks, SmallAndEmptyBlocksAreOrdinaryHeapBlocks) {
    for (size_t size : {size_t(0), size_t(1), size_t(4096), dusk::kLargeBlock - 1}) {
        auto* block = static_cast<uint8_t*>(dusk::allocateBlock(size));
        ASSERT_NE(block, nullptr) << size;
        if (size) {
            block[0] = 1;
            block[size - 1] = 2;
        }
        std::free(block);
    }
}

TEST(Blocks, LargeBlocksStartOnAHugePageAndHoldEveryByte) {
    const size_t size = dusk::kLargeBlock + 12345;
    auto* block = static_cast<uint8_t*>(dusk::allocateBlock(size));
    ASSERT_NE(block, nullptr);
#ifndef _WIN32
    // Windows has no huge pages for a block that free releases: there it is
    // a plain heap block.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % (size_t(2) << 20), 0u);
#endif
    std::memset(block, 0xA5, size);
    EXPECT_EQ(block[size - 1], 0xA5);
    // A DataBuffer or a Texture releases it with free.
    std::free(block);
}

TEST(Blocks, LargeBlocksAreWholeHugePagesLong) {
    // The rounding stays inside the block the system gave: every byte of the
    // rounded size can be written.
    const size_t size = dusk::kLargeBlock + 1;
    auto* block = static_cast<uint8_t*>(dusk::allocateBlock(size));
    ASSERT_NE(block, nullptr);
    const size_t whole = (size + dusk::kHugePage - 1) / dusk::kHugePage * dusk::kHugePage;
    std::memset(block, 0x5A, whole);
    EXPECT_EQ(block[whole - 1], 0x5A);
    std::free(block);
}

TEST(Blocks, ClearedBytesReadZeroAndTheirNeighboursStay) {
    // Short stretches (written), long ones in a small block (small pages
    // dropped), and long ones in a large block (huge pages dropped), at odd
    // starts and ends; the bytes before and after are left as they were.
    struct Case {
        size_t block, from, count;
    };
    const size_t huge = dusk::kHugePage;
    const Case cases[] = {
        {4096, 0, 0},
        {4096, 3, 100},
        {300000, 17, dusk::kClearByPages - 1},
        {300000, 17, dusk::kClearByPages},
        {300000, 4096, 250000},
        {300000, 1, 299998},
        {3 * huge, huge / 2 + 5, huge * 2},
        {5 * huge, 123, 5 * huge - 250},
        {5 * huge, huge, 2 * huge},
    };
    for (const Case& c : cases) {
        auto* block = static_cast<uint8_t*>(dusk::allocateBlock(c.block));
        ASSERT_NE(block, nullptr);
        std::memset(block, 0xA5, c.block);
        dusk::clearBlockBytes(block + c.from, c.count);
        size_t wrong = 0;
        for (size_t i = 0; i < c.block; ++i) {
            const bool inside = i >= c.from && i < c.from + c.count;
            if (block[i] != (inside ? 0 : 0xA5)) ++wrong;
        }
        EXPECT_EQ(wrong, 0u) << c.block << " " << c.from << " " << c.count;
        // The dropped pages work as memory again.
        std::memset(block, 0x11, c.block);
        EXPECT_EQ(block[c.from + c.count / 2], 0x11);
        std::free(block);
    }
}

}  // namespace
