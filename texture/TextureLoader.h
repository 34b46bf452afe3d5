#pragma once
// The interface every image loader implements, and the packed pixel that the
// loaders build rows of.

#include <cstdint>

namespace dusk {

class DataBuffer;
class Texture;

class TextureLoader {
public:
    virtual ~TextureLoader() {}
    // Decodes the whole file held in buffer (read position at its start).
    // Returns a new Texture owned by the caller, or null. Prints nothing.
    virtual Texture* load(DataBuffer& buffer) = 0;
    // load, for a caller that uploads four bytes a pixel: a loader that can
    // decode straight into red, green, blue, alpha rows (alpha 255 where the
    // file has none) returns such a texture and sets pictureComponents to the
    // count load would have given (1, 3 or 4). This one returns load's texture
    // and its own count; the caller widens it where it needs to.
    virtual Texture* loadFourBytes(DataBuffer& buffer, int& pictureComponents);
};

// r + g*256 + b*65536 + a*16777216: in memory the bytes read r, g, b, a.
inline uint32_t makeRgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return r | (g << 8) | (b << 16) | (a << 24);
}

}  // namespace dusk
