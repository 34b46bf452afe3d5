/*
 * Holds whole mip chains, of blocks or of plain texels, in one memory block per texture, uploads
 * them level by level, and unpacks the top level of a texel chain to bytes for writing to a file.
 * Each level is found by its offset into the block, and the first list entry gives the texture its
 * size. Both uploads check the driver and the data before they touch any OpenGL state, then let
 * levelsToSend set the chain parameters and choose how many levels follow. Decoding needs no
 * context; block chains are left to other decoders or refused.
 */
#include "texture/LevelChains.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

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
    // No parameter is set on this path, so a maximum level set earlier on the same texture stays
    // in force.
    if (!mipmap) return 1;
    if (levels.size() == 1) {
        glTexParameteri(parameters, blocks ? GL_TEXTURE_MAX_LEVEL : GL_GENERATE_MIPMAP, blocks ? 0 : 1);
        return 1;
    }
    // The list must not be empty here; both uploads check that first. A chain of 8 x 8, 4 x 4 and
    // 2 x 2 gets a maximum level of 2, while one that reaches 1 x 1 needs no limit.
    const ChainLevel& last = levels.back();
    // A chain that stops before 1 x 1 would leave the texture incomplete
    // under a mipmap filter: end it at the last level there is.
    if (last.width > 1 || last.height > 1) glTexParameteri(parameters, GL_TEXTURE_MAX_LEVEL, GLint(levels.size() - 1));
    return int(levels.size());
}

}  // namespace

// An empty list gives a 0 x 0 texture, which upload refuses. The offsets in the list must lie
// within the size bytes of the block, since upload adds them to data unchecked.
BlockChainTexture::BlockChainTexture(int n, int fmt, const std::vector<ChainLevel>& levels, size_t size)
    : CompressedTexture(levels.empty() ? 0 : levels[0].width, levels.empty() ? 0 : levels[0].height, n, fmt,
                        int(levels.size()), int(size)),
      levelList(levels) {
    internalFormat = fmt;
}

bool BlockChainTexture::upload(int target, bool mipmap) {
    if (!driverTakesFormat(format, nullptr)) return refuseUpload(format);
    // The entry point is a pointer loaded at run time and may be null even when the format check
    // passes, so it is tested before the call.
    if (!glCompressedTexImage2DARB)
        return failWith(FailureKind::Unsupported, "the driver has no glCompressedTexImage2D entry point");
    if (!data || levelList.empty()) return failWith(FailureKind::Other, "the texture holds no pixels");
    // Sets the texture parameters as well as counting, so it is called only after the checks that
    // can fail.
    const int count = levelsToSend(target, mipmap, levelList, true);
    for (int i = 0; i < count; ++i) {
        const ChainLevel& l = levelList[size_t(i)];
        glCompressedTexImage2DARB(GLenum(target), i, GLenum(format), l.width, l.height, 0, GLsizei(l.bytes),
                                  data + l.offset);
    }
    return true;
}

namespace {

// Readers of a plain Texture take width x height x components bytes from its
// data; a packed texel holds fewer bytes than components (565: two bytes,
// three components). The block is made at least that long, so that no such
// reader goes past it.
size_t blockFor(size_t chainBytes, const std::vector<ChainLevel>& levels, int components) {
    if (levels.empty()) return chainBytes;
    // For a 4 x 4 image in 5-6-5, a full chain takes 32 + 8 + 2 = 42 bytes, but a reader expecting
    // three bytes a texel takes 48, so 48 are allocated.
    const size_t plain = size_t(levels[0].width) * size_t(levels[0].height) * size_t(components);
    return chainBytes > plain ? chainBytes : plain;
}

}  // namespace

// unitBytes is the stored size of a texel and n its number of components; they differ for packed
// types, so code that walks the texels has to step by unitBytes.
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
    const size_t block = blockFor(size, levels, n);
    // An empty chain, or a block of more than INT32_MAX bytes, gets no allocation. The constructor
    // reports nothing; upload and the decoder test the data pointer instead.
    if (size > 0 && block <= size_t(INT32_MAX)) data = static_cast<uint8_t*>(allocateBlock(block));
}

// The unpack alignment is left as the caller set it and must match the row layout in the block.
// The decoder below steps through the texels without row padding.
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

namespace {

// A field of bits bits scaled to a byte.
uint8_t widen(uint32_t value, int bits) { return uint8_t((value * 255 + ((1u << bits) - 1) / 2) / ((1u << bits) - 1)); }

// Always returns false, so a caller can store the reason and fail in one statement. text must hold
// exactly one conversion for an unsigned value; a line over 159 characters is cut.
bool refuse(std::string& why, const char* text, int format) {
    char line[160];
    std::snprintf(line, sizeof line, text, unsigned(format));
    why = line;
    return false;
}

// The block formats that decodeChainForWriting hands back to its caller undecoded. Leaving a
// format out makes its chains fail with a "no software decoder" reason.
bool decodedByBlockDecoders(int format) {
    switch (format) {
        case GL_COMPRESSED_RGB_S3TC_DXT1_EXT:
        case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT:
        case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT:
        case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT:
        case GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT:
        case GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT:
        case GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT:
        case GL_COMPRESSED_RED_RGTC1:
        case GL_COMPRESSED_SIGNED_RED_RGTC1:
        case GL_COMPRESSED_RG_RGTC2:
        case GL_COMPRESSED_SIGNED_RG_RGTC2:
        case GL_COMPRESSED_RGBA_BPTC_UNORM:
        case GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM:
        case GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT:
        case GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT: return true;
        default: return false;
    }
}

}  // namespace

