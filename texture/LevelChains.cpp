#include "texture/LevelChains.h"

#include <cstdlib>

#include "core/FailureReason.h"
#include "core/internal/Blocks.h"
#include "glext/EntryPoints.h"
#include "texture/ExtendedFormats.h"

namespace dusk {

namespace {

bool refuseUpload(int internalFormat) {
    std::string missing;
    driverTakesFormat(internalFormat, &missing);
    return failWith(FailureKind::Unsupported, "%s needs %s, which the driver lacks",
                    internalFormatName(internalFormat).c_str(), missing.empty() ? "an extension" : missing.c_str());
}

// How many levels an upload sends, and the chain's end when it stops short.
// A single level of texels gets a driver-built chain; a single level of
// blocks is the whole chain (GL_TEXTURE_MAX_LEVEL 0): drivers build no levels
// of most block formats, and llvmpipe crashes when asked to for ASTC.
int levelsToSend(int target, bool mipmap, const std::vector<ChainLevel>& levels, bool blocks) {
    const GLenum parameters = GLenum(textureParameterTarget(target));
    if (!mipmap) return 1;
    if (levels.size() == 1) {
        glTexParameteri(parameters, blocks ? GL_TEXTURE_MAX_LEVEL : GL_GENERATE_MIPMAP, blocks ? 0 : 1);
        return 1;
    }
    const ChainLevel& last = levels.back();
    // A chain that stops before 1 x 1 would leave the texture incomplete
    // under a mipmap filter: end it at the last level there is.
    if (last.width > 1 || last.height > 1) glTexParameteri(parameters, GL_TEXTURE_MAX_LEVEL, GLint(levels.size() - 1));
    return int(levels.size());
}

}  // namespace

BlockChainTexture::BlockChainTexture(int n, int fmt, const std::vector<ChainLevel>& levels, size_t size)
    : CompressedTexture(levels.empty() ? 0 : levels[0].width, levels.empty() ? 0 : levels[0].height, n, fmt,
                        int(levels.size()), int(size)),
      levelList(levels) {
    internalFormat = fmt;
}

bool BlockChainTexture::upload(int target, bool mipmap) {
    if (!driverTakesFormat(format, nullptr)) return refuseUpload(format);
    if (!glCompressedTexImage2DARB)
        return failWith(FailureKind::Unsupported, "the driver has no glCompressedTexImage2D entry point");
    if (!data || levelList.empty()) return failWith(FailureKind::Other, "the texture holds no pixels");
    const int count = levelsToSend(target, mipmap, levelList, true);
    for (int i = 0; i < count; ++i) {
        const ChainLevel& l = levelList[size_t(i)];
        glCompressedTexImage2DARB(GLenum(target), i, GLenum(format), l.width, l.height, 0, GLsizei(l.bytes),
                                  data + l.offset);
    }
    return true;
}

PlainChainTexture::PlainChainTexture(int n, int internal, int pixelFormat, int type, int unitBytes,
                                     const std::vector<ChainLevel>& levels, size_t size)
    : Texture(), levelList(levels), texelBytes(unitBytes) {
    width = levels.empty() ? 0 : levels[0].width;
    height = levels.empty() ? 0 : levels[0].height;
    numComponents = n;
    format = pixelFormat;
    internalFormat = internal;
    texelType = type;
    this->levels = int(levels.size());
    if (size > 0 && size <= size_t(INT32_MAX)) data = static_cast<uint8_t*>(allocateBlock(size));
}

bool PlainChainTexture::upload(int target, bool mipmap) {
    if (!driverTakesFormat(internalFormat, nullptr)) return refuseUpload(internalFormat);
    if (!data || levelList.empty()) return failWith(FailureKind::Other, "the texture holds no pixels");
    const int count = levelsToSend(target, mipmap, levelList, false);
    for (int i = 0; i < count; ++i) {
        const ChainLevel& l = levelList[size_t(i)];
        if (target == GL_TEXTURE_1D)
            glTexImage1D(GLenum(target), i, internalFormat, l.width, 0, GLenum(format), GLenum(texelType),
                         data + l.offset);
        else
            glTexImage2D(GLenum(target), i, internalFormat, l.width, l.height, 0, GLenum(format), GLenum(texelType),
                         data + l.offset);
    }
    return true;
}

}  // namespace dusk
