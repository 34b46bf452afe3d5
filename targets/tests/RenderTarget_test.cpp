// Render targets on the real driver: the renderbuffers made, the viewport
// switch, scenes drawn off screen and read back from the attached textures.
#include <gtest/gtest.h>

#include <vector>

#include "glext/EntryPoints.h"
#include "glext/Extensions.h"
#include "support/GlTest.h"
#include "targets/RenderTarget.h"

using dusk::RenderTarget;

namespace {

// Gives each test loaded entry points, an empty error queue and a known viewport, and afterwards
// fails the test if any OpenGL call in it raised an error. Refused operations are covered too:
// they must return before reaching the driver with bad arguments.
class RenderTargetTest : public testing::Test {
protected:
    void SetUp() override {
        dusk::loadExtensionEntryPoints();
        ASSERT_TRUE(dusk::isRenderTargetSupported());
        // glGetError clears one error flag per call, so the loop runs until none is left.
        // Otherwise TearDown() would blame this test for an older error.
        while (glGetError() != GL_NO_ERROR) {
        }
        glViewport(0, 0, dusk::test::kWindowSize, dusk::test::kWindowSize);
    }
    void TearDown() override {
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        // An ASSERT that fails midway leaves the test before its unbind(), so the window is
        // selected again here.
        dusk::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    }
};

// Starts at -1 so that a failed query cannot pass for framebuffer 0, which several tests expect.
GLint boundFramebuffer() {
    GLint name = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &name);
    return name;
}

// What is attached at attachment of the framebuffer bound now.
GLint attachmentParameter(GLenum attachment, GLenum pname) {
    GLint value = -1;
    dusk::glGetFramebufferAttachmentParameterivEXT(GL_FRAMEBUFFER_EXT, attachment, pname, &value);
    return value;
}

GLint renderbufferParameter(GLuint name, GLenum pname) {
    GLint value = -1;
    // The query reads the bound renderbuffer, so name is bound for it. The binding ends at 0, as
    // create() leaves it.
    dusk::glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, name);
    dusk::glGetRenderbufferParameterivEXT(GL_RENDERBUFFER_EXT, pname, &value);
    dusk::glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
    return value;
}

// Returns x, y, width and height in that order. The -1 filling cannot equal an expected viewport
// if the query fails.
std::vector<GLint> viewport() {
    std::vector<GLint> v(4, -1);
    glGetIntegerv(GL_VIEWPORT, v.data());
    return v;
}

// With identity matrices the coordinates run from -1 to 1 across the viewport, and z becomes
// window depth (z + 1) / 2: z -0.5, 0 and 0.5 give 0.25, 0.5 and 0.75. The smaller depth is in
// front.
void drawRect(float x0, float y0, float x1, float y1, float z) {
    glBegin(GL_QUADS);
    glVertex3f(x0, y0, z);
    glVertex3f(x1, y0, z);
    glVertex3f(x1, y1, z);
    glVertex3f(x0, y1, z);
    glEnd();
}

void identityMatrices() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// RGBA bytes of level 0 of the texture bound to target.
std::vector<unsigned char> readTexture(GLenum target, int width, int height) {
    // Four bytes per pixel. The filling 0xEE differs from the colours the tests expect, so bytes
    // the driver never wrote show up as a mismatch.
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 4, 0xEE);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(target, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // Back to OpenGL's default of 4, since pack alignment is context state that outlives this
    // call.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return pixels;
}

// Row 0 is the bottom row. In an image 64 wide, pixel (50, 5) starts at byte (5 * 64 + 50) * 4 =
// 1480.
std::vector<int> pixelAt(const std::vector<unsigned char>& rgba, int width, int x, int y) {
    const unsigned char* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

}  // namespace

// The bounds are loose on purpose of portability: at least one colour attachment, and
// renderbuffers large enough for the 256 x 256 targets used in the next test. The upper bound
// rejects an absurd count.
TEST_F(RenderTargetTest, DriverReportsSupportAndLimits) {
    EXPECT_GE(dusk::maxColorAttachments(), 1);
    EXPECT_LE(dusk::maxColorAttachments(), 8 * 1024);
    EXPECT_GE(dusk::maxRenderbufferSize(), 256);
}

struct FormatCase {
    int flags;
    GLenum depth;    // internal format of the depth renderbuffer, 0 for none
    GLenum stencil;  // internal format of the stencil renderbuffer, 0 for none
};

