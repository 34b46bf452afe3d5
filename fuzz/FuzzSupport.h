#pragma once
// Helpers shared by the fuzz targets.

#include <cstddef>
#include <cstdint>
#include <string>

namespace dusk {
class DataBuffer;
class Texture;
}

namespace dusk::fuzz {

// A heap copy of the input in a DataBuffer that owns it; null when the input
// does not fit a buffer's 32-bit length.
DataBuffer* bufferOf(const uint8_t* data, size_t size);

// Reads every byte the texture claims to hold (so a short block shows up under
// AddressSanitizer) and deletes it.
void consume(Texture* texture);

// Writes the input to a file of this process with the given extension and
// returns its path (the same path on every call with that extension).
std::string writeTemp(const uint8_t* data, size_t size, const char* extension);

}  // namespace dusk::fuzz
