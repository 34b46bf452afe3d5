#include "loaders/ExtendedDdsLoader.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "glext/GlHeaders.h"
#include "loaders/DdsLoader.h"
#include "loaders/internal/DdsFile.h"
#include "loaders/internal/ExtendedReads.h"
#include "resources/DataBuffer.h"
#include "core/internal/Bytes.h"
#include "core/internal/FailureText.h"
#include "core/Limits.h"
#include "texture/ExtendedFormats.h"
#include "texture/Texture.h"
#include "texture/internal/S3tcDecoder.h"

namespace dusk {

namespace {

using namespace dds;

constexpr int kDx10HeaderBytes = 20;  // after the header, when the FourCC is DX10
constexpr uint32_t kMiscTextureCube = 0x4;

// Resource dimensions of the DX10 header.
enum Dimension : uint32_t { kDimUnknown = 0, kDimBuffer = 1, kDim1D = 2, kDim2D = 3, kDim3D = 4 };

// ---- what the file holds -----------------------------------------------------

// Blocks: a level chain uploaded as it is stored. Plain: texels, the top
// level only. SwizzledNormals: DXT5 blocks of a normal map with x in alpha
// (RXGB), decoded here into RGB.
enum class Storage { Blocks, Plain, SwizzledNormals };

struct Format {
    Storage storage = Storage::Blocks;
    int glFormat = 0;     // the block format, or the internal format of a FormattedTexture
    int pixelFormat = 0;  // Plain: the pixel format of the upload; 0 for a plain Texture, as DdsLoader makes them
    int texelType = GL_UNSIGNED_BYTE;
    int components = 0;            // of the texture
    int unitBytes = 0;             // bytes of a block, or of a stored texel
    int source[4] = {0, 1, 2, 3};  // Plain: the stored byte of each texture component
    bool packed = false;           // Plain: texels kept as stored, in a packed texel type
};

// pixelFormat stays 0 and source keeps its identity order, since blocks are copied whole and
// neither is consulted for them.
Format blocks(int glFormat, int components, int blockBytes) {
    Format f;
    f.glFormat = glFormat;
    f.components = components;
    f.unitBytes = blockBytes;
    return f;
}

// A zero pixelFormat is what makes readFace build a plain Texture rather than a FormattedTexture,
// so an entry that needs its own internal format must also pass a nonzero pixelFormat.
Format plain(int internalFormat, int pixelFormat, int texelType, int components, int storedBytes,
             const int (&source)[4] = {0, 1, 2, 3}) {
    Format f;
    f.storage = Storage::Plain;
    f.glFormat = internalFormat;
    f.pixelFormat = pixelFormat;
    f.texelType = texelType;
    f.components = components;
    f.unitBytes = storedBytes;
    for (int c = 0; c < 4; ++c) f.source[c] = source[c];
    return f;
}

// Indexed by texture component, giving the stored byte: a texel stored as 10 20 30 40 (B, G, R, A)
// comes out as 30 20 10 40. With three components the last entry is never used, which drops the X
// byte.
constexpr int kBgra[4] = {2, 1, 0, 3};

// Texels of 8, 16 or 32 bits whose channels are bit fields, uploaded with the
// packed texel type that lays them out as the file does: they keep every bit
// (ten of RGB10A2's would not fit a byte) and the size they have in the file.
// The texture's component count is the bytes of a stored texel.
Format packedTexels(int internalFormat, int pixelFormat, int texelType, int storedBytes) {
    Format f = plain(internalFormat, pixelFormat, texelType, storedBytes, storedBytes);
    f.packed = true;
    return f;
}

// A normal map in DXT5 blocks, x in alpha, y in green, z in blue (red unused).
Format swizzledNormals() {
    Format f = blocks(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 3, 16);
    f.storage = Storage::SwizzledNormals;
    return f;
}

// The names of the DXGI formats, by number, for the reasons given when one is
// refused.
const char* const kDxgiNames[] = {
    "UNKNOWN",
    "R32G32B32A32_TYPELESS",
    "R32G32B32A32_FLOAT",
    "R32G32B32A32_UINT",
    "R32G32B32A32_SINT",
    "R32G32B32_TYPELESS",
    "R32G32B32_FLOAT",
    "R32G32B32_UINT",
    "R32G32B32_SINT",
    "R16G16B16A16_TYPELESS",
    "R16G16B16A16_FLOAT",
    "R16G16B16A16_UNORM",
    "R16G16B16A16_UINT",
    "R16G16B16A16_SNORM",
    "R16G16B16A16_SINT",
    "R32G32_TYPELESS",
    "R32G32_FLOAT",
    "R32G32_UINT",
    "R32G32_SINT",
    "R32G8X24_TYPELESS",
    "D32_FLOAT_S8X24_UINT",
    "R32_FLOAT_X8X24_TYPELESS",
    "X32_TYPELESS_G8X24_UINT",
    "R10G10B10A2_TYPELESS",
    "R10G10B10A2_UNORM",
    "R10G10B10A2_UINT",
    "R11G11B10_FLOAT",
    "R8G8B8A8_TYPELESS",
    "R8G8B8A8_UNORM",
    "R8G8B8A8_UNORM_SRGB",
    "R8G8B8A8_UINT",
    "R8G8B8A8_SNORM",
    "R8G8B8A8_SINT",
    "R16G16_TYPELESS",
    "R16G16_FLOAT",
    "R16G16_UNORM",
    "R16G16_UINT",
    "R16G16_SNORM",
    "R16G16_SINT",
    "R32_TYPELESS",
    "D32_FLOAT",
    "R32_FLOAT",
    "R32_UINT",
    "R32_SINT",
    "R24G8_TYPELESS",
    "D24_UNORM_S8_UINT",
    "R24_UNORM_X8_TYPELESS",
    "X24_TYPELESS_G8_UINT",
    "R8G8_TYPELESS",
    "R8G8_UNORM",
    "R8G8_UINT",
    "R8G8_SNORM",
    "R8G8_SINT",
    "R16_TYPELESS",
    "R16_FLOAT",
    "D16_UNORM",
    "R16_UNORM",
    "R16_UINT",
    "R16_SNORM",
    "R16_SINT",
    "R8_TYPELESS",
    "R8_UNORM",
    "R8_UINT",
    "R8_SNORM",
    "R8_SINT",
    "A8_UNORM",
    "R1_UNORM",
    "R9G9B9E5_SHAREDEXP",
    "R8G8_B8G8_UNORM",
    "G8R8_G8B8_UNORM",
    "BC1_TYPELESS",
    "BC1_UNORM",
    "BC1_UNORM_SRGB",
    "BC2_TYPELESS",
    "BC2_UNORM",
    "BC2_UNORM_SRGB",
    "BC3_TYPELESS",
    "BC3_UNORM",
    "BC3_UNORM_SRGB",
    "BC4_TYPELESS",
    "BC4_UNORM",
    "BC4_SNORM",
    "BC5_TYPELESS",
    "BC5_UNORM",
    "BC5_SNORM",
    "B5G6R5_UNORM",
    "B5G5R5A1_UNORM",
    "B8G8R8A8_UNORM",
    "B8G8R8X8_UNORM",
    "R10G10B10_XR_BIAS_A2_UNORM",
    "B8G8R8A8_TYPELESS",
    "B8G8R8A8_UNORM_SRGB",
    "B8G8R8X8_TYPELESS",
    "B8G8R8X8_UNORM_SRGB",
    "BC6H_TYPELESS",
    "BC6H_UF16",
    "BC6H_SF16",
    "BC7_TYPELESS",
    "BC7_UNORM",
    "BC7_UNORM_SRGB",
    "AYUV",
    "Y410",
    "Y416",
    "NV12",
    "P010",
    "P016",
    "420_OPAQUE",
    "YUY2",
    "Y210",
    "Y216",
    "NV11",
    "AI44",
    "IA44",
    "P8",
    "A8P8",
    "B4G4R4A4_UNORM",
};

// The number is the index into kDxgiNames, so that table must stay gapless and in numeric order.
// Numbers past its end get the second wording instead of an out-of-range read.
std::string dxgiText(uint32_t code) {
    char text[64];
    if (code < sizeof kDxgiNames / sizeof kDxgiNames[0])
        std::snprintf(text, sizeof text, "DXGI format %u (%s)", unsigned(code), kDxgiNames[code]);
    else
        std::snprintf(text, sizeof text, "DXGI format %u (not one this loader knows)", unsigned(code));
    return text;
}

bool formatOfDxgi(uint32_t code, Format& out) {
    switch (code) {
        case 0:
            return failWith(FailureKind::Unsupported,
                            "DDS: the DX10 header gives DXGI format 0 (UNKNOWN): the file does not name its pixels");
        case 85: out = packedTexels(GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2); return true;
        case 86: out = packedTexels(GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2); return true;
        case 115: out = packedTexels(GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2); return true;
        case 23:
        case 24: out = packedTexels(GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, 4); return true;
        case 70:
        case 71: out = blocks(GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 4, 8); return true;
        case 72: out = blocks(GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT, 4, 8); return true;
        case 73:
        case 74: out = blocks(GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 4, 16); return true;
        case 75: out = blocks(GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT, 4, 16); return true;
        case 76:
        case 77: out = blocks(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 4, 16); return true;
        case 78: out = blocks(GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, 4, 16); return true;
        case 79:
        case 80: out = blocks(GL_COMPRESSED_RED_RGTC1, 1, 8); return true;
        case 81: out = blocks(GL_COMPRESSED_SIGNED_RED_RGTC1, 1, 8); return true;
        case 82:
        case 83: out = blocks(GL_COMPRESSED_RG_RGTC2, 2, 16); return true;
        case 84: out = blocks(GL_COMPRESSED_SIGNED_RG_RGTC2, 2, 16); return true;
        case 95: out = blocks(GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT, 3, 16); return true;
        case 96: out = blocks(GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT, 3, 16); return true;
        case 97:
        case 98: out = blocks(GL_COMPRESSED_RGBA_BPTC_UNORM, 4, 16); return true;
        case 99: out = blocks(GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM, 4, 16); return true;
        case 27:
        case 28: out = plain(0, 0, GL_UNSIGNED_BYTE, 4, 4); return true;
        case 29: out = plain(GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, 4); return true;
        case 87:
        case 90: out = plain(0, 0, GL_UNSIGNED_BYTE, 4, 4, kBgra); return true;
        case 91: out = plain(GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, 4, kBgra); return true;
        case 88:
        case 92: out = plain(0, 0, GL_UNSIGNED_BYTE, 3, 4, kBgra); return true;
        case 93: out = plain(GL_SRGB8, GL_RGB, GL_UNSIGNED_BYTE, 3, 4, kBgra); return true;
        case 60:
        case 61: out = plain(GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, 1); return true;
        case 63: out = plain(GL_R8_SNORM, GL_RED, GL_BYTE, 1, 1); return true;
        case 48:
        case 49: out = plain(GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2, 2); return true;
        case 51: out = plain(GL_RG8_SNORM, GL_RG, GL_BYTE, 2, 2); return true;
        case 65: out = plain(0, 0, GL_UNSIGNED_BYTE, 1, 1); return true;
        default: return failWith(FailureKind::Unsupported, "DDS: %s is not supported", dxgiText(code).c_str());
    }
}

// The block formats this loader adds under FourCCs of the plain header.
bool formatOfFourCC(uint32_t code, Format& out) {
    if (code == fourCC("ATI1") || code == fourCC("BC4U")) return formatOfDxgi(80, out);
    if (code == fourCC("BC4S")) return formatOfDxgi(81, out);
    if (code == fourCC("ATI2") || code == fourCC("BC5U")) return formatOfDxgi(83, out);
    if (code == fourCC("BC5S")) return formatOfDxgi(84, out);
    if (code == fourCC("RXGB")) return out = swizzledNormals(), true;
    return false;
}

constexpr uint32_t kPixelLuminance = 0x20000;

// The pixels of a header without a FourCC that DdsLoader refuses and this
// loader reads, by bit count and masks: the 16-bit ones with alpha (DdsLoader
// reads 16 bits without alpha only), 10-bit channels and 3-3-2. False, with
// no reason, for every other header.
bool formatOfMasks(const FileHeader& h, Format& out) {
    if (h.pixelFlags & (kPixelFourCC | kPixelPaletted | kPixelYuv)) return false;
    const bool alpha = (h.pixelFlags & kPixelAlpha) != 0;
    const uint32_t r = h.redMask, g = h.greenMask, b = h.blueMask, a = h.alphaMask;
    if (h.bitCount == 16 && alpha && (h.pixelFlags & kPixelLuminance)) {
        // Luminance in the low byte (writers repeat its mask for green and
        // blue), alpha in the high one: stored as the upload reads them.
        if (r != 0xFF || a != 0xFF00 || (g != 0 && g != 0xFF) || (b != 0 && b != 0xFF)) return false;
        out = plain(GL_LUMINANCE8_ALPHA8, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 2, 2);
        return true;
    }
    struct Masked {
        uint32_t bits, r, g, b, a;
        bool needsAlphaFlag;
        int internalFormat, pixelFormat, texelType;
    };
    static const Masked kMasked[] = {
        {16, 0x0F00, 0x00F0, 0x000F, 0xF000, true, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV},
        {16, 0x7C00, 0x03E0, 0x001F, 0x8000, true, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV},
        {32, 0x000003FF, 0x000FFC00, 0x3FF00000, 0xC0000000, false, GL_RGB10_A2, GL_RGBA,
         GL_UNSIGNED_INT_2_10_10_10_REV},
        {32, 0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000, false, GL_RGB10_A2, GL_BGRA,
         GL_UNSIGNED_INT_2_10_10_10_REV},
        {8, 0xE0, 0x1C, 0x03, 0, false, GL_R3_G3_B2, GL_RGB, GL_UNSIGNED_BYTE_3_3_2},
    };
    for (const Masked& m : kMasked) {
        if (h.bitCount != m.bits || r != m.r || g != m.g || b != m.b || (m.needsAlphaFlag && !alpha)) continue;
        if (a != m.a && !(a == 0 && !m.needsAlphaFlag)) continue;
        // Without the alpha flag the top two bits of 10-10-10-2 are unused:
        // the texture keeps none (alpha reads 1).
        const int internalFormat = m.internalFormat == GL_RGB10_A2 && !alpha ? GL_RGB10 : m.internalFormat;
        out = packedTexels(internalFormat, m.pixelFormat, m.texelType, int(m.bits / 8));
        return true;
    }
    return false;
}

struct Header : FileHeader {
    bool dx10 = false;
    uint32_t dxgiFormat = 0, dimension = 0, miscFlag = 0, arraySize = 1;
};

// Whether DdsLoader reads the file: everything but the DX10 header and the
// FourCCs added here.
bool readByDdsLoader(DataBuffer& buffer) {
    if (buffer.getLength() < kHeaderBytes) return true;
    const uint8_t* raw = buffer.ptrAt(0);
    if (!raw || std::memcmp(raw, "DDS ", 4) != 0) return true;
    Format unused;
    if (!(readLe32(raw + 80) & kPixelFourCC)) return !formatOfMasks(readFileHeader(raw), unused);
    const uint32_t code = readLe32(raw + 84);
    return code != fourCC("DX10") && !formatOfFourCC(code, unused);
}

bool readHeader(DataBuffer& buffer, Header& h) {
    static_cast<FileHeader&>(h) = readFileHeader(buffer.ptrAt(0));
    h.dx10 = h.fourCC == fourCC("DX10");
    if (!h.dx10) return true;
    if (buffer.getLength() < kHeaderBytes + kDx10HeaderBytes)
        return failWith(FailureKind::Damaged, "DDS: the file is %d bytes, shorter than the %d bytes of both headers",
                        buffer.getLength(), kHeaderBytes + kDx10HeaderBytes);
    const uint8_t* ext = buffer.ptrAt(kHeaderBytes);
    h.dxgiFormat = readLe32(ext);
    h.dimension = readLe32(ext + 4);
    h.miscFlag = readLe32(ext + 8);
    h.arraySize = readLe32(ext + 12);
    if (h.arraySize == 0) h.arraySize = 1;  // some writers leave it 0 for a single texture
    return true;
}

// How the data of a file is laid out, once the header is checked.
struct Layout {
    Format format;
    int levels = 0;            // as the textures carry them (0 stays 0: one level, the driver builds more)
    uint32_t slices = 1;       // of a volume's top level
    int faces = 1;             // stored per element (6 for a DX10 cube map)
    uint32_t faceMask = 0x3F;  // for a plain header's cube map: the faces present
    bool cube = false;
    uint64_t dataOffset = kHeaderBytes;
    uint64_t faceBytes = 0;   // one face's chain, every slice of every level
    uint64_t chainBytes = 0;  // one face's chain, first slice only: what a texture holds
    uint64_t elements = 1;
};

// Depth halves at each level and stops at 1: 4 slices give 4, 2, 1, 1. The test against 32 avoids
// shifting a 32-bit value by its full width, which is undefined.
uint32_t slicesAt(const Layout& l, int level) {
    if (l.slices <= 1 || level >= 32) return 1;
    return l.slices >> level > 1 ? l.slices >> level : 1;
}

uint64_t levelBytes(const Format& f, uint32_t w, uint32_t h) {
    if (f.storage != Storage::Plain)
        return mulSat(mulSat((uint64_t(w) + 3) / 4, (uint64_t(h) + 3) / 4), uint64_t(f.unitBytes));
    return mulSat(mulSat(w, h), uint64_t(f.unitBytes));
}

// Counts levels down to 1 x 1, including the top one; the longer side decides. A 256 x 64 picture
// has 9.
int fullChain(uint32_t w, uint32_t h) {
    int n = 1;
    for (; w > 1 || h > 1; w = halve(w), h = halve(h)) ++n;
    return n;
}

// Checks what the DX10 header says of the resource against the plain header.
bool checkDx10Shape(const Header& h, Layout& l) {
    switch (h.dimension) {
        case kDimUnknown:  // some writers leave it 0 for a plain 2D texture
        case kDim2D: break;
        case kDim1D:
            if (h.height != 1) return failWith(FailureKind::Damaged, "DDS: a 1D texture %u texels high", h.height);
            break;
        case kDim3D: break;
        case kDimBuffer:
            return failWith(FailureKind::Unsupported, "DDS: a buffer resource (dimension 1) is not a texture");
        default:
            return failWith(FailureKind::Damaged, "DDS: resource dimension %u is not one of 1D, 2D or 3D", h.dimension);
    }
    if (h.dimension == kDim3D) {
        if (h.arraySize > 1)
            return failWith(FailureKind::Damaged, "DDS: a volume cannot be an array (array size %u)", h.arraySize);
        l.slices = h.depth > 1 ? h.depth : 1;
    } else if (h.depth > 1) {
        return failWith(FailureKind::Damaged, "DDS: depth %u for a texture that is not a volume", h.depth);
    }
    if (h.miscFlag & kMiscTextureCube) {
        if (h.dimension != kDim2D && h.dimension != kDimUnknown)
            return failWith(FailureKind::Damaged, "DDS: the cube-map flag on a texture that is not 2D (dimension %u)",
                            h.dimension);
        if (h.width != h.height)
            return failWith(FailureKind::Damaged, "DDS: a cube map of %u x %u faces", h.width, h.height);
        l.cube = true;
        l.faces = 6;
    }
    l.elements = h.arraySize;
    l.dataOffset = kHeaderBytes + kDx10HeaderBytes;
    return true;
}

// A plain header's cube and volume flags, as DdsLoader reads them.
bool checkPlainShape(const Header& h, Layout& l) {
    const bool volume = (h.flags & kFlagDepth) && h.depth > 1;
    if (h.caps2 & kCaps2CubeMap) {
        if (volume || (h.caps2 & kCaps2Volume))
            return failWith(FailureKind::Damaged, "DDS: a cube map that is also a volume");
        l.cube = true;
        l.faceMask = 0;
        l.faces = 0;
        for (int i = 0; i < 6; ++i)
            if (h.caps2 & kCaps2FaceBits[i]) {
                l.faceMask |= 1u << i;
                ++l.faces;
            }
        if (l.faces == 0) return failWith(FailureKind::Damaged, "DDS: a cube map without faces");
    }
    if (volume) l.slices = h.depth;
    return true;
}

bool chooseLayout(const DataBuffer& buffer, const Header& h, Layout& l) {
    if (h.dx10) {
        if (!formatOfDxgi(h.dxgiFormat, l.format) || !checkDx10Shape(h, l)) return false;
    } else {
        if (h.pixelFlags & kPixelFourCC)
            formatOfFourCC(h.fourCC, l.format);
        else
            formatOfMasks(h, l.format);
        if (!checkPlainShape(h, l)) return false;
    }
    if (h.width < 1 || h.width > kMaxImageSide || h.height < 1 || h.height > kMaxImageSide)
        return failWith(imageOverLimitsKind(h.width, h.height), "DDS: %s",
                        describeImageOverLimits(h.width, h.height, 1).c_str());
    const int full = fullChain(h.width, h.height);
    l.levels = h.mipCount < uint32_t(full) ? int(h.mipCount) : full;
    const int count = l.levels < 1 ? 1 : l.levels;
    uint32_t w = h.width, hh = h.height;
    for (int i = 0; i < count; ++i, w = halve(w), hh = halve(hh)) {
        const uint64_t bytes = levelBytes(l.format, w, hh);
        l.chainBytes = addSat(l.chainBytes, bytes);
        l.faceBytes = addSat(l.faceBytes, mulSat(bytes, slicesAt(l, i)));
    }
    if (l.format.storage == Storage::Plain) {
        if (!imageWithinLimits(h.width, h.height, l.format.components))
            return failWith(imageOverLimitsKind(h.width, h.height), "DDS: %s",
                            describeImageOverLimits(h.width, h.height, l.format.components).c_str());
    } else if (l.format.storage == Storage::SwizzledNormals) {
        // Decoded into RGBA on the way, then kept as RGB.
        if (!imageWithinLimits(h.width, h.height, 4))
            return failWith(imageOverLimitsKind(h.width, h.height), "DDS: %s",
                            describeImageOverLimits(h.width, h.height, 4).c_str());
    } else if (l.chainBytes > uint64_t(kMaxImageBytes)) {
        return failWith(FailureKind::OverLimit, "DDS: the level chain of %llu bytes is over the %lld MiB limit",
                        (unsigned long long)l.chainBytes, (long long)(kMaxImageBytes >> 20));
    }
    // Every level of every face of every element the file declares must be there.
    const uint64_t needed = mulSat(mulSat(l.faceBytes, uint64_t(l.faces)), l.elements);
    const uint64_t present = uint64_t(buffer.getLength()) - l.dataOffset;
    if (needed > present)
        return failWith(FailureKind::Damaged, "DDS: %llu bytes of pixel data where the header needs %llu",
                        (unsigned long long)present, (unsigned long long)needed);
    return true;
}

// The top level of a swizzled normal map as an RGB texture: no driver has a
// block format that swaps alpha into red, and a swizzle set on the texture
// object would stay out of the texels that are read back or copied, so the
// blocks are decoded here (the lower levels are left to the driver).
Texture* readSwizzledNormals(const DataBuffer& buffer, uint64_t offset, const Header& h, const Format& f) {
    const uint64_t bytes = levelBytes(f, h.width, h.height);
    CompressedTexture top(int(h.width), int(h.height), 4, f.glFormat, 1, int(bytes));
    std::vector<uint8_t> rgba;
    if (top.getData()) std::memcpy(top.getData(), buffer.ptrAt(int(offset)), size_t(bytes));
    auto* tex = new (std::nothrow) Texture(int(h.width), int(h.height), 3);
    uint8_t* dest = tex ? tex->getData() : nullptr;
    if (!dest || !top.getData() || !decodeTopLevel(top, rgba)) {
        delete tex;
        setFailure(FailureKind::OutOfMemory, "DDS: no memory for a %u x %u normal map", h.width, h.height);
        return nullptr;
    }
    const size_t texels = size_t(h.width) * size_t(h.height);
    for (size_t i = 0; i < texels; ++i, dest += 3) {
        dest[0] = rgba[4 * i + 3];
        dest[1] = rgba[4 * i + 1];
        dest[2] = rgba[4 * i + 2];
    }
    return tex;
}

// A texture of the face whose chain starts at offset, every byte of it known
// to be present: the whole chain (first slice of each level) for a block
// format, the top level for a plain one.
Texture* readFace(const DataBuffer& buffer, uint64_t offset, const Header& h, const Layout& l) {
    const Format& f = l.format;
    if (f.storage == Storage::SwizzledNormals) return readSwizzledNormals(buffer, offset, h, f);
    if (f.storage == Storage::Blocks) {
        auto* tex = new (std::nothrow) FormattedCompressedTexture(int(h.width), int(h.height), f.components, f.glFormat,
                                                                  l.levels, int(l.chainBytes));
        uint8_t* dest = tex ? tex->getData() : nullptr;
        if (!dest) {
            delete tex;
            setFailure(FailureKind::OutOfMemory, "DDS: no memory for a %u x %u level chain", h.width, h.height);
            return nullptr;
        }
        // In a volume the other slices of a level lie between it and the next.
        uint32_t w = h.width, hh = h.height;
        const int count = l.levels < 1 ? 1 : l.levels;
        for (int i = 0; i < count; ++i, w = halve(w), hh = halve(hh)) {
            const uint64_t bytes = levelBytes(f, w, hh);
            std::memcpy(dest, buffer.ptrAt(int(offset)), size_t(bytes));
            dest += bytes;
            offset += bytes * slicesAt(l, i);
        }
        return tex;
    }
    Texture* tex = f.pixelFormat ? new (std::nothrow) FormattedTexture(int(h.width), int(h.height), f.components,
                                                                       f.glFormat, f.pixelFormat, f.texelType)
                                 : new (std::nothrow) Texture(int(h.width), int(h.height), f.components);
    uint8_t* dest = tex ? tex->getData() : nullptr;
    if (!dest) {
        delete tex;
        setFailure(FailureKind::OutOfMemory, "DDS: no memory for a %u x %u texture", h.width, h.height);
        return nullptr;
    }
    const uint8_t* src = buffer.ptrAt(int(offset));
    const size_t texels = size_t(h.width) * size_t(h.height);
    if (f.packed || (f.unitBytes == f.components && f.source[0] == 0)) {
        std::memcpy(dest, src, texels * size_t(f.unitBytes));
    } else {
        for (size_t i = 0; i < texels; ++i, src += f.unitBytes)
            for (int c = 0; c < f.components; ++c) *dest++ = src[f.source[c]];
    }
    return tex;
}

// Reads and checks both headers and the layout; false with the reason.
bool readFile(DataBuffer& buffer, Header& h, Layout& l) {
    buffer.seekTo(0);
    if (!readHeader(buffer, h)) return false;
    return chooseLayout(buffer, h, l);
}

}  // namespace

ExtendedDdsLoader::~ExtendedDdsLoader() {}

// The caller owns the result. For cube maps the first stored face is returned, whichever face that
// is.
Texture* ExtendedDdsLoader::load(DataBuffer& buffer) {
    if (readByDdsLoader(buffer)) return DdsLoader().load(buffer);
    Header h;
    Layout l;
    if (!readFile(buffer, h, l)) return nullptr;
    Texture* tex = readFace(buffer, l.dataOffset, h, l);
    // Leaves the position after the first face's complete chain, including slices and lower levels
    // that were not copied; this happens even when the texture could not be made. Further faces or
    // elements still lie ahead.
    buffer.seekTo(int(l.dataOffset + l.faceBytes));
    return tex;
}

bool extendedDdsReads(DataBuffer& buffer) {
    if (readByDdsLoader(buffer)) return false;  // DdsLoader has refused it
    const int position = buffer.getPosition();
    Header h;
    Layout l;
    const bool reads = readFile(buffer, h, l);
    buffer.seekTo(position);
    return reads;
}

bool ExtendedDdsLoader::readCubeFaces(DataBuffer& buffer, Texture* faces[6]) {
    if (readByDdsLoader(buffer)) return DdsLoader().readCubeFaces(buffer, faces);
    Header h;
    Layout l;
    buffer.seekTo(0);
    if (!readHeader(buffer, h)) return false;
    if (h.dx10 ? !(h.miscFlag & kMiscTextureCube)
               : (!(h.flags & kFlagCaps) || (h.caps1 & kCapsTextureComplex) != kCapsTextureComplex ||
                  !(h.caps2 & kCaps2CubeMap)))
        return h.dx10 ? failWith(FailureKind::Unsupported, "DDS: not a cube map (miscFlag 0x%X)", h.miscFlag)
                      : failWith(FailureKind::Unsupported, "DDS: not a cube map (caps 0x%X, 0x%X)", h.caps1, h.caps2);
    if (!chooseLayout(buffer, h, l)) return false;
    // DdsLoader sends a cube face's chain with at least one level.
    if (l.levels < 1) l.levels = 1;

    return readFaces(
        buffer, l.dataOffset, l.faceBytes, [&](int i) { return (l.faceMask & (1u << i)) != 0; },
        [&](int, uint64_t offset) { return readFace(buffer, offset, h, l); }, faces);
}

}  // namespace dusk
