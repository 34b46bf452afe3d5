#pragma once
// What both DDS loaders know of the file: the sizes and flag bits of its
// header, the header's reader, the saturating arithmetic its sizes are worked out in, and the walk
// over the six faces of a cube map.

#include <cstdint>

#include "core/internal/Bytes.h"

namespace dusk {

class DataBuffer;
class Texture;

namespace dds {

constexpr int kHeaderBytes = 128;  // the magic and the 124-byte header

// dwFlags
constexpr uint32_t kFlagCaps = 0x1;
constexpr uint32_t kFlagPitch = 0x8;
constexpr uint32_t kFlagLinearSize = 0x80000;
constexpr uint32_t kFlagDepth = 0x800000;
// ddspf.dwFlags
constexpr uint32_t kPixelAlpha = 0x1;  // the pixels carry alpha
constexpr uint32_t kPixelFourCC = 0x4;
constexpr uint32_t kPixelPaletted = 0x8 | 0x10 | 0x20 | 0x800 | 0x1000;  // indices, not colours
constexpr uint32_t kPixelYuv = 0x200;
// dwCaps1, dwCaps2
constexpr uint32_t kCapsTextureComplex = 0x1000 | 0x8;
constexpr uint32_t kCaps2CubeMap = 0x200;
constexpr uint32_t kCaps2Volume = 0x200000;
constexpr uint32_t kCaps2FaceBits[6] = {0x400, 0x800, 0x1000, 0x2000, 0x4000, 0x8000};

constexpr uint32_t fourCC(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

// Sizes are worked out in 64 bits; these keep hostile header values from
// wrapping: anything this large is far past the end of any buffer anyway.
// (A product past kHuge, or past 64 bits, is kHuge; no division is needed,
// which keeps the level sums of a chain cheap.)
constexpr uint64_t kHuge = uint64_t(1) << 62;
inline uint64_t mulSat(uint64_t a, uint64_t b) {
    uint64_t product;
    return __builtin_mul_overflow(a, b, &product) || product > kHuge ? kHuge : product;
}
inline uint64_t addSat(uint64_t a, uint64_t b) { return a + b > kHuge ? kHuge : a + b; }

inline uint32_t halve(uint32_t v) { return v > 1 ? v / 2 : 1; }

// The faces of a cube map, back to back from offset, each faceBytes long:
// readFace(i, offset) makes face i (only for the faces present(i) names).
// All of them into faces[], the buffer left after the last, and true; or,
// when one fails, none (the ones made are deleted) and false.
template <class Present, class ReadFace>
bool readFaces(DataBuffer& buffer, uint64_t offset, uint64_t faceBytes, Present present, ReadFace readFace,
               Texture* faces[6]);

// The 124-byte header's fields that the loaders read (after the 4-byte
// magic), as they stand in the file.
struct FileHeader {
    uint32_t flags = 0, height = 0, width = 0, pitch = 0, depth = 0, mipCount = 0;
    uint32_t pixelFlags = 0, fourCC = 0, bitCount = 0, redMask = 0, greenMask = 0, blueMask = 0, alphaMask = 0;
    uint32_t caps1 = 0, caps2 = 0;
};

// The fields of the header that starts at raw, which holds kHeaderBytes
// (the magic first). The one reader of the header for both loaders.
inline FileHeader readFileHeader(const uint8_t* raw) {
    FileHeader h;
    h.flags = readLe32(raw + 8);
    h.height = readLe32(raw + 12);
    h.width = readLe32(raw + 16);
    h.pitch = readLe32(raw + 20);
    h.depth = readLe32(raw + 24);
    h.mipCount = readLe32(raw + 28);
    h.pixelFlags = readLe32(raw + 80);
    h.fourCC = readLe32(raw + 84);
    h.bitCount = readLe32(raw + 88);
    h.redMask = readLe32(raw + 92);
    h.greenMask = readLe32(raw + 96);
    h.blueMask = readLe32(raw + 100);
    h.alphaMask = readLe32(raw + 104);
    h.caps1 = readLe32(raw + 108);
    h.caps2 = readLe32(raw + 112);
    return h;
}

}  // namespace dds
}  // namespace dusk

#include "resources/DataBuffer.h"
#include "texture/Texture.h"

namespace dusk::dds {

template <class Present, class ReadFace>
bool readFaces(DataBuffer& buffer, uint64_t offset, uint64_t faceBytes, Present present, ReadFace readFace,
               Texture* faces[6]) {
    Texture* made[6] = {};
    for (int i = 0; i < 6; ++i) {
        if (!present(i)) continue;
        made[i] = readFace(i, offset);
        if (!made[i]) {
            for (Texture* t : made) delete t;
            return false;
        }
        offset += faceBytes;
    }
    for (int i = 0; i < 6; ++i) faces[i] = made[i];
    buffer.seekTo(int(offset));
    return true;
}

}  // namespace dusk::dds
