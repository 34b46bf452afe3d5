#pragma once
// Adler-32 as zlib streams define it, computed with vector instructions where
// the processor has them.

#include <cstddef>
#include <cstdint>

namespace dusk {

// Continues the Adler-32 adler (1 for none yet) over length bytes at data;
// the result is what zlib's adler32(adler, data, length) gives.
uint32_t adler32Update(uint32_t adler, const uint8_t* data, size_t length);

}  // namespace dusk
