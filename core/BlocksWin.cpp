// Windows: plain heap blocks. A block must go back with std::free, which
// rules out the system's large-page allocations, and the zero pages of
// clearBlockBytes are written: the heap gives no pages back in the middle of a
// block.
#include <cstdlib>
#include <cstring>

#include "core/internal/Blocks.h"

namespace dusk {

void* allocateBlock(size_t size) { return std::malloc(size ? size : 1); }

void clearBlockBytes(void* start, size_t count) { std::memset(start, 0, count); }

}  // namespace dusk
