// The installed window-system binding (glext/internal/WindowSystem.h), the
// build's own (WindowSystemGlx.cpp or WindowSystemEgl.cpp) until a test
// installs another.
#include "glext/internal/WindowSystem.h"

namespace dusk {
namespace winsys {

namespace {

Binding& installed() {
    static Binding binding = defaultBinding();
    return binding;
}

}  // namespace

Binding install(const Binding& binding) {
    Binding previous = installed();
    installed() = binding;
    return previous;
}

void* getProcAddress(const char* name) {
    return installed().getProcAddress ? installed().getProcAddress(name) : nullptr;
}

HDC currentDC() { return installed().currentDC ? installed().currentDC() : nullptr; }

}  // namespace winsys
}  // namespace dusk
