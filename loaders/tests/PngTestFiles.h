#pragma once
// Pieces of PNG files for the PNG tests: big-endian numbers, zlib streams and
// whole chunks.

#include <zlib.h>

#include <cstdint>
#include <string>

namespace dusk::test {

inline std::string be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// The zlib stream of raw (zlib's default level: a full 32 KiB window).
inline std::string zlibStream(const std::string& raw) {
    uLongf size = compressBound(uLong(raw.size()));
    std::string z(size, '\0');
    compress(reinterpret_cast<Bytef*>(&z[0]), &size, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()));
    z.resize(size);
    return z;
}

// A chunk: its length, type, data and the CRC-32 of type and data.
inline std::string pngChunk(const std::string& type, const std::string& data) {
    const std::string body = type + data;
    const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size())));
    return be32(uint32_t(data.size())) + body + be32(crc);
}

}  // namespace dusk::test
