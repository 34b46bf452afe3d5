/*
 * Makes the benchmark's input data: a photograph read through libjpeg, or a synthetic picture when
 * that fails, is cropped to the side asked for, and the crops are encoded in memory as BMP, TGA,
 * PNG, JPEG, DDS and ZIP data. Data flows from source() through picture(side) to the makers, and
 * the public accessors start a maker on first use and keep its result in a function-local static,
 * so later calls cost a lookup. The maps of results have no lock, so two threads must not ask for
 * data of this kind at the same time. Files that need a path go to one temporary directory, which
 * is emptied and removed at normal exit.
 */
#include "bench/BenchInputs.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

// jpeglib.h expects the standard headers (size_t, FILE) before it.
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

namespace dusk::bench {

namespace {

// An unset or empty variable gives the fallback as it is, outside the clamp. Other text is clamped
// to low..high, and text without a leading number reads as 0: DUSK_BENCH_SIDE=abc gives 16, not
// the default 4096.
int envInt(const char* name, int fallback, int low, int high) {
    const char* text = std::getenv(name);
    if (!text || !*text) return fallback;
    long v = std::strtol(text, nullptr, 10);
    if (v < low) v = low;
    if (v > high) v = high;
    return int(v);
}

// Shifts put the low byte first whatever the byte order of the host; bits above the sixteenth are
// dropped by the casts.
void put16(Bytes& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

// The low half goes first, so 0x04034b50 is written as the bytes 50 4b 03 04, the "PK" mark of a
// ZIP local header.
void put32(Bytes& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// The range is tested before the cast because converting a float outside 0..255 to a byte is
// undefined. The fraction is cut, not rounded: 254.9 gives 254.
uint8_t clampByte(float v) {
    if (v < 0.0f) return 0;
    if (v > 255.0f) return 255;
    return uint8_t(v);
}

// xorshift32: the noise of the pictures, the same on every run.
struct Noise {
    uint32_t state;
    // Xorshift turns a state of 0 into 0 for ever, so a seed of 0 is replaced by 1.
    explicit Noise(uint32_t seed) : state(seed ? seed : 1) {}
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    // -amplitude .. amplitude
    int centred(int amplitude) { return int(next() % uint32_t(2 * amplitude + 1)) - amplitude; }
};

// A flat-coloured shape with a hard edge: a disc or a rectangle.
struct Shape {
    bool disc;
    int x0, y0, x1, y1;  // bounding box, x1 and y1 excluded
    uint8_t rgba[4];
    // A disc is tested at the pixel's centre, with a radius taken from the width alone, so its box
    // must be square. In a 4 x 4 box the radius is 2: pixel (0, 0) lies at squared distance 4.5
    // and is outside, pixel (1, 0) at 2.5 is inside.
    bool contains(int x, int y) const {
        if (x < x0 || x >= x1 || y < y0 || y >= y1) return false;
        if (!disc) return true;
        const float cx = 0.5f * float(x0 + x1), cy = 0.5f * float(y0 + y1);
        const float r = 0.5f * float(x1 - x0);
        const float dx = float(x) + 0.5f - cx, dy = float(y) + 0.5f - cy;
        return dx * dx + dy * dy <= r * r;
    }
};

// A picture: rows top first, 4 bytes a pixel. smoothRgb is what the palette
// picture is quantised from (the synthetic picture without its noise; the
// photograph's own colours).
struct Picture {
    // Set by readPhoto on success. crop() does not carry it over, so the question has to be put to
    // source(), as photographic() does.
    bool photo = false;
    int width = 0;
    int height = 0;
    Bytes rgba;
    Bytes smoothRgb;
};

// The synthetic picture: smooth colour gradients with fine noise, crossed by
// flat shapes with hard edges, and an alpha channel that falls off from the
// centre.
Picture makeSynthetic(int side) {
    Picture p;
    p.width = p.height = side;
    const size_t count = size_t(side) * size_t(side);
    p.rgba.resize(count * 4);
    p.smoothRgb.resize(count * 3);

    const float pi = 3.14159265f;
    // A pixel's colour is a column term plus a row term, so the sines are worked out once per
    // column and row rather than once per pixel.
    std::vector<float> colR(side), colG(side), colB(side), rowR(side), rowG(side), rowB(side);
    for (int i = 0; i < side; ++i) {
        const float t = float(i) / float(side);
        colR[i] = 70.0f * std::sin(2.0f * pi * 1.3f * t) + 40.0f * t;
        colG[i] = 55.0f * std::cos(2.0f * pi * 0.7f * t + 0.4f);
        colB[i] = 60.0f * std::sin(2.0f * pi * 2.1f * t + 1.1f);
        rowR[i] = 40.0f * std::cos(2.0f * pi * 0.9f * t) + 110.0f;
        rowG[i] = 50.0f * std::sin(2.0f * pi * 1.7f * t + 0.2f) + 120.0f;
        rowB[i] = 45.0f * std::cos(2.0f * pi * 1.1f * t + 2.0f) + 100.0f * t + 60.0f;
    }

    std::vector<Shape> shapes;
    // A fixed seed of its own keeps the layout the same on each run. The order of the next() calls
    // below is part of the picture: one draw more or less changes all the shapes after it.
    Noise layout(12345);
    for (int k = 0; k < 40; ++k) {
        Shape s;
        s.disc = (k % 3) == 0;
        // For a side of 4096 this is 170 plus 0 to 682. A side below 24 can give a width of 0, and
        // such a box contains no pixel.
        const int w = side / 24 + int(layout.next() % uint32_t(side / 6 + 1));
        const int h = s.disc ? w : side / 24 + int(layout.next() % uint32_t(side / 6 + 1));
        // The corner lies inside the picture but the shape may run past the right or bottom edge.
        // That needs no clipping, since shapes are only asked about pixels of the picture.
        s.x0 = int(layout.next() % uint32_t(side));
        s.y0 = int(layout.next() % uint32_t(side));
        s.x1 = s.x0 + w;
        s.y1 = s.y0 + h;
        for (int c = 0; c < 3; ++c) s.rgba[c] = uint8_t(layout.next());
        s.rgba[3] = 255;
        shapes.push_back(s);
    }

    Noise noise(987654321);
    const float half = 0.5f * float(side);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const size_t i = size_t(y) * side + x;
            uint8_t* out = &p.rgba[i * 4];
            uint8_t* smooth = &p.smoothRgb[i * 3];
            const Shape* hit = nullptr;
            for (const Shape& s : shapes)
                if (s.contains(x, y)) hit = &s;  // the last one drawn is on top
            if (hit) {
                std::memcpy(out, hit->rgba, 4);
                std::memcpy(smooth, hit->rgba, 3);
                // Covered pixels draw nothing from the noise generator, so the noise of the pixels
                // after them depends on where the shapes lie.
                continue;
            }
            const float base[3] = {colR[x] + rowR[y], colG[x] + rowG[y], colB[x] + rowB[y]};
            for (int c = 0; c < 3; ++c) {
                smooth[c] = clampByte(base[c]);
                // Noise is added before the clamp, to the textured colour alone; the smooth copy
                // keeps the bare gradient, which gives the palette encoder longer runs.
                out[c] = clampByte(base[c] + float(noise.centred(6)));
            }
            const float dx = float(x) - half, dy = float(y) - half;
            // The fall is 0 at the centre, 1 at the middle of an edge and about 1.41 in a corner,
            // so alpha goes from 255 through 105 to about 43, give or take the noise of 4.
            const float fall = std::sqrt(dx * dx + dy * dy) / half;
            out[3] = clampByte(255.0f - 150.0f * fall + float(noise.centred(4)));
        }
    }
    return p;
}

// A camera photograph (a forest path, 2560 x 1600, 1.8 bits a pixel): the
// package's large PNG pictures are renders, smoother than any photograph.
const char* kDefaultPhoto = "/usr/share/wallpapers/Path/contents/images/2560x1600.jpg";
// The package's PNG pictures as shipped, each chosen for the filters its rows
// use (counted from the files): the two largest, RGB and RGBA; the pictures
// whose rows are mostly Paeth; and one mostly Sub, Average or Up each.
const struct {
    const char* job;
    const char* path;
} kShippedPngs[] = {
    {"png_shipped_rgb", "/usr/share/wallpapers/Altai/contents/images/5120x2880.png"},    // Paeth 52 %, Average 25 %
    {"png_shipped_rgba", "/usr/share/wallpapers/Patak/contents/images/5120x2880.png"},   // Paeth 87 %
    {"png_paeth_rgb", "/usr/share/wallpapers/MilkyWay/contents/images/5120x2880.png"},   // Paeth 73 %, Up 27 %
    {"png_paeth_rgba", "/usr/share/wallpapers/Elarun/contents/images/2560x1600.png"},    // Paeth 93 %
    {"png_sub_rgb", "/usr/share/wallpapers/Kokkini/contents/images/3840x2160.png"},      // Sub 45 %, Paeth 37 %
    {"png_average_rgb", "/usr/share/wallpapers/Canopee/contents/images/3840x2160.png"},  // Average 76 %
    {"png_up_rgba", "/usr/share/wallpapers/Kay/contents/images/5120x2880.png"},          // Up 80 %
};

// The variable is read once, at the first call; later changes to the environment have no effect.
// Set but empty counts as unset.
const std::string& photoPath() {
    static const std::string path = [] {
        const char* named = std::getenv("DUSK_BENCH_PHOTO");
        return std::string(named && *named ? named : kDefaultPhoto);
    }();
    return path;
}

bool readable(const std::string& path) { return !path.empty() && ::access(path.c_str(), R_OK) == 0; }

struct JpegReadError {
    // Must stay the first member: libjpeg holds a pointer to it, and jpegReadErrorExit casts that
    // pointer back to the whole structure to reach the jump buffer.
    jpeg_error_mgr pub;
    jmp_buf recovery;
};

// Replaces libjpeg's own handler, which would end the process. libjpeg requires that error_exit
// does not return, hence the jump back into readPhoto.
[[noreturn]] void jpegReadErrorExit(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegReadError*>(cinfo->err)->recovery, 1);
}

// The photograph (a JPEG file) through libjpeg, alpha set from its luma
// (Rec. 601 weights, rounded); an empty picture when it cannot be read.
Picture readPhoto(const std::string& path) {
    Picture p;
    if (!readable(path)) return p;
    const Bytes file = readFileBytes(path);
    jpeg_decompress_struct cinfo;
    JpegReadError err;
    // The error manager is installed before jpeg_create_decompress, which may itself report an
    // error through it.
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = jpegReadErrorExit;
    // Declared ahead of setjmp, so that a jump back does not pass over its construction.
    Bytes rgb;
    // Zero on the direct call; non-zero when a libjpeg error jumps here. The decoder's memory is
    // released and the empty picture, with width 0, tells source() to fall back on the synthetic
    // one.
    if (setjmp(err.recovery)) {
        jpeg_destroy_decompress(&cinfo);
        return Picture();
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&cinfo, TRUE);
    // Has to stand between the header, whose reading sets the default colour space, and the start
    // of decompression, which acts on it. It also fixes three bytes a pixel, on which the stride
    // below relies.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    const size_t stride = size_t(cinfo.output_width) * 3;
    rgb.resize(stride * cinfo.output_height);
    // jpeg_read_scanlines advances output_scanline itself, so the row pointer is worked out afresh
    // on each pass.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = rgb.data() + stride * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    p.width = int(cinfo.output_width);
    p.height = int(cinfo.output_height);
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    p.photo = true;
    const size_t count = size_t(p.width) * size_t(p.height);
    p.rgba.resize(count * 4);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* c = &rgb[i * 3];
        uint8_t* out = &p.rgba[i * 4];
        std::memcpy(out, c, 3);
        // The weights add up to 1000, so white stays 255 and nothing overflows a byte; adding 500
        // rounds. Pure red gives (76245 + 500) / 1000 = 76.
        out[3] = uint8_t((299 * c[0] + 587 * c[1] + 114 * c[2] + 500) / 1000);
    }
    p.smoothRgb = std::move(rgb);
    return p;
}

