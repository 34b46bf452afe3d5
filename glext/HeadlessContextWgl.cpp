#include "glext/HeadlessContext.h"

namespace dusk {

// A Windows build makes its contexts with a window (GLUT's).
bool beginHeadlessContext(int, int, std::string* problem) {
    if (problem) *problem = "this build of the library is for WGL: a context comes with a window";
    return false;
}

void endHeadlessContext() {}

}  // namespace dusk
