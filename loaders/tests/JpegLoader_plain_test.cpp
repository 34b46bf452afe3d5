#include "loaders/JpegLoader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "loaders/tests/ImageReference.h"
#include "resources/DataBuffer.h"
#include "support/TestPaths.h"
#include "texture/Texture.h"

using dusk::JpegLoader;
using dusk::Texture;
using dusk::test::bufferOver;

namespace {

std::unique_ptr<Texture> loadBytes(const std::string& bytes, int position = 0) {
    JpegLoader loader;
    auto buffer = bufferOver(bytes, position);
    return std::unique_ptr<Texture>(loader.load(*buffer));
}

std::string corpusFile(const std::string& name) {
    std::string bytes;
    EXPECT_TRUE(dusk::test::readFile(dusk::test::corpusDir() + "/jpeg/" + name, bytes)) << name;
    return bytes;
}

// Big-endian 16-bit value at offset.
int be16(const std::string& s, size_t at) { return (uint8_t(s[at]) << 8) | uint8_t(s[at + 1]); }

// Offset of the first marker FF code at or after from (markers only: entropy
// data never holds FF followed by a marker code other than a restart).
size_t findMarker(const std::string& s, int code, size_t from = 0) {
    for (size_t i = from; i + 1 < s.size(); ++i)
        if (uint8_t(s[i]) == 0xFF && uint8_t(s[i + 1]) == code) return i;
    return std::string::npos;
}

}  // namespace

// What each real file decodes to (or that it is refused) is in
// tests/corpus/jpeg.tsv, checked by Corpus_plain_test. Here: whatever a real
// file holds, the loader prints nothing (libjpeg's warnings stay off stdout).
TEST(JpegLoader, RealFilesLoadWithoutPrinting) {
    DUSK_REQUIRE_CORPUS();
    const std::string root = dusk::test::corpusDir() + "/jpeg/";
    const std::vector<std::string> files = dusk::test::filesUnder(root, {".jpg", ".jpeg"});
    ASSERT_FALSE(files.empty());
    JpegLoader loader;
    for (const std::string& path : files) {
        SCOPED_TRACE(path.substr(root.size()));
        dusk::DataBuffer buffer(path.c_str());
        ASSERT_TRUE(buffer.isValid());
        testing::internal::CaptureStdout();
        std::unique_ptr<Texture> t(loader.load(buffer));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
}

TEST(JpegLoader, TopScanlineBecomesTheLastRowAndGreyFillsAllThreeChannels) {
    DUSK_REQUIRE_CORPUS();
    // 3 x 2 pictures, a colour one and a grey one, with their scanlines as
    // Pillow 9.4.0 decodes them (top first; tests/corpus/jpeg.tsv holds the
    // hash of every file's picture).
    const struct {
        const char* name;
        std::vector<int> top, bottom;
    } cases[] = {
        {"magnum/rgb.jpg",
         {224, 173, 182, 201, 255, 118, 223, 173, 182},
         {202, 254, 118, 223, 173, 182, 202, 254, 118}},
        {"magnum/gray.jpg", {136, 136, 136, 0, 0, 0, 255, 255, 255}, {255, 255, 255, 136, 136, 136, 0, 0, 0}},
    };
    auto bytesOf = [](const std::vector<int>& v) { return std::string(v.begin(), v.end()); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Texture> t = loadBytes(corpusFile(c.name));
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->getWidth(), 3);
        EXPECT_EQ(t->getHeight(), 2);
        EXPECT_EQ(t->getNumComponents(), 3);
        EXPECT_EQ(dusk::test::textureRow(*t, 0), bytesOf(c.bottom));
        EXPECT_EQ(dusk::test::textureRow(*t, 1), bytesOf(c.top));
    }
    std::unique_ptr<Texture> grey = loadBytes(corpusFile("libjpeg-turbo/testimggray.jpg"));
    ASSERT_NE(grey, nullptr);
    const uint8_t* p = grey->getData();
    int unequal = 0;
    for (int i = 0; i < grey->getWidth() * grey->getHeight(); ++i, p += 3) unequal += p[0] != p[1] || p[0] != p[2];
    EXPECT_EQ(unequal, 0);
}