// The picture every crop is cut from.
const Picture& source() {
    static const Picture p = [] {
        Picture photo = readPhoto(photoPath());
        return photo.width > 0 ? std::move(photo) : makeSynthetic(pictureSide());
    }();
    return p;
}

// Coordinate v of a crop mapped into 0 .. size - 1, mirrored at the edges.
int mirrored(int v, int size) {
    // The pattern repeats after 2 * size, forwards then backwards, with the edge pixel doubled.
    // For size 4, coordinate 4 gives 3 and 5 gives 2; -1 becomes 7 and then 8 - 1 - 7 = 0. The
    // correction after % is needed because the remainder of a negative number is negative.
    const int period = 2 * size;
    v %= period;
    if (v < 0) v += period;
    return v < size ? v : period - 1 - v;
}

// The side x side crop around the source's centre.
Picture crop(int side) {
    const Picture& s = source();
    Picture p;
    p.width = p.height = side;
    p.rgba.resize(size_t(side) * side * 4);
    p.smoothRgb.resize(size_t(side) * side * 3);
    // Negative when the crop is larger than the source, which mirrored() then handles. For 1600
    // rows and a side of 4096, y0 is -1248, and the first row of the crop comes from source row
    // 1247.
    const int x0 = (s.width - side) / 2, y0 = (s.height - side) / 2;
    for (int y = 0; y < side; ++y) {
        const int sy = mirrored(y0 + y, s.height);
        for (int x = 0; x < side; ++x) {
            const size_t from = size_t(sy) * s.width + size_t(mirrored(x0 + x, s.width));
            const size_t to = size_t(y) * side + x;
            std::memcpy(&p.rgba[to * 4], &s.rgba[from * 4], 4);
            std::memcpy(&p.smoothRgb[to * 3], &s.smoothRgb[from * 3], 3);
        }
    }
    return p;
}

