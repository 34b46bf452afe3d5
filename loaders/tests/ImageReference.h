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
                files.push_back(it->path().generic_string());
                break;
            }
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace dusk::test
