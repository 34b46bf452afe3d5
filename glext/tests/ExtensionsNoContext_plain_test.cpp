// Loading the entry-point table before any OpenGL context exists. This binary
// makes no context before its test, so the first load happens without one.
#include <GL/glut.h>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <dlfcn.h>
#include <link.h>
#endif

#include <cstdlib>

#include "glext/Extensions.h"
#include "glext/tests/EntryPointProbe.h"

namespace {

// Keeps the driver's objects loaded until the process ends, so that the leak
// checker can still name them (its suppressions for the driver match by name).
#ifndef _WIN32
int pinObject(struct dl_phdr_info* info, size_t, void*) {
    if (info->dlpi_name && info->dlpi_name[0]) dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    return 0;
}
#endif

TEST(EntryPointTableWithoutContext, LoadBeforeAnyContextLeavesEveryPointerNullForGood) {
    ASSERT_FALSE(dusk::entryPointsLoaded);
    EXPECT_EQ(dusk::lookupEntryPoint("glActiveTextureARB"), nullptr);
    EXPECT_EQ(dusk::lookupEntryPoint("wglGetExtensionsStringARB"), nullptr);

    dusk::loadExtensionEntryPoints();
    EXPECT_TRUE(dusk::entryPointsLoaded);
    EXPECT_EQ(dusk::test::countNonNull(dusk::test::glPointers()), 0);
    EXPECT_EQ(dusk::test::countNonNull(dusk::test::wglPointers()), 0);
    EXPECT_FALSE(dusk::loadWglEntryPoints());

    // Without a context there are no strings to read.
    EXPECT_EQ(dusk::glExtensionsString(), nullptr);
    EXPECT_STREQ(dusk::wglExtensionsString(), "");
    EXPECT_FALSE(dusk::hasExtension("GL_ARB_multitexture"));

#ifndef _WIN32
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') GTEST_SKIP() << "no X display to make a context on";
#endif
    int argc = 1;
    char name[] = "ExtensionsNoContext_plain_test";
    char* argv[] = {name, nullptr};
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE);
    glutInitWindowSize(64, 64);
    glutCreateWindow("duskline test");
#ifndef _WIN32
    dl_iterate_phdr(pinObject, nullptr);
#endif
    ASSERT_NE(glGetString(GL_VERSION), nullptr);
    EXPECT_NE(dusk::lookupEntryPoint("glActiveTextureARB"), nullptr);

    // The table stays as the first load left it.
    dusk::loadExtensionEntryPoints();
    EXPECT_EQ(dusk::test::countNonNull(dusk::test::glPointers()), 0);
    EXPECT_EQ(dusk::test::countNonNull(dusk::test::wglPointers()), 0);
    EXPECT_TRUE(dusk::hasExtension("GL_ARB_multitexture"));
    EXPECT_STREQ(dusk::wglExtensionsString(), "");
    EXPECT_FALSE(dusk::hasExtension("GLX_ARB_get_proc_address"));
}

}  // namespace
