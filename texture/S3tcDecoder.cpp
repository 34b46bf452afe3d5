/*
 * Decodes the top level of a DXT1, DXT3 or DXT5 texture into RGBA bytes. decodeTopLevel checks the
 * format and data size, then expands one 4 x 4 block at a time into a small texel array and copies
 * it out. Colours are decoded first because decodeColours writes alpha as well, which the DXT3 and
 * DXT5 alpha steps then overwrite.
 */
#include "texture/internal/S3tcDecoder.h"

#include <cstddef>

#include "glext/GlHeaders.h"
#include "core/internal/Bytes.h"
#include "texture/Texture.h"

namespace dusk {

namespace {

struct Rgba {
    uint8_t r, g, b, a;
};

// Repeating the high bits in the low ones stretches each field over the full range: red 31 becomes
// 255 and red 16 becomes 132.
Rgba from565(uint16_t c) {
    int r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    return {uint8_t((r << 3) | (r >> 2)), uint8_t((g << 2) | (g >> 4)), uint8_t((b << 3) | (b >> 2)), 255};
}

// The colour half of a block: two 5-6-5 end points and 2-bit indices. With
// threeColour (DXT1 when the first end point is not the larger) index 2 is
// the midpoint and index 3 black, transparent when punchThrough.
void decodeColours(const uint8_t* block, bool dxt1, bool punchThrough, Rgba out[16]) {
    const uint16_t c0 = dusk::readLe16(block), c1 = dusk::readLe16(block + 2);
    Rgba p[4] = {from565(c0), from565(c1), {}, {}};
    // The order of the end points selects the mode for DXT1 alone; DXT3 and DXT5 take four colours
    // either way. Reds 255 and 0 give 170 and 85 here.
    if (!dxt1 || c0 > c1) {
        p[2] = {uint8_t((2 * p[0].r + p[1].r) / 3), uint8_t((2 * p[0].g + p[1].g) / 3),
                uint8_t((2 * p[0].b + p[1].b) / 3), 255};
        p[3] = {uint8_t((p[0].r + 2 * p[1].r) / 3), uint8_t((p[0].g + 2 * p[1].g) / 3),
                uint8_t((p[0].b + 2 * p[1].b) / 3), 255};
    } else {
        p[2] = {uint8_t((p[0].r + p[1].r) / 2), uint8_t((p[0].g + p[1].g) / 2), uint8_t((p[0].b + p[1].b) / 2), 255};
        p[3] = {0, 0, 0, uint8_t(punchThrough ? 0 : 255)};
    }
    const uint32_t bits =
        uint32_t(block[4]) | (uint32_t(block[5]) << 8) | (uint32_t(block[6]) << 16) | (uint32_t(block[7]) << 24);
    for (int i = 0; i < 16; ++i) out[i] = p[(bits >> (2 * i)) & 3];
}

// DXT3 alpha: 4 bits per texel.
void explicitAlpha(const uint8_t* block, Rgba out[16]) {
    for (int i = 0; i < 16; ++i) {
        // The low half of each byte belongs to the even texel; 17 maps 15 to 255.
        int a = (block[i / 2] >> (4 * (i & 1))) & 15;
        out[i].a = uint8_t(a * 17);
    }
}

// DXT5 alpha: two end points and 3-bit indices into 8 values.
void interpolatedAlpha(const uint8_t* block, Rgba out[16]) {
    const int a0 = block[0], a1 = block[1];
    int v[8] = {a0, a1};
    // End points 210 and 70 give steps of 20, so index 2 is 190. Otherwise, equal end points
    // included, four steps are made and indices 6 and 7 are 0 and 255.
    if (a0 > a1) {
        for (int i = 1; i <= 6; ++i) v[i + 1] = ((7 - i) * a0 + i * a1) / 7;
    } else {
        for (int i = 1; i <= 4; ++i) v[i + 1] = ((5 - i) * a0 + i * a1) / 5;
        v[6] = 0;
        v[7] = 255;
    }
    // Sixteen 3-bit indices fill 48 bits, and texel 10's crosses bit 32, hence the 64-bit value.
    uint64_t bits = 0;
    for (int k = 0; k < 6; ++k) bits |= uint64_t(block[2 + k]) << (8 * k);
    for (int i = 0; i < 16; ++i) out[i].a = uint8_t(v[(bits >> (3 * i)) & 7]);
}

}  // namespace

bool decodeTopLevel(const Texture& texture, std::vector<uint8_t>& rgba) {
    const int format = texture.getFormat();
    const int w = texture.getWidth(), h = texture.getHeight();
    const bool dxt1 = format == GL_COMPRESSED_RGB_S3TC_DXT1_EXT || format == GL_COMPRESSED_RGBA_S3TC_DXT1_EXT;
    const bool dxt3 = format == GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
    const bool dxt5 = format == GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
    if (!(dxt1 || dxt3 || dxt5) || w <= 0 || h <= 0 || !texture.getData()) return false;
    // The cast is unchecked and relies on the format test above.
    const auto& compressed = static_cast<const dusk::CompressedTexture&>(texture);
    const int64_t topSize = dusk::CompressedTexture::levelSize(format, w, h);
    // Enough data for every block the loops read; rgba is untouched on failure.
    if (topSize <= 0 || compressed.getSize() < topSize) return false;

    rgba.assign(size_t(w) * size_t(h) * 4, 0);
    const size_t blockBytes = dxt1 ? 8 : 16;
    const bool punchThrough = format == GL_COMPRESSED_RGBA_S3TC_DXT1_EXT;
    const uint8_t* block = texture.getData();
    for (int by = 0; by < h; by += 4) {
        for (int bx = 0; bx < w; bx += 4, block += blockBytes) {
            Rgba texel[16];
            if (dxt1) {
                decodeColours(block, true, punchThrough, texel);
            } else {
                // The alpha half comes first in a 16-byte block, the colours after it.
                decodeColours(block + 8, false, false, texel);
                if (dxt3)
                    explicitAlpha(block, texel);
                else
                    interpolatedAlpha(block, texel);
            }
            // Blocks cover whole 4 x 4 squares; keep the texels inside the picture.
            for (int i = 0; i < 16; ++i) {
                int x = bx + (i & 3), y = by + (i >> 2);
                // At width 5 the second block keeps only column 4; without the test, column 5
                // would land in the next row.
                if (x >= w || y >= h) continue;
                uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
                p[0] = texel[i].r;
                p[1] = texel[i].g;
                p[2] = texel[i].b;
                p[3] = texel[i].a;
            }
        }
    }
    return true;
}

}  // namespace dusk
