#pragma once
// File writers of the demo-data generator. Each returns false when the file
// cannot be written.

#include <cstdint>
#include <string>
#include <vector>

#include "Image.h"

namespace texgen {

// An uncompressed 24-bit Windows bitmap (40-byte info header, rows bottom-up,
// padded to four bytes).
bool writeBmp(const std::string& path, const Image& image);

// A baseline JPEG through libjpeg's compressor (top row first).
bool writeJpeg(const std::string& path, const Image& image, int quality);

// One 4x4 block of texels (row 0 at the bottom) as an 8-byte DXT1 block in
// four-colour mode.
void encodeDxt1Block(const Rgb texels[16], uint8_t out[8]);

// A DXT1 surface: blocks in row order from row 0 upward; sides not a multiple
// of four are padded by repeating the edge texels.
std::vector<uint8_t> encodeDxt1(const Image& image);

// A DXT1 DirectDraw Surface with the whole mip chain down to 1x1, each level
// the box-filtered half of the one above.
bool writeDdsDxt1(const std::string& path, const Image& image);

}  // namespace texgen
