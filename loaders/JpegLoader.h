#pragma once
// JpegLoader: decodes a JPEG file held in memory into a three-component
// texture (grayscale files get their grey value in all three). Row 0 of the
// texture is the bottom row of the picture.

#include "texture/TextureLoader.h"

namespace dusk {

class JpegLoader : public TextureLoader {
public:
    ~JpegLoader() override;
    // Decodes the bytes from the buffer's read position to its end. Returns a
    // new Texture owned by the caller, or null when libjpeg cannot decode the
    // data. A file cut off early decodes as far as it goes (libjpeg warns).
    Texture* load(DataBuffer& buffer) override;
    // The same picture as four bytes a pixel (alpha 255), libjpeg writing
    // them in its colour conversion; pictureComponents 3.
    Texture* loadFourBytes(DataBuffer& buffer, int& pictureComponents) override;
};

}  // namespace dusk
