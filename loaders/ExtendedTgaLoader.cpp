#include "loaders/ExtendedTgaLoader.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "loaders/TgaLoader.h"
#include "loaders/internal/ExtendedReads.h"
#include "resources/DataBuffer.h"
#include "texture/Texture.h"

namespace dusk {

namespace {

constexpr int kHeaderSize = 18;
constexpr int kDescriptorOffset = 17;
constexpr int kRightToLeft = 0x10;  // image descriptor: columns stored right to left

// Reverses the order of the texels of kComponents bytes in every row of t,
// in place.
template <size_t kComponents>
void mirrorColumnsOf(Texture& t) {
    const size_t width = size_t(t.getWidth());
    uint8_t* row = t.getData();
    for (int y = 0; y < t.getHeight(); ++y, row += width * kComponents) {
        uint8_t* left = row;
        uint8_t* right = row + (width - 1) * kComponents;
        // Swaps from both ends inward, so an odd width leaves its middle texel alone: with 5
        // texels of 3 bytes the offsets are 0 and 12, 3 and 9, then both 6, which ends the loop.
        for (; left < right; left += kComponents, right -= kComponents) {
            uint8_t texel[kComponents];
            std::memcpy(texel, left, kComponents);
            std::memcpy(left, right, kComponents);
            std::memcpy(right, texel, kComponents);
        }
    }
}

void mirrorColumns(Texture& t) {
    if (t.getNumComponents() == 4)
        mirrorColumnsOf<4>(t);
    else if (t.getNumComponents() == 3)
        mirrorColumnsOf<3>(t);
}

}  // namespace

Texture* ExtendedTgaLoader::load(DataBuffer& in) {
    const bool rightToLeft =
        in.getLength() - in.getPosition() >= kHeaderSize && (in.currentPtr()[kDescriptorOffset] & kRightToLeft) != 0;
    Texture* texture = TgaLoader().load(in);
    if (texture && rightToLeft) mirrorColumns(*texture);
    return texture;
}

// The extended loader reads what TgaLoader reads: the mirroring comes after.
bool extendedTgaReads(DataBuffer& in) { return tgaReads(in); }

}  // namespace dusk
