#include "texture/LoaderRegistry.h"

#include <gtest/gtest.h>

#include <string>

#include "loaders/BmpLoader.h"
#include "loaders/DdsLoader.h"
#include "loaders/JpegLoader.h"
#include "loaders/TgaLoader.h"
#include "resources/DataBuffer.h"
#include "resources/Resources.h"
#include "texture/TextureLoader.h"

namespace {

class NullLoader : public dusk::TextureLoader {
public:
    dusk::Texture* load(dusk::DataBuffer&) override { return nullptr; }
};

// Registered before main runs, so before any image or file is looked up: the
// application's loader must keep the key png.
NullLoader applicationPng;
const bool applicationPngRegistered = dusk::registerLoader("PNG", &applicationPng);

const char* const kBuiltInKeys[] = {"bmp", "dds", "jpg", "jpeg", "png", "tga"};

}  // namespace

TEST(LoaderRegistry, ApplicationLoaderRegisteredFirstKeepsItsKey) {
    EXPECT_TRUE(applicationPngRegistered);
    EXPECT_EQ(dusk::findLoader("png"), &applicationPng);
    EXPECT_EQ(dusk::findLoader("bmp"), nullptr);
    // The first lookup of a file runs the default registration.
    delete dusk::loadResource("dusk-no-such-file.bin");
    EXPECT_NE(dusk::findLoader("bmp"), nullptr);
    EXPECT_EQ(dusk::findLoader("png"), &applicationPng);
    EXPECT_EQ(dusk::findLoader("PnG"), &applicationPng);
}

TEST(LoaderRegistry, BuiltInKeysAfterDefaultRegistration) {
    dusk::registerDefaultLoaders();
    dusk::TextureLoader* before[6];
    for (int i = 0; i < 6; ++i) before[i] = dusk::findLoader(kBuiltInKeys[i]);
    EXPECT_NE(dynamic_cast<dusk::BmpLoader*>(before[0]), nullptr);
    EXPECT_NE(dynamic_cast<dusk::DdsLoader*>(before[1]), nullptr);
    EXPECT_NE(dynamic_cast<dusk::JpegLoader*>(before[2]), nullptr);
    EXPECT_NE(dynamic_cast<dusk::JpegLoader*>(before[3]), nullptr);
    EXPECT_NE(before[2], before[3]);  // two separate instances
    EXPECT_EQ(before[4], &applicationPng);
    EXPECT_NE(dynamic_cast<dusk::TgaLoader*>(before[5]), nullptr);
    // Lookups fold case: PAPER.DDS and paper.dds reach the same loader.
    EXPECT_EQ(dusk::findLoader("DDS"), before[1]);
    EXPECT_EQ(dusk::findLoader("JPEG"), before[3]);
    dusk::registerDefaultLoaders();
    for (int i = 0; i < 6; ++i) EXPECT_EQ(dusk::findLoader(kBuiltInKeys[i]), before[i]) << kBuiltInKeys[i];

    // Registered afterwards, a loader for a built-in key is refused.
    NullLoader late;
    for (const char* key : kBuiltInKeys) EXPECT_FALSE(dusk::registerLoader(key, &late)) << key;
    EXPECT_FALSE(dusk::registerLoader("BMP", &late));
    EXPECT_EQ(dusk::findLoader("bmp"), before[0]);
}

TEST(LoaderRegistry, KeysAreLowerCasedAndFirstRegistrationWins) {
    NullLoader first, second;
    EXPECT_TRUE(dusk::registerLoader("MiXeD.Ext-1", &first));
    EXPECT_FALSE(dusk::registerLoader("mixed.ext-1", &second));
    EXPECT_EQ(dusk::findLoader("MIXED.EXT-1"), &first);
    // Only ASCII capitals change.
    EXPECT_EQ(dusk::loaderKey("\xC3\x89Tg\xC3\x80"), "\xC3\x89tg\xC3\x80");
    EXPECT_EQ(dusk::findLoader("unregistered"), nullptr);
}

TEST(LoaderRegistry, KeyLengthLimit) {
    NullLoader loader;
    std::string longest(127, 'k'), tooLong(128, 'k');
    EXPECT_TRUE(dusk::registerLoader(longest.c_str(), &loader));
    EXPECT_EQ(dusk::findLoader(longest.c_str()), &loader);
    EXPECT_FALSE(dusk::registerLoader(tooLong.c_str(), &loader));
    EXPECT_EQ(dusk::findLoader(tooLong.c_str()), nullptr);
    EXPECT_TRUE(dusk::registerLoader("", &loader));  // the empty key is a key like any other
    EXPECT_EQ(dusk::findLoader(""), &loader);
}
