// Extension queries and the entry-point table against the real driver.
#include <gtest/gtest.h>

#include "glext/Extensions.h"

TEST(EntryPointTable, LoadsWithTheContextCurrent) {
    dusk::loadExtensionEntryPoints();
    EXPECT_TRUE(dusk::entryPointsLoaded);
    EXPECT_NE(dusk::glActiveTextureARB, nullptr);
    EXPECT_NE(dusk::glCreateShaderObjectARB, nullptr);
    EXPECT_NE(dusk::wglGetExtensionsStringARB, nullptr);
    EXPECT_TRUE(dusk::hasExtension("GL_ARB_multitexture"));
    EXPECT_TRUE(dusk::hasExtension("GLX_ARB_get_proc_address"));
}
