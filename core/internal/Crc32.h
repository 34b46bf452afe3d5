#pragma once
// CRC-32 as ZIP archives (and zlib's crc32) define it, computed with
// carry-less multiplication where the processor has it.

#include <cstddef>
#include <cstdint>

namespace dusk {

// Continues the CRC-32 crc (0 for none yet) over length bytes at data; the
// result is what zlib's crc32(crc, data, length) gives.
uint32_t crc32Update(uint32_t crc, const uint8_t* data, size_t length);

}  // namespace dusk
