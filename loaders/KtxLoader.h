#pragma once
// KtxLoader: KTX 1.1 files, in either byte order. Ktx2Loader: KTX2 files,
// their levels stored plainly or compressed by Zstandard or zlib.
//
// Both check the file's format against one table of the uploads this library
// makes (loaders/internal/KtxFormats.h): the block formats S3TC, RGTC, BPTC,
// ETC2/EAC (ETC1 sent as ETC2) and 2D ASTC; 8-bit texels (RGBA, BGRA, RGB,
// BGR, sRGB, one and two channels, luminance, alpha); the packed 565, 4444,
// 5551, 10-10-10-2, 11-11-10 float and 9-9-9-5 shared-exponent texels; half
// and single floats of one to four channels. Everything else is refused with
// a reason naming the format.
//
// A texture holds every mip level of the file (BlockChainTexture or
// PlainChainTexture, texture/LevelChains.h); a file of no levels ("generate
// them") gives its one level, and the driver builds the rest on a mipmapped
// upload. A cube map's load gives its first face (+X); readCubeFaces gives all
// six. Of an array the first element is kept, of a 3D texture the first slice
// of each level (the file must still hold all of them): the texture types
// here are 2D. A 1D file (height 0) gives a texture one texel high.

#include "texture/TextureLoader.h"

namespace dusk {

class DataBuffer;
class Texture;

class KtxLoader : public TextureLoader {
public:
    ~KtxLoader() override;
    Texture* load(DataBuffer& buffer) override;
    // The six faces of a cube-map file in face order (+X, -X, +Y, -Y, +Z, -Z),
    // each with every level; false, with the reason, for any other file.
    bool readCubeFaces(DataBuffer& buffer, Texture* faces[6]);
};

class Ktx2Loader : public TextureLoader {
public:
    ~Ktx2Loader() override;
    Texture* load(DataBuffer& buffer) override;
    bool readCubeFaces(DataBuffer& buffer, Texture* faces[6]);
};

}  // namespace dusk
