#include "loaders/ExtendedBmpLoader.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "loaders/BmpLoader.h"
#include "loaders/internal/BmpRead.h"
#include "resources/DataBuffer.h"
#include "resources/internal/Bytes.h"
#include "resources/internal/FailureText.h"
#include "resources/Limits.h"
#include "texture/Texture.h"

namespace dusk {

namespace {

constexpr int kFileHeaderSize = 14;
constexpr int kPlainInfoSize = 40;
constexpr int kMasksOffset = kFileHeaderSize + kPlainInfoSize;  // bit fields follow (or end) the 40 bytes
constexpr uint16_t kSignature = 0x4D42;                          // "BM"

enum Compression : uint32_t {
    kRgb = 0,
    kRle8 = 1,
    kRle4 = 2,
    kBitFields = 3,
    kJpeg = 4,
    kPng = 5,
    kAlphaBitFields = 6,
};

bool isKnownInfoSize(uint32_t size) { return size == 40 || size == 52 || size == 56 || size == 108 || size == 124; }

// What the two headers say, read from a buffer that holds both.
struct Headers {
    uint32_t offBits;
    uint32_t infoSize;
    int32_t width;
    int32_t height;  // negative: rows stored top row first
    int planes;
    int bits;
    uint32_t compression;
    uint32_t coloursUsed;
};

Headers readHeaders(const uint8_t* file) {
    const uint8_t* info = file + kFileHeaderSize;
    return {readLe32(file + 10), readLe32(info),      int32_t(readLe32(info + 4)), int32_t(readLe32(info + 8)),
            readLe16(info + 12), readLe16(info + 14), readLe32(info + 16),         readLe32(info + 32)};
}

// A bit-field channel: the value under mask, shifted down and widened from
// its width to 8 bits as v * 255 / max.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    uint64_t max = 0;
    uint8_t table[256] = {};  // the widened values, for channels of 8 bits or fewer

