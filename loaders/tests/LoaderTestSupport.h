#pragma once
// Shared by the image loader tests: building files byte by byte, loading them
// from memory and reading decoded pixels. (Real files are checked against
// the corpus tables, tests/corpus/NAME.tsv.)

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "resources/DataBuffer.h"
#include "support/ByteWriter.h"
#include "support/TestPaths.h"
#include "texture/Texture.h"
#include "texture/TextureLoader.h"

namespace dusk::test {

// Loads a file held in memory; also reports where the read position ended.
inline std::unique_ptr<Texture> loadBytes(TextureLoader& loader, const std::string& bytes, int* endPosition = nullptr) {
    void* block = std::malloc(bytes.size() ? bytes.size() : 1);
    std::memcpy(block, bytes.data(), bytes.size());
    DataBuffer buffer(block, int(bytes.size()));
    std::unique_ptr<Texture> t(loader.load(buffer));
    if (endPosition) *endPosition = buffer.getPosition();
    return t;
}

inline std::unique_ptr<Texture> loadFile(TextureLoader& loader, const std::string& path) {
    DataBuffer buffer(path.c_str());
    if (!buffer.isValid()) return nullptr;
    return std::unique_ptr<Texture>(loader.load(buffer));
}

// The components of texel (x, y), y = 0 being the first row in memory.
inline std::vector<int> texel(const Texture& t, int x, int y) {
    const int n = t.getNumComponents();
    const uint8_t* p = t.getData() + (size_t(y) * size_t(t.getWidth()) + size_t(x)) * size_t(n);
    return std::vector<int>(p, p + n);
}

// Row y of a texture as text: each texel's red value, or "." for a texel whose
// components are all zero (never written), separated by spaces.
inline std::string rowCodes(const Texture& t, int y) {
    std::string s;
    for (int x = 0; x < t.getWidth(); ++x) {
        const std::vector<int> c = texel(t, x, y);
        bool zero = true;
        for (int v : c) zero = zero && v == 0;
        if (x) s += ' ';
        s += zero ? std::string(".") : std::to_string(c[0]);
    }
    return s;
}

}  // namespace dusk::test
