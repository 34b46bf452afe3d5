// registerExtendedLoaders before anything is loaded: the extended loaders take
// bmp and tga, except a key an application claimed first, and the default
// registration that every load runs fills in only the keys still free.
#include <gtest/gtest.h>

#include "loaders/DdsLoader.h"
#include "loaders/ExtendedBmpLoader.h"
#include "resources/DataBuffer.h"
#include "resources/Resources.h"
#include "texture/LoaderRegistry.h"
#include "texture/TextureLoader.h"

namespace {

class NullLoader : public dusk::TextureLoader {
public:
    dusk::Texture* load(dusk::DataBuffer&) override { return nullptr; }
};

NullLoader applicationTga;
const bool applicationTgaRegistered = dusk::registerLoader("TGA", &applicationTga);

}  // namespace

TEST(ExtendedLoaders, TakeTheBuiltInKeysBeforeTheDefaults) {
    ASSERT_TRUE(applicationTgaRegistered);
    dusk::registerExtendedLoaders();
    dusk::TextureLoader* bmp = dusk::findLoader("bmp");
    EXPECT_NE(dynamic_cast<dusk::ExtendedBmpLoader*>(bmp), nullptr);
    EXPECT_EQ(dusk::findLoader("tga"), &applicationTga);  // first registration wins
    EXPECT_EQ(dusk::findLoader("dds"), nullptr);

    // The first lookup of a file runs the default registration.
    delete dusk::loadResource("dusk-no-such-file.bin");
    EXPECT_EQ(dusk::findLoader("bmp"), bmp);
    EXPECT_EQ(dusk::findLoader("tga"), &applicationTga);
    EXPECT_NE(dynamic_cast<dusk::DdsLoader*>(dusk::findLoader("dds")), nullptr);
    EXPECT_NE(dusk::findLoader("png"), nullptr);
}