// Crops are kept for the rest of the run, as several makers ask for the same side. A map does not
// move its elements, so references handed out stay valid when further sides are added.
const Picture& picture(int side) {
    static std::map<int, Picture> crops;
    auto found = crops.find(side);
    if (found == crops.end()) found = crops.emplace(side, crop(side)).first;
    return found->second;
}

// One made file of each side, kept.
template <typename Made, typename Make>
const Made& cached(std::map<int, Made>& cache, int side, Make make) {
    // The maker runs on a miss alone, and before its result is inserted, so it may itself call
    // accessors that use other caches. The caller owns the map, usually a static of its own, which
    // must outlive the reference returned.
    auto found = cache.find(side);
    if (found == cache.end()) found = cache.emplace(side, make(side)).first;
    return found->second;
}

// --- BMP ---

void bmpHeaders(Bytes& out, int side, int bitCount, int compression, uint32_t paletteEntries, uint32_t imageBytes) {
    // The pixel data begin after 14 bytes of file header, 40 of info header and 4 for each palette
    // entry: 54 without a palette, 1078 with 256 entries.
    const uint32_t offBits = 54 + paletteEntries * 4;
    out.push_back('B');
    out.push_back('M');
    put32(out, offBits + imageBytes);
    put32(out, 0);
    put32(out, offBits);
    put32(out, 40);
    put32(out, uint32_t(side));
    put32(out, uint32_t(side));  // bottom-up
    put16(out, 1);
    put16(out, uint32_t(bitCount));
    put32(out, uint32_t(compression));
    put32(out, imageBytes);
    put32(out, 2835);
    put32(out, 2835);
    put32(out, paletteEntries);
    put32(out, 0);
}

