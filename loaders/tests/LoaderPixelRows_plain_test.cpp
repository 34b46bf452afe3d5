// The row conversions the BMP and TGA loaders share: the scalar path, the
// vector path (where the processor has it) and the choice between them give
// the plain per-byte conversion, at every length and alignment, and write
// nothing past the row.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "loaders/internal/PixelRows.h"
#include "loaders/internal/PixelRowsVector.h"

namespace {

using Convert = void (*)(const uint8_t*, uint8_t*, size_t);

struct Path {
    const char* name;
    Convert convert;
    bool vector;
};

// Blue, green, red (alpha) to red, green, blue (alpha), one byte at a time.
std::vector<uint8_t> plainConversion(const std::vector<uint8_t>& in, int bytesPerPixel) {
    std::vector<uint8_t> out(in.size());
    for (size_t i = 0; i + size_t(bytesPerPixel) <= in.size(); i += size_t(bytesPerPixel)) {
        out[i] = in[i + 2];
        out[i + 1] = in[i + 1];
        out[i + 2] = in[i];
        if (bytesPerPixel == 4) out[i + 3] = in[i + 3];
    }
    return out;
}

void checkPath(const Path& path, int bytesPerPixel) {
    if (path.vector && !dusk::pixelRowVectors()) {
        std::printf("%s: not run, this processor has no SSSE3\n", path.name);
        return;
    }
    constexpr size_t kGuard = 32;
    constexpr uint8_t kUntouched = 0xA5;
    std::vector<size_t> counts;
    for (size_t n = 0; n <= 70; ++n) counts.push_back(n);
    for (size_t n : {size_t(255), size_t(256), size_t(257), size_t(1021), size_t(4096), size_t(4099)}) counts.push_back(n);
    uint32_t noise = 12345;
    for (size_t count : counts) {
        for (size_t shift = 0; shift < 4; ++shift) {
            const size_t bytes = count * size_t(bytesPerPixel);
            std::vector<uint8_t> in(bytes);
            for (uint8_t& b : in) {
                noise = noise * 1664525u + 1013904223u;
                b = uint8_t(noise >> 24);
            }
            // Shifted starts on both sides, and guard bytes after the row.
            std::vector<uint8_t> source(shift + bytes + kGuard, 0x5A), dest(shift + bytes + kGuard, kUntouched);
            std::copy(in.begin(), in.end(), source.begin() + long(shift));
            path.convert(source.data() + shift, dest.data() + shift, count);
            const std::vector<uint8_t> want = plainConversion(in, bytesPerPixel);
            const std::vector<uint8_t> got(dest.begin() + long(shift), dest.begin() + long(shift + bytes));
            ASSERT_EQ(got, want) << path.name << ": " << count << " pixels from offset " << shift;
            for (size_t i = 0; i < shift; ++i) ASSERT_EQ(dest[i], kUntouched) << path.name << ": wrote before the row";
            for (size_t i = shift + bytes; i < dest.size(); ++i)
                ASSERT_EQ(dest[i], kUntouched) << path.name << ": wrote past the row of " << count << " pixels";
        }
    }
}

const Path kBgrPaths[] = {
    {"scalar", dusk::bgrToRgb, false},
    {"vector", dusk::bgrToRgbVector, true},
    {"chosen at run time", dusk::convertBgrRow, false},
};

const Path kBgraPaths[] = {
    {"scalar", dusk::bgraToRgba, false},
    {"vector", dusk::bgraToRgbaVector, true},
    {"chosen at run time", dusk::convertBgraRow, false},
};

TEST(LoaderPixelRows, BgrToRgbEveryPathEveryLengthAndAlignment) {
    for (const Path& path : kBgrPaths) {
        SCOPED_TRACE(path.name);
        checkPath(path, 3);
    }
}

TEST(LoaderPixelRows, BgraToRgbaEveryPathEveryLengthAndAlignment) {
    for (const Path& path : kBgraPaths) {
        SCOPED_TRACE(path.name);
        checkPath(path, 4);
    }
}

}  // namespace
