#include "loaders/BmpLoader.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "loaders/internal/BmpRead.h"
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

constexpr int kFileHeaderSize = 14;
constexpr int kInfoHeaderSize = 40;
constexpr int kPaletteOffset = kFileHeaderSize + kInfoHeaderSize;
constexpr uint16_t kSignature = 0x4D42;  // "BM"

enum Compression { kUncompressed = 0, kRle8 = 1, kRle4 = 2 };

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// Bytes of one stored row before its padding to a multiple of 4.
int64_t rowBytes(int bits, int width) { return (int64_t(width) * bits + 7) / 8; }
int64_t paddedRowBytes(int bits, int width) { return (rowBytes(bits, width) + 3) / 4 * 4; }

// The state of one decode: the image being filled and its reused row buffer.
struct Decode {
    DataBuffer& in;
    Texture& texture;
    const uint32_t* palette;
    uint32_t* row;
    int width;
    int height;
    bool topDown;

    int written = 0;  // columns below this may be non-zero (run-length rows)

    void clearRow() { std::memset(row, 0, size_t(width) * sizeof(uint32_t)); }
    // Ends run-length row r. The texture starts zeroed and no row is stored
    // twice, so only the columns written need to reach it: a run-length
    // image (three components) costs work in proportion to its stream, not
    // to its size. Then only what was written is cleared.
    void closeRow(int r) {
        if (written == 0) return;
        if (r < height) {
            uint8_t* dest = texture.getData() + size_t(r) * size_t(width) * 3;
            const auto* src = reinterpret_cast<const uint8_t*>(row);
            for (int x = 0; x < written; ++x, src += 4, dest += 3) std::memcpy(dest, src, 3);
        }
        std::memset(row, 0, size_t(written) * sizeof(uint32_t));
        written = 0;
    }
    // Stores the k-th row read from the file: texture row 0 is the bottom of
    // the picture whichever way the file runs.
    void store(int k) { texture.storeRow(topDown ? height - 1 - k : k, row); }
    // Sets column x when it lies inside the row; runs past the end are clipped.
    void put(int x, uint32_t pixel) {
        if (x >= width) return;
        row[x] = pixel;
        if (x >= written) written = x + 1;
    }
    bool skipPadding(int64_t bytes) {
        for (int64_t i = bytes; i % 4 != 0; ++i)
            if (in.getByte() < 0) return false;
        return true;
    }
};

// 1 bit per pixel, most significant bit first: set bits white, clear bits
// black, the palette unused. Each padded row is fetched whole.
bool decode1(Decode& d) {
    const int stride = int(paddedRowBytes(1, d.width));
    std::unique_ptr<uint8_t, FreeDeleter> bytes(static_cast<uint8_t*>(std::malloc(size_t(stride))));
    if (!bytes) return false;
    const uint32_t white = makeRgba(255, 255, 255, 255), black = makeRgba(0, 0, 0, 255);
    for (int k = 0; k < d.height; ++k) {
        d.clearRow();
        if (d.in.getBytes(bytes.get(), stride) != stride) return false;
        const uint8_t* b = bytes.get();
        for (int i = 0; i < d.width; ++i) d.row[i] = ((b[i >> 3] >> (7 - (i & 7))) & 1) ? white : black;
        d.store(k);
    }
    return true;
}

// 2, 4 or 8 bits per pixel through the palette; within a byte the leftmost
// pixel is in the most significant bits.
bool decodeIndexed(Decode& d, int bits) {
    const int perByte = 8 / bits;
    const int mask = (1 << bits) - 1;
    for (int k = 0; k < d.height; ++k) {
        d.clearRow();
        int byte = 0;
        for (int i = 0; i < d.width; ++i) {
            const int slot = i % perByte;
            if (slot == 0 && (byte = d.in.getByte()) < 0) return false;
            d.row[i] = d.palette[(byte >> (8 - bits * (slot + 1))) & mask];
        }
        if (!d.skipPadding(rowBytes(bits, d.width))) return false;
        d.store(k);
    }
    return true;
}

// 24 bits (blue, green, red) or 32 bits (blue, green, red, alpha) per pixel;
// 24 bits into three-byte texels or, where the texture has four, four.
// The caller has made sure that every row is in the buffer, so no byte can
// come up missing: each row goes from the buffer's bytes straight into its
// texture row (what a pixel row through storeRow would hold), and the read
// position ends past the last row's padding.
bool decodeDirect(Decode& d, int bits) {
    const int stride = int(paddedRowBytes(bits, d.width));
    const size_t width = size_t(d.width);
    for (int k = 0; k < d.height; ++k) {
        const uint8_t* src = d.in.currentPtr();
        const int y = d.topDown ? d.height - 1 - k : k;
        uint8_t* dest = d.texture.getData() + size_t(y) * width * size_t(d.texture.getNumComponents());
        if (bits == 24 && d.texture.getNumComponents() == 4)
            bgrToRgba(src, dest, width);
        else if (bits == 24)
            convertBgrRow(src, dest, width);
        else
            convertBgraRow(src, dest, width);
        d.in.seekBy(stride);
    }
    return true;
}

