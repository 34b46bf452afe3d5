#include "texture/LoaderRegistry.h"

#include <gtest/gtest.h>

#include <string>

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
// Which decoders are part of this build (each key is registered once its decoder is).
#if __has_include("loaders/BmpLoader.h")
constexpr bool kBmp = true;
#else
constexpr bool kBmp = false;
#endif
#if __has_include("loaders/DdsLoader.h")
constexpr bool kDds = true;
#else
constexpr bool kDds = false;
#endif
#if __has_include("loaders/JpegLoader.h")
constexpr bool kJpeg = true;
#else
constexpr bool kJpeg = false;
#endif
#if __has_include("loaders/TgaLoader.h")
constexpr bool kTga = true;
#else
constexpr bool kTga = false;
#endif
const bool kBuilt[] = {kBmp, kDds, kJpeg, kJpeg, true /* png: the application's */, kTga};

}  // namespace

TEST(LoaderRegistry, ApplicationLoaderRegisteredFirstKeepsItsKey) {
    EXPECT_TRUE(applicationPngRegistered);
    EXPECT_EQ(dusk::findLoader("png"), &applicationPng);
    // The first lookup of a file runs the default registration.
    delete dusk::loadResource("dusk-no-such-file.bin");
    EXPECT_EQ(dusk::findLoader("png"), &applicationPng);
    EXPECT_EQ(dusk::findLoader("PnG"), &applicationPng);
}

TEST(LoaderRegistry, BuiltInKeysAfterDefaultRegistration) {
    dusk::registerDefaultLoaders();
    dusk::TextureLoader* before[6];
    for (int i = 0; i < 6; ++i) {
        before[i] = dusk::findLoader(kBuiltInKeys[i]);
        EXPECT_EQ(before[i] != nullptr, kBuilt[i]) << kBuiltInKeys[i];
    }
    if (kJpeg) {
        EXPECT_NE(dusk::findLoader("jpg"), dusk::findLoader("jpeg"));
    }
    EXPECT_EQ(dusk::findLoader("JPG"), dusk::findLoader("jpg"));
    dusk::registerDefaultLoaders();
    for (int i = 0; i < 6; ++i) EXPECT_EQ(dusk::findLoader(kBuiltInKeys[i]), before[i]) << kBuiltInKeys[i];

    // Registered afterwards, a loader for a built-in key is refused.
    NullLoader late;
    for (int i = 0; i < 6; ++i)
        if (kBuilt[i]) {
            EXPECT_FALSE(dusk::registerLoader(kBuiltInKeys[i], &late)) << kBuiltInKeys[i];
        }
    EXPECT_FALSE(dusk::registerLoader("PNG", &late));
    EXPECT_EQ(dusk::findLoader("png"), &applicationPng);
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
