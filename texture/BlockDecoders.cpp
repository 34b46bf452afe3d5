/*
 * Turns a texture held in memory into plain 8-bit pixels of 1, 3 or 4 components. decodeForWriting
 * is the way in: it offers the texture to decodeChainForWriting first, then sends compressed
 * formats to decodeCompressed and packed texels to unpackTexels, and converts what remains byte by
 * byte itself. decodeCompressed leaves S3TC to decodeTopLevel and walks RGTC and BPTC data in 4 x
 * 4 blocks through the three public block decoders, which keep no state from one block to the
 * next. A failure found here returns false with its reason in why.
 */
#include "texture/internal/BlockDecoders.h"

#include <cstdio>
#include <cstring>

#include "glext/GlHeaders.h"
#include "texture/LevelChains.h"
#include "texture/Texture.h"
#include "texture/internal/S3tcDecoder.h"

namespace dusk {

namespace {

// ---- RGTC ------------------------------------------------------------------

// The eight values of one channel's block: two end points and 3-bit indices.
// Unsigned end points are bytes; signed ones are stored as -127..127.
void decodeChannel(const uint8_t* block, bool isSigned, uint8_t* out, int stride) {
    int e0 = block[0], e1 = block[1];
    // -128 is raised to -127 before the end points are compared, so a block holding -127 and -128
    // counts as having equal ends and takes the branch with the fixed extremes.
    if (isSigned) {
        e0 = int8_t(block[0]) < -127 ? -127 : int8_t(block[0]);
        e1 = int8_t(block[1]) < -127 ? -127 : int8_t(block[1]);
    }
    int v[8] = {e0, e1};
    // Weighted means, rounded to the nearest (halves away from zero).
    auto mix = [](int a, int b, int wa, int wb, int d) {
        // Integer division cuts towards zero, so half the divisor is added first and a negative
        // sum is rounded as its positive mirror. With ends 255 and 0, the first mean is 1530 / 7 =
        // 218.57 and comes out as (3060 + 7) / 14 = 219.
        const int sum = wa * a + wb * b;
        return sum >= 0 ? (2 * sum + d) / (2 * d) : -((-2 * sum + d) / (2 * d));
    };
    // The order of the end points chooses the palette. A larger first one gives six means between
    // them; otherwise, equal ends included, there are four means and the last two entries are the
    // lowest and highest value of the range.
    if (e0 > e1) {
        for (int i = 1; i <= 6; ++i) v[i + 1] = mix(e0, e1, 7 - i, i, 7);
    } else {
        for (int i = 1; i <= 4; ++i) v[i + 1] = mix(e0, e1, 5 - i, i, 5);
        v[6] = isSigned ? -127 : 0;
        v[7] = isSigned ? 127 : 255;
    }
    // The six index bytes form one 48-bit number, lowest byte first, because a 3-bit index may
    // straddle two bytes: texel 5 uses bits 15 to 17.
    uint64_t bits = 0;
    for (int k = 0; k < 6; ++k) bits |= uint64_t(block[2 + k]) << (8 * k);
    for (int i = 0; i < 16; ++i) {
        const int value = v[(bits >> (3 * i)) & 7];
        // Signed values are moved up by 128 to fit a byte: -127 becomes 1, 0 becomes 128 and 127
        // becomes 255. The stride lets two channels be written interleaved into one array.
        out[i * stride] = uint8_t(isSigned ? value + 128 : value);
    }
}

// ---- BPTC (fixed point) ------------------------------------------------------

struct ModeInfo {
    // Widths are in bits, for one end point channel or one texel index; 0 means the block has no
    // such field. endpointPBits gives each end point its own extra low bit, sharedPBits one for
    // both ends of a subset.
    int subsets, partitionBits, rotationBits, selectionBits, colourBits, alphaBits;
    int endpointPBits, sharedPBits, indexBits, secondaryBits;
};

// Indexed by mode. Each row must add up to the block's 128 bits, since BitStream does not check
// for the end. Mode 6, for example: 7 mode bits, 42 of colour, 14 of alpha, 2 extra low bits and
// 63 of indices (16 x 4, less one for the anchor).
constexpr ModeInfo kModes[8] = {
    {3, 4, 0, 0, 4, 0, 1, 0, 3, 0}, {2, 6, 0, 0, 6, 0, 0, 1, 3, 0}, {3, 6, 0, 0, 5, 0, 0, 0, 2, 0},
    {2, 6, 0, 0, 7, 0, 1, 0, 2, 0}, {1, 0, 2, 1, 5, 6, 0, 0, 2, 3}, {1, 0, 2, 0, 7, 8, 0, 0, 2, 2},
    {1, 0, 0, 0, 7, 7, 1, 0, 4, 0}, {2, 6, 0, 0, 5, 5, 1, 0, 2, 0},
};

// Subset of each texel: two subsets one bit a texel, three two bits a texel.
constexpr uint16_t kTwoSubsets[64] = {
    0xCCCC, 0x8888, 0xEEEE, 0xECC8, 0xC880, 0xFEEC, 0xFEC8, 0xEC80, 0xC800, 0xFFEC, 0xFE80, 0xE800, 0xFFE8,
    0xFF00, 0xFFF0, 0xF000, 0xF710, 0x008E, 0x7100, 0x08CE, 0x008C, 0x7310, 0x3100, 0x8CCE, 0x088C, 0x3110,
    0x6666, 0x366C, 0x17E8, 0x0FF0, 0x718E, 0x399C, 0xAAAA, 0xF0F0, 0x5A5A, 0x33CC, 0x3C3C, 0x55AA, 0x9696,
    0xA55A, 0x73CE, 0x13C8, 0x324C, 0x3BDC, 0x6996, 0xC33C, 0x9966, 0x0660, 0x0272, 0x04E4, 0x4E40, 0x2720,
    0xC936, 0x936C, 0x39C6, 0x639C, 0x9336, 0x9CC6, 0x817E, 0xE718, 0xCCF0, 0x0FCC, 0x7744, 0xEE22,
};
constexpr uint32_t kThreeSubsets[64] = {
    0xAA685050, 0x6A5A5040, 0x5A5A4200, 0x5450A0A8, 0xA5A50000, 0xA0A05050, 0x5555A0A0, 0x5A5A5050,
    0xAA550000, 0xAA555500, 0xAAAA5500, 0x90909090, 0x94949494, 0xA4A4A4A4, 0xA9A59450, 0x2A0A4250,
    0xA5945040, 0x0A425054, 0xA5A5A500, 0x55A0A0A0, 0xA8A85454, 0x6A6A4040, 0xA4A45000, 0x1A1A0500,
    0x0050A4A4, 0xAAA59090, 0x14696914, 0x69691400, 0xA08585A0, 0xAA821414, 0x50A4A450, 0x6A5A0200,
    0xA9A58000, 0x5090A0A8, 0xA8A09050, 0x24242424, 0x00AA5500, 0x24924924, 0x24499224, 0x50A50A50,
    0x500AA550, 0xAAAA4444, 0x66660000, 0xA5A0A5A0, 0x50A050A0, 0x69286928, 0x44AAAA44, 0x66666600,
    0xAA444444, 0x54A854A8, 0x95809580, 0x96969600, 0xA85454A8, 0x80959580, 0xAA141414, 0x96960000,
    0xAAAA1414, 0xA05050A0, 0xA0A5A5A0, 0x96000000, 0x40804080, 0xA9A8A9A8, 0xAAAAAA44, 0x2A4A5254,
};
// The texel whose index is a bit short: of the second subset of two, and of
// the second and third of three (the first subset's is always texel 0).
constexpr uint8_t kAnchorOfTwo[64] = {
    15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 2,  8, 2,  2, 8,
    8,  15, 2,  8,  2,  2,  8,  8,  2,  2,  15, 15, 6,  8,  2,  8,  15, 15, 2, 8,  2, 2,
    2,  15, 15, 6,  6,  2,  6,  8,  15, 15, 2,  2,  15, 15, 15, 15, 15, 2,  2, 15,
};
constexpr uint8_t kSecondAnchorOfThree[64] = {
    3, 3,  15, 15, 8, 3,  15, 15, 8,  8, 6,  6, 6,  5,  3,  3,  3, 3,  8, 15, 3, 3, 6, 10, 5, 8,  8, 6,  8,  5,  15, 15,
    8, 15, 3,  5,  6, 10, 8,  15, 15, 3, 15, 5, 15, 15, 15, 15, 3, 15, 5, 5,  5, 8, 5, 10, 5, 10, 8, 13, 15, 12, 3,  3,
};
constexpr uint8_t kThirdAnchorOfThree[64] = {
    15, 8, 8, 3,  15, 15, 3,  8,  15, 15, 15, 15, 15, 15, 15, 8,  15, 8,  15, 3,  15, 8,
    15, 8, 3, 15, 6,  10, 15, 15, 10, 8,  15, 3,  15, 10, 10, 8,  9,  10, 6,  15, 8,  15,
    3,  6, 6, 8,  15, 3,  15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 3,  15, 15, 8,
};
// Weights of the second end point in 64ths, for 2-, 3- and 4-bit indices. Each table is symmetric
// (entry i and its mirror add up to 64), so swapping the end points and inverting the indices
// gives the same colours.
constexpr int kWeights2[4] = {0, 21, 43, 64};
constexpr int kWeights3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
constexpr int kWeights4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

const int* weightsFor(int bits) { return bits == 2 ? kWeights2 : bits == 3 ? kWeights3 : kWeights4; }

// The block's 128 bits, taken from the lowest bit of the first byte up.
class BitStream {
public:
    explicit BitStream(const uint8_t* block) : bytes(block) {}
    // The first bit read becomes the lowest bit of the result. A count of 0 returns 0 and moves
    // nothing, so fields a mode lacks can be read without a test.
    int take(int count) {
        int value = 0;
        for (int i = 0; i < count; ++i, ++at) value |= ((bytes[at >> 3] >> (at & 7)) & 1) << i;
        return value;
    }

private:
    const uint8_t* bytes;
    int at = 0;
};

// An n-bit end point value widened to 8 bits by repeating its top bits.
int widen(int value, int bits) {
    // A 5-bit 22 becomes 176, and its top bits add 5 to give 181; 0 stays 0 and 31 becomes 255.
    // One repeat fills the low bits only for widths of 4 or more; the modes give 5 to 8 here.
    value <<= 8 - bits;
    return value | (value >> bits);
}

// The partition number picks one 4 x 4 pattern. Modes with a single subset have no partition
// field, and all their texels belong to subset 0.
int subsetOf(const ModeInfo& m, int partition, int texel) {
    if (m.subsets == 2) return (kTwoSubsets[partition] >> texel) & 1;
    if (m.subsets == 3) return int(kThreeSubsets[partition] >> (2 * texel)) & 3;
    return 0;
}

// An anchor's index is stored without its top bit, which is taken as 0. A wrong answer here shifts
// every later index in the block by one bit, not just this texel's.
bool isAnchor(const ModeInfo& m, int partition, int subset, int texel) {
    if (subset == 0) return texel == 0;
    if (m.subsets == 2) return texel == kAnchorOfTwo[partition];
    return texel == (subset == 1 ? kSecondAnchorOfThree[partition] : kThirdAnchorOfThree[partition]);
}

}  // namespace

void decodeBc4Block(const uint8_t block[8], bool isSigned, uint8_t out[16]) { decodeChannel(block, isSigned, out, 1); }

// The first 8 bytes are red and the next 8 green, each coded like a BC4 block; the output
// alternates red and green.
void decodeBc5Block(const uint8_t block[16], bool isSigned, uint8_t out[32]) {
    decodeChannel(block, isSigned, out, 2);
    decodeChannel(block + 8, isSigned, out + 1, 2);
}

void decodeBc7Block(const uint8_t block[16], uint8_t out[64]) {
    // The mode is the number of zero bits below the lowest set bit of the first byte: a byte
    // ending in 1000 is mode 3.
    int mode = 0;
    while (mode < 8 && !((block[0] >> mode) & 1)) ++mode;
    // A first byte of 0 names no mode, so the block becomes transparent black instead of indexing
    // past kModes.
    if (mode == 8) {
        std::memset(out, 0, 64);
        return;
    }
    const ModeInfo& m = kModes[mode];
    BitStream bits(block);
    // The mode's zero bits and the set bit that ends them are skipped. From here on the reads must
    // keep this exact order, because each field starts where the last one ended.
    bits.take(mode + 1);
    const int partition = bits.take(m.partitionBits);
    const int rotation = bits.take(m.rotationBits);
    const int selection = bits.take(m.selectionBits);

    int ends[3][2][4] = {};  // subset, end point, channel
    // End points are stored channel by channel: red for every subset and both ends, then green,
    // then blue, and alpha last where the mode has it.
    for (int c = 0; c < 3; ++c)
        for (int s = 0; s < m.subsets; ++s)
            for (int e = 0; e < 2; ++e) ends[s][e][c] = bits.take(m.colourBits);
    if (m.alphaBits)
        for (int s = 0; s < m.subsets; ++s)
            for (int e = 0; e < 2; ++e) ends[s][e][3] = bits.take(m.alphaBits);
    int colourBits = m.colourBits, alphaBits = m.alphaBits;
    if (m.endpointPBits || m.sharedPBits) {
        int p[3][2] = {};
        for (int s = 0; s < m.subsets; ++s) {
            if (m.endpointPBits) {
                p[s][0] = bits.take(1);
                p[s][1] = bits.take(1);
            } else {
                p[s][0] = p[s][1] = bits.take(1);
            }
        }
        // The extra bit becomes the lowest bit of all channels of its end point, so it has to be
        // joined before widening. In a mode without alpha this also puts the bit into the alpha
        // slot, which is then replaced by 255.
        for (int s = 0; s < m.subsets; ++s)
            for (int e = 0; e < 2; ++e)
                for (int c = 0; c < 4; ++c) ends[s][e][c] = ends[s][e][c] << 1 | p[s][e];
        ++colourBits;
        if (alphaBits) ++alphaBits;
    }
    for (int s = 0; s < m.subsets; ++s)
        for (int e = 0; e < 2; ++e) {
            for (int c = 0; c < 3; ++c) ends[s][e][c] = widen(ends[s][e][c], colourBits);
            ends[s][e][3] = alphaBits ? widen(ends[s][e][3], alphaBits) : 255;
        }

    // All primary indices come before any secondary ones, so they are read in two passes. The
    // modes with secondary indices have one subset, which is why only texel 0 is short in the
    // second pass.
    int primary[16], secondary[16] = {};
    for (int i = 0; i < 16; ++i)
        primary[i] = bits.take(m.indexBits - (isAnchor(m, partition, subsetOf(m, partition, i), i) ? 1 : 0));
    if (m.secondaryBits)
        for (int i = 0; i < 16; ++i) secondary[i] = bits.take(m.secondaryBits - (i == 0 ? 1 : 0));

    for (int i = 0; i < 16; ++i) {
        const int s = subsetOf(m, partition, i);
        int colourIndex = primary[i], colourIndexBits = m.indexBits;
        int alphaIndex = primary[i], alphaIndexBits = m.indexBits;
        // With two index sets, colour normally follows the primary and alpha the secondary; a set
        // selection bit swaps them. The bit width travels with the index, as in mode 4 the sets
        // have 2 and 3 bits and need different weight tables.
        if (m.secondaryBits) {
            if (selection) {
                colourIndex = secondary[i];
                colourIndexBits = m.secondaryBits;
            } else {
                alphaIndex = secondary[i];
                alphaIndexBits = m.secondaryBits;
            }
        }
        const int wc = weightsFor(colourIndexBits)[colourIndex];
        const int wa = weightsFor(alphaIndexBits)[alphaIndex];
        uint8_t* px = out + 4 * i;
        for (int c = 0; c < 4; ++c) {
            const int w = c == 3 ? wa : wc;
            // Adding 32 rounds to the nearest 64th before the shift. Ends 255 and 0 with weight 21
            // give (43 x 255 + 32) >> 6 = 171.
            px[c] = uint8_t(((64 - w) * ends[s][0][c] + w * ends[s][1][c] + 32) >> 6);
        }
        // Rotation 1, 2 or 3 swaps alpha with red, green or blue. It comes after the interpolation
        // because the stored alpha slot has its own end point precision and indices.
        if (rotation) {
            const uint8_t t = px[3];
            px[3] = px[rotation - 1];
            px[rotation - 1] = t;
        }
    }
}

namespace {

enum class Blocks { None, Bc4, Bc4Signed, Bc5, Bc5Signed, Bc7 };

// The sRGB form of BC7 shares the decoder of the linear one: the bytes come out as stored, with no
// change of colour curve.
Blocks blocksOf(int format) {
    switch (format) {
        case GL_COMPRESSED_RED_RGTC1: return Blocks::Bc4;
        case GL_COMPRESSED_SIGNED_RED_RGTC1: return Blocks::Bc4Signed;
        case GL_COMPRESSED_RG_RGTC2: return Blocks::Bc5;
        case GL_COMPRESSED_SIGNED_RG_RGTC2: return Blocks::Bc5Signed;
        case GL_COMPRESSED_RGBA_BPTC_UNORM:
        case GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM: return Blocks::Bc7;
        default: return Blocks::None;
    }
}

bool isS3tc(int format) {
    switch (format) {
        case GL_COMPRESSED_RGB_S3TC_DXT1_EXT:
        case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT:
        case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT:
        case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT:
        case GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT:
        case GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT:
        case GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT: return true;
        default: return false;
    }
}

// The S3TC formats of the plain decoder for their sRGB twins (same blocks).
int linearTwin(int format) {
    switch (format) {
        case GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT: return GL_COMPRESSED_RGBA_S3TC_DXT1_EXT;
        case GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT: return GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
        case GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT: return GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
        default: return format;
    }
}

// text must hold exactly one conversion for an unsigned value. The result is false so that callers
// can report and leave in one statement.
bool failWith(std::string& why, const char* text, int format) {
    char line[160];
    std::snprintf(line, sizeof line, text, unsigned(format));
    why = line;
    return false;
}

bool decodeCompressed(const Texture& texture, std::vector<uint8_t>& pixels, int& components, std::string& why) {
    const int format = texture.getFormat();
    const int w = texture.getWidth(), h = texture.getHeight();
    // This cast relies on decodeForWriting having checked isCompressed().
    const auto& chain = static_cast<const dusk::CompressedTexture&>(texture);
    if (format == GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT || format == GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT)
        return failWith(why, "BC6H (format 0x%04X) holds half floats, which have no 8-bit form here", format);
    // Only the top level is decoded. Comparing its size with the stored bytes is what keeps the
    // block loop below, which has no bounds check of its own, inside the data.
    const int64_t top = dusk::CompressedTexture::levelSize(format, w, h);
    if (w <= 0 || h <= 0 || !texture.getData() || chain.getSize() < top)
        return failWith(why, "the texture (format 0x%04X) is shorter than its top level", format);
    if (isS3tc(format)) {
        // The S3TC decoder reads the same blocks under the linear format.
        if (linearTwin(format) == format) {
            if (!decodeTopLevel(texture, pixels)) return failWith(why, "cannot decode format 0x%04X", format);
        } else {
            // The copy holds just the top level under the linear format, so the caller's texture
            // is left as it is.
            dusk::CompressedTexture copy(w, h, 4, linearTwin(format), 1, int(top));
            if (!copy.getData()) return failWith(why, "no memory to decode format 0x%04X", format);
            std::memcpy(copy.getData(), texture.getData(), size_t(top));
            if (!decodeTopLevel(copy, pixels)) return failWith(why, "cannot decode format 0x%04X", format);
        }
        components = 4;
        if (format == GL_COMPRESSED_RGB_S3TC_DXT1_EXT) {
            // RGBA is closed up to RGB in place. Going forwards, the write position never passes
            // the read position; memmove is needed because the two overlap near the start, as for
            // pixel 1, which moves from bytes 4-6 to 3-5.
            for (size_t i = 0, n = size_t(w) * h; i < n; ++i) std::memmove(&pixels[i * 3], &pixels[i * 4], 3);
            pixels.resize(size_t(w) * h * 3);
            components = 3;
        }
        return true;
    }
    const Blocks kind = blocksOf(format);
    if (kind == Blocks::None) return failWith(why, "no software decoder for format 0x%04X", format);
    const bool bc4 = kind == Blocks::Bc4 || kind == Blocks::Bc4Signed;
    const bool bc5 = kind == Blocks::Bc5 || kind == Blocks::Bc5Signed;
    const bool isSigned = kind == Blocks::Bc4Signed || kind == Blocks::Bc5Signed;
    // BC5 has two channels but is given three components; its blue keeps the 0 that assign puts
    // there.
    components = bc4 ? 1 : bc5 ? 3 : 4;
    pixels.assign(size_t(w) * size_t(h) * size_t(components), 0);
    const size_t blockBytes = bc4 ? 8 : 16;
    const uint8_t* block = texture.getData();
    uint8_t texels[64];
    // Blocks are stored row by row, and a partly covered one is still stored whole: a 5 x 5
    // picture has four blocks, so block advances even where most texels fall outside.
    for (int by = 0; by < h; by += 4) {
        for (int bx = 0; bx < w; bx += 4, block += blockBytes) {
            const int stored = bc4 ? 1 : bc5 ? 2 : 4;
            if (bc4)
                decodeBc4Block(block, isSigned, texels);
            else if (bc5)
                decodeBc5Block(block, isSigned, texels);
            else
                decodeBc7Block(block, texels);
            // Blocks cover whole 4 x 4 squares; keep the texels inside the picture.
            for (int i = 0; i < 16; ++i) {
                const int x = bx + (i & 3), y = by + (i >> 2);
                if (x >= w || y >= h) continue;
                uint8_t* p = &pixels[(size_t(y) * w + x) * size_t(components)];
                for (int c = 0; c < stored; ++c) p[c] = texels[i * stored + c];
            }
        }
    }
    return true;
}

// The channels of a packed texel type, from the lowest bits up, as widths
// and the channel each field fills (0 red ... 3 alpha), for the pixel format
// it is sent with.
struct PackedLayout {
    int bytes = 0, fields = 0;
    int width[4] = {}, channel[4] = {};
};

bool packedLayoutOf(int texelType, int pixelFormat, PackedLayout& out) {
    // In the _REV types the first component sits in the lowest bits, so with GL_BGRA that field is
    // blue instead of red. The types without _REV hold blue lowest.
    const bool bgra = pixelFormat == GL_BGRA;
    switch (texelType) {
        case GL_UNSIGNED_SHORT_5_6_5: out = {2, 3, {5, 6, 5}, {2, 1, 0}}; return true;
        case GL_UNSIGNED_SHORT_4_4_4_4_REV: out = {2, 4, {4, 4, 4, 4}, {bgra ? 2 : 0, 1, bgra ? 0 : 2, 3}}; return true;
        case GL_UNSIGNED_SHORT_1_5_5_5_REV: out = {2, 4, {5, 5, 5, 1}, {bgra ? 2 : 0, 1, bgra ? 0 : 2, 3}}; return true;
        case GL_UNSIGNED_INT_2_10_10_10_REV:
            out = {4, 4, {10, 10, 10, 2}, {bgra ? 2 : 0, 1, bgra ? 0 : 2, 3}};
            return true;
        case GL_UNSIGNED_BYTE_3_3_2: out = {1, 3, {2, 3, 3}, {2, 1, 0}}; return true;
        default: return false;
    }
}

// Packed texels into 8-bit RGB or RGBA, each field widened to the nearest of
// v * 255 / max, as the driver widens them.
bool unpackTexels(const Texture& texture, const PackedLayout& layout, std::vector<uint8_t>& pixels, int& components) {
    const size_t texels = size_t(texture.getWidth()) * size_t(texture.getHeight());
    components = layout.fields;
    pixels.assign(texels * size_t(components), 0);
    const uint8_t* src = texture.getData();
    for (size_t i = 0; i < texels; ++i, src += layout.bytes) {
        uint32_t v = 0;
        // Bytes are joined lowest first, whatever the byte order of the machine.
        for (int k = 0; k < layout.bytes; ++k) v |= uint32_t(src[k]) << (8 * k);
        uint8_t* dest = &pixels[i * size_t(components)];
        for (int f = 0; f < layout.fields; ++f) {
            const uint32_t max = (1u << layout.width[f]) - 1;
            // Adding half of max rounds to the nearest: a 5-bit 16 gives (4080 + 15) / 31 = 132,
            // and the largest value of any width gives 255.
            dest[layout.channel[f]] = uint8_t(((v & max) * 255 + max / 2) / max);
            v >>= layout.width[f];
        }
    }
    return true;
}

}  // namespace

bool decodeForWriting(const Texture& texture, std::vector<uint8_t>& pixels, int& components, std::string& why) {
    // Level chains of the KTX loaders: their packed and swizzled texels, and
    // the block formats no decoder here reads.
    bool handled = false;
    // Once handled is set, the answer is final even when it is a failure; the paths below are only
    // for textures the chain decoder did not take.
    const bool decoded = decodeChainForWriting(texture, pixels, components, why, handled);
    if (handled) return decoded;
    if (texture.isCompressed()) return decodeCompressed(texture, pixels, components, why);
    const int w = texture.getWidth(), h = texture.getHeight(), n = texture.getNumComponents();
    const uint8_t* data = texture.getData();
    if (!data || w <= 0 || h <= 0)
        return failWith(why, "the texture (format 0x%04X) holds no pixels", texture.getFormat());
    PackedLayout packed;
    if (packedLayoutOf(texture.getTexelType(), texture.getFormat(), packed)) {
        // For packed texels the component count has to equal the bytes of one texel, since the
        // unpacking steps through the data by that size.
        if (packed.bytes != n)
            return failWith(why, "a texture of format 0x%04X does not hold whole packed texels", texture.getFormat());
        return unpackTexels(texture, packed, pixels, components);
    }
    const size_t texels = size_t(w) * size_t(h);
    // This has to come before the general copy, which would take two components for red and green.
    // Luminance is repeated into red, green and blue, and the second byte becomes alpha.
    if (texture.getFormat() == GL_LUMINANCE_ALPHA && n == 2) {
        components = 4;
        pixels.resize(texels * 4);
        for (size_t i = 0; i < texels; ++i) {
            pixels[4 * i] = pixels[4 * i + 1] = pixels[4 * i + 2] = data[2 * i];
            pixels[4 * i + 3] = data[2 * i + 1];
        }
        return true;
    }
    // Signed bytes are moved up by 128 and cut to 8 bits: -128 becomes 0, 0 becomes 128, and -1,
    // stored as 255, becomes 383 and then 127.
    const int shift = texture.getTexelType() == GL_BYTE ? 128 : 0;
    components = n == 2 ? 3 : n;
    if (components != 1 && components != 3 && components != 4)
        return failWith(why, "a texture of format 0x%04X has no image form", texture.getFormat());
    // Zero filling matters for two-component textures, whose third output component is never
    // written below.
    pixels.assign(texels * size_t(components), 0);
    for (size_t i = 0; i < texels; ++i) {
        const uint8_t* src = data + i * size_t(n);
        uint8_t* dest = &pixels[i * size_t(components)];
        for (int c = 0; c < n; ++c) dest[c] = uint8_t(src[c] + shift);
    }
    return true;
}

}  // namespace dusk
