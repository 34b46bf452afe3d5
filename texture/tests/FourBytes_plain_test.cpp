// The four-byte decode the batch builder asks for: every loader's
// loadFourBytes (through loadImageFourBytes) gives, for every file of the
// corpus, the texels of loadImage's texture widened to four bytes, the
// picture's own component count, and the same messages and failure reason.
#include "texture/internal/FourBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/FailureReason.h"
#include "loaders/tests/ImageReference.h"
#include "support/TestPaths.h"
#include "texture/LoadImage.h"
#include "texture/LoaderRegistry.h"
#include "texture/Texture.h"

namespace {

// The texels as a string, for comparing. The count is one byte per component, so it suits plain
// byte images and not compressed ones. Each factor is widened to size_t before multiplying, which
// keeps a large picture from overflowing int. An image without data gives an empty string.
std::string bytesOf(const dusk::Texture& t) {
    const size_t n = size_t(t.getWidth()) * size_t(t.getHeight()) * size_t(t.getNumComponents());
    return t.getData() ? std::string(reinterpret_cast<const char*>(t.getData()), n) : std::string();
}

// The outcome of one load with all it reported, so that two ways of loading a file can be compared
// field by field. pictureComponents stays 0 unless the four-byte path sets it.
struct Load {
    std::unique_ptr<dusk::Texture> image;
    int pictureComponents = 0;
    std::string messages, reason;
    dusk::FailureKind kind = dusk::FailureKind::None;
};

Load load(const std::string& path, bool fourBytes) {
    Load l;
    l.messages = dusk::test::standardErrorOf([&] {
        l.image.reset(fourBytes ? dusk::loadImageFourBytes(path.c_str(), l.pictureComponents)
                                : dusk::loadImage(path.c_str()));
    });
    // The failure is taken down before load returns, because the caller loads the same file again
    // straight away.
    l.kind = dusk::lastFailure().kind;
    l.reason = dusk::lastFailureReason();
    return l;
}

void expectFourBytesOfEveryFile() {
    DUSK_REQUIRE_CORPUS();
    const std::string corpus = dusk::test::corpusDir();
    size_t widened = 0, files = 0;
    for (const char* kind : {"bmp", "dds", "jpeg", "png", "tga"}) {
        for (const std::string& path :
             dusk::test::filesUnder(corpus + "/" + kind, {".bmp", ".dds", ".jpg", ".jpeg", ".png", ".tga"})) {
            SCOPED_TRACE(path);
            ++files;
            const Load single = load(path, false);
            const Load wide = load(path, true);
            EXPECT_EQ(wide.messages, single.messages);
            EXPECT_EQ(wide.kind, single.kind);
            EXPECT_EQ(wide.reason, single.reason);
            // A fatal check, since the code below dereferences both images. It leaves this
            // function, so the remaining files are not compared either.
            ASSERT_EQ(wide.image != nullptr, single.image != nullptr);
            if (!single.image) {
                EXPECT_EQ(wide.pictureComponents, 0);
                continue;
            }
            // The count describes the file and not the returned image: an RGB picture reports 3
            // here although its widened image has 4 components.
            EXPECT_EQ(wide.pictureComponents, single.image->getNumComponents());
            EXPECT_EQ(wide.image->getWidth(), single.image->getWidth());
            EXPECT_EQ(wide.image->getHeight(), single.image->getHeight());
            if (!dusk::isPlainByteImage(*single.image)) {
                // Compressed chains and images of an internal format of
                // their own come as they are.
                EXPECT_EQ(wide.image->getNumComponents(), single.image->getNumComponents());
                EXPECT_EQ(wide.image->isCompressed(), single.image->isCompressed());
                continue;
            }
            ASSERT_EQ(wide.image->getNumComponents(), 4);
            std::string want = bytesOf(*single.image);
            // Four-component pictures are compared as they are, because widenToFourBytes returns
            // null for them.
            if (single.image->getNumComponents() != 4) {
                std::unique_ptr<dusk::Texture> w(dusk::widenToFourBytes(*single.image));
                ASSERT_TRUE(w);
                want = bytesOf(*w);
                ++widened;
            }
            EXPECT_TRUE(bytesOf(*wide.image) == want);
        }
    }
    // With an empty or mostly missing corpus the loops would pass without comparing anything;
    // these lower bounds turn that into a failure.
    EXPECT_GT(files, 300u);
    EXPECT_GT(widened, 100u);
}

TEST(FourBytes, EveryLoaderGivesTheWidenedTexelsOfItsOwnDecode) { expectFourBytesOfEveryFile(); }

TEST(FourBytes, TheExtendedLoadersToo) {
    // Nothing here takes the registration back, so the test above has to run first to see the
    // loaders without it.
    dusk::registerExtendedLoaders();
    expectFourBytesOfEveryFile();
}

// The widening itself, on a picture small enough to write out: RGB gets
// alpha 255, a one-component (alpha) image its byte in alpha.
TEST(FourBytes, WideningKeepsEachComponentWhereTheAlphaTextureReadsIt) {
    dusk::Texture rgb(2, 1, 3), alpha(3, 1, 1);
    const uint8_t rgbBytes[] = {1, 2, 3, 4, 5, 6};
    const uint8_t alphaBytes[] = {7, 8, 9};
    std::memcpy(rgb.getData(), rgbBytes, sizeof rgbBytes);
    std::memcpy(alpha.getData(), alphaBytes, sizeof alphaBytes);
    std::unique_ptr<dusk::Texture> a(dusk::widenToFourBytes(rgb)), b(dusk::widenToFourBytes(alpha));
    ASSERT_TRUE(a && b);
    // The lengths are spelled out because the texels hold zero bytes; without one, the second
    // string would end before its first character.
    EXPECT_EQ(bytesOf(*a), std::string("\x01\x02\x03\xff\x04\x05\x06\xff", 8));
    EXPECT_EQ(bytesOf(*b), std::string("\0\0\0\x07\0\0\0\x08\0\0\0\x09", 12));
    dusk::Texture rgba(1, 1, 4);
    EXPECT_EQ(dusk::widenToFourBytes(rgba), nullptr);
}

}  // namespace
