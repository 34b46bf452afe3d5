#include "texture/Texture.h"

#include <cstdlib>
#include <cstring>

#include "glext/EntryPoints.h"
#include "core/internal/Blocks.h"

namespace dusk {

namespace {

int formatFor(int numComponents) {
    switch (numComponents) {
        case 1: return GL_ALPHA;
        case 3: return GL_RGB;
        case 4: return GL_RGBA;
        default: return -1;
    }
}

// Block formats of 8 bytes a 4 x 4 block; every other one takes 16.
bool isDxt1(int format) {
    switch (format) {
        case GL_COMPRESSED_RGB_S3TC_DXT1_EXT:
        case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT:
        case GL_COMPRESSED_SRGB_S3TC_DXT1_EXT:
        case GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT:
        case GL_COMPRESSED_RED_RGTC1:
        case GL_COMPRESSED_SIGNED_RED_RGTC1: return true;
        default: return false;
    }
}

}  // namespace

// Texture parameters belong to the texture object: a cube-map face target
// names the cube map's.
int textureParameterTarget(int target) {
    if (target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z)
        return GL_TEXTURE_CUBE_MAP;
    return target;
}

Texture::Texture() {}

Texture::Texture(int w, int h, int n) : width(w), height(h), numComponents(n) {
    format = formatFor(n);
    levels = 1;
    compressed = false;
    // The byte count must fit the signed 32-bit sizes that describe it.
    if (w > 0 && h > 0 && n > 0) {
        int64_t bytes = int64_t(w) * h * n;
        if (bytes <= INT32_MAX) data = static_cast<uint8_t*>(allocateBlock(static_cast<size_t>(bytes)));
    }
}

Texture::~Texture() { releaseBlock(data); }

void Texture::storeRow(int y, const uint32_t* pixels) {
    if (y < 0 || y >= height || !data) return;
    uint8_t* dest = data + size_t(y) * size_t(width) * size_t(numComponents);
    const auto* src = reinterpret_cast<const uint8_t*>(pixels);
    switch (numComponents) {
        case 4: std::memcpy(dest, src, size_t(width) * 4); break;
        case 3:
            for (int x = 0; x < width; ++x, src += 4, dest += 3) {
                dest[0] = src[0];
                dest[1] = src[1];
                dest[2] = src[2];
            }
            break;
        case 1:
            for (int x = 0; x < width; ++x, src += 4) *dest++ = src[0];
            break;
        default: break;
    }
}

bool Texture::upload(int target, bool mipmap) {
    const GLenum t = static_cast<GLenum>(target);
    // The component count is the internal format (1, 3 or 4), except for one
    // component: OpenGL reads a count of 1 as luminance, which takes its value
    // from the red channel and so turns GL_ALPHA rows into zeros. Asking for an
    // alpha texture keeps the bytes where the pixel format puts them.
    const GLint internalFormat = numComponents == 1 ? GL_ALPHA : numComponents;
    // GLU reads the pixels to build the chain: without a block there is nothing to read.
    if (mipmap && !data) return true;
    if (target == GL_TEXTURE_1D) {
        if (mipmap)
            gluBuild1DMipmaps(t, internalFormat, width, format, GL_UNSIGNED_BYTE, data);
        else
            glTexImage1D(t, 0, internalFormat, width, 0, format, GL_UNSIGNED_BYTE, data);
    } else {
        if (mipmap)
            gluBuild2DMipmaps(t, internalFormat, width, height, format, GL_UNSIGNED_BYTE, data);
        else
            glTexImage2D(t, 0, internalFormat, width, height, 0, format, GL_UNSIGNED_BYTE, data);
    }
    return true;
}

CompressedTexture::CompressedTexture(int w, int h, int n, int fmt, int lv, int sz) : Texture() {
    width = w;
    height = h;
    numComponents = n;
    format = fmt;
    levels = lv;
    compressed = true;
    if (sz > 0) {
        data = static_cast<uint8_t*>(allocateBlock(static_cast<size_t>(sz)));
        if (data) size = sz;
    }
}

CompressedTexture::~CompressedTexture() {}

int64_t CompressedTexture::levelSize(int fmt, int w, int h) {
    if (w < 1) w = 1;
    if (h < 1) h = 1;
    return int64_t((w + 3) / 4) * ((h + 3) / 4) * (isDxt1(fmt) ? 8 : 16);
}

bool CompressedTexture::upload(int target, bool mipmap) {
    if (!glCompressedTexImage2DARB) return false;
    const GLenum t = static_cast<GLenum>(target);
    if (mipmap && levels < 1)
        glTexParameteri(static_cast<GLenum>(textureParameterTarget(target)), GL_GENERATE_MIPMAP, 1);
    const int count = (mipmap && levels >= 1) ? levels : 1;

    int w = width, h = height;
    int lastW = 0, lastH = 0;
    int64_t offset = 0;
    int sent = 0;
    for (int i = 0; i < count; ++i) {
        if (w == 0) w = 1;
        if (h == 0) h = 1;
        int64_t bytes = levelSize(format, w, h);
        // Never read past the block, whatever the level count claims.
        if (!data || offset + bytes > size) break;
        glCompressedTexImage2DARB(t, i, static_cast<GLenum>(format), w, h, 0, static_cast<GLsizei>(bytes),
                                  data + offset);
        ++sent;
        lastW = w;
        lastH = h;
        offset += bytes;
        w /= 2;
        h /= 2;
    }
    // A chain that stops before 1 x 1 would leave the texture incomplete under
    // a mipmap filter (it samples black): end the chain at the last level sent.
    if (mipmap && levels >= 1 && sent > 0 && (lastW > 1 || lastH > 1))
        glTexParameteri(static_cast<GLenum>(textureParameterTarget(target)), GL_TEXTURE_MAX_LEVEL, sent - 1);
    return true;
}

}  // namespace dusk
