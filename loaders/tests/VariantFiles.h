#pragma once
// The DDS and OS/2 bitmap files of loaders/tests/variants, written by GIMP,
// ImageMagick and netpbm (variants/make_variants.py), and what each should
// give through the extended loaders (variants/variants.tsv).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "loaders/ExtendedBmpLoader.h"
#include "loaders/ExtendedDdsLoader.h"
#include "resources/DataBuffer.h"
#include "support/CorpusTable.h"
#include "support/TestPaths.h"
#include "texture/Texture.h"

namespace dusk::test {

struct VariantFile {
    std::string file;
    int face = 0;  // of a cube map: rows past face 0 (which load gives) are "FILE#N"
    bool loads = false;
    int format = 0;             // the internal format of the upload; 0x1907 (GL_RGB) for a plain 3-component texture
    int bytes = 0;              // of a stored texel
    int tolerance = 0;          // of a channel read back
    std::vector<uint8_t> rgba;  // texture row 0 first
    std::string reason;         // words of a refusal's reason
};

inline std::string variantsDir() { return sourceDir() + "/loaders/tests/variants/"; }

inline std::vector<VariantFile> readVariantFiles() {
    CorpusTable table;
    std::string why;
    EXPECT_TRUE(readCorpusTable(variantsDir() + "variants.tsv", table, &why)) << why;
    std::vector<VariantFile> out;
    for (const auto& row : table.rows) {
        VariantFile v;
        v.file = row[size_t(table.column("file"))];
        const size_t hash = v.file.find('#');
        if (hash != std::string::npos) {
            v.face = std::atoi(v.file.c_str() + hash + 1);
            v.file.resize(hash);
        }
        v.loads = row[size_t(table.column("outcome"))] == "loads";
        const std::string& texels = row[size_t(table.column("texels"))];
        if (v.loads) {
            v.format = int(std::strtol(row[size_t(table.column("format"))].c_str(), nullptr, 16));
            v.bytes = std::atoi(row[size_t(table.column("bytes"))].c_str());
            v.tolerance = std::atoi(row[size_t(table.column("tolerance"))].c_str());
            for (size_t i = 0; i + 1 < texels.size(); i += 2)
                v.rgba.push_back(uint8_t(std::strtoul(texels.substr(i, 2).c_str(), nullptr, 16)));
        } else {
            v.reason = texels;
        }
        out.push_back(v);
    }
    return out;
}

inline bool isDds(const std::string& file) { return file.size() > 4 && file.substr(file.size() - 4) == ".dds"; }

// The file through its extended loader, from bytes.
inline std::unique_ptr<Texture> loadVariant(const std::string& file, const std::string& bytes) {
    void* block = std::malloc(bytes.size() ? bytes.size() : 1);
    if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
    DataBuffer buffer(block, int(bytes.size()));
    if (isDds(file)) return std::unique_ptr<Texture>(ExtendedDdsLoader().load(buffer));
    return std::unique_ptr<Texture>(ExtendedBmpLoader().load(buffer));
}

}  // namespace dusk::test