// RLE8 and RLE4. Columns and rows are clamped to the image so that long runs
// and deltas cannot overflow; what lies beyond is dropped.
bool decodeRle(Decode& d, bool rle4) {
    int r = 0, x = 0;
    auto advance = [&](int by) { x = (x + by < d.width) ? x + by : d.width; };
    auto fromNibbles = [&](int value, int i) { return d.palette[(i & 1) ? (value & 15) : (value >> 4)]; };
    for (;;) {
        const int n = d.in.getByte();
        if (n < 0) return false;
        if (n > 0) {
            const int v = d.in.getByte();
            if (v < 0) return false;
            for (int i = 0; i < n; ++i) d.put(x + i, rle4 ? fromNibbles(v, i) : d.palette[v]);
            advance(n);
            continue;
        }
        const int e = d.in.getByte();
        if (e < 0) return false;
        if (e == 0) {  // end of line
            d.closeRow(r);
            r = r < d.height ? r + 1 : d.height;
            x = 0;
        } else if (e == 1) {  // end of bitmap: the row still open is part of the picture
            d.closeRow(r);
            return true;
        } else if (e == 2) {  // delta: move right by dx and up by dy
            const int dx = d.in.getByte(), dy = d.in.getByte();
            if (dx < 0 || dy < 0) return false;
            // On the same row the pixels already decoded stay.
            if (dy > 0) {
                d.closeRow(r);
                r = (r + dy < d.height) ? r + dy : d.height;
            }
            advance(dx);
        } else {  // absolute run of e pixels, padded to a whole 16-bit word
            int dataBytes = 0;
            int v = 0;
            for (int i = 0; i < e; ++i) {
                if (!rle4 || (i & 1) == 0) {
                    if ((v = d.in.getByte()) < 0) return false;
                    ++dataBytes;
                }
                d.put(x + i, rle4 ? fromNibbles(v, i) : d.palette[v]);
            }
            if ((dataBytes & 1) && d.in.getByte() < 0) return false;
            advance(e);
        }
    }
}

// What the two headers say, checked.
struct BmpHeader {
    uint32_t offBits = 0;
    int width = 0;
    int height = 0;  // rows, whichever way they are stored
    int bits = 0;
    uint32_t compression = kUncompressed;
    bool topDown = false;
    int components = 3;
    int64_t paletteOffset = kPaletteOffset;  // the palette follows the info header
};

// The info header sizes whose first 40 bytes are the 40-byte header's fields.
bool isLaterInfoSize(uint32_t size) { return size == 52 || size == 56 || size == 108 || size == 124; }

// Reads and checks the file header at the read position and the info header
// at offset 14. False, with the reason, for anything but a 40-byte header (or,
// with laterHeaders, one of the later sizes, read by its first 40 bytes) of
// one plane, a supported depth and compression, and sides within the budget.
bool readHeader(DataBuffer& in, BmpHeader& h, bool laterHeaders) {
    const int64_t length = in.getLength();
    const int64_t position = in.getPosition();
    // Both headers must be in the buffer before any field is read.
    if (length < kPaletteOffset || length - position < kFileHeaderSize)
        return failWith(FailureKind::Damaged, "BMP: the file is %lld bytes, shorter than its two headers",
                        (long long)length);
    const uint8_t* fileHeader = in.currentPtr();
    const uint8_t* info = in.ptrAt(kFileHeaderSize);
    const uint32_t headerSize = readLe32(info);
    const bool later = laterHeaders && isLaterInfoSize(headerSize);
    if (later && length < kFileHeaderSize + int64_t(headerSize))
        return failWith(FailureKind::Damaged, "BMP: the file is %lld bytes, shorter than its two headers",
                        (long long)length);
    h.paletteOffset = later ? kFileHeaderSize + int64_t(headerSize) : kPaletteOffset;

    if (readLe16(fileHeader) != kSignature)
        return failWith(FailureKind::Damaged, "BMP: the file does not start with \"BM\"");
    h.offBits = readLe32(fileHeader + 10);
    const int32_t fileWidth = int32_t(readLe32(info + 4));
    const int32_t fileHeight = int32_t(readLe32(info + 8));
    const int planes = readLe16(info + 12);
    h.bits = readLe16(info + 14);
    h.compression = readLe32(info + 16);

    if (headerSize != kInfoHeaderSize && !later)
        return failWith(FailureKind::Unsupported, "BMP: a %u-byte header is not supported (only the 40-byte one)",
                        headerSize);
    if (planes != 1) return failWith(FailureKind::Damaged, "BMP: %d planes (only 1 is read)", planes);
    const int bits = h.bits;
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        return failWith(FailureKind::Unsupported, "BMP: %d bits a pixel are not supported", bits);
    // RLE8 belongs to 8-bit images and RLE4 to 4-bit ones.
    if (!(h.compression == kUncompressed || (h.compression == kRle8 && bits == 8) ||
          (h.compression == kRle4 && bits == 4)))
        return failWith(FailureKind::Unsupported, "BMP: compression %u with %d bits a pixel is not supported",
                        h.compression, bits);

    // A negative height marks rows stored top first; compressed images
    // cannot be stored that way.
    if (fileWidth <= 0 || fileHeight == 0 || fileHeight == INT32_MIN)
        return failWith(FailureKind::Damaged, "BMP: a width of %d and a height of %d", fileWidth, fileHeight);
    h.topDown = fileHeight < 0;
    if (h.topDown && h.compression != kUncompressed)
        return failWith(FailureKind::Damaged, "BMP: a run-length picture stored top row first");
    h.width = fileWidth;
    h.height = h.topDown ? -fileHeight : fileHeight;
    h.components = bits == 32 ? 4 : 3;
    if (!imageWithinLimits(h.width, h.height, h.components))
        return failWith(imageOverLimitsKind(h.width, h.height), "BMP: %s",
                        describeImageOverLimits(h.width, h.height, h.components).c_str());
    return true;
}

