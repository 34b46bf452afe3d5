// Test entry point for GL-facing tests in a build for EGL: makes one real
// OpenGL context with a pbuffer of the tests' window size as its default
// framebuffer, with no X server, before any test runs. The context stays
// current for the whole binary.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <cstdio>
#include <string>

#include "glext/HeadlessContext.h"
#include "support/GlTest.h"

namespace dusk::test {

int testWindow() { return 0; }

}  // namespace dusk::test

// As in the GLUT test main: the driver's objects stay loaded until the leak
// checker has run, so that the suppressions for its own leaks apply.
static int pinObject(struct dl_phdr_info* info, size_t, void*) {
    if (info->dlpi_name && info->dlpi_name[0]) dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    return 0;
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    std::string problem;
    if (!dusk::beginHeadlessContext(dusk::test::kWindowSize, dusk::test::kWindowSize, &problem)) {
        std::fprintf(stderr, "No EGL context for the tests: %s\n", problem.c_str());
        return 1;
    }
    dl_iterate_phdr(pinObject, nullptr);
    const int status = RUN_ALL_TESTS();
    dusk::endHeadlessContext();
    return status;
}