TEST_F(RenderTargetTest, CreateMakesTheRenderbuffersTheFlagsChoose) {
    // Besides single bits, the rows cover two bits of one group, where the lowest wins (1 | 4
    // expects 16-bit depth), and bit 8, which belongs to neither group and must change nothing (2
    // | 4 | 8 expects 24-bit depth).
    const FormatCase cases[] = {
        {RenderTarget::depthFormat16, GL_DEPTH_COMPONENT16, 0},
        {RenderTarget::depthFormat24, GL_DEPTH_COMPONENT24, 0},
        {RenderTarget::depthFormat32, GL_DEPTH_COMPONENT32, 0},
        {RenderTarget::depthFormat16 | RenderTarget::depthFormat32, GL_DEPTH_COMPONENT16, 0},
        {RenderTarget::depthFormat24 | RenderTarget::depthFormat32 | 8, GL_DEPTH_COMPONENT24, 0},
        {RenderTarget::stencilFormat8, 0, GL_STENCIL_INDEX8_EXT},
        {RenderTarget::stencilFormat8 | RenderTarget::stencilFormat16, 0, GL_STENCIL_INDEX8_EXT},
        {RenderTarget::depthFormat24 | RenderTarget::stencilFormat8, GL_DEPTH_COMPONENT24, GL_STENCIL_INDEX8_EXT},
        {RenderTarget::depthFormat16 | RenderTarget::stencilFormat1, GL_DEPTH_COMPONENT16, GL_STENCIL_INDEX1_EXT},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags);
        // Lives for one pass of the loop, so its objects are deleted before the next row, also
        // when the pass ends at continue.
        RenderTarget target(256, 256, c.flags);
        EXPECT_TRUE(target.create());
        EXPECT_EQ(boundFramebuffer(), 0);
        ASSERT_NE(target.getFrameBuffer(), 0u);

        // create() left framebuffer 0 bound, and the attachment queries read the bound
        // framebuffer, so the target's own is bound for them.
        dusk::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, target.getFrameBuffer());
        GLint depthName = attachmentParameter(GL_DEPTH_ATTACHMENT_EXT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME_EXT);
        GLint stencilName = attachmentParameter(GL_STENCIL_ATTACHMENT_EXT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME_EXT);
        dusk::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        // Compares what the driver has attached with what the target recorded. For a row without
        // depth or stencil, both sides are expected to be 0.
        EXPECT_EQ(static_cast<GLuint>(depthName), target.getDepthBuffer());
        EXPECT_EQ(static_cast<GLuint>(stencilName), target.getStencilBuffer());
        EXPECT_EQ(target.getDepthBuffer() != 0, c.depth != 0);
        EXPECT_EQ(target.getStencilBuffer() != 0, c.stencil != 0);

        // Equal names reveal the packed fallback. It has 24 and 8 bits whatever the flags asked
        // for, even for the row with 16-bit depth and 1-bit stencil, so the exact format checks
        // below are skipped.
        if (c.depth && c.stencil && target.getDepthBuffer() == target.getStencilBuffer()) {
            // The driver took depth and stencil only packed into one buffer.
            EXPECT_EQ(renderbufferParameter(target.getDepthBuffer(), GL_RENDERBUFFER_INTERNAL_FORMAT_EXT),
                      GL_DEPTH24_STENCIL8_EXT);
            EXPECT_EQ(renderbufferParameter(target.getDepthBuffer(), GL_RENDERBUFFER_DEPTH_SIZE_EXT), 24);
            EXPECT_EQ(renderbufferParameter(target.getDepthBuffer(), GL_RENDERBUFFER_STENCIL_SIZE_EXT), 8);
            continue;
        }
        if (c.depth) {
            EXPECT_EQ(renderbufferParameter(target.getDepthBuffer(), GL_RENDERBUFFER_INTERNAL_FORMAT_EXT),
                      static_cast<GLint>(c.depth));
            // Width is checked on the depth buffer and height on the stencil buffer.
            EXPECT_EQ(renderbufferParameter(target.getDepthBuffer(), GL_RENDERBUFFER_WIDTH_EXT), 256);
        }
        if (c.stencil) {
            EXPECT_EQ(renderbufferParameter(target.getStencilBuffer(), GL_RENDERBUFFER_INTERNAL_FORMAT_EXT),
                      static_cast<GLint>(c.stencil));
            EXPECT_EQ(renderbufferParameter(target.getStencilBuffer(), GL_RENDERBUFFER_HEIGHT_EXT), 256);
        }
    }
}

