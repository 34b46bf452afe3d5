#pragma once
// Shared by the loader tests: buffers over given bytes, texture rows as
// bytes, and reference pixels of real files from an independent decoder
// (Pillow, ImageMagick for a JPEG that Pillow will not finish), laid out as
// the loaders lay them out.

#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "resources/DataBuffer.h"
#include "support/TestPaths.h"
#include "texture/Texture.h"

namespace dusk::test {

// A buffer holding exactly these bytes (a block of that size, so that the
// sanitizer sees any read past them), read position at `position`.
inline std::unique_ptr<DataBuffer> bufferOver(const std::string& bytes, int position = 0) {
    void* block = std::malloc(bytes.size() ? bytes.size() : 1);
    if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
    auto buffer = std::make_unique<DataBuffer>(block, static_cast<int>(bytes.size()));
    buffer->seekTo(position);
    return buffer;
}

inline std::string textureBytes(const Texture& t) {
    size_t n = size_t(t.getWidth()) * t.getHeight() * t.getNumComponents();
    return std::string(reinterpret_cast<const char*>(t.getData()), n);
}

// Texture row y as bytes.
inline std::string textureRow(const Texture& t, int y) {
    size_t stride = size_t(t.getWidth()) * t.getNumComponents();
    return std::string(reinterpret_cast<const char*>(t.getData()) + size_t(y) * stride, stride);
}

// A Python that has Pillow, or empty.
inline std::string pillowPython() {
    for (const char* python : {"/usr/bin/python3", "python3"}) {
        std::string command = std::string(python) + " -c 'import PIL' 2>/dev/null";
        if (runCommand(command) == 0) return python;
    }
    return std::string();
}

struct Reference {
    bool decoded = false;
    int components = 0, width = 0, height = 0;
    std::string pixels;  // bottom row first
    std::string failure;
};

// Reference pixels of each file, in order; empty when no reference decoder
// could be run.
inline std::vector<Reference> referencePixels(const std::vector<std::string>& files) {
    std::string python = pillowPython();
    if (python.empty() || files.empty()) return {};
    std::string out = scratchDir() + "/reference";
    runCommand("rm -rf '" + out + "' && mkdir -p '" + out + "'");
    std::string command = python + " '" + sourceDir() + "/loaders/tests/reference_pixels.py' '" + out + "'";
    for (const std::string& f : files) command += " '" + f + "'";
    std::string listing;
    if (runCommand(command, &listing) != 0) return {};

    std::vector<Reference> refs(files.size());
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        size_t index;
        std::string status;
        if (!(fields >> index >> status) || index >= refs.size()) continue;
        Reference& r = refs[index];
        if (status == "ok") {
            fields >> r.components >> r.width >> r.height;
            r.decoded = readFile(out + "/" + std::to_string(index) + ".raw", r.pixels);
        } else {
            std::getline(fields, r.failure);
        }
    }
    return refs;
}

// Every file under dir whose name ends in one of the extensions, sorted.
inline std::vector<std::string> filesUnder(const std::string& dir, const std::string& findNames) {
    std::string listing;
    runCommand("find '" + dir + "' -type f \\( " + findNames + " \\) | LC_ALL=C sort", &listing);
    std::vector<std::string> files;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty()) files.push_back(line);
    return files;
}

}  // namespace dusk::test
