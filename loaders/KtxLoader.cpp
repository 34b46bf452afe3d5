#include "loaders/KtxLoader.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/FailureReason.h"
#include "core/Limits.h"
#include "core/internal/Bytes.h"
#include "core/internal/FailureText.h"
#include "glext/GlHeaders.h"
#include "loaders/internal/KtxFormats.h"
#include "resources/DataBuffer.h"
#include "texture/Texture.h"

namespace dusk {

namespace {

using namespace ktx;

constexpr int kHeaderBytes = 64;
constexpr uint8_t kIdentifier[12] = {0xAB, 'K', 'T', 'X', ' ', '1', '1', 0xBB, '\r', '\n', 0x1A, '\n'};
constexpr uint32_t kSameOrder = 0x04030201;

struct Header {
    bool swap = false;  // a big-endian file
    uint32_t glType = 0, glTypeSize = 0, glFormat = 0, glInternalFormat = 0, glBaseInternalFormat = 0;
    uint32_t width = 0, height = 0, depth = 0, elements = 0, faces = 0, levels = 0, keyValueBytes = 0;
};

uint32_t read32(const uint8_t* p, bool swap) {
    const uint32_t v = readLe32(p);
    return swap ? (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24) : v;
}

bool readHeader(const DataBuffer& buffer, Header& h) {
    if (buffer.getLength() < kHeaderBytes)
        return failWith(FailureKind::Damaged, "KTX: the file is %d bytes, shorter than the %d-byte header",
                        buffer.getLength(), kHeaderBytes);
    const uint8_t* raw = buffer.ptrAt(0);
    if (std::memcmp(raw, kIdentifier, sizeof kIdentifier) != 0)
        return failWith(FailureKind::Unsupported, "KTX: not a KTX 1.1 file (its identifier is not \"KTX 11\")");
    const uint32_t order = readLe32(raw + 12);
    if (order != kSameOrder && order != 0x01020304)
        return failWith(FailureKind::Damaged, "KTX: the endianness field 0x%08X names neither byte order", order);
    h.swap = order != kSameOrder;
    uint32_t* fields[] = {&h.glType, &h.glTypeSize,   &h.glFormat, &h.glInternalFormat, &h.glBaseInternalFormat,
                          &h.width,  &h.height,       &h.depth,    &h.elements,         &h.faces,
                          &h.levels, &h.keyValueBytes};
    for (size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i) *fields[i] = read32(raw + 16 + 4 * i, h.swap);
    return true;
}

// The upload of the header's internal format, format and type. The base
// internal format is not looked at: it repeats what the internal format says,
// and writers get it wrong (the RGBA8 twins of EAC files in the GL conformance
// data give GL_RED); nor is glTypeSize, except through the table's word size
// for swapping (one cube-map writer gives 1 for a 32-bit packed type). A block
// format's row is found by its internal format alone: its glType and glFormat
// should be 0, but one mip-map generator writes GL_UNSIGNED_BYTE for its S3TC
// files, and neither field says anything an upload of blocks uses.
bool choosePixelLayout(const Header& h, const UploadFormat*& out) {
    const int internal = int(h.glInternalFormat);
    if (const char* refused = refusedFormatName(internal))
        return failWith(FailureKind::Unsupported, "KTX: %s (0x%04X) is not supported%s", refused, unsigned(internal),
                        (internal & 0xFFC0) == 0x93C0 ? ": its blocks are 3D, and the textures here are 2D" : "");
    out = uploadFormatOf(internal, int(h.glFormat), int(h.glType));
    // A writer's slip (seen in the cube maps of a 3D-viewer's data): glType
    // and glFormat set to the internal format itself. The type and format
    // that go with the internal format are meant.
    if (!out && h.glType == h.glInternalFormat) {
        const UploadFormat* any = nullptr;
        for (const int format : {GL_RGB, GL_RGBA, GL_RED, GL_RG})
            if (!any && (h.glFormat == h.glInternalFormat || int(h.glFormat) == format))
                for (const int type : {GL_UNSIGNED_INT_10F_11F_11F_REV, GL_UNSIGNED_INT_5_9_9_9_REV,
                                       GL_UNSIGNED_INT_2_10_10_10_REV, GL_UNSIGNED_SHORT_5_6_5})
                    if (!any) any = uploadFormatOf(internal, format, type);
        out = any;
    }
    if (!out) {
        if (knowsInternalFormat(internal))
            return failWith(FailureKind::Unsupported,
                            "KTX: internal format 0x%04X sent as format 0x%04X, type 0x%04X is not an upload this "
                            "library makes",
                            unsigned(internal), unsigned(h.glFormat), unsigned(h.glType));
        return failWith(FailureKind::Unsupported,
                        "KTX: internal format 0x%04X (format 0x%04X, type 0x%04X) is not "
                        "supported",
                        unsigned(internal), unsigned(h.glFormat), unsigned(h.glType));
    }
    return true;
}

struct Level {
    uint32_t width = 0, height = 0;
    uint64_t start = 0;       // of the level's first face, after its size field
    uint64_t faceStride = 0;  // from one face to the next (cube maps that are not arrays)
    uint64_t sliceBytes = 0;  // one slice of one face of one element, as stored
    uint64_t rowStride = 0;   // as stored
};

struct Layout {
    const UploadFormat* format = nullptr;
    uint32_t width = 0, height = 0, slices = 1, elements = 1;
    int faces = 1;
    std::vector<Level> levels;
    uint64_t end = 0;  // of the last level's data
};

uint64_t align4(uint64_t v) { return (v + 3) & ~uint64_t(3); }

bool chooseShape(const Header& h, Layout& l) {
    if (h.width == 0) return failWith(FailureKind::Damaged, "KTX: a texture 0 texels wide");
    if (h.height == 0 && h.depth != 0)
        return failWith(FailureKind::Damaged, "KTX: a 1D texture (height 0) of depth %u", h.depth);
    l.width = h.width;
    l.height = h.height ? h.height : 1;
    l.slices = h.depth ? h.depth : 1;
    l.elements = h.elements ? h.elements : 1;
    if (h.faces != 1 && h.faces != 6)
        return failWith(FailureKind::Damaged, "KTX: %u faces (a texture has 1, a cube map 6)", h.faces);
    l.faces = int(h.faces);
    if (l.faces == 6 && (h.width != h.height || h.depth != 0))
        return failWith(FailureKind::Damaged, "KTX: a cube map of %u x %u x %u faces", h.width, h.height, h.depth);
    if (l.width > kMaxImageSide || l.height > kMaxImageSide)
        return failWith(imageOverLimitsKind(l.width, l.height), "KTX: %s",
                        describeImageOverLimits(l.width, l.height, 1).c_str());
    // A 3D texture's chain runs until its depth is 1 too.
    const int full = fullChainLength(l.width > h.depth ? l.width : h.depth, l.height);
    if (h.levels > uint32_t(full))
        return failWith(FailureKind::Damaged, "KTX: %u mip levels where a %u x %u texture has at most %d", h.levels,
                        l.width, l.height, full);
    return true;
}

// Checks every level's size field against the texels it holds and the file's
// length, and notes where each lies.
bool chooseFileLayout(const DataBuffer& buffer, const Header& h, Layout& l) {
    const uint64_t length = uint64_t(buffer.getLength());
    if (h.keyValueBytes > length - kHeaderBytes)
        return failWith(FailureKind::Damaged, "KTX: %u bytes of key/value data in a file of %llu", h.keyValueBytes,
                        (unsigned long long)length);
    const UploadFormat& f = *l.format;
    const bool cubeFaces = l.faces == 6 && h.elements == 0;  // each face of its own, padded to 4 bytes
    const uint64_t perLevel = mulSat(l.elements, cubeFaces ? 1 : uint64_t(l.faces));
    const int count = h.levels ? int(h.levels) : 1;
    uint64_t at = kHeaderBytes + uint64_t(h.keyValueBytes);
    uint64_t chainBytes = 0;
    for (int i = 0; i < count; ++i) {
        Level v;
        v.width = sideAt(l.width, i);
        v.height = sideAt(l.height, i);
        const uint32_t slices = sideAt(l.slices, i);
        const uint64_t tight = levelBytes(f, v.width, 1);
        const uint64_t rows = levelBytes(f, v.width, v.height) / (tight ? tight : 1);
        // Rows of uncompressed texels are padded to 4 bytes; block rows need none.
        const uint64_t padded = f.compressed() ? tight : align4(tight);
        const uint64_t strictSize = mulSat(mulSat(mulSat(padded, rows), slices), perLevel);
        const uint64_t tightSize = mulSat(mulSat(mulSat(tight, rows), slices), perLevel);
        if (at + 4 > length)
            return failWith(FailureKind::Damaged, "KTX: the file ends before mip level %d (%llu bytes)", i,
                            (unsigned long long)length);
        const uint32_t imageSize = read32(buffer.ptrAt(int(at)), h.swap);
        // A writer's slip (one mip-map generator's uncompressed RGB output):
        // the rows of small levels are left unpadded and the size field says
        // so. The rows are then read as they stand.
        if (imageSize == strictSize)
            v.rowStride = padded;
        else if (imageSize == tightSize)
            v.rowStride = tight;
        else
            return failWith(FailureKind::Damaged, "KTX: mip level %d says %u bytes where its %u x %u texels take %llu",
                            i, imageSize, v.width, v.height, (unsigned long long)strictSize);
        v.start = at + 4;
        v.sliceBytes = mulSat(v.rowStride, rows);
        const uint64_t faceBytes = imageSize;
        v.faceStride = cubeFaces ? align4(faceBytes) : 0;
        const uint64_t levelData = cubeFaces ? addSat(mulSat(v.faceStride, 5), faceBytes) : faceBytes;
        if (levelData > length - v.start)
            return failWith(FailureKind::Damaged, "KTX: mip level %d needs %llu bytes, the file holds %llu", i,
                            (unsigned long long)levelData, (unsigned long long)(length - v.start));
        chainBytes = addSat(chainBytes, levelBytes(f, v.width, v.height));
        const uint64_t end = v.start + levelData;
        l.levels.push_back(v);
        l.end = end;
        at = align4(end);
        // The same generator leaves out the padding to 4 bytes after a level
        // as well: the next size field then follows the data at once. It is
        // taken from there when the padded place holds no size the next level
        // can have and the unpadded one does.
        if (at != end && i + 1 < count && end + 4 <= length) {
            const uint32_t w = sideAt(l.width, i + 1), hh = sideAt(l.height, i + 1), s = sideAt(l.slices, i + 1);
            const uint64_t t = levelBytes(f, w, 1), r = levelBytes(f, w, hh) / (t ? t : 1);
            const uint64_t p = f.compressed() ? t : align4(t);
            auto fits = [&](uint64_t offset) {
                if (offset + 4 > length) return false;
                const uint64_t v2 = read32(buffer.ptrAt(int(offset)), h.swap);
                return v2 == mulSat(mulSat(mulSat(p, r), s), perLevel) ||
                       v2 == mulSat(mulSat(mulSat(t, r), s), perLevel);
            };
            if (!fits(at) && fits(end)) at = end;
        }
    }
    if (chainBytes > uint64_t(kMaxImageBytes))
        return failWith(FailureKind::OverLimit, "KTX: the level chain of %llu bytes is over the %lld MiB limit",
                        (unsigned long long)chainBytes, (long long)(kMaxImageBytes >> 20));
    return true;
}

bool readFile(DataBuffer& buffer, Header& h, Layout& l) {
    buffer.seekTo(0);
    return readHeader(buffer, h) && choosePixelLayout(h, l.format) && chooseShape(h, l) &&
           chooseFileLayout(buffer, h, l);
}

Texture* readFace(const DataBuffer& buffer, const Header& h, const Layout& l, int face) {
    std::vector<LevelSource> levels;
    for (const Level& v : l.levels) {
        LevelSource s;
        s.width = v.width;
        s.height = v.height;
        s.rowStride = v.rowStride;
        // Faces of a cube map that is not an array each have their own
        // padded image; in an array they follow one another in each element.
        const uint64_t offset =
            v.start + (v.faceStride ? v.faceStride * uint64_t(face) : v.sliceBytes * uint64_t(face));
        s.bytes = buffer.ptrAt(int(offset));
        levels.push_back(s);
    }
    return makeChainTexture(*l.format, levels, h.swap, "KTX");
}

}  // namespace

KtxLoader::~KtxLoader() {}

Texture* KtxLoader::load(DataBuffer& buffer) {
    Header h;
    Layout l;
    if (!readFile(buffer, h, l)) return nullptr;
    Texture* tex = readFace(buffer, h, l, 0);
    buffer.seekTo(int(l.end));
    return tex;
}

bool KtxLoader::readCubeFaces(DataBuffer& buffer, Texture* faces[6]) {
    Header h;
    Layout l;
    if (!readFile(buffer, h, l)) return false;
    if (l.faces != 6) return failWith(FailureKind::Unsupported, "KTX: not a cube map (%u face)", h.faces);
    Texture* made[6] = {};
    for (int i = 0; i < 6; ++i) {
        made[i] = readFace(buffer, h, l, i);
        if (!made[i]) {
            for (Texture* t : made) delete t;
            return false;
        }
    }
    for (int i = 0; i < 6; ++i) faces[i] = made[i];
    buffer.seekTo(int(l.end));
    return true;
}

}  // namespace dusk
