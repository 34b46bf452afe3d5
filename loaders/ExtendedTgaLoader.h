#pragma once
// ExtendedTgaLoader: Truevision TGA images as TgaLoader reads them (it hands
// every file to TgaLoader), with the image descriptor's right-to-left bit
// (0x10) honoured: the columns of a picture stored right to left are
// mirrored into place, for plain and run-length files alike, so that column
// 0 is always the left edge. Chosen by registerExtendedLoaders
// (texture/LoaderRegistry.h) in place of TgaLoader. What TgaLoader refuses is
// refused with its reason.

#include "texture/TextureLoader.h"

namespace dusk {

class ExtendedTgaLoader : public TextureLoader {
public:
    ExtendedTgaLoader() = default;
    ~ExtendedTgaLoader() override {}
    // A new texture owned by the caller, or null with the reason.
    Texture* load(DataBuffer& buffer) override;
};

}  // namespace dusk
