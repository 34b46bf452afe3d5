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
};

// r + g*256 + b*65536 + a*16777216: in memory the bytes read r, g, b, a.
inline uint32_t makeRgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return r | (g << 8) | (b << 16) | (a << 24);
}

}  // namespace dusk
