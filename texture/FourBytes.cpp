/*
 * Turns byte images into four-byte texels and builds mip chains from such texels in memory,
 * without any OpenGL call. Widening accepts only plain images of one or three components and gives
 * the caller a new texture. The chain builder works on a bare pointer to four-byte texels and
 * returns just the levels below it, each one computed from the level before.
 */
#include "texture/internal/FourBytes.h"

#include <cstring>
#include <new>

#include "texture/Texture.h"
#include "texture/TextureLoader.h"

namespace dusk {

// Loads through load and reports the component count it gave, without widening anything. The count
// is 0 when loading fails.
Texture* TextureLoader::loadFourBytes(DataBuffer& buffer, int& pictureComponents) {
    Texture* texture = load(buffer);
    pictureComponents = texture ? texture->getNumComponents() : 0;
    return texture;
}

// Two-component images are excluded, as are textures that name their own internal format, since
// their bytes may be packed or signed.
bool isPlainByteImage(const Texture& texture) {
    const int n = texture.getNumComponents();
    return !texture.isCompressed() && texture.getInternalFormat() == 0 && texture.getData() && texture.getWidth() > 0 &&
           texture.getHeight() > 0 && (n == 1 || n == 3 || n == 4);
}

// Null stands for an unsuitable image, one that already has four components, or a lack of memory.
// The source is not changed.
Texture* widenToFourBytes(const Texture& texture) {
    const int n = texture.getNumComponents();
    if (!isPlainByteImage(texture) || n == 4) return nullptr;
    auto* wide = new (std::nothrow) Texture(texture.getWidth(), texture.getHeight(), 4);
    if (!wide || !wide->getData()) {
        delete wide;
        return nullptr;
    }
    const size_t count = size_t(texture.getWidth()) * size_t(texture.getHeight());
    const uint8_t* src = texture.getData();
    uint8_t* dest = wide->getData();
    if (n == 3) {
        // Four bytes read for every pixel but the last, whose fourth would
        // lie past the block.
        size_t i = 0;
        // The fourth byte read is the next pixel's first and is overwritten by the OR. On a
        // little-endian machine, bytes 10 20 30 40 (hex) read as 0x40302010, become 0xFF302010 and
        // are stored as 10 20 30 FF.
        for (; i + 1 < count; ++i, src += 3, dest += 4) {
            uint32_t v;
            std::memcpy(&v, src, 4);
            v |= 0xFF000000u;
            std::memcpy(dest, &v, 4);
        }
        if (count > 0) {
            dest[0] = src[0];
            dest[1] = src[1];
            dest[2] = src[2];
            dest[3] = 0xFF;
        }
    } else {
        // The single component becomes alpha over black: with little-endian storage, 0x80 is
        // written as 00 00 00 80.
        for (size_t i = 0; i < count; ++i, dest += 4) {
            const uint32_t v = uint32_t(src[i]) << 24;
            std::memcpy(dest, &v, 4);
        }
    }
    return wide;
}

namespace {

bool isPowerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }

}  // namespace

// Powers of two halve exactly down to 1. With a width of 5 the next level would be 2 wide and the
// last column would never be read.
bool mipChainMadeHere(int width, int height, int maxSide) {
    return isPowerOfTwo(width) && isPowerOfTwo(height) && width <= maxSide && height <= maxSide;
}

MipChain makeMipChain(const uint8_t* level0, int width, int height) {
    MipChain chain;
    if (!level0 || width < 1 || height < 1 || (width == 1 && height == 1)) return chain;
    size_t total = 0;
    // Counts the levels below level 0, which is not copied into the chain. For 4 x 2 these are 2 x
    // 1 and 1 x 1: three texels, 12 bytes.
    for (int w = width, h = height; w > 1 || h > 1;) {
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
        total += size_t(w) * size_t(h) * 4;
    }
    chain.bytes.reset(new (std::nothrow) uint8_t[total]);
    if (!chain.bytes) return chain;
    chain.size = total;

    const uint8_t* above = level0;
    uint8_t* out = chain.bytes.get();
    for (int w = width, h = height; w > 1 || h > 1;) {
        const int nw = w > 1 ? w / 2 : 1;
        const int nh = h > 1 ? h / 2 : 1;
        const size_t stride = size_t(w) * 4;
        uint8_t* dest = out;
        if (w > 1 && h > 1) {
            // Averages 2 x 2 texels per channel; the added 2 rounds to nearest, so 10, 11, 11, 11
            // give 45 / 4 = 11.
            for (int y = 0; y < nh; ++y) {
                const uint8_t* a = above + size_t(2 * y) * stride;
                const uint8_t* b = a + stride;
                for (int x = 0; x < nw; ++x, a += 8, b += 8, dest += 4)
                    for (int c = 0; c < 4; ++c) dest[c] = uint8_t((a[c] + a[c + 4] + b[c] + b[c + 4] + 2) / 4);
            }
        } else {
            // One row or one column: pairs along it.
            const size_t step = w > 1 ? 4 : stride;
            const int count = w > 1 ? nw : nh;
            const uint8_t* a = above;
            // Pairs are rounded down: 10 and 11 give 10.
            for (int i = 0; i < count; ++i, a += 2 * step, dest += 4)
                for (int c = 0; c < 4; ++c) dest[c] = uint8_t((a[c] + a[c + step]) / 2);
        }
        // The level just written is the source of the next, so this must be set before out moves
        // on.
        above = out;
        out = dest;
        w = nw;
        h = nh;
    }
    return chain;
}

}  // namespace dusk
