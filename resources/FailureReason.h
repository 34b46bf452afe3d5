#pragma once
// Why the last load on this thread failed. loadImage prints only "Cannot
// load" or "No loader for"; the reason behind either is kept here as a short
// text naming the cause, for a caller that wants to know:
//
//   "DDS: FourCC DX10 is not supported"
//   "PNG: 20000x20000 is over the 16384 texel limit"
//   "BMP: data ends in row 17"
//
// loadImage and loadResource clear it as they start; the loaders, DataBuffer
// and the sources set it where they refuse something. A load that succeeds
// leaves it empty. Each thread has its own.

#include <string>

namespace dusk {

// The reason, or an empty string when the last load did not fail.
const std::string& lastFailureReason();

// Records the reason for this thread (printf-style), replacing any before it.
// For loaders and sources, a program's own among them.
void setFailureReason(const char* format, ...) __attribute__((format(printf, 1, 2)));
void clearFailureReason();
// setFailureReason, then false: for `return failBecause("...")` in a check.
bool failBecause(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace dusk
