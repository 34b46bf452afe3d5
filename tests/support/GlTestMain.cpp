// Test entry point for GL-facing tests: makes one real OpenGL context (a GLUT
// window on the current X display, which is Xvfb with Mesa's llvmpipe in CI)
// before any test runs. The context stays current for the whole binary.
#include <GL/glut.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "support/GlTest.h"

namespace dusk::test {

static int gWindow = 0;

int testWindow() { return gWindow; }

}  // namespace dusk::test

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "These tests need an X display (run them through scripts/test.sh).\n");
        return 1;
    }
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH | GLUT_STENCIL);
    glutInitWindowSize(dusk::test::kWindowSize, dusk::test::kWindowSize);
    dusk::test::gWindow = glutCreateWindow("duskline test");
    return RUN_ALL_TESTS();
}