// Entries the file does not hold stay zero. A small file may end before the
// full 1 << bits entries (writers store only the colours used, and the pixels
// may follow at once): only the entries in the buffer are read.
void readPalette(DataBuffer& in, int bits, int64_t offset, uint32_t (&palette)[256]) {
    if (bits > 8) return;
    const int64_t length = in.getLength();
    int entries = 1 << bits;
    if (offset + 4 * int64_t(entries) > length) entries = int((length - offset) / 4);
    const uint8_t* p = in.ptrAt(int(offset));
    for (int i = 0; i < entries; ++i, p += 4) palette[i] = makeRgba(p[2], p[1], p[0], 255);
}

// The pixel data must start inside the file, and uncompressed rows, which
// have a fixed size, must all be there: a file too short for them cannot
// decode, so it is turned away before the texture is made.
bool checkPixelData(const DataBuffer& in, const BmpHeader& h) {
    const int64_t length = in.getLength();
    if (h.offBits > length)
        return failWith(FailureKind::Damaged,
                        "BMP: the pixel data would start at %u, past the end of the %lld-byte file", h.offBits,
                        (long long)length);
    if (h.compression == kUncompressed && h.offBits + int64_t(h.height) * paddedRowBytes(h.bits, h.width) > length)
        return failWith(FailureKind::Damaged, "BMP: the data ends in row %lld of %d",
                        (long long)((length - h.offBits) / paddedRowBytes(h.bits, h.width)), h.height);
    return true;
}

// Decodes the rows in the way the header chose.
bool decodeRows(Decode& d, const BmpHeader& h) {
    if (h.compression == kRle8 || h.compression == kRle4) return decodeRle(d, h.compression == kRle4);
    if (h.bits == 1) return decode1(d);
    if (h.bits <= 8) return decodeIndexed(d, h.bits);
    return decodeDirect(d, h.bits);
}

}  // namespace

Texture* BmpLoader::load(DataBuffer& in) {
    Texture* texture = loadBmp(in, false);
    if (!texture) hintExtendedLoaders(in, extendedBmpReads);
    return texture;
}

Texture* BmpLoader::loadFourBytes(DataBuffer& in, int& pictureComponents) {
    pictureComponents = 0;
    Texture* texture = loadBmp(in, false, true, &pictureComponents);
    if (!texture) hintExtendedLoaders(in, extendedBmpReads);
    return texture;
}

bool bmpReads(DataBuffer& in, bool laterHeaders) {
    BmpHeader h;
    return readHeader(in, h, laterHeaders) && checkPixelData(in, h);
}

Texture* loadBmp(DataBuffer& in, bool laterHeaders, bool fourBytes, int* pictureComponents) {
    BmpHeader h;
    if (!readHeader(in, h, laterHeaders)) return nullptr;
    uint32_t palette[256] = {};
    readPalette(in, h.bits, h.paletteOffset, palette);
    if (!checkPixelData(in, h)) return nullptr;

    const int stored = fourBytes && h.bits == 24 && h.compression == kUncompressed ? 4 : h.components;
    std::unique_ptr<Texture> texture(new (std::nothrow) Texture(h.width, h.height, stored));
    if (!texture || !texture->getData())
        return failWith(FailureKind::OutOfMemory, "BMP: no memory for a %d x %d texture", h.width, h.height), nullptr;
    std::unique_ptr<uint32_t, FreeDeleter> row(static_cast<uint32_t*>(std::calloc(size_t(h.width), sizeof(uint32_t))));
    if (!row) return failWith(FailureKind::OutOfMemory, "BMP: no memory for a row"), nullptr;
    // A run-length stream may skip rows and pixels: those read as zero.
    if (h.compression != kUncompressed)
        std::memset(texture->getData(), 0, size_t(h.width) * size_t(h.height) * size_t(stored));

    in.seekTo(int(h.offBits));
    Decode d{in, *texture, palette, row.get(), h.width, h.height, h.topDown};
    if (!decodeRows(d, h))
        return failWith(FailureKind::Damaged, "BMP: the run-length data ends early or leaves the picture"), nullptr;
    if (pictureComponents) *pictureComponents = h.components;
    return texture.release();
}

}  // namespace dusk
