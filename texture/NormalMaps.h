#pragma once
// Normal maps: unit surface normals stored as colours, each component c as
// the byte (int)(c * 127 + 128), so -1 -> 1, 0 -> 128, +1 -> 255.
//
// They are made from height maps (brightness is height) or taken from images
// that already hold normals. With mipmaps, the library builds the lower levels
// itself, each from the one above, by summing and renormalising normals rather
// than averaging colours. All arithmetic is in single precision.

#include <cstdint>

#include "glext/GlHeaders.h"

namespace dusk {

class Texture;

// A four-component (RGBA) normal map of width x height from a height array of
// width x height bytes, row 0 first; a byte b stands for the height b / 255.
// Slopes are taken toward the next column and the next row, wrapping around
// at the edges so that the map tiles, and multiplied by scale. Alpha is 255.
// Null for a null array, a size below 1, or when memory is short.
Texture* normalMapFromHeights(const uint8_t* heights, int width, int height, float scale);

// The same, with each texel's height byte in alpha.
Texture* normalHeightMapFromHeights(const uint8_t* heights, int width, int height, float scale);

// A four-component map of newWidth x newHeight made from source, a
// four-component normal map, by summing each 2 x 2 block (columns 2X and
// (2X + 1) mod width, rows likewise) and renormalising; alpha grades the
// length of the sum (0 for opposed normals, 255 for agreeing ones). Null for a
// null or not four-component source, a size that would need texels outside
// it, or when memory is short.
Texture* downsampleNormalMap(const Texture* source, int newWidth, int newHeight);

// Uploads texture (internal format GL_RGBA8) to the texture bound to target
// and, with mipmap, the chain of levels downsampleNormalMap makes, down to
// 1 x 1. The chain stops early when a level cannot be made (a source of other
// than four components gets no lower levels). Does not delete texture.
void uploadNormalMap(GLenum target, bool mipmap, const Texture* texture);

// A GL_TEXTURE_2D texture (repeating, linear, trilinear with mipmap) from an
// image that holds a normal map. With mipmap the image must have three or four
// components; a three-component image gets alpha 255. 0 for a missing,
// undecodable or compressed image, or one that cannot be mipmapped.
GLuint normalMapFromFile(bool mipmap, const char* path);

// A GL_TEXTURE_2D normal map with alpha 255 from a height-map image of one,
// three or four components (height: the byte, or (red + green + blue) / 3).
GLuint normalMapFromHeightMap(bool mipmap, const char* path, float scale);

// The same with the height in alpha; its mip levels are left to the driver
// (GL_GENERATE_MIPMAP), which averages heights and colours alike.
GLuint normalHeightMapFromHeightMap(bool mipmap, const char* path, float scale);

}  // namespace dusk
