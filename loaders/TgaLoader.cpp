#include "loaders/TgaLoader.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "loaders/internal/ExtendedReads.h"
#include "loaders/internal/PixelRows.h"
#include "loaders/internal/PixelRowsVector.h"
#include "resources/DataBuffer.h"
#include "core/internal/Bytes.h"
#include "core/internal/FailureText.h"
#include "core/Limits.h"
#include "texture/Texture.h"

namespace dusk {

namespace {

constexpr int kHeaderSize = 18;
constexpr int kTopFirst = 0x20;  // image descriptor: rows stored top row first

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

bool isColourMapped(int type) { return type == 1 || type == 9; }
bool isGrey(int type) { return type == 3 || type == 11; }
bool isRunLength(int type) { return type >= 9; }

// A 5-5-5 value (bit 15 ignored), each channel widened to 8 bits.
uint32_t from555(unsigned v) {
    auto widen = [](unsigned c) { return (c & 31) * 255 / 31; };
    return makeRgba(widen(v >> 10), widen(v >> 5), widen(v), 255);
}

uint32_t paletteEntry(const uint8_t* p, int entryBits) {
    switch (entryBits) {
        case 15:
        case 16: return from555(readLe16(p));
        case 24: return makeRgba(p[2], p[1], p[0], 255);
        default: return makeRgba(p[2], p[1], p[0], p[3]);
    }
}

struct Decode {
    DataBuffer& in;
    Texture& texture;
    const uint32_t* palette;
    uint32_t* row;
    int width;
    int height;
    int bytesPerPixel;
    bool greyAlpha;  // 16-bit grey images: a grey byte, then an alpha byte
    bool topFirst;

    void clearRow() { std::memset(row, 0, size_t(width) * sizeof(uint32_t)); }
    void store(int k) { texture.storeRow(topFirst ? height - 1 - k : k, row); }

