#pragma once
// Off-screen rendering into textures through an EXT_framebuffer_object
// framebuffer, with optional depth and stencil renderbuffers.
//
// Check isRenderTargetSupported() before using the class: the framebuffer
// entry points are not tested for presence on every call. All calls need the
// OpenGL context current.

#include "glext/GlHeaders.h"

namespace dusk {

class RenderTarget {
public:
    // Depth and stencil choice; combine one depth bit and one stencil bit.
    // Within each group the lowest set bit wins.
    enum {
        depthFormat16 = 1,
        depthFormat24 = 2,
        depthFormat32 = 4,
        stencilFormat1 = 16,
        stencilFormat4 = 32,
        stencilFormat8 = 64,
        stencilFormat16 = 128,
    };

    // Filter modes for the texture makers. mipmapFiltering sets trilinear
    // minification but makes no mipmap levels: the caller fills them.
    enum {
        nearestFiltering = 0,
        linearFiltering = 1,
        mipmapFiltering = 2,
    };

    // Number of colour attachment slots the target keeps track of.
    static constexpr int maxColorSlots = 8;

    // Stores the size and flags; makes no OpenGL call.
    RenderTarget(int width, int height, int flags);
    // Deletes the renderbuffers and the framebuffer this target made. Textures
    // attached to it (colour or depth) belong to the caller and are kept.
    ~RenderTarget();

    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;

    // Makes the framebuffer and the renderbuffers the flags ask for, then binds
    // framebuffer 0 again. Returns whether the framebuffer was complete at that
    // point (before any colour texture is attached); the objects stay in place
    // either way. False, making nothing, for a size below 1.
    //
    // When both depth and stencil are asked for and the driver refuses separate
    // depth and stencil renderbuffers, one packed depth-stencil renderbuffer
    // (GL_DEPTH24_STENCIL8) serves both attachments.
    bool create();
    // Whether the framebuffer is complete now; false before create().
    bool isComplete();
    // Redirects rendering (and reading) to colour attachment 0 of this target
    // and sets the viewport to the target's size, saving the previous viewport.
    // False when create() has not run.
    bool bind();
    // Attaches face 0..5 (+X, -X, +Y, -Y, +Z, -Z) of the cube map held in
    // colour slot 0 at colour attachment 0 of the framebuffer bound now, then
    // bind()s. False for a face outside 0..5 or when create() has not run.
    bool bindCubeFace(int face);
    // Returns rendering to the window (framebuffer 0) and restores the
    // viewport saved by bind(). False when create() has not run.
    bool unbind();
    // Attaches level 0 of texture at colour attachment index (0..7) of the
    // framebuffer bound now, leaving it bound to target. target must be
    // GL_TEXTURE_2D, GL_TEXTURE_RECTANGLE or a cube-map face target.
    bool attachColor(GLenum target, GLuint texture, int index);
    // Attaches level 0 of a depth texture at the depth attachment of the
    // framebuffer bound now. The texture stays the caller's.
    bool attachDepth(GLenum target, GLuint texture);

    // A new 2D texture of the target's size, level 0 defined without data,
    // left bound and not attached.
    GLuint makeColorTexture(GLenum format, GLint internalFormat, GLint wrap, int filter);
    // A new cube map with six width x width faces; 0 when width != height.
    GLuint makeColorCubemap(GLenum format, GLint internalFormat, GLint wrap, int filter);
    // A new rectangle texture of the target's size, nearest filtering, clamped.
    GLuint makeColorRectTexture(GLenum format, GLint internalFormat);

    int getWidth() const { return width; }
    int getHeight() const { return height; }
    GLuint getFrameBuffer() const { return frameBuffer; }
    // The texture in colour slot index, or 0.
    GLuint getColorBuffer(int index) const;
    // The depth renderbuffer create() made (the packed one when it fell back).
    GLuint getDepthBuffer() const { return depthBuffer; }
    // The stencil renderbuffer create() made; the packed depth-stencil buffer
    // when it fell back to one.
    GLuint getStencilBuffer() const { return stencilBuffer; }
    // The texture last given to attachDepth, or 0.
    GLuint getDepthTexture() const { return depthTexture; }

private:
    int flags;
    int width;
    int height;
    GLuint frameBuffer = 0;
    GLuint colorBuffer[maxColorSlots] = {};
    GLuint depthBuffer = 0;
    GLuint stencilBuffer = 0;
    GLuint depthTexture = 0;
    GLint savedViewport[4] = {};
};

// Whether the driver offers EXT_framebuffer_object.
bool isRenderTargetSupported();
// GL_MAX_COLOR_ATTACHMENTS_EXT of the driver.
int maxColorAttachments();
// GL_MAX_RENDERBUFFER_SIZE_EXT of the driver.
int maxRenderbufferSize();

}  // namespace dusk
