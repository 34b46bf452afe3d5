#include "loaders/PngLoader.h"

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "loaders/internal/PngDecoders.h"
#include "core/ConsoleMessages.h"
#include "resources/DataBuffer.h"
#include "core/internal/FailureText.h"
#include "core/Limits.h"
#include "core/internal/ScopeExit.h"
#include "texture/Texture.h"

namespace dusk {

namespace {

// What the read callback serves libpng from: the file, and the next unread
// byte and how many remain.
struct ReadSource {
    const uint8_t* start;
    size_t size;
    const uint8_t* next;
    size_t remaining;
};

ReadSource sourceOf(const uint8_t* data, size_t size) { return {data, size, data, size}; }

uint32_t readBe32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// Where a file that libpng ran out of ends, as the file itself tells it. libpng
// reads the signature, then chunk after chunk, each its length, its type, its
// data and its CRC, and no read of its runs from one chunk into the next: the
// read that comes up short is of the first chunk (or the signature) that runs
// past the end of the file, which starts at or before the bytes read so far.
// Its declared length says how many of its bytes are missing. Empty when the
// file ends where a chunk or its length would begin (nothing says how long the
// missing part is) or the chunks do not lead to where libpng reads.
std::string describeShortfall(const ReadSource& source) {
    const uint8_t* data = source.start;
    const uint64_t size = source.size, read = uint64_t(source.next - source.start);
    char text[96];
    if (size < 8) {
        std::snprintf(text, sizeof text, " (its signature is %llu bytes short)", (unsigned long long)(8 - size));
        return text;
    }
    uint64_t at = 8;
    while (at <= read && size - at >= 4) {
        const uint64_t end = at + 12 + readBe32(data + at);
        if (end <= size) {
            at = end;
            continue;
        }
        char type[5] = "";
        bool named = size - at >= 8;
        for (int i = 0; named && i < 4; ++i) {
            const uint8_t c = data[at + 4 + i];
            named = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
            type[i] = char(c);
        }
        if (named)
            std::snprintf(text, sizeof text, " (its %s chunk is %llu bytes short)", type,
                          (unsigned long long)(end - size));
        else
            std::snprintf(text, sizeof text, " (a chunk is %llu bytes short)", (unsigned long long)(end - size));
        return text;
    }
    return "";
}

void readData(png_structp png, png_bytep dest, size_t length) {
    auto* source = static_cast<ReadSource*>(png_get_io_ptr(png));
    if (source->remaining < length) {
        // A decode keeps the reason; libpng still prints its own words.
        if (auto* reasonGiven = static_cast<bool*>(png_get_error_ptr(png)); reasonGiven && !*reasonGiven) {
            setFailure(FailureKind::Damaged, "PNG: the file ends before libpng has read it all%s",
                       describeShortfall(*source).c_str());
            *reasonGiven = true;
        }
        png_error(png, "Read error");
    }
    std::memcpy(dest, source->next, length);
    source->next += length;
    source->remaining -= length;
}

// Turns the width index bytes that end a texture row (at 2 * width) into
// texels from its start. Forward in place: texel x is written at 3x .. 3x + 3,
// which ends before index x + 1 at 2 * width + x + 1 for every x < width - 1,
// so no index is overwritten before it is read. Four bytes per texel (the
// fourth is the next texel's first), three for the last.
void expandPalette(uint8_t* row, png_uint_32 width, const uint32_t* table) {
    const uint8_t* index = row + size_t(width) * 2;
    png_uint_32 x = 0;
    for (; x + 1 < width; ++x, row += 3) std::memcpy(row, &table[index[x]], 4);
    std::memcpy(row, &table[index[x]], 3);
}

// The same for rows of four bytes a texel, from the indices at 3 * width:
// texel x ends at 4x + 3, before index x + 1 at 3 * width + x + 1.
void expandPaletteFourBytes(uint8_t* row, png_uint_32 width, const uint32_t* table) {
    const uint8_t* index = row + size_t(width) * 3;
    for (png_uint_32 x = 0; x < width; ++x, row += 4) std::memcpy(row, &table[index[x]], 4);
}

// libpng's messages, in the words and the form of its own handlers, through
// printCodecLine (standard error unless a batch collects them, after the
// file's name). Its warning that the image data ran short is the
// missing-data one.
void printError(png_structp png, png_const_charp message) {
    printCodecLine(kCodecError, "libpng error: %s\n", message ? message : "undefined");
    png_longjmp(png, 1);
}

void printWarning(png_structp, png_const_charp message) {
    const bool missing = message && std::strstr(message, "Not enough image data");
    printCodecLine(missing ? kCodecMissingData : kCodecWarning, "libpng warning: %s\n", message);
}

// The kind of a refusal in libpng's words: memory it could not have, a chunk
// over the limits set for it (kMaxPngChunkBytes), a critical chunk it does not
// know; every other error is about data that does not hold together.
FailureKind kindOfLibpngError(const char* message) {
    if (std::strstr(message, "memory")) return FailureKind::OutOfMemory;
    if (std::strstr(message, "too large") || std::strstr(message, "exceeds user limit")) return FailureKind::OverLimit;
    if (std::strstr(message, "unknown critical chunk")) return FailureKind::Unsupported;
    return FailureKind::Damaged;
}

// libpng's error handler for a decode records libpng's words as the reason,
// then prints them and jumps back as libpng's own does. A reason the loader
// gave first (a picture over the budget) stands.
void recordError(png_structp png, png_const_charp message) {
    const bool* reasonGiven = static_cast<const bool*>(png_get_error_ptr(png));
    if (!*reasonGiven) setFailure(kindOfLibpngError(message ? message : ""), "PNG: %s", message);
    printError(png, message);
}

// The sides an IHDR chunk at its place declares, when the file holds one.
bool declaredSides(const uint8_t* data, size_t size, uint32_t& width, uint32_t& height) {
    if (size < 24 || std::memcmp(data + 12, "IHDR", 4) != 0) return false;
    width = png_get_uint_32(data + 16);
    height = png_get_uint_32(data + 20);
    return true;
}

// What a file may make libpng allocate: the sides of the picture, the
// ancillary chunks kept and the size of any one chunk.
void setLimits(png_structp png) {
    png_set_user_limits(png, png_uint_32(kMaxImageSide), png_uint_32(kMaxImageSide));
    png_set_chunk_cache_max(png, kMaxPngCachedChunks);
    png_set_chunk_malloc_max(png, kMaxPngChunkBytes);
    // libpng's handlers of these chunks allocate the length a chunk declares
    // (up to 2 GiB) even after warning that it is over the limit above; the
    // decode uses none of them, so they are skipped unread. Every other chunk
    // is read, checked and warned about by libpng as usual.
    static const png_byte kUnboundedChunks[] = {'e', 'X', 'I', 'f', 0,   'i', 'T', 'X', 't', 0,   'p', 'C',
                                                'A', 'L', 0,   's', 'C', 'A', 'L', 0,   's', 'P', 'L', 'T',
                                                0,   't', 'E', 'X', 't', 0,   'z', 'T', 'X', 't', 0};
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kUnboundedChunks, int(sizeof kUnboundedChunks / 5));
}

// The libpng structures of one decode, destroyed together on every way out.
struct LibpngRead {
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_infop endInfo = nullptr;

