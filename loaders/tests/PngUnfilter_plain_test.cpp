// The row unfilters on every path this processor runs (scalar, SSE2, SSSE3),
// at every pixel size PNG has and widths from one pixel up: rows filtered by
// libpng's writer come back as the pixels it was given, arbitrary filtered
// bytes give every path the scalar path's bytes, and no path writes past the
// row.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <random>
#include <string>
#include <vector>

#include "loaders/internal/PngUnfilter.h"

using dusk::UnfilterPath;

namespace {

const char* pathName(UnfilterPath path) {
    switch (path) {
        case UnfilterPath::Scalar: return "scalar";
        case UnfilterPath::Sse2: return "SSE2";
        default: return "SSSE3";
    }
}

// Every path this processor runs, the scalar one first.
std::vector<UnfilterPath> paths() {
    std::vector<UnfilterPath> out = {UnfilterPath::Scalar};
    if (dusk::unfilterPath() >= UnfilterPath::Sse2) out.push_back(UnfilterPath::Sse2);
    if (dusk::unfilterPath() >= UnfilterPath::Ssse3) out.push_back(UnfilterPath::Ssse3);
    return out;
}

// The pixel sizes PNG has, with a colour type and depth for each.
const struct Format {
    int bytesPerPixel;
    int colorType;
    int bitDepth;
} kFormats[] = {
    {1, PNG_COLOR_TYPE_GRAY, 8}, {2, PNG_COLOR_TYPE_GRAY_ALPHA, 8}, {3, PNG_COLOR_TYPE_RGB, 8},
    {4, PNG_COLOR_TYPE_RGBA, 8}, {6, PNG_COLOR_TYPE_RGB, 16},       {8, PNG_COLOR_TYPE_RGBA, 16},
};

// Widths in pixels: every one up to past two 16-byte registers of the widest
// pixel, then a few longer rows.
std::vector<int> widths() {
    std::vector<int> out;
    for (int w = 1; w <= 40; ++w) out.push_back(w);
    for (int w : {63, 64, 65, 255, 1000}) out.push_back(w);
    return out;
}

// Bytes that make the predictors' ties and the wrap past 255 common: a few
// levels near the ends and the middle, and some of anything.
uint8_t awkwardByte(std::mt19937& random) {
    static const uint8_t kLevels[] = {0, 1, 2, 127, 128, 129, 253, 254, 255};
    const unsigned r = random();
    return r % 4 == 0 ? uint8_t(r >> 8) : kLevels[(r >> 8) % sizeof kLevels];
}

void appendBytes(png_structp png, png_bytep data, size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}
void noFlush(png_structp) {}

// libpng's filtered rows (type byte first) of the picture, every row with the
// one filter asked for; empty if libpng fails.
std::string filteredRows(const std::vector<uint8_t>& pixels, int width, int height, const Format& format, int filter) {
    std::string file;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return "";
    }
    png_set_write_fn(png, &file, appendBytes, noFlush);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), format.bitDepth, format.colorType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, filter);
    png_write_info(png, info);
    const size_t stride = size_t(width) * format.bytesPerPixel;
    for (int y = 0; y < height; ++y) png_write_row(png, const_cast<png_bytep>(pixels.data() + y * stride));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);

    // The image data, gathered from its chunks and inflated.
    std::string z;
    for (size_t pos = 8; pos + 12 <= file.size();) {
        const auto* p = reinterpret_cast<const uint8_t*>(file.data() + pos);
        const size_t length = size_t(p[0]) << 24 | size_t(p[1]) << 16 | size_t(p[2]) << 8 | p[3];
        if (file.compare(pos + 4, 4, "IDAT") == 0) z.append(file, pos + 8, length);
        pos += length + 12;
    }
    std::string rows(size_t(height) * (stride + 1), '\0');
    uLongf size = uLongf(rows.size());
    if (uncompress(reinterpret_cast<Bytef*>(&rows[0]), &size, reinterpret_cast<const Bytef*>(z.data()),
                   uLong(z.size())) != Z_OK ||
        size != rows.size())
        return "";
    return rows;
}

constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardBytes = 16;

