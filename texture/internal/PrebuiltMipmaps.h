#pragma once
// A decoded image with its lower mip levels already made, the way GLU's
// gluBuild2DMipmaps makes them from an image whose sides are powers of two:
// each level halves the one above (a 2 x 2 box, rounded to nearest; a 2 x 1
// box, rounded down, once one side is 1) down to 1 x 1. The levels are made
// where the image was decoded (a batch's worker thread), so that the thread
// with the context only sends them.
//
// upload(GL_TEXTURE_2D, true) sends the levels as they are when GLU would
// have kept the image's size (the proxy texture of level 1 fits, and the
// unpack state is the builders': rows packed, nothing skipped); otherwise it
// leaves the image to GLU, as Texture::upload does. Any other target, or no
// mipmaps, is Texture::upload of the image.

#include <cstdint>
#include <memory>
#include <vector>

#include "texture/Texture.h"

namespace dusk {

class PrebuiltMipmaps : public Texture {
public:
    // The image with its levels, or the image itself when they are not made
    // here: compressed, no pixels, a side that is not a power of two or over
    // the 16384 texel limit, or no memory for them.
    static std::unique_ptr<Texture> withLevels(std::unique_ptr<Texture> image);

    bool upload(int target, bool mipmap) override;

private:
    // The fields of image; the pixels stay with it.
    explicit PrebuiltMipmaps(const Texture& image);

    std::unique_ptr<Texture> base;
    // Levels 1, 2, ... down to 1 x 1, rows packed.
    std::vector<std::unique_ptr<uint8_t[]>> lower;
};

}  // namespace dusk
