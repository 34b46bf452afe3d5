/*
 * Keeps one framebuffer object per target and moves the OpenGL context between it and the window.
 * create() comes first, since the binding and attaching calls refuse while frameBuffer is 0.
 * attachColor() and attachDepth() change whichever framebuffer is bound at that moment, so they
 * belong between bind() and unbind(). The texture makers need just the target's size and work
 * without create(). bind() saves the viewport that unbind() puts back, and attachColor() records
 * the texture that bindCubeFace() later takes from slot 0.
 */
#include "targets/RenderTarget.h"

#include "glext/EntryPoints.h"
#include "glext/Extensions.h"
#include "texture/internal/NewTexture.h"

namespace dusk {

namespace {

// Flags 5 (16 and 32 bits) stop at the first test and give GL_DEPTH_COMPONENT16. 0 tells create()
// to make no depth renderbuffer.
GLenum depthFormatOf(int flags) {
    if (flags & RenderTarget::depthFormat16) return GL_DEPTH_COMPONENT16;
    if (flags & RenderTarget::depthFormat24) return GL_DEPTH_COMPONENT24;
    if (flags & RenderTarget::depthFormat32) return GL_DEPTH_COMPONENT32;
    return 0;
}

// Flags 66 (24-bit depth, 8-bit stencil) pass over the first two tests and give
// GL_STENCIL_INDEX8_EXT; the depth bit plays no part here.
GLenum stencilFormatOf(int flags) {
    if (flags & RenderTarget::stencilFormat1) return GL_STENCIL_INDEX1_EXT;
    if (flags & RenderTarget::stencilFormat4) return GL_STENCIL_INDEX4_EXT;
    if (flags & RenderTarget::stencilFormat8) return GL_STENCIL_INDEX8_EXT;
    if (flags & RenderTarget::stencilFormat16) return GL_STENCIL_INDEX16_EXT;
    return 0;
}

// A new renderbuffer of format and size, attached at attachment of the bound
// framebuffer.
GLuint makeRenderbuffer(GLenum format, int width, int height, GLenum attachment) {
    GLuint name = 0;
    glGenRenderbuffersEXT(1, &name);
    // The storage call acts on the bound renderbuffer, so the bind must precede it. The binding
    // stays until create() resets it.
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, name);
    glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, format, width, height);
    glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, attachment, GL_RENDERBUFFER_EXT, name);
    return name;
}

void setFilters(GLenum target, int filter) {
    switch (filter) {
        case RenderTarget::nearestFiltering:
            glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            break;
        case RenderTarget::linearFiltering:
            glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            break;
        case RenderTarget::mipmapFiltering:
            glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            // A texture with just level 0 cannot be sampled properly through this filter until its
            // further levels are filled.
            glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
            break;
        default: break;
    }
}

// The six face targets have consecutive values, so a range test covers them. GL_TEXTURE_CUBE_MAP
// itself is refused, because an attachment takes a single face.
bool isColorTarget(GLenum target) {
    return target == GL_TEXTURE_2D || target == GL_TEXTURE_RECTANGLE ||
           (target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z);
}

}  // namespace

RenderTarget::RenderTarget(int width_, int height_, int flags_) : flags(flags_), width(width_), height(height_) {}

RenderTarget::~RenderTarget() {
    if (depthBuffer) glDeleteRenderbuffersEXT(1, &depthBuffer);
    // After the packed fallback both fields hold one name, which is then deleted once.
    if (stencilBuffer && stencilBuffer != depthBuffer) glDeleteRenderbuffersEXT(1, &stencilBuffer);
    if (frameBuffer) glDeleteFramebuffersEXT(1, &frameBuffer);
}

bool RenderTarget::create() {
    // A second create() is refused, as it would overwrite the names the destructor needs.
    if (width < 1 || height < 1 || frameBuffer != 0) return false;
    if (!glGenFramebuffersEXT || !glGenRenderbuffersEXT) return false;
    glGenFramebuffersEXT(1, &frameBuffer);
    // Must be bound before makeRenderbuffer(), which attaches to the bound framebuffer.
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, frameBuffer);

    GLenum depthFormat = depthFormatOf(flags);
    GLenum stencilFormat = stencilFormatOf(flags);
    if (depthFormat) depthBuffer = makeRenderbuffer(depthFormat, width, height, GL_DEPTH_ATTACHMENT_EXT);
    if (stencilFormat) stencilBuffer = makeRenderbuffer(stencilFormat, width, height, GL_STENCIL_ATTACHMENT_EXT);

    GLenum status = glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
    if (status == GL_FRAMEBUFFER_UNSUPPORTED_EXT && depthBuffer && stencilBuffer) {
        // Many drivers take depth and stencil only as one packed buffer.
        glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, 0);
        glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, 0);
        glDeleteRenderbuffersEXT(1, &depthBuffer);
        glDeleteRenderbuffersEXT(1, &stencilBuffer);
        // The sizes asked for are given up here: flags 17 (16-bit depth, 1-bit stencil) also end
        // with 24 and 8 bits.
        depthBuffer = makeRenderbuffer(GL_DEPTH24_STENCIL8_EXT, width, height, GL_DEPTH_ATTACHMENT_EXT);
        glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, depthBuffer);
        stencilBuffer = depthBuffer;
        status = glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
    }
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    return status == GL_FRAMEBUFFER_COMPLETE_EXT;
}

