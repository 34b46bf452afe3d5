// The direct route for plain 8-bit RGB and RGBA files. It accepts a file only
// when libpng, set up as PngLoader sets it up, would decode it without a word:
//
//   - the signature, then IHDR (13 bytes): 8-bit RGB or RGBA, compression,
//     filter and interlace methods 0, the picture within the budget;
//   - before the image data only ancillary chunks, each no longer than libpng's
//     chunk limit; those libpng reads (gAMA, iCCP, pHYs, ...) it reads itself,
//     with its checks and warnings, and tRNS is left to libpng;
//   - the image data in consecutive IDAT chunks holding one zlib stream that
//     inflates to exactly the filtered rows, ends with its Adler-32 right, and
//     ends exactly where the image data does;
//   - after it only ancillary chunks that libpng skips, then an empty IEND;
//   - every chunk type made of letters, every chunk in the buffer with its
//     CRC-32 right.
//
// Anything else, a palette in an RGB file or a warning-worthy oddity included,
// sends the file to libpng.
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "loaders/internal/PngDecoders.h"
#include "loaders/internal/PngUnfilter.h"
#include "core/internal/Adler32.h"
#include "core/internal/Crc32.h"
#include "core/Limits.h"
#include "texture/Texture.h"

namespace dusk {

namespace {

constexpr uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

constexpr uint32_t chunkType(const char (&name)[5]) {
    return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 | uint32_t(uint8_t(name[2])) << 8 |
           uint32_t(uint8_t(name[3]));
}
constexpr uint32_t kIHDR = chunkType("IHDR");
constexpr uint32_t kIDAT = chunkType("IDAT");
constexpr uint32_t kIEND = chunkType("IEND");
constexpr uint32_t kTRNS = chunkType("tRNS");

uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

bool isLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// An ancillary chunk has a lower-case first letter.
bool isAncillary(uint32_t type) { return (type >> 24) & 0x20; }

struct Chunk {
    uint32_t type;
    const uint8_t* data;
    uint32_t length;
    const uint8_t* crcBytes;  // type and data are covered by the CRC stored here
};

// Walks the chunks of a file, each one checked to lie wholly in the buffer.
class ChunkReader {
public:
    ChunkReader(const uint8_t* data, size_t size) : data_(data), size_(size), pos_(8) {}

    bool next(Chunk& chunk) {
        if (size_ - pos_ < 12) return false;
        const uint8_t* p = data_ + pos_;
        const uint32_t length = be32(p);
        if (length > 0x7fffffffu || size_t(length) > size_ - pos_ - 12) return false;
        for (int k = 4; k < 8; ++k)
            if (!isLetter(p[k])) return false;
        // libpng gives the reserved bit (the third letter's case) no meaning
        // either way; files that set it are left to it all the same.
        if (p[6] & 0x20) return false;
        chunk.type = be32(p + 4);
        chunk.data = p + 8;
        chunk.length = length;
        chunk.crcBytes = p + 8 + length;
        pos_ += size_t(length) + 12;
        return true;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_;
};

bool crcMatches(const Chunk& chunk) {
    return crc32Update(crc32Update(0, chunk.data - 4, 4), chunk.data, chunk.length) == be32(chunk.crcBytes);
}

// The ancillary chunks libpng reads and checks (and may warn about) when it
// decodes; it skips every other ancillary chunk unread.
bool libpngReads(uint32_t type) {
    static constexpr uint32_t kRead[] = {chunkType("bKGD"),
                                         chunkType("cHRM"),
                                         chunkType("gAMA"),
                                         chunkType("hIST"),
                                         chunkType("iCCP"),
                                         chunkType("oFFs"),
                                         chunkType("pHYs"),
                                         chunkType("sBIT"),
                                         chunkType("sRGB"),
                                         chunkType("tIME"),
                                         kTRNS};
    for (uint32_t t : kRead)
        if (t == type) return true;
    return false;
}

// An ancillary chunk within the chunk limit (libpng refuses longer ones) with
// its CRC right (libpng warns otherwise).
bool wholeAncillary(const Chunk& chunk) {
    return isAncillary(chunk.type) && chunk.length <= kMaxPngChunkBytes && crcMatches(chunk);
}

// An ancillary chunk libpng skips quietly.
bool quietlySkipped(const Chunk& chunk) { return wholeAncillary(chunk) && !libpngReads(chunk.type); }

// ---- Inflating -------------------------------------------------------------

// Feeds zlib the data of the IDAT chunks in turn, checking each chunk's CRC
// just before its data goes in (while it is about to be in the cache).
class ImageDataStream {
public:
    explicit ImageDataStream(const std::vector<Chunk>& chunks) : chunks_(chunks) {}

