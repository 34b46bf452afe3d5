#include "texture/TextureBuilders.h"

#include <memory>

#include "texture/BatchLoad.h"
#include "texture/LoadImage.h"
#include "texture/Texture.h"
#include "texture/internal/BatchDecode.h"
#include "texture/internal/BatchTextures.h"
#include "texture/internal/FourBytes.h"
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
    // Rectangle textures allow neither repeat wrapping nor mipmaps, so both are fixed here rather
    // than left to the caller.
    return buildTexture(GL_TEXTURE_RECTANGLE_ARB, GL_CLAMP, false, GL_NEAREST, path);
}

// A plain byte image comes as four bytes a pixel and goes up as such, its mip
// chain made on the worker where GLU's would be the same.
GLuint buildBatchTexture(bool mipmap, bool singleBuilderFormats, DecodedImage& decoded) {
    const GLenum target = GL_TEXTURE_2D;
    Texture* image = decoded.loaded.image.get();
    GLuint name = newTexture(target, GL_REPEAT);
    if (!image) {
        glDeleteTextures(1, &name);
        return 0;
    }
    const GLint minFilter = mipmap ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR;
    const int picture = decoded.pictureComponents;
    if (isPlainByteImage(*image) && image->getNumComponents() == 4 && (picture == 1 || picture == 3 || picture == 4)) {
        // The filter before the levels: Mesa sizes a texture's storage by it
        // when level 0 arrives, and with a mipmap filter already set the
        // levels that follow go into that storage instead of each making it
        // anew (on llvmpipe a 1024 x 1024 chain then costs a fifth).
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, minFilter);
        // The single builder's internal format is the component count, an
        // alpha texture for one.
        const GLint internalFormat = !singleBuilderFormats ? GL_RGBA8 : picture == 1 ? GL_ALPHA : picture;
        const int w = image->getWidth(), h = image->getHeight();
        if (mipmap && !decoded.chain.bytes && (w > 1 || h > 1)) {
            // GLU resamples a picture to sides that are powers of two, and
            // its arithmetic leaves some of a constant 255 alpha at 254: the
            // single builder's format, which has no alpha for a picture
            // without one, keeps its texels.
            const GLint singleFormat = picture == 1 ? GL_ALPHA : picture;
            gluBuild2DMipmaps(target, singleFormat, w, h, GL_RGBA, GL_UNSIGNED_BYTE, image->getData());
        } else {
            glTexImage2D(target, 0, internalFormat, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, image->getData());
            const uint8_t* level = decoded.chain.bytes.get();
            for (GLint i = 1, lw = w, lh = h; level && (lw > 1 || lh > 1); ++i) {
                lw = lw > 1 ? lw / 2 : 1;
                lh = lh > 1 ? lh / 2 : 1;
                glTexImage2D(target, i, internalFormat, lw, lh, 0, GL_RGBA, GL_UNSIGNED_BYTE, level);
                level += size_t(lw) * size_t(lh) * 4;
            }
        }
    } else {
        image->upload(static_cast<int>(target), mipmap);
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, minFilter);
    }
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    return name;
}

DecodeRequest batchTextureRequest(bool mipmap) {
    DecodeRequest request;
    request.fourBytes = true;
    if (!mipmap) return request;
    // Read here, on the thread that holds the context: GLU shrinks a picture
    // past it, and such a chain is left to GLU.
    GLint maxSide = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
    request.prepare = [maxSide](DecodedImage& decoded) {
        const Texture* image = decoded.loaded.image.get();
        if (image && isPlainByteImage(*image) && image->getNumComponents() == 4 &&
            mipChainMadeHere(image->getWidth(), image->getHeight(), maxSide))
            decoded.chain = makeMipChain(image->getData(), image->getWidth(), image->getHeight());
    };
    return request;
}

std::vector<GLuint> texture2DsFromFiles(bool mipmap, const std::vector<std::string>& paths, int threads) {
    BatchTextureOptions options;
    options.threads = threads;
    return texture2DsFromFiles(mipmap, paths, options, nullptr);
}

std::vector<GLuint> texture2DsFromFiles(bool mipmap, const std::vector<std::string>& paths, int threads,
                                        const std::function<void(const TextureOutcome&)>& report) {
    BatchTextureOptions options;
    options.threads = threads;
    return texture2DsFromFiles(mipmap, paths, options, report);
}

std::vector<GLuint> texture2DsFromFiles(bool mipmap, const std::vector<std::string>& paths,
                                        const BatchTextureOptions& options,
                                        const std::function<void(const TextureOutcome&)>& report) {
    std::vector<GLuint> names(paths.size(), 0);
    const DecodeRequest request = paths.empty() ? DecodeRequest() : batchTextureRequest(mipmap);
    BatchOptions batch;
    batch.threads = options.threads;
    forEachDecodedImage(paths, batch, request, [&](size_t i, DecodedImage& decoded) {
        names[i] = buildBatchTexture(mipmap, options.singleBuilderFormats, decoded);
        decoded.loaded.image.reset();
        decoded.chain = MipChain();
        if (!report) return;
        TextureOutcome outcome;
        outcome.index = i;
        outcome.path = paths[i];
        outcome.texture = names[i];
        if (!names[i]) {
            outcome.kind = decoded.loaded.failureKind;
            outcome.reason = decoded.loaded.failureReason;
        }
        report(outcome);
    });
    return names;
}

}  // namespace dusk
