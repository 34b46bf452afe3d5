#pragma once
// The uploads the KTX loaders make: one row for each internal format, pixel
// format and texel type they send, and the Vulkan format numbers of KTX2
// files that name them. Both containers' headers are checked against it.

#include <cstdint>
#include <vector>

namespace dusk {
class Texture;
}

namespace dusk::ktx {

inline uint64_t mulSat(uint64_t a, uint64_t b) {
    if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
    return a * b;
}
inline uint64_t addSat(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
inline uint32_t halve(uint32_t v) { return v > 1 ? v / 2 : 1; }
inline uint32_t sideAt(uint32_t side, int level) { return level >= 32 || (side >> level) < 1 ? 1 : side >> level; }

struct UploadFormat {
    int internalFormat;           // as a KTX 1.1 header names it
    int pixelFormat;              // 0 for a block format
    int texelType;                // 0 for a block format
    int uploadFormat;             // the internal format sent (unsized forms sent sized)
    int blockWidth, blockHeight;  // 1 x 1 for uncompressed texels
    int unitBytes;                // of a block, or of a texel
    int swapBytes;                // the size of the words a big-endian file swaps (1: none)
    int components;
    const char* name;
    bool compressed() const { return texelType == 0; }
};

// The row of a KTX 1.1 header's internal format, format and type, or null.
// A block format's row is found by its internal format alone (the header's
// format and type are 0 for those).
const UploadFormat* uploadFormatOf(int internalFormat, int pixelFormat, int texelType);
// Whether any row has this internal format (to tell an unknown format from
// one sent otherwise than this library sends it).
bool knowsInternalFormat(int internalFormat);
// The row of a KTX2 file's vkFormat, or null; name is set to the Vulkan
// format's name when the table knows it ("VK_FORMAT_R8G8B8A8_UNORM").
const UploadFormat* uploadFormatOfVk(uint32_t vkFormat, const char** name);

// Bytes of one w x h level, whole blocks for a block format, rows tightly
// packed; saturating.
uint64_t levelBytes(const UploadFormat& f, uint32_t w, uint32_t h);

// Where one level of one face lies in a file: its top slice of its first
// element, rows rowStride bytes apart (for a block format, rows of blocks).
struct LevelSource {
    uint32_t width = 0, height = 0;
    const uint8_t* bytes = nullptr;
    uint64_t rowStride = 0;
};

// The number of levels from w x h down to 1 x 1.
int fullChainLength(uint32_t w, uint32_t h);

// A new texture of the levels (a BlockChainTexture or a PlainChainTexture),
// rows packed tightly, words of swapBytes bytes reversed when swap is set;
// null with an out-of-memory reason under prefix ("KTX").
Texture* makeChainTexture(const UploadFormat& f, const std::vector<LevelSource>& levels, bool swap, const char* prefix);

// The name of a format the loaders know of but do not upload (3D ASTC
// blocks, ATC), or null.
const char* refusedFormatName(int internalFormat);

}  // namespace dusk::ktx
