// The resource budget: small files that ask for more than it allows are
// refused before anything of that size is allocated, and files right at its
// edge still decode.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "loaders/BmpLoader.h"
#include "loaders/DdsLoader.h"
#include "loaders/JpegLoader.h"
#include "loaders/PngLoader.h"
#include "loaders/TgaLoader.h"
#include "loaders/tests/LoaderTestSupport.h"
#include "core/Limits.h"
#include "resources/ZipFileSystem.h"
#include "texture/LoadImage.h"

namespace dusk::test {
namespace {

// An 8-bit run-length BMP that ends at once: its header alone sets the size.
std::string rleBmp(int32_t width, int32_t height) {
    std::string s = "BM";
    putLe32(s, 0);
    putLe32(s, 0);
    putLe32(s, 14 + 40 + 1024);  // pixel data after the 256-entry palette
    putLe32(s, 40);
    putLe32(s, uint32_t(width));
    putLe32(s, uint32_t(height));
    putLe16(s, 1);
    putLe16(s, 8);
    putLe32(s, 1);  // RLE8
    s.append(20, '\0');
    s.append(1024, '\0');
    s += bytesOf({0, 1});  // end of bitmap
    return s;
}

// A run-length true-colour TGA with all its pixels, in 128-pixel runs.
std::string rleTga(int width, int height) {
    std::string s = bytesOf({0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    putLe16(s, unsigned(width));
    putLe16(s, unsigned(height));
    s += bytesOf({24, 0});
    for (int64_t left = int64_t(width) * height; left > 0; left -= 128) s += bytesOf({0xFF, 10, 20, 30});
    return s;
}

// A DXT1 DDS of one level with all its blocks.
std::string dxt1Dds(uint32_t width, uint32_t height) {
    std::string s = "DDS ";
    putLe32(s, 124);
    putLe32(s, 0x1007);
    putLe32(s, height);
    putLe32(s, width);
    s.append(56, '\0');  // pitch, depth, mip count, reserved
    putLe32(s, 32);
    putLe32(s, 0x4);  // FourCC
    s += "DXT1";
    s.append(20, '\0');
    putLe32(s, 0x1000);
    s.append(16, '\0');
    s.append(size_t((width + 3) / 4) * ((height + 3) / 4) * 8, '\x55');
    return s;
}

// An 8-bit grey PNG; its rows (all zero) only when withData.
std::string greyPng(uint32_t width, uint32_t height, bool withData) {
    std::string s = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    putBe32(ihdr, width);
    putBe32(ihdr, height);
    ihdr += bytesOf({8, 0, 0, 0, 0});
    s += pngChunk("IHDR", ihdr);
    if (withData) {
        const std::string raw(size_t(width + 1) * height, '\0');
        uLongf packedSize = compressBound(uLong(raw.size()));
        std::string packed(packedSize, '\0');
        compress(reinterpret_cast<Bytef*>(&packed[0]), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
                 uLong(raw.size()));
        packed.resize(packedSize);
        s += pngChunk("IDAT", packed);
    }
    s += pngChunk("IEND", "");
    return s;
}

// A progressive grey JPEG of `scans` DC scans that carry almost no data: a
// few bytes for each, however large the picture.
std::string progressiveJpeg(unsigned width, unsigned height, int scans) {
    std::string s = bytesOf({0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00});
    s.append(64, '\x01');
    s += bytesOf({0xFF, 0xC2, 0x00, 0x0B, 0x08});
    putBe16(s, height);
    putBe16(s, width);
    s += bytesOf({0x01, 0x01, 0x11, 0x00});
    // One DC code, of length 1, for a difference of 0.
    s += bytesOf({0xFF, 0xC4, 0x00, 0x14, 0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00});
    for (int i = 0; i < scans; ++i) s += bytesOf({0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00});
    s += bytesOf({0xFF, 0xD9});
    return s;
}

// Writes bits least significant first, as deflate packs them.
struct BitWriter {
    std::string out;
    uint32_t pending = 0;
    int count = 0;
    void put(uint32_t value, int bits) {
        pending |= value << count;
        count += bits;
        while (count >= 8) {
            out += char(pending & 0xFF);
            pending >>= 8;
            count -= 8;
        }
    }
    // A Huffman code goes in most significant bit first.
    void code(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) put((value >> i) & 1, 1);
    }
    std::string finish() {
        if (count > 0) out += char(pending & 0xFF);
        return out;
    }
};

// One fixed-code deflate block of n zero bytes: a literal zero, then copies of
// 258 bytes from one back, then zero literals for the rest.
std::string deflatedZeros(uint64_t n) {
    BitWriter w;
    w.put(1, 1);  // the last block
    w.put(1, 2);  // fixed codes
    const uint32_t literalZero = 0x30, length258 = 0xC5;
    w.code(literalZero, 8);
    for (uint64_t i = 0; i < (n - 1) / 258; ++i) {
        w.code(length258, 8);
        w.code(0, 5);  // distance 1
    }
    for (uint64_t i = 0; i < (n - 1) % 258; ++i) w.code(literalZero, 8);
    w.code(0, 7);  // end of block
    return w.finish();
}

uint32_t crcOfZeros(uint64_t n) {
    static const std::string zeros(1 << 20, '\0');
    uLong crc = crc32(0, nullptr, 0);
    for (; n > 0; n -= std::min<uint64_t>(n, zeros.size()))
        crc = crc32(crc, reinterpret_cast<const Bytef*>(zeros.data()), uInt(std::min<uint64_t>(n, zeros.size())));
    return uint32_t(crc);
}

// A ZIP archive of one deflated entry, "zeros.bin", of n zero bytes.
std::string zipOfZeros(uint64_t n) {
    const std::string data = deflatedZeros(n), name = "zeros.bin";
    const uint32_t crc = crcOfZeros(n);
    auto common = [&](std::string& s) {
        putLe16(s, 20);
        putLe16(s, 0);
        putLe16(s, 8);  // deflated
        putLe32(s, 0);  // time and date
        putLe32(s, crc);
        putLe32(s, uint32_t(data.size()));
        putLe32(s, uint32_t(n));
        putLe16(s, unsigned(name.size()));
        putLe16(s, 0);
    };
    std::string zip = "PK\x03\x04";
    common(zip);
    zip += name + data;
    const uint32_t central = uint32_t(zip.size());
    zip += "PK\x01\x02";
    putLe16(zip, 20);
    common(zip);
    zip.append(10, '\0');  // comment length, disk, attributes
    putLe32(zip, 0);       // where the local header is
    zip += name;
    const uint32_t centralSize = uint32_t(zip.size()) - central;
    zip += "PK\x05\x06";
    putLe32(zip, 0);
    putLe16(zip, 1);
    putLe16(zip, 1);
    putLe32(zip, centralSize);
    putLe32(zip, central);
    putLe16(zip, 0);
    return zip;
}

struct LimitCase {
    const char* what;
    std::function<TextureLoader*()> loader;
    std::string bytes;
    bool decodes;
};

TEST(ResourceLimits, FilesBeyondTheBudgetAreRefusedAndFilesAtItsEdgeDecode) {
    const int side = int(kMaxImageSide);
    auto bmp = [] { return new BmpLoader; };
    auto tga = [] { return new TgaLoader; };
    auto dds = [] { return new DdsLoader; };
    auto png = [] { return new PngLoader; };
    auto jpeg = [] { return new JpegLoader; };
    // kMaxJpegScanTexels allows this many scans of 8192 x 8192.
    const int scansAt8192 = int(kMaxJpegScanTexels / (int64_t(8192) * 8192));
    const LimitCase cases[] = {
        {"BMP 100000 x 100000", bmp, rleBmp(100000, 100000), false},
        {"BMP 30000 x 20000 (under 2 GiB)", bmp, rleBmp(30000, 20000), false},
        {"BMP widest", bmp, rleBmp(side, 1), true},
        {"BMP one texel too wide", bmp, rleBmp(side + 1, 1), false},
        {"BMP one texel too tall, top-down", bmp, rleBmp(1, -(side + 1)), false},
        {"TGA widest", tga, rleTga(side, 1), true},
        {"TGA one texel too wide", tga, rleTga(side + 1, 1), false},
        {"DDS widest", dds, dxt1Dds(uint32_t(side), 4), true},
        {"DDS one texel too wide", dds, dxt1Dds(uint32_t(side) + 1, 4), false},
        {"DDS one texel too tall", dds, dxt1Dds(4, uint32_t(side) + 1), false},
        {"PNG widest", png, greyPng(uint32_t(side), 1, true), true},
        {"PNG one texel too wide", png, greyPng(uint32_t(side) + 1, 1, true), false},
        {"PNG 100000 x 100000", png, greyPng(100000, 100000, false), false},
        {"JPEG a few scans", jpeg, progressiveJpeg(64, 64, 3), true},
        {"JPEG most scans", jpeg, progressiveJpeg(64, 64, kMaxJpegScans), true},
        {"JPEG one scan too many", jpeg, progressiveJpeg(64, 64, kMaxJpegScans + 1), false},
        {"JPEG too many scans for its size", jpeg, progressiveJpeg(8192, 8192, scansAt8192 + 1), false},
        {"JPEG 20000 x 20000", jpeg, progressiveJpeg(20000, 20000, 1), false},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<TextureLoader> loader(c.loader());
        std::unique_ptr<Texture> t = loadBytes(*loader, c.bytes);
        if (!c.decodes) {
            EXPECT_EQ(t, nullptr);
            continue;
        }
        ASSERT_NE(t, nullptr);
        EXPECT_GE(t->getWidth(), 1);
        EXPECT_LE(t->getWidth(), side);
        EXPECT_LE(t->getHeight(), side);
    }
}

TEST(ResourceLimits, ARefusedImageGetsTheUsualMessage) {
    const std::string path = scratchDir() + "/huge.bmp";
    ASSERT_TRUE(writeFile(path, rleBmp(100000, 100000)));
    testing::internal::CaptureStderr();
    Texture* t = loadImage(path.c_str());
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(t, nullptr);
    delete t;
    EXPECT_EQ(said, "No loader for " + path + " !!!\n");
}

// The same archive serves its entry when the entry is small, and refuses it,
// before allocating, when the entry would be larger than the budget.
TEST(ResourceLimits, AZipEntryLargerThanTheBudgetIsRefused) {
    const struct {
        uint64_t size;
        bool served;
    } cases[] = {{(1u << 20) + 1, true}, {uint64_t(kMaxEntryBytes) + 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string path = scratchDir() + "/zeros.zip";
        ASSERT_TRUE(writeFile(path, zipOfZeros(c.size)));
        testing::internal::CaptureStdout();
        ZipFileSystem zip(path);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(zip.isValid());
        std::unique_ptr<DataBuffer> entry(zip.openFile("zeros.bin"));
        if (!c.served) {
            EXPECT_EQ(entry, nullptr);
            continue;
        }
        ASSERT_NE(entry, nullptr);
        ASSERT_EQ(uint64_t(entry->getLength()), c.size);
        EXPECT_EQ(entry->ptrAt(0)[0], 0);
        EXPECT_EQ(entry->ptrAt(int(c.size) - 1)[0], 0);
    }
}

}  // namespace
}  // namespace dusk::test
