#pragma once
// The row conversions of PixelRows.h with a vector path: on a processor that
// has SSSE3 a byte shuffle converts 4 pixels an instruction; elsewhere, and
// for short stretches, the scalar conversions of PixelRows.h do the work. The
// processor is asked once, at run time; both paths give the same bytes.

#include <cstddef>
#include <cstdint>

namespace dusk {

// Whether this processor runs the vector path.
bool pixelRowVectors();

// count pixels: blue, green, red (alpha) in, red, green, blue (alpha) out,
// through the vector path where the processor has it. src and dest must not
// overlap (the vector path may write a pixel twice, from src each time).
void convertBgrRow(const uint8_t* src, uint8_t* dest, size_t count);
void convertBgraRow(const uint8_t* src, uint8_t* dest, size_t count);

// The vector path alone, for the tests; only where pixelRowVectors() is true.
void bgrToRgbVector(const uint8_t* src, uint8_t* dest, size_t count);
void bgraToRgbaVector(const uint8_t* src, uint8_t* dest, size_t count);

}  // namespace dusk