Bytes makeBmp24(int side) {
    const Picture& p = picture(side);
    // BMP rows are padded to a multiple of 4 bytes. A side of 5 gives 15 bytes rounded up to 16;
    // the loop at the end of each row writes the missing zeros.
    const size_t stride = (size_t(side) * 3 + 3) & ~size_t(3);
    Bytes out;
    out.reserve(54 + stride * side);
    bmpHeaders(out, side, 24, 0, 0, uint32_t(stride * side));
    for (int y = side - 1; y >= 0; --y) {  // the bottom row first
        const uint8_t* src = &p.rgba[size_t(y) * side * 4];
        for (int x = 0; x < side; ++x, src += 4) {
            out.push_back(src[2]);
            out.push_back(src[1]);
            out.push_back(src[0]);
        }
        for (size_t k = size_t(side) * 3; k < stride; ++k) out.push_back(0);
    }
    return out;
}

// 32 bits a pixel (blue, green, red, alpha), no compression, bottom row first.
Bytes makeBmp32(int side) {
    const Picture& p = picture(side);
    // Four bytes a pixel are a multiple of 4 already, so these rows need no padding.
    const size_t stride = size_t(side) * 4;
    Bytes out;
    out.reserve(54 + stride * side);
    bmpHeaders(out, side, 32, 0, 0, uint32_t(stride * side));
    for (int y = side - 1; y >= 0; --y) {
        const uint8_t* src = &p.rgba[size_t(y) * side * 4];
        for (int x = 0; x < side; ++x, src += 4) {
            out.push_back(src[2]);
            out.push_back(src[1]);
            out.push_back(src[0]);
            out.push_back(src[3]);
        }
    }
    return out;
}

// 3-3-2 palette index of a colour.
uint8_t index332(const uint8_t* rgb) { return uint8_t((rgb[0] & 0xE0) | ((rgb[1] >> 3) & 0x1C) | (rgb[2] >> 6)); }

struct Rle8File {
    Bytes bytes;
    // The colours a decoder should give for the file: red, green, blue, in file order with the
    // bottom row first.
    Bytes texels;
};

Rle8File makeBmpRle8(int side) {
    const Picture& p = picture(side);
    Rle8File f;
    f.texels.reserve(size_t(side) * side * 3);
    Bytes stream;
    std::vector<uint8_t> row(side);
    for (int y = side - 1; y >= 0; --y) {
        const uint8_t* src = &p.smoothRgb[size_t(y) * side * 3];
        for (int x = 0; x < side; ++x) {
            row[x] = index332(src + size_t(x) * 3);
            // These three shifts must agree with the palette written further down, or the expected
            // texels no longer match the file. The colour (200, 100, 50) has index 0xCC and comes
            // back as (192, 96, 0).
            f.texels.push_back(uint8_t(row[x] & 0xE0));
            f.texels.push_back(uint8_t((row[x] & 0x1C) << 3));
            f.texels.push_back(uint8_t((row[x] & 3) << 6));
        }
        int i = 0;
        while (i < side) {
            // Runs stay within a row and stop at 255, the largest count one byte can hold.
            int run = 1;
            while (i + run < side && run < 255 && row[i + run] == row[i]) ++run;
            if (run >= 2) {
                stream.push_back(uint8_t(run));
                stream.push_back(row[i]);
                i += run;
                continue;
            }
            // A literal stretch: up to the next run of two or more.
            int j = i;
            while (j < side && j - i < 255 && !(j + 1 < side && row[j + 1] == row[j])) ++j;
            // After a 0 byte the values 0, 1 and 2 are commands, so a literal stretch needs at
            // least 3 pixels; shorter ones go out as runs of one. The row 7 7 7 1 2 3 9 9 becomes
            // 03 07, then 00 03 01 02 03 and a padding 00, then 02 09.
            const int count = j - i;
            if (count >= 3) {
                stream.push_back(0);
                stream.push_back(uint8_t(count));
                stream.insert(stream.end(), row.begin() + i, row.begin() + j);
                // Literal stretches are padded to an even number of bytes, as the format demands.
                if (count & 1) stream.push_back(0);
                i = j;
            } else {
                stream.push_back(1);
                stream.push_back(row[i]);
                i += 1;
            }
        }
        stream.push_back(0);
        stream.push_back(0);  // end of line
    }
    stream.push_back(0);
    stream.push_back(1);  // end of bitmap

    // The headers carry the length of the compressed stream, so they can only be written once the
    // stream is complete.
    Bytes& out = f.bytes;
    bmpHeaders(out, side, 8, 1, 256, uint32_t(stream.size()));
    for (int k = 0; k < 256; ++k) {
        const uint8_t r = uint8_t(k & 0xE0), g = uint8_t((k & 0x1C) << 3), b = uint8_t((k & 3) << 6);
        out.push_back(b);
        out.push_back(g);
        out.push_back(r);
        out.push_back(0);
    }
    out.insert(out.end(), stream.begin(), stream.end());
    return f;
}

const Rle8File& rle8File(int side) {
    static std::map<int, Rle8File> cache;
    // File and expected texels are kept as one record, so both accessors share a single encoding
    // and cannot drift apart.
    return cached(cache, side, makeBmpRle8);
}

// --- TGA ---

