#pragma once
// What dusktool makes of a texture the library decoded: the order its rows
// are written in.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dusktool {

// Whether the texture the library makes from a file of this name keeps the
// file's row order, top row first: DDS, KTX and KTX2 (the extensions dds,
// ktx, ktx2, any case). For
// BMP, TGA, JPEG and PNG row 0 is the bottom of the picture.
bool textureRowsTopFirst(const std::string& file);

// The height rows of stride bytes each that start at pixels (rows in texture
// order), ordered top row of the picture first, as writeImage takes them:
// as they are when topFirst, else from the last to the first.
std::vector<const uint8_t*> rowsForWriting(const uint8_t* pixels, int height, size_t stride, bool topFirst);

}  // namespace dusktool
