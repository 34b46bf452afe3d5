// The test main gives every GL-facing test binary a real, current context.
#include <gtest/gtest.h>

#include <cstring>

#include "glext/GlHeaders.h"
#include "support/GlTest.h"

TEST(GlContext, IsCurrentAndDraws) {
    ASSERT_NE(glGetString(GL_VERSION), nullptr);
    glViewport(0, 0, dusk::test::kWindowSize, dusk::test::kWindowSize);
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    unsigned char pixel[4] = {};
    glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[0], 255);
    EXPECT_EQ(pixel[1], 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
