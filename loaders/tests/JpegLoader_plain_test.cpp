#include "loaders/JpegLoader.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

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

// Files that libjpeg refuses: other precisions and processes, colour spaces it
// cannot turn into RGB, broken headers and tables. Everything else decodes.
const std::set<std::string> kRejected = {
    "jpeg-decoder/crashtest/derive-huffman-codes-overflow.jpg",
    "jpeg-decoder/crashtest/empty.jpg",
    "jpeg-decoder/crashtest/invalid-dimensions.jpg",
    "jpeg-decoder/crashtest/max_size.jpg",
    "jpeg-decoder/crashtest/missing-frame-image-1410.jpg",
    "jpeg-decoder/crashtest/missing-sof.jpg",
    "jpeg-decoder/crashtest/missing-sos.jpg",
    "jpeg-decoder/crashtest/null_height.jpg",
    "jpeg-decoder/jpeg_lossless_sel1.jpg",
    "jpeg-decoder/mozilla/jpg-cmyk-1.jpg",
    "jpeg-decoder/mozilla/jpg-cmyk-2.jpg",
    "libjpeg-turbo/testorig12.jpg",
    "magnum/cmyk.jpg",
    "pillow/pil_sample_cmyk.jpg",
};

TEST(JpegLoader, RealFilesMatchAReferenceDecoderOrAreRejected) {
    DUSK_REQUIRE_CORPUS();
    const std::string root = dusk::test::corpusDir() + "/jpeg/";
    std::vector<std::string> files = dusk::test::filesUnder(root, "-name '*.jpg' -o -name '*.jpeg'");
    ASSERT_FALSE(files.empty());
    std::vector<dusk::test::Reference> refs = dusk::test::referencePixels(files);
    if (refs.empty()) GTEST_SKIP() << "no reference decoder (python3-pil) available";

    JpegLoader loader;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string name = files[i].substr(root.size());
        SCOPED_TRACE(name);
        dusk::DataBuffer buffer(files[i].c_str());
        ASSERT_TRUE(buffer.isValid());
        testing::internal::CaptureStdout();
        std::unique_ptr<Texture> t(loader.load(buffer));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // the loader prints nothing
        if (kRejected.count(name)) {
            EXPECT_EQ(t, nullptr);
            continue;
        }
        ASSERT_NE(t, nullptr);
        const dusk::test::Reference& ref = refs[i];
        ASSERT_TRUE(ref.decoded) << ref.failure;
        EXPECT_EQ(t->getNumComponents(), 3);
        EXPECT_EQ(t->getWidth(), ref.width);
        EXPECT_EQ(t->getHeight(), ref.height);
        EXPECT_TRUE(dusk::test::textureBytes(*t) == ref.pixels) << "pixels differ from the reference";
    }
}

TEST(JpegLoader, TopScanlineBecomesTheLastRowAndGreyFillsAllThreeChannels) {
    DUSK_REQUIRE_CORPUS();
    // 3 x 2 pictures: a colour one and a grey one.
    for (const char* name : {"magnum/rgb.jpg", "magnum/gray.jpg"}) {
        SCOPED_TRACE(name);
        std::string bytes = corpusFile(name);
        std::unique_ptr<Texture> t = loadBytes(bytes);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->getWidth(), 3);
        EXPECT_EQ(t->getHeight(), 2);
        EXPECT_EQ(t->getNumComponents(), 3);
        std::vector<dusk::test::Reference> ref =
            dusk::test::referencePixels({dusk::test::corpusDir() + "/jpeg/" + name});
        if (ref.empty() || !ref[0].decoded) continue;
        // The reference lists rows bottom first: its first row is the picture's
        // bottom scanline.
        EXPECT_EQ(dusk::test::textureRow(*t, 0), ref[0].pixels.substr(0, 9));
        EXPECT_EQ(dusk::test::textureRow(*t, 1), ref[0].pixels.substr(9, 9));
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
