#pragma once
// Small RAR5 archives of stored (uncompressed) files for the tests, written
// in the test's own process, so that a test needs no program of its own to
// make them (a Windows test cannot start the Python tool). The same bytes as
// resources/tests/tools/rar5.py writes, which the shell tests use.

#include <cstdint>
#include <string>
#include <vector>

#include "core/internal/Crc32.h"

namespace dusk::test {

namespace rar5 {

inline std::string vint(uint64_t n) {
    std::string out;
    for (;;) {
        const uint8_t b = n & 0x7F;
        n >>= 7;
        if (!n) return out + static_cast<char>(b);
        out += static_cast<char>(b | 0x80);
    }
}

inline std::string le32(uint32_t v) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

inline uint32_t crc(const std::string& bytes) {
    return crc32Update(0, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// body: from the header's type on; its size counts from there.
inline std::string block(const std::string& body, const std::string& data = std::string()) {
    const std::string size = vint(body.size());
    return le32(crc(size + body)) + size + body + data;
}

}  // namespace rar5

// The archive of entries NAME=TEXT (a NAME ending in / is a folder), each
// file's TEXT stored repeat times over and listed sizeDelta bytes off its
// data.
inline std::string rar5Archive(const std::vector<std::string>& entries, int64_t sizeDelta = 0, int repeat = 1) {
    using namespace rar5;
    std::string archive = std::string("Rar!\x1a\x07\x01\x00", 8) + block(vint(1) + vint(0) + vint(0));
    for (const std::string& entry : entries) {
        const size_t equals = entry.find('=');
        std::string name = entry.substr(0, equals);
        const std::string text = equals == std::string::npos ? std::string() : entry.substr(equals + 1);
        const bool directory = !name.empty() && name.back() == '/';
        if (directory) name.pop_back();
        std::string data;
        if (!directory)
            for (int i = 0; i < repeat; ++i) data += text;
        const int64_t delta = directory ? 0 : sizeDelta;
        const int64_t listed = static_cast<int64_t>(data.size()) + delta;
        const std::string body = vint(2) + vint(0x02) + vint(data.size()) + vint((directory ? 0x01 : 0) | 0x04) +
                                 vint(static_cast<uint64_t>(listed > 0 ? listed : 0)) +
                                 vint(directory ? 040755 : 0100644) + le32(crc(data)) + vint(0) + vint(1) +
                                 vint(name.size()) + name;
        archive += block(body, data);
    }
    return archive + block(vint(5) + vint(0) + vint(0));
}

}  // namespace dusk::test
