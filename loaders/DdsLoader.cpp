#include "loaders/DdsLoader.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "glext/GlHeaders.h"
#include "loaders/internal/DdsFile.h"
#include "loaders/internal/ExtendedReads.h"
#include "resources/DataBuffer.h"
#include "core/internal/Blocks.h"
#include "core/internal/Bytes.h"
#include "core/internal/FailureText.h"
#include "core/Limits.h"
#include "texture/Texture.h"

namespace dusk {

namespace {

using namespace dds;

constexpr uint32_t kFourCCDxt1 = 0x31545844;
constexpr uint32_t kFourCCDxt3 = 0x33545844;
constexpr uint32_t kFourCCDxt5 = 0x35545844;

struct Header : FileHeader {
    bool isVolume() const { return (flags & kFlagDepth) && depth > 1; }
    uint32_t slicesAt(int level) const {
        if (!isVolume() || level >= 32) return 1;
        return depth >> level > 1 ? depth >> level : 1;
    }
};

// Reads the magic and the header once the buffer is known to hold them.
bool readHeader(DataBuffer& buffer, Header& h) {
    buffer.seekTo(0);
    if (buffer.getLength() < kHeaderBytes)
        return failWith(FailureKind::Damaged, "DDS: the file is %d bytes, shorter than the %d-byte header",
                        buffer.getLength(), int(kHeaderBytes));
    uint8_t raw[kHeaderBytes];
    if (buffer.getBytes(raw, kHeaderBytes) != kHeaderBytes)
        return failWith(FailureKind::Damaged, "DDS: the header cannot be read");
    if (std::memcmp(raw, "DDS ", 4) != 0)
        return failWith(FailureKind::Damaged, "DDS: the file does not start with \"DDS \"");
    static_cast<FileHeader&>(h) = readFileHeader(raw);
    return true;
}

bool sizeFitsTexture(const Header& h) {
    if (h.width >= 1 && h.width <= kMaxImageSide && h.height >= 1 && h.height <= kMaxImageSide) return true;
    return failWith(imageOverLimitsKind(h.width, h.height), "DDS: %s",
                    describeImageOverLimits(h.width, h.height, 1).c_str());
}

// A FourCC as its four letters when they are printable, else in hex.
std::string fourCCText(uint32_t code) {
    char text[16];
    bool printable = true;
    for (int i = 0; i < 4; ++i) {
        const unsigned c = (code >> (8 * i)) & 0xFF;
        printable = printable && c >= 0x20 && c < 0x7F;
        text[i] = char(c);
    }
    text[4] = 0;
    if (!printable) std::snprintf(text, sizeof text, "0x%08X", unsigned(code));
    return text;
}

// Levels the file declares, clamped to the full chain down to 1 x 1 (levels
// past it would all be 1 x 1 and OpenGL has no place for them). 0 stays 0.
int declaredLevels(const Header& h) {
    int full = 1;
    for (uint32_t w = h.width, hh = h.height; w > 1 || hh > 1; w = halve(w), hh = halve(hh)) ++full;
    return h.mipCount < uint32_t(full) ? int(h.mipCount) : full;
}

int faceCount(const Header& h) {
    if (!(h.caps2 & kCaps2CubeMap)) return 1;
    int n = 0;
    for (uint32_t bit : kCaps2FaceBits)
        if (h.caps2 & bit) ++n;
    return n;
}

uint64_t bytesAfterHeader(const DataBuffer& buffer) { return uint64_t(buffer.getLength() - kHeaderBytes); }

// ---- compressed data -------------------------------------------------------

struct DxtFormat {
    int glFormat;
    int blockBytes;
    int sizeFactor;  // the allowance for the chain when the file gives a top-level size
    int components;
};

bool lookUpFourCC(const Header& h, DxtFormat& out) {
    switch (h.fourCC) {
        case kFourCCDxt1:
            out = {(h.pixelFlags & kPixelAlpha) ? GL_COMPRESSED_RGBA_S3TC_DXT1_EXT : GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8,
                   2, 3};
            return true;
        case kFourCCDxt3: out = {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 16, 4, 4}; return true;
        case kFourCCDxt5: out = {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 16, 4, 4}; return true;
        default:
            return failWith(FailureKind::Unsupported, "DDS: FourCC %s is not supported", fourCCText(h.fourCC).c_str());
    }
}

uint64_t dxtLevelBytes(uint32_t w, uint32_t h, int blockBytes) {
    return mulSat(mulSat((uint64_t(w) + 3) / 4, (uint64_t(h) + 3) / 4), uint64_t(blockBytes));
}

// Bytes of `levels` levels of one face: with `allSlices`, every slice of a
// volume as the file stores them; otherwise the first slice's chain only.
uint64_t dxtChainBytes(const Header& h, int levels, int blockBytes, bool allSlices) {
    uint64_t total = 0;
    uint32_t w = h.width, hh = h.height;
    for (int i = 0; i < levels; ++i, w = halve(w), hh = halve(hh))
        total = addSat(total, mulSat(dxtLevelBytes(w, hh, blockBytes), allSlices ? h.slicesAt(i) : 1));
    return total;
}

// A CompressedTexture of `levels` levels (0 passed on unchanged) filled from
// the face that starts at `offset`, whose every byte is known to be present.
// Bytes of the block beyond the chain are zero.
CompressedTexture* readCompressedFace(const DataBuffer& buffer, uint64_t offset, const Header& h, const DxtFormat& fmt,
                                      int levels, uint64_t blockSize) {
    auto* tex = new (std::nothrow)
        CompressedTexture(int(h.width), int(h.height), fmt.components, fmt.glFormat, levels, int(blockSize));
    uint8_t* dest = tex ? tex->getData() : nullptr;
    if (!dest) {
        delete tex;
        setFailure(FailureKind::OutOfMemory, "DDS: no memory for a %u x %u level chain", h.width, h.height);
        return nullptr;
    }
    // Level after level, first slice only: in a volume file the other slices
    // of a level lie between it and the next level.
    const int count = levels < 1 ? 1 : levels;
    uint64_t written = 0;
    uint32_t w = h.width, hh = h.height;
    for (int i = 0; i < count; ++i, w = halve(w), hh = halve(hh)) {
        const uint64_t bytes = dxtLevelBytes(w, hh, fmt.blockBytes);
        std::memcpy(dest + written, buffer.ptrAt(int(offset)), size_t(bytes));
        written += bytes;
        offset += bytes * h.slicesAt(i);
    }
    // The allowance past the chain is never sent: its whole pages are left
    // untouched (they read as zero).
    clearBlockBytes(dest + written, size_t(blockSize - written));
    return tex;
}

// ---- uncompressed data -----------------------------------------------------

enum class PixelKind { Bytes, OneChannel, Alpha, Packed16 };

struct PixelLayout {
    PixelKind kind = PixelKind::Bytes;
    int bytesPerPixel = 0;
    int components = 0;
    int source[4] = {2, 1, 0, 3};  // Bytes: the file byte of red, green, blue, alpha
    int channel = 0;               // OneChannel: the texture channel that gets the byte
    uint32_t mask[3] = {};         // Packed16: red, green, blue
    int shift[3] = {};
    uint32_t maxValue[3] = {1, 1, 1};
};

// The byte of a 24- or 32-bit pixel that a mask selects, or -1.
int maskedByte(uint32_t mask, int bytesPerPixel) {
    for (int k = 0; k < bytesPerPixel; ++k)
        if (mask == uint32_t(0xFF) << (8 * k)) return k;
    return -1;
}

// Finds how the pixels of an uncompressed file of neither palette indices nor
// YUV are stored; false, without a reason, for forms this loader does not
// decode.
bool choosePixelLayout(const Header& h, PixelLayout& out) {
    const bool alpha = (h.pixelFlags & kPixelAlpha) != 0;
    switch (h.bitCount) {
        case 24:
        case 32: {
            out.kind = PixelKind::Bytes;
            out.bytesPerPixel = int(h.bitCount / 8);
            if (alpha && out.bytesPerPixel == 3) return false;
            out.components = alpha ? 4 : 3;
            const uint32_t masks[4] = {h.redMask, h.greenMask, h.blueMask, h.alphaMask};
            const int used = out.components;
            bool anyMask = false;
            for (int c = 0; c < used; ++c) anyMask = anyMask || masks[c] != 0;
            if (!anyMask) return true;  // no masks: blue, green, red, alpha
            for (int c = 0; c < used; ++c) {
                // Files that flag alpha but leave its mask 0 keep it in the
                // fourth byte, where a file without masks has it.
                if (c == 3 && masks[c] == 0) continue;
                out.source[c] = maskedByte(masks[c], out.bytesPerPixel);
                if (out.source[c] < 0) return false;
            }
            return true;
        }
        case 16: {
            if (alpha) return false;
            out.kind = PixelKind::Packed16;
            out.bytesPerPixel = 2;
            out.components = 3;
            const uint32_t masks[3] = {h.redMask, h.greenMask, h.blueMask};
            for (int c = 0; c < 3; ++c) {
                const uint32_t m = masks[c];
                if (m > 0xFFFF) return false;
                out.mask[c] = m;
                if (m == 0) continue;
                int shift = 0;
                while (!((m >> shift) & 1)) ++shift;
                int bits = 0;
                while ((m >> (shift + bits)) & 1) ++bits;
                if ((m >> shift) != (uint32_t(1) << bits) - 1) return false;  // not one run of bits
                out.shift[c] = shift;
                out.maxValue[c] = (uint32_t(1) << bits) - 1;
            }
            return true;
        }
        case 8: {
            out.bytesPerPixel = 1;
            const uint32_t colourMasks[3] = {h.redMask, h.greenMask, h.blueMask};
            for (int c = 0; c < 3; ++c) {
                if (colourMasks[c] == 0xFF) {
                    out.kind = PixelKind::OneChannel;
                    out.components = 3;
                    out.channel = c;
                    return true;
                }
            }
            if (h.alphaMask == 0xFF) {
                out.kind = PixelKind::Alpha;
                out.components = 1;
                return true;
            }
            return false;
        }
        default: return false;
    }
}

// Where the rows of each level lie. The top level's stride is the file's
// pitch when the header says it is one and it holds a row; a pitch equal to
// the row, or a linear size equal to the unpadded level, means rows without
// padding in every level. Otherwise rows are padded to a multiple of 4.
struct RowLayout {
    uint64_t topStride = 0;
    bool padLowerLevels = true;
};

uint64_t roundUp4(uint64_t v) { return (v + 3) & ~uint64_t(3); }

RowLayout chooseRowLayout(const Header& h, const PixelLayout& px) {
    RowLayout out;
    const uint64_t rowBytes = uint64_t(h.width) * uint64_t(px.bytesPerPixel);
    if ((h.flags & kFlagPitch) && h.pitch >= rowBytes) {
        out.topStride = h.pitch;
        out.padLowerLevels = h.pitch != rowBytes;
    } else if ((h.flags & kFlagLinearSize) && h.pitch == mulSat(rowBytes, h.height)) {
        out.topStride = rowBytes;
        out.padLowerLevels = false;
    } else {
        out.topStride = roundUp4(rowBytes);
    }
    return out;
}

// Bytes of one face: `levels` levels (at least 1), each with all its slices.
uint64_t uncompressedFaceBytes(const Header& h, const PixelLayout& px, const RowLayout& rows, int levels) {
    uint64_t total = mulSat(mulSat(rows.topStride, h.height), h.slicesAt(0));
    uint32_t w = h.width, hh = h.height;
    for (int i = 1; i < levels; ++i) {
        w = halve(w);
        hh = halve(hh);
        const uint64_t rowBytes = uint64_t(w) * uint64_t(px.bytesPerPixel);
        const uint64_t stride = rows.padLowerLevels ? roundUp4(rowBytes) : rowBytes;
        total = addSat(total, mulSat(mulSat(stride, hh), h.slicesAt(i)));
    }
    return total;
}

// A Texture of the top level (first slice) of the face at `offset`, whose
// every byte is known to be present. Row y of the file is row y of the texture.
Texture* readUncompressedFace(const DataBuffer& buffer, uint64_t offset, const Header& h, const PixelLayout& px,
                              const RowLayout& rows) {
    auto* tex = new (std::nothrow) Texture(int(h.width), int(h.height), px.components);
    uint8_t* dest = tex ? tex->getData() : nullptr;
    if (!dest) {
        delete tex;
        setFailure(FailureKind::OutOfMemory, "DDS: no memory for a %u x %u texture", h.width, h.height);
        return nullptr;
    }
    const size_t width = h.width;
    for (uint32_t y = 0; y < h.height; ++y) {
        const uint8_t* src = buffer.ptrAt(int(offset + uint64_t(y) * rows.topStride));
        switch (px.kind) {
            case PixelKind::Bytes:
                for (size_t x = 0; x < width; ++x, src += px.bytesPerPixel)
                    for (int c = 0; c < px.components; ++c) *dest++ = src[px.source[c]];
                break;
            case PixelKind::OneChannel:
                for (size_t x = 0; x < width; ++x, dest += 3) {
                    dest[0] = dest[1] = dest[2] = 0;
                    dest[px.channel] = src[x];
                }
                break;
            case PixelKind::Alpha:
                std::memcpy(dest, src, width);
                dest += width;
                break;
            case PixelKind::Packed16:
                for (size_t x = 0; x < width; ++x, src += 2) {
                    const uint32_t v = uint32_t(src[0]) | uint32_t(src[1]) << 8;
                    for (int c = 0; c < 3; ++c)
                        *dest++ = uint8_t(((v & px.mask[c]) >> px.shift[c]) * 255 / px.maxValue[c]);
                }
                break;
        }
    }
    return tex;
}

bool componentsFit(const Header& h, int components) {
    if (imageWithinLimits(h.width, h.height, components)) return true;
    return failWith(imageOverLimitsKind(h.width, h.height), "DDS: %s",
                    describeImageOverLimits(h.width, h.height, components).c_str());
}

// The words for pixels choosePixelLayout does not take.
bool unsupportedPixels(const Header& h) {
    return failWith(FailureKind::Unsupported, "DDS: %u-bit pixels with masks 0x%X 0x%X 0x%X 0x%X%s are not supported",
                    h.bitCount, h.redMask, h.greenMask, h.blueMask, h.alphaMask,
                    (h.pixelFlags & kPixelAlpha) ? " and alpha" : "");
}

// The level chain over the budget.
bool chainOverBudget(uint64_t bytes) {
    return failWith(FailureKind::OverLimit, "DDS: the level chain of %llu bytes is over the %lld MiB limit",
                    (unsigned long long)bytes, (long long)(kMaxImageBytes >> 20));
}

// The file shorter than the faces its header declares.
bool dataCutShort(const DataBuffer& buffer, uint64_t needed) {
    return failWith(FailureKind::Damaged, "DDS: %llu bytes of pixel data where the header needs %llu",
                    (unsigned long long)bytesAfterHeader(buffer), (unsigned long long)needed);
}

// Everything both entry points need to read the faces of a file.
struct FileLayout {
    bool compressed = false;
    DxtFormat dxt{};
    PixelLayout pixels;
    RowLayout rows;
    int levels = 0;          // as the textures will carry them
    uint64_t faceBytes = 0;  // what one face takes in the file
};

bool chooseFileLayout(const Header& h, int levels, FileLayout& out) {
    if (!sizeFitsTexture(h)) return false;
    out.levels = levels;
    const int chainLevels = levels < 1 ? 1 : levels;
    // The FourCC flag decides first: a compressed file's bit count means nothing.
    if (h.pixelFlags & kPixelFourCC) {
        out.compressed = true;
        if (!lookUpFourCC(h, out.dxt)) return false;
        out.faceBytes = dxtChainBytes(h, chainLevels, out.dxt.blockBytes, true);
        const uint64_t chain = dxtChainBytes(h, chainLevels, out.dxt.blockBytes, false);
        return chain <= uint64_t(kMaxImageBytes) || chainOverBudget(chain);
    }
    if (h.pixelFlags & kPixelPaletted)
        return failWith(FailureKind::Unsupported, "DDS: palette indices are not supported");
    if (h.pixelFlags & kPixelYuv) return failWith(FailureKind::Unsupported, "DDS: YUV pixels are not supported");
    if (!choosePixelLayout(h, out.pixels)) return unsupportedPixels(h);
    if (!componentsFit(h, out.pixels.components)) return false;
    out.rows = chooseRowLayout(h, out.pixels);
    out.faceBytes = uncompressedFaceBytes(h, out.pixels, out.rows, chainLevels);
    return true;
}

// The decode behind DdsLoader::load.
Texture* loadDds(DataBuffer& buffer) {
    Header h;
    if (!readHeader(buffer, h)) return nullptr;
    const int faces = faceCount(h);
    if (faces == 0) return failWith(FailureKind::Damaged, "DDS: a cube map without faces"), nullptr;
    if ((h.caps2 & kCaps2CubeMap) && (h.isVolume() || (h.caps2 & kCaps2Volume)))
        return failWith(FailureKind::Damaged, "DDS: a cube map that is also a volume"), nullptr;
    FileLayout layout;
    if (!chooseFileLayout(h, declaredLevels(h), layout)) return nullptr;
    // Every level of every face that the file declares must be there.
    const uint64_t needed = mulSat(layout.faceBytes, uint64_t(faces));
    if (needed > bytesAfterHeader(buffer)) return dataCutShort(buffer, needed), nullptr;

    Texture* tex = nullptr;
    if (layout.compressed) {
        const DxtFormat& fmt = layout.dxt;
        const uint64_t chain = dxtChainBytes(h, layout.levels < 1 ? 1 : layout.levels, fmt.blockBytes, false);
        // The block size the header asks for: the top level's size, times an
        // allowance for the lower levels when there are several. It never holds
        // less than the chain that the upload sends, and a size field far beyond
        // the data gets no more than four times the chain.
        uint64_t asked = h.pitch == 0      ? dxtLevelBytes(h.width, h.height, fmt.blockBytes)
                         : h.mipCount <= 1 ? h.pitch
                                           : uint64_t(h.pitch) * uint64_t(fmt.sizeFactor);
        if (asked > chain * 4) asked = chain * 4;
        // The allowance stays within the budget (the chain itself is known to).
        if (asked > uint64_t(kMaxImageBytes)) asked = uint64_t(kMaxImageBytes);
        const uint64_t blockSize = asked > chain ? asked : chain;
        if (blockSize > uint64_t(kMaxImageBytes)) return chainOverBudget(blockSize), nullptr;
        tex = readCompressedFace(buffer, kHeaderBytes, h, fmt, layout.levels, blockSize);
    } else {
        tex = readUncompressedFace(buffer, kHeaderBytes, h, layout.pixels, layout.rows);
    }
    buffer.seekTo(int(kHeaderBytes + layout.faceBytes));
    return tex;
}

}  // namespace

DdsLoader::~DdsLoader() {}

Texture* DdsLoader::load(DataBuffer& buffer) {
    Texture* texture = loadDds(buffer);
    if (!texture) hintExtendedLoaders(buffer, extendedDdsReads);
    return texture;
}

bool DdsLoader::readCubeFaces(DataBuffer& buffer, Texture* faces[6]) {
    Header h;
    if (!readHeader(buffer, h)) return false;
    if (!(h.flags & kFlagCaps) || (h.caps1 & kCapsTextureComplex) != kCapsTextureComplex || !(h.caps2 & kCaps2CubeMap))
        return failWith(FailureKind::Unsupported, "DDS: not a cube map (caps 0x%X, 0x%X)", h.caps1, h.caps2);
    // A volume cannot be a cube map as well.
    if (h.isVolume() || (h.caps2 & kCaps2Volume))
        return failWith(FailureKind::Damaged, "DDS: a cube map that is also a volume");
    const int declared = declaredLevels(h);
    FileLayout layout;
    if (!chooseFileLayout(h, declared < 1 ? 1 : declared, layout)) return false;
    // Faces lie back to back, each its own full chain computed from the width,
    // height and levels (the header's size field is not trusted for this).
    const uint64_t needed = mulSat(layout.faceBytes, uint64_t(faceCount(h)));
    if (needed > bytesAfterHeader(buffer)) return dataCutShort(buffer, needed);

    return readFaces(
        buffer, kHeaderBytes, layout.faceBytes, [&](int i) { return (h.caps2 & kCaps2FaceBits[i]) != 0; },
        [&](int, uint64_t offset) {
            return layout.compressed
                       ? readCompressedFace(buffer, offset, h, layout.dxt, layout.levels, layout.faceBytes)
                       : readUncompressedFace(buffer, offset, h, layout.pixels, layout.rows);
        },
        faces);
}

}  // namespace dusk