TEST_F(RenderTargetTest, DestructorDeletesTheRenderbuffersAndTheFramebuffer) {
    // Declared outside the block because the names must outlast the target: after its destructor
    // has run, the driver is asked about them again.
    GLuint frameBuffer, depth, stencil;
    {
        RenderTarget target(32, 32, RenderTarget::depthFormat24 | RenderTarget::stencilFormat8);
        ASSERT_TRUE(target.create());
        frameBuffer = target.getFrameBuffer();
        depth = target.getDepthBuffer();
        stencil = target.getStencilBuffer();
        // These checks make the later ones meaningful: a name that never was an object would also
        // answer false there. With the packed fallback depth and stencil are the same name, and
        // the checks still hold.
        EXPECT_TRUE(dusk::glIsFramebufferEXT(frameBuffer));
        EXPECT_TRUE(dusk::glIsRenderbufferEXT(depth));
        EXPECT_TRUE(dusk::glIsRenderbufferEXT(stencil));
    }
    EXPECT_FALSE(dusk::glIsFramebufferEXT(frameBuffer));
    EXPECT_FALSE(dusk::glIsRenderbufferEXT(depth));
    EXPECT_FALSE(dusk::glIsRenderbufferEXT(stencil));
}

// create() gives up before generating a name, so frameBuffer stays 0, and that value is what makes
// the other operations return false.
TEST_F(RenderTargetTest, TargetWithoutSizeMakesNothingAndRefusesEveryOperation) {
    // Zero in either dimension and a negative width: each must fail the test for a size below 1 on
    // its own.
    const int sizes[][2] = {{0, 64}, {64, 0}, {-5, 64}};
    for (const auto& size : sizes) {
        RenderTarget target(size[0], size[1], RenderTarget::depthFormat24);
        EXPECT_FALSE(target.create());
        EXPECT_EQ(target.getFrameBuffer(), 0u);
        EXPECT_EQ(target.getDepthBuffer(), 0u);
        EXPECT_FALSE(target.isComplete());
        EXPECT_FALSE(target.bind());
        EXPECT_FALSE(target.bindCubeFace(0));
        EXPECT_FALSE(target.unbind());
        // Texture name 1 stands for no real texture. The call must return before using it, and
        // TearDown() would report an error raised by the driver.
        EXPECT_FALSE(target.attachColor(GL_TEXTURE_2D, 1, 0));
        EXPECT_FALSE(target.attachDepth(GL_TEXTURE_2D, 1));
        EXPECT_EQ(boundFramebuffer(), 0);
    }
}

TEST_F(RenderTargetTest, BindSwitchesTheViewportAndUnbindRestoresIt) {
    RenderTarget target(128, 64, RenderTarget::depthFormat24);
    ASSERT_TRUE(target.create());
    // Differs from the target's 0, 0, 128, 64 in all four values, so a component that is not
    // switched or not restored is noticed.
    glViewport(3, 5, 100, 70);

    ASSERT_TRUE(target.bind());
    EXPECT_EQ(boundFramebuffer(), static_cast<GLint>(target.getFrameBuffer()));
    EXPECT_EQ(viewport(), (std::vector<GLint>{0, 0, 128, 64}));
    // Queried while the target is bound, because the draw and read buffer choices belong to the
    // framebuffer object and the window has its own.
    GLint drawBuffer = 0, readBuffer = 0;
    glGetIntegerv(GL_DRAW_BUFFER, &drawBuffer);
    glGetIntegerv(GL_READ_BUFFER, &readBuffer);
    EXPECT_EQ(drawBuffer, GL_COLOR_ATTACHMENT0_EXT);
    EXPECT_EQ(readBuffer, GL_COLOR_ATTACHMENT0_EXT);

    ASSERT_TRUE(target.unbind());
    EXPECT_EQ(boundFramebuffer(), 0);
    EXPECT_EQ(viewport(), (std::vector<GLint>{3, 5, 100, 70}));

    // A second bind before unbind saves the target's own viewport.
    ASSERT_TRUE(target.bind());
    ASSERT_TRUE(target.bind());
    ASSERT_TRUE(target.unbind());
    EXPECT_EQ(viewport(), (std::vector<GLint>{0, 0, 128, 64}));
}

