#pragma once
// Software decoding of the block formats past S3TC: one- and two-channel
// RGTC (BC4, BC5, unsigned and signed) and BPTC's fixed-point form (BC7), and
// the one call that turns any texture into pixels an image file can hold.

#include <cstdint>
#include <string>
#include <vector>

namespace dusk {

class Texture;

// One 4 x 4 block into 16 texels, row by row. Signed channels come out as the
// byte s + 128 (-127 -> 1, 0 -> 128, 127 -> 255; the code -128 reads as -127).
// BC4: one byte a texel. BC5: two (red, green). BC7: four (RGBA); a block of
// the reserved mode (its first byte 0) decodes to transparent black.
void decodeBc4Block(const uint8_t block[8], bool isSigned, uint8_t out[16]);
void decodeBc5Block(const uint8_t block[16], bool isSigned, uint8_t out[32]);
void decodeBc7Block(const uint8_t block[16], uint8_t out[64]);

// The top level of a texture as 8-bit pixels for writing: rows in texture
// order, components 1 (grey), 3 (RGB) or 4 (RGBA). Block formats are decoded:
// DXT1 as RGB (RGBA with 1-bit alpha), DXT3, DXT5 and BC7 (either colour
// space: the bytes are kept as stored) as RGBA, BC4 as grey, BC5 as RGB with
// blue 0. Uncompressed textures come out as stored, except that two
// channels become RGB with blue 0 (luminance and alpha: RGBA, the grey
// repeated), signed bytes are shifted as above, and packed texels (5-6-5,
// 4-4-4-4, 1-5-5-5, 2-10-10-10, 3-3-2) are widened to RGB or RGBA, each field
// to the nearest of v * 255 / max.
// False, with why, for BC6H (half floats have no 8-bit form here) and other
// formats this does not know, or a texture shorter than its top level.
bool decodeForWriting(const Texture& texture, std::vector<uint8_t>& pixels, int& components, std::string& why);

}  // namespace dusk
