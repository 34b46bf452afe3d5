// registerExtendedLoaders before anything is loaded: the extended loaders take
// bmp, tga and dds, except a key an application claimed first, and the default
// registration that every load runs fills in only the keys still free.
#include <gtest/gtest.h>

#include "loaders/ExtendedBmpLoader.h"
#include "loaders/ExtendedDdsLoader.h"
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
    dusk::TextureLoader* dds = dusk::findLoader("dds");
    EXPECT_NE(dynamic_cast<dusk::ExtendedDdsLoader*>(dds), nullptr);

    // The first lookup of a file runs the default registration.
    delete dusk::loadResource("dusk-no-such-file.bin");
    EXPECT_EQ(dusk::findLoader("bmp"), bmp);
    EXPECT_EQ(dusk::findLoader("tga"), &applicationTga);
    EXPECT_EQ(dusk::findLoader("dds"), dds);
    EXPECT_NE(dusk::findLoader("png"), nullptr);
}