Bytes makeTga32Rle(int side) {
    const Picture& p = picture(side);
    Bytes out;
    out.reserve(18 + size_t(side) * side * 4 + size_t(side) * side / 32);
    // Image type 10 is run-length coded true colour. The width and height are 16-bit, low byte
    // first.
    const uint8_t header[18] = {
        0,  0,   10, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(side), uint8_t(side >> 8), uint8_t(side), uint8_t(side >> 8),
        32, 0x28};  // 8 alpha bits, top row first
    out.insert(out.end(), header, header + 18);
    // Compares whole pixels as one word; memcpy avoids a misaligned read. The words are tested for
    // equality alone, so the byte order of the host does not matter.
    auto pixelAt = [&](const uint8_t* row, int x) {
        uint32_t v;
        std::memcpy(&v, row + size_t(x) * 4, 4);
        return v;
    };
    auto putPixel = [&](const uint8_t* src) {
        out.push_back(src[2]);
        out.push_back(src[1]);
        out.push_back(src[0]);
        out.push_back(src[3]);
    };
    for (int y = 0; y < side; ++y) {
        const uint8_t* row = &p.rgba[size_t(y) * side * 4];
        int i = 0;
        while (i < side) {
            int run = 1;
            while (i + run < side && run < 128 && pixelAt(row, i + run) == pixelAt(row, i)) ++run;
            if (run >= 2) {
                // The high bit marks a run and the low seven bits hold its length less one: 2
                // pixels give 0x81, the limit of 128 gives 0xFF.
                out.push_back(uint8_t(0x80 | (run - 1)));
                putPixel(row + size_t(i) * 4);
                i += run;
                continue;
            }
            int j = i;
            while (j < side && j - i < 128 && !(j + 1 < side && pixelAt(row, j + 1) == pixelAt(row, j))) ++j;
            if (j == i) j = i + 1;
            // A literal packet has the high bit clear and also stores the count less one, so a
            // single pixel before a run is 0x00 followed by its four bytes.
            out.push_back(uint8_t(j - i - 1));
            for (int x = i; x < j; ++x) putPixel(row + size_t(x) * 4);
            i = j;
        }
    }
    return out;
}

// --- PNG ---

