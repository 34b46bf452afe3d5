#pragma once
// What dusktool makes of a texture the library decoded: the order its rows
// are written in, and whether the decode ran out of data.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dusktool {

// Whether the texture the library makes from a file of this name keeps the
// file's row order, top row first: DDS (the extension dds, any case). For
// BMP, TGA, JPEG and PNG row 0 is the bottom of the picture.
bool textureRowsTopFirst(const std::string& file);

// The height rows of stride bytes each that start at pixels (rows in texture
// order), ordered top row of the picture first, as writeImage takes them:
// as they are when topFirst, else from the last to the first.
std::vector<const uint8_t*> rowsForWriting(const uint8_t* pixels, int height, size_t stride, bool topFirst);

// Whether messages, what loadImage printed for file (a batch's
// LoadedImage::messages), hold a codec line that says the file's data ran out
// before the picture was whole: "FILE: Premature end of JPEG file" (libjpeg)
// or "FILE: libpng warning: ...Not enough image data..." (libpng). These are
// the lines dusk::missingDataLines() counts (loaders/JpegLoader.cpp,
// loaders/PngLoader.cpp); the count itself is per thread, and a batch decodes
// on its workers, so a batch's results are told from their messages.
bool messagesTellOfMissingData(const std::string& messages, const std::string& file);

}  // namespace dusktool