    bool readPixel(uint32_t& out) {
        int b[4] = {0, 0, 0, 255};
        for (int i = 0; i < bytesPerPixel; ++i)
            if ((b[i] = in.getByte()) < 0) return false;
        switch (bytesPerPixel) {
            case 1: out = palette[b[0]]; break;
            case 2:
                out = greyAlpha ? makeRgba(uint32_t(b[0]), uint32_t(b[0]), uint32_t(b[0]), uint32_t(b[1]))
                                : from555(unsigned(b[0] | (b[1] << 8)));
                break;
            default: out = makeRgba(uint32_t(b[2]), uint32_t(b[1]), uint32_t(b[0]), uint32_t(b[3])); break;
        }
        return true;
    }
};

bool decodePlain(Decode& d) {
    for (int k = 0; k < d.height; ++k) {
        d.clearRow();
        for (int x = 0; x < d.width; ++x)
            if (!d.readPixel(d.row[x])) return false;
        d.store(k);
    }
    return true;
}

// True-colour pixels (3 or 4 bytes: blue, green, red, alpha) go from the
// buffer straight into their texture rows, whose texels have as many bytes:
// the texture ends up as a row buffer stored row by row would leave it.
// Rows are written whole before the next begins, so no clearing is needed.
uint8_t* textureRow(Decode& d, int k) {
    const int y = d.topFirst ? d.height - 1 - k : k;
    return d.texture.getData() + size_t(y) * size_t(d.width) * size_t(d.bytesPerPixel);
}

void convertPixels(const uint8_t* src, uint8_t* dest, size_t count, int bytesPerPixel) {
    if (bytesPerPixel == 3)
        convertBgrRow(src, dest, count);
    else
        convertBgraRow(src, dest, count);
}

int remainingBytes(const DataBuffer& in) { return in.getLength() - in.getPosition(); }

// Plain rows: the caller has made sure that all of them are in the buffer.
bool decodePlainTrueColour(Decode& d) {
    const int rowBytes = d.width * d.bytesPerPixel;
    for (int k = 0; k < d.height; ++k) {
        convertPixels(d.in.currentPtr(), textureRow(d, k), size_t(d.width), d.bytesPerPixel);
        d.in.seekBy(rowBytes);
    }
    return true;
}

// The packets are read from the buffer's bytes in place; the read position
// ends where the decode stopped, as if each byte had been fetched in turn.
// Made for each pixel size, so that a texel is copied by one move.
template <int bpp>
bool decodeRunLengthTrueColourOf(Decode& d) {
    const uint8_t* const start = d.in.currentPtr();
    const uint8_t* const end = start + remainingBytes(d.in);
    const uint8_t* p = start;
    int k = 0, x = 0;
    uint8_t* dest = textureRow(d, 0);
    auto finish = [&](bool ok) {
        d.in.seekBy(int(p - start));
        return ok;
    };
    // Moves past n texels of the current row; false once the last row is full.
    auto advance = [&](int n) {
        x += n;
        if (x < d.width) return true;
        if (++k == d.height) return false;
        x = 0;
        dest = textureRow(d, k);
        return true;
    };
    for (;;) {
        if (bpp == 4) {
            // Packets that lie whole in the row and in the input take the
            // fast path; the one at a row's end, or near the input's end,
            // is taken below with every check.
            const size_t done = expandBgraPackets(&p, end, dest + size_t(x) * 4, size_t(d.width - x));
            if (!advance(int(done))) return finish(true);
        }
        if (p == end) return finish(false);
        const int header = *p++;
        int count = (header & 0x7F) + 1;
        if (header & 0x80) {
            if (end - p < bpp) return finish(false);
            uint8_t texel[4];
            if (bpp == 3)
                bgrToRgb(p, texel, 1);
            else
                bgraToRgba(p, texel, 1);
            p += bpp;
            while (count > 0) {
                const int n = count < d.width - x ? count : d.width - x;
                uint8_t* out = dest + size_t(x) * bpp;
                if (bpp == 4 && n <= 4 && x + 4 <= d.width) {
                    // Most runs of a photograph are this short: four texels in
                    // two moves, whatever the length. Those past the run lie
                    // in the same row, and the packets after it write them.
                    uint32_t one;
                    std::memcpy(&one, texel, 4);
                    const uint64_t two = uint64_t(one) | (uint64_t(one) << 32);
                    std::memcpy(out, &two, 8);
                    std::memcpy(out + 8, &two, 8);
                } else {
                    for (int i = 0; i < n; ++i, out += bpp) std::memcpy(out, texel, size_t(bpp));
                }
                count -= n;
                if (!advance(n)) return finish(true);  // what is left of the packet is ignored
            }
        } else {
            while (count > 0) {
                const int n = count < d.width - x ? count : d.width - x;
                if (end - p < int64_t(n) * bpp) return finish(false);
                convertPixels(p, dest + size_t(x) * bpp, size_t(n), bpp);
                p += size_t(n) * bpp;
                count -= n;
                if (!advance(n)) return finish(true);
            }
        }
    }
}

bool decodeRunLengthTrueColour(Decode& d) {
    return d.bytesPerPixel == 3 ? decodeRunLengthTrueColourOf<3>(d) : decodeRunLengthTrueColourOf<4>(d);
}

// Packets may run across row ends; pixels left in a packet after the last
// row are ignored.
bool decodeRunLength(Decode& d) {
    int k = 0, x = 0;
    d.clearRow();
    for (;;) {
        const int header = d.in.getByte();
        if (header < 0) return false;
        const int count = (header & 0x7F) + 1;
        const bool repeated = (header & 0x80) != 0;
        uint32_t pixel = 0;
        if (repeated && !d.readPixel(pixel)) return false;
        for (int i = 0; i < count; ++i) {
            if (!repeated && !d.readPixel(pixel)) return false;
            d.row[x++] = pixel;
            if (x == d.width) {
                d.store(k++);
                if (k == d.height) return true;
                d.clearRow();
                x = 0;
            }
        }
    }
}

// What the 18-byte header says, checked.
struct TgaHeader {
    int idLength = 0;
    int mapType = 0;
    int type = 0;
    int mapLength = 0;
    int entryBits = 0;
    int width = 0;
    int height = 0;
    int depth = 0;
    int descriptor = 0;
    bool mapped = false;
    bool greyAlpha = false;
    int components = 3;
};

// Reads and checks the header at the read position. False, with the reason,
// for a type or depth not read, an empty picture, a colour map not read or
// sides beyond the budget.
bool readHeader(DataBuffer& in, TgaHeader& t) {
    if (in.getLength() - in.getPosition() < kHeaderSize)
        return failWith(FailureKind::Damaged, "TGA: the file is shorter than the %d-byte header", int(kHeaderSize));
    const uint8_t* h = in.currentPtr();
    t.idLength = h[0];
    t.mapType = h[1];
    t.type = h[2];
    t.mapLength = readLe16(h + 5);
    t.entryBits = h[7];
    t.width = readLe16(h + 12);
    t.height = readLe16(h + 14);
    t.depth = h[16];
    t.descriptor = h[17];

    const int type = t.type, depth = t.depth, entryBits = t.entryBits;
    if (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11)
        return failWith(FailureKind::Unsupported, "TGA: image type %d is not supported", type);
    if (depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32)
        return failWith(FailureKind::Unsupported, "TGA: %d bits a pixel are not supported", depth);
    if (t.width == 0 || t.height == 0)
        return failWith(imageOverLimitsKind(t.width, t.height), "TGA: %s",
                        describeImageOverLimits(t.width, t.height, 1).c_str());
    t.mapped = isColourMapped(type);
    // Colour-mapped pixels are 8-bit indices into a map of 15, 16, 24 or 32-bit entries.
    if (t.mapped && (depth != 8 || (entryBits != 15 && entryBits != 16 && entryBits != 24 && entryBits != 32)))
        return failWith(FailureKind::Unsupported,
                        "TGA: colour-mapped pixels of %d bits with %d-bit map entries are not supported", depth,
                        entryBits);
    t.greyAlpha = isGrey(type) && depth == 16;
    t.components = (depth == 32 || t.greyAlpha || (t.mapped && entryBits == 32)) ? 4 : 3;
    if (!imageWithinLimits(t.width, t.height, t.components))
        return failWith(imageOverLimitsKind(t.width, t.height), "TGA: %s",
                        describeImageOverLimits(t.width, t.height, t.components).c_str());
    return true;
}

// Reads the colour map of a colour-mapped image into palette (indices past
// the entries stored, or past 256, read zero), or makes the grey ramp of an
// 8-bit grey one, and moves offset past the image ID and any map. False,
// with the reason, when the map ends past the file.
bool readColourMap(DataBuffer& in, const TgaHeader& t, uint32_t (&palette)[256], int64_t& offset) {
    offset = kHeaderSize + t.idLength;
    const int64_t mapBytes = int64_t(t.mapLength) * ((t.entryBits + 7) / 8);
    if (t.mapped) {
        if (offset + mapBytes > in.getLength())
            return failWith(FailureKind::Damaged, "TGA: the colour map ends past the file");
        const int entryBytes = (t.entryBits + 7) / 8;
        const int stored = t.mapLength < 256 ? t.mapLength : 256;
        for (int i = 0; i < stored; ++i) palette[i] = paletteEntry(in.ptrAt(int(offset) + i * entryBytes), t.entryBits);
        offset += mapBytes;
    } else {
        // A map carried by an image that does not use it is passed over.
        if (t.mapType == 1) offset += mapBytes;
        if (t.depth == 8)
            for (uint32_t g = 0; g < 256; ++g) palette[g] = makeRgba(g, g, g, g);
    }
    return true;
}

// The least pixel data the image can have: a file shorter than that is
// turned away before the texture is made.
bool checkPixelData(const DataBuffer& in, const TgaHeader& t, int64_t offset) {
    const int bytesPerPixel = (t.depth + 7) / 8;
    const int64_t pixels = int64_t(t.width) * t.height;
    const int64_t leastData = isRunLength(t.type) ? (pixels + 127) / 128 * (1 + bytesPerPixel) : pixels * bytesPerPixel;
    if (offset + leastData > in.getLength())
        return failWith(FailureKind::Damaged, "TGA: %lld bytes of pixel data, fewer than a %d x %d picture needs",
                        (long long)(in.getLength() - offset), t.width, t.height);
    return true;
}

// Decodes the rows in the way the header chose.
bool decodeRows(Decode& d, const TgaHeader& t) {
    if (d.bytesPerPixel >= 3) return isRunLength(t.type) ? decodeRunLengthTrueColour(d) : decodePlainTrueColour(d);
    return isRunLength(t.type) ? decodeRunLength(d) : decodePlain(d);
}

// The decode behind TgaLoader::load.
Texture* loadTga(DataBuffer& in) {
    TgaHeader t;
    if (!readHeader(in, t)) return nullptr;
    uint32_t palette[256] = {};
    int64_t offset = 0;
    if (!readColourMap(in, t, palette, offset) || !checkPixelData(in, t, offset)) return nullptr;

    std::unique_ptr<Texture> texture(new (std::nothrow) Texture(t.width, t.height, t.components));
    if (!texture || !texture->getData())
        return failWith(FailureKind::OutOfMemory, "TGA: no memory for a %d x %d texture", t.width, t.height), nullptr;
    std::unique_ptr<uint32_t, FreeDeleter> row(static_cast<uint32_t*>(std::calloc(size_t(t.width), sizeof(uint32_t))));
    if (!row) return failWith(FailureKind::OutOfMemory, "TGA: no memory for a row"), nullptr;

    in.seekTo(int(offset));
    const int bytesPerPixel = (t.depth + 7) / 8;
    Decode d{in,
             *texture,
             palette,
             row.get(),
             t.width,
             t.height,
             bytesPerPixel,
             t.greyAlpha,
             (t.descriptor & kTopFirst) != 0};
    if (!decodeRows(d, t))
        return failWith(FailureKind::Damaged, "TGA: the pixel data ends before the picture is complete"), nullptr;
    return texture.release();
}

}  // namespace

Texture* TgaLoader::load(DataBuffer& in) {
    Texture* texture = loadTga(in);
    if (!texture) hintExtendedLoaders(in, extendedTgaReads);
    return texture;
}

bool tgaReads(DataBuffer& in) {
    TgaHeader t;
    uint32_t palette[256];
    int64_t offset = 0;
    return readHeader(in, t) && readColourMap(in, t, palette, offset) && checkPixelData(in, t, offset);
}

}  // namespace dusk