    // Puts the next non-empty chunk's data in front of zlib; false when there
    // is none left or its CRC is wrong.
    bool refill(z_stream& zs) {
        while (next_ < chunks_.size()) {
            const Chunk& chunk = chunks_[next_++];
            if (!crcMatches(chunk)) return false;
            if (chunk.length == 0) continue;
            zs.next_in = const_cast<Bytef*>(chunk.data);
            zs.avail_in = chunk.length;
            return true;
        }
        return false;
    }
    bool exhausted() const { return next_ >= chunks_.size(); }

private:
    const std::vector<Chunk>& chunks_;
    size_t next_ = 0;
};

// Fills out[0 .. length) from the stream; `ended` tells whether the zlib
// stream reached its end. False on any zlib error or when the data runs out
// first.
bool inflateInto(z_stream& zs, ImageDataStream& stream, uint8_t* out, size_t length, bool& ended) {
    zs.next_out = out;
    zs.avail_out = uInt(length);
    while (zs.avail_out > 0) {
        if (zs.avail_in == 0 && !stream.refill(zs)) return false;
        const int ret = inflate(&zs, Z_NO_FLUSH);
        if (ret == Z_STREAM_END) {
            ended = true;
            return zs.avail_out == 0;
        }
        if (ret != Z_OK) return false;
    }
    return true;
}

// After the last row: the stream must end without a byte more of output and
// with no image data left over.
bool streamEndsHere(z_stream& zs, ImageDataStream& stream, bool ended) {
    uint8_t spare;
    while (!ended) {
        if (zs.avail_in == 0 && !stream.refill(zs)) return false;
        zs.next_out = &spare;
        zs.avail_out = 1;
        const int ret = inflate(&zs, Z_NO_FLUSH);
        if (zs.avail_out == 0) return false;  // more image data than rows
        if (ret == Z_STREAM_END)
            ended = true;
        else if (ret != Z_OK)
            return false;
    }
    if (zs.avail_in != 0) return false;
    // Only empty IDAT chunks may follow the stream's end (their CRCs checked).
    while (!stream.exhausted())
        if (stream.refill(zs)) return false;
    return true;
}

// The Adler-32 that ends the zlib stream: the last four bytes of the image
// data, wherever the chunks split them. False when there are fewer.
bool storedAdler(const std::vector<Chunk>& chunks, uint32_t& adler) {
    uint8_t last[4];
    int have = 0;
    for (size_t c = chunks.size(); c-- > 0 && have < 4;)
        for (uint32_t i = chunks[c].length; i-- > 0 && have < 4;) last[3 - have++] = chunks[c].data[i];
    adler = have == 4 ? be32(last) : 0;
    return have == 4;
}

// Whether the zlib stream declares deflate's full 32 KiB window. libpng
// inflates with the window the stream declares, a row at a time, and whether
// a back reference past a smaller declared window is refused then depends on
// where the row breaks fall; streams that declare one are left to libpng.
bool fullWindow(const std::vector<Chunk>& chunks) {
    for (const Chunk& chunk : chunks)
        if (chunk.length > 0) return chunk.data[0] == 0x78;  // deflate, 2^(7 + 8) bytes
    return false;
}

// A zlib inflate stream, ended when it goes out of scope. zlib leaves the
// Adler-32 to the caller, who computes it over each strip while the strip is
// in the cache, faster than zlib's own.
struct Inflater {
    z_stream zs{};
    bool ready = false;
    Inflater() { ready = inflateInit(&zs) == Z_OK && inflateValidate(&zs, 0) == Z_OK; }
    ~Inflater() {
        if (ready) inflateEnd(&zs);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
};

// Inflates and unfilters the rows into the texture; false unless the stream
// holds exactly the rows and its Adler-32 is expectedAdler. Texels of B bytes
// go into a texture of Out bytes a texel: B itself, or 4 from 3 (alpha 255),
// each row then unfiltered into one of two rows of B bytes, which stay in the
// cache, and widened from there.
template <int B, int Out = B>
bool decodeRows(const std::vector<Chunk>& idat, uint32_t expectedAdler, uint32_t width, uint32_t height,
                uint8_t* pixels) {
    static_assert(Out == B || (B == 3 && Out == 4), "only RGB rows are widened");
    const size_t stride = size_t(width) * B;
    const size_t outStride = size_t(width) * Out;
    std::vector<uint8_t> unfiltered(Out == B ? 0 : 2 * stride);
    const size_t filteredStride = stride + 1;
    // A strip of about 256 KiB of filtered rows: inflated into while it stays
    // in the cache, zlib's window copy a small part of each call's output.
    const size_t stripRows = filteredStride >= (size_t(256) << 10) ? 1 : (size_t(256) << 10) / filteredStride;
    std::vector<uint8_t> strip(stripRows * filteredStride);
    const std::vector<uint8_t> zeros(stride, 0);

    uint32_t adler = 1;
    Inflater inflater;
    if (!inflater.ready) return false;
    ImageDataStream stream(idat);
    bool ended = false;
    // The file's first row (the top of the picture) is the last texture row;
    // each row's predecessor in the file is the texture row above it in memory.
    uint8_t* row = pixels + size_t(height - 1) * outStride;
    const uint8_t* prior = zeros.data();
    for (uint32_t done = 0; done < height;) {
        const size_t rows = height - done < stripRows ? height - done : stripRows;
        if (ended || !inflateInto(inflater.zs, stream, strip.data(), rows * filteredStride, ended)) return false;
        if (ended && done + rows != height) return false;
        adler = adler32Update(adler, strip.data(), rows * filteredStride);
        for (size_t r = 0; r < rows; ++r) {
            if (Out == B) {
                if (!unfilterRow(row, strip.data() + r * filteredStride, prior, stride, B)) return false;
                prior = row;
            } else {
                uint8_t* rgb = unfiltered.data() + ((done + r) & 1) * stride;
                if (!unfilterRow(rgb, strip.data() + r * filteredStride, prior, stride, B)) return false;
                for (uint32_t x = 0; x < width; ++x) {
                    row[4 * x] = rgb[3 * x];
                    row[4 * x + 1] = rgb[3 * x + 1];
                    row[4 * x + 2] = rgb[3 * x + 2];
                    row[4 * x + 3] = 0xFF;
                }
                prior = rgb;
            }
            row -= outStride;
        }
        done += uint32_t(rows);
    }
    return streamEndsHere(inflater.zs, stream, ended) && adler == expectedAdler;
}

}  // namespace

Texture* decodePngDirect(const uint8_t* data, size_t size, bool fourBytes, int* pictureComponents) {
    if (size < 8 || std::memcmp(data, kSignature, 8) != 0) return nullptr;
    ChunkReader reader(data, size);

    Chunk chunk;
    if (!reader.next(chunk) || chunk.type != kIHDR || chunk.length != 13 || !crcMatches(chunk)) return nullptr;
    const uint8_t* h = chunk.data;
    const uint32_t width = be32(h), height = be32(h + 4);
    const int bitDepth = h[8], colorType = h[9];
    if (bitDepth != 8 || (colorType != 2 && colorType != 6) || h[10] != 0 || h[11] != 0 || h[12] != 0) return nullptr;
    const int n = colorType == 6 ? 4 : 3;
    if (!imageWithinLimits(width, height, n)) return nullptr;
    // libpng's bound on an IDAT chunk is at least the larger of its chunk
    // limit and the filtered rows' size.
    const uint64_t filteredBytes = uint64_t(height) * (uint64_t(width) * n + 1);
    const uint64_t idatLimit = filteredBytes > kMaxPngChunkBytes ? filteredBytes : kMaxPngChunkBytes;

    // Up to the image data. The chunks libpng reads there (gAMA, iCCP, pHYs,
    // ...) are left to libpng once the picture is decoded; tRNS, which the
    // decode would have to honour, sends the file to libpng.
    bool libpngReadsSome = false;
    for (;;) {
        if (!reader.next(chunk)) return nullptr;
        if (chunk.type == kIDAT) break;
        if (chunk.type == kTRNS || !wholeAncillary(chunk)) return nullptr;
        libpngReadsSome = libpngReadsSome || libpngReads(chunk.type);
    }
    const size_t upToImageData = size_t(chunk.data - data);
    // The image data, its CRCs checked as it is inflated.
    std::vector<Chunk> idat;
    while (chunk.type == kIDAT) {
        if (chunk.length > idatLimit) return nullptr;
        idat.push_back(chunk);
        if (!reader.next(chunk)) return nullptr;
    }
    // What follows, up to an empty IEND: chunks libpng would read there send
    // the file to libpng.
    while (chunk.type != kIEND) {
        if (!quietlySkipped(chunk) || !reader.next(chunk)) return nullptr;
    }
    if (chunk.length != 0 || !crcMatches(chunk)) return nullptr;
    uint32_t expectedAdler;
    if (!fullWindow(idat) || !storedAdler(idat, expectedAdler)) return nullptr;

    const bool widened = fourBytes && n == 3;
    Texture* texture = new (std::nothrow) Texture(int(width), int(height), widened ? 4 : n);
    uint8_t* pixels = texture ? texture->getData() : nullptr;
    const bool decoded = pixels && (n == 4    ? decodeRows<4>(idat, expectedAdler, width, height, pixels)
                                    : widened ? decodeRows<3, 4>(idat, expectedAdler, width, height, pixels)
                                              : decodeRows<3>(idat, expectedAdler, width, height, pixels));
    // libpng reads its chunks after the picture decoded, so that a file the
    // direct route declines is read by libpng, warnings and all, only once.
    if (!decoded || (libpngReadsSome && !libpngReadsChunksBeforeImageData(data, upToImageData))) {
        delete texture;
        return nullptr;
    }
    if (pictureComponents) *pictureComponents = n;
    return texture;
}

}  // namespace dusk