// The rows unfiltered through one path, each into a block of its own with
// guard bytes after it; false (with a failure said) if a path refuses a row
// or writes past one.
bool unfilterAll(UnfilterPath path, const std::string& filtered, size_t stride, int bytesPerPixel,
                 std::vector<uint8_t>& out) {
    const size_t height = filtered.size() / (stride + 1);
    out.assign(height * stride, 0);
    std::vector<uint8_t> prior(stride, 0), row(stride + kGuardBytes);
    for (size_t y = 0; y < height; ++y) {
        std::fill(row.begin(), row.end(), kGuard);
        const auto* in = reinterpret_cast<const uint8_t*>(filtered.data()) + y * (stride + 1);
        if (!dusk::unfilterRowWith(path, row.data(), in, prior.data(), stride, bytesPerPixel)) {
            ADD_FAILURE() << "row " << y << " refused";
            return false;
        }
        for (size_t k = stride; k < row.size(); ++k)
            if (row[k] != kGuard) {
                ADD_FAILURE() << "row " << y << ": byte " << k - stride << " past the row written";
                return false;
            }
        std::copy(row.begin(), row.begin() + stride, out.begin() + y * stride);
        std::copy(row.begin(), row.begin() + stride, prior.begin());
    }
    return true;
}

}  // namespace

TEST(PngUnfilter, EveryPathUndoesLibpngsFilters) {
    std::mt19937 random(30);
    const struct {
        int filter;
        const char* name;
    } kFilters[] = {{PNG_FILTER_NONE, "none"},
                    {PNG_FILTER_SUB, "sub"},
                    {PNG_FILTER_UP, "up"},
                    {PNG_FILTER_AVG, "average"},
                    {PNG_FILTER_PAETH, "paeth"}};
    for (const Format& format : kFormats)
        for (int width : widths()) {
            const int height = 5;
            const size_t stride = size_t(width) * format.bytesPerPixel;
            std::vector<uint8_t> pixels(stride * height);
            for (uint8_t& p : pixels) p = awkwardByte(random);
            for (const auto& filter : kFilters) {
                const std::string filtered = filteredRows(pixels, width, height, format, filter.filter);
                ASSERT_FALSE(filtered.empty());
                for (UnfilterPath path : paths()) {
                    SCOPED_TRACE(std::to_string(format.bytesPerPixel) + " bytes a pixel, width " +
                                 std::to_string(width) + ", " + filter.name + ", " + pathName(path));
                    std::vector<uint8_t> out;
                    ASSERT_TRUE(unfilterAll(path, filtered, stride, format.bytesPerPixel, out));
                    ASSERT_EQ(out, pixels);
                }
            }
        }
}

// Filtered bytes no encoder would write (hostile files are made of them):
// every vector path gives the scalar path's bytes, row on row.
TEST(PngUnfilter, VectorPathsGiveTheScalarBytes) {
    if (paths().size() == 1) GTEST_SKIP() << "this processor runs the scalar path only";
    std::mt19937 random(4);
    for (const Format& format : kFormats)
        for (int width : widths())
            for (int type = 0; type <= 4; ++type) {
                const size_t stride = size_t(width) * format.bytesPerPixel;
                const int height = 4;
                std::string filtered(height * (stride + 1), '\0');
                for (char& b : filtered) b = char(awkwardByte(random));
                for (int y = 0; y < height; ++y) filtered[y * (stride + 1)] = char(type);
                std::vector<uint8_t> want;
                ASSERT_TRUE(unfilterAll(UnfilterPath::Scalar, filtered, stride, format.bytesPerPixel, want));
                for (UnfilterPath path : paths()) {
                    SCOPED_TRACE(std::to_string(format.bytesPerPixel) + " bytes a pixel, width " +
                                 std::to_string(width) + ", filter type " + std::to_string(type) + ", " +
                                 pathName(path));
                    std::vector<uint8_t> got;
                    ASSERT_TRUE(unfilterAll(path, filtered, stride, format.bytesPerPixel, got));
                    ASSERT_EQ(got, want);
                }
            }
}

TEST(PngUnfilter, RefusesUnknownFilterTypesWritingNothing) {
    const uint8_t prior[4] = {1, 2, 3, 4};
    for (UnfilterPath path : paths())
        for (int type : {5, 6, 128, 255}) {
            SCOPED_TRACE(std::string(pathName(path)) + ", filter type " + std::to_string(type));
            const uint8_t filtered[5] = {uint8_t(type), 9, 9, 9, 9};
            uint8_t out[4] = {kGuard, kGuard, kGuard, kGuard};
            EXPECT_FALSE(dusk::unfilterRowWith(path, out, filtered, prior, 4, 4));
            for (uint8_t b : out) EXPECT_EQ(b, kGuard);
        }
}
