#include "texture/TextureBuilders.h"

#include <memory>

#include "texture/BatchLoad.h"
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

// buildTexture with the image already decoded (null when it did not load).
GLuint buildTextureFrom(GLenum target, GLint wrap, bool mipmap, GLint mag, Texture* image) {
    GLuint name = newTexture(target, wrap);
    if (!image) {
        glDeleteTextures(1, &name);
        return 0;
    }
    image->upload(static_cast<int>(target), mipmap);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, mipmap ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, mag);
    return name;
}

}  // namespace

bool loadIntoTarget(GLenum target, bool mipmap, const char* path) {
    std::unique_ptr<Texture> image(loadImage(path));
    if (!image) return false;
    // A texture that names its own internal format sends nothing to a driver
    // without that format: it did not load (the reason says what is missing).
    if (!image->upload(static_cast<int>(target), mipmap) && image->getInternalFormat() != 0) return false;
    glTexParameteri(GLenum(textureParameterTarget(int(target))), GL_TEXTURE_MIN_FILTER,
                    mipmap ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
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
    return buildTexture(GL_TEXTURE_RECTANGLE_ARB, GL_CLAMP, false, GL_NEAREST, path);
}

std::vector<GLuint> texture2DsFromFiles(bool mipmap, const std::vector<std::string>& paths, int threads) {
    return texture2DsFromFiles(mipmap, paths, threads, nullptr);
}

std::vector<GLuint> texture2DsFromFiles(bool mipmap, const std::vector<std::string>& paths, int threads,
                                        const std::function<void(const TextureOutcome&)>& report) {
    std::vector<GLuint> names(paths.size(), 0);
    forEachLoadedImage(paths, threads, [&](size_t i, LoadedImage& loaded) {
        names[i] = buildTextureFrom(GL_TEXTURE_2D, GL_REPEAT, mipmap, GL_LINEAR, loaded.image.get());
        loaded.image.reset();
        if (!report) return;
        TextureOutcome outcome;
        outcome.index = i;
        outcome.path = paths[i];
        outcome.texture = names[i];
        if (!names[i]) {
            outcome.kind = loaded.failureKind;
            outcome.reason = loaded.failureReason;
        }
        report(outcome);
    });
    return names;
}

}  // namespace dusk