    // With reasonGiven, errors go to recordError with it as its pointer (and
    // an end info is made for the chunks after the image); without, to
    // printError alone. Warnings go to printWarning. False when memory runs out.
    bool create(bool* reasonGiven) {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, reasonGiven, reasonGiven ? recordError : printError,
                                     printWarning);
        if (png) info = png_create_info_struct(png);
        if (info && reasonGiven) endInfo = png_create_info_struct(png);
        return reasonGiven ? endInfo != nullptr : info != nullptr;
    }
    ~LibpngRead() {
        if (png) png_destroy_read_struct(&png, &info, &endInfo);
    }

    // Within the limits, lets libpng read the chunks up to the image data
    // from source. Jumps back to the recovery point when libpng refuses them.
    void readInfo(ReadSource& source) {
        png_set_read_fn(png, &source, readData);
        setLimits(png);
        png_read_info(png, info);
    }
};

// The first step of a decode: the signature, and sides over the budget
// (refused by libpng's user limits in its own words; the reason gives the
// numbers, and reasonGiven keeps it).
bool checkSignatureAndSides(const uint8_t* data, size_t size, bool& reasonGiven) {
    if (!png_check_sig(data, size < 8 ? size : 8))
        return failWith(FailureKind::Damaged, "PNG: the file does not start with the PNG signature");
    uint32_t declaredWidth, declaredHeight;
    if (declaredSides(data, size, declaredWidth, declaredHeight) &&
        (declaredWidth > kMaxImageSide || declaredHeight > kMaxImageSide)) {
        setFailure(imageOverLimitsKind(declaredWidth, declaredHeight), "PNG: %s",
                   describeImageOverLimits(declaredWidth, declaredHeight, 1).c_str());
        reasonGiven = true;
    }
    return true;
}