// A filter mode handed to makeColorTexture() and the minification and magnification filters
// expected on the texture.
struct FilterCase {
    int filter;
    GLint min, mag;
};

TEST_F(RenderTargetTest, ColorTextureHasTheTargetSizeFiltersAndWrap) {
    const FilterCase cases[] = {
        {RenderTarget::nearestFiltering, GL_NEAREST, GL_NEAREST},
        {RenderTarget::linearFiltering, GL_LINEAR, GL_LINEAR},
        {RenderTarget::mipmapFiltering, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR},
        {7, GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR},  // no filter set: the defaults stay
    };
    // create() is not called: the maker uses just the width and height, so no framebuffer is
    // needed. Unequal sides would expose a swap of the two.
    RenderTarget target(48, 20, 0);
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "filter " << c.filter);
        GLuint texture = target.makeColorTexture(GL_RGBA, GL_RGBA8, GL_CLAMP_TO_EDGE, c.filter);
        ASSERT_NE(texture, 0u);
        GLint bound = 0, width = 0, height = 0, format = 0, min = 0, mag = 0, wrapS = 0, wrapT = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrapS);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrapT);
        // The maker leaves its texture bound, which the level and parameter queries above also
        // rely on.
        EXPECT_EQ(static_cast<GLuint>(bound), texture);
        EXPECT_EQ(width, 48);
        EXPECT_EQ(height, 20);
        EXPECT_EQ(format, GL_RGBA8);
        EXPECT_EQ(min, c.min);
        EXPECT_EQ(mag, c.mag);
        EXPECT_EQ(wrapS, GL_CLAMP_TO_EDGE);
        EXPECT_EQ(wrapT, GL_CLAMP_TO_EDGE);
        // The texture belongs to the caller, and the target's destructor will not delete it.
        glDeleteTextures(1, &texture);
    }
}

