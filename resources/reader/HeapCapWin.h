#pragma once
// The Windows reader's own cap on its heap (HeapCapWin.cpp).

#include <cstdint>

namespace dusk {
namespace rar {

// What the reader's blocks hold now, in bytes.
uint64_t heapHeld();
// Allocations that would take the blocks past bytes in all fail (null,
// ENOMEM) until the cap is raised.
void capHeap(uint64_t bytes);

}  // namespace rar
}  // namespace dusk
