// The Windows reader's heap, capped by the reader itself: malloc, calloc,
// realloc and free of the reader's own code, libarchive and zlib (all
// linked into the reader) come here and hold at most the cap set for the
// current request, as RLIMIT_AS does for the Linux reader. The job object's
// memory limit stays as the system's own bound where it is enforced (not
// under Wine, which ignores it). Blocks that the C runtime's DLL allocated
// itself (strdup) carry no mark of ours and go back to its free.
#include "resources/reader/HeapCapWin.h"

#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

// Before every block: its size and a mark made from it. 16 bytes, so that
// the block keeps the heap's 16-byte alignment.
struct Head {
    uint64_t mark;
    uint64_t size;
};
constexpr uint64_t kMark = 0x6475736b2d686561ull;

std::atomic<uint64_t> held{0};
std::atomic<uint64_t> cap{UINT64_MAX};

bool ours(void* p) {
    const Head* h = static_cast<Head*>(p) - 1;
    return h->mark == (kMark ^ h->size);
}

using CrtFree = void(__cdecl*)(void*);
using CrtRealloc = void*(__cdecl*)(void*, size_t);

HMODULE crt() {
    static HMODULE module = GetModuleHandleW(L"msvcrt.dll");
    return module;
}

// Takes n bytes from the cap; false (nothing taken) when they do not fit.
bool take(uint64_t n) {
    uint64_t now = held.load();
    do {
        if (n > cap.load() || now > cap.load() - n) return false;
    } while (!held.compare_exchange_weak(now, now + n));
    return true;
}

void* allocate(size_t n) {
    if (n > SIZE_MAX - sizeof(Head) || !take(n)) {
        errno = ENOMEM;
        return nullptr;
    }
    auto* h = static_cast<Head*>(HeapAlloc(GetProcessHeap(), 0, n + sizeof(Head)));
    if (!h) {
        held -= n;
        errno = ENOMEM;
        return nullptr;
    }
    h->size = n;
    h->mark = kMark ^ n;
    return h + 1;
}

void release(void* p) {
    Head* h = static_cast<Head*>(p) - 1;
    held -= h->size;
    h->mark = 0;
    HeapFree(GetProcessHeap(), 0, h);
}

}  // namespace

namespace dusk {
namespace rar {

uint64_t heapHeld() { return held.load(); }

void capHeap(uint64_t bytes) { cap = bytes; }

}  // namespace rar
}  // namespace dusk

extern "C" {

void* malloc(size_t n) { return allocate(n); }

void* calloc(size_t count, size_t size) {
    if (size != 0 && count > SIZE_MAX / size) {
        errno = ENOMEM;
        return nullptr;
    }
    void* p = allocate(count * size);
    if (p) std::memset(p, 0, count * size);
    return p;
}

void free(void* p) {
    if (!p) return;
    if (ours(p)) return release(p);
    static auto crtFree = reinterpret_cast<CrtFree>(reinterpret_cast<void*>(GetProcAddress(crt(), "free")));
    if (crtFree) crtFree(p);
}

void* realloc(void* p, size_t n) {
    if (!p) return allocate(n);
    if (!ours(p)) {
        static auto crtRealloc =
            reinterpret_cast<CrtRealloc>(reinterpret_cast<void*>(GetProcAddress(crt(), "realloc")));
        return crtRealloc ? crtRealloc(p, n) : nullptr;
    }
    if (n == 0) {
        release(p);
        return nullptr;
    }
    const size_t had = static_cast<size_t>((static_cast<Head*>(p) - 1)->size);
    void* moved = allocate(n);
    if (!moved) return nullptr;
    std::memcpy(moved, p, had < n ? had : n);
    release(p);
    return moved;
}

}  // extern "C"
