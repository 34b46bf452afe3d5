#pragma once
// Undoing the row filters of a PNG file (internal to the loader): a scalar
// path for every processor and, on x86, vector paths (SSE2, and SSSE3 where
// the processor has it, asked once at run time) that give the same bytes.
// The Paeth filter, the commonest in large renders, is the one the vector
// paths are for: a whole pixel's channels at once, in 16-bit lanes, by
// compare and select instead of branches.

#include <cstddef>
#include <cstdint>

namespace dusk {

enum class UnfilterPath { Scalar, Sse2, Ssse3 };

// The fastest path this processor runs.
UnfilterPath unfilterPath();

// Unfilters one row: `filtered` is the row's filter type byte followed by
// `length` filtered bytes, `prior` the row above as unfiltered (zeros above
// the first row), `out` the row's place. bytesPerPixel is 1, 2, 3, 4, 6 or 8
// and length a multiple of it; out overlaps neither filtered nor prior, and
// nothing past out + length is written. False, with nothing written, for a
// filter type above 4.
bool unfilterRow(uint8_t* out, const uint8_t* filtered, const uint8_t* prior, size_t length, int bytesPerPixel);

// The same through one path alone (for the tests and the fuzz target); only
// for a path up to unfilterPath().
bool unfilterRowWith(UnfilterPath path, uint8_t* out, const uint8_t* filtered, const uint8_t* prior, size_t length,
                     int bytesPerPixel);

}  // namespace dusk
