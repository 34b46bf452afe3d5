#include "tools/dusktool/Reading.h"

#include "tools/dusktool/ImageWriter.h"

namespace dusktool {

bool textureRowsTopFirst(const std::string& file) { return lowerExtension(file) == "dds"; }

std::vector<const uint8_t*> rowsForWriting(const uint8_t* pixels, int height, size_t stride, bool topFirst) {
    std::vector<const uint8_t*> rows(height > 0 ? size_t(height) : 0);
    for (size_t y = 0; y < rows.size(); ++y) rows[y] = pixels + (topFirst ? y : rows.size() - 1 - y) * stride;
    return rows;
}

bool messagesTellOfMissingData(const std::string& messages, const std::string& file) {
    // Every codec line of the file starts with its name (printCodecLine).
    const std::string lead = file + ": ";
    static const char kJpeg[] = "Premature end of JPEG file";
    static const char kPngLead[] = "libpng warning: ";
    static const char kPng[] = "Not enough image data";
    size_t start = 0;
    while (start < messages.size()) {
        size_t end = messages.find('\n', start);
        if (end == std::string::npos) end = messages.size();
        const std::string line = messages.substr(start, end - start);
        start = end + 1;
        if (line.compare(0, lead.size(), lead) != 0) continue;
        const std::string said = line.substr(lead.size());
        if (said == kJpeg) return true;
        if (said.compare(0, sizeof kPngLead - 1, kPngLead) == 0 && said.find(kPng) != std::string::npos) return true;
    }
    return false;
}

}  // namespace dusktool