// What the texture is made of: its sides, its components, and whether its
// rows arrive as palette indices.
struct PngLayout {
    png_uint_32 width = 0, height = 0;
    int components = 0;
    // Bytes a texel in the texture: components, or 4 for a three-component
    // picture decoded as four bytes.
    int stored = 0;
    bool palette = false;
};

// The texture layout of the picture libpng has read the header of, with
// libpng set to deliver every row as 8-bit samples in that layout, except
// palette images, which arrive as one index byte per pixel. No transparency is
// applied (tRNS stays unused). False, with the reason, for a colour type not
// known, a picture over the budget or rows that would not come out so.
bool choosePngLayout(png_structp png, png_infop info, PngLayout& layout, bool fourBytes) {
    layout.width = png_get_image_width(png, info);
    layout.height = png_get_image_height(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    const int colorType = png_get_color_type(png, info);
    switch (colorType) {
        case PNG_COLOR_TYPE_GRAY:
        case PNG_COLOR_TYPE_GRAY_ALPHA: layout.components = 1; break;
        case PNG_COLOR_TYPE_RGB:
        case PNG_COLOR_TYPE_PALETTE: layout.components = 3; break;
        case PNG_COLOR_TYPE_RGB_ALPHA: layout.components = 4; break;
        default: return failWith(FailureKind::Damaged, "PNG: colour type %d is not known", colorType);
    }
    if (!imageWithinLimits(layout.width, layout.height, layout.components))
        return failWith(imageOverLimitsKind(layout.width, layout.height), "PNG: %s",
                        describeImageOverLimits(layout.width, layout.height, layout.components).c_str());

    if (bitDepth == 16) png_set_strip_16(png);
    if (bitDepth < 8) {
        if (colorType == PNG_COLOR_TYPE_GRAY)
            png_set_expand_gray_1_2_4_to_8(png);
        else
            png_set_packing(png);
    }
    if (colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_strip_alpha(png);
    layout.palette = colorType == PNG_COLOR_TYPE_PALETTE;
    layout.stored = fourBytes && layout.components == 3 ? 4 : layout.components;
    if (layout.stored == 4 && colorType == PNG_COLOR_TYPE_RGB) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const size_t decodedBytes = size_t(layout.width) * (layout.palette ? 1 : layout.stored);
    if (png_get_bit_depth(png, info) != 8 || png_get_rowbytes(png, info) != decodedBytes)
        return failWith(FailureKind::Unsupported, "PNG: %d-bit colour type %d does not come out as 8-bit rows",
                        bitDepth, colorType);
    return true;
}

// Palette entries as the bytes of a texel (red, green, blue, then alpha 255
// for four-byte rows); every index finds one, those past the file's palette
// black (with alpha 255).
void readPalette(png_structp png, png_infop info, uint32_t (&table)[256]) {
    png_colorp entries = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &entries, &count) && entries) {
        if (count > 256) count = 256;
        for (int k = 0; k < count; ++k) {
            const uint8_t rgb[4] = {entries[k].red, entries[k].green, entries[k].blue, 0xFF};
            std::memcpy(&table[k], rgb, 4);
        }
    }
}

// Rows are decoded straight into the texture, the file's first row (the top
// of the picture) into the last texture row. A palette row's indices go at
// the end of its texture row, where they are expanded in place.
uint8_t* textureRow(const PngLayout& layout, uint8_t* pixels, png_uint_32 i) {
    return pixels + size_t(layout.height - 1 - i) * size_t(layout.width) * layout.stored;
}

size_t indexOffset(const PngLayout& layout) {
    return layout.palette ? size_t(layout.width) * size_t(layout.stored - 1) : 0;
}

void expandPaletteRow(const PngLayout& layout, uint8_t* row, const uint32_t* table) {
    if (layout.stored == 4)
        expandPaletteFourBytes(row, layout.width, table);
    else
        expandPalette(row, layout.width, table);
}

