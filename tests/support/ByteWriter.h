#pragma once
// Building test files byte by byte: little- and big-endian numbers appended
// to a string, set in place or read back, lists of bytes, and the pieces of
// PNG files (zlib streams and whole chunks).

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace dusk::test {

inline void putLe16(std::string& s, unsigned v) {
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}
inline void putLe32(std::string& s, uint32_t v) {
    putLe16(s, v & 0xFFFF);
    putLe16(s, v >> 16);
}
inline void putBe16(std::string& s, unsigned v) {
    s += char((v >> 8) & 0xFF);
    s += char(v & 0xFF);
}
inline void putBe32(std::string& s, uint32_t v) {
    putBe16(s, v >> 16);
    putBe16(s, v & 0xFFFF);
}

// The same numbers as strings of their own.
inline std::string le16(unsigned v) {
    std::string s;
    putLe16(s, v);
    return s;
}
inline std::string le32(uint32_t v) {
    std::string s;
    putLe32(s, v);
    return s;
}
inline std::string be32(uint32_t v) {
    std::string s;
    putBe32(s, v);
    return s;
}

// Overwrites the bytes at offset at (which must already be there).
inline void setLe16(std::string& s, size_t at, unsigned v) {
    s[at] = char(v & 0xFF);
    s[at + 1] = char((v >> 8) & 0xFF);
}
inline void setLe32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

inline uint32_t getLe32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}

inline std::string bytesOf(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s += char(b);
    return s;
}

// The zlib stream of raw (zlib's default level: a full 32 KiB window).
inline std::string zlibStream(const std::string& raw) {
    uLongf size = compressBound(uLong(raw.size()));
    std::string z(size, '\0');
    compress(reinterpret_cast<Bytef*>(&z[0]), &size, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()));
    z.resize(size);
    return z;
}

// A PNG chunk: its length, type, data and the CRC-32 of type and data.
inline std::string pngChunk(const std::string& type, const std::string& data) {
    const std::string body = type + data;
    const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size())));
    return be32(uint32_t(data.size())) + body + be32(crc);
}

}  // namespace dusk::test
