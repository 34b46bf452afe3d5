#pragma once
// The library's window-system layer: the three things the extension support
// needs from the window system, behind one small replaceable interface.
//
//  - getProcAddress: the address of an entry point by name, null when there is
//    none or when no OpenGL context is current;
//  - currentDC: the device context of the current OpenGL context, null when
//    none is current;
//  - the window-system extension string, reached like any other entry point:
//    getProcAddress("wglGetExtensionsStringARB") gives a function that takes a
//    device context and returns its string.
//
// On Windows (WGL): getProcAddress is wglGetProcAddress, with opengl32.dll's
// own exports for the OpenGL 1.1 names it does not answer; currentDC is
// wglGetCurrentDC, and wglGetExtensionsStringARB is the driver's own.
// On GLX: getProcAddress is glXGetProcAddressARB (wglGetExtensionsStringARB
// answered by glXQueryExtensionsString), currentDC the current display,
// screen and drawable. On EGL: eglGetProcAddress (wglGetExtensionsStringARB
// answered by eglQueryString(display, EGL_EXTENSIONS)), currentDC the
// current EGL display and draw surface.
//
// The build's binding (WindowSystemGlx.cpp, WindowSystemEgl.cpp in a build
// with DUSK_WINDOW_SYSTEM=EGL, or WindowSystemWgl.cpp on Windows) is installed by default. Tests install
// a binding of their own to count lookups or to play a driver that lacks entry
// points or the window-system string. Internal: not part of the public API.

#include "glext/WglTypes.h"

#include <cstdint>

namespace dusk {

#ifndef _WIN32
// Where the current context draws: on GLX the X display, its screen and the
// drawable; on EGL the EGL display and its draw surface (screen 0). On
// Windows a device context is the system's HDC.
struct DeviceContext {
    void* display = nullptr;
    int screen = 0;
    uintptr_t drawable = 0;
};
#endif

namespace winsys {

using ProcAddress = void* (*)(const char* name);
using CurrentDC = HDC (*)();

struct Binding {
    ProcAddress getProcAddress = nullptr;
    CurrentDC currentDC = nullptr;
};

// The binding of this build's window system (GLX on X11, EGL, or WGL).
Binding defaultBinding();

// Installs a binding and returns the one it replaces.
Binding install(const Binding& binding);

// Calls through the installed binding.
void* getProcAddress(const char* name);
HDC currentDC();

}  // namespace winsys

// Clears every pointer of the table and the loaded flag, so that the next
// loadExtensionEntryPoints loads again. For tests that replace the binding.
void unloadExtensionEntryPoints();

}  // namespace dusk
