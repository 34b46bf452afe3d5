#include "texture/LoaderRegistry.h"

#include <cstring>
#include <map>

#include "texture/TextureLoader.h"

// The built-in loaders; each is registered once its decoder is part of the build.
#if __has_include("loaders/BmpLoader.h")
#include "loaders/BmpLoader.h"
#define DUSK_HAVE_BMP_LOADER 1
#endif
#if __has_include("loaders/DdsLoader.h")
#include "loaders/DdsLoader.h"
#define DUSK_HAVE_DDS_LOADER 1
#endif
#if __has_include("loaders/JpegLoader.h")
#include "loaders/JpegLoader.h"
#define DUSK_HAVE_JPEG_LOADER 1
#endif
#if __has_include("loaders/PngLoader.h")
#include "loaders/PngLoader.h"
#define DUSK_HAVE_PNG_LOADER 1
#endif
#if __has_include("loaders/TgaLoader.h")
#include "loaders/TgaLoader.h"
#define DUSK_HAVE_TGA_LOADER 1
#endif

namespace dusk {

namespace {

// Made on first use and never destroyed: registered loaders stay reachable
// until the very end of the process, and a lookup made while other objects are
// being destroyed at exit still finds a whole registry.
std::map<std::string, TextureLoader*>& textureLoaders() {
    static auto* loaders = new std::map<std::string, TextureLoader*>();
    return *loaders;
}

bool defaultLoadersRegistered = false;

// Registers a built-in loader; one that is refused (its key was claimed
// first) is not kept by anyone, so it is deleted here.
[[maybe_unused]] void registerBuiltIn(const char* extension, TextureLoader* loader) {
    if (!registerLoader(extension, loader)) delete loader;
}

}  // namespace

std::string loaderKey(const char* extension) {
    std::string key(extension ? extension : "");
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
}

bool registerLoader(const char* extension, TextureLoader* loader) {
    if (!extension || std::strlen(extension) > static_cast<size_t>(kMaxLoaderKeyLength)) return false;
    // emplace leaves an existing entry untouched.
    return textureLoaders().emplace(loaderKey(extension), loader).second;
}

void registerDefaultLoaders() {
    if (defaultLoadersRegistered) return;
#ifdef DUSK_HAVE_BMP_LOADER
    registerBuiltIn("bmp", new BmpLoader);
#endif
#ifdef DUSK_HAVE_DDS_LOADER
    registerBuiltIn("dds", new DdsLoader);
#endif
#ifdef DUSK_HAVE_JPEG_LOADER
    registerBuiltIn("jpg", new JpegLoader);
    registerBuiltIn("jpeg", new JpegLoader);
#endif
#ifdef DUSK_HAVE_PNG_LOADER
    registerBuiltIn("png", new PngLoader);
#endif
#ifdef DUSK_HAVE_TGA_LOADER
    registerBuiltIn("tga", new TgaLoader);
#endif
    defaultLoadersRegistered = true;
}

TextureLoader* findLoader(const char* extension) {
    if (!extension || std::strlen(extension) > static_cast<size_t>(kMaxLoaderKeyLength)) return nullptr;
    auto& loaders = textureLoaders();
    auto it = loaders.find(loaderKey(extension));
    return it == loaders.end() ? nullptr : it->second;
}

}  // namespace dusk
