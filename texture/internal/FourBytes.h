#pragma once
// Images of four bytes a pixel for the batch builder's uploads: the driver
// takes red, green, blue, alpha bytes as they are, while three-byte and
// one-byte rows are converted texel by texel on the thread that uploads.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace dusk {

class Texture;

// Whether the texture is a byte image of 1, 3 or 4 components that goes up
// as its component count says (not compressed, no internal format of its own).
bool isPlainByteImage(const Texture& texture);

// A four-component copy of a plain byte image of 1 or 3 components: a
// three-component pixel gets alpha 255, a one-component one (uploaded as
// alpha) becomes 0, 0, 0, its byte, which is what the alpha texture reads
// back as. Null when memory cannot be had.
Texture* widenToFourBytes(const Texture& texture);

// loadImage(path), with the loader asked for four bytes a pixel
// (TextureLoader::loadFourBytes) and a plain byte image of fewer widened
// here. pictureComponents: the component count loadImage would have given
// (0 for a null result). The messages and failure reasons are loadImage's.
Texture* loadImageFourBytes(const char* path, int& pictureComponents);

// The levels below level 0 of a mip chain, as GLU's gluBuild2DMipmaps makes
// them from a picture whose sides are powers of two: each level halves the
// sides (a side of 1 stays 1) and each texel is the mean of the 2 x 2 (or,
// along a side of 1, the 2) texels above it. Four bytes a pixel, the levels
// back to back from level 1 to 1 x 1.
struct MipChain {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
};

// Whether makeMipChain builds the chain GLU would for a width x height
// picture on a driver whose largest texture side is maxSide: both sides
// powers of two, neither above maxSide.
bool mipChainMadeHere(int width, int height, int maxSide);

// The chain below a four-byte level 0 of width x height (mipChainMadeHere);
// empty when memory cannot be had or the picture is 1 x 1.
MipChain makeMipChain(const uint8_t* level0, int width, int height);

}  // namespace dusk
