// The row conversions the BMP and TGA loaders share: the scalar path, the
// vector path (where the processor has it) and the choice between them give
// the plain per-byte conversion, at every length and alignment, and write
// nothing past the row. The same for the run-length packet expansion: every
// path takes the same packets, gives the same pixels and stays in its room.

#include <gtest/gtest.h>

#include <algorithm>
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
    for (size_t n : {size_t(255), size_t(256), size_t(257), size_t(1021), size_t(4096), size_t(4099)})
        counts.push_back(n);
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

using Expand = size_t (*)(const uint8_t**, const uint8_t*, uint8_t*, size_t);

struct PacketPath {
    const char* name;
    Expand expand;
    bool (*available)();  // null: every processor runs it
};

const PacketPath kPacketPaths[] = {
    {"scalar", dusk::bgraPacketsToRgba, nullptr},
    {"vector", dusk::bgraPacketsToRgbaVector, dusk::pixelRowVectors},
    {"wide vector", dusk::bgraPacketsToRgbaWide, dusk::pixelRowWideVectors},
    {"chosen at run time", dusk::expandBgraPackets, nullptr},
};

// A packet stream: runs and literal packets of the given pixel counts (a
// negative count is a run), pixels from a noise generator.
std::vector<uint8_t> packetStream(const std::vector<int>& counts, uint32_t seed) {
    std::vector<uint8_t> out;
    auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return uint8_t(seed >> 24);
    };
    for (int c : counts) {
        const int n = c < 0 ? -c : c;
        out.push_back(uint8_t((c < 0 ? 0x80 : 0) | (n - 1)));
        for (int i = 0; i < (c < 0 ? 4 : 4 * n); ++i) out.push_back(noise());
    }
    return out;
}

// What the packets give, one pixel at a time, under the rule the paths
// follow: a packet is taken while the input holds kPacketInputBytes from its
// header on, the room left is at least kPacketRowRoom and the packet fits.
struct Expanded {
    std::vector<uint8_t> pixels;
    size_t consumed = 0;
};

Expanded plainExpansion(const std::vector<uint8_t>& in, size_t usable, size_t room) {
    Expanded e;
    size_t p = 0, x = 0;
    while (usable - p >= dusk::kPacketInputBytes && room - x >= dusk::kPacketRowRoom) {
        const size_t n = (in[p] & 0x7F) + 1;
        if (n > room - x) break;
        const bool run = (in[p] & 0x80) != 0;
        for (size_t i = 0; i < n; ++i) {
            const size_t at = p + 1 + (run ? 0 : 4 * i);
            for (int c : {2, 1, 0, 3}) e.pixels.push_back(in[at + size_t(c)]);
        }
        p += 1 + (run ? 4 : 4 * n);
        x += n;
    }
    e.consumed = p;
    return e;
}

TEST(LoaderPixelRows, BgraPacketsEveryPathSamePacketsSamePixelsWithinTheRoom) {
    // Streams of short packets in turns (as a photograph gives), long ones
    // and counts at every block edge; rooms that end inside, at and before a
    // packet; inputs that end before, at and after the slack the paths need.
    std::vector<std::vector<int>> streams = {
        {1, -2, 3, -2, 4, -3, 5, -2, 7, -8, 9, -9, 31, -2, 32, -2, 33, -16, 36, -17, 128, -128, 2, -2},
        {-128, -128, 128, 128, -1, 1, -7, 6, -12, 13, 64, -64, 127, -127},
    };
    // Every count from 1 to 128 as a run and as a literal packet.
    std::vector<int> counting, countingRuns;
    for (int n = 1; n <= 128; ++n) {
        counting.push_back(n % 3 == 0 ? -n : n);
        countingRuns.push_back(n % 3 == 0 ? n : -n);
    }
    streams.push_back(counting);
    streams.push_back(countingRuns);
    uint32_t seed = 99;
    std::vector<int> random;
    for (int i = 0; i < 400; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const int n = int(seed >> 24) % 40 + 1;
        random.push_back(i % 2 ? -(n % 4 + 1) : n);
    }
    streams.push_back(random);
    constexpr uint8_t kUntouched = 0xA5;
    constexpr size_t kGuard = 64;
    for (const PacketPath& path : kPacketPaths) {
        SCOPED_TRACE(path.name);
        if (path.available && !path.available()) {
            std::printf("%s: not run, this processor does not have it\n", path.name);
            continue;
        }
        for (size_t s = 0; s < streams.size(); ++s) {
            const std::vector<uint8_t> in = packetStream(streams[s], uint32_t(s + 1));
            size_t total = 0;
            for (int c : streams[s]) total += size_t(c < 0 ? -c : c);
            for (size_t room : {size_t(0), size_t(31), size_t(32), size_t(33), size_t(100), size_t(129), total - 1,
                                total, total + 40}) {
                for (size_t usable :
                     {in.size(), in.size() > 600 ? in.size() - 600 : size_t(0), size_t(512), size_t(513)}) {
                    if (usable > in.size()) continue;
                    const Expanded want = plainExpansion(in, usable, room);
                    std::vector<uint8_t> dest(room * 4 + kGuard, kUntouched);
                    const uint8_t* src = in.data();
                    const size_t got = path.expand(&src, in.data() + usable, dest.data(), room);
                    ASSERT_EQ(got * 4, want.pixels.size())
                        << "stream " << s << ", room " << room << ", input " << usable;
                    ASSERT_EQ(size_t(src - in.data()), want.consumed) << "stream " << s << ", room " << room;
                    ASSERT_TRUE(std::equal(want.pixels.begin(), want.pixels.end(), dest.begin()))
                        << "stream " << s << ", room " << room << ", input " << usable;
                    for (size_t i = room * 4; i < dest.size(); ++i)
                        ASSERT_EQ(dest[i], kUntouched) << "wrote past the room of " << room << " pixels, stream " << s;
                }
            }
        }
    }
}

}  // namespace
