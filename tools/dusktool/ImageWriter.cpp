/*
 * Writes 8-bit images of one, three or four components to PNG, TGA or PAM files. writeImage() owns
 * the file: it opens it, passes the stream to one of three encoders, closes it and removes it
 * again if a step failed. The encoders only report success or failure, except that the TGA one
 * explains its size limit; other reasons are filled in by writeImage(). Rows arrive as pointers,
 * top row first, and there must be `height` of them, each holding width * components bytes.
 */
#include "tools/dusktool/ImageWriter.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "core/internal/Bytes.h"

namespace dusktool {

// A dot before the last slash belongs to a directory: "out.d/picture" gives an empty string,
// "out.d/picture.PNG" gives "png".
std::string lowerExtension(const std::string& name) {
    size_t slash = name.find_last_of('/');
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
    return dusk::asciiLower(name.substr(dot + 1));
}

namespace {

bool writePng(FILE* f, int width, int height, int components, const std::vector<const uint8_t*>& rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // With no error handler installed, libpng reports a failure by jumping back here, so this must
    // come before the calls that write. Both structures are freed on this path too.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    const int type = components == 1   ? PNG_COLOR_TYPE_GRAY
                     : components == 3 ? PNG_COLOR_TYPE_RGB
                                       : PNG_COLOR_TYPE_RGB_ALPHA;
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (const uint8_t* row : rows) png_write_row(png, row);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool writeTga(FILE* f, int width, int height, int components, const std::vector<const uint8_t*>& rows,
              std::string& error) {
    if (width > 65535 || height > 65535) {
        error = "too large for TGA (at most 65535 x 65535)";
        return false;
    }
    uint8_t header[18] = {};
    header[2] = components == 1 ? 3 : 2;  // uncompressed grey or true colour
    // The size fields are 16 bits, low byte first, which is why larger images are refused above: a
    // width of 800 is stored as 32, 3.
    header[12] = uint8_t(width & 255);
    header[13] = uint8_t(width >> 8);
    header[14] = uint8_t(height & 255);
    header[15] = uint8_t(height >> 8);
    header[16] = uint8_t(components * 8);
    // Rows are written top first; RGBA carries 8 alpha bits.
    header[17] = uint8_t(0x20 | (components == 4 ? 8 : 0));
    if (std::fwrite(header, 1, sizeof header, f) != sizeof header) return false;
    // The caller's rows are const, so the colour swap is done in this one-row buffer, which is
    // reused for each row.
    std::vector<uint8_t> line(size_t(width) * components);
    for (const uint8_t* row : rows) {
        if (components == 1) {
            std::memcpy(line.data(), row, line.size());
        } else {
            // TGA stores blue, green, red (alpha).
            for (int x = 0; x < width; ++x) {
                const uint8_t* s = row + size_t(x) * components;
                uint8_t* d = &line[size_t(x) * components];
                d[0] = s[2];
                d[1] = s[1];
                d[2] = s[0];
                if (components == 4) d[3] = s[3];
            }
        }
        if (std::fwrite(line.data(), 1, line.size(), f) != line.size()) return false;
    }
    return true;
}

// PAM is a text header followed by raw samples in the order the rows already have, so they are
// written without conversion.
bool writePam(FILE* f, int width, int height, int components, const std::vector<const uint8_t*>& rows) {
    const char* tuple = components == 1 ? "GRAYSCALE" : components == 3 ? "RGB" : "RGB_ALPHA";
    if (std::fprintf(f, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL 255\nTUPLTYPE %s\nENDHDR\n", width, height,
                     components, tuple) < 0)
        return false;
    const size_t bytes = size_t(width) * components;
    for (const uint8_t* row : rows)
        if (std::fwrite(row, 1, bytes, f) != bytes) return false;
    return true;
}

}  // namespace

// On an unknown or absent extension `format` is left as it was.
bool formatForName(const std::string& name, ImageFormat& format) {
    const std::string ext = lowerExtension(name);
    if (ext == "png")
        format = ImageFormat::Png;
    else if (ext == "tga")
        format = ImageFormat::Tga;
    else if (ext == "pam")
        format = ImageFormat::Pam;
    else
        return false;
    return true;
}

bool writeImage(const std::string& path, ImageFormat format, int width, int height, int components,
                const std::vector<const uint8_t*>& rows, std::string& error) {
    // Checked before the file is opened, since opening with "wb" would already have emptied an
    // existing one.
    if (components != 1 && components != 3 && components != 4) {
        error = "cannot write pixels of " + std::to_string(components) + " components";
        return false;
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = std::strerror(errno);
        return false;
    }
    bool ok = false;
    switch (format) {
        case ImageFormat::Png: ok = writePng(f, width, height, components, rows); break;
        case ImageFormat::Tga: ok = writeTga(f, width, height, components, rows, error); break;
        case ImageFormat::Pam: ok = writePam(f, width, height, components, rows); break;
    }
    if (ok && std::ferror(f)) ok = false;
    // fclose() flushes what is still buffered, so a full disk may show up only here. It runs after
    // a failed encode as well, to release the stream.
    if (std::fclose(f) != 0) ok = false;
    if (!ok) {
        // Text set by an encoder is kept, so `error` must come in empty for the system's reason to
        // be reported.
        if (error.empty()) error = errno ? std::strerror(errno) : "write failed";
        // Leaves no half-written image behind under the requested name.
        std::remove(path.c_str());
    }
    return ok;
}

}  // namespace dusktool
