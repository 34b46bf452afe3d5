#pragma once
// Test helpers for the entry-point table: a snapshot of every pointer by name,
// and a window-system binding that records the lookups made through it.

#include <string>
#include <utility>
#include <vector>

#include "glext/Extensions.h"
#include "glext/internal/WindowSystem.h"

namespace dusk::test {

using PointerSnapshot = std::vector<std::pair<std::string, void*>>;

// The OpenGL pointers of the table, in table order, with their current values.
inline PointerSnapshot glPointers() {
    return {
#define DUSK_GL_ENTRY(type, name) {#name, reinterpret_cast<void*>(::dusk::name)},
#include "glext/GlEntryPointList.h"
#undef DUSK_GL_ENTRY
    };
}

// The window-system pointers of the table, in table order.
inline PointerSnapshot wglPointers() {
    return {
#define DUSK_WGL_ENTRY(type, name) {#name, reinterpret_cast<void*>(::dusk::name)},
#include "glext/WglEntryPointList.h"
#undef DUSK_WGL_ENTRY
    };
}

inline int countNonNull(const PointerSnapshot& pointers) {
    int n = 0;
    for (const auto& p : pointers) n += p.second != nullptr;
    return n;
}

}  // namespace dusk::test
