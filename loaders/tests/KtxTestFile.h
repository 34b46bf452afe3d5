#pragma once
// Building KTX 1.1 and KTX2 files for the KTX loader tests, and reading
// the fixtures of loaders/tests/ktx/.

#include <zlib.h>
#include <zstd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "resources/DataBuffer.h"
#include "support/ByteWriter.h"
#include "support/TestPaths.h"

namespace dusk::test {

// A buffer holding a copy of bytes.
inline std::unique_ptr<DataBuffer> bufferOf(const std::string& bytes) {
    void* block = std::malloc(bytes.size() ? bytes.size() : 1);
    std::memcpy(block, bytes.data(), bytes.size());
    return std::make_unique<DataBuffer>(block, int(bytes.size()));
}

inline std::string ktxFixture(const std::string& name) { return sourceDir() + "/loaders/tests/ktx/" + name; }

// A KTX 1.1 file: the header's fields as given, then each level's size field
// and bytes as given (the caller pads them), little-endian unless bigEndian
// (the level bytes are then as given, already in that order).
struct Ktx1 {
    uint32_t glType = 0x1401, typeSize = 1, glFormat = 0x1908, internalFormat = 0x8058, baseFormat = 0x1908;
    uint32_t width = 1, height = 1, depth = 0, elements = 0, faces = 1, levels = 1;
    std::string keyValues;
    std::vector<std::string> levelData;  // each level's bytes after its size field
    std::vector<uint32_t> sizes;         // the size fields; the data's length where missing
    bool bigEndian = false;

    std::string bytes() const {
        std::string s("\xABKTX 11\xBB\r\n\x1A\n", 12);
        auto put = [&](uint32_t v) { bigEndian ? putBe32(s, v) : putLe32(s, v); };
        put(0x04030201);
        for (uint32_t v : {glType, typeSize, glFormat, internalFormat, baseFormat, width, height, depth, elements,
                           faces, levels, uint32_t(keyValues.size())})
            put(v);
        s += keyValues;
        for (size_t i = 0; i < levelData.size(); ++i) {
            put(i < sizes.size() ? sizes[i] : uint32_t(levelData[i].size()));
            s += levelData[i];
        }
        return s;
    }
};

enum class Ktx2Scheme : uint32_t { None = 0, BasisLZ = 1, Zstandard = 2, Zlib = 3 };

// A KTX2 file of the given levels (each level's bytes: every layer, face and
// slice), stored under the scheme; a data format descriptor of one basic
// block with the colour model given.
struct Ktx2 {
    uint32_t vkFormat = 37, typeSize = 1, width = 1, height = 1, depth = 0, layers = 0, faces = 1;
    uint32_t levelCount = 1;  // as the header says (0: "generate")
    Ktx2Scheme scheme = Ktx2Scheme::None;
    uint8_t colorModel = 1;  // RGBSDA
    std::vector<std::string> levels;
    std::vector<uint64_t> uncompressedOverride;  // when set, the index's uncompressed sizes

    static std::string pack(const std::string& level, Ktx2Scheme scheme) {
        if (scheme == Ktx2Scheme::Zstandard) {
            std::string out(ZSTD_compressBound(level.size()), '\0');
            out.resize(ZSTD_compress(&out[0], out.size(), level.data(), level.size(), 19));
            return out;
        }
        if (scheme == Ktx2Scheme::Zlib) {
            uLongf n = compressBound(uLong(level.size()));
            std::string out(n, '\0');
            compress2(reinterpret_cast<Bytef*>(&out[0]), &n, reinterpret_cast<const Bytef*>(level.data()),
                      uLong(level.size()), 9);
            out.resize(n);
            return out;
        }
        return level;
    }

    std::string bytes() const {
        const size_t count = levels.size();
        const uint32_t indexEnd = uint32_t(80 + 24 * count);
        std::string dfd;
        putLe32(dfd, 28);              // total size
        putLe32(dfd, 0);               // vendor 0 (Khronos), descriptor type 0
        putLe32(dfd, 2 | (24 << 16));  // version 2, block size 24
        dfd += char(colorModel);
        dfd += std::string(15, '\0');
        std::vector<std::string> stored;
        for (const std::string& l : levels) stored.push_back(pack(l, scheme));
        std::string s("\xABKTX 20\xBB\r\n\x1A\n", 12);
        for (uint32_t v : {vkFormat, typeSize, width, height, depth, layers, faces, levelCount, uint32_t(scheme)})
            putLe32(s, v);
        putLe32(s, indexEnd);
        putLe32(s, uint32_t(dfd.size()));
        putLe32(s, 0);  // no key/value data
        putLe32(s, 0);
        for (int i = 0; i < 4; ++i) putLe32(s, 0);  // no supercompression global data
        uint64_t at = indexEnd + dfd.size();
        std::string data;
        for (size_t i = 0; i < count; ++i) {
            putLe32(s, uint32_t(at + data.size()));
            putLe32(s, 0);
            putLe32(s, uint32_t(stored[i].size()));
            putLe32(s, 0);
            const uint64_t plain = i < uncompressedOverride.size() ? uncompressedOverride[i] : levels[i].size();
            putLe32(s, uint32_t(plain));
            putLe32(s, 0);
            data += stored[i];
            while (data.size() % 8) data += '\0';
        }
        return s + dfd + data;
    }
};

}  // namespace dusk::test
