#pragma once
// Heap blocks for file contents and pixel data, released with std::free like
// any malloc block (a DataBuffer or a Texture takes them over as such).
//
// A large block is written once from front to back right after it is made,
// and the first touch of fresh memory costs more than most decoders spend on
// the bytes: blocks of kLargeBlock bytes or more are therefore made of whole
// 2 MiB pages (aligned to 2 MiB, the size rounded up to a whole number of
// them) and advised for transparent huge pages, which takes a fault per 2 MiB
// instead of one per 4 KiB.

#include <cstddef>

namespace dusk {

constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kLargeBlock = size_t(2) << 20;

// size bytes (at least 1), contents undefined; null when memory cannot be had.
void* allocateBlock(size_t size);

// Sets count bytes from start to zero, start..start+count lying in one block
// of allocateBlock's (or any heap block). The whole pages among them are given
// back to the system instead of written: they read as zero from then on and
// cost nothing until they are written again, so a part of a block that is
// kept zero and never used is never touched. The bytes around them, and
// stretches too short to hold kClearByPages bytes, are written.
constexpr size_t kClearByPages = size_t(64) << 10;
void clearBlockBytes(void* start, size_t count);

}  // namespace dusk
