/*
 * Turns an image file into a texture object. The public builders differ only in the target, wrap
 * mode and filters they pass to buildTexture, which makes and binds the name before loadIntoTarget
 * uploads into whatever is bound.
 */
#include "texture/TextureBuilders.h"

#include <memory>

#include "texture/LoadImage.h"
#include "texture/Texture.h"
#include "texture/internal/NewTexture.h"

namespace dusk {

namespace {

GLuint buildTexture(GLenum target, GLint wrap, bool mipmap, GLint mag, const char* path) {
    GLuint name = newTexture(target, wrap);
    if (!loadIntoTarget(target, mipmap, path)) {
        // Nobody will ever see this name: give it back.
        glDeleteTextures(1, &name);
        return 0;
    }
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, mag);
    return name;
}

}  // namespace

bool loadIntoTarget(GLenum target, bool mipmap, const char* path) {
    std::unique_ptr<Texture> image(loadImage(path));
    if (!image) return false;
    image->upload(static_cast<int>(target), mipmap);
    // OpenGL takes no parameters on a single cube face, hence the mapped target.
    glTexParameteri(GLenum(textureParameterTarget(int(target))), GL_TEXTURE_MIN_FILTER, mipmap ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    return true;
}

GLuint texture2DFromFile(bool mipmap, const char* path) {
    return buildTexture(GL_TEXTURE_2D, GL_REPEAT, mipmap, GL_LINEAR, path);
}

GLuint texture1DFromFile(bool mipmap, const char* path) {
    // T is set too, although a one-dimensional texture never uses it.
    return buildTexture(GL_TEXTURE_1D, GL_REPEAT, mipmap, GL_LINEAR, path);
}

GLuint textureRectFromFile(const char* path) {
    // Rectangle textures allow neither repeat wrapping nor mipmaps, so both are fixed here rather
    // than left to the caller.
    return buildTexture(GL_TEXTURE_RECTANGLE_ARB, GL_CLAMP, false, GL_NEAREST, path);
}

}  // namespace dusk
