/*
 * Creates a desktop OpenGL context through EGL without a window and tears it down again.
 * beginHeadlessContext goes from display to configuration to context to optional pbuffer, storing
 * each handle in a per-thread record as it is obtained. Any failing step goes through fail, which
 * reports the EGL error and calls endHeadlessContext to undo whatever the record holds so far.
 */
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>
#include <cstring>

#include "glext/HeadlessContext.h"

#ifndef EGL_PLATFORM_SURFACELESS_MESA
#define EGL_PLATFORM_SURFACELESS_MESA 0x31DD
#endif

namespace dusk {

namespace {

// The EGL_NO_ values mark what has not been made yet, which lets endHeadlessContext clean up after
// a partial start.
struct Headless {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface surface = EGL_NO_SURFACE;
};
// A context is current per thread, so the record is too: endHeadlessContext must run on the thread
// that began the context, and finds nothing to release on another.
thread_local Headless headless;

bool fail(std::string* problem, const char* what) {
    if (problem)
        *problem = std::string(what) + " (EGL error 0x" + [] {
            char hex[16];
            // Must be read before the cleanup below, whose EGL calls would replace the error. A
            // configuration search that succeeds with no match shows 0x3000, EGL_SUCCESS.
            std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(eglGetError()));
            return std::string(hex);
        }() + ")";
    endHeadlessContext();
    return false;
}

// A display with no window system: Mesa's surfaceless platform where the
// client knows it, else the default display.
EGLDisplay headlessDisplay() {
    using GetPlatformDisplay = EGLDisplay (*)(EGLenum, void*, const EGLint*);
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (client && std::strstr(client, "EGL_MESA_platform_surfaceless")) {
        auto get = reinterpret_cast<GetPlatformDisplay>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (get) {
            EGLDisplay d = get(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
            if (d != EGL_NO_DISPLAY) return d;
        }
    }
    return eglGetDisplay(EGL_DEFAULT_DISPLAY);
}

}  // namespace

bool beginHeadlessContext(int width, int height, std::string* problem) {
    // Beginning twice on one thread replaces the first context instead of leaking it.
    endHeadlessContext();
    Headless& h = headless;
    h.display = headlessDisplay();
    if (h.display == EGL_NO_DISPLAY) return fail(problem, "no EGL display");
    if (!eglInitialize(h.display, nullptr, nullptr)) return fail(problem, "the EGL display cannot be initialised");
    // EGL's default API is OpenGL ES, and eglCreateContext makes a context for the API bound at
    // that time, so this has to come first.
    if (!eglBindAPI(EGL_OPENGL_API)) return fail(problem, "EGL has no desktop OpenGL");
    const bool pbuffer = width > 0 && height > 0;
    // The surface type is given even when it is 0, which accepts any configuration; left out, it
    // would default to EGL_WINDOW_BIT and could rule out those of a display without windows.
    const EGLint attributes[] = {EGL_SURFACE_TYPE,
                                 pbuffer ? EGL_PBUFFER_BIT : 0,
                                 EGL_RED_SIZE,
                                 8,
                                 EGL_GREEN_SIZE,
                                 8,
                                 EGL_BLUE_SIZE,
                                 8,
                                 EGL_ALPHA_SIZE,
                                 8,
                                 EGL_DEPTH_SIZE,
                                 24,
                                 EGL_STENCIL_SIZE,
                                 8,
                                 EGL_RENDERABLE_TYPE,
                                 EGL_OPENGL_BIT,
                                 EGL_NONE};
    EGLConfig config;
    EGLint found = 0;
    if (!eglChooseConfig(h.display, attributes, &config, 1, &found) || found < 1)
        return fail(problem, "no EGL configuration for desktop OpenGL");
    const EGLint compatibility[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                    EGL_NONE};
    h.context = eglCreateContext(h.display, config, EGL_NO_CONTEXT, compatibility);
    if (h.context == EGL_NO_CONTEXT) return fail(problem, "no compatibility-profile context");
    if (pbuffer) {
        const EGLint size[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
        h.surface = eglCreatePbufferSurface(h.display, config, size);
        if (h.surface == EGL_NO_SURFACE) return fail(problem, "no pbuffer of that size");
    }
    // Without a pbuffer h.surface is still EGL_NO_SURFACE, which asks for a surfaceless context; a
    // driver that cannot do that fails here.
    if (!eglMakeCurrent(h.display, h.surface, h.surface, h.context))
        return fail(problem, "the context cannot be made current");
    return true;
}

void endHeadlessContext() {
    Headless& h = headless;
    if (h.display == EGL_NO_DISPLAY) return;
    // The context is released first because EGL puts off destroying a context or surface while it
    // is current.
    eglMakeCurrent(h.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (h.surface != EGL_NO_SURFACE) eglDestroySurface(h.display, h.surface);
    if (h.context != EGL_NO_CONTEXT) eglDestroyContext(h.display, h.context);
    eglTerminate(h.display);
    // Back to the empty record, so a second call returns at the display check.
    h = Headless();
}

}  // namespace dusk
