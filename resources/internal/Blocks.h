#pragma once
// Heap blocks for file contents and pixel data, released with std::free like
// any malloc block (a DataBuffer or a Texture takes them over as such).
//
// A large block is written once from front to back right after it is made,
// and the first touch of fresh memory costs more than most decoders spend on
// the bytes: blocks of kLargeBlock bytes or more are therefore aligned to
// 2 MiB and advised for transparent huge pages, which takes a fault per 2 MiB
// instead of one per 4 KiB.

#include <cstddef>

namespace dusk {

constexpr size_t kLargeBlock = size_t(8) << 20;

// size bytes (at least 1), contents undefined; null when memory cannot be had.
void* allocateBlock(size_t size);

}  // namespace dusk
