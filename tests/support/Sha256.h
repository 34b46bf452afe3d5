#pragma once
// SHA-256 of a block of bytes, as 64 lower-case hex digits: the hash the
// corpus tables record for decoded pictures and archive entries.

#include <cstddef>
#include <string>

namespace dusk::test {

std::string sha256Hex(const void* data, size_t size);
inline std::string sha256Hex(const std::string& bytes) { return sha256Hex(bytes.data(), bytes.size()); }

}  // namespace dusk::test
