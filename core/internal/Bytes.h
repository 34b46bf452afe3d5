#pragma once
// Byte-level helpers the loaders, the sources and the tools share: numbers
// read from little-endian file fields, ASCII lower-casing and slash folding
// for names.

#include <cstdint>
#include <string>

namespace dusk {

inline uint16_t readLe16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

inline uint32_t readLe32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline uint64_t readLe64(const uint8_t* p) { return uint64_t(readLe32(p)) | (uint64_t(readLe32(p + 4)) << 32); }

// A to Z become a to z; every other byte (UTF-8 included) stays as it is,
// whatever the process locale says.
inline char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

inline std::string asciiLower(std::string s) {
    for (char& c : s) c = asciiLower(c);
    return s;
}

// A backslash becomes a forward slash; every other byte stays.
inline char foldSlash(char c) { return c == '\\' ? '/' : c; }

inline std::string foldSlashes(std::string s) {
    for (char& c : s) c = foldSlash(c);
    return s;
}

}  // namespace dusk
