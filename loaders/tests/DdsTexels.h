#pragma once
// The texel tables of the DDS corpus tests (loaders/tests/*_texels.tsv, made
// by tests/corpus/regenerate.py): texels of a compressed file's top level as
// the reference decodes it, x and y from the first row of the file, RGBA.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "support/CorpusTable.h"
#include "support/TestPaths.h"

namespace dusk::test {

struct Texel {
    int x = 0, y = 0;
    uint8_t rgba[4] = {};
};

// The texels of loaders/tests/NAME, by file.
inline std::map<std::string, std::vector<Texel>> readTexelTable(const std::string& name) {
    CorpusTable table;
    std::string why;
    EXPECT_TRUE(readCorpusTable(sourceDir() + "/loaders/tests/" + name, table, &why)) << why;
    std::map<std::string, std::vector<Texel>> out;
    for (const auto& row : table.rows) {
        Texel t;
        t.x = std::atoi(row[1].c_str());
        t.y = std::atoi(row[2].c_str());
        const unsigned long v = std::strtoul(row[3].c_str(), nullptr, 16);
        for (int c = 0; c < 4; ++c) t.rgba[c] = uint8_t(v >> (24 - 8 * c));
        out[row[0]].push_back(t);
    }
    return out;
}

}  // namespace dusk::test
