#pragma once
// Shared by the loader tests: buffers over given bytes, texture rows as
// bytes, and the real files of a corpus folder. What those files decode to is
// kept in the corpus tables (tests/corpus/NAME.tsv), not asked of other
// decoders at test time.

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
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

// Not for the corpus tests, whose expectations are the corpus tables: tests
// that check a file the library writes itself (ScreenCapture_test) may still
// read it back through Pillow, with loaders/tests/reference_pixels.py.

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

// Every regular file under dir whose name ends in one of the extensions
// (compared without regard to case), as full paths, sorted bytewise.
inline std::vector<std::string> filesUnder(const std::string& dir, const std::vector<std::string>& extensions) {
    std::vector<std::string> files;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_regular_file()) continue;
        std::string name = it->path().filename().string();
        for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
        for (const std::string& e : extensions)
            if (name.size() > e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0) {
                files.push_back(it->path().string());
                break;
            }
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace dusk::test