    // False when the mask's bits are not one run.
    bool set(uint32_t m) {
        mask = m;
        if (m == 0) return true;
        while (!((m >> shift) & 1)) ++shift;
        const uint64_t run = uint64_t(m) >> shift;
        if ((run & (run + 1)) != 0) return false;
        max = run;
        if (max <= 255)
            for (uint64_t v = 0; v <= max; ++v) table[v] = uint8_t(v * 255 / max);
        return true;
    }
    uint8_t of(uint32_t pixel) const {
        if (mask == 0) return 0;
        const uint64_t v = (pixel & mask) >> shift;
        return max <= 255 ? table[v] : uint8_t(v * 255 / max);
    }
};

const char* const kChannelNames[4] = {"red", "green", "blue", "alpha"};

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// Uncompressed rows have a fixed size: a file too short for all of them is
// turned away before the texture is made.
bool rowsInFile(const Headers& h, int height, int64_t stride, int64_t length) {
    if (h.offBits > length)
        return failBecause("BMP: the pixel data would start at %u, past the end of the %lld-byte file", h.offBits,
                           (long long)length);
    if (h.offBits + int64_t(height) * stride > length)
        return failBecause("BMP: the data ends in row %lld of %d", (long long)((length - h.offBits) / stride), height);
    return true;
}

Texture* newTexture(int width, int height, int components) {
    std::unique_ptr<Texture> texture(new (std::nothrow) Texture(width, height, components));
    if (!texture || !texture->getData())
        return failBecause("BMP: no memory for a %d x %d texture", width, height), nullptr;
    return texture.release();
}

// The k-th row stored in the file is texture row k, or height - 1 - k when
// the rows run top row first: row 0 is always the bottom of the picture.
uint8_t* textureRow(Texture& t, int k, bool topDown, int components) {
    const int y = topDown ? t.getHeight() - 1 - k : k;
    return t.getData() + size_t(y) * size_t(t.getWidth()) * size_t(components);
}

// A file with a later header whose depth and compression the 40-byte header
// also has: BmpLoader's reading takes it by its header's first 40 bytes.
Texture* loadWithPlainRules(DataBuffer& in, const Headers& h) {
    const int64_t length = in.getLength();
    const int64_t infoEnd = kFileHeaderSize + int64_t(h.infoSize);
    if (h.offBits < infoEnd)
        return failBecause("BMP: the pixel data would start at %u, inside the %u-byte header", h.offBits, h.infoSize),
               nullptr;
    if (h.offBits > length)
        return failBecause("BMP: the pixel data would start at %u, past the end of the %lld-byte file", h.offBits,
                           (long long)length),
               nullptr;
    return loadBmp(in, true);
}

// 1 bit a pixel, most significant bit first, each bit an index into the
// two-colour palette.
Texture* load1Bit(DataBuffer& in, const Headers& h, int width, int height, bool topDown) {
    const int64_t length = in.getLength();
    const int64_t stride = (int64_t(width) + 31) / 32 * 4;
    if (!rowsInFile(h, height, stride, length)) return nullptr;

    // The palette follows the info header; it holds biClrUsed entries (two
    // when that is 0) and ends where the pixels start. Entries that are not
    // there are black.
    uint8_t colours[2][3] = {};
    const int64_t paletteAt = kFileHeaderSize + int64_t(h.infoSize);
    int64_t entries = (h.coloursUsed == 0 || h.coloursUsed > 2) ? 2 : h.coloursUsed;
    const int64_t room = (int64_t(h.offBits) - paletteAt) / 4;
    if (entries > room) entries = room > 0 ? room : 0;
    const uint8_t* file = in.ptrAt(0);
    for (int64_t i = 0; i < entries; ++i) {
        const uint8_t* e = file + paletteAt + 4 * i;
        colours[i][0] = e[2], colours[i][1] = e[1], colours[i][2] = e[0];
    }

    Texture* texture = newTexture(width, height, 3);
    if (!texture) return nullptr;
    for (int k = 0; k < height; ++k) {
        const uint8_t* src = file + h.offBits + int64_t(k) * stride;
        uint8_t* dest = textureRow(*texture, k, topDown, 3);
        for (int x = 0; x < width; ++x, dest += 3) std::memcpy(dest, colours[(src[x >> 3] >> (7 - (x & 7))) & 1], 3);
    }
    in.seekTo(int(h.offBits + int64_t(height) * stride));
    return texture;
}

// One row of width bit-field pixels of kBytes bytes into texels of
// kComponents; with byteOf, each channel is the pixel's byte byteOf[c].
template <int kBytes, int kComponents>
void bitFieldRow(const uint8_t* src, uint8_t* dest, int width, const Channel* channels, const int* byteOf) {
    if (byteOf) {
        // Held in locals, the texel stores cannot alias them.
        const int r = byteOf[0], g = byteOf[1], b = byteOf[2], a = kComponents == 4 ? byteOf[3] : 0;
        for (int x = 0; x < width; ++x, src += kBytes, dest += kComponents) {
            dest[0] = src[r], dest[1] = src[g], dest[2] = src[b];
            if (kComponents == 4) dest[3] = src[a];
        }
        return;
    }
    for (int x = 0; x < width; ++x, src += kBytes, dest += kComponents) {
        const uint32_t pixel = kBytes == 2 ? readLe16(src) : readLe32(src);
        dest[0] = channels[0].of(pixel), dest[1] = channels[1].of(pixel), dest[2] = channels[2].of(pixel);
        if (kComponents == 4) dest[3] = channels[3].of(pixel);
    }
}

// 16 or 32 bits a pixel through four channel masks (alpha's may be 0).
Texture* loadBitFields(DataBuffer& in, const Headers& h, const uint32_t masks[4], int width, int height,
                       bool topDown) {
    Channel channels[4];
    for (int c = 0; c < 4; ++c)
        if (!channels[c].set(masks[c]))
            return failBecause("BMP: the %s mask 0x%08x is not one run of bits", kChannelNames[c], masks[c]), nullptr;
    for (int c = 0; c < 4; ++c)
        for (int d = c + 1; d < 4; ++d)
            if (masks[c] & masks[d])
                return failBecause("BMP: the %s mask 0x%08x and the %s mask 0x%08x overlap", kChannelNames[c],
                                   masks[c], kChannelNames[d], masks[d]),
                       nullptr;
    if ((masks[0] | masks[1] | masks[2]) == 0) return failBecause("BMP: the bit fields give no colour"), nullptr;
    if (h.bits == 16 && ((masks[0] | masks[1] | masks[2] | masks[3]) >> 16) != 0)
        return failBecause("BMP: a mask reaches past the 16 bits of a pixel"), nullptr;

    const int components = masks[3] ? 4 : 3;
    if (!imageWithinLimits(width, height, components))
        return failBecause("BMP: %s", describeImageOverLimits(width, height, components).c_str()), nullptr;
    const int bytesPerPixel = h.bits / 8;
    const int64_t stride = (int64_t(width) * bytesPerPixel + 3) / 4 * 4;
    if (!rowsInFile(h, height, stride, in.getLength())) return nullptr;

    // Masks that are whole bytes of the pixel (BGRA, RGBA, BGRX, ...) name
    // the byte each channel is copied from.
    int byteOf[4] = {};
    bool wholeBytes = true;
    for (int c = 0; c < components; ++c) {
        const Channel& ch = channels[c];
        wholeBytes = wholeBytes && ch.mask == (0xFFu << ch.shift) && ch.shift % 8 == 0;
        byteOf[c] = ch.shift / 8;
    }

    Texture* texture = newTexture(width, height, components);
    if (!texture) return nullptr;
    using RowFunction = void (*)(const uint8_t*, uint8_t*, int, const Channel*, const int*);
    const RowFunction convertRow = bytesPerPixel == 2 ? (components == 3 ? bitFieldRow<2, 3> : bitFieldRow<2, 4>)
                                                      : (components == 3 ? bitFieldRow<4, 3> : bitFieldRow<4, 4>);
    const uint8_t* file = in.ptrAt(0);
    for (int k = 0; k < height; ++k)
        convertRow(file + h.offBits + int64_t(k) * stride, textureRow(*texture, k, topDown, components), width,
                   channels, wholeBytes ? byteOf : nullptr);
    in.seekTo(int(h.offBits + int64_t(height) * stride));
    return texture;
}

}  // namespace