// Draws three overlapping rectangles whose visible parts depend on both the depth and the stencil
// buffer, then checks one pixel in each quarter of the texture. A missing or unattached buffer
// would change at least one of those colours.
TEST_F(RenderTargetTest, SceneDrawnOffScreenLandsInTheColorTexture) {
    const int w = 64, h = 32;
    RenderTarget target(w, h, RenderTarget::depthFormat24 | RenderTarget::stencilFormat8);
    ASSERT_TRUE(target.create());
    GLuint color = target.makeColorTexture(GL_RGBA, GL_RGBA8, GL_CLAMP_TO_EDGE, RenderTarget::nearestFiltering);

    // What the window shows before, to see that it is left alone.
    glClearColor(0.0f, 1.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_TRUE(target.bind());
    // Comes after bind(), since the texture is attached to the framebuffer bound now.
    ASSERT_TRUE(target.attachColor(GL_TEXTURE_2D, color, 0));
    EXPECT_EQ(target.getColorBuffer(0), color);
    EXPECT_TRUE(target.isComplete());

    identityMatrices();
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClearStencil(0);
    glClearDepth(1.0);
    // All three buffers need a known start: depth 1.0 lets the first rectangle pass, and stencil 0
    // counts as unmarked.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_STENCIL_TEST);
    // Red over the left half, marking the stencil there.
    glStencilFunc(GL_ALWAYS, 1, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    glColor3f(1.0f, 0.0f, 0.0f);
    // Lands at depth 0.5 and writes stencil 1 on pixels that pass the depth test, through
    // GL_REPLACE.
    drawRect(-1.0f, -1.0f, 0.0f, 1.0f, 0.0f);
    // Green behind it over everything: the depth test hides it on the left.
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glColor3f(0.0f, 1.0f, 0.0f);
    // At depth 0.75 it fails against 0.5 on the left but passes against the cleared 1.0 on the
    // right. GL_KEEP leaves the stencil marks as they are.
    drawRect(-1.0f, -1.0f, 1.0f, 1.0f, 0.5f);
    // White in front, only where the stencil is not marked: the right half.
    glStencilFunc(GL_NOTEQUAL, 1, 0xFF);
    glColor3f(1.0f, 1.0f, 1.0f);
    // Depth 0.25 would pass everywhere, so the stencil alone holds it back on the left. The
    // rectangle spans y from -1 to 0, which limits white to the lower right quarter and leaves
    // green above it.
    drawRect(-1.0f, -1.0f, 1.0f, 0.0f, -0.5f);
    // Both tests are context state and would otherwise affect drawing in the window and in later
    // tests.
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_DEPTH_TEST);
    ASSERT_TRUE(target.unbind());

    unsigned char window[4] = {};
    glReadBuffer(GL_BACK);
    // Pixel (10, 10) is red in the off-screen scene, so drawing that leaked into the window would
    // replace the cyan here. Alpha is not compared, because a window need not store it.
    glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, window);
    EXPECT_EQ(window[0], 0);
    EXPECT_EQ(window[1], 255);
    EXPECT_EQ(window[2], 255);

    glBindTexture(GL_TEXTURE_2D, color);
    std::vector<unsigned char> pixels = readTexture(GL_TEXTURE_2D, w, h);
    // The texture is 64 x 32, so x 5 and 50 lie on either side of the middle at 32, and y 5 and 25
    // on either side of 16.
    EXPECT_EQ(pixelAt(pixels, w, 5, 5), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(pixelAt(pixels, w, 5, 25), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(pixelAt(pixels, w, 50, 5), (std::vector<int>{255, 255, 255, 255}));
    EXPECT_EQ(pixelAt(pixels, w, 50, 25), (std::vector<int>{0, 255, 0, 255}));
    glDeleteTextures(1, &color);
}

TEST_F(RenderTargetTest, EachCubeFaceReceivesItsOwnDrawing) {
    RenderTarget target(16, 16, 0);
    // Nothing is attached yet, so the driver calls it incomplete; it is usable.
    EXPECT_FALSE(target.create());
    ASSERT_NE(target.getFrameBuffer(), 0u);
    GLuint cube = target.makeColorCubemap(GL_RGBA, GL_RGBA8, GL_CLAMP_TO_EDGE, RenderTarget::linearFiltering);
    ASSERT_NE(cube, 0u);
    GLint wrapR = 0, min = 0;
    // The R axis matters for cube maps alone; reading it shows that the maker set the wrap mode on
    // three axes.
    glGetTexParameteriv(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_R, &wrapR);
    glGetTexParameteriv(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, &min);
    EXPECT_EQ(wrapR, GL_CLAMP_TO_EDGE);
    EXPECT_EQ(min, GL_LINEAR);

    ASSERT_TRUE(target.bind());
    // Clears the binding the maker left, so that the query below can only find the cube map if
    // attachColor() bound it, given a face target.
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    // Also records the cube map in slot 0, from where bindCubeFace() takes it in the loop.
    ASSERT_TRUE(target.attachColor(GL_TEXTURE_CUBE_MAP_POSITIVE_X, cube, 0));
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_CUBE_MAP, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), cube);
    for (int face = 0; face < 6; ++face) {
        ASSERT_TRUE(target.bindCubeFace(face));
        EXPECT_EQ(attachmentParameter(GL_COLOR_ATTACHMENT0_EXT, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_CUBE_MAP_FACE_EXT),
                  GL_TEXTURE_CUBE_MAP_POSITIVE_X + face);
        EXPECT_TRUE(target.isComplete());
        // Red rises by 40 per face while blue falls: face 0 is (0, 0, 255) and face 5 is (200, 0,
        // 55). No two faces share a colour, so a clear sent to the wrong face is found below.
        glClearColor(face * 40 / 255.0f, 0.0f, 1.0f - face * 40 / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // One step past each end of 0..5. The refusal comes before the attachment is changed, so face
    // 5 stays attached.
    EXPECT_FALSE(target.bindCubeFace(6));
    EXPECT_FALSE(target.bindCubeFace(-1));
    ASSERT_TRUE(target.unbind());

    glBindTexture(GL_TEXTURE_CUBE_MAP, cube);
    for (int face = 0; face < 6; ++face) {
        SCOPED_TRACE(testing::Message() << "face " << face);
        std::vector<unsigned char> pixels = readTexture(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 16, 16);
        EXPECT_EQ(pixelAt(pixels, 16, 0, 0), (std::vector<int>{face * 40, 0, 255 - face * 40, 255}));
        // The opposite corner of the same face, to show that the clear reached across the whole 16
        // x 16 image.
        EXPECT_EQ(pixelAt(pixels, 16, 15, 15), (std::vector<int>{face * 40, 0, 255 - face * 40, 255}));
    }
    glDeleteTextures(1, &cube);

    // Faces of 256 x 128 would not be square, so the maker returns 0 before making a texture and
    // nothing needs deleting.
    RenderTarget wide(256, 128, 0);
    EXPECT_EQ(wide.makeColorCubemap(GL_RGBA, GL_RGBA8, GL_CLAMP_TO_EDGE, RenderTarget::linearFiltering), 0u);
}

TEST_F(RenderTargetTest, AttachColorRefusesOtherTargetsAndSlots) {
    RenderTarget target(16, 16, 0);
    // The result is not checked, since a framebuffer with no attachments is incomplete; the name
    // on the next line tells whether it exists.
    target.create();
    ASSERT_NE(target.getFrameBuffer(), 0u);
    GLuint texture = target.makeColorTexture(GL_RGBA, GL_RGBA8, GL_CLAMP_TO_EDGE, RenderTarget::nearestFiltering);
    ASSERT_TRUE(target.bind());
    const struct {
        GLenum target;
        int index;
    } refused[] = {
        {GL_TEXTURE_3D, 0}, {GL_TEXTURE_1D, 0}, {GL_TEXTURE_CUBE_MAP, 0}, {GL_TEXTURE_2D, 8}, {GL_TEXTURE_2D, -1}};
    // Three targets that are neither 2D, rectangle nor a single cube face, then slots 8 and -1,
    // just outside 0..7.
    for (const auto& c : refused) {
        EXPECT_FALSE(target.attachColor(c.target, texture, c.index));
    }
    // A refused call must leave no trace in the driver or in the target's own slots.
    EXPECT_EQ(attachmentParameter(GL_COLOR_ATTACHMENT0_EXT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE_EXT), GL_NONE);
    EXPECT_EQ(target.getColorBuffer(0), 0u);
    EXPECT_FALSE(target.isComplete());

    // Slot 1 must reach GL_COLOR_ATTACHMENT1_EXT, which shows that the index is added to the first
    // attachment.
    EXPECT_TRUE(target.attachColor(GL_TEXTURE_2D, texture, 1));
    EXPECT_EQ(attachmentParameter(GL_COLOR_ATTACHMENT1_EXT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME_EXT),
              static_cast<GLint>(texture));
    EXPECT_EQ(target.getColorBuffer(1), texture);
    ASSERT_TRUE(target.unbind());
    glDeleteTextures(1, &texture);
}

TEST_F(RenderTargetTest, DepthTextureTakesTheDepthAndStaysTheCallers) {
    const int size = 8;
    // Kept outside the block so that the names can be examined after the target is destroyed.
    GLuint depthTexture = 0, madeDepth = 0, color = 0;
    {
        // Asks for a depth renderbuffer as well, so that attachDepth() has something to displace.
        RenderTarget target(size, size, RenderTarget::depthFormat24);
        ASSERT_TRUE(target.create());
        madeDepth = target.getDepthBuffer();
        color = target.makeColorTexture(GL_RGBA, GL_RGBA8, GL_CLAMP_TO_EDGE, RenderTarget::nearestFiltering);
        glGenTextures(1, &depthTexture);
        glBindTexture(GL_TEXTURE_2D, depthTexture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        // Made by hand because the target's makers define colour textures. The size equals the
        // target's, as the extension requires of images attached together.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, size, size, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT,
                     nullptr);

        ASSERT_TRUE(target.bind());
        ASSERT_TRUE(target.attachColor(GL_TEXTURE_2D, color, 0));
        ASSERT_TRUE(target.attachDepth(GL_TEXTURE_2D, depthTexture));
        EXPECT_EQ(target.getDepthTexture(), depthTexture);
        // attachDepth() records the texture separately and keeps the renderbuffer's name, which
        // the destructor needs.
        EXPECT_EQ(target.getDepthBuffer(), madeDepth);
        EXPECT_EQ(attachmentParameter(GL_DEPTH_ATTACHMENT_EXT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE_EXT), GL_TEXTURE);
        EXPECT_TRUE(target.isComplete());

        identityMatrices();
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        drawRect(-1.0f, -1.0f, 1.0f, 1.0f, 0.0f);  // window depth 0.5
        glDisable(GL_DEPTH_TEST);
        ASSERT_TRUE(target.unbind());
    }
    // The target deleted its own renderbuffer and left both textures alone.
    EXPECT_FALSE(dusk::glIsRenderbufferEXT(madeDepth));
    EXPECT_TRUE(glIsTexture(depthTexture));
    EXPECT_TRUE(glIsTexture(color));

    // -1 lies outside the depth range 0..1, so a value that was never read back cannot pass.
    std::vector<float> depth(size * size, -1.0f);
    glBindTexture(GL_TEXTURE_2D, depthTexture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
    // First and last texel. Finding 0.5 here proves that the depth went to the texture and not to
    // the displaced renderbuffer; the tolerance is far wider than a 24-bit step.
    EXPECT_NEAR(depth[0], 0.5f, 1e-4f);
    EXPECT_NEAR(depth[size * size - 1], 0.5f, 1e-4f);
    glDeleteTextures(1, &depthTexture);
    glDeleteTextures(1, &color);
}

TEST_F(RenderTargetTest, RectangleTextureIsClampedNearestAndRenderable) {
    RenderTarget target(40, 24, 0);
    target.create();
    ASSERT_NE(target.getFrameBuffer(), 0u);
    GLuint rect = target.makeColorRectTexture(GL_RGBA, GL_RGBA8);
    GLint bound = 0, width = 0, height = 0, min = 0, mag = 0, wrapS = 0, wrapT = 0;
    // Rectangle textures have a binding point of their own, separate from GL_TEXTURE_2D.
    glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE, &bound);
    glGetTexLevelParameteriv(GL_TEXTURE_RECTANGLE, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_RECTANGLE, 0, GL_TEXTURE_HEIGHT, &height);
    glGetTexParameteriv(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, &min);
    glGetTexParameteriv(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, &mag);
    glGetTexParameteriv(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_S, &wrapS);
    glGetTexParameteriv(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_T, &wrapT);
    EXPECT_EQ(static_cast<GLuint>(bound), rect);
    EXPECT_EQ(width, 40);
    EXPECT_EQ(height, 24);
    EXPECT_EQ(min, GL_NEAREST);
    EXPECT_EQ(mag, GL_NEAREST);
    EXPECT_EQ(wrapS, GL_CLAMP);
    EXPECT_EQ(wrapT, GL_CLAMP);

    ASSERT_TRUE(target.bind());
    ASSERT_TRUE(target.attachColor(GL_TEXTURE_RECTANGLE, rect, 0));
    EXPECT_TRUE(target.isComplete());
    glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_TRUE(target.unbind());
    // No bind is needed first: attachColor() bound the texture to this target, and unbind()
    // changes the framebuffer but not texture bindings.
    std::vector<unsigned char> pixels = readTexture(GL_TEXTURE_RECTANGLE, 40, 24);
    // (39, 23) is the last texel of the 40 x 24 image, so the viewport and storage must reach the
    // far corner.
    EXPECT_EQ(pixelAt(pixels, 40, 39, 23), (std::vector<int>{255, 0, 255, 255}));
    glDeleteTextures(1, &rect);
}

TEST_F(RenderTargetTest, IsCompleteLeavesAnotherBindingInPlace) {
    // Two targets are needed to reach both paths of isComplete(): one is asked while the other is
    // bound, and one while it is bound itself.
    RenderTarget first(16, 16, 0), second(16, 16, 0);
    first.create();
    second.create();
    ASSERT_NE(first.getFrameBuffer(), 0u);
    ASSERT_NE(second.getFrameBuffer(), 0u);
    GLuint color = first.makeColorTexture(GL_RGBA, GL_RGBA8, GL_CLAMP_TO_EDGE, RenderTarget::nearestFiltering);
    ASSERT_TRUE(first.bind());
    ASSERT_TRUE(first.attachColor(GL_TEXTURE_2D, color, 0));
    // second has no colour attachment and no depth: not complete; first is.
    EXPECT_FALSE(second.isComplete());
    // Asking second had to bind its framebuffer for a moment; first must be bound again
    // afterwards, or later drawing would go to the wrong target.
    EXPECT_EQ(boundFramebuffer(), static_cast<GLint>(first.getFrameBuffer()));
    // No switch happens here, since first is already bound.
    EXPECT_TRUE(first.isComplete());
    ASSERT_TRUE(first.unbind());
    glDeleteTextures(1, &color);
}
