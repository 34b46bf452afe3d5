#pragma once
// Writes 8-bit pixel rows as a PNG, TGA or PAM file.

#include <cstdint>
#include <string>
#include <vector>

namespace dusktool {

enum class ImageFormat { Png, Tga, Pam };

// The extension of a file name (after its last dot, when no slash follows
// it), ASCII capitals lower-cased; empty when there is none.
std::string lowerExtension(const std::string& name);

// The format named by the file name's extension (.png, .tga, .pam, any
// case); false when it names none of them.
bool formatForName(const std::string& name, ImageFormat& format);

// Writes width x height pixels of components bytes each (1 grey, 3 RGB,
// 4 RGBA); rows[0] is the top row of the written picture. On failure the
// partial file is removed and error says why.
bool writeImage(const std::string& path, ImageFormat format, int width, int height, int components,
                const std::vector<const uint8_t*>& rows, std::string& error);

}  // namespace dusktool
