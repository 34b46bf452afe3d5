#include "glext/HeadlessContext.h"

namespace dusk {

// A build for GLX makes its contexts with a window (GLUT's, on an X display).
bool beginHeadlessContext(int, int, std::string* problem) {
    if (problem) *problem = "this build of the library is for GLX: configure with -DDUSK_WINDOW_SYSTEM=EGL";
    return false;
}

void endHeadlessContext() {}

}  // namespace dusk
