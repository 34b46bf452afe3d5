// The window-system layer for EGL (a build with DUSK_WINDOW_SYSTEM=EGL): no X
// server is needed.
#include <EGL/egl.h>

#include <cstdint>
#include <cstring>

#include "glext/internal/WindowSystem.h"

namespace dusk {
namespace winsys {
namespace {

// The device context handed out for the current EGL context: its display and
// draw surface (none for a surfaceless context), whatever is current at the
// time of the call, so one object serves.
DeviceContext gCurrent;

HDC eglCurrentDC() {
    EGLDisplay display = eglGetCurrentDisplay();
    if (display == EGL_NO_DISPLAY || eglGetCurrentContext() == EGL_NO_CONTEXT) return nullptr;
    gCurrent.display = display;
    gCurrent.screen = 0;
    gCurrent.drawable = reinterpret_cast<uintptr_t>(eglGetCurrentSurface(EGL_DRAW));
    return &gCurrent;
}

// What wglGetExtensionsStringARB is on this window system: the EGL display's
// extension string.
const char* eglExtensionsString(HDC dc) {
    if (dc == nullptr || dc->display == nullptr) return nullptr;
    return eglQueryString(static_cast<EGLDisplay>(dc->display), EGL_EXTENSIONS);
}

void* eglProcAddress(const char* name) {
    if (name == nullptr) return nullptr;
    // As on the other window systems, the lookup is made for the current
    // context: without one there is nothing to ask.
    if (eglGetCurrentContext() == EGL_NO_CONTEXT) return nullptr;
    if (std::strcmp(name, "wglGetExtensionsStringARB") == 0) return reinterpret_cast<void*>(&eglExtensionsString);
    // eglGetProcAddress answers with a dispatch stub for every name that
    // looks like an OpenGL function: support is known from the extension
    // strings only.
    return reinterpret_cast<void*>(eglGetProcAddress(name));
}

}  // namespace

Binding defaultBinding() { return Binding{&eglProcAddress, &eglCurrentDC}; }

}  // namespace winsys
}  // namespace dusk
