/*
 * Decides row order from the file extension alone and flips pictures by reordering row pointers,
 * so the pixel buffer must outlive the returned list.
 */
#include "tools/dusktool/Reading.h"

#include "tools/dusktool/ImageWriter.h"

namespace dusktool {

bool textureRowsTopFirst(const std::string& file) {
    const std::string extension = lowerExtension(file);
    return extension == "dds" || extension == "ktx" || extension == "ktx2";
}

std::vector<const uint8_t*> rowsForWriting(const uint8_t* pixels, int height, size_t stride, bool topFirst) {
    std::vector<const uint8_t*> rows(height > 0 ? size_t(height) : 0);
    // With height 3 and topFirst false, y = 0 takes row 2.
    for (size_t y = 0; y < rows.size(); ++y) rows[y] = pixels + (topFirst ? y : rows.size() - 1 - y) * stride;
    return rows;
}

}  // namespace dusktool