TEST(JpegLoader, CutOffFilesNeverReadPastTheBuffer) {
    DUSK_REQUIRE_CORPUS();
    // Baseline and progressive files cut at points from the header to the
    // last byte: in the header the load fails; once the picture has started
    // it ends with a full-size texture, the missing part filled in by libjpeg.
    for (const char* name : {"libjpeg-turbo/testorig.jpg", "libjpeg-turbo/testimgp.jpg"}) {
        SCOPED_TRACE(name);
        const std::string whole = corpusFile(name);
        const size_t scan = findMarker(whole, 0xDA);
        ASSERT_NE(scan, std::string::npos);
        for (size_t cut : {size_t(1), size_t(2), size_t(20), scan, scan + 20, whole.size() / 2, whole.size() - 2,
                           whole.size() - 1}) {
            SCOPED_TRACE(cut);
            std::unique_ptr<Texture> t = loadBytes(whole.substr(0, cut));
            if (cut <= scan) {
                EXPECT_EQ(t, nullptr);
            } else {
                ASSERT_NE(t, nullptr);
                EXPECT_EQ(t->getWidth(), 227);
                EXPECT_EQ(t->getHeight(), 149);
            }
        }
    }
}

TEST(JpegLoader, DecodesFromTheReadPosition) {
    DUSK_REQUIRE_CORPUS();
    const std::string file = corpusFile("pillow/hopper.jpg");
    std::unique_ptr<Texture> atStart = loadBytes(file);
    ASSERT_NE(atStart, nullptr);
    // The same file behind 100 bytes of something else, with the position on it.
    std::unique_ptr<Texture> behind = loadBytes(std::string(100, 'x') + file, 100);
    ASSERT_NE(behind, nullptr);
    EXPECT_TRUE(dusk::test::textureBytes(*atStart) == dusk::test::textureBytes(*behind));
    // A position at the end leaves nothing to decode.
    EXPECT_EQ(loadBytes(file, int(file.size())), nullptr);
}

TEST(JpegLoader, RejectsWhatIsNotAJpegFile) {
    for (const std::string& bytes : {std::string(), std::string("\xFF"), std::string("\xFF\xD8"),
                                     std::string("\x89PNG\r\n\x1a\n0000000000000"), std::string(300, '\0')}) {
        EXPECT_EQ(loadBytes(bytes), nullptr) << bytes.size() << " bytes";
    }
}

TEST(JpegLoader, HostileProgressiveFilesAreRefused) {
    DUSK_REQUIRE_CORPUS();
    const std::string file = corpusFile("jpeg-decoder/mozilla/jpg-progressive.jpg");
    const size_t frame = findMarker(file, 0xC2);
    ASSERT_NE(frame, std::string::npos);

    // A frame of 25000 x 25000: the texture would fit, but the whole-image
    // buffers a progressive file needs are refused before any is made.
    std::string huge = file;
    for (size_t at : {frame + 5, frame + 7}) {
        huge[at] = char(25000 >> 8);
        huge[at + 1] = char(25000 & 255);
    }
    EXPECT_EQ(be16(huge, frame + 5), 25000);
    EXPECT_EQ(loadBytes(huge), nullptr);

    // The last scan repeated: a few repeats still decode (libjpeg warns), a
    // flood of scans is refused instead of walked one by one.
    ASSERT_EQ(be16(file, file.size() - 2), 0xFFD9);
    size_t lastScan = std::string::npos;
    for (size_t at = findMarker(file, 0xDA); at != std::string::npos; at = findMarker(file, 0xDA, at + 2))
        lastScan = at;
    const std::string body = file.substr(0, file.size() - 2);
    const std::string scan = file.substr(lastScan, file.size() - 2 - lastScan);
    auto repeated = [&](int times) {
        std::string s = body;
        for (int k = 0; k < times; ++k) s += scan;
        return s + "\xFF\xD9";
    };
    EXPECT_NE(loadBytes(repeated(20)), nullptr);
    EXPECT_EQ(loadBytes(repeated(1500)), nullptr);
}