// The return value and handled are read together. False with handled false means that the texture
// is not for this function and the other outputs are untouched; false with handled true is a
// refusal with its reason in why; true means that pixels and components are filled.
bool decodeChainForWriting(const Texture& texture, std::vector<uint8_t>& pixels, int& components, std::string& why,
                           bool& handled) {
    handled = false;
    if (dynamic_cast<const BlockChainTexture*>(&texture)) {
        if (decodedByBlockDecoders(texture.getFormat())) return false;
        handled = true;
        return refuse(why, "no software decoder for format 0x%04X", texture.getFormat());
    }
    const auto* chain = dynamic_cast<const PlainChainTexture*>(&texture);
    if (!chain) return false;
    handled = true;
    const int format = chain->getFormat(), type = chain->getTexelType();
    const uint8_t* src = chain->getData();
    if (!src || chain->chain().empty()) return refuse(why, "the texture (format 0x%04X) holds no pixels", format);
    // Only the top level is decoded, read from the start of the block without using its offset, so
    // level 0 has to be stored first.
    const size_t texels = size_t(chain->getWidth()) * size_t(chain->getHeight());
    const int stored = chain->getTexelBytes();
    if (type == GL_UNSIGNED_BYTE) {
        // Two-channel texels are widened: GL_RG to three components with blue left at the 0 that
        // assign fills in, luminance with alpha to four with the grey value repeated.
        components = format == GL_RG ? 3 : format == GL_LUMINANCE_ALPHA ? 4 : stored;
        pixels.assign(texels * size_t(components), 0);
        for (size_t i = 0; i < texels; ++i, src += stored) {
            uint8_t* out = &pixels[i * size_t(components)];
            // Red and blue change places, since the output is in red, green, blue order.
            if (format == GL_BGR || format == GL_BGRA) {
                out[0] = src[2], out[1] = src[1], out[2] = src[0];
                if (format == GL_BGRA) out[3] = src[3];
            } else if (format == GL_LUMINANCE_ALPHA) {
                out[0] = out[1] = out[2] = src[0], out[3] = src[1];
            } else {
                std::memcpy(out, src, size_t(stored));
            }
        }
        return true;
    }
    if (type == GL_UNSIGNED_SHORT_5_6_5 || type == GL_UNSIGNED_SHORT_4_4_4_4 || type == GL_UNSIGNED_SHORT_5_5_5_1 ||
        type == GL_UNSIGNED_INT_2_10_10_10_REV) {
        components = type == GL_UNSIGNED_SHORT_5_6_5 ? 3 : 4;
        pixels.assign(texels * size_t(components), 0);
        for (size_t i = 0; i < texels; ++i, src += stored) {
            uint32_t v = 0;
            // v is zeroed first because a 16-bit texel fills only two of its bytes; on a
            // little-endian machine these are the low ones, as the shifts below expect.
            std::memcpy(&v, src, size_t(stored));
            uint8_t* out = &pixels[i * size_t(components)];
            switch (type) {
                case GL_UNSIGNED_SHORT_5_6_5:
                    // Red sits in the top five bits. 0x8410 splits into 16, 32 and 16, which widen
                    // scales to 132, 130 and 132.
                    out[0] = widen(v >> 11, 5), out[1] = widen((v >> 5) & 63, 6), out[2] = widen(v & 31, 5);
                    break;
                case GL_UNSIGNED_SHORT_4_4_4_4:
                    for (int c = 0; c < 4; ++c) out[c] = widen((v >> (12 - 4 * c)) & 15, 4);
                    break;
                case GL_UNSIGNED_SHORT_5_5_5_1:
                    // The shifts are 11, 6 and 1, which leaves bit 0 for alpha, either clear or
                    // opaque.
                    for (int c = 0; c < 3; ++c) out[c] = widen((v >> (11 - 5 * c)) & 31, 5);
                    out[3] = (v & 1) ? 255 : 0;
                    break;
                default:
                    // The reversed layout keeps red in the lowest ten bits and alpha in the top
                    // two, whose four values scale to 0, 85, 170 and 255.
                    for (int c = 0; c < 3; ++c) out[c] = widen((v >> (10 * c)) & 1023, 10);
                    out[3] = widen(v >> 30, 2);
                    break;
            }
        }
        return true;
    }
    return refuse(why, "a texture of format 0x%04X holds floating-point texels, which have no 8-bit form here",
                  chain->getInternalFormat());
}

}  // namespace dusk
