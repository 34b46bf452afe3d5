#pragma once
// Shared by the image loader tests: building files byte by byte, loading them
// from memory, reading decoded pixels, and decoding real files with Pillow as
// a second opinion.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "resources/DataBuffer.h"
#include "support/TestPaths.h"
#include "texture/Texture.h"
#include "texture/TextureLoader.h"

namespace dusk::test {

inline void putLe16(std::string& s, unsigned v) {
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}
inline void putLe32(std::string& s, uint32_t v) {
    putLe16(s, v & 0xFFFF);
    putLe16(s, v >> 16);
}
inline std::string bytesOf(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s += char(b);
    return s;
}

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

// A picture as Pillow decodes it: RGBA, top row first.
struct Reference {
    int width = 0;
    int height = 0;
    std::string rgba;
    const uint8_t* at(int x, int row) const {
        return reinterpret_cast<const uint8_t*>(rgba.data()) + (size_t(row) * size_t(width) + size_t(x)) * 4;
    }
};

// Decodes a file with loaders/tests/reference_rgba.py (options as that script
// takes them: "--bits", "--magick", "--widen2"); false when the reference
// decoder refuses it or cannot be run.
inline bool referenceDecode(const std::string& path, Reference& out, const std::string& options = "") {
    static int serial = 0;
    const std::string dest = scratchDir() + "/reference-" + std::to_string(++serial) + ".rgba";
    const std::string cmd = "/usr/bin/python3 '" + sourceDir() + "/loaders/tests/reference_rgba.py' '" + path +
                            "' '" + dest + "' " + options + " 2>/dev/null";
    if (runCommand(cmd) != 0) return false;
    std::string bytes;
    if (!readFile(dest, bytes)) return false;
    const size_t eol = bytes.find('\n');
    if (eol == std::string::npos || std::sscanf(bytes.c_str(), "%d %d", &out.width, &out.height) != 2) return false;
    out.rgba = bytes.substr(eol + 1);
    return out.rgba.size() == size_t(out.width) * size_t(out.height) * 4;
}

// How a decoded texture is held against Pillow's picture. Texture row y is
// the picture's row height - 1 - y (row 0 at the bottom).
struct Comparison {
    int components = 3;       // leading components compared (alpha left out when 3)
    bool mirrored = false;    // the loader keeps columns in file order where Pillow flips them
    bool zeroKey = false;     // reference pixels of keyColour are expected all zero
    uint8_t keyColour[3] = {0, 0, 0};
};

// The number of texels that differ; the first one is described in firstDiff.
inline int countMismatches(const Texture& t, const Reference& ref, const Comparison& c, std::string& firstDiff) {
    int bad = 0;
    const int n = t.getNumComponents();
    for (int y = 0; y < t.getHeight(); ++y) {
        for (int x = 0; x < t.getWidth(); ++x) {
            const uint8_t* want = ref.at(c.mirrored ? t.getWidth() - 1 - x : x, t.getHeight() - 1 - y);
            uint8_t expected[4] = {want[0], want[1], want[2], want[3]};
            if (c.zeroKey && std::memcmp(want, c.keyColour, 3) == 0) std::memset(expected, 0, 4);
            const uint8_t* got = t.getData() + (size_t(y) * size_t(t.getWidth()) + size_t(x)) * size_t(n);
            bool same = true;
            for (int i = 0; i < c.components && i < n; ++i)
                if (got[i] != expected[i]) same = false;
            if (!same && bad++ == 0) {
                firstDiff = "texel (" + std::to_string(x) + ", " + std::to_string(y) + "): got";
                for (int i = 0; i < n; ++i) firstDiff += " " + std::to_string(got[i]);
                firstDiff += ", expected";
                for (int i = 0; i < 4; ++i) firstDiff += " " + std::to_string(expected[i]);
            }
        }
    }
    return bad;
}

}  // namespace dusk::test

namespace dusk::test {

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
