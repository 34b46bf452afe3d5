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
#include <mutex>
#include <utility>
#include <vector>

namespace dusk {

constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kLargeBlock = size_t(2) << 20;
// The smallest block a block pool keeps: every large block. In a batch the
// consumer frees on its thread what a worker made on another, and malloc
// does not hand such blocks to the worker's next picture: each came back as
// fresh huge pages the kernel had to clear (with one worker, half again the
// loop's processor time, most of it in the kernel).
constexpr size_t kPooledBlock = kLargeBlock;

// size bytes (at least 1), contents undefined; null when memory cannot be had.
// A large block comes out of the thread's block pool where one is in use and
// holds a block that fits.
void* allocateBlock(size_t size);

// Frees a block of allocateBlock's (or any malloc block), as std::free does;
// a large one goes to the thread's block pool instead where one is in use and
// has room.
void releaseBlock(void* block);

// Large blocks given back while a batch of decodes runs, for the batch's next
// ones: a block that is used again costs no page faults, which a fresh one
// pays on every page it writes. Safe to use from several threads at once.
// Each block it holds is handed out once, to one taker.
class BlockPool {
public:
    // Holds blocks up to keptBytes bytes in all.
    explicit BlockPool(size_t keptBytes);
    ~BlockPool();  // frees the blocks it still holds
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    // A held block of at least size bytes and at most twice that (a much
    // larger one is kept for a larger picture), or null.
    void* take(size_t size);
    // Keeps a block of `usable` bytes; false when that would pass the bound
    // (the caller frees it then).
    bool keep(void* block, size_t usable);

    // The blocks handed out again, and those taken back (for measuring).
    size_t reused() const;
    size_t kept() const;

private:
    mutable std::mutex guard;
    std::vector<std::pair<void*, size_t>> blocks;
    size_t keptBytes = 0;
    size_t heldBytes = 0;
    size_t reusedCount = 0;
    size_t keptCount = 0;
};

// Whether a block pool is in use on this thread (a batch's).
bool blockPoolInUse();

// A block of at least size bytes from this thread's pool, or null (no pool,
// a block too small to pool, or none that fits). For allocateBlock.
void* takePooledBlock(size_t size);

// How many bytes a block of malloc's really holds (each platform's Blocks
// file: malloc_usable_size, _msize).
size_t usableBlockBytes(void* block);

// The block pool of this thread while it lives (null: none); the one before
// comes back when it ends.
class BlockPoolScope {
public:
    explicit BlockPoolScope(BlockPool* pool);
    ~BlockPoolScope();
    BlockPoolScope(const BlockPoolScope&) = delete;
    BlockPoolScope& operator=(const BlockPoolScope&) = delete;

private:
    BlockPool* previous;
};

// Sets count bytes from start to zero, start..start+count lying in one block
// of allocateBlock's (or any heap block). The whole pages among them are given
// back to the system instead of written: they read as zero from then on and
// cost nothing until they are written again, so a part of a block that is
// kept zero and never used is never touched. The bytes around them, and
// stretches too short to hold kClearByPages bytes, are written.
constexpr size_t kClearByPages = size_t(64) << 10;
void clearBlockBytes(void* start, size_t count);

}  // namespace dusk
