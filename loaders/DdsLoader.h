#pragma once
// DdsLoader: DirectDraw Surface files. DXT1, DXT3 and DXT5 data becomes a
// CompressedTexture holding the file's mip chain; uncompressed 8-, 16-, 24-
// and 32-bit data becomes a Texture of the top level. Rows stay in file order.

#include "texture/TextureLoader.h"

namespace dusk {

class DataBuffer;
class Texture;

class DdsLoader : public TextureLoader {
public:
    ~DdsLoader() override;
    // A new texture of the file's image (the first face of a cube map, the
    // first slice of a volume), or null when the file cannot be decoded.
    // A file of a variant refused here that the extended loader reads
    // (registerExtendedLoaders) says so at the end of the reason.
    Texture* load(DataBuffer& buffer) override;
    // Reads a cube-map file: on true faces[i] holds a new texture for each face
    // present (in the order +X, -X, +Y, -Y, +Z, -Z) and null for each absent
    // one; the caller owns them. On false nothing was created and faces is
    // left as it was.
    bool readCubeFaces(DataBuffer& buffer, Texture* faces[6]);
};

}  // namespace dusk
