#include "core/internal/Blocks.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace dusk {

size_t usableBlockBytes(void* block) { return malloc_usable_size(block); }

void* allocateBlock(size_t size) {
    if (size < kLargeBlock) return std::malloc(size ? size : 1);
    if (void* reused = takePooledBlock(size)) return reused;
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
