// Windows: plain heap blocks. A block must go back with std::free, which
// rules out the system's large pages and any alignment beyond malloc's; a
// large block is still a whole number of kHugePage bytes long, as callers may
// use the rounded length. The zero pages of clearBlockBytes are written: the
// heap gives no pages back in the middle of a block.
#include <malloc.h>

#include <cstdlib>
#include <cstring>

#include "core/internal/Blocks.h"

namespace dusk {

size_t usableBlockBytes(void* block) { return _msize(block); }

void* allocateBlock(size_t size) {
    if (size < kLargeBlock) return std::malloc(size ? size : 1);
    if (void* reused = takePooledBlock(size)) return reused;
    const size_t whole = (size + kHugePage - 1) & ~(kHugePage - 1);
    if (whole < size) return nullptr;
    return std::malloc(whole);
}

void clearBlockBytes(void* start, size_t count) { std::memset(start, 0, count); }

}  // namespace dusk