Texture* ExtendedBmpLoader::load(DataBuffer& in) {
    const int64_t length = in.getLength();
    if (length < kFileHeaderSize + 4)
        return failBecause("BMP: the file is %lld bytes, shorter than its two headers", (long long)length), nullptr;
    const uint8_t* file = in.ptrAt(0);
    if (readLe16(file) != kSignature) return failBecause("BMP: the file does not start with \"BM\""), nullptr;
    const uint32_t infoSize = readLe32(file + kFileHeaderSize);
    if (infoSize == 12) return failBecause("BMP: an OS/2 1.x bitmap (12-byte header) is not supported"), nullptr;
    if (infoSize == 16 || infoSize == 64)
        return failBecause("BMP: an OS/2 2.x bitmap (%u-byte header) is not supported", infoSize), nullptr;
    if (!isKnownInfoSize(infoSize))
        return failBecause("BMP: a %u-byte header is none of the known sizes (40, 52, 56, 108, 124)", infoSize),
               nullptr;
    if (length < kFileHeaderSize + int64_t(infoSize))
        return failBecause("BMP: the file is %lld bytes, shorter than its %u-byte header", (long long)length,
                           infoSize),
               nullptr;
    const Headers h = readHeaders(file);

    if (h.compression == kJpeg) return failBecause("BMP: an embedded JPEG picture is not supported"), nullptr;
    if (h.compression == kPng) return failBecause("BMP: an embedded PNG picture is not supported"), nullptr;
    // The depths and compressions of the 40-byte header that are read as
    // BmpLoader reads them: 1 bit (the palette is used here) and 32 bits (the
    // fourth byte is not alpha here) are not among them.
    const bool plainReading = h.compression <= kRle4 && h.bits != 1 && h.bits != 16 && h.bits != 32;
    if (plainReading)
        return infoSize == kPlainInfoSize ? BmpLoader().load(in) : loadWithPlainRules(in, h);

    if (h.planes != 1) return failBecause("BMP: %d planes (only 1 is read)", h.planes), nullptr;
    if (h.compression > kAlphaBitFields) return failBecause("BMP: compression %u is not known", h.compression), nullptr;
    const bool bitFields = h.compression == kBitFields || h.compression == kAlphaBitFields;
    if (bitFields && h.bits != 16 && h.bits != 32)
        return failBecause("BMP: bit fields with %d bits a pixel are not supported", h.bits), nullptr;
    if (!bitFields && h.compression != kRgb)
        return failBecause("BMP: compression %u with %d bits a pixel is not supported", h.compression, h.bits),
               nullptr;

    if (h.width <= 0 || h.height == 0 || h.height == INT32_MIN)
        return failBecause("BMP: a width of %d and a height of %d", h.width, h.height), nullptr;
    const bool topDown = h.height < 0;
    const int width = h.width;
    const int height = topDown ? -h.height : h.height;
    if (!imageWithinLimits(width, height, 3))
        return failBecause("BMP: %s", describeImageOverLimits(width, height, 3).c_str()), nullptr;

    if (h.bits == 1) return load1Bit(in, h, width, height, topDown);

    // Without bit fields a 16-bit pixel is 5-5-5 and a 32-bit one blue,
    // green, red and a reserved byte. With them the three colour masks
    // follow the 40 bytes (inside the later headers, which place them
    // there too); an alpha mask comes next in the 56-byte and later headers,
    // and always with BI_ALPHABITFIELDS.
    uint32_t masks[4] = {};
    if (!bitFields) {
        if (h.bits == 16)
            masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
        else
            masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
    } else {
        const int count = (h.compression == kAlphaBitFields || infoSize >= 56) ? 4 : 3;
        if (length < kMasksOffset + 4 * count)
            return failBecause("BMP: the file ends inside its bit-field masks"), nullptr;
        for (int c = 0; c < count; ++c) masks[c] = readLe32(file + kMasksOffset + 4 * c);
    }
    return loadBitFields(in, h, masks, width, height, topDown);
}

}  // namespace dusk
