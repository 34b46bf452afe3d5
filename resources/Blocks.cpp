#include "resources/internal/Blocks.h"

#include <sys/mman.h>

#include <cstdlib>

namespace dusk {

void* allocateBlock(size_t size) {
    if (size < kLargeBlock) return std::malloc(size ? size : 1);
    constexpr size_t kHugePage = size_t(2) << 20;
    void* block = nullptr;
    if (posix_memalign(&block, kHugePage, size) != 0) return nullptr;
#ifdef MADV_HUGEPAGE
    // Advice only: where huge pages are off, the block works as it is.
    madvise(block, size, MADV_HUGEPAGE);
#endif
    return block;
}

}  // namespace dusk
