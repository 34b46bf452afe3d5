#pragma once
// BmpLoader: Windows bitmaps with the 40-byte info header, 1, 2, 4, 8, 24 or
// 32 bits per pixel, uncompressed or run-length encoded (RLE8 for 8-bit and
// RLE4 for 4-bit images). Texture row 0 is the bottom row of the picture.
// 32-bit images keep their fourth byte as alpha (four components); every
// other depth gives three. 1-bit images are black and white: a set bit is
// white whatever the palette says.

#include "texture/TextureLoader.h"

namespace dusk {

class BmpLoader : public TextureLoader {
public:
    BmpLoader() = default;
    ~BmpLoader() override {}
    // A new texture owned by the caller, or null when the file is not a BMP
    // this loader reads, is cut short, or is too large for a texture.
    // A file of a variant refused here that the extended loader reads
    // (registerExtendedLoaders) says so at the end of the reason.
    Texture* load(DataBuffer& buffer) override;
    // The same picture, a 24-bit uncompressed one as four bytes a texel
    // (alpha 255) shuffled straight from the file's rows; pictureComponents
    // load's count.
    Texture* loadFourBytes(DataBuffer& buffer, int& pictureComponents) override;
};

}  // namespace dusk