// One row at a time, expanded while it is still in the cache.
void decodeRowByRow(png_structp png, const PngLayout& layout, const uint32_t* table, uint8_t* pixels) {
    for (png_uint_32 i = 0; i < layout.height; ++i) {
        uint8_t* row = textureRow(layout, pixels, i);
        png_read_row(png, row + indexOffset(layout), nullptr);
        if (layout.palette) expandPaletteRow(layout, row, table);
    }
}

// Every pass at once, through a table of layout.height row pointers.
void decodeInterlaced(png_structp png, const PngLayout& layout, const uint32_t* table, uint8_t* pixels,
                      png_bytep* rows) {
    for (png_uint_32 i = 0; i < layout.height; ++i) rows[i] = textureRow(layout, pixels, i) + indexOffset(layout);
    png_read_image(png, rows);
    if (layout.palette)
        for (png_uint_32 i = 0; i < layout.height; ++i) expandPaletteRow(layout, textureRow(layout, pixels, i), table);
}

}  // namespace

bool libpngReadsChunksBeforeImageData(const uint8_t* data, size_t size) {
    LibpngRead read;
    if (!read.create(nullptr)) return false;
    if (setjmp(png_jmpbuf(read.png))) return false;
    ReadSource source = sourceOf(data, size);
    read.readInfo(source);
    return true;
}

namespace {

Texture* decodePng(DataBuffer& buffer, bool fourBytes, int& pictureComponents) {
    const int remainingBytes = buffer.getLength() - buffer.getPosition();
    const uint8_t* data = buffer.currentPtr();
    const size_t size = remainingBytes > 0 ? size_t(remainingBytes) : 0;
    int components = 0;
    // Plain RGB and RGBA files take the direct route; everything it declines,
    // libpng decodes (and judges, the signature first) as ever.
    Texture* texture = decodePngDirect(data, size, fourBytes, &components);
    if (!texture) texture = decodePngWithLibpng(data, size, fourBytes, &components);
    if (!texture) components = 0;
    pictureComponents = components;
    return texture;
}

}  // namespace

PngLoader::~PngLoader() {}

Texture* PngLoader::load(DataBuffer& buffer) {
    int components = 0;
    return decodePng(buffer, false, components);
}

Texture* PngLoader::loadFourBytes(DataBuffer& buffer, int& pictureComponents) {
    return decodePng(buffer, true, pictureComponents);
}

Texture* decodePngWithLibpng(const uint8_t* data, size_t size, bool fourBytes, int* pictureComponents) {
    bool reasonGiven = false;
    if (!checkSignatureAndSides(data, size, reasonGiven)) return nullptr;
    LibpngRead read;
    if (!read.create(&reasonGiven)) return failWith(FailureKind::OutOfMemory, "PNG: no memory for libpng"), nullptr;

    // Set after the recovery point and read when libpng jumps back to it;
    // released on every way out, the jump back included.
    Texture* volatile texture = nullptr;
    png_bytep* volatile rows = nullptr;
    ScopeExit release([&] {
        std::free(rows);
        delete texture;
    });
    if (setjmp(png_jmpbuf(read.png))) return nullptr;

    ReadSource source = sourceOf(data, size);
    read.readInfo(source);

    PngLayout layout;
    if (!choosePngLayout(read.png, read.info, layout, fourBytes)) return nullptr;
    texture = new (std::nothrow) Texture(int(layout.width), int(layout.height), layout.stored);
    if (!texture || !texture->getData())
        return failWith(FailureKind::OutOfMemory, "PNG: no memory for a %u x %u texture", unsigned(layout.width),
                        unsigned(layout.height)),
               nullptr;
    uint32_t table[256] = {};
    if (layout.palette) readPalette(read.png, read.info, table);
    if (png_get_interlace_type(read.png, read.info) == PNG_INTERLACE_NONE) {
        decodeRowByRow(read.png, layout, table, texture->getData());
    } else {
        // The passes fill every row in turn: libpng needs them all at once.
        rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * layout.height));
        if (!rows) return failWith(FailureKind::OutOfMemory, "PNG: no memory for the row table"), nullptr;
        decodeInterlaced(read.png, layout, table, texture->getData(), rows);
    }
    png_read_end(read.png, read.endInfo);
    if (pictureComponents) *pictureComponents = layout.components;
    Texture* const done = texture;
    texture = nullptr;
    return done;
}

}  // namespace dusk
