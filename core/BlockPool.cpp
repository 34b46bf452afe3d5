// The block pool of a batch, the same on every platform; each platform's
// Blocks file allocates the blocks and says how large one really is.
#include <cstdlib>

#include "core/internal/Blocks.h"

namespace dusk {

namespace {

thread_local BlockPool* threadPool = nullptr;

}  // namespace

BlockPool::BlockPool(size_t keptBytes) : keptBytes(keptBytes) {}

BlockPool::~BlockPool() {
    for (const auto& block : blocks) std::free(block.first);
}

void* BlockPool::take(size_t size) {
    std::lock_guard<std::mutex> lock(guard);
    size_t best = blocks.size();
    for (size_t i = 0; i < blocks.size(); ++i)
        if (blocks[i].second >= size && blocks[i].second / 2 <= size &&
            (best == blocks.size() || blocks[i].second < blocks[best].second))
            best = i;
    if (best == blocks.size()) return nullptr;
    void* block = blocks[best].first;
    heldBytes -= blocks[best].second;
    blocks[best] = blocks.back();
    blocks.pop_back();
    ++reusedCount;
    return block;
}

bool BlockPool::keep(void* block, size_t usable) {
    std::lock_guard<std::mutex> lock(guard);
    if (usable > keptBytes - heldBytes) return false;
    blocks.emplace_back(block, usable);
    heldBytes += usable;
    ++keptCount;
    return true;
}

size_t BlockPool::reused() const {
    std::lock_guard<std::mutex> lock(guard);
    return reusedCount;
}

size_t BlockPool::kept() const {
    std::lock_guard<std::mutex> lock(guard);
    return keptCount;
}

BlockPoolScope::BlockPoolScope(BlockPool* pool) : previous(threadPool) { threadPool = pool; }

BlockPoolScope::~BlockPoolScope() { threadPool = previous; }

bool blockPoolInUse() { return threadPool != nullptr; }

void* takePooledBlock(size_t size) {
    if (!threadPool || size < kPooledBlock / 2) return nullptr;
    return threadPool->take(size);
}

void releaseBlock(void* block) {
    if (!block) return;
    if (threadPool) {
        // What malloc gave, whoever asked for it: a block the pool hands out
        // again is never smaller than it says.
        const size_t usable = usableBlockBytes(block);
        if (usable >= kPooledBlock && threadPool->keep(block, usable)) return;
    }
    std::free(block);
}

}  // namespace dusk
