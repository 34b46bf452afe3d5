#include "loaders/ExtendedBmpLoader.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "loaders/internal/BmpRead.h"
#include "loaders/internal/ExtendedReads.h"
#include "resources/DataBuffer.h"
#include "core/internal/Bytes.h"
#include "core/internal/FailureText.h"
#include "core/Limits.h"
#include "texture/Texture.h"

namespace dusk {

namespace {

constexpr int kFileHeaderSize = 14;
constexpr int kPlainInfoSize = 40;
constexpr uint32_t kCoreInfoSize = 12;
constexpr int kMasksOffset = kFileHeaderSize + kPlainInfoSize;  // bit fields follow (or end) the 40 bytes
constexpr uint16_t kSignature = 0x4D42;                         // "BM"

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
        return failWith(FailureKind::Damaged,
                        "BMP: the pixel data would start at %u, past the end of the %lld-byte file", h.offBits,
                        (long long)length);
    if (h.offBits + int64_t(height) * stride > length)
        return failWith(FailureKind::Damaged, "BMP: the data ends in row %lld of %d",
                        (long long)((length - h.offBits) / stride), height);
    return true;
}

Texture* newTexture(int width, int height, int components) {
    std::unique_ptr<Texture> texture(new (std::nothrow) Texture(width, height, components));
    if (!texture || !texture->getData())
        return failWith(FailureKind::OutOfMemory, "BMP: no memory for a %d x %d texture", width, height), nullptr;
    return texture.release();
}

// The k-th row stored in the file is texture row k, or height - 1 - k when
// the rows run top row first: row 0 is always the bottom of the picture.
uint8_t* textureRow(Texture& t, int k, bool topDown, int components) {
    const int y = topDown ? t.getHeight() - 1 - k : k;
    return t.getData() + size_t(y) * size_t(t.getWidth()) * size_t(components);
}

// How a file is read, once every check made before the decode has passed.
enum class Route {
    Plain,       // a 40-byte header: BmpLoader's reading
    PlainLater,  // a later header with the depth and compression of a 40-byte one: BmpLoader's reading of it
    OneBit,      // 1 bit a pixel through the palette
    BitFields,   // 16 or 32 bits a pixel through channel masks
    Core,        // the 12-byte header of OS/2 1.x: 1, 4 or 8 bits through 3-byte palette entries, or 24
};

struct Plan {
    Route route = Route::Plain;
    Headers h{};
    int width = 0;
    int height = 0;
    bool topDown = false;
    int components = 3;
    int64_t stride = 0;   // OneBit, BitFields: bytes of a stored row
    Channel channels[4];  // BitFields
};

// A file with a later header whose depth and compression the 40-byte header
// also has: BmpLoader's reading takes it by its header's first 40 bytes, once
// the pixel data is known to start past the header and inside the file.
bool planPlainLater(const DataBuffer& in, const Headers& h) {
    const int64_t length = in.getLength();
    const int64_t infoEnd = kFileHeaderSize + int64_t(h.infoSize);
    if (h.offBits < infoEnd)
        return failWith(FailureKind::Damaged, "BMP: the pixel data would start at %u, inside the %u-byte header",
                        h.offBits, h.infoSize);
    if (h.offBits > length)
        return failWith(FailureKind::Damaged,
                        "BMP: the pixel data would start at %u, past the end of the %lld-byte file", h.offBits,
                        (long long)length);
    return true;
}

// The channels of 16 or 32 bits a pixel through four masks (alpha's may be
// 0), the picture within the budget and its rows in the file.
bool planBitFields(const DataBuffer& in, const uint32_t masks[4], Plan& p) {
    for (int c = 0; c < 4; ++c)
        if (!p.channels[c].set(masks[c]))
            return failWith(FailureKind::Unsupported, "BMP: the %s mask 0x%08x is not one run of bits",
                            kChannelNames[c], masks[c]);
    for (int c = 0; c < 4; ++c)
        for (int d = c + 1; d < 4; ++d)
            if (masks[c] & masks[d])
                return failWith(FailureKind::Damaged, "BMP: the %s mask 0x%08x and the %s mask 0x%08x overlap",
                                kChannelNames[c], masks[c], kChannelNames[d], masks[d]);
    if ((masks[0] | masks[1] | masks[2]) == 0)
        return failWith(FailureKind::Damaged, "BMP: the bit fields give no colour");
    if (p.h.bits == 16 && ((masks[0] | masks[1] | masks[2] | masks[3]) >> 16) != 0)
        return failWith(FailureKind::Damaged, "BMP: a mask reaches past the 16 bits of a pixel");

    p.components = masks[3] ? 4 : 3;
    if (!imageWithinLimits(p.width, p.height, p.components))
        return failWith(imageOverLimitsKind(p.width, p.height), "BMP: %s",
                        describeImageOverLimits(p.width, p.height, p.components).c_str());
    p.stride = (int64_t(p.width) * (p.h.bits / 8) + 3) / 4 * 4;
    return rowsInFile(p.h, p.height, p.stride, in.getLength());
}

// The 12-byte header of OS/2 1.x (BITMAPCOREHEADER): 16-bit width and height
// (unsigned: its rows always run bottom row first), planes and depth, no
// compression; the palette follows with 3 bytes an entry (blue, green, red).
bool planCore(const DataBuffer& in, Plan& p) {
    const int64_t length = in.getLength();
    if (length < kFileHeaderSize + int64_t(kCoreInfoSize))
        return failWith(FailureKind::Damaged, "BMP: the file is %lld bytes, shorter than its 12-byte header",
                        (long long)length);
    const uint8_t* file = in.ptrAt(0);
    const uint8_t* info = file + kFileHeaderSize;
    Headers& h = p.h;
    h = Headers{readLe32(file + 10),
                kCoreInfoSize,
                readLe16(info + 4),
                readLe16(info + 6),
                readLe16(info + 8),
                readLe16(info + 10),
                kRgb,
                0};
    if (h.planes != 1) return failWith(FailureKind::Damaged, "BMP: %d planes (only 1 is read)", h.planes);
    if (h.bits != 1 && h.bits != 4 && h.bits != 8 && h.bits != 24)
        return failWith(FailureKind::Unsupported, "BMP: an OS/2 1.x bitmap of %d bits a pixel is not supported",
                        h.bits);
    if (h.width == 0 || h.height == 0)
        return failWith(FailureKind::Damaged, "BMP: a width of %d and a height of %d", h.width, h.height);
    if (h.offBits < kFileHeaderSize + kCoreInfoSize)
        return failWith(FailureKind::Damaged, "BMP: the pixel data would start at %u, inside the 12-byte header",
                        h.offBits);
    p.route = Route::Core;
    p.width = h.width;
    p.height = h.height;
    if (!imageWithinLimits(p.width, p.height, 3))
        return failWith(imageOverLimitsKind(p.width, p.height), "BMP: %s",
                        describeImageOverLimits(p.width, p.height, 3).c_str());
    p.stride = (int64_t(p.width) * h.bits + 31) / 32 * 4;
    return rowsInFile(h, p.height, p.stride, length);
}

// Every check the extended loader makes before it decodes, and the route of
// the decode; false, with the reason, when the file is refused. The routes
// through BmpLoader's reading are checked by that reading, not here.
bool planRead(const DataBuffer& in, Plan& p) {
    const int64_t length = in.getLength();
    if (length < kFileHeaderSize + 4)
        return failWith(FailureKind::Damaged, "BMP: the file is %lld bytes, shorter than its two headers",
                        (long long)length);
    const uint8_t* file = in.ptrAt(0);
    if (readLe16(file) != kSignature) return failWith(FailureKind::Damaged, "BMP: the file does not start with \"BM\"");
    const uint32_t infoSize = readLe32(file + kFileHeaderSize);
    if (infoSize == kCoreInfoSize) return planCore(in, p);
    if (infoSize == 16 || infoSize == 64)
        return failWith(FailureKind::Unsupported, "BMP: an OS/2 2.x bitmap (%u-byte header) is not supported",
                        infoSize);
    if (!isKnownInfoSize(infoSize))
        return failWith(FailureKind::Unsupported,
                        "BMP: a %u-byte header is none of the known sizes (40, 52, 56, 108, 124)", infoSize);
    if (length < kFileHeaderSize + int64_t(infoSize))
        return failWith(FailureKind::Damaged, "BMP: the file is %lld bytes, shorter than its %u-byte header",
                        (long long)length, infoSize);
    const Headers& h = p.h = readHeaders(file);

    if (h.compression == kJpeg)
        return failWith(FailureKind::Unsupported, "BMP: an embedded JPEG picture is not supported");
    if (h.compression == kPng)
        return failWith(FailureKind::Unsupported, "BMP: an embedded PNG picture is not supported");
    // The depths and compressions of the 40-byte header that are read as
    // BmpLoader reads them: 1 bit (the palette is used here) and 32 bits (the
    // fourth byte is not alpha here) are not among them.
    const bool plainReading = h.compression <= kRle4 && h.bits != 1 && h.bits != 16 && h.bits != 32;
    if (plainReading) {
        p.route = infoSize == kPlainInfoSize ? Route::Plain : Route::PlainLater;
        return p.route == Route::Plain || planPlainLater(in, h);
    }

    if (h.planes != 1) return failWith(FailureKind::Damaged, "BMP: %d planes (only 1 is read)", h.planes);
    if (h.compression > kAlphaBitFields)
        return failWith(FailureKind::Unsupported, "BMP: compression %u is not known", h.compression);
    const bool bitFields = h.compression == kBitFields || h.compression == kAlphaBitFields;
    if (bitFields && h.bits != 16 && h.bits != 32)
        return failWith(FailureKind::Unsupported, "BMP: bit fields with %d bits a pixel are not supported", h.bits);
    if (!bitFields && h.compression != kRgb)
        return failWith(FailureKind::Unsupported, "BMP: compression %u with %d bits a pixel is not supported",
                        h.compression, h.bits);

    if (h.width <= 0 || h.height == 0 || h.height == INT32_MIN)
        return failWith(FailureKind::Damaged, "BMP: a width of %d and a height of %d", h.width, h.height);
    p.topDown = h.height < 0;
    p.width = h.width;
    p.height = p.topDown ? -h.height : h.height;
    if (!imageWithinLimits(p.width, p.height, 3))
        return failWith(imageOverLimitsKind(p.width, p.height), "BMP: %s",
                        describeImageOverLimits(p.width, p.height, 3).c_str());

    if (h.bits == 1) {
        p.route = Route::OneBit;
        p.stride = (int64_t(p.width) + 31) / 32 * 4;
        return rowsInFile(h, p.height, p.stride, length);
    }

    // Without bit fields a 16-bit pixel is 5-5-5 and a 32-bit one blue,
    // green, red and a reserved byte. With them the three colour masks
    // follow the 40 bytes (inside the later headers, which place them
    // there too); an alpha mask comes next in the 56-byte and later headers,
    // and always with BI_ALPHABITFIELDS.
    p.route = Route::BitFields;
    uint32_t masks[4] = {};
    if (!bitFields) {
        if (h.bits == 16)
            masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
        else
            masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
    } else {
        const int count = (h.compression == kAlphaBitFields || infoSize >= 56) ? 4 : 3;
        if (length < kMasksOffset + 4 * count)
            return failWith(FailureKind::Damaged, "BMP: the file ends inside its bit-field masks");
        for (int c = 0; c < count; ++c) masks[c] = readLe32(file + kMasksOffset + 4 * c);
    }
    return planBitFields(in, masks, p);
}

// 1 bit a pixel, most significant bit first, each bit an index into the
// two-colour palette.
Texture* load1Bit(DataBuffer& in, const Plan& p) {
    const Headers& h = p.h;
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

    Texture* texture = newTexture(p.width, p.height, 3);
    if (!texture) return nullptr;
    for (int k = 0; k < p.height; ++k) {
        const uint8_t* src = file + h.offBits + int64_t(k) * p.stride;
        uint8_t* dest = textureRow(*texture, k, p.topDown, 3);
        for (int x = 0; x < p.width; ++x, dest += 3) std::memcpy(dest, colours[(src[x >> 3] >> (7 - (x & 7))) & 1], 3);
    }
    in.seekTo(int(h.offBits + int64_t(p.height) * p.stride));
    return texture;
}

// An OS/2 1.x picture: palette indices of 1, 4 or 8 bits (the leftmost pixel
// in the high bits of a byte), or blue, green and red bytes. The palette holds
// the entries that fit between the header and the pixels, 1 << bits at most;
// an index past them is black.
Texture* loadCore(DataBuffer& in, const Plan& p) {
    const Headers& h = p.h;
    const uint8_t* file = in.ptrAt(0);
    uint8_t colours[256][3] = {};
    if (h.bits <= 8) {
        const int64_t paletteAt = kFileHeaderSize + kCoreInfoSize;
        int64_t entries = (int64_t(h.offBits) - paletteAt) / 3;
        if (entries > (int64_t(1) << h.bits)) entries = int64_t(1) << h.bits;
        for (int64_t i = 0; i < entries; ++i) {
            const uint8_t* e = file + paletteAt + 3 * i;
            colours[i][0] = e[2], colours[i][1] = e[1], colours[i][2] = e[0];
        }
    }
    Texture* texture = newTexture(p.width, p.height, 3);
    if (!texture) return nullptr;
    const int bits = h.bits, perByte = bits <= 8 ? 8 / bits : 0, mask = (1 << (bits <= 8 ? bits : 8)) - 1;
    for (int k = 0; k < p.height; ++k) {
        const uint8_t* src = file + h.offBits + int64_t(k) * p.stride;
        uint8_t* dest = textureRow(*texture, k, false, 3);
        if (bits == 24) {
            for (int x = 0; x < p.width; ++x, src += 3, dest += 3) dest[0] = src[2], dest[1] = src[1], dest[2] = src[0];
            continue;
        }
        for (int x = 0; x < p.width; ++x, dest += 3) {
            const int slot = x % perByte;
            const int index = (src[x / perByte] >> (8 - bits * (slot + 1))) & mask;
            std::memcpy(dest, colours[index], 3);
        }
    }
    in.seekTo(int(h.offBits + int64_t(p.height) * p.stride));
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

// 16 or 32 bits a pixel through the plan's channels.
Texture* loadBitFields(DataBuffer& in, const Plan& p) {
    const Headers& h = p.h;
    const int components = p.components;
    // Masks that are whole bytes of the pixel (BGRA, RGBA, BGRX, ...) name
    // the byte each channel is copied from.
    int byteOf[4] = {};
    bool wholeBytes = true;
    for (int c = 0; c < components; ++c) {
        const Channel& ch = p.channels[c];
        wholeBytes = wholeBytes && ch.mask == (0xFFu << ch.shift) && ch.shift % 8 == 0;
        byteOf[c] = ch.shift / 8;
    }

    Texture* texture = newTexture(p.width, p.height, components);
    if (!texture) return nullptr;
    using RowFunction = void (*)(const uint8_t*, uint8_t*, int, const Channel*, const int*);
    const RowFunction convertRow = h.bits == 16 ? (components == 3 ? bitFieldRow<2, 3> : bitFieldRow<2, 4>)
                                                : (components == 3 ? bitFieldRow<4, 3> : bitFieldRow<4, 4>);
    const uint8_t* file = in.ptrAt(0);
    for (int k = 0; k < p.height; ++k)
        convertRow(file + h.offBits + int64_t(k) * p.stride, textureRow(*texture, k, p.topDown, components), p.width,
                   p.channels, wholeBytes ? byteOf : nullptr);
    in.seekTo(int(h.offBits + int64_t(p.height) * p.stride));
    return texture;
}

}  // namespace

Texture* ExtendedBmpLoader::load(DataBuffer& in) {
    Plan p;
    if (!planRead(in, p)) return nullptr;
    switch (p.route) {
        case Route::Plain: return loadBmp(in, false);
        case Route::PlainLater: return loadBmp(in, true);
        case Route::OneBit: return load1Bit(in, p);
        case Route::BitFields: return loadBitFields(in, p);
        case Route::Core: return loadCore(in, p);
    }
    return nullptr;
}

bool extendedBmpReads(DataBuffer& in) {
    Plan p;
    if (!planRead(in, p)) return false;
    if (p.route == Route::Plain || p.route == Route::PlainLater) return bmpReads(in, p.route == Route::PlainLater);
    return true;
}

}  // namespace dusk
