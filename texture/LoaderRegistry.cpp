#include "texture/LoaderRegistry.h"

#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "texture/TextureLoader.h"

#include "loaders/BmpLoader.h"
#include "loaders/DdsLoader.h"
#include "loaders/JpegLoader.h"
#include "loaders/PngLoader.h"
#include "loaders/TgaLoader.h"

namespace dusk {

namespace {

// Made on first use and never destroyed: registered loaders stay reachable
// until the very end of the process, and a lookup made while other objects are
// being destroyed at exit still finds a whole registry.
std::map<std::string, TextureLoader*>& textureLoaders() {
    static auto* loaders = new std::map<std::string, TextureLoader*>();
    return *loaders;
}

// Guards the map: lookups share it, registrations take it alone.
std::shared_mutex& registryGuard() {
    static auto* guard = new std::shared_mutex();
    return *guard;
}

std::once_flag defaultLoadersOnce;

// Registers a built-in loader; one that is refused (its key was claimed
// first) is not kept by anyone, so it is deleted here.
void registerBuiltIn(const char* extension, TextureLoader* loader) {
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
    std::string key = loaderKey(extension);
    std::unique_lock<std::shared_mutex> hold(registryGuard());
    // emplace leaves an existing entry untouched.
    return textureLoaders().emplace(std::move(key), loader).second;
}

void registerDefaultLoaders() {
    // Once per process, whichever thread comes first; the others wait for it.
    std::call_once(defaultLoadersOnce, [] {
        registerBuiltIn("bmp", new BmpLoader);
        registerBuiltIn("dds", new DdsLoader);
        registerBuiltIn("jpg", new JpegLoader);
        registerBuiltIn("jpeg", new JpegLoader);
        registerBuiltIn("png", new PngLoader);
        registerBuiltIn("tga", new TgaLoader);
    });
}

TextureLoader* findLoader(const char* extension) {
    if (!extension || std::strlen(extension) > static_cast<size_t>(kMaxLoaderKeyLength)) return nullptr;
    const std::string key = loaderKey(extension);
    std::shared_lock<std::shared_mutex> hold(registryGuard());
    auto& loaders = textureLoaders();
    auto it = loaders.find(key);
    return it == loaders.end() ? nullptr : it->second;
}

}  // namespace dusk
