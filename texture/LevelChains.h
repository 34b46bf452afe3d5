#pragma once
// Textures that carry every mip level a file holds, in any format the driver
// uploads: block formats of any block size (ETC2, EAC, ASTC as well as S3TC,
// RGTC and BPTC) and uncompressed texels of any pixel format and type (8-bit,
// packed, half and single floats). Each level is stored as the upload reads
// it: rows tightly packed (the caller's unpack alignment of 1), in the
// machine's byte order.
//
// The upload first asks the driver for the internal format
// (driverTakesFormat); a driver without it gets nothing and a reason naming
// the extension it lacks.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "texture/Texture.h"

namespace dusk {

struct ChainLevel {
    int width = 0, height = 0;
    size_t offset = 0;  // in the texture's data
    size_t bytes = 0;
};

// Levels of a block format. getFormat() and getInternalFormat() are the
// format; getSize() the bytes of all levels; getLevels() their count.
class BlockChainTexture : public CompressedTexture {
public:
    BlockChainTexture(int numComponents, int format, const std::vector<ChainLevel>& levels, size_t size);
    // Every level with mipmap (when the chain stops short of 1 x 1, the
    // texture's GL_TEXTURE_MAX_LEVEL ends it at its last level, 0 for a single
    // level), the top level without.
    bool upload(int target, bool mipmap) override;
    const std::vector<ChainLevel>& chain() const { return levelList; }

private:
    std::vector<ChainLevel> levelList;
};

// Levels of uncompressed texels. getData() starts with the top level;
// getFormat() is the pixel format, getTexelType() the texel type,
// getInternalFormat() the internal format. texelBytes is the bytes of one
// texel (for 8-bit formats the component count).
class PlainChainTexture : public Texture {
public:
    PlainChainTexture(int numComponents, int internalFormat, int pixelFormat, int texelType, int texelBytes,
                      const std::vector<ChainLevel>& levels, size_t size);
    // As BlockChainTexture's, except that a single level gets
    // GL_GENERATE_MIPMAP: the driver builds the chain.
    bool upload(int target, bool mipmap) override;
    const std::vector<ChainLevel>& chain() const { return levelList; }
    int getTexelBytes() const { return texelBytes; }

private:
    std::vector<ChainLevel> levelList;
    int texelBytes = 0;
};

// The top level of a chain texture as 8-bit pixels for writing (the
// decodeForWriting of texture/internal/BlockDecoders.h hands these to it):
// 8-bit texels as stored (BGR and BGRA turned into RGB and RGBA, two
// channels into RGB with blue 0, luminance with alpha into RGBA), packed
// 565, 4444, 5551 and 10-10-10-2 texels widened to bytes (each field scaled
// to 0..255). handled is false for a texture of neither chain type, and for a
// block chain of a format the block decoders know, both left to the caller.
// False, with why, for floating-point texels (no 8-bit form here) and block
// formats without a software decoder (ETC2, EAC, ASTC).
bool decodeChainForWriting(const Texture& texture, std::vector<uint8_t>& pixels, int& components, std::string& why,
                           bool& handled);

}  // namespace dusk
