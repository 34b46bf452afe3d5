#pragma once
// PngLoader: decodes a PNG file held in memory into a texture of 1 (grey,
// grey with alpha: the alpha is dropped), 3 (RGB, palette) or 4 (RGBA)
// components. Any bit depth is decoded to 8 bits per sample. Row 0 of the
// texture is the bottom row of the picture.

#include "texture/TextureLoader.h"

namespace dusk {

class PngLoader : public TextureLoader {
public:
    ~PngLoader() override;
    // Decodes the bytes from the buffer's read position to its end. Returns a
    // new Texture owned by the caller, or null when the data does not start
    // with the PNG signature or libpng cannot decode it.
    Texture* load(DataBuffer& buffer) override;
    // The same picture with RGB and palette pixels as four bytes (alpha
    // 255), grey ones as load gives them; pictureComponents load's count.
    Texture* loadFourBytes(DataBuffer& buffer, int& pictureComponents) override;
};

}  // namespace dusk
