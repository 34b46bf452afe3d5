/*
 * Turns a KTX2 file held in memory into textures that carry the file's whole mip chain: one face
 * for load, six for readCubeFaces. Both calls take the same path. readFile fills a Header and then
 * a Layout through a row of checks that ends at the first refusal, and readFaces expands the
 * levels and has makeChainTexture copy the texels out. The checks must keep their order: a level
 * can be measured only once the format and the shape are known, and memory for expansion is asked
 * for only after the sizes have been held against the image budget.
 */
#include <zlib.h>
#include <zstd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/FailureReason.h"
#include "core/Limits.h"
#include "core/internal/Blocks.h"
#include "core/internal/Bytes.h"
#include "core/internal/FailureText.h"
#include "loaders/KtxLoader.h"
#include "loaders/internal/KtxFormats.h"
#include "resources/DataBuffer.h"
#include "texture/Texture.h"

namespace dusk {

namespace {

using namespace ktx;

constexpr int kHeaderBytes = 80;  // the header and the index before the level index
// Three little-endian 64-bit numbers: the offset, the stored size and the expanded size.
constexpr int kLevelEntryBytes = 24;
constexpr uint8_t kIdentifier[12] = {0xAB, 'K', 'T', 'X', ' ', '2', '0', 0xBB, '\r', '\n', 0x1A, '\n'};

enum Scheme : uint32_t { kNone = 0, kBasisLZ = 1, kZstandard = 2, kZlib = 3 };
// Colour models of the data format descriptor that name Basis payloads.
constexpr uint8_t kModelEtc1s = 163, kModelUastc = 166;

// The numbers as the file gives them, not yet normalised: a 0 in height, depth, layers or levels
// is kept here, and the later steps count it as 1. colorModel stays 0 when the file has no data
// format descriptor.
struct Header {
    uint32_t vkFormat = 0, typeSize = 0, width = 0, height = 0, depth = 0, layers = 0, faces = 0, levels = 0;
    uint32_t scheme = 0;
    uint32_t dfdOffset = 0, dfdBytes = 0;
    uint8_t colorModel = 0;
};

struct Level {
    uint64_t offset = 0, bytes = 0, uncompressedBytes = 0;
};

// Filled step by step: choosePixelLayout sets the format and its name, chooseShape the sides and
// faces, chooseFileLayout the levels and end. Height is at least 1 here, unlike in Header, and end
// is the furthest byte reached by a level.
struct Layout {
    const UploadFormat* format = nullptr;
    const char* vkName = nullptr;
    uint32_t width = 0, height = 0;
    int faces = 1;
    std::vector<Level> levels;
    uint64_t end = 0;
};

bool readHeader(const DataBuffer& buffer, Header& h) {
    if (buffer.getLength() < kHeaderBytes)
        return failWith(FailureKind::Damaged, "KTX2: the file is %d bytes, shorter than the %d-byte header",
                        buffer.getLength(), kHeaderBytes);
    const uint8_t* raw = buffer.ptrAt(0);
    if (std::memcmp(raw, kIdentifier, sizeof kIdentifier) != 0)
        return failWith(FailureKind::Unsupported, "KTX2: not a KTX2 file (its identifier is not \"KTX 20\")");
    h.vkFormat = readLe32(raw + 12);
    h.typeSize = readLe32(raw + 16);
    h.width = readLe32(raw + 20);
    h.height = readLe32(raw + 24);
    h.depth = readLe32(raw + 28);
    h.layers = readLe32(raw + 32);
    h.faces = readLe32(raw + 36);
    h.levels = readLe32(raw + 40);
    h.scheme = readLe32(raw + 44);
    h.dfdOffset = readLe32(raw + 48);
    h.dfdBytes = readLe32(raw + 52);
    // The descriptor's first block says what colour model the texels are
    // in; that is all this loader needs of it (the format is the vkFormat).
    const uint64_t length = uint64_t(buffer.getLength());
    // The sum is made in 64 bits because two 32-bit numbers from the file could wrap round to a
    // small one. The least size of 16 covers the colour model, which is read at byte 12 of the
    // descriptor. A descriptor of 0 bytes is let through.
    if (h.dfdBytes && (uint64_t(h.dfdOffset) + h.dfdBytes > length || h.dfdBytes < 16))
        return failWith(FailureKind::Damaged, "KTX2: the data format descriptor (%u bytes at %u) lies outside the file",
                        h.dfdBytes, h.dfdOffset);
    if (h.dfdBytes) h.colorModel = raw[h.dfdOffset + 12];
    return true;
}

bool choosePixelLayout(const Header& h, Layout& l) {
    // The Basis cases come before the general ones, so that such a file is refused with the
    // transcoder it needs and not merely as an unknown scheme or an undefined format.
    if (h.scheme == kBasisLZ || h.colorModel == kModelEtc1s)
        return failWith(FailureKind::Unsupported, "KTX2: BasisLZ (ETC1S) needs a Basis transcoder");
    if (h.vkFormat == 0 && h.colorModel == kModelUastc)
        return failWith(FailureKind::Unsupported, "KTX2: UASTC needs a Basis transcoder");
    if (h.scheme != kNone && h.scheme != kZstandard && h.scheme != kZlib)
        return failWith(FailureKind::Unsupported, "KTX2: supercompression scheme %u is not supported", h.scheme);
    if (h.vkFormat == 0)
        return failWith(FailureKind::Unsupported, "KTX2: VK_FORMAT_UNDEFINED (colour model %u) is not supported",
                        unsigned(h.colorModel));
    l.format = uploadFormatOfVk(h.vkFormat, &l.vkName);
    if (!l.format) {
        // A name without a format means that the Vulkan number is listed but has no upload row;
        // the reason can then say more than the bare number.
        if (l.vkName)
            return failWith(FailureKind::Unsupported, "KTX2: %s (vkFormat %u) is not supported", l.vkName, h.vkFormat);
        return failWith(FailureKind::Unsupported, "KTX2: vkFormat %u is not supported", h.vkFormat);
    }
    return true;
}

bool chooseShape(const Header& h, Layout& l) {
    if (h.width == 0) return failWith(FailureKind::Damaged, "KTX2: a texture 0 texels wide");
    if (h.height == 0 && h.depth != 0)
        return failWith(FailureKind::Damaged, "KTX2: a 1D texture (height 0) of depth %u", h.depth);
    if (h.faces != 1 && h.faces != 6)
        return failWith(FailureKind::Damaged, "KTX2: %u faces (a texture has 1, a cube map 6)", h.faces);
    if (h.faces == 6 && (h.width != h.height || h.depth != 0))
        return failWith(FailureKind::Damaged, "KTX2: a cube map of %u x %u x %u faces", h.width, h.height, h.depth);
    l.width = h.width;
    l.height = h.height ? h.height : 1;
    l.faces = int(h.faces);
    if (l.width > kMaxImageSide || l.height > kMaxImageSide)
        return failWith(imageOverLimitsKind(l.width, l.height), "KTX2: %s",
                        describeImageOverLimits(l.width, l.height, 1).c_str());
    // A 3D texture's chain runs until its depth is 1 too.
    const int full = fullChainLength(l.width > h.depth ? l.width : h.depth, l.height);
    // A count of 0 passes and is read later as a single level. A 16 x 4 texture without depth has
    // at most 5 levels (16, 8, 4, 2, 1), so a count of 6 is refused.
    if (h.levels > uint32_t(full))
        return failWith(FailureKind::Damaged, "KTX2: %u mip levels where a %u x %u texture has at most %d", h.levels,
                        l.width, l.height, full);
    return true;
}

// The bytes level i holds once expanded: every slice of every face of every
// layer.
uint64_t expandedBytes(const Header& h, const Layout& l, int i) {
    // Depth shrinks from level to level like the sides, while layers and faces keep their count.
    // An 8 x 8 cube map in 4 x 4 blocks of 8 bytes has 2 x 2 blocks a face at level 0, so 32
    // bytes, and 192 for the six faces.
    const uint64_t one = levelBytes(*l.format, sideAt(l.width, i), sideAt(l.height, i));
    return mulSat(mulSat(mulSat(one, sideAt(h.depth ? h.depth : 1, i)), h.layers ? h.layers : 1), uint64_t(l.faces));
}

bool chooseFileLayout(const DataBuffer& buffer, const Header& h, Layout& l) {
    const uint64_t length = uint64_t(buffer.getLength());
    const int count = h.levels ? int(h.levels) : 1;
    if (uint64_t(kHeaderBytes) + uint64_t(count) * kLevelEntryBytes > length)
        return failWith(FailureKind::Damaged, "KTX2: the file ends inside the index of %d levels", count);
    uint64_t total = 0;
    for (int i = 0; i < count; ++i) {
        const uint8_t* entry = buffer.ptrAt(kHeaderBytes + i * kLevelEntryBytes);
        Level v{readLe64(entry), readLe64(entry + 8), readLe64(entry + 16)};
        const uint64_t expanded = expandedBytes(h, l, i);
        // The offset is compared first, so that length minus offset cannot wrap below zero.
        // Passing both tests also means that offset and size fit an int, as the buffer's length is
        // one; the later casts depend on it.
        if (v.offset > length || v.bytes > length - v.offset)
            return failWith(FailureKind::Damaged,
                            "KTX2: mip level %d (%llu bytes at %llu) lies outside the file of %llu", i,
                            (unsigned long long)v.bytes, (unsigned long long)v.offset, (unsigned long long)length);
        // Stored plainly, a level's two sizes are both its texels' bytes.
        const uint64_t said = h.scheme == kNone && v.bytes != expanded ? v.bytes : v.uncompressedBytes;
        // A compressed level is judged by the expanded size it states; its stored size is free.
        // For a plain level, a stored size that differs is the one reported.
        if (said != expanded)
            return failWith(FailureKind::Damaged, "KTX2: mip level %d says %llu bytes where its texels take %llu", i,
                            (unsigned long long)said, (unsigned long long)expanded);
        total = addSat(total, expanded);
        // Levels may lie in any order in the file, so the furthest end is kept and not the last
        // one.
        if (v.offset + v.bytes > l.end) l.end = v.offset + v.bytes;
        l.levels.push_back(v);
    }
    if (total > uint64_t(kMaxImageBytes))
        return failWith(FailureKind::OverLimit, "KTX2: %llu bytes of levels are over the %lld MiB limit",
                        (unsigned long long)total, (long long)(kMaxImageBytes >> 20));
    return true;
}

bool readFile(DataBuffer& buffer, Header& h, Layout& l) {
    buffer.seekTo(0);
    return readHeader(buffer, h) && choosePixelLayout(h, l) && chooseShape(h, l) && chooseFileLayout(buffer, h, l);
}

struct FreeBlock {
    void operator()(uint8_t* p) const { std::free(p); }
};
using Block = std::unique_ptr<uint8_t, FreeBlock>;

// The level's bytes as stored, or expanded into a block of its own.
bool expandLevel(const DataBuffer& buffer, const Header& h, const Level& v, int i, Block& out, const uint8_t*& bytes) {
    // For a plain file the result points into the buffer itself and out stays empty; otherwise out
    // owns the expanded bytes, and the pointer is good only as long as out lives.
    const uint8_t* stored = buffer.ptrAt(int(v.offset));
    if (!stored && v.bytes) return failWith(FailureKind::Damaged, "KTX2: mip level %d lies outside the file", i);
    if (h.scheme == kNone) {
        bytes = stored;
        return true;
    }
    out.reset(static_cast<uint8_t*>(allocateBlock(size_t(v.uncompressedBytes ? v.uncompressedBytes : 1))));
    if (!out)
        return failWith(FailureKind::OutOfMemory, "KTX2: no memory to expand mip level %d (%llu bytes)", i,
                        (unsigned long long)v.uncompressedBytes);
    if (h.scheme == kZstandard) {
        const size_t made = ZSTD_decompress(out.get(), size_t(v.uncompressedBytes), stored, size_t(v.bytes));
        // The error test has to come first: Zstandard returns its errors through the same number
        // as the size. A frame that expands to fewer bytes is no error to it, hence the comparison
        // that follows.
        if (ZSTD_isError(made))
            return failWith(FailureKind::Damaged, "KTX2: mip level %d does not expand (Zstandard: %s)", i,
                            ZSTD_getErrorName(made));
        if (made != v.uncompressedBytes)
            return failWith(FailureKind::Damaged, "KTX2: mip level %d expands to %zu bytes, not %llu", i, made,
                            (unsigned long long)v.uncompressedBytes);
    } else {
        // Goes in as the room in the block and comes back as the number of bytes written.
        uLongf made = uLongf(v.uncompressedBytes);
        const int result = uncompress(out.get(), &made, stored, uLong(v.bytes));
        if (result != Z_OK)
            return failWith(FailureKind::Damaged, "KTX2: mip level %d does not expand (zlib: %s)", i,
                            result == Z_BUF_ERROR ? "more bytes than it says, or cut short" : zError(result));
        if (made != v.uncompressedBytes)
            return failWith(FailureKind::Damaged, "KTX2: mip level %d expands to %lu bytes, not %llu", i,
                            (unsigned long)made, (unsigned long long)v.uncompressedBytes);
    }
    bytes = out.get();
    return true;
}

// Reads the faces wanted (first, count) of the first layer, first slice.
bool readFaces(DataBuffer& buffer, const Header& h, const Layout& l, int first, int count, Texture** faces) {
    // Every level is expanded once, before the first face is built, and all faces read from the
    // same blocks. The blocks must outlive the loop below because starts points into them.
    std::vector<Block> expanded(l.levels.size());
    std::vector<const uint8_t*> starts(l.levels.size());
    for (size_t i = 0; i < l.levels.size(); ++i)
        if (!expandLevel(buffer, h, l.levels[i], int(i), expanded[i], starts[i])) return false;
    const UploadFormat& f = *l.format;
    for (int face = first; face < first + count; ++face) {
        std::vector<LevelSource> levels;
        for (size_t i = 0; i < l.levels.size(); ++i) {
            LevelSource s;
            s.width = sideAt(l.width, int(i));
            s.height = sideAt(l.height, int(i));
            s.rowStride = levelBytes(f, s.width, 1);
            // Within a level: layers, then faces, then slices.
            const uint64_t slices = sideAt(h.depth ? h.depth : 1, int(i));
            // Skipping whole faces is enough, as the first layer and the first slice lie at the
            // start. For a 4 x 4 cube map of 4-byte texels a face takes 64 bytes, so face 2 starts
            // at byte 128 of the level.
            s.bytes = starts[i] + mulSat(mulSat(levelBytes(f, s.width, s.height), slices), uint64_t(face));
            levels.push_back(s);
        }
        faces[face - first] = makeChainTexture(f, levels, false, "KTX2");
        if (!faces[face - first]) {
            // All or nothing: the faces made before the failure are deleted, so the caller has
            // nothing to release.
            for (int k = 0; k < face - first; ++k) {
                delete faces[k];
                faces[k] = nullptr;
            }
            return false;
        }
    }
    // The read position moves past the levels only on success.
    buffer.seekTo(int(l.end));
    return true;
}

}  // namespace

Ktx2Loader::~Ktx2Loader() {}

// Of a cube map, an array or a 3D texture, this gives the first face of the first layer and slice,
// with all its mip levels. The caller owns the texture.
Texture* Ktx2Loader::load(DataBuffer& buffer) {
    Header h;
    Layout l;
    if (!readFile(buffer, h, l)) return nullptr;
    Texture* face = nullptr;
    if (!readFaces(buffer, h, l, 0, 1, &face)) return nullptr;
    return face;
}

bool Ktx2Loader::readCubeFaces(DataBuffer& buffer, Texture* faces[6]) {
    Header h;
    Layout l;
    if (!readFile(buffer, h, l)) return false;
    if (l.faces != 6) return failWith(FailureKind::Unsupported, "KTX2: not a cube map (%u face)", h.faces);
    // Built in a local array, so that the caller's six pointers are written only when every face
    // exists; from then on the caller owns them.
    Texture* made[6] = {};
    if (!readFaces(buffer, h, l, 0, 6, made)) return false;
    for (int i = 0; i < 6; ++i) faces[i] = made[i];
    return true;
}

}  // namespace dusk
