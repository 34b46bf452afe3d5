// The window-system layer for WGL on Windows.
#include <windows.h>

#include <cstdint>
#include <cstring>

#include "glext/internal/WindowSystem.h"

namespace dusk {
namespace winsys {
namespace {

HDC wglCurrentDC() { return reinterpret_cast<HDC>(::wglGetCurrentDC()); }

// Some drivers answer a name they lack with a small integer or with -1
// instead of null: none of those is an address.
bool isNone(PROC address) {
    const intptr_t value = reinterpret_cast<intptr_t>(address);
    return value >= 0 && value <= 3 ? true : value == -1;
}

// The OpenGL 1.1 functions are exported by opengl32.dll itself, and
// wglGetProcAddress answers null for them.
void* openGl32Export(const char* name) {
    static HMODULE const opengl32 = ::GetModuleHandleW(L"opengl32.dll");
    if (opengl32 == nullptr) return nullptr;
    return reinterpret_cast<void*>(::GetProcAddress(opengl32, name));
}

void* wglProcAddress(const char* name) {
    if (name == nullptr) return nullptr;
    // wglGetProcAddress answers for the current context: without one there
    // is nothing to ask.
    if (::wglGetCurrentContext() == nullptr) return nullptr;
    PROC address = ::wglGetProcAddress(name);
    if (!isNone(address)) return reinterpret_cast<void*>(address);
    return openGl32Export(name);
}

}  // namespace

Binding defaultBinding() { return Binding{&wglProcAddress, &wglCurrentDC}; }

}  // namespace winsys
}  // namespace dusk
