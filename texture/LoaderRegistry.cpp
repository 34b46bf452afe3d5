#include "texture/LoaderRegistry.h"

#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "resources/internal/Bytes.h"
#include "texture/TextureLoader.h"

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

}  // namespace

std::string loaderKey(const char* extension) {
    return asciiLower(extension ? extension : "");
}

bool registerLoader(const char* extension, TextureLoader* loader) {
    if (!extension || std::strlen(extension) > static_cast<size_t>(kMaxLoaderKeyLength)) return false;
    std::string key = loaderKey(extension);
    std::unique_lock<std::shared_mutex> hold(registryGuard());
    // emplace leaves an existing entry untouched.
    return textureLoaders().emplace(std::move(key), loader).second;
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