bool RenderTarget::isComplete() {
    if (frameBuffer == 0) return false;
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &previous);
    // The status check looks at the bound framebuffer, so this target is bound for the check if
    // needed and the earlier binding is then put back.
    bool switched = static_cast<GLuint>(previous) != frameBuffer;
    if (switched) {
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, frameBuffer);
        glReadBuffer(GL_COLOR_ATTACHMENT0_EXT);
    }
    GLenum status = glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
    if (switched) glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, static_cast<GLuint>(previous));
    return status == GL_FRAMEBUFFER_COMPLETE_EXT;
}

bool RenderTarget::bind() {
    if (frameBuffer == 0) return false;
    glFlush();
    // Read before glViewport below replaces it. unbind() depends on this copy.
    glGetIntegerv(GL_VIEWPORT, savedViewport);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, frameBuffer);
    glReadBuffer(GL_COLOR_ATTACHMENT0_EXT);
    // Drawing goes to slot 0 alone; textures in slots 1 to 7 receive nothing until the caller
    // selects other draw buffers.
    glDrawBuffer(GL_COLOR_ATTACHMENT0_EXT);
    glViewport(0, 0, width, height);
    return true;
}

bool RenderTarget::bindCubeFace(int face) {
    if (frameBuffer == 0 || face < 0 || face > 5) return false;
    // Face 3 gives GL_TEXTURE_CUBE_MAP_NEGATIVE_Y. Slot 0 must already hold the cube map from an
    // earlier attachColor().
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_CUBE_MAP_POSITIVE_X + face,
                              colorBuffer[0], 0);
    return bind();
}

bool RenderTarget::unbind() {
    if (frameBuffer == 0) return false;
    glFlush();
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    glViewport(savedViewport[0], savedViewport[1], savedViewport[2], savedViewport[3]);
    return true;
}

bool RenderTarget::attachColor(GLenum target, GLuint texture, int index) {
    // The index limit is the size of colorBuffer, not the driver's own limit, which
    // maxColorAttachments() reports.
    if (frameBuffer == 0 || !isColorTarget(target) || index < 0 || index >= maxColorSlots) return false;
    colorBuffer[index] = texture;
    // A cube face is bound through its cube map.
    glBindTexture(target == GL_TEXTURE_2D || target == GL_TEXTURE_RECTANGLE ? target : GL_TEXTURE_CUBE_MAP, texture);
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT + index, target, texture, 0);
    return true;
}

bool RenderTarget::attachDepth(GLenum target, GLuint texture) {
    if (frameBuffer == 0) return false;
    depthTexture = texture;
    // Takes the place of the depth renderbuffer at this attachment; depthBuffer keeps its name so
    // that the destructor can still delete it.
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, target, texture, 0);
    return true;
}

GLuint RenderTarget::makeColorTexture(GLenum format, GLint internalFormat, GLint wrap, int filter) {
    GLuint name = newTexture(GL_TEXTURE_2D, wrap);
    // The null pointer reserves storage with undefined contents, so clear or draw before reading.
    glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, format, GL_UNSIGNED_BYTE, nullptr);
    setFilters(GL_TEXTURE_2D, filter);
    return name;
}

GLuint RenderTarget::makeColorCubemap(GLenum format, GLint internalFormat, GLint wrap, int filter) {
    // OpenGL requires square cube faces.
    if (width != height) return 0;
    GLuint name = newTexture(GL_TEXTURE_CUBE_MAP, wrap, WrapAxes::STR);
    for (int i = 0; i < 6; ++i) {
        glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + i, 0, internalFormat, width, width, 0, format, GL_UNSIGNED_BYTE,
                     nullptr);
    }
    setFilters(GL_TEXTURE_CUBE_MAP, filter);
    return name;
}

GLuint RenderTarget::makeColorRectTexture(GLenum format, GLint internalFormat) {
    GLuint name = newTexture(GL_TEXTURE_RECTANGLE, GL_CLAMP);
    glTexImage2D(GL_TEXTURE_RECTANGLE, 0, internalFormat, width, height, 0, format, GL_UNSIGNED_BYTE, nullptr);
    // Rectangle textures have no mipmap levels, so a mipmap minification filter would be invalid
    // here.
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return name;
}

GLuint RenderTarget::getColorBuffer(int index) const {
    return index >= 0 && index < maxColorSlots ? colorBuffer[index] : 0;
}

bool isRenderTargetSupported() { return hasExtension("EXT_framebuffer_object"); }

int maxColorAttachments() {
    // Stays 0 if the driver rejects the query.
    GLint value = 0;
    glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS_EXT, &value);
    return value;
}

int maxRenderbufferSize() {
    GLint value = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE_EXT, &value);
    return value;
}

}  // namespace dusk