void pngWrite(png_structp png, png_bytep data, size_t length) {
    // The pointer is the byte vector given to png_set_write_fn. libpng calls this many times for
    // one file, so the data are appended.
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Nothing is buffered, but the function is still needed: given a null flush function, libpng would
// use its own, which takes the I/O pointer for a FILE.
void pngFlush(png_structp) {}

Bytes makePng(int side, int components) {
    const Picture& p = picture(side);
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping here. No measurement makes sense without its input, so the
    // process ends.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fprintf(stderr, "bench: cannot write the PNG input\n");
        std::exit(2);
    }
    png_set_write_fn(png, &out, pngWrite, pngFlush);
    png_set_IHDR(png, info, uint32_t(side), uint32_t(side), 8,
                 components == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // One row, reused. With three components the copy takes the first three of every four bytes,
    // which leaves the alpha out.
    std::vector<uint8_t> row(size_t(side) * components);
    for (int y = 0; y < side; ++y) {
        const uint8_t* src = &p.rgba[size_t(y) * side * 4];
        for (int x = 0; x < side; ++x)
            std::memcpy(&row[size_t(x) * components], src + size_t(x) * 4, size_t(components));
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// --- JPEG ---

Bytes makeJpeg(int side, bool progressive) {
    const Picture& p = picture(side);
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    // The standard handler is kept: a libjpeg error here prints its message and ends the process,
    // so this function has no way back to prepare for.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* mem = nullptr;
    unsigned long memSize = 0;
    jpeg_mem_dest(&cinfo, &mem, &memSize);
    cinfo.image_width = JDIMENSION(side);
    cinfo.image_height = JDIMENSION(side);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Defaults come first, as they would overwrite the quality and the progressive scan script set
    // after them; all of it must precede jpeg_start_compress.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    if (progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(size_t(side) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        const uint8_t* src = &p.rgba[size_t(cinfo.next_scanline) * side * 4];
        for (int x = 0; x < side; ++x) std::memcpy(&row[size_t(x) * 3], src + size_t(x) * 4, 3);
        JSAMPROW line = row.data();
        jpeg_write_scanlines(&cinfo, &line, 1);
    }
    jpeg_finish_compress(&cinfo);
    // The buffer is allocated by libjpeg, and its final address and size are known after
    // jpeg_finish_compress. The bytes are copied out, and freeing the buffer is left to the caller
    // of the library.
    Bytes out(mem, mem + memSize);
    jpeg_destroy_compress(&cinfo);
    std::free(mem);
    return out;
}

// --- DDS (DXT1) ---

uint16_t to565(const int* c) { return uint16_t(((c[0] >> 3) << 11) | ((c[1] >> 2) << 5) | (c[2] >> 3)); }

void from565(uint16_t v, int* c) {
    // Scales each field back to the full range, so that 31 gives 255 and not 248; the division
    // cuts, and 16 gives 131.
    c[0] = ((v >> 11) & 31) * 255 / 31;
    c[1] = ((v >> 5) & 63) * 255 / 63;
    c[2] = (v & 31) * 255 / 31;
}

// One 4x4 block: the end points span the block's colour box, each texel takes
// the nearest of the four colours along that line.
void encodeBlock(const uint8_t* rgb, int w, int h, int bx, int by, uint8_t* out) {
    int texel[16][3];
    int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
    for (int k = 0; k < 16; ++k) {
        // A block reaching past the image repeats the last column or row, which the levels of 2 x
        // 2 and 1 x 1 depend on.
        const int x = std::min(bx * 4 + (k & 3), w - 1), y = std::min(by * 4 + (k >> 2), h - 1);
        const uint8_t* src = rgb + (size_t(y) * w + x) * 3;
        for (int c = 0; c < 3; ++c) {
            texel[k][c] = src[c];
            lo[c] = std::min(lo[c], int(src[c]));
            hi[c] = std::max(hi[c], int(src[c]));
        }
    }
    uint16_t c0 = to565(hi), c1 = to565(lo);
    if (c0 < c1) std::swap(c0, c1);
    uint32_t indices = 0;
    // Equal end points put a DXT1 block into its three-colour mode, where index 3 no longer means
    // a blend. Leaving the indices at 0 gives all sixteen texels the first colour, and also avoids
    // an axis of length 0.
    if (c0 != c1) {
        int e0[3], e1[3];
        from565(c0, e0);
        from565(c1, e1);
        int axis[3], len2 = 0;
        for (int c = 0; c < 3; ++c) {
            axis[c] = e0[c] - e1[c];
            len2 += axis[c] * axis[c];
        }
        for (int k = 0; k < 16; ++k) {
            int dot = 0;
            for (int c = 0; c < 3; ++c) dot += (texel[k][c] - e1[c]) * axis[c];
            const float t = len2 ? float(dot) / float(len2) : 0.0f;
            // t is 0 at the second end point and 1 at the first; the limits lie halfway between 0,
            // 1/3, 2/3 and 1. DXT1 numbers the ends 0 and 1 and the blends 2 and 3, so t = 0.6
            // gives code 2 and t = 0.1 gives code 1.
            const uint32_t code = t >= 5.0f / 6.0f ? 0 : t >= 0.5f ? 2 : t >= 1.0f / 6.0f ? 3 : 1;
            // Two bits a texel, the top left one lowest; texel 5 takes bits 10 and 11.
            indices |= code << (2 * k);
        }
    }
    out[0] = uint8_t(c0);
    out[1] = uint8_t(c0 >> 8);
    out[2] = uint8_t(c1);
    out[3] = uint8_t(c1 >> 8);
    for (int k = 0; k < 4; ++k) out[4 + k] = uint8_t(indices >> (8 * k));
}

struct DdsFile {
    Bytes bytes;
    // Four bytes of magic and a header of 124; makeDds sets it again from the length actually
    // written.
    size_t payloadOffset = 128;
    size_t payloadSize = 0;
};

DdsFile makeDds(int side) {
    const Picture& p = picture(side);
    std::vector<uint8_t> level(size_t(side) * side * 3);
    for (size_t i = 0; i < size_t(side) * side; ++i) std::memcpy(&level[i * 3], &p.rgba[i * 4], 3);
    int w = side, h = side, levels = 0;
    Bytes payload;
    for (;;) {
        ++levels;
        // Block counts round up, so the smallest levels still take one block of 8 bytes. A side of
        // 16 gives five levels of 128, 32, 8, 8 and 8 bytes.
        const int bw = (w + 3) / 4, bh = (h + 3) / 4;
        const size_t at = payload.size();
        payload.resize(at + size_t(bw) * bh * 8);
        for (int by = 0; by < bh; ++by)
            for (int bx = 0; bx < bw; ++bx)
                encodeBlock(level.data(), w, h, bx, by, &payload[at + (size_t(by) * bw + bx) * 8]);
        if (w == 1 && h == 1) break;
        // The next level: the average of each 2x2 square.
        const int nw = std::max(1, w / 2), nh = std::max(1, h / 2);
        std::vector<uint8_t> next(size_t(nw) * nh * 3);
        for (int y = 0; y < nh; ++y)
            for (int x = 0; x < nw; ++x)
                for (int c = 0; c < 3; ++c) {
                    const int x1 = std::min(2 * x + 1, w - 1), y1 = std::min(2 * y + 1, h - 1);
                    const int sum = level[(size_t(2 * y) * w + 2 * x) * 3 + c] +
                                    level[(size_t(2 * y) * w + x1) * 3 + c] + level[(size_t(y1) * w + 2 * x) * 3 + c] +
                                    level[(size_t(y1) * w + x1) * 3 + c];
                    // Adding 2 rounds the average: a sum of 10 gives 3, a sum of 9 gives 2.
                    next[(size_t(y) * nw + x) * 3 + c] = uint8_t((sum + 2) / 4);
                }
        level.swap(next);
        w = nw;
        h = nh;
    }

    DdsFile f;
    Bytes& out = f.bytes;
    out.insert(out.end(), {'D', 'D', 'S', ' '});
    put32(out, 124);
    put32(out,
          0x1 | 0x2 | 0x4 | 0x1000 | 0x20000 | 0x80000);  // caps, height, width, pixel format, mip count, linear size
    put32(out, uint32_t(side));
    put32(out, uint32_t(side));
    // The size of the largest level alone, not of the whole chain.
    put32(out, uint32_t(((side + 3) / 4) * ((side + 3) / 4) * 8));
    put32(out, 0);
    put32(out, uint32_t(levels));
    for (int k = 0; k < 11; ++k) put32(out, 0);
    put32(out, 32);
    put32(out, 0x4);         // FourCC
    put32(out, 0x31545844);  // "DXT1"
    for (int k = 0; k < 5; ++k) put32(out, 0);
    put32(out, 0x1000 | 0x8 | 0x400000);  // texture, complex, mipmap
    for (int k = 0; k < 4; ++k) put32(out, 0);
    f.payloadOffset = out.size();
    f.payloadSize = payload.size();
    out.insert(out.end(), payload.begin(), payload.end());
    return f;
}

const DdsFile& ddsFile(int side) {
    static std::map<int, DdsFile> cache;
    return cached(cache, side, makeDds);
}

// --- ZIP ---

Bytes makeZipEntry() {
    const size_t size = size_t(zipEntryMib()) << 20;
    const Bytes& pixels = picture(pictureSide()).rgba;
    Bytes out(size);
    // The crop is repeated until the entry is full and the last copy is cut short. With the
    // defaults, 4096 x 4096 pixels of 4 bytes are exactly the 64 MiB, so one copy fills it.
    for (size_t at = 0; at < size; at += pixels.size())
        std::memcpy(&out[at], pixels.data(), std::min(pixels.size(), size - at));
    return out;
}

Bytes deflateRaw(const Bytes& in) {
    z_stream z = {};
    // A window size of -15 asks for bare deflate data without the zlib header and checksum, which
    // is the form a ZIP entry holds.
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // With room for the worst case, the single deflate call with Z_FINISH can take in all the
    // input; the vector is cut to the real length afterwards.
    Bytes out(deflateBound(&z, uLong(in.size())));
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = uInt(in.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// --- files ---

struct Scratch {
    std::string dir;
    std::vector<std::string> files;
    // Files go first, because rmdir removes an empty directory only. A file put there without
    // being listed in files would therefore leave the directory behind. This runs at a normal
    // exit, std::exit included.
    ~Scratch() {
        for (const std::string& f : files) ::unlink(f.c_str());
        if (!dir.empty()) ::rmdir(dir.c_str());
    }
};

Scratch& scratch() {
    static Scratch s;
    if (s.dir.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/dusk-bench-XXXXXX";
        // mkdtemp writes the chosen name over the six X characters, so it needs a writable array
        // with a closing zero.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back(0);
        if (!mkdtemp(name.data())) {
            std::perror("bench: mkdtemp");
            std::exit(2);
        }
        s.dir = name.data();
    }
    return s;
}

std::string writeScratchFile(const char* name, const Bytes& bytes) {
    Scratch& s = scratch();
    std::string path = s.dir + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    // fclose is part of the test because buffered data may reach the disk only then, and a full
    // disk would show no earlier.
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "bench: cannot write %s\n", path.c_str());
        std::exit(2);
    }
    s.files.push_back(path);
    return path;
}

Bytes makeZip() {
    const Bytes& entry = zipEntryBytes();
    const Bytes& packed = zipEntryDeflated();
    const char* name = zipEntryName();
    const uint32_t nameLength = uint32_t(std::strlen(name));
    // The checksum covers the entry before compression, as ZIP requires.
    const uint32_t crc = uint32_t(crc32(crc32(0, nullptr, 0), entry.data(), uInt(entry.size())));
    // A fixed time and date, so that the same picture gives the same archive bytes on each run.
    const uint32_t dosTime = (12u << 11), dosDate = ((2024u - 1980u) << 9) | (1u << 5) | 1u;
    Bytes out;
    out.reserve(packed.size() + 256);
    put32(out, 0x04034b50);
    put16(out, 20);
    put16(out, 0);
    put16(out, 8);
    put16(out, dosTime);
    put16(out, dosDate);
    put32(out, crc);
    put32(out, uint32_t(packed.size()));
    put32(out, uint32_t(entry.size()));
    put16(out, nameLength);
    put16(out, 0);
    out.insert(out.end(), name, name + nameLength);
    out.insert(out.end(), packed.begin(), packed.end());
    // Taken before the directory is written: the end record needs this offset, and the directory's
    // size is measured from it.
    const uint32_t directory = uint32_t(out.size());
    put32(out, 0x02014b50);
    put16(out, 20);
    put16(out, 20);
    put16(out, 0);
    put16(out, 8);
    put16(out, dosTime);
    put16(out, dosDate);
    put32(out, crc);
    put32(out, uint32_t(packed.size()));
    put32(out, uint32_t(entry.size()));
    put16(out, nameLength);
    put16(out, 0);
    put16(out, 0);
    put16(out, 0);
    put16(out, 0);
    put32(out, 0);
    put32(out, 0);  // the local header is at the start
    out.insert(out.end(), name, name + nameLength);
    const uint32_t directorySize = uint32_t(out.size()) - directory;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, 1);
    put16(out, 1);
    put32(out, directorySize);
    put32(out, directory);
    put16(out, 0);
    return out;
}

}  // namespace

