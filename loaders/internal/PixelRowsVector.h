#pragma once
// The row conversions of PixelRows.h with a vector path: on a processor that
// has SSSE3 a byte shuffle converts 4 pixels an instruction; elsewhere, and
// for short stretches, the scalar conversions of PixelRows.h do the work. The
// processor is asked once, at run time; both paths give the same bytes.

#include <cstddef>
#include <cstdint>

namespace dusk {

// Whether this processor runs the vector path (SSSE3), and whether it runs
// the wider one that run-length packets take where it can (AVX-512 with
// byte shuffles, and BMI2).
bool pixelRowVectors();
bool pixelRowWideVectors();

// count pixels: blue, green, red (alpha) in, red, green, blue (alpha) out,
// through the vector path where the processor has it. src and dest must not
// overlap (the vector path may write a pixel twice, from src each time).
void convertBgrRow(const uint8_t* src, uint8_t* dest, size_t count);
void convertBgraRow(const uint8_t* src, uint8_t* dest, size_t count);

// Run-length packets of 4-byte pixels expanded into a row, as
// bgraPacketsToRgba (PixelRows.h) does and taking the same packets, through
// the vector path where the processor has it. Pixels of the row past those
// returned, up to the room given, may be overwritten.
size_t expandBgraPackets(const uint8_t** src, const uint8_t* end, uint8_t* dest, size_t room);

// The vector paths alone, for the tests; only where pixelRowVectors() is true.
void bgrToRgbVector(const uint8_t* src, uint8_t* dest, size_t count);
void bgraToRgbaVector(const uint8_t* src, uint8_t* dest, size_t count);
size_t bgraPacketsToRgbaVector(const uint8_t** src, const uint8_t* end, uint8_t* dest, size_t room);
// Only where pixelRowWideVectors() is true.
size_t bgraPacketsToRgbaWide(const uint8_t** src, const uint8_t* end, uint8_t* dest, size_t room);

}  // namespace dusk
