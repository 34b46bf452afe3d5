/*
 * Writes an 18-byte TGA header, then image ID, colour map and pixels, from plain fields that
 * default to a 1 x 1 uncompressed 24-bit image; lengths and data are not cross-checked, so a test
 * can make them disagree.
 */
#pragma once
// A TGA file built field by field, for the TGA loader tests.

#include <string>

#include "support/ByteWriter.h"

namespace dusk::test {

struct TgaFile {
    std::string id;
    int mapType = 0;
    int type = 2;
    int mapLength = 0;
    int entryBits = 0;
    int width = 1;
    int height = 1;
    int depth = 24;
    int descriptor = 0;
    std::string map;
    std::string pixels;

    std::string bytes() const {
        std::string s;
        s += char(id.size());
        s += char(mapType);
        s += char(type);
        putLe16(s, 0);
        putLe16(s, unsigned(mapLength));
        s += char(entryBits);
        putLe32(s, 0);
        putLe16(s, unsigned(width));
        putLe16(s, unsigned(height));
        s += char(depth);
        s += char(descriptor);
        return s + id + map + pixels;
    }
};

}  // namespace dusk::test
