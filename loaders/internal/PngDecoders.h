#pragma once
// The two ways PngLoader turns a PNG file in memory into a texture (internal
// to the loader; the tests compare the two).

#include <cstddef>
#include <cstdint>

namespace dusk {

class Texture;

// Every PNG file, through libpng: its checks, its messages on standard error
// and its verdicts. Null when libpng refuses the file or the picture is beyond
// the budget.
// With fourBytes, RGB and palette pictures come as four bytes a texel
// (alpha 255); the others as without. pictureComponents, when given, gets
// the picture's component count (1, 3 or 4) for a texture made.
Texture* decodePngWithLibpng(const uint8_t* data, size_t size, bool fourBytes = false,
                             int* pictureComponents = nullptr);

// The commonest files only: 8-bit RGB or RGBA, not interlaced, every chunk
// whole with its CRC right, nothing that libpng would refuse. The ancillary
// chunks libpng reads are read by libpng itself (libpngReadsChunksBeforeImageData),
// so its warnings about them are the ones a libpng decode prints.
// The image data is inflated by zlib in strips of filtered rows, and each row
// is unfiltered straight into its texture row: the same bytes libpng gives,
// without its per-row inflate calls and copies. Null for any other file and
// at the first doubt, and it prints nothing: the caller then goes through
// libpng, which decides and reports.
// With fourBytes, an RGB picture comes as four bytes a texel (alpha 255).
// pictureComponents, when given, gets the picture's component count (3 or 4)
// for a texture made.
Texture* decodePngDirect(const uint8_t* data, size_t size, bool fourBytes = false, int* pictureComponents = nullptr);

// Lets libpng, set up as for a decode, read the chunks of data up to the
// image data (data ends with the first IDAT chunk's length and type), with
// its checks and its warnings on standard error. False when it refuses them.
bool libpngReadsChunksBeforeImageData(const uint8_t* data, size_t size);

}  // namespace dusk