int pictureSide() {
    static const int side = envInt("DUSK_BENCH_SIDE", 4096, 16, 16384);
    return side;
}

const std::vector<int>& pictureSides() {
    static const std::vector<int> sides = [] {
        // The default gives 512, 1024, 2048 and 4096. The floor of 8 can make sides equal: a side
        // of 16 gives 8, 8, 8 and 16.
        const int side = pictureSide();
        return std::vector<int>{std::max(8, side / 8), std::max(8, side / 4), std::max(8, side / 2), side};
    }();
    return sides;
}

int zipEntryMib() {
    static const int mib = envInt("DUSK_BENCH_ZIP_MIB", 64, 1, 1024);
    return mib;
}

int heldMib() {
    // The default grows with the picture and stops at 2048: a side of 2048 gives 1024, a side of
    // 16 gives 8.
    static const int mib =
        envInt("DUSK_BENCH_HELD_MIB", int(std::min<int64_t>(int64_t(2048) * pictureSide() / 4096, 2048)), 1, 65536);
    return std::max(mib, 1);
}

bool photographic() { return source().photo; }

const std::string& inputsDescription() {
    static const std::string text = [] {
        // Asking for the description loads the source picture, so the text tells what was really
        // used, not what was asked for.
        const Picture& s = source();
        if (!s.photo)
            return "synthetic pictures (no photograph at " + photoPath() +
                   ": Debian's plasma-workspace-wallpapers is not installed)";
        std::string text = "crops of the photograph " + photoPath() + " (" + std::to_string(s.width) + " x " +
                           std::to_string(s.height) + ")";
        if (pictureSide() > s.height || pictureSide() > s.width)
            text += ", mirrored past its edges in the largest crop";
        return text;
    }();
    return text;
}

