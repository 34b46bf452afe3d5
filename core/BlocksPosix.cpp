#include "core/internal/Blocks.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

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

void releaseBlock(void* block) {
    if (!block) return;
    if (threadPool) {
        // What malloc gave, whoever asked for it: a block the pool hands out
        // again is never smaller than it says.
        const size_t usable = malloc_usable_size(block);
        if (usable >= kPooledBlock && threadPool->keep(block, usable)) return;
    }
    std::free(block);
}

void* allocateBlock(size_t size) {
    if (size < kLargeBlock) return std::malloc(size ? size : 1);
    if (threadPool && size >= kPooledBlock / 2)
        if (void* reused = threadPool->take(size)) return reused;
    // A whole number of huge pages, so that the last one is not left to
    // small pages, each with a fault of its own.
    const size_t whole = (size + kHugePage - 1) & ~(kHugePage - 1);
    if (whole < size) return nullptr;
    void* block = nullptr;
    if (posix_memalign(&block, kHugePage, whole) != 0) return nullptr;
#ifdef MADV_HUGEPAGE
    // Advice only: where huge pages are off, the block works as it is.
    madvise(block, whole, MADV_HUGEPAGE);
#endif
    return block;
}

namespace {

// The pages of [first, last) dropped; false when the system refuses.
bool dropPages(uintptr_t first, uintptr_t last) {
    return first < last && madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED) == 0;
}

}  // namespace

void clearBlockBytes(void* start, size_t count) {
    const uintptr_t begin = reinterpret_cast<uintptr_t>(start), end = begin + count;
    static const size_t page = size_t(sysconf(_SC_PAGESIZE));
    uintptr_t first = begin, last = begin;
    if (count >= kClearByPages && page > 0 && page <= kClearByPages / 4) {
        // Whole huge pages where the stretch holds any, so that no huge page
        // of a large block is split; small pages otherwise.
        const size_t unit = count >= kHugePage && (end & ~uintptr_t(kHugePage - 1)) >
                                                      ((begin + kHugePage - 1) & ~uintptr_t(kHugePage - 1))
                                ? kHugePage
                                : page;
        first = (begin + unit - 1) & ~uintptr_t(unit - 1);
        last = end & ~uintptr_t(unit - 1);
        // The pages are private memory of this process: once dropped they
        // come back as zero pages. Should the system refuse, they are written.
        if (!dropPages(first, last)) first = last = begin;
    }
    std::memset(start, 0, first - begin);
    std::memset(reinterpret_cast<void*>(last), 0, end - last);
}

}  // namespace dusk
