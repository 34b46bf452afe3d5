// Labels: threads
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "core/internal/Blocks.h"

namespace {

constexpr size_t kMiB = size_t(1) << 20;

TEST(BlockPool, HandsAKeptBlockOnceToATakerItFits) {
    dusk::BlockPool pool(100 * kMiB);
    void* block = dusk::allocateBlock(40 * kMiB);
    ASSERT_NE(block, nullptr);
    ASSERT_TRUE(pool.keep(block, 40 * kMiB));
    struct Case {
        size_t size;
        bool fits;
    } cases[] = {
        {41 * kMiB, false},  // larger than the block
        {19 * kMiB, false},  // less than half of it: kept for a larger picture
        {20 * kMiB, true},
    };
    for (const Case& c : cases) {
        void* taken = pool.take(c.size);
        EXPECT_EQ(taken != nullptr, c.fits) << c.size;
        if (taken) {
            EXPECT_EQ(taken, block);
        }
    }
    // Handed out once: the pool has nothing left.
    EXPECT_EQ(pool.take(20 * kMiB), nullptr);
    EXPECT_EQ(pool.reused(), 1u);
    std::free(block);
}

TEST(BlockPool, RefusesBlocksPastItsBoundAndFreesWhatItHolds) {
    dusk::BlockPool pool(64 * kMiB);
    void* a = std::malloc(40 * kMiB);
    void* b = std::malloc(40 * kMiB);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(pool.keep(a, 40 * kMiB));
    EXPECT_FALSE(pool.keep(b, 40 * kMiB));
    std::free(b);
    // a is freed with the pool (the leak checker would say otherwise).
}

// Through allocateBlock and releaseBlock, as the batch uses it: with a pool
// in use a large block freed on one thread comes out on another, and never
// to two holders at once; without one they are plain malloc blocks.
TEST(BlockPool, ThreadsSharingAPoolNeverHoldTheSameBlock) {
    dusk::BlockPool pool(256 * kMiB);
    constexpr int kThreads = 6, kRounds = 12;
    const size_t size = dusk::kPooledBlock;
    std::atomic<int> spoiled{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const dusk::BlockPoolScope scope(&pool);
            for (int round = 0; round < kRounds; ++round) {
                auto* block = static_cast<uint8_t*>(dusk::allocateBlock(size));
                if (!block) {
                    ++spoiled;
                    return;
                }
                // Every page marked as this holder's, then checked after a
                // pause: a block handed to two holders at once shows the
                // other's mark.
                const uint8_t mark = uint8_t(t * kRounds + round + 1);
                for (size_t at = 0; at < size; at += 4096) block[at] = mark;
                std::this_thread::yield();
                for (size_t at = 0; at < size; at += 4096)
                    if (block[at] != mark) {
                        ++spoiled;
                        break;
                    }
                dusk::releaseBlock(block);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(spoiled.load(), 0);
    EXPECT_GT(pool.reused(), 0u);
    EXPECT_FALSE(dusk::blockPoolInUse());
}

}  // namespace
