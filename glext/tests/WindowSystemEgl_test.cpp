// A build for EGL: the window-system string is the EGL display's, so that
// hasExtension answers for EGL's names as it does for WGL's and GLX's, and
// entry points come through eglGetProcAddress.
#include <EGL/egl.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "glext/Extensions.h"

TEST(WindowSystemEgl, TheEglStringAnswersHasExtension) {
    dusk::loadExtensionEntryPoints();
    const char* egl = eglQueryString(eglGetCurrentDisplay(), EGL_EXTENSIONS);
    ASSERT_NE(egl, nullptr);
    ASSERT_NE(dusk::wglExtensionsString(), nullptr);
    EXPECT_EQ(std::string(dusk::wglExtensionsString()), egl);
    std::istringstream names(egl);
    std::string name;
    int count = 0;
    while (names >> name) {
        EXPECT_TRUE(dusk::hasExtension(name.c_str())) << name;
        ++count;
    }
    EXPECT_GT(count, 0);
    EXPECT_TRUE(dusk::hasExtension("EGL_KHR_surfaceless_context"));
    EXPECT_FALSE(dusk::hasExtension("GLX_ARB_get_proc_address"));
    EXPECT_NE(dusk::glActiveTextureARB, nullptr);
}
