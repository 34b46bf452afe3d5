// The window-system layer for GLX on X11.
#include <GL/glx.h>

#include <cstring>

#include "glext/internal/WindowSystem.h"

namespace dusk {
namespace winsys {
namespace {

// The device context handed out for the current GLX context. It describes
// whatever context is current at the time of the call, so one object serves.
DeviceContext gCurrent;

HDC glxCurrentDC() {
    Display* display = glXGetCurrentDisplay();
    GLXContext context = glXGetCurrentContext();
    if (display == nullptr || context == nullptr) return nullptr;
    int screen = DefaultScreen(display);
    int fromContext = 0;
    if (glXQueryContext(display, context, GLX_SCREEN, &fromContext) == Success) screen = fromContext;
    gCurrent.display = display;
    gCurrent.screen = screen;
    gCurrent.drawable = glXGetCurrentDrawable();
    return &gCurrent;
}

// What wglGetExtensionsStringARB is on this window system: the GLX extension
// string of the device context's display and screen.
const char* glxExtensionsString(HDC dc) {
    if (dc == nullptr || dc->display == nullptr) return nullptr;
    return glXQueryExtensionsString(static_cast<Display*>(dc->display), dc->screen);
}

void* glxGetProcAddress(const char* name) {
    if (name == nullptr) return nullptr;
    // Like its counterpart on Windows, the lookup is made for the current
    // context: without one there is nothing to ask.
    if (glXGetCurrentContext() == nullptr) return nullptr;
    if (std::strcmp(name, "wglGetExtensionsStringARB") == 0) {
        return reinterpret_cast<void*>(&glxExtensionsString);
    }
    // Mesa (through libglvnd) answers with a dispatch stub for every name that
    // looks like an OpenGL function, including names the driver lacks: a
    // non-null address does not mean the function exists. Support is known
    // from the extension strings only.
    return reinterpret_cast<void*>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
}

}  // namespace

Binding defaultBinding() { return Binding{&glxGetProcAddress, &glxCurrentDC}; }

}  // namespace winsys
}  // namespace dusk
