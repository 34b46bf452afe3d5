/*
 * Checks that allocateBlock gives writable memory that std::free accepts on both sides of
 * kLargeBlock, and 2 MiB alignment above it.
 */
#include "resources/internal/Blocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

TEST(Blocks, SmallAndEmptyBlocksAreOrdinaryHeapBlocks) {
    // Size 0 must give a block too, not null; kLargeBlock - 1 is the largest size still below the
    // aligned kind.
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
    // The extra 12345 bytes make the size a multiple of neither 4 KiB nor 2 MiB.
    const size_t size = dusk::kLargeBlock + 12345;
    auto* block = static_cast<uint8_t*>(dusk::allocateBlock(size));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % (size_t(2) << 20), 0u);
    std::memset(block, 0xA5, size);
    EXPECT_EQ(block[size - 1], 0xA5);
    // A DataBuffer or a Texture releases it with free.
    std::free(block);
}

}  // namespace
