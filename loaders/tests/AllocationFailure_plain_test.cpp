// When the texture object itself cannot be had, every loader returns null:
// no exception leaves a loader, and nothing it holds (a decompressor, libpng's
// structures, rows) is lost. Allocations of exactly the texture classes' sizes
// are made to fail by the replaced operator new below.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "loaders/BmpLoader.h"
#include "loaders/DdsLoader.h"
#include "loaders/JpegLoader.h"
#include "loaders/PngLoader.h"
#include "loaders/TgaLoader.h"
#include "loaders/tests/ImageReference.h"
#include "support/TestPaths.h"
#include "texture/Texture.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DUSK_NEW_IS_THE_SANITIZER_S 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define DUSK_NEW_IS_THE_SANITIZER_S 1
#endif

namespace {

size_t failingSize = 0;  // 0: every allocation succeeds

}  // namespace

#ifndef DUSK_NEW_IS_THE_SANITIZER_S
// The nothrow form calls this one and turns its exception into null. The
// library's operator delete frees with free(), so it stays as it is.
void* operator new(size_t size) {
    if (failingSize && size == failingSize) throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
#endif

TEST(Loaders, ReturnNullWhenTheTextureCannotBeHad) {
#ifdef DUSK_NEW_IS_THE_SANITIZER_S
    GTEST_SKIP() << "the sanitizer's operator new cannot be replaced here";
#endif
    DUSK_REQUIRE_CORPUS();
    const std::string corpus = dusk::test::corpusDir();
    dusk::BmpLoader bmp;
    dusk::TgaLoader tga;
    dusk::DdsLoader dds;
    dusk::JpegLoader jpeg;
    dusk::PngLoader png;
    const struct {
        const char* file;
        dusk::TextureLoader* loader;
        size_t objectSize;
    } kCases[] = {
        {"/bmp/bmpsuite/g/rgb24.bmp", &bmp, sizeof(dusk::Texture)},
        {"/tga/pillow/rgb32rle_top_right.tga", &tga, sizeof(dusk::Texture)},
        {"/dds/pillow/dxt1-rgb-4bbp-noalpha_MipMaps-1.dds", &dds, sizeof(dusk::CompressedTexture)},
        {"/dds/pillow/bgr15.dds", &dds, sizeof(dusk::Texture)},
        {"/jpeg/pillow/hopper.jpg", &jpeg, sizeof(dusk::Texture)},
        {"/png/pngsuite/basn2c08.png", &png, sizeof(dusk::Texture)},  // the direct route
        {"/png/pngsuite/basn3p08.png", &png, sizeof(dusk::Texture)},  // libpng
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.file);
        std::string bytes;
        ASSERT_TRUE(dusk::test::readFile(corpus + c.file, bytes));
        auto buffer = dusk::test::bufferOver(bytes);
        dusk::Texture* t = nullptr;
        failingSize = c.objectSize;
        EXPECT_NO_THROW(t = c.loader->load(*buffer));
        failingSize = 0;
        EXPECT_EQ(t, nullptr);
        delete t;
        // With memory to be had, the same file loads.
        buffer->seekTo(0);
        std::unique_ptr<dusk::Texture> loaded(c.loader->load(*buffer));
        EXPECT_NE(loaded, nullptr);
    }
}
