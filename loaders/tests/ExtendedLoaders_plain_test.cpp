// registerExtendedLoaders after the built-in loaders are in place: bmp and tga
// change hands, every other key keeps its loader, and an application's own
// loader is never replaced. (The order the other way round is tested in
// ExtendedLoadersFirst_plain_test, a process of its own.)
#include <gtest/gtest.h>

#include "loaders/BmpLoader.h"
#include "loaders/DdsLoader.h"
#include "loaders/ExtendedBmpLoader.h"
#include "loaders/ExtendedDdsLoader.h"
#include "loaders/ExtendedTgaLoader.h"
#include "loaders/JpegLoader.h"
#include "LoaderTestSupport.h"
#include "texture/LoadImage.h"
#include "texture/LoaderRegistry.h"

namespace {

class NullLoader : public dusk::TextureLoader {
public:
    dusk::Texture* load(dusk::DataBuffer&) override { return nullptr; }
};

// An application's loader for a key the library has no loader for.
NullLoader applicationGif;
const bool applicationGifRegistered = dusk::registerLoader("gif", &applicationGif);

}  // namespace

TEST(ExtendedLoaders, TakeTheBuiltInKeysAfterTheDefaults) {
    ASSERT_TRUE(applicationGifRegistered);
    dusk::registerDefaultLoaders();
    dusk::TextureLoader* dds = dusk::findLoader("dds");
    dusk::TextureLoader* jpg = dusk::findLoader("jpg");
    ASSERT_NE(dynamic_cast<dusk::BmpLoader*>(dusk::findLoader("bmp")), nullptr);

    dusk::registerExtendedLoaders();
    dusk::TextureLoader* bmp = dusk::findLoader("BMP");
    dusk::TextureLoader* tga = dusk::findLoader("tga");
    EXPECT_NE(dynamic_cast<dusk::ExtendedBmpLoader*>(bmp), nullptr);
    EXPECT_NE(dynamic_cast<dusk::ExtendedTgaLoader*>(tga), nullptr);
    EXPECT_NE(dusk::findLoader("dds"), dds);
    EXPECT_NE(dynamic_cast<dusk::ExtendedDdsLoader*>(dusk::findLoader("dds")), nullptr);
    EXPECT_EQ(dusk::findLoader("jpg"), jpg);
    EXPECT_EQ(dusk::findLoader("gif"), &applicationGif);

    // A second call, and the defaults again, change nothing.
    dusk::registerExtendedLoaders();
    dusk::registerDefaultLoaders();
    EXPECT_EQ(dusk::findLoader("bmp"), bmp);
    EXPECT_EQ(dusk::findLoader("tga"), tga);
    EXPECT_NE(dynamic_cast<dusk::ExtendedDdsLoader*>(dusk::findLoader("dds")), nullptr);
    // An application still cannot take a key that is present.
    NullLoader late;
    EXPECT_FALSE(dusk::registerLoader("bmp", &late));
    EXPECT_EQ(dusk::findLoader("bmp"), bmp);
}

// loadImage now reads through the extended loader: a 32-bit BI_RGB file is
// opaque, three components.
TEST(ExtendedLoaders, LoadImageUsesThem) {
    dusk::registerExtendedLoaders();
    std::string file = "BM";
    dusk::test::putLe32(file, 58);
    dusk::test::putLe32(file, 0);
    dusk::test::putLe32(file, 54);
    dusk::test::putLe32(file, 40);
    dusk::test::putLe32(file, 1);
    dusk::test::putLe32(file, 1);
    dusk::test::putLe16(file, 1);
    dusk::test::putLe16(file, 32);
    for (int i = 0; i < 6; ++i) dusk::test::putLe32(file, 0);
    file += dusk::test::bytesOf({3, 2, 1, 0});
    const std::string path = dusk::test::scratchDir() + "/extended-32.bmp";
    FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(file.data(), 1, file.size(), out);
    std::fclose(out);
    std::unique_ptr<dusk::Texture> t(dusk::loadImage(path.c_str()));
    std::remove(path.c_str());
    ASSERT_TRUE(t);
    EXPECT_EQ(t->getNumComponents(), 3);
    EXPECT_EQ(dusk::test::texel(*t, 0, 0), (std::vector<int>{1, 2, 3}));
}
