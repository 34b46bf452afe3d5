#pragma once
// Software decoding of S3TC (DXT1, DXT3, DXT5) blocks, for showing a
// compressed texture's top level as plain pixels.

#include <cstdint>
#include <vector>

namespace dusk {

class Texture;

// Decodes level 0 of a compressed texture into width x height RGBA pixels
// (4 bytes each, texture row 0 first). False when the format is not one of
// the three or the texture's data is shorter than its top level.
bool decodeTopLevel(const Texture& texture, std::vector<uint8_t>& rgba);

}  // namespace dusk
