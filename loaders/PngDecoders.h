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
Texture* decodePngWithLibpng(const uint8_t* data, size_t size);

// The commonest files only: 8-bit RGB or RGBA, not interlaced, every chunk
// whole with its CRC right, nothing that libpng would refuse or warn about.
// The image data is inflated by zlib in strips of filtered rows, and each row
// is unfiltered straight into its texture row: the same bytes libpng gives,
// without its per-row inflate calls and copies. Null for any other file and
// at the first doubt, and it prints nothing: the caller then goes through
// libpng, which decides and reports.
Texture* decodePngDirect(const uint8_t* data, size_t size);

}  // namespace dusk
