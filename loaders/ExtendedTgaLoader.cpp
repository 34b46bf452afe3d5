#include "loaders/ExtendedTgaLoader.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "loaders/TgaLoader.h"
#include "resources/DataBuffer.h"
#include "texture/Texture.h"

namespace dusk {

namespace {

constexpr int kHeaderSize = 18;
constexpr int kDescriptorOffset = 17;
constexpr int kRightToLeft = 0x10;  // image descriptor: columns stored right to left

// Reverses the order of the texels in every row of t, in place.
void mirrorColumns(Texture& t) {
    const size_t width = size_t(t.getWidth());
    const size_t n = size_t(t.getNumComponents());
    uint8_t* row = t.getData();
    for (int y = 0; y < t.getHeight(); ++y, row += width * n) {
        uint8_t* left = row;
        uint8_t* right = row + (width - 1) * n;
        for (; left < right; left += n, right -= n) {
            uint8_t texel[4];
            std::memcpy(texel, left, n);
            std::memcpy(left, right, n);
            std::memcpy(right, texel, n);
        }
    }
}

}  // namespace

Texture* ExtendedTgaLoader::load(DataBuffer& in) {
    const bool rightToLeft = in.getLength() - in.getPosition() >= kHeaderSize &&
                             (in.currentPtr()[kDescriptorOffset] & kRightToLeft) != 0;
    Texture* texture = TgaLoader().load(in);
    if (texture && rightToLeft) mirrorColumns(*texture);
    return texture;
}

}  // namespace dusk
