#pragma once
// ExtendedDdsLoader: DirectDraw Surface files as today's tools write them.
// Every file DdsLoader reads it reads through DdsLoader, unchanged. Beyond
// those it reads:
//   - the FourCCs ATI1 and BC4U (BC4), BC4S (signed BC4), ATI2 and BC5U (BC5),
//     BC5S (signed BC5), laid out as DdsLoader lays out DXT files;
//   - files with the DX10 header, in the DXGI formats BC1-BC3 (UNORM, SRGB),
//     BC4 and BC5 (UNORM, SNORM), BC6H (UF16, SF16), BC7 (UNORM, SRGB),
//     R8G8B8A8, B8G8R8A8, B8G8R8X8 (UNORM, SRGB), R8 and R8G8 (UNORM, SNORM)
//     and A8_UNORM, and the packed B5G6R5, B5G5R5A1, B4G4R4A4 and
//     R10G10B10A2 (UNORM). The TYPELESS forms of these read as UNORM, except
//     BC6H's, which says neither signed nor unsigned and is refused;
//   - headers without a FourCC whose masks DdsLoader does not read: RGBA4
//     and RGB5A1 (16 bits, with the alpha flag), RGB10A2 (32 bits, either
//     order of red and blue), R3G3B2 (8 bits) and L8A8 (16 bits, the
//     luminance and alpha flags), rows without padding;
//   - the FourCC RXGB: DXT5 blocks of a normal map with x in alpha.
// Block formats become a FormattedCompressedTexture holding the file's mip
// chain (the block exactly the chain), uncompressed ones a Texture of the top
// level: RGBA and BGRA UNORM as 4 components, BGRX UNORM as 3, A8 as 1 (as
// DdsLoader gives them); the sRGB, one- and two-channel and signed ones as a
// FormattedTexture carrying their internal format and texel type (GL_BYTE for
// SNORM, whose bytes are kept as stored). Packed texels go up as stored, in
// the packed texel type that lays out their bits, the texture's component
// count the bytes of a texel; L8A8 as GL_LUMINANCE8_ALPHA8. RXGB's top level
// is decoded here into an RGB normal map (a plain Texture of 3 components).
// DXGI format 0 (UNKNOWN) is refused: the file does not name its pixels.
// Rows stay in file order.
//
// Arrays (of 2D textures or of cube maps) and volumes keep their first
// element or slice; the file must still hold all of them. A DX10 cube map
// (miscFlag TEXTURECUBE) holds all six faces. Floating-point formats other
// than BC6H (whose blocks upload without a texel type), and everything else,
// are refused with a reason naming the format.

#include "texture/TextureLoader.h"

namespace dusk {

class DataBuffer;
class Texture;

class ExtendedDdsLoader : public TextureLoader {
public:
    ~ExtendedDdsLoader() override;
    // A new texture of the file's image (the first face of a cube map, the
    // first element of an array, the first slice of a volume), or null.
    Texture* load(DataBuffer& buffer) override;
    // As DdsLoader::readCubeFaces, for every cube map this loader reads.
    bool readCubeFaces(DataBuffer& buffer, Texture* faces[6]);
};

}  // namespace dusk
