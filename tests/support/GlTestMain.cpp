// Test entry point for GL-facing tests: makes one real OpenGL context (a GLUT
// window on the current X display, which is Xvfb with Mesa's llvmpipe in CI)
// before any test runs. The context stays current for the whole binary.
#include <GL/glut.h>
#ifndef _WIN32
#include <dlfcn.h>
#include <link.h>
#endif
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "support/GlTest.h"

namespace dusk::test {

static int gWindow = 0;

int testWindow() { return gWindow; }

}  // namespace dusk::test

// The driver is loaded with dlopen and unloaded at exit, before the leak
// checker runs; its allocations would then be reported without a module name
// and could not be told apart from ours. Pinning every loaded object keeps the
// names, so the suppressions for the driver's own leaks apply.
#ifndef _WIN32
static int pinObject(struct dl_phdr_info* info, size_t, void*) {
    if (info->dlpi_name && info->dlpi_name[0]) dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    return 0;
}
#endif

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
#ifndef _WIN32
    if (std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "These tests need an X display (run them through scripts/test.sh).\n");
        return 1;
    }
#endif
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH | GLUT_STENCIL);
    glutInitWindowSize(dusk::test::kWindowSize, dusk::test::kWindowSize);
    dusk::test::gWindow = glutCreateWindow("duskline test");
#ifndef _WIN32
    dl_iterate_phdr(pinObject, nullptr);
#endif
    return RUN_ALL_TESTS();
}
