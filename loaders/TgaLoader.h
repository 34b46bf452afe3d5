#pragma once
// TgaLoader: Truevision TGA images, colour-mapped (8-bit indices), true-colour
// (15, 16, 24, 32 bits) and grey (8 bits, or 16 bits of grey and alpha), each
// plain or run-length encoded. Texture row 0 is always the bottom row of the
// picture; columns stay in file order. Four components for 32-bit pixels,
// 8-bit indices into a 32-bit colour map and 16-bit grey; three otherwise.

#include "texture/TextureLoader.h"

namespace dusk {

class TgaLoader : public TextureLoader {
public:
    TgaLoader() = default;
    ~TgaLoader() override {}
    // A new texture owned by the caller, or null when the file is not a TGA
    // this loader reads, is cut short, or is too large for a texture.
    // A file of a variant refused here that the extended loader reads
    // (registerExtendedLoaders) says so at the end of the reason.
    Texture* load(DataBuffer& buffer) override;
};

}  // namespace dusk