const Bytes& pictureRgba(int side) { return picture(side).rgba; }

const Bytes& pictureRgb(int side) {
    static std::map<int, Bytes> cache;
    return cached(cache, side, [](int s) {
        const Bytes& rgba = picture(s).rgba;
        Bytes out(rgba.size() / 4 * 3);
        for (size_t i = 0; i < rgba.size() / 4; ++i) std::memcpy(&out[i * 3], &rgba[i * 4], 3);
        return out;
    });
}

const Bytes& heightMap() {
    static const Bytes h = [] {
        const Bytes& rgba = picture(pictureSide()).rgba;
        Bytes out(rgba.size() / 4);
        for (size_t i = 0; i < out.size(); ++i) {
            const uint8_t* c = &rgba[i * 4];
            // Worked out from the colours rather than taken from alpha, which holds the luma in a
            // photograph but a radial fall-off in the synthetic picture.
            out[i] = uint8_t((299 * c[0] + 587 * c[1] + 114 * c[2] + 500) / 1000);
        }
        return out;
    }();
    return h;
}

const Bytes& bmp24File(int side) {
    static std::map<int, Bytes> cache;
    return cached(cache, side, makeBmp24);
}
const Bytes& bmp32File(int side) {
    static std::map<int, Bytes> cache;
    return cached(cache, side, makeBmp32);
}
const Bytes& bmpRle8File(int side) { return rle8File(side).bytes; }
const Bytes& bmpRle8Texels(int side) { return rle8File(side).texels; }
const Bytes& tga32RleFile(int side) {
    static std::map<int, Bytes> cache;
    return cached(cache, side, makeTga32Rle);
}
const Bytes& pngRgbFile(int side) {
    static std::map<int, Bytes> cache;
    return cached(cache, side, [](int s) { return makePng(s, 3); });
}
const Bytes& pngRgbaFile(int side) {
    static std::map<int, Bytes> cache;
    return cached(cache, side, [](int s) { return makePng(s, 4); });
}
const Bytes& jpegFile(int side, bool progressive) {
    // Two maps, because the key is the side alone; a shared one would return a baseline file where
    // a progressive one was asked for.
    static std::map<int, Bytes> baseline, multiScan;
    return cached(progressive ? multiScan : baseline, side, [progressive](int s) { return makeJpeg(s, progressive); });
}
const Bytes& ddsDxt1File(int side) { return ddsFile(side).bytes; }
const Bytes& ddsPayload(int side) {
    static std::map<int, Bytes> cache;
    return cached(cache, side, [](int s) {
        const DdsFile& f = ddsFile(s);
        // A copy of the blocks of all levels without the header.
        return Bytes(f.bytes.begin() + long(f.payloadOffset), f.bytes.begin() + long(f.payloadOffset + f.payloadSize));
    });
}

const std::string& shippedJpegPath() {
    // Depends on the photograph having been decoded, not just found, since photographic() reports
    // what source() ended up with.
    static const std::string path = photographic() ? photoPath() : "";
    return path;
}

const std::vector<ShippedFile>& shippedPngs() {
    // Pictures that cannot be read are left out, so the list may be short or empty; the order of
    // the table is kept.
    static const std::vector<ShippedFile> files = [] {
        std::vector<ShippedFile> out;
        for (const auto& f : kShippedPngs)
            if (readable(f.path)) out.push_back({f.job, f.path});
        return out;
    }();
    return files;
}

Bytes readFileBytes(const std::string& path) {
    // An unreadable file and an empty one both give an empty result, so a caller that must tell
    // them apart has to check first.
    Bytes out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    uint8_t chunk[1 << 16];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.insert(out.end(), chunk, chunk + n);
    std::fclose(f);
    return out;
}

const std::string& bmp24Path() {
    static const std::string path = writeScratchFile("picture.bmp", bmp24File(pictureSide()));
    return path;
}

const char* zipEntryName() { return "textures/picture.rgba"; }

const Bytes& zipEntryBytes() {
    // The first call to zipPath() sets off the whole chain: makeZip asks for this entry and its
    // deflated form, and the entry asks for the largest crop.
    static const Bytes e = makeZipEntry();
    return e;
}

const Bytes& zipEntryDeflated() {
    static const Bytes d = deflateRaw(zipEntryBytes());
    return d;
}

const std::string& zipPath() {
    static const std::string path = writeScratchFile("pictures.zip", makeZip());
    return path;
}

std::string scratchFile(const std::string& name, const Bytes& bytes) { return writeScratchFile(name.c_str(), bytes); }

Bytes rawDeflate(const Bytes& bytes) { return deflateRaw(bytes); }

void putLe16(Bytes& out, uint32_t v) { put16(out, v); }
void putLe32(Bytes& out, uint32_t v) { put32(out, v); }

}  // namespace dusk::bench
